// The small HTTP client: asynchronous and blocking GET/POST with time limits, and the checked download.
#include "services/httpclient.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>

#include <iostream>

#include "services/log.h"

namespace {

constexpr int kLatestVersionOperation = 1001;

QByteArray ContentTypeText(HttpContentType type) {
  switch (type) {
    case HttpContentType::Json:
      return "application/json";
    case HttpContentType::FormUrlEncoded:
      return "application/x-www-form-urlencoded";
  }
  return {};
}

// A reply's body can be read from the device only once. The latest-version notice and the caller both need
// it, so whoever reads first keeps the bytes on the reply for the other.
QByteArray TakeBody(QNetworkReply* reply) {
  static const char* const kBodyProperty = "jz_body";
  const QVariant kept = reply->property(kBodyProperty);
  if (kept.isValid()) return kept.toByteArray();
  const QByteArray body = reply->readAll();
  reply->setProperty(kBodyProperty, body);
  return body;
}

int StatusOf(QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A reply that a blocking call waits on belongs to that call: the asynchronous handler, which also sees it
// finish, must not schedule its deletion while the caller still reads it.
constexpr char kHeldByCallerProperty[] = "jz_held_by_caller";

QNetworkReply* HeldByCaller(QNetworkReply* reply) {
  reply->setProperty(kHeldByCallerProperty, true);
  return reply;
}

}  // namespace

// The manager has no parent; the destructor deletes it. Registering HttpResponse lets
// responseReady travel over queued connections to other threads.
HttpClient::HttpClient(QObject* parent) : QObject(parent), m_manager(new QNetworkAccessManager) {
  qRegisterMetaType<HttpResponse>("HttpResponse");
  connectHandler();
}

HttpClient::~HttpClient() { delete m_manager; }

void HttpClient::connectHandler() {
  // Qt::UniqueConnection keeps the handler connected once, even though GetSendSync reconnects it
  // after every call. A duplicate connection would emit responseReady twice for each reply.
  connect(m_manager, &QNetworkAccessManager::finished, this, &HttpClient::HandleReply, Qt::UniqueConnection);
}

void HttpClient::disconnectHandler() {
  disconnect(m_manager, &QNetworkAccessManager::finished, this, &HttpClient::HandleReply);
}

// The reply is deleted later by HandleReply once responseReady has been emitted, so the returned
// pointer is only good until control returns to the event loop.
QNetworkReply* HttpClient::GetSend(QUrl url) { return m_manager->get(QNetworkRequest(url)); }

QNetworkReply* HttpClient::PostSend(QUrl url, QByteArray data, HttpContentType type) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, ContentTypeText(type));
  return m_manager->post(request, data);
}

// Runs for every reply of the manager while connected, the PostSendSync replies included. The
// emitted response carries success and status but no body. The version body is read through
// TakeBody, so a blocking caller still receives it afterwards.
void HttpClient::HandleReply(QNetworkReply* reply) {
  const bool ok = reply->error() == QNetworkReply::NoError;
  if (ok && reply->rawHeader("X-Server-Operation").toInt() == kLatestVersionOperation) {
    ProcessReadVersion(TakeBody(reply));
  }
  HttpResponse response;
  response.success = ok;
  response.status = StatusOf(reply);
  emit responseReady(response);
  if (!reply->property(kHeldByCallerProperty).toBool()) reply->deleteLater();
}

// A body that is not a JSON object is ignored. A missing "lasted_version" key still emits the
// notice, with an empty string.
void HttpClient::ProcessReadVersion(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return;
  const QString version = document.object().value("lasted_version").toString();
  std::cout << "lasted_version: " << version.toStdString() << std::endl;
  emit LastedVersionNotice(version);
}

void HttpClient::ProcessFileDownload(QNetworkReply*) {}

// The nested loop also delivers other events, such as other replies finishing and their handlers.
// After abort the reply finishes with an error, and HandleReply, when connected, leaves it alone
// because it is held by the caller.
bool HttpClient::waitForReply(QNetworkReply* reply, int timeout_ms) {
  if (reply->isFinished()) return true;
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(timeout_ms);
  loop.exec();
  if (reply->isFinished()) return true;
  // Left running, a late answer would still arrive and be handled long after the caller gave up on it.
  reply->abort();
  return false;
}

// On timeout the response keeps success false, data empty and status 0, with error "timeout". The
// reply is scheduled for deletion in both cases, so the caller must not touch it after this.
HttpResponse HttpClient::collect(QNetworkReply* reply, bool in_time) {
  HttpResponse response;
  if (in_time) {
    response.success = reply->error() == QNetworkReply::NoError;
    response.data = TakeBody(reply);
    response.status = StatusOf(reply);
  } else {
    response.error = "timeout";
  }
  reply->deleteLater();
  return response;
}

// The handler stays disconnected for the whole wait, so no reply that finishes meanwhile, this one
// or any other, reaches HandleReply or emits responseReady.
HttpResponse HttpClient::GetSendSync(QUrl url, int timeout) {
  disconnectHandler();
  QNetworkReply* reply = HeldByCaller(m_manager->get(QNetworkRequest(url)));
  const bool in_time = waitForReply(reply, timeout);
  const HttpResponse response = collect(reply, in_time);
  connectHandler();
  return response;
}

