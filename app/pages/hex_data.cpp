// CAN and CANopen pages: the hex data edits turned into frame bytes, and the CANopen page's raw frame panel,
// which sends one frame straight through the engine's transport.
#include <QLineEdit>
#include <QMessageBox>
#include <optional>

#include "app/can_send_input.h"
#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/task_manager.h"
#include "services/log.h"
#include "transport/customCDC.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/switchbutton.h"

namespace {

constexpr int kClassicMaxBytes = 8;
constexpr int kFdMaxBytes = 64;
constexpr int kRawFrameMaxBytes = 8;

// The edit's text padded with zero bytes to `padBytes` (in front with the big-endian display, behind
// otherwise) and read as `length` bytes. The user sees the normalised text. Null on an invalid token, after
// the warning.
QByteArray ConvertHexEdit(CustomPlainTextEdit* edit, bool bigEndian, int length, int padBytes) {
  if (bigEndian) {
    edit->padHexLeftToLimit(padBytes);
  } else {
    edit->padHexRightToLimit(padBytes);
  }
  QString badToken;
  const std::optional<QByteArray> bytes = can_input::HexTokensToBytes(edit->toPlainText(), length, &badToken);
  if (!bytes) {
    QMessageBox::warning(nullptr, MainWindow::tr("警告"), QStringLiteral("Invalid hexadecimal value: %1").arg(badToken));
    return QByteArray();
  }
  return *bytes;
}

}  // namespace

QByteArray MainWindow::convertCANData() {
  const std::optional<int> length = can_input::DataLength(ui->canDataLenEdit->text(), kClassicMaxBytes);
  if (!length) return QByteArray();
  return ConvertHexEdit(ui->canDataEdit, ui->sw_btn_BigSmallEndianStorage->checked(), *length, *length);
}

QByteArray MainWindow::convertFDCANData() {
  const QString lengthText = ui->fdcanDataLenEdit->text();
  const std::optional<int> length = can_input::DataLength(lengthText, kFdMaxBytes);
  if (!length || !can_input::FdLengthAccepted(lengthText)) return QByteArray();
  if (ui->fdcanDataEdit->toPlainText().trimmed().isEmpty()) {
    Logger::info(QStringLiteral("输入数据无，用0填充"), "convertFDCANData");
  }
  return ConvertHexEdit(ui->fdcanDataEdit, ui->sw_btn_BigSmallEndianStorage->checked(), *length, *length);
}

QByteArray MainWindow::convertCANOpenData() {
  // A length above 8 gives nothing: no frame carries it, so a send would be cut or padded.
  const std::optional<int> length = can_input::DataLength(ui->sdoDLCEdit->text(), kRawFrameMaxBytes);
  if (!length) return QByteArray();
  return ConvertHexEdit(ui->canopenDataEdit, ui->sw_btn_BigSmallEndianStorage->checked(), *length,
                        ui->canopenDataEdit->byteLimit);
}

void MainWindow::on_sdoDLCEdit_textChanged(const QString& text) {
  const std::optional<int> length = can_input::DataLength(text, kRawFrameMaxBytes);
  if (length) {
    ui->canopenDataEdit->byteLimit = *length;
  } else {
    ui->canopenDataEdit->clear();
  }
}

void MainWindow::on_btn_CANOpenSend_clicked() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  jz::core::IoInterface* io = jz::core::TaskManager::instance().io.load();
  if (io == nullptr) return;
  // An empty identifier would address identifier 0, the NMT broadcast every node obeys.
  const QString idText = ui->sdoCOBIDEdit->text().trimmed();
  if (idText.isEmpty()) {
    emit MessageInfo(4);
    return;
  }
  const QByteArray data = convertCANOpenData();
  if (data.isEmpty()) return;
  const uint32_t id = can_input::FrameId(idText);
  // Over the USB adapter a send waits for the adapter to take the frame: it runs on the connection's worker,
  // where an adapter slow to answer cannot hold the window.
  QSharedPointer<CustomCDC> hub = cdc;
  deviceSession->post([hub, io, id, data] {
    io->SendCan(id, reinterpret_cast<const uint8_t*>(data.constData()), static_cast<size_t>(data.size()));
  });
}
