// FirmwareRepositoryClient: runs the firmware repository's requests (UpdateManager) on one thread of its own,
// so that a slow or silent server never holds the window. One job at a time: while a job runs, a further
// one is refused (run() returns false). A job's work runs on the worker with a fresh UpdateManager and hands
// back what the GUI thread applies afterwards; the client's owner lives on the GUI thread.
// Destruction closes the gate first (no result reaches a dead window), then ends the worker's thread: a
// request under way gives up at once.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QThread;
class UpdateManager;

class FirmwareRepositoryClient : public QObject {
  Q_OBJECT

 public:
  // What the GUI thread does with a job's result (may be empty).
  using Apply = std::function<void()>;
  // The job itself, on the worker thread: captures values only, never widgets.
  using Work = std::function<Apply(UpdateManager& manager)>;

  explicit FirmwareRepositoryClient(QObject* parent = nullptr);
  ~FirmwareRepositoryClient() override;

  // Empty: the server the network gateway chose. Tests point it at a loopback server.
  void setBaseUrl(const QString& url);
  QString baseUrl() const;
  bool busy() const { return busy_.load(); }
  // Called on the GUI thread. False (nothing done) while another job runs.
  bool run(Work work);
  // A function that any thread may call to have `apply` run on the owner's thread while this client lives.
  std::function<void(Apply)> poster() const;

 private:
  struct Gate;
  std::shared_ptr<Gate> gate_;
  QThread* thread_ = nullptr;
  QObject* worker_ = nullptr;
  QString baseUrl_;
  std::atomic<bool> busy_{false};
};

// The file a repository download goes to: "APP_" + name + "_" + version + "_" + sub-version + ".bin" in
// `folder`. Empty when a field is empty or holds a path separator, ':' or a control character, or when the
// path would leave the folder; `why` then says which.
QString FirmwareDownloadPath(const QString& folder, const QString& name, const QString& version,
                             const QString& subVersion, QString* why = nullptr);
