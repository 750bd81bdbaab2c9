// Firmware: the drive's firmware upgrade (an image in one of the panel's slots, checked by the fool-proofing
// flow or not, flashed over UART or CAN with progress and an honest result) and the two firmware windows.
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>
#include <memory>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/firmware_repository_client.h"
#include "engine/qt_task_flow.h"
#include "engine/task_manager.h"
#include "services/log.h"
#include "services/notificationcenter.h"
#include "tasks/boot_loader_packet.h"
#include "tasks/firmware_upgrade_can_task.h"
#include "tasks/firmware_upgrade_uart_task.h"
#include "transport/adapter_bit_timing.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/connectGroupBox.h"
#include "widgets/firmwareDialog.h"
#include "widgets/firmwareGroupBox.h"

namespace {

constexpr char kDebugSender[] = "motor_debug_send";
constexpr int kOpenDeviceCode = 0;       // "请打开设备"
constexpr int kNoFirmwareFileCode = 9;   // "未选择固件文件！"
// The boot loaders count packets of one block each in a byte: a larger image cannot be addressed.
constexpr qint64 kMaxFirmwareBytes =
    static_cast<qint64>(jz::core::kBootMaxPackets) * CustomCDC::kFirmwareBlockSize;

jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

uint32_t FrameGapUs(int gapMode) {
  switch (gapMode) {
    case adapter_timing::kPaceFast:
      return 1;
    case adapter_timing::kPaceSlow:
      return 800;
    default:
      return 600;
  }
}

int BlockCount(qint64 length) {
  return static_cast<int>((length + CustomCDC::kFirmwareBlockSize - 1) / CustomCDC::kFirmwareBlockSize);
}

}  // namespace

void MainWindow::on_firmwareFileOpenClicked() {
  const QString path =
      QFileDialog::getOpenFileName(this, tr("固件选择"), firmwareFileDir, tr("固件文件(*.bin)"));
  motorFirmwareFileOpen(path);
}

void MainWindow::motorFirmwareFileOpen(const QString& path) {
  if (path.isEmpty()) {
    Logger::info(QStringLiteral("file don`t exist"), "MainWindow::motorFirmwareFileOpen");
    return;
  }
  Logger::debug(QStringLiteral("file address: %1").arg(path), "MainWindow::motorFirmwareFileOpen");
  if (!path.contains(QStringLiteral(".bin"), Qt::CaseInsensitive)) return;  // "APP_X.BIN" as well
  const QFileInfo info(path);
  firmwareFileDir = info.absolutePath();
  // Read whole on this thread: only an image the boot loaders can carry, so a mistaken huge file never
  // holds the window.
  if (info.size() > kMaxFirmwareBytes) {
    Logger::info(QStringLiteral("firmware file too large: %1 (%2 bytes, at most %3)")
                     .arg(path)
                     .arg(info.size())
                     .arg(kMaxFirmwareBytes),
                 "MainWindow::motorFirmwareFileOpen");
    emit autoQuitMessageBoxShow(tr("固件文件过大: ") + info.fileName());
    return;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Logger::info(QStringLiteral("file open false: %1: %2").arg(path, file.errorString()),
                 "MainWindow::motorFirmwareFileOpen");
    emit autoQuitMessageBoxShow(tr("无法打开固件文件: ") + info.fileName() + QLatin1Char('\n') +
                                file.errorString());
    return;
  }
  const QByteArray image = file.readAll();
  file.close();
  // An empty image would only fail at the flash, far from the choice that caused it.
  if (image.isEmpty()) {
    Logger::info(QStringLiteral("firmware file empty: %1").arg(path), "MainWindow::motorFirmwareFileOpen");
    emit autoQuitMessageBoxShow(tr("固件文件为空: ") + info.fileName());
    return;
  }
  QString name = info.completeBaseName();
  if (name.startsWith(QStringLiteral("APP_"))) name = name.mid(4);
  emit selectedFirmwareVersionChanged(name);

  FirmwareGroupBox* panel = ui->upgradeGroupBox;
  const int slotCount = qMax(panel->pageCount, 1);
  cdc->firmwareImages.resize(slotCount);
  cdc->firmwareLengths.resize(slotCount);
  cdc->firmwareBlockCounts.resize(slotCount);
  const int slot = qBound(0, panel->nameStack->currentIndex(), slotCount - 1);
  cdc->firmwareImages[slot] = image;
  cdc->firmwareLengths[slot] = static_cast<int>(image.size());
  cdc->firmwareBlockCounts[slot] = BlockCount(image.size());
  Logger::debug(QStringLiteral("fileLength: %1").arg(image.size()), "MainWindow::motorFirmwareFileOpen");
}

