// Repository: the server's list of motor firmware (a double click downloads an image into the current slot)
// and the update detection (which model the drive is, whether a newer image exists; download, load, notice).
// Every request runs on the repository worker; the GUI thread only applies the results.
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QStandardPaths>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/firmware_repository_client.h"
#include "services/log.h"
#include "services/notificationcenter.h"
#include "services/updatemanager.h"
#include "transport/Utils.h"
#include "widgets/firmwareRepositoryWidget.h"

namespace {

// Topic pushed once a newer image has been downloaded and loaded; onFirmwareUpgradeResult clears
// the same literal "motorUpgrade" after a successful flash.
constexpr char kUpgradeTopic[] = "motorUpgrade";
// Cleared at the end of every detection, whether it found nothing, loaded an image or was refused
// because the repository was busy.
constexpr char kDetectTopic[] = "motorUpgradeDetect";
// A non-empty step name marks a production run, which logs differently and must be completed when
// the detection ends.
constexpr char kDetectStep[] = "AutoMotorUpgradeDetect";

// Resolved on the GUI thread before a job is queued, so the worker only receives a plain string.
QString DataFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  return folder;
}

// On the worker: downloads the image into the data folder; the path of the verified file, or empty.
QString Download(UpdateManager& manager, const QString& folder, const QString& name, const QString& version,
                 const QString& subVersion, const char* function) {
  QString why;
  // FirmwareDownloadPath refuses unsafe name fields and paths leaving the folder; `why` then
  // carries the reason that is logged.
  const QString path = FirmwareDownloadPath(folder, name, version, subVersion, &why);
  if (path.isEmpty()) {
    Logger::warning(why, function);
    return {};
  }
  // On failure nothing is returned, so the caller applies nothing and the slot keeps its previous
  // image.
  if (!manager.MotorFirmwareDownload(name, version, subVersion, path)) {
    Logger::info(QStringLiteral("download failed: %1").arg(manager.lastDownloadError()), function);
    return {};
  }
  Logger::info(QStringLiteral("download success: %1").arg(path), function);
  return path;
}

}  // namespace

FirmwareRepositoryClient* MainWindow::firmwareRepository() {
  // Created on first use; the unique_ptr's destruction closes the client's gate, so no late result
  // reaches this window.
  if (!repositoryClient) repositoryClient = std::make_unique<FirmwareRepositoryClient>();
  return repositoryClient.get();
}

void MainWindow::FirmwareRepositoryShow() {
  // While a repository dialog exists no further fetch is queued.
  if (repositoryWindow) return;
  firmwareRepository()->run([this](UpdateManager& manager) {
    QList<MotorFirmwareInfo> list;
    // A failed fetch hands back an empty Apply: the GUI thread only clears the busy flag and shows
    // nothing.
    if (!manager.FetchAllMotorFirmware(list)) return FirmwareRepositoryClient::Apply();
    return FirmwareRepositoryClient::Apply([this, list] {
      // Checked again when the result is applied on the GUI thread, so only one dialog is ever
      // created from a result.
      if (repositoryWindow) return;
      auto* dialog = new QDialog(this);
      dialog->setObjectName(QStringLiteral("firmwareRepositoryDialog"));
      dialog->setWindowTitle(tr("固件仓库(双击左键自动拉取固件)"));
      auto* browser = new FirmwareRepositoryWidget;
      // A double click in the list leads to FirmwareRepositorySeleted, which queues a download job
      // for that entry.
      connect(browser, &FirmwareRepositoryWidget::firmwareSelected, this, &MainWindow::FirmwareRepositorySeleted);
      browser->appendInfos(list);
      auto* layout = new QHBoxLayout(dialog);
      layout->addWidget(browser);
      // The dialog deletes itself once closed.
      connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
      repositoryWindow = dialog;
      dialog->show();
    });
  });
}

