// CANopen page: the SDO panel (node id, one object read or written by expedited SDO) and the switches that
// choose how its data is shown and typed: typed values or hex bytes, most or least significant byte first.
// Values travel little-endian; the byte-order switch only changes what the user sees and types.
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <cstring>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "canopen/EDSParser.h"
#include "engine/task_manager.h"
#include "tasks/canopen_tasks.h"
#include "transport/Utils.h"
#include "transport/customCDC.h"
#include "widgets/customPlainTextEdit.h"

namespace {

constexpr char kSdoReadId[] = "sdo_read_canopen";
constexpr char kSdoWriteId[] = "sdo_write_canopen";
// Every CANopen operation waits this long for the node's answer.
constexpr int kAnswerTimeoutMs = 1000;
constexpr uint8_t kMaxNodeId = 0x7F;

jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

QString HexText(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

// The field as a hexadecimal number, 0 when it is none.
uint32_t HexField(const QLineEdit* edit) {
  bool ok = false;
  const uint32_t value = edit->text().trimmed().toUInt(&ok, 16);
  return ok ? value : 0;
}

// The little-endian bytes as the value the typed view shows for a count without a chosen type.
QString TypedByCount(const QByteArray& bytes) {
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.constData());
  switch (bytes.size()) {
    case 4: {
      const uint32_t word = d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<uint32_t>(d[3]) << 24);
      float value = 0;
      std::memcpy(&value, &word, sizeof value);
      return QString::number(value, 'g', 6);
    }
    case 2:
      return QString::number(static_cast<uint16_t>(d[0] | (d[1] << 8)));
    case 1:
      return QString::number(d[0]);
    default:
      return HexText(bytes);  // three bytes have no number type: shown as they came
  }
}

}  // namespace

QString MainWindow::sdoRxText(const QByteArray& bytes) const {
  if (!typeView) return HexText(bytes);
  // The chosen type reads the value when its size is the answer's; a uint32 of 1000 is no float.
  const int type = ui->sdoDataTypeCombox->currentIndex();
  if (type >= 0 && type <= 6 && parseDataTypeDLC(ui->sdoDataTypeCombox->currentText()) == bytes.size())
    return QByteArrayToType(bytes, type);
  return TypedByCount(bytes);
}

void MainWindow::on_sdoNodeIDEdit_editingFinished() {
  if (!cdc) return;
  bool ok = false;
  const uint32_t node = ui->sdoNodeIDEdit->text().trimmed().toUInt(&ok, 16);
  // Node 0 would address every node of the bus; above 7F is no node id.
  if (ok && node >= 1 && node <= kMaxNodeId) {
    cdc->canopenNodeId = static_cast<uint8_t>(node);
    return;
  }
  ui->sdoNodeIDEdit->setText(QString::number(cdc->canopenNodeId.load(), 16));
}

void MainWindow::on_sdoTxDLCEdit_textChanged(const QString& text) {
  bool ok = false;
  const int length = text.toInt(&ok, 10);
  if (ok && length >= 0 && length <= 4) {
    ui->sdoTxDataEdit->byteLimit = length;
    return;
  }
  ui->sdoTxDataEdit->clear();
}

void MainWindow::on_sdoTxDataEdit_textChanged() { sdoTxBytes = hexCharsToByteArray(ui->sdoTxDataEdit->toPlainText()); }

void MainWindow::on_btn_CANOpenSDORead_clicked() {
  auto task = std::dynamic_pointer_cast<jz::core::SdoReadCanopenTask>(Engine().GetTask(kSdoReadId));
  if (qtTaskManager == nullptr || !task) return;
  if (!Engine().IsRunning(kSdoReadId)) {
    task->index = static_cast<uint16_t>(HexField(ui->sdoIndexEdit));
    task->sub_index = static_cast<uint8_t>(HexField(ui->sdoSubIndexEdit));
  }
  StartTaskViaNewArch(QString::fromLatin1(kSdoReadId));
}

void MainWindow::onSdoReadResult(std::shared_ptr<jz::core::TaskBase> task, const jz::core::TaskOutcome& outcome) {
  auto* read = dynamic_cast<jz::core::SdoReadCanopenTask*>(task.get());
  if (!outcome.success || read == nullptr) {
    emit autoQuitMessageBoxShow(tr("SDO 读失败: ") + QString::fromStdString(outcome.message));
    return;
  }
  const int count = static_cast<int>(std::min<uint32_t>(read->data_len, read->data.size()));
  sdoRxBytes = QByteArray(reinterpret_cast<const char*>(read->data.data()), count);
  emit sdoRxDataChanged(sdoRxText(sdoRxBytes), false);
}