QByteArray MainWindow::selectCurrentFirmware() {
  const int slot = ui->upgradeGroupBox->nameStack->currentIndex();
  const bool loaded = slot >= 0 && slot < cdc->firmwareImages.size();
  cdc->firmwareImage = loaded ? cdc->firmwareImages.at(slot) : QByteArray();
  cdc->firmwareLength = loaded && slot < cdc->firmwareLengths.size() ? cdc->firmwareLengths.at(slot) : 0;
  cdc->firmwareBlocks = loaded && slot < cdc->firmwareBlockCounts.size() ? cdc->firmwareBlockCounts.at(slot) : 0;
  return cdc->firmwareImage;
}

QString MainWindow::firmwareTaskId() const {
  return ui->sw_btn_canUart->checked() ? QStringLiteral("firmware_upgrade_can")
                                       : QStringLiteral("firmware_upgrade_uart");
}

bool MainWindow::prepareFirmwareTask(const QString& id, const QByteArray& image) {
  // No copy here: the task shares the slot's bytes (a QByteArray never changes under a second holder) and
  // copies them on its own thread. Fresh pages for a 2 MiB copy cost the GUI thread more than a frame.
  const auto owner = std::make_shared<const QByteArray>(image);
  const auto* data = reinterpret_cast<const uint8_t*>(owner->constData());
  const auto size = static_cast<size_t>(owner->size());
  const std::shared_ptr<jz::core::TaskBase> task = Engine().GetTask(id.toStdString());
  if (auto* can = dynamic_cast<jz::core::FirmwareUpgradeCanTask*>(task.get())) {
    // Refused while the task runs: the running upgrade keeps what it was given.
    return can->SetSharedImage(owner, data, size) && can->SetFrameGapUs(FrameGapUs(cdc->firmwareGapMode.load()));
  }
  if (auto* uart = dynamic_cast<jz::core::FirmwareUpgradeUartTask*>(task.get()))
    return uart->SetSharedImage(owner, data, size);
  return true;  // a missing task is skipped; the gateway refuses it
}

void MainWindow::on_firmwareUpgradeClicked() {
  if (upgradePress != UpgradePress::None) {
    // The first press still runs; this one ends here (the gateway would refuse the task anyway).
    emit firmwareUpgradeFinished(false, QStringLiteral("firmware upgrade already under way"));
    return;
  }
  upgradePress = UpgradePress::Checking;
  const QString name = ui->upgradeGroupBox->selectedFirmwareVersion;
  if (name.isEmpty()) {
    emit MessageInfo(kNoFirmwareFileCode);
    return finishUpgradePress(false, QStringLiteral("no firmware file chosen"));
  }
  selectCurrentFirmware();
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(kOpenDeviceCode);
    return finishUpgradePress(false, QStringLiteral("device not open"));
  }
  if (!ui->firmwareVerificationCheckBox->isChecked()) {
    firmwareUpgrage();
    return;
  }
  if (!startFirmwareTaskFlow(jz::flow::FirmwareFlowType::FirmwareVerification, name))
    finishUpgradePress(false, QStringLiteral("firmware check not started"));
}

bool MainWindow::firmwareUpgrage() {
  if (qtTaskManager == nullptr) {
    finishUpgradePress(false, QStringLiteral("no task engine"));
    return false;
  }
  const QString id = firmwareTaskId();
  Engine().Stop(kDebugSender);
  prepareFirmwareTask(id, cdc->firmwareImage);
  if (!StartTaskViaNewArch(id)) {
    finishUpgradePress(false, QStringLiteral("firmware upgrade not started"));
    return false;
  }
  if (upgradePress == UpgradePress::Checking) upgradePress = UpgradePress::Flashing;
  return true;
}