HttpResponse HttpClient::PostSendSync(QUrl url, QByteArray data, HttpContentType type, int timeout) {
  // Unlike GetSendSync, the handler stays connected here, so this reply also emits responseReady
  // and can raise the version notice.
  QNetworkReply* reply = HeldByCaller(PostSend(url, data, type));
  const bool in_time = waitForReply(reply, timeout);
  return collect(reply, in_time);
}

// Stores and logs the reason and returns false, so each failure path can simply return this call.
bool HttpClient::failDownload(const QString& why) {
  m_lastDownloadError = why;
  Logger::warning("固件下载失败: " + why, "HttpClient::DownloadFile");
  return false;
}

bool HttpClient::DownloadFile(QUrl url, QString path, int timeout) {
  m_lastDownloadError.clear();
  // The body goes into a hidden file beside the target as it arrives (a firmware image is never held
  // whole in memory); the file takes the target's place only after its hash matched, so a broken
  // download never looks like firmware.
  const QFileInfo target(path);
  // QTemporaryFile replaces XXXXXX; for example, /data/fw.bin is written as
  // /data/.fw.bin.k3P9zQ.part. The file is removed automatically on every early return.
  QTemporaryFile temporary(target.absolutePath() + "/." + target.fileName() + ".XXXXXX.part");
  if (!temporary.open())
    return failDownload("cannot write " + target.absolutePath() + ": " + temporary.errorString());
  QCryptographicHash digest(QCryptographicHash::Sha256);
  QString write_error;

  QNetworkReply* reply = HeldByCaller(m_manager->get(QNetworkRequest(url)));
  // Once a write falls short, later chunks are dropped and the reply is aborted, which ends the
  // wait. The digest covers only the bytes actually written.
  auto store = [&](const QByteArray& bytes) {
    if (bytes.isEmpty() || !write_error.isEmpty()) return;
    if (temporary.write(bytes) != bytes.size()) {
      write_error = temporary.errorString();
      reply->abort();
      return;
    }
    digest.addData(bytes);
  };
  const QMetaObject::Connection streaming =
      connect(reply, &QNetworkReply::readyRead, this, [&] { store(reply->readAll()); });
  connect(reply, &QNetworkReply::downloadProgress, this, [](qint64 received, qint64 total) {
    qDebug().noquote() << "progress:" + QString::number(received) + "/" + QString::number(total);
  });
  connect(reply, &QNetworkReply::errorOccurred, this, [](QNetworkReply::NetworkError code) {
    qDebug().noquote() << "network error:" +
                              QString::fromLatin1(
                                  QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code));
  });
  const bool in_time = waitForReply(reply, timeout);
  disconnect(streaming);
  if (!in_time) {
    reply->deleteLater();
    return failDownload("timeout");
  }
  const bool ok = reply->error() == QNetworkReply::NoError;
  const QString error_text = reply->errorString();
  // Takes the bytes still unread after the last readyRead, and stores nothing when they are empty.
  store(TakeBody(reply));  // what came after the last read
  const QByteArray hash = reply->rawHeader("X-File-Hash");
  reply->deleteLater();
  if (!write_error.isEmpty())
    return failDownload("cannot write " + temporary.fileName() + ": " + write_error);
  if (!ok) return failDownload("request failed: " + error_text);
  qDebug().noquote() << "X-File-Hash:" << QString::fromUtf8(hash);
  if (hash.isEmpty()) return failDownload("the reply carries no X-File-Hash");
  // The file is flushed and closed before VertifyHash reopens it by name, so the check reads the
  // complete file from disk rather than the streamed digest.
  if (!temporary.flush()) {
    return failDownload("cannot write " + temporary.fileName() + ": " + temporary.errorString());
  }
  temporary.close();
  if (!VertifyHash(QString::fromUtf8(hash), temporary.fileName())) {
    return failDownload(QStringLiteral("hash mismatch: the server announced %1, the file has %2")
                            .arg(QString::fromUtf8(hash), QString::fromLatin1(digest.result().toHex())));
  }
  // QFile::rename does not overwrite an existing file, so the old target is removed first.
  if (QFile::exists(path) && !QFile::remove(path)) return failDownload("cannot replace " + path);
  // Auto-removal is turned off before the rename, or the renamed firmware would be deleted when
  // the temporary goes out of scope. On failure the part file is removed by hand instead.
  temporary.setAutoRemove(false);
  if (!temporary.rename(path)) {
    const QString why = temporary.errorString();
    QFile::remove(temporary.fileName());
    return failDownload("cannot move the download to " + path + ": " + why);
  }
  return true;
}

// A file that cannot be opened is hashed as empty input. The comparison is exact against lowercase
// hex, so a header in uppercase hex never matches.
bool HttpClient::VertifyHash(QString hash, const QString& path) {
  QCryptographicHash digest(QCryptographicHash::Sha256);
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) digest.addData(&file);
  return QString::fromLatin1(digest.result().toHex()) == hash;
}
