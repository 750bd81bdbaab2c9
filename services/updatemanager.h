// The client of the server's motor firmware repository: name, encoder type, latest version, the firmware list
// and the checked download. Each call blocks its (GUI) thread in a nested event loop up to its time limit.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

class HttpClient;
struct HttpResponse;

struct MotorFirmwareInfo {
  QString name;
  QString version;
  QString sub_ver;
  QString description;
};
Q_DECLARE_METATYPE(MotorFirmwareInfo)

inline const QString MOTOR_NAME_API = QStringLiteral("/api/repository/motor/name/");
inline const QString MOTOR_ENCODER_API = QStringLiteral("/api/repository/motor/encoder");
inline const QString MOTOR_LATEST_API = QStringLiteral("/api/repository/motor/latest/");
inline const QString MOTOR_DOWNLOAD_API = QStringLiteral("/api/repository/motor/download/");
inline const QString MOTOR_LIST_API = QStringLiteral("/api/repository/motor/list");

class UpdateManager {
 public:
  // With an empty base URL every request goes to the server the heartbeat chose at the moment of the call.
  explicit UpdateManager(const QString& base_url = QString());
  ~UpdateManager();
  UpdateManager(const UpdateManager&) = delete;
  UpdateManager& operator=(const UpdateManager&) = delete;

  QString MotorNameDetect(QString version, int gr);
  int MotorEncoderType(QString name);
  bool MotorUpdateDetect(QString name, QString& version, QString& sub_ver);
  bool MotorFirmwareDownload(QString name, QString version, QString sub_ver, QString path);
  bool FetchAllMotorFirmware(QList<MotorFirmwareInfo>& list);
  // Why the last download failed (empty after a good one).
  QString lastDownloadError() const;

  static QString BaseUrl();
  // One path segment in RFC 3986 form: unreserved ASCII kept, every other UTF-8 byte as %XX.
  static QString EncodeSegment(const QString& segment);
  // The repository's answers as the queries above read them (any bytes a server may send).
  static QString ParseMotorName(const HttpResponse& response);
  static int ParseEncoderType(const HttpResponse& response);
  static bool ParseLatest(const HttpResponse& response, QString& version, QString& sub_ver);
  static bool ParseMotorList(const HttpResponse& response, QList<MotorFirmwareInfo>& list);

  static constexpr int kQueryTimeoutMs = 1000;
  static constexpr int kDownloadTimeoutMs = 10000;

 private:
  QString base() const;

  HttpClient* m_client;
  QString m_baseUrl;
};
