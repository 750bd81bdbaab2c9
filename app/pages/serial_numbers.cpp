// Serial numbers on the hidden page: the encoder's (a date code it keeps, exchanged as raw frames on the
// serial link) in the serial-number production mode, else the drive's `SN` parameter (the same date code,
// carried by the parameter write). The encoder exchange waits on the hub's byte store, so it runs on a worker:
// the production rounds' or the buttons' own; the label and the messages reach the GUI thread queued. The
// drive's SN write goes on after each step's result: read, then write; no step waits on the GUI thread.
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/qt_task_flow.h"
#include "engine/qt_task_manager.h"
#include "engine/task_flow.h"
#include "services/log.h"
#include "transport/customCDC.h"
#include "widgets/switchbutton.h"

namespace {

constexpr uint8_t kEncoderMode = 2;  // the serial-number production mode: the buttons talk to the encoder
constexpr uint8_t kReadFrame = 0x72;
constexpr uint8_t kWriteFrame = 0x77;
constexpr uint8_t kAddress = 0x00;
constexpr uint8_t kFunction = 0xF8;
constexpr int kReadReplySize = 9;
constexpr int kWriteReplySize = 3;
constexpr int kReplyLimitMs = 2550;
constexpr int kReplyPollMs = 10;
// A parameter read or write whose result never comes (nothing started it) ends the SN write after this long.
constexpr int kParamStepLimitMs = 60000;

uint8_t CheckOf(const std::vector<uint8_t>& bytes, size_t count) {
  uint8_t check = 0;
  for (size_t i = 0; i < count; ++i) check ^= bytes[i];
  return check;
}

std::vector<uint8_t> WithCheck(std::vector<uint8_t> frame) {
  frame.push_back(CheckOf(frame, frame.size()));
  return frame;
}

QString HexOf(const std::vector<uint8_t>& bytes) {
  QStringList parts;
  for (uint8_t byte : bytes) parts << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
  return parts.join(QLatin1Char(' '));
}

// Sends the request and collects exactly `replySize` bytes. What the console said before is not the reply:
// the byte store is emptied before the request goes, so that a reply coming at once is kept. Empty `failure`
// when the reply is complete.
struct EncoderReply {
  std::vector<uint8_t> bytes;
  QString failure;
};

EncoderReply ExchangeWithEncoder(CustomCDC& hub, const std::vector<uint8_t>& request, int replySize) {
  EncoderReply reply;
  if (!hub.isSerialPortOpen()) {
    reply.failure = QStringLiteral("the serial port is not open");
    return reply;
  }
  hub.ClearUartBuffer();
  hub.uartSendByte(QByteArray(reinterpret_cast<const char*>(request.data()), static_cast<qsizetype>(request.size())));
  std::vector<char> received;
  const bool complete = hub.readExactWithTimeout(received, replySize, kReplyLimitMs, kReplyPollMs, nullptr);
  reply.bytes.assign(received.begin(), received.end());
  if (!complete)
    reply.failure = QStringLiteral("no reply within %1 ms (%2 of %3 bytes: %4)")
                        .arg(kReplyLimitMs)
                        .arg(reply.bytes.size())
                        .arg(replySize)
                        .arg(HexOf(reply.bytes));
  return reply;
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

bool FlowBusy(const jz::core::QtTaskFlow* flow) {
  if (flow == nullptr) return false;
  const auto state = static_cast<jz::core::FlowState>(flow->state());
  return state == jz::core::FlowState::Running || state == jz::core::FlowState::Paused ||
         state == jz::core::FlowState::Stopping;
}

}  // namespace

QDate MainWindow::serialNumberDate() const { return autoDate ? autoDate() : QDate::currentDate(); }

// ---- The encoder's serial number ----

bool MainWindow::ReadEncoderSNCode() {
  if (QThread::currentThread() == thread()) {
    Logger::error(QStringLiteral("the encoder exchange would hold the window"), "ReadEncoderSNCode");
    return false;
  }
  std::lock_guard lock(encoderSnMutex);
  EncoderReply reply = ExchangeWithEncoder(*cdc, WithCheck({kReadFrame, kAddress, kFunction}), kReadReplySize);
  const std::vector<uint8_t>& bytes = reply.bytes;
  if (reply.failure.isEmpty() &&
      (bytes[0] != kReadFrame || bytes[1] != kAddress || bytes[2] != 0x00 || bytes[3] != kFunction ||
       bytes[8] != CheckOf(bytes, 8)))
    reply.failure = QStringLiteral("damaged reply: ") + HexOf(bytes);
  if (!reply.failure.isEmpty()) {
    Logger::warning(QStringLiteral("读SN失败: ") + reply.failure, "ReadEncoderSNCode");
    emit autoQuitMessageBoxShow(tr("读SN失败"));
    return false;
  }
  const uint32_t code = Le32(bytes, 4);
  QMetaObject::invokeMethod(
      this, [this, code] { if (ui != nullptr) ui->SNCodeLabel->setText(DateCodeText(code)); }, Qt::QueuedConnection);
  return true;
}

bool MainWindow::WriteEncoderSNCode() {
  if (QThread::currentThread() == thread()) {
    Logger::error(QStringLiteral("the encoder exchange would hold the window"), "WriteEncoderSNCode");
    return false;
  }
  const uint32_t code = DateCode(serialNumberDate());
  std::vector<uint8_t> request{kWriteFrame, kAddress, kFunction};
  for (int b = 0; b < 4; ++b) request.push_back(static_cast<uint8_t>(code >> (8 * b)));
  std::lock_guard lock(encoderSnMutex);
  EncoderReply reply = ExchangeWithEncoder(*cdc, WithCheck(std::move(request)), kWriteReplySize);
  const std::vector<uint8_t>& bytes = reply.bytes;
  if (reply.failure.isEmpty() && (bytes[0] != kWriteFrame || bytes[1] != kAddress || bytes[2] != CheckOf(bytes, 2)))
    reply.failure = QStringLiteral("damaged reply: ") + HexOf(bytes);
  if (!reply.failure.isEmpty()) {
    Logger::warning(QStringLiteral("写SN失败: ") + reply.failure, "WriteEncoderSNCode");
    emit autoQuitMessageBoxShow(tr("写SN失败"));
    return false;
  }
  Logger::info(QStringLiteral("SN %1 (%2) written to the encoder").arg(code).arg(DateCodeText(code)),
               "WriteEncoderSNCode");
  // Decided on the GUI thread, after what the rounds posted before: their rounds show no message.
  QMetaObject::invokeMethod(
      this, [this] { if (!snLoopActive) emit autoQuitMessageBoxShow(tr("写SN成功")); }, Qt::QueuedConnection);
  return true;
}

void MainWindow::runEncoderExchangeOnWorker(bool write) {
  if (snExchangeThread != nullptr) return;
  QThread* worker = QThread::create([this, write] {
    if (write)
      WriteEncoderSNCode();
    else
      ReadEncoderSNCode();
  });
  worker->setObjectName(QStringLiteral("encoder serial number"));
  snExchangeThread = worker;
  setSerialNumberButtonsEnabled(false);
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  connect(worker, &QThread::finished, this, [this, worker] {
    if (snExchangeThread == worker) snExchangeThread = nullptr;
    setSerialNumberButtonsEnabled(true);
  });
  worker->start();
}

void MainWindow::setSerialNumberButtonsEnabled(bool enabled) {
  if (ui == nullptr) return;
  enabled = enabled && snExchangeThread == nullptr && paramSnStep == ParamSnStep::Idle;
  ui->ReadSNCodeBtn->setEnabled(enabled);
  ui->WriteSNCodeBtn->setEnabled(enabled);
}

void MainWindow::stopSerialNumberWork() {
  delete paramSnWatch.data();
  paramSnStep = ParamSnStep::Idle;
  if (snExchangeThread == nullptr) return;
  snExchangeThread->wait();  // at most one reply time
  delete snExchangeThread;
  snExchangeThread = nullptr;
}

// ---- The buttons ----

void MainWindow::on_ReadSNCodeBtn_clicked() {
  if (autoTaskMode == kEncoderMode) return runEncoderExchangeOnWorker(false);
  on_ReadAllParam_clicked();  // the read record's SN fills the label
}

void MainWindow::on_WriteSNCodeBtn_clicked() {
  if (autoTaskMode == kEncoderMode) return runEncoderExchangeOnWorker(true);
  startParamSerialNumberWrite();
}

// ---- The drive's SN parameter ----

void MainWindow::writeSerialNumberParam(uint32_t code) {
  legacyParams.SN = code;  // the plain write's record
  ui->sw_btn_canUart->setChecked(false);
  autoSnCode = code;  // the sync flow's target (word 15): it is built from the last read otherwise
  on_WriteAllParam_clicked();
  autoSnCode.reset();
}

void MainWindow::startParamSerialNumberWrite() {
  if (paramSnStep != ParamSnStep::Idle || qtTaskManager == nullptr) return;
  autoLoopRunning = true;
  ui->sw_btn_canUart->setChecked(false);
  auto* watch = new QObject(this);
  paramSnWatch = watch;
  paramSnStep = ParamSnStep::Reading;
  paramSnViaFlow = false;
  setSerialNumberButtonsEnabled(false);

  // The bridge reports an outcome before the page shows it; the procedure goes on once the page has.
  const auto taskEnded = [this, watch](const std::string& id, bool ok) {
    if (paramSnStep == ParamSnStep::Reading && id == "read_param") {
      QTimer::singleShot(0, watch, [this, ok] { onParamSnReadEnded(ok); });
    } else if (paramSnStep == ParamSnStep::Writing && !paramSnViaFlow && id == "write_param") {
      QTimer::singleShot(0, watch, [this, ok] { onParamSnWriteEnded(ok); });
    }
  };
  connect(qtTaskManager, &jz::core::QtTaskManager::taskCompleted, watch,
          [taskEnded](const std::string& id, const jz::core::TaskOutcome& outcome) { taskEnded(id, outcome.success); });
  connect(qtTaskManager, &jz::core::QtTaskManager::taskFailed, watch,
          [taskEnded](const std::string& id, const std::string&) { taskEnded(id, false); });
  if (paramSyncFlow != nullptr) {
    // The page's own handler runs first: it asks about a changed drive and, confirmed, goes on writing.
    connect(paramSyncFlow, &jz::core::QtTaskFlow::flowFinished, watch, [this](bool success, const QString&) {
      if (paramSnStep != ParamSnStep::Writing || !paramSnViaFlow) return;
      if (!success && FlowBusy(paramSyncFlow)) return;
      onParamSnWriteEnded(success);
    });
  }
  auto* limit = new QTimer(watch);
  limit->setObjectName(QStringLiteral("stepLimit"));
  limit->setSingleShot(true);
  connect(limit, &QTimer::timeout, watch, [this] {
    Logger::warning(QStringLiteral("SN码写入: 等待结果超时"), "on_WriteSNCodeBtn_clicked");
    endParamSerialNumberWrite(false);
  });

  bool refused = false;  // a precondition's message: nothing was started
  const auto noteRefusal = [&refused] { refused = true; };
  const QMetaObject::Connection info = connect(this, &MainWindow::MessageInfo, watch, noteRefusal);
  on_ReadAllParam_clicked();
  disconnect(info);
  if (refused) return endParamSerialNumberWrite(false);
  limit->start(kParamStepLimitMs);
}

void MainWindow::onParamSnReadEnded(bool ok) {
  if (paramSnStep != ParamSnStep::Reading) return;
  if (!ok) return endParamSerialNumberWrite(false);  // the read showed why
  if (!autoLoopRunning) {
    Logger::info(QStringLiteral("SN码写入: 已停止"), "on_WriteSNCodeBtn_clicked");
    return endParamSerialNumberWrite(false);
  }
  Logger::info(QStringLiteral("读参数完成"), "on_WriteSNCodeBtn_clicked");
  paramSnStep = ParamSnStep::Writing;
  bool refused = false;
  const auto noteRefusal = [&refused] { refused = true; };
  const QMetaObject::Connection info = connect(this, &MainWindow::MessageInfo, paramSnWatch.data(), noteRefusal);
  const QMetaObject::Connection notice = connect(this, &MainWindow::autoQuitMessageBoxShow, paramSnWatch.data(), noteRefusal);
  writeSerialNumberParam(DateCode(serialNumberDate()));
  disconnect(info);
  disconnect(notice);
  if (paramSnWatch == nullptr || paramSnStep != ParamSnStep::Writing) return;
  // A refusal (a field, the device, a write already under way) showed its message and wrote nothing of ours.
  if (refused) return endParamSerialNumberWrite(false);
  paramSnViaFlow = FlowBusy(paramSyncFlow);
  if (auto* limit = paramSnWatch->findChild<QTimer*>(QStringLiteral("stepLimit"))) {
    if (paramSnViaFlow)
      limit->stop();  // the flow always ends, a question to the user included
    else
      limit->start(kParamStepLimitMs);
  }
}

void MainWindow::onParamSnWriteEnded(bool ok) {
  if (paramSnStep != ParamSnStep::Writing) return;
  if (ok) Logger::info(QStringLiteral("SN码写入完成"), "on_WriteSNCodeBtn_clicked");
  endParamSerialNumberWrite(ok);
}

void MainWindow::endParamSerialNumberWrite(bool written) {
  paramSnStep = ParamSnStep::Idle;
  paramSnViaFlow = false;
  if (paramSnWatch != nullptr) paramSnWatch->deleteLater();  // one of its slots may be running
  paramSnWatch = nullptr;
  autoLoopRunning = false;
  setSerialNumberButtonsEnabled(true);
  emit paramSerialNumberWriteFinished(written);
}