void MainWindow::on_btn_CANOpenSDOWrite_clicked() {
  CustomPlainTextEdit* edit = ui->sdoTxDataEdit;
  QByteArray bytes;
  if (bigEndianStorage) {
    // Typed most significant first: the wire takes the reverse, for the sizes the display reverses too.
    edit->padHexLeftToLimit(-1);
    bytes = QByteArraytoBigEndian(hexCharsToByteArray(edit->toPlainText()), edit->byteLimit);
  } else {
    edit->padHexRightToLimit(-1);
    bytes = hexCharsToByteArray(edit->toPlainText());
  }
  if (bytes.isEmpty()) {
    emit autoQuitMessageBoxShow(QStringLiteral("TxData有误！"));
    return;
  }
  auto task = std::dynamic_pointer_cast<jz::core::SdoWriteCanopenTask>(Engine().GetTask(kSdoWriteId));
  if (qtTaskManager == nullptr || !task) return;
  if (!Engine().IsRunning(kSdoWriteId)) {
    task->index = static_cast<uint16_t>(HexField(ui->sdoIndexEdit));
    task->sub_index = static_cast<uint8_t>(HexField(ui->sdoSubIndexEdit));
    task->data.assign(bytes.begin(), bytes.end());
    task->timeout_ms = kAnswerTimeoutMs;
  }
  StartTaskViaNewArch(QString::fromLatin1(kSdoWriteId));
}

void MainWindow::onSdoWriteResult(std::shared_ptr<jz::core::TaskBase>, const jz::core::TaskOutcome& outcome) {
  if (outcome.success) {
    emit autoQuitMessageBoxShow(tr("SDO 写成功"));
  } else {
    emit autoQuitMessageBoxShow(tr("SDO 写失败: ") + QString::fromStdString(outcome.message));
  }
}

void MainWindow::on_sdoRxDataChanged(QString data, bool abortion) {
  ui->sdoRxDataEdit->setStyleSheet(abortion ? QStringLiteral("color: red;") : QStringLiteral("color: black;"));
  // An abort reads as given in every view: the last read's bytes are no answer to this request.
  if (!typeView && bigEndianStorage && !abortion) {
    data = HexText(QByteArraytoBigEndian(sdoRxBytes, ui->sdoTxDLCEdit->text().toInt()));
  }
  ui->sdoRxDataEdit->setText(data);
}

void MainWindow::refreshSdoHexView() {
  const int length = ui->sdoTxDLCEdit->text().toInt();
  const QByteArray rx = bigEndianStorage ? QByteArraytoBigEndian(sdoRxBytes, length) : sdoRxBytes;
  ui->sdoRxDataEdit->setText(HexText(rx));
  // The TX bytes are kept as the user typed them, so a flip shows them again unchanged.
  const QByteArray tx = sdoTxBytes;
  ui->sdoTxDataEdit->setPlainText(HexText(tx));
}

void MainWindow::on_typeHEX_statusChanged(bool type) {
  typeView = type;
  if (type) {
    ui->sdoRxDataEdit->setText(QByteArrayToType(sdoRxBytes, ui->sdoDataTypeCombox->currentIndex()));
    return;
  }
  ui->sdoTxDataEdit->hexMode = true;
  ui->sdoTxDataEdit->byteLimit = ui->sdoTxDLCEdit->text().toInt();
  refreshSdoHexView();
}

void MainWindow::on_BigSmallEndianStorage_statusChanged(bool bigEndian) {
  bigEndianStorage = bigEndian;
  if (!typeView) refreshSdoHexView();
}

MainWindow::CanopenTexts MainWindow::keepCanopenTexts() const {
  return {ui->sdoTxDLCEdit->text(), ui->sdoDLCEdit->text(), ui->sdoTxDataEdit->toPlainText()};
}

void MainWindow::restoreCanopenTexts(const CanopenTexts& texts) {
  ui->sdoTxDLCEdit->setText(texts.txLength);
  ui->sdoDLCEdit->setText(texts.rawLength);
  ui->sdoTxDataEdit->setPlainText(texts.txData);
  if (cdc) ui->sdoNodeIDEdit->setText(QString::number(cdc->canopenNodeId.load(), 16));
  on_RTPDO_statusChanged(rpdoSelected);
}
