// The USB adapter's bit timing mirrored into the adapter panel, the CAN transmit panel, the status bar and
// the hub's upgrade pacing; the serial CAN adapter's bit-rate button; the drive's CAN bit-rate combo.
// The adapter is asked on deviceSession's thread; what it answered is shown here, on the GUI thread.
#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QStackedWidget>
#include <array>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "services/log.h"
#include "transport/Utils.h"
#include "transport/adapter_bit_timing.h"
#include "transport/customCDC.h"
#include "transport/uiUtils.h"
#include "widgets/canTxModel.h"
#include "widgets/connectGroupBox.h"
#include "widgets/switchbutton.h"

void MainWindow::canBaudInit() {
  ui->comboBox_canBaud->clear();
  ui->comboBox_canBaud->addItems(motorBaudNames);
}

namespace {

uint8_t ChannelOf(const CANTxModel* model) { return model != nullptr && model->channel() ? 1 : 0; }

}  // namespace

void MainWindow::on_fdcanGetBaudRate_clicked() {
  deviceSession->readBitTiming(ChannelOf(canTxModel), /*unlessBoot=*/false,
                               [this](BitTimingRead read) { applyAdapterBitTiming(read); });
}

void MainWindow::on_fdcanConfigChanged() {
  // An adapter in its boot loader has no bit timing to read back.
  deviceSession->readBitTiming(ChannelOf(canTxModel), /*unlessBoot=*/true, [this](BitTimingRead read) {
    if (!read.skippedInBoot) applyAdapterBitTiming(read);
  });
}

void MainWindow::on_FDCANConfigFlagChanged(bool flag) {
  // Kept for the firmware dialog of the actions, which opens in adapter mode while the adapter is
  // configured. The engine's no-adapter flag stays as start-up set it: the engine keeps every task in one
  // resource class and the gateway pauses the debug sender for every console task, whatever the adapter.
  fdcanConfigFlag = flag;
  ui->actFDCAN_Config->setIcon(QIcon(flag ? QStringLiteral(":/source/deviceFull.png")
                                          : QStringLiteral(":/source/deviceEmpty.png")));
}

void MainWindow::applyAdapterBitTiming(const BitTimingRead& read) {
  // A reply shorter than the record is no reply: its fields would be read past what the adapter sent.
  const std::optional<adapter_timing::Reply> reply = adapter_timing::DecodeReply(read.reply);
  if (!reply) {
    Logger::error(QStringLiteral("nullptr"), "on_fdcanGetBaudRate_clicked");
    return;
  }
  ConnectGroupBox* panel = ui->fdcanGroupBox;
  const bool fd = reply->fd;
  if (canTxModel != nullptr) canTxModel->setCANType(fd);
  panel->ui->sw_btn_FDCAN->setChecked(fd);
  ui->canDataStackedWidget->setCurrentIndex(fd ? 1 : 0);
  ui->comboFrame_canFrameType->setEnabled(!fd);
  if (fd) ui->comboFrame_canFrameType->setCurrentIndex(0);  // CAN-FD has no remote frames

  const int nominal = adapter_timing::NominalIndex(reply->nominal);
  const bool custom = nominal == adapter_timing::kNominalCustomIndex;
  if (const std::optional<int> pace = adapter_timing::NominalPace(nominal)) {
    panel->ui->id_baud_combox->setCurrentIndex(nominal);
    cdc->firmwareGapMode = *pace;
  } else {
    // A timing of no preset: the panel's custom entry, and its timing kept for the next configure.
    panel->ignoreCustomActivation = true;
    panel->ui->id_baud_combox->setCurrentIndex(adapter_timing::kNominalCustomIndex);
    panel->ui->samplePointValueLabel->setText(
        QStringLiteral("%1").arg(adapter_timing::SamplePointPercent(reply->nominal), 0, 'f', 1));
    const std::array<uint8_t, 9>& r = reply->customRecord;
    panel->customBaud = customBaudconfiguration{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]};
    panel->customBaudValid = true;
  }
  if (!fd) {
    const QString rate = valueToUnitString(adapter_timing::BitRate(reply->nominal));
    if (custom)
      panel->ui->id_baud_combox->setItemText(adapter_timing::kNominalCustomIndex, tr("自定义") + rate);
    setLabelTextAndColor(adapterLabel, Qt::darkGreen, tr("波特率") + ":" + rate);
  }
  panel->ui->data_baud_combox->setCurrentIndex(adapter_timing::DataIndex(reply->data));
  if (fd) {
    cdc->firmwareGapMode = adapter_timing::kPaceFast;
    setLabelTextAndColor(adapterLabel, Qt::darkGreen,
                         tr("数据域波特率") + ":" + valueToUnitString(adapter_timing::BitRate(reply->data)));
  }
}

void MainWindow::on_btn_BaudSet_clicked() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  if (canTxModel == nullptr) return;  // no CAN settings, no rate to set
  // The serial CAN adapter's command takes the low byte of the rate in kbit/s; the write waits for the
  // serial worker, so it goes out from the session's thread.
  CustomCDC* hub = cdc.data();
  const int kbps = canTxModel->CANBaud();
  deviceSession->post([hub, kbps] { hub->BuadSet(kbps); });
}
