// The client of the server's motor firmware repository.
#include "services/updatemanager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <cmath>
#include <limits>

#include "services/httpclient.h"
#include "services/networkgateway.h"

namespace {

// A reply counts only when the transfer succeeded with a 2xx status: an error page or a redirect the client
// did not follow must not be read as the repository's answer.
bool Answered(const HttpResponse& response) {
  return response.success && response.status >= 200 && response.status < 300;
}

// The body is parsed whatever the status is. ok is true only for a 2xx reply whose top level is a
// JSON object; otherwise the returned object is empty.
QJsonObject AnswerObject(const HttpResponse& response, bool* ok) {
  const QJsonDocument document = QJsonDocument::fromJson(response.data);
  *ok = Answered(response) && document.isObject();
  return document.object();
}

QByteArray JsonBody(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

}  // namespace

// The HttpClient is owned and deleted in the destructor; copying is deleted, so it is never freed
// twice. Registering the metatype lets MotorFirmwareInfo travel in QVariant and queued signals.
UpdateManager::UpdateManager(const QString& base_url) : m_client(new HttpClient), m_baseUrl(base_url) {
  qRegisterMetaType<MotorFirmwareInfo>("MotorFirmwareInfo");
}

UpdateManager::~UpdateManager() { delete m_client; }

QString UpdateManager::BaseUrl() { return NetworkGateway::instance()->baseUrl(); }

// An empty stored URL is resolved on every call, so a server change made by the gateway applies to
// the next request.
QString UpdateManager::base() const { return m_baseUrl.isEmpty() ? BaseUrl() : m_baseUrl; }

// For example, "a b/c" becomes "a%20b%2Fc", so the name stays one path segment.
QString UpdateManager::EncodeSegment(const QString& segment) {
  // QUrl::toPercentEncoding leaves exactly the RFC 3986 unreserved set; "/" among the rest must not split
  // paths.
  return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

QString UpdateManager::MotorNameDetect(QString version, int gr) {
  QJsonObject body;
  body["version"] = version;
  body["Gr"] = gr;
  return ParseMotorName(m_client->PostSendSync(QUrl(base() + MOTOR_NAME_API), JsonBody(body),
                                               HttpContentType::Json, kQueryTimeoutMs));
}

QString UpdateManager::ParseMotorName(const HttpResponse& response) {
  bool ok = false;
  const QJsonObject answer = AnswerObject(response, &ok);
  // success must be the boolean true: a string "true" or the number 1 compares unequal and gives
  // an empty name.
  if (!ok || answer.value("success") != QJsonValue(true) || !answer.value("name").isArray()) return {};
  const QJsonArray names = answer.value("name").toArray();
  // Zero or several names read as unknown, the same as a failed request.
  if (names.size() != 1) return {};
  return names.at(0).toString();
}

int UpdateManager::MotorEncoderType(QString name) {
  QJsonObject body;
  body["name"] = name;
  return ParseEncoderType(m_client->PostSendSync(QUrl(base() + MOTOR_ENCODER_API), JsonBody(body),
                                                 HttpContentType::Json, kQueryTimeoutMs));
}

int UpdateManager::ParseEncoderType(const HttpResponse& response) {
  bool ok = false;
  const QJsonObject answer = AnswerObject(response, &ok);
  // -1 means the query failed. 0 means the server answered but the type is unreadable. Callers can
  // tell the two apart.
  if (!ok || answer.value("success") != QJsonValue(true)) return -1;
  const QJsonValue type = answer.value("encoder_type");
  if (!type.isDouble()) return 0;
  // Out of int range (or not whole) reads as 0, as any other unreadable type; casting it would be undefined.
  const double number = type.toDouble();
  // For example, 3.0 gives 3, while 2.5 or 3e10 give 0.
  const bool whole_int = number >= std::numeric_limits<int>::min() &&
                         number <= std::numeric_limits<int>::max() && std::trunc(number) == number;
  return whole_int ? static_cast<int>(number) : 0;
}

// version and sub_ver are both input and output. Only name and version go into the URL; sub_ver is
// only compared. If the current pair is 1.2/3 and the server says 1.2/4, this returns true and
// writes 1.2/4. On failure or an equal pair both stay untouched.
bool UpdateManager::MotorUpdateDetect(QString name, QString& version, QString& sub_ver) {
  const QUrl url(base() + MOTOR_LATEST_API + EncodeSegment(name) + "/" + EncodeSegment(version));
  QString latest_version;
  QString latest_sub_ver;
  if (!ParseLatest(m_client->GetSendSync(url, kQueryTimeoutMs), latest_version, latest_sub_ver)) return false;
  if (latest_version == version && latest_sub_ver == sub_ver) return false;
  version = latest_version;
  sub_ver = latest_sub_ver;
  return true;
}

// The outputs are written only when the function returns true.
bool UpdateManager::ParseLatest(const HttpResponse& response, QString& version, QString& sub_ver) {
  bool ok = false;
  const QJsonObject answer = AnswerObject(response, &ok);
  // Without the success flag and both fields the answer says nothing about a newer firmware.
  if (!ok || answer.value("success") != QJsonValue(true)) return false;
  const QString latest_version = answer.value("version").toString();
  const QString latest_sub_ver = answer.value("sub_ver").toString();
  if (latest_version.isEmpty() || latest_sub_ver.isEmpty()) return false;
  version = latest_version;
  sub_ver = latest_sub_ver;
  return true;
}

// Each of the three parts is encoded as its own segment. The download has a 10 s limit, and its
// failure reason is read through lastDownloadError().
bool UpdateManager::MotorFirmwareDownload(QString name, QString version, QString sub_ver, QString path) {
  const QUrl url(base() + MOTOR_DOWNLOAD_API + EncodeSegment(name) + "/" + EncodeSegment(version) + "/" +
                 EncodeSegment(sub_ver));
  return m_client->DownloadFile(url, path, kDownloadTimeoutMs);
}

QString UpdateManager::lastDownloadError() const { return m_client->lastDownloadError(); }

bool UpdateManager::FetchAllMotorFirmware(QList<MotorFirmwareInfo>& list) {
  return ParseMotorList(m_client->GetSendSync(QUrl(base() + MOTOR_LIST_API), kQueryTimeoutMs), list);
}

// Unlike the other answers, the top level must be an array. Entries are appended without clearing
// the list. An element that is not an object becomes an entry with all four fields empty.
bool UpdateManager::ParseMotorList(const HttpResponse& response, QList<MotorFirmwareInfo>& list) {
  const QJsonDocument document = QJsonDocument::fromJson(response.data);
  if (!Answered(response) || !document.isArray()) return false;
  for (const QJsonValue& element : document.array()) {
    const QJsonObject entry = element.toObject();
    list.append({entry.value("name").toString(), entry.value("version").toString(),
                 entry.value("sub_ver").toString(), entry.value("description").toString()});
  }
  return true;
}