void MainWindow::FirmwareRepositorySeleted(MotorFirmwareInfo info) {
  const QString folder = DataFolder();
  // The folder is resolved here and captured by value, so the worker touches no widget.
  const bool asked = firmwareRepository()->run([this, folder, info](UpdateManager& manager) {
    const QString path =
        Download(manager, folder, info.name, info.version, info.sub_ver, "MainWindow::FirmwareRepositorySeleted");
    if (path.isEmpty()) return FirmwareRepositoryClient::Apply();
    // Loading runs on the GUI thread and puts the image into the panel's current slot.
    return FirmwareRepositoryClient::Apply([this, path] { motorFirmwareFileOpen(path); });
  });
  // While another job runs the selection is dropped and only logged.
  if (!asked) Logger::info(QStringLiteral("repository busy: %1 not fetched").arg(info.name), "MainWindow::FirmwareRepositorySeleted");
}

void MainWindow::runUpdateDetection(const QString& version, int gearRatio, const QString& subVersion,
                                    const QString& stepToComplete) {
  const QString folder = DataFolder();
  // A non-empty step means a production run.
  const bool production = !stepToComplete.isEmpty();
  const bool asked = firmwareRepository()->run([=, this](UpdateManager& manager) {
    const char* function = production ? "MainWindow::autoMotorUpgradeDetect" : "MainWindow::runUpdateDetection";
    // An empty name means the model was not recognised, so no update check or download follows.
    const QString name = manager.MotorNameDetect(version, gearRatio);
    if (production) {
      Logger::info(QStringLiteral("current version: %1 %2").arg(version, subVersion), function);
      Logger::info(QStringLiteral("name: %1").arg(name), function);
    } else {
      Logger::info(QStringLiteral("upgrade detect: version=%1 gr=%2 name=%3").arg(version).arg(gearRatio).arg(name),
                   function);
    }
    QString path;
    // Start as the current values and are passed by reference to MotorUpdateDetect; after a true
    // result they are logged as the new version.
    QString newVersion = version;
    QString newSubVersion = subVersion;
    if (!name.isEmpty() && manager.MotorUpdateDetect(name, newVersion, newSubVersion)) {
      Logger::info(production ? QStringLiteral("new version: %1 %2").arg(newVersion, newSubVersion)
                              : QStringLiteral("new version found: %1").arg(newVersion),
                   function);
      // Stays empty when the download is refused or fails, and then nothing is loaded.
      path = Download(manager, folder, name, newVersion, newSubVersion, function);
    }
    // Applied in every case, so the detect topic is cleared and a production step is completed
    // even when no update was found.
    return FirmwareRepositoryClient::Apply([this, path, stepToComplete] {
      if (!path.isEmpty()) {
        motorFirmwareFileOpen(path);
        NotificationCenter::instance()->push(QString::fromLatin1(kUpgradeTopic), QVariant());
      }
      NotificationCenter::instance()->clear(QString::fromLatin1(kDetectTopic));
      if (!stepToComplete.isEmpty()) completeAutoStep(stepToComplete);
    });
  });
  if (asked) return;
  Logger::info(QStringLiteral("update detection skipped: repository busy"), "MainWindow::runUpdateDetection");
  NotificationCenter::instance()->clear(QString::fromLatin1(kDetectTopic));
  // Queued, so the step completes from the event loop after this call returns, as it would after a
  // finished job.
  if (production) QMetaObject::invokeMethod(this, [this, stepToComplete] { completeAutoStep(stepToComplete); }, Qt::QueuedConnection);
}

int MainWindow::autoMotorUpgradeDetect() {
  // The step waits while the worker asks the server; the detection's end completes it.
  runUpdateDetection(QString(lastReadVersion).remove(QLatin1Char('.')), static_cast<int>(legacyParams.Gr),
                     UIntToAscii(legacyParams.sub_ver), QString::fromLatin1(kDetectStep));
  return 1;
}
