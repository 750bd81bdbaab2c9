// The serial terminal: the drive's console bytes into comOutput every 100 ms, text and hex sends, the
// switches around it, the new-protocol parser and the drive's CAN bit rate picked out of the console text.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <string_view>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/console_can_baud.h"
#include "engine/proto_parser.h"
#include "engine/task_manager.h"
#include "services/log.h"
#include "transport/Utils.h"
#include "transport/customCDC.h"
#include "transport/uiUtils.h"
#include "widgets/customPlainTextEdit.h"
#include "widgets/switchbutton.h"

namespace {

// The view keeps the newest lines only: a console that prints for hours would grow it without bound. The
// document stores its text in one buffer that it copies whole when it grows and, once the cap is reached,
// when it drops the text of removed lines (every few tens of thousands of lines): at this cap such a copy
// takes longer than a frame, rarely.
constexpr int kTerminalMaxLines = 100000;
// Console text is laid out in slices of whole lines (a 4 Mbaud console brings 40 KB per 100 ms pull), as many
// as fit in a short time per event-loop turn, the view drawn once per turn. Each slice is an edit of its own:
// the lines that the cap then drops go a few at a time (dropping many lines in one edit costs far more per line).
constexpr qsizetype kConsoleSliceBytes = 1024;
constexpr std::chrono::microseconds kConsoleTurnBudget{3000};
constexpr char kReadOnlyLineStyle[] = "QLineEdit { background-color: #f0f0f0; color: #808080; }";
constexpr char kReadOnlySpinLineStyle[] = "background-color: #f0f0f0; color: #808080;";

QByteArray ToByteArray(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Input in hex mode: blank-separated tokens, each giving the low byte of a hexadecimal number that fits a
// signed 32-bit integer; other tokens are skipped.
QByteArray HexInputBytes(const QString& text) {
  QByteArray bytes;
  for (const QString& token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int value = token.toInt(&ok, 16);
    if (ok) bytes.append(static_cast<char>(value & 0xFF));
  }
  return bytes;
}

// Every byte as two upper-case hexadecimal digits and a space ("0A FF ").
QString HexLine(const QByteArray& bytes) {
  QString line;
  line.reserve(bytes.size() * 3);
  for (const char byte : bytes) {
    line += QStringLiteral("%1 ").arg(static_cast<uint8_t>(byte), 2, 16, QLatin1Char('0')).toUpper();
  }
  return line;
}

// Appends to the terminal view with its drawing held until all is in, then shows the newest line.
void AppendToView(QPlainTextEdit* view, const std::function<void()>& append) {
  if (view->maximumBlockCount() != kTerminalMaxLines) {
    view->setMaximumBlockCount(kTerminalMaxLines);
    view->setUndoRedoEnabled(false);  // a read-only view: an undo stack would only keep every line twice
  }
  view->setUpdatesEnabled(false);
  append();
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  view->setUpdatesEnabled(true);
}

// One edit block: the document lays the new text out once, not once per coloured piece.
void InEditBlock(QPlainTextEdit* view, const std::function<void()>& edit) {
  QTextCursor block(view->document());
  block.beginEditBlock();
  edit();
  block.endEditBlock();
}

}  // namespace

void MainWindow::pullDefaultUart() {
  jz::core::TaskManager& engine = jz::core::TaskManager::instance();
  jz::core::DataCenter& store = engine.uart_store;
  if (serialPassthrough) {
    // With passthrough the store also copies what tasks pull into the display queue.
    const std::vector<uint8_t> shown = store.PullAllDisplayUart();
    if (!shown.empty()) emit uartByteMsg(ToByteArray(shown));
  } else {
    store.DrainDisplayUart();
  }
  // A running UART task reads the console itself; only the data-list sender leaves its replies to the view.
  if (engine.IsChannelBusy(jz::core::Channel::Uart) && !engine.IsRunning("data_list_uart")) return;
  const std::vector<uint8_t> bytes = store.PullAllUart();
  if (protoParser != nullptr) {
    if (bytes.empty()) {
      protoParser->Tick(0);
    } else {
      protoParser->Feed(bytes.data(), bytes.size(), 0);
    }
    const std::vector<uint8_t> scrap = protoParser->TakeScrap(0);
    if (!scrap.empty()) emit uartByteMsg(ToByteArray(scrap));
    return;
  }
  if (bytes.empty()) return;
  const QByteArray chunk = ToByteArray(bytes);
  emit uartByteMsg(chunk);
  const std::optional<std::string> baud =
      jz::core::FindCanBaudValue(std::string_view(chunk.constData(), static_cast<size_t>(chunk.size())));
  if (baud) {
    setLabelTextAndColor(
        motorBaudLabel, Qt::darkGreen,
        tr("电机波特率") + ":" + QString::fromUtf8(baud->data(), static_cast<qsizetype>(baud->size())));
  }
}

void MainWindow::appendTerminalBlock(const std::function<void()>& append) {
  AppendToView(ui->comOutput, [this, &append] { InEditBlock(ui->comOutput, append); });
}

void MainWindow::on_uartMsg(QString msg) {
  if (ui->sw_btn_RecvDisplay->checked()) return;  // paused: dropped, not kept
  // A long plain-ASCII text (a calibration's frame lines of 100 ms) is laid out as the console's text is: a
  // slice of whole lines per event-loop turn, after the console text still waiting. ASCII bytes read back as
  // the same characters.
  if (!ui->sw_btn_ASCIIHex_3->checked() && msg.size() > kConsoleSliceBytes &&
      std::all_of(msg.cbegin(), msg.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
    on_uartByteMsg(msg.toLatin1());
    return;
  }
  appendTerminalBlock([this, &msg] {
    if (ui->sw_btn_ASCIIHex_3->checked()) {
      ui->comOutput->appendPlainText(AsciiToHex(msg));
    } else {
      AppendAnsiColoredText(ui->comOutput, msg);
    }
  });
}

void MainWindow::on_uartByteMsg(QByteArray bytes) {
  if (ui->sw_btn_RecvDisplay->checked()) return;
  if (ui->sw_btn_ASCIIHex_3->checked()) {
    while (!consoleBacklog.isEmpty()) appendConsoleSlice();
    appendTerminalBlock([this, &bytes] { ui->comOutput->appendPlainText(HexLine(bytes)); });
    return;
  }
  const bool idle = consoleBacklog.isEmpty();
  consoleBacklog.append(bytes);
  if (idle) appendConsoleSlice();
}

void MainWindow::appendConsoleSlice() {
  if (consoleBacklog.isEmpty()) return;
  QElapsedTimer turn;
  turn.start();
  AppendToView(ui->comOutput, [this, &turn] {
    do {
      // Cut after a line end, so that no character or colour sequence is split; a slice without one goes whole.
      QByteArray& head = consoleBacklog.first();
      qsizetype cut = head.size();
      if (head.size() > kConsoleSliceBytes) {
        const qsizetype lineEnd = head.lastIndexOf('\n', kConsoleSliceBytes - 1);
        if (lineEnd >= 0) cut = lineEnd + 1;
      }
      const QString slice = QByteArrayToQString(head.left(cut));
      if (cut == head.size()) {
        consoleBacklog.removeFirst();
      } else {
        head.remove(0, cut);
      }
      InEditBlock(ui->comOutput, [this, &slice] { AppendAnsiColoredText(ui->comOutput, slice); });
    } while (!consoleBacklog.isEmpty() &&
             turn.nsecsElapsed() < std::chrono::nanoseconds(kConsoleTurnBudget).count());
  });
  if (!consoleBacklog.isEmpty()) QTimer::singleShot(0, this, &MainWindow::appendConsoleSlice);
}

void MainWindow::on_btn_NormalSend_clicked() {
  const QString text = ui->comInput->toPlainText();
  const bool hex = ui->sw_btn_ASCIIHex->checked();
  const QByteArray bytes = hex ? HexInputBytes(text) : QByteArray();
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  // The echo is written also while the display is paused.
  appendTerminalBlock([this, &text] { ui->comOutput->appendPlainText(QStringLiteral(">>") + text); });
  // Nothing is appended to what the user typed. The write waits for the serial worker: it goes out from
  // the session's thread, in order with the other writes.
  CustomCDC* hub = cdc.data();
  if (hex) {
    deviceSession->post([hub, bytes] { hub->uartSendByte(bytes); });
  } else {
    deviceSession->post([hub, text] { hub->uartSend(text); });
  }
}

void MainWindow::on_retrunPressed() { on_btn_NormalSend_clicked(); }

void MainWindow::on_shiftReturnPressed() {
  // A line feed at the end of the input, wherever the cursor is.
  QTextCursor cursor(ui->comInput->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertBlock();
}

void MainWindow::onComInputChanged(QString text) { ui->comInput->setPlainText(text); }

void MainWindow::on_ASCIIHex_statusChanged(bool hex) {
  CustomPlainTextEdit* input = ui->comInput;
  const QString text = input->toPlainText();
  if (hex) {
    const QString converted = AsciiToHex(text);
    input->byteLimit = -1;
    input->hexMode = true;
    input->setPlainText(converted);
  } else {
    const QString converted = HexToAscii(text);
    input->hexMode = false;
    input->setPlainText(converted);
  }
}

void MainWindow::on_ASCIIHex_3_statusChanged(bool hex) {
  while (!consoleBacklog.isEmpty()) appendConsoleSlice();  // what arrived before the switch, as it was
  const QString text = ui->comOutput->toPlainText();
  ui->comOutput->setPlainText(hex ? AsciiToHex(text) : HexToAscii(text));
}

void MainWindow::on_canUart_statusChanged(bool can) {
  ui->commStackedWidget->setCurrentWidget(can ? ui->canPage : ui->uartPage);
  if (cdc && cdc->canMode.load() != can) cdc->canMode.store(can);
  for (QLineEdit* edit : {ui->POLEEdit, ui->GrEdit}) {
    edit->setReadOnly(can);
    edit->setStyleSheet(can ? QString::fromLatin1(kReadOnlyLineStyle) : QString());
  }
  ui->ESC_IDEdit->setReadOnly(can);
  if (auto* line = ui->ESC_IDEdit->findChild<QLineEdit*>()) {
    line->setStyleSheet(can ? QString::fromLatin1(kReadOnlySpinLineStyle) : QString());
  }
}

void MainWindow::on_serialPassthroughCheckBox_stateChanged(int state) {
  serialPassthrough = state == Qt::Checked;
  jz::core::TaskManager::instance().uart_store.mirror_to_display.exchange(serialPassthrough);
}

void MainWindow::on_disableComCheckBox_stateChanged(int state) { comDisabled = state == Qt::Checked; }

void MainWindow::onNewProtoToggled(bool on) {
  delete protoParser;
  protoParser = nullptr;
  if (on) {
    protoParser = new jz::core::ProtoParser();
    protoParser->mailbox = &jz::core::TaskManager::instance().mailbox;
    Logger::info(QStringLiteral("new_proto enabled (default-route parser)"), "onNewProtoToggled");
  } else {
    Logger::info(QStringLiteral("new_proto disabled"), "onNewProtoToggled");
  }
}
