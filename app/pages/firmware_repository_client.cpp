// The firmware repository's worker thread and the safe name of a downloaded image.
#include "app/pages/firmware_repository_client.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include "services/updatemanager.h"

// Shared by the client and every queued job; its mutex orders closing against posting, so a result
// is posted only while the receiver exists.
struct FirmwareRepositoryClient::Gate {
  QMutex mutex;
  bool open = true;
  FirmwareRepositoryClient* receiver = nullptr;
};

FirmwareRepositoryClient::FirmwareRepositoryClient(QObject* parent)
    : QObject(parent), gate_(std::make_shared<Gate>()), thread_(new QThread), worker_(new QObject) {
  gate_->receiver = this;
  thread_->setObjectName(QStringLiteral("firmware repository"));
  // Lambdas queued to the worker run on this thread.
  worker_->moveToThread(thread_);
  thread_->start();
}

FirmwareRepositoryClient::~FirmwareRepositoryClient() {
  {
    QMutexLocker lock(&gate_->mutex);
    // A job finishing after this point sees the gate closed and drops its result.
    gate_->open = false;
    gate_->receiver = nullptr;
  }
  // Ends every event loop of the thread, the request's nested one included: the request fails at once.
  thread_->quit();
  // The worker is deleted only after the thread has stopped running its events.
  thread_->wait();
  delete worker_;
  delete thread_;
}

void FirmwareRepositoryClient::setBaseUrl(const QString& url) { baseUrl_ = url; }
QString FirmwareRepositoryClient::baseUrl() const { return baseUrl_; }

bool FirmwareRepositoryClient::run(Work work) {
  // exchange returns the previous value: a second call while a job runs returns false and queues
  // nothing.
  if (busy_.exchange(true)) return false;
  std::shared_ptr<Gate> gate = gate_;
  // Copied on the calling thread, so the worker never reads baseUrl_.
  const QString base = baseUrl_;
  QMetaObject::invokeMethod(
      worker_,
      [work = std::move(work), gate, base] {
        Apply apply;
        {
          // Scoped so the manager is destroyed before the result is posted.
          UpdateManager manager(base);
          apply = work(manager);
        }
        // Held while posting, so the destructor cannot clear the receiver between the check and
        // invokeMethod.
        QMutexLocker lock(&gate->mutex);
        if (!gate->open) return;
        FirmwareRepositoryClient* receiver = gate->receiver;
        QMetaObject::invokeMethod(
            receiver,
            [receiver, apply = std::move(apply)] {
              // Cleared before the Apply runs, so the Apply may itself start a new job.
              receiver->busy_.store(false);
              if (apply) apply();
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  return true;
}

std::function<void(FirmwareRepositoryClient::Apply)> FirmwareRepositoryClient::poster() const {
  // Shares the gate but not the busy flag: posts are never refused for a running job.
  return [gate = gate_](Apply apply) {
    QMutexLocker lock(&gate->mutex);
    if (gate->open) QMetaObject::invokeMethod(gate->receiver, std::move(apply), Qt::QueuedConnection);
  };
}

namespace {

bool SafeField(const QString& field) {
  // For example "1.2" passes, while "", "." and ".." are refused.
  if (field.isEmpty() || field == QLatin1String(".") || field == QLatin1String("..")) return false;
  for (const QChar c : field) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.category() == QChar::Other_Control)
      return false;
  }
  return true;
}

}  // namespace

QString FirmwareDownloadPath(const QString& folder, const QString& name, const QString& version,
                             const QString& subVersion, QString* why) {
  for (const QString& field : {name, version, subVersion}) {
    if (!SafeField(field)) {
      if (why != nullptr) *why = QStringLiteral("refused firmware name field \"%1\"").arg(field.toHtmlEscaped());
      return {};
    }
  }
  const QString root = QDir(folder).absolutePath();
  const QString path = QDir(root).absoluteFilePath(
      QStringLiteral("APP_") + name + QLatin1Char('_') + version + QLatin1Char('_') + subVersion + QStringLiteral(".bin"));
  // The file's folder must equal the root: name "a", version "1", sub-version "0" gives
  // root/APP_a_1_0.bin, which passes.
  if (QFileInfo(path).absolutePath() != root) {
    if (why != nullptr) *why = QStringLiteral("firmware path outside the data folder: ") + path;
    return {};
  }
  return path;
}
