// The small HTTP client: asynchronous and blocking GET/POST with time limits, and a blocking download that is
// checked against the reply's "X-File-Hash" before it takes the target's place.
// An HttpClient lives on the thread that created it; the blocking calls run a nested event loop there.
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

struct HttpResponse {
  bool success = false;  // the transfer ended without a network or HTTP error
  QByteArray data;       // the reply's body
  QString error;         // "timeout" when the time limit passed first; otherwise empty
  int status = 0;        // the HTTP status code; 0 when no status line arrived
};
Q_DECLARE_METATYPE(HttpResponse)

enum class HttpContentType : int { Json = 0, FormUrlEncoded = 1 };

class HttpClient : public QObject {
  Q_OBJECT

 public:
  explicit HttpClient(QObject* parent = nullptr);
  ~HttpClient() override;

  static bool VertifyHash(QString hash, const QString& path);
  void ProcessFileDownload(QNetworkReply* reply);
  // Why the last DownloadFile returned false; empty after a good download.
  QString lastDownloadError() const { return m_lastDownloadError; }

 signals:
  void LastedVersionNotice(QString str);
  void responseReady(HttpResponse response);

 public slots:
  // Starts a GET; the outcome comes as responseReady. The reply is returned so that its owner may abort it.
  QNetworkReply* GetSend(QUrl url);
  QNetworkReply* PostSend(QUrl url, QByteArray data, HttpContentType type = HttpContentType::Json);
  HttpResponse GetSendSync(QUrl url, int timeout = 1000);
  HttpResponse PostSendSync(QUrl url, QByteArray data, HttpContentType type = HttpContentType::Json,
                            int timeout = 1000);
  bool DownloadFile(QUrl url, QString path, int timeout = 10000);

 private slots:
  void HandleReply(QNetworkReply* reply);

 private:
  void ProcessReadVersion(const QByteArray& body);
  void connectHandler();
  void disconnectHandler();
  // Waits for the reply or the time limit; on the limit the request is aborted. True when it finished in
  // time.
  static bool waitForReply(QNetworkReply* reply, int timeout_ms);
  HttpResponse collect(QNetworkReply* reply, bool in_time);
  bool failDownload(const QString& why);

  QNetworkAccessManager* m_manager;
  QString m_lastDownloadError;
};
