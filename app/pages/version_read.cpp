// Versions: the drive's application and boot-loader versions read over the UART console, the classic-CAN
// parameter protocol or the v0 device-information command, shown on the firmware panel and kept for the
// update detection and the production steps.
#include <QCheckBox>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/task_base.h"
#include "tasks/read_version_can_task.h"
#include "tasks/read_version_task.h"
#include "tasks/v0_tasks.h"
#include "transport/devicemanager.h"
#include "widgets/switchbutton.h"

namespace {

// The step name completeAutoStep receives after a version read, so a production round waiting on
// that step can go on.
constexpr char kReadVersionStep[] = "AutoReadVersionTask";

QString DottedDecimal(const std::array<uint8_t, 4>& bytes) {
  return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

// Most significant byte first, each as a decimal number.
QString DeviceInfoVersion(uint32_t word) {
  return QStringLiteral("%1.%2.%3.%4")
      .arg((word >> 24) & 0xFF)
      .arg((word >> 16) & 0xFF)
      .arg((word >> 8) & 0xFF)
      .arg(word & 0xFF);
}

// The field's text comes from V0DeviceInfo::Text and is taken as Latin-1, so each byte becomes one
// character.
QString InfoText(const std::array<char, 16>& field) {
  return QString::fromLatin1(QByteArray::fromStdString(jz::core::V0DeviceInfo::Text(field)));
}

}  // namespace

QString MainWindow::ParseVersion(uint32_t word, bool ascii) {
  QStringList parts;
  for (int shift = 0; shift < 32; shift += 8) {
    const auto byte = static_cast<uint8_t>(word >> shift);
    parts << (ascii ? QString(QChar::fromLatin1(static_cast<char>(byte))) : QString::number(byte));
  }
  return parts.join(QLatin1Char('.'));
}

void MainWindow::on_readVersionClicked() {
  // A null deviceHandler counts the same as a closed port: only the message, and no task starts.
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);  // "请打开设备"
    return;
  }
  const bool can = ui->sw_btn_canUart->checked();
  // The new-protocol box chooses the v0 device-information command and the CAN/UART switch picks
  // its variant; the older commands start only when qtTaskManager exists.
  if (ui->newProtoCheckBox->isChecked()) {
    StartTaskViaNewArch(can ? QStringLiteral("read_device_info_v0_can") : QStringLiteral("read_device_info_v0"));
  } else if (qtTaskManager != nullptr) {
    StartTaskViaNewArch(can ? QStringLiteral("read_version_can") : QStringLiteral("read_version"));
  }
}

void MainWindow::onReadVersionResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) {
  // A failed outcome and a task of another type both end in the failure message with the outcome's
  // text, and neither version signal is emitted.
  const auto* read = dynamic_cast<const jz::core::ReadVersionTask*>(task.get());
  if (!outcome.success || read == nullptr) {
    emit autoQuitMessageBoxShow(tr("读版本失败: ") + QString::fromStdString(outcome.message));
    return;
  }
  const QString app = DottedDecimal(read->app_version);
  emit appVersionChanged(app);
  emit loaderVersionChanged(DottedDecimal(read->loader_version));
  afterVersionRead(app);
}

void MainWindow::onReadVersionCanResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) {
  const auto* read = dynamic_cast<const jz::core::ReadVersionCanTask*>(task.get());
  if (!outcome.success || read == nullptr) {
    emit autoQuitMessageBoxShow(tr("CAN 读版本失败: ") + QString::fromStdString(outcome.message));
    return;
  }
  // The CAN task's application word holds characters and its loader word holds numbers, so the
  // same ParseVersion reads the two differently.
  const QString app = ParseVersion(read->app_version, true);
  emit appVersionChanged(app);
  emit loaderVersionChanged(ParseVersion(read->loader_version, false));
  afterVersionRead(app);
}

void MainWindow::afterVersionRead(const QString& appVersion) {
  // After the slots the two signals reached directly.
  QMetaObject::invokeMethod(
      this,
      [this, appVersion] {
        // Set in the same queued call that completes the step, so the stored version and the
        // step's completion change together.
        lastReadVersion = appVersion;
        completeAutoStep(QString::fromLatin1(kReadVersionStep));
      },
      Qt::QueuedConnection);
}

// Unlike the other two results, this one never calls afterVersionRead: lastReadVersion and the
// waiting version step stay as they were.
void MainWindow::onDeviceInfoV0Result(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) {
  const auto* read = dynamic_cast<const jz::core::ReadDeviceInfoV0Task*>(task.get());
  if (!outcome.success || read == nullptr) {
    emit autoQuitMessageBoxShow(tr("读版本失败: ") + QString::fromStdString(outcome.message));
    return;
  }
  const jz::core::V0DeviceInfo& info = read->info;
  emit appVersionChanged(DeviceInfoVersion(info.fw_ver));
  emit loaderVersionChanged(DeviceInfoVersion(info.bl_ver));
  // Besides the two signals, a summary of all three version words and both 16-byte text fields
  // goes to the UART log.
  emit uartMsg(QStringLiteral("GET_DEV_INFO ok, hw_ver = %1, bl_ver = %2, fw_ver = %3, hw_info = %4, dev_info = %5")
                   .arg(DeviceInfoVersion(info.hw_ver), DeviceInfoVersion(info.bl_ver), DeviceInfoVersion(info.fw_ver),
                        InfoText(info.hw_info), InfoText(info.dev_info)));
}
