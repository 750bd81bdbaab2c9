// Test page: reading the CAN ids of the drives on the bus and setting the CAN id and master id of every
// drive on it, with frames on 0x7FF through the hub. The 20 ms steps are single-shot timers, so the button
// returns at once; the frames go out from the session's thread, in order with the other writes.
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <optional>

#include "app/mainwindow.h"
#include "app/mainform.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"

namespace {

// The drive leaves its console mode and clears its answers in this long before it takes the next frame.
constexpr int kIdStepMs = 20;
// The id fields of the page (ESC_IDEdit, MST_IDEdit) and the set frame carry one byte per id.
constexpr uint32_t kLargestId = 0xFF;

std::optional<uint32_t> IdOf(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 16);
  if (!ok || value < 0 || static_cast<uint32_t>(value) > kLargestId) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

void MainWindow::on_btn_ReadID_clicked() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  stopCANDebug();
  scanResults.clear();
  CustomCDC* hub = cdc.data();
  QTimer::singleShot(kIdStepMs, this, [this, hub] { deviceSession->post([hub] { hub->ReadID(); }); });
}

void MainWindow::on_btn_SetID_clicked() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  stopCANDebug();
  const QString canIdText = ui->canidEdit_2->text();
  const QString masterIdText = ui->masteridEdit->text();
  if (canIdText.isEmpty() || masterIdText.isEmpty()) {
    emit MessageInfo(4);
    return;
  }
  // The question shows the ids the frame carries: an id the frame cannot carry whole is refused here, before
  // every drive on the bus takes a different one than the user confirmed.
  const std::optional<uint32_t> canId = IdOf(canIdText);
  const std::optional<uint32_t> masterId = IdOf(masterIdText);
  if (!canId || !masterId) {
    QMessageBox::critical(this, tr("解析错误"), tr("无效的十六进制字符: ") + (canId ? masterIdText : canIdText));
    return;
  }
  if (!showConfirmationDialog(this, tr("是否确认将总线上所有设备的<CAN ID,MASTER ID>更改为：") + QLatin1Char('<') +
                                        canIdText + QLatin1Char(',') + masterIdText + QLatin1Char('>')))
    return;
  CustomCDC* hub = cdc.data();
  deviceSession->post([hub] { hub->motorMode(1, true); });
  QTimer::singleShot(kIdStepMs, this, [this, hub, id = *canId, master = *masterId] {
    deviceSession->post([hub, id, master] { hub->SetID(id, master); });
  });
}