void MainWindow::finishUpgradePress(bool ok, const QString& reason) {
  if (upgradePress == UpgradePress::None) return;
  upgradePress = UpgradePress::None;
  emit firmwareUpgradeFinished(ok, reason);
}

void MainWindow::onFirmwareUpgradeUartResult(std::shared_ptr<jz::core::TaskBase>, const jz::core::TaskOutcome& outcome) {
  onFirmwareUpgradeResult(outcome);
}

void MainWindow::onFirmwareUpgradeCanResult(std::shared_ptr<jz::core::TaskBase>, const jz::core::TaskOutcome& outcome) {
  onFirmwareUpgradeResult(outcome);
}

void MainWindow::onFirmwareUpgradeResult(const jz::core::TaskOutcome& outcome) {
  ui->upgradeGroupBox->on_progressBarChanged(0);
  const QString message = QString::fromStdString(outcome.message);
  if (outcome.success) {
    emit autoQuitMessageBoxShow(tr("固件升级完成"));
    NotificationCenter::instance()->clear(QStringLiteral("motorUpgrade"));
  } else {
    emit autoQuitMessageBoxShow(tr("固件升级失败: ") + message);
  }
  if (upgradePress == UpgradePress::Flashing) finishUpgradePress(outcome.success, message);
}

bool MainWindow::RunFirmwareUpgradeSync() {
  // The selection, the hub's current firmware and the CAN settings belong to the GUI thread: fetch them there.
  struct Selection {
    bool engine = false;
    QString id;
    QString name;
    QByteArray image;
    task_launch::CanStartParams can;
  } selection;
  auto select = [this, &selection] {
    // A window on its way out starts no flash for a production run.
    selection.engine = qtTaskManager != nullptr && !roundsTearingDown;
    if (!selection.engine) return;
    selection.id = firmwareTaskId();
    selection.name = ui->upgradeGroupBox->selectedFirmwareVersion;
    if (selection.name.isEmpty()) {
      // Shown after the caller is let go: a box waiting for the operator must not hold a production worker.
      QMetaObject::invokeMethod(this, [this] { emit MessageInfo(kNoFirmwareFileCode); }, Qt::QueuedConnection);
      return;
    }
    selection.image = selectCurrentFirmware();
    selection.can = canStartParams();
    Engine().Stop(kDebugSender);
    if (!prepareFirmwareTask(selection.id, selection.image)) selection.name.clear();
  };
  if (QThread::currentThread() == thread()) {
    select();
  } else {
    QMetaObject::invokeMethod(this, select, Qt::BlockingQueuedConnection);
  }
  if (!selection.engine || selection.name.isEmpty()) return false;
  const std::string id = selection.id.toStdString();
  // The CAN task addresses the drive the window addresses now, not one given to an earlier run.
  if (const std::shared_ptr<jz::core::TaskBase> task = Engine().GetTask(id)) {
    if (task->config().channel == jz::core::Channel::Can)
      task->SetCanParams(selection.can.can_id, selection.can.master_id, selection.can.control_mode);
  }
  // From here on the window may go away: nothing below touches it.
  return Engine().StartAndWait(id, -1).success;
}

void MainWindow::on_actFirmwareUpdate_triggered() {
  auto* dialog = new FirmwareDialog(this, fdcanConfigFlag);
  connect(dialog, &FirmwareDialog::readVersionClicked, this, &MainWindow::on_readVersionClicked);
  connect(dialog, &FirmwareDialog::firmwareFileOpenClicked, this, &MainWindow::on_firmwareFileOpenClicked);
  connect(dialog, &FirmwareDialog::firmwareUpgradeClicked, this, &MainWindow::on_firmwareUpgradeClicked);
  connect(this, &MainWindow::appVersionChanged, dialog, &FirmwareDialog::on_appVersionChanged);
  connect(this, &MainWindow::loaderVersionChanged, dialog, &FirmwareDialog::on_loaderVersionChanged);
  connect(this, &MainWindow::selectedFirmwareVersionChanged, dialog, &FirmwareDialog::on_selectedFirmwareVersionChanged);
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  dialog->exec();
}

void MainWindow::on_fdcanupdateDialogShow() { ui->fdcanGroupBox->on_firmwareUpdateBtn_clicked(); }
