// Production page: the repeated runs (firmware upgrade, encoder upgrade, encoder serial number, one-key
// electrical angle). Each run goes round by round on one worker thread; what touches widgets or starts a page
// operation is queued to the GUI thread, and only the worker waits. Every wait is published as
// `autoLoopWait` under `autoLoopMutex`: a stop request (the stop button, the angle button, the stop forms of
// the start operations, closing the window) ends it. A flash is never cut: an upgrade round waits for its
// upgrade's end even after a stop, and the run ends after it. A failed or stopped run is remembered, and the
// retry button resumes it at that round; a new start begins at round 1.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "services/log.h"
#include "tools/uart_datalist_send_widget.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/firmwareGroupBox.h"

namespace {

constexpr int kUpgradeLimitMs = 10 * 60 * 1000;      // one drive upgrade, however slow the link
constexpr int kCalibrationLimitMs = 10 * 60 * 1000;  // one calibration with its confirmation
constexpr int kGuiAnswerLimitMs = 5000;              // a question to the GUI thread (device still open)
constexpr int kConsoleSilentLimitMs = 10000;         // no output at all after "X"
constexpr int kConsoleQuietMs = 200;                 // the output has ended
constexpr int kConsoleTalkLimitMs = 30000;           // output that never pauses
constexpr int kWaitSliceMs = 250;                    // a quit lost before the loop ran costs at most this
const char* const kCalibrationIds[] = {"calibration_motor", "calibration_output", "calibration_motor_Tern",
                                       "calibration_motor_Wren"};
const char* const kAngleRunningStyle =
    "QPushButton {    background-color: lightgreen;    color: black;}QPushButton:hover {    "
    "background-color: #90EE90;}QPushButton:pressed {    background-color: #7CFC00;}";

jz::core::TaskManager& Engine() { return jz::core::TaskManager::instance(); }

}  // namespace

// ---- The shared wait ----

quint64 MainWindow::armRoundWait() {
  QMutexLocker lock(&autoLoopMutex);
  roundWaitArmed = true;
  roundWaitEnded = false;
  roundWaitOk = false;
  roundWaitReason.clear();
  return ++roundWaitGeneration;
}

void MainWindow::endRoundWait(bool ok, const QString& reason, quint64 generation) {
  QMutexLocker lock(&autoLoopMutex);
  if (!roundWaitArmed || roundWaitEnded) return;
  if (generation != 0 && generation != roundWaitGeneration) return;
  roundWaitEnded = true;
  roundWaitOk = ok;
  roundWaitReason = reason;
  if (autoLoopWait != nullptr) QMetaObject::invokeMethod(autoLoopWait, "quit", Qt::QueuedConnection);
}

MainWindow::RoundWaitResult MainWindow::roundWait(int limitMs, bool stoppable) {
  const QDeadlineTimer deadline(std::max(0, limitMs), Qt::PreciseTimer);
  const auto over = [&](RoundWaitResult* result) {  // under autoLoopMutex
    if (roundWaitArmed && roundWaitEnded) {
      *result = {roundWaitOk ? WaitEnd::Done : WaitEnd::Failed, roundWaitReason};
    } else if (roundsTearingDown || (stoppable && !autoLoopRunning)) {
      *result = {WaitEnd::Stopped, {}};
    } else if (deadline.hasExpired()) {
      *result = {WaitEnd::TimedOut, {}};
    } else {
      return false;
    }
    roundWaitArmed = false;
    return true;
  };
  RoundWaitResult result;
  for (;;) {
    {
      QMutexLocker lock(&autoLoopMutex);
      if (over(&result)) return result;
    }
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    slice.setTimerType(Qt::PreciseTimer);
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    slice.start(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, kWaitSliceMs)));
    bool ended = false;
    {
      QMutexLocker lock(&autoLoopMutex);
      autoLoopWait = &loop;
      // An end or a stop that came before the loop was published found nothing to quit.
      ended = (roundWaitArmed && roundWaitEnded) || roundsTearingDown || (stoppable && !autoLoopRunning);
    }
    if (!ended) loop.exec();
    {
      QMutexLocker lock(&autoLoopMutex);
      autoLoopWait = nullptr;
    }
  }
}

bool MainWindow::roundPause(int ms) { return roundWait(ms, true).end != WaitEnd::Stopped; }

MainWindow::RoundWaitResult MainWindow::runOnGuiAndWait(std::function<void(quint64)> start, int limitMs,
                                                        bool stoppable) {
  const quint64 generation = armRoundWait();
  QMetaObject::invokeMethod(
      this,
      [this, generation, start = std::move(start)] {
        {
          QMutexLocker lock(&autoLoopMutex);
          if (roundWaitGeneration != generation || !roundWaitArmed || roundsTearingDown) return;  // over
        }
        start(generation);
      },
      Qt::QueuedConnection);
  return roundWait(limitMs, stoppable);
}

bool MainWindow::deviceStillOpen() {
  const RoundWaitResult answer = runOnGuiAndWait(
      [this](quint64 generation) { endRoundWait(debugDeviceOpen(), {}, generation); }, kGuiAnswerLimitMs);
  return answer.end == WaitEnd::Done;
}

void MainWindow::requestRoundsStop() {
  autoLoopRunning = false;
  QMutexLocker lock(&autoLoopMutex);
  if (autoLoopWait != nullptr) QMetaObject::invokeMethod(autoLoopWait, "quit", Qt::QueuedConnection);
}

void MainWindow::stopRoundsForTeardown() {
  roundsTearingDown = true;
  requestRoundsStop();
  if (roundWorker == nullptr) return;
  // A blocking upgrade in the worker ends with its task, also one that started just before the stop; what
  // the worker still asks of this thread is served.
  while (roundWorker->isRunning() && !roundWorker->wait(10)) {
    Engine().Stop("firmware_upgrade_uart");
    Engine().Stop("firmware_upgrade_can");
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  delete roundWorker;
  roundWorker = nullptr;
}

// ---- Starting, ending and resuming a run ----

void MainWindow::ensureRoundConnections() {
  connect(ui->stopBtn, &QPushButton::clicked, this, &MainWindow::requestRoundsStop, Qt::UniqueConnection);
  connect(ui->retryBtn, &QPushButton::clicked, this, &MainWindow::onRoundsRetryClicked, Qt::UniqueConnection);
  connect(this, &MainWindow::firmwareUpgradeFinished, this, &MainWindow::onRoundUpgradeFinished,
          Qt::UniqueConnection);
}

void MainWindow::onRoundUpgradeFinished(bool ok, QString reason) {
  if (runningKind == RoundKind::Upgrade) endRoundWait(ok, reason);
}

bool MainWindow::startRounds(RoundKind kind, int firstRound) {
  ensureRoundConnections();
  if (roundsActive || debugTestActive) {
    emit autoQuitMessageBoxShow(tr("已有自动任务在运行，请先停止"));
    return false;
  }
  autoLoopRunning = true;
  if (kind != RoundKind::Angle) {
    if (firstRound == 0) emit comInputChanged(QString());
    if (!debugDeviceOpen()) {
      emit MessageInfo(0);
      return false;
    }
  }
  if (roundWorker != nullptr) {
    roundWorker->wait();  // its run has ended: only the thread's last return is left
    delete roundWorker;
    roundWorker = nullptr;
  }
  roundRule = autoRule;
  lastRunResumable = false;
  lastRunKind = kind;
  roundsActive = true;
  runningKind = kind;
  if (kind == RoundKind::SerialNumber) snLoopActive = true;
  roundWorker = QThread::create([this, kind, firstRound] { runRounds(kind, firstRound); });
  roundWorker->setObjectName(QStringLiteral("production rounds"));
  roundWorker->start();
  return true;
}

void MainWindow::onRoundsRetryClicked() {
  if (roundsActive || !lastRunResumable) return;
  autoLoopRunning = true;
  if (lastRunKind == RoundKind::Angle) {
    ui->autoAngleBtn->setText(tr("一键停止"));
    ui->autoAngleBtn->setStyleSheet(QString::fromLatin1(kAngleRunningStyle));
  }
  startRounds(lastRunKind, lastRunRound);
}

QString MainWindow::roundPrefix(int round, int count) const {
  return QStringLiteral("[ %1 / %2 ] ").arg(round + 1).arg(count);
}

// `round` is where a retry resumes; an empty reason ends the run complete.
void MainWindow::endRun(RoundKind kind, int round, int count, const QString& reason) {
  const bool complete = reason.isEmpty();
  if (!complete) {
    int shown = round;
    QString phase;
    if (kind == RoundKind::EncoderUpgrade) {
      phase = round < count ? QStringLiteral("TTT: ") : QStringLiteral("PPP: ");
      shown = round % std::max(count, 1);
    }
    emit comInputChanged(phase + roundPrefix(shown, count) + reason);
    Logger::warning(QStringLiteral("production run ended at round %1 of %2: %3").arg(round + 1).arg(count).arg(reason),
                    "MainWindow::endRun");
  }
  QMetaObject::invokeMethod(
      this,
      [this, kind, round, complete] {
        lastRunKind = kind;
        lastRunRound = round;
        lastRunResumable = !complete;
        if (kind == RoundKind::SerialNumber) snLoopActive = false;
      },
      Qt::QueuedConnection);
}

void MainWindow::runRounds(RoundKind kind, int firstRound) {
  const AutoRule& rule = roundRule;
  int count = 0;
  bool ended = false;
  switch (kind) {
    case RoundKind::Upgrade:
      count = static_cast<int>(rule.UpgradeTimes);
      for (int r = firstRound; r < count && !ended; ++r) ended = !runUpgradeRound(r, count);
      break;
    case RoundKind::EncoderUpgrade:
      count = static_cast<int>(rule.UpgradeTimes);
      for (int r = firstRound; r < 2 * count && !ended; ++r) ended = !runEncoderUpgradeRound(r % count, count, r >= count);
      break;
    case RoundKind::SerialNumber:
      count = static_cast<int>(rule.AutoTurns);
      for (int r = firstRound; r < count && !ended; ++r) ended = !runSerialNumberRound(r, count);
      break;
    case RoundKind::Angle:
      count = static_cast<int>(rule.ANGLE_CALI_TIMES);
      for (int r = firstRound; r < count && !ended; ++r) ended = !runAngleRound(r, count);
      autoLoopRunning = false;
      break;
    case RoundKind::None:
      break;
  }
  if (!ended) endRun(kind, count, count, {});
  runningKind = RoundKind::None;
  roundsActive = false;
}

// ---- Upgrade rounds ----

void MainWindow::autoUpgradeTask(bool start) {
  if (!start) {
    requestRoundsStop();
    return;
  }
  startRounds(RoundKind::Upgrade, 0);
}

bool MainWindow::runUpgradeRound(int round, int count) {
  upgradeRound = round;
  emit comInputChanged(QStringLiteral("[ %1 / %2 ]").arg(round + 1).arg(count));
  const RoundWaitResult upgrade = runOnGuiAndWait(
      [this](quint64 generation) {
        if (!debugDeviceOpen()) {
          endRoundWait(false, tr("设备已断开"), generation);
          return;
        }
        // A refusal of the upgrade (no file, no device) shows its box and ends the round.
        const QMetaObject::Connection refused = connect(this, &MainWindow::MessageInfo, this, [this, generation](int code) {
          endRoundWait(false, tr("升级未启动(提示码%1)").arg(code), generation);
        });
        emit ui->upgradeGroupBox->firmwareUpgradeClicked();
        disconnect(refused);
      },
      kUpgradeLimitMs, /*stoppable=*/false);
  switch (upgrade.end) {
    case WaitEnd::Done:
      break;
    case WaitEnd::Failed:
      endRun(RoundKind::Upgrade, round, count, upgrade.reason.isEmpty() ? tr("固件升级失败") : upgrade.reason);
      return false;
    case WaitEnd::TimedOut:
      endRun(RoundKind::Upgrade, round, count, tr("等待升级结果超时"));
      return false;
    case WaitEnd::Stopped:
      endRun(RoundKind::Upgrade, round, count, tr("已停止"));
      return false;
  }
  // The drive restarts after every upgrade, the last one too: the run ends when the drive is back.
  if (!autoLoopRunning || !roundPause(static_cast<int>(roundRule.UpgradeRestartTime))) {
    if (round + 1 == count) return true;  // every round flashed: a stop in the last pause leaves nothing undone
    endRun(RoundKind::Upgrade, round + 1, count, tr("已停止"));
    return false;
  }
  return true;
}

// ---- Encoder upgrade rounds ----

void MainWindow::autoEncoderUpgradeTask(bool start) {
  if (!start) {
    requestRoundsStop();
    return;
  }
  startRounds(RoundKind::EncoderUpgrade, 0);
}

bool MainWindow::runEncoderUpgradeRound(int round, int count, bool secondPhase) {
  const int overall = secondPhase ? round + count : round;
  upgradeRound = round;
  const QString text = secondPhase ? QStringLiteral("TTT: [ %2 / %2 ]\nPPP: [ %1 / %2 ]")
                                   : QStringLiteral("TTT: [ %1 / %2 ]\nPPP: [ 0 / %2 ]");
  emit comInputChanged(text.arg(round + 1).arg(count));
  if (!autoLoopRunning) {
    endRun(RoundKind::EncoderUpgrade, overall, count, tr("已停止"));
    return false;
  }
  if (!deviceStillOpen()) {
    endRun(RoundKind::EncoderUpgrade, overall, count, autoLoopRunning ? tr("设备已断开") : tr("已停止"));
    return false;
  }
  cdc->uartSend(secondPhase ? QStringLiteral("PPP") : QStringLiteral("TTT"));
  if (!roundPause(50)) {
    endRun(RoundKind::EncoderUpgrade, overall, count, tr("已停止"));
    return false;
  }
  if (!RunFirmwareUpgradeSync()) {  // never cut: a stop takes effect after it
    endRun(RoundKind::EncoderUpgrade, overall, count, tr("固件升级失败"));
    return false;
  }
  // The drive restarts after every upgrade, the last one too.
  if (!autoLoopRunning || !roundPause(static_cast<int>(roundRule.UpgradeRestartTime))) {
    if (overall + 1 == 2 * count) return true;  // every round flashed
    endRun(RoundKind::EncoderUpgrade, overall + 1, count, tr("已停止"));
    return false;
  }
  return true;
}

// ---- Serial-number rounds ----

int MainWindow::autoReadWriteSNCodeTask() {
  startRounds(RoundKind::SerialNumber, 0);
  return 0;
}

bool MainWindow::exchangeSerialNumber(bool write) {
  if (serialNumberExchange) return serialNumberExchange(write);
  // The parameter page's exchange, on this (the worker's) thread; its label and messages go to the GUI.
  const char* name = write ? "WriteEncoderSNCode" : "ReadEncoderSNCode";
  if (metaObject()->indexOfMethod(QByteArray(name).append("()").constData()) < 0) {
    Logger::error(QStringLiteral("%1 is not available").arg(QLatin1String(name)), "MainWindow::exchangeSerialNumber");
    return false;
  }
  bool ok = false;
  QMetaObject::invokeMethod(this, name, Qt::DirectConnection, Q_RETURN_ARG(bool, ok));
  return ok;
}

bool MainWindow::runSerialNumberRound(int round, int count) {
  snRound = round;
  emit comInputChanged(QStringLiteral("[ %1 / %2 ]").arg(round + 1).arg(count));
  const auto stopped = [&] {
    endRun(RoundKind::SerialNumber, round, count, tr("已停止"));
    return false;
  };
  if (!autoLoopRunning) return stopped();
  if (!deviceStillOpen()) {
    if (!autoLoopRunning) return stopped();
    endRun(RoundKind::SerialNumber, round, count, tr("设备已断开"));
    return false;
  }
  if (!exchangeSerialNumber(false)) {
    emit comInputChanged(QStringLiteral("[ %1 / %2 ] read SN code failed").arg(round + 1).arg(count));
    endRun(RoundKind::SerialNumber, round, count, {});
    QMetaObject::invokeMethod(this, [this] { lastRunResumable = true; }, Qt::QueuedConnection);
    return false;
  }
  if (!roundPause(static_cast<int>(roundRule.AutoInterval))) return stopped();
  if (!exchangeSerialNumber(true)) {
    emit comInputChanged(QStringLiteral("[ %1 / %2 ] write SN code failed").arg(round + 1).arg(count));
    endRun(RoundKind::SerialNumber, round, count, {});
    QMetaObject::invokeMethod(this, [this] { lastRunResumable = true; }, Qt::QueuedConnection);
    return false;
  }
  // The pause follows every write, the last one too: the run ends once the encoder has had its time.
  if (!roundPause(static_cast<int>(roundRule.AutoInterval))) {
    if (round + 1 == count) return true;  // every round exchanged: a stop in the last pause leaves nothing undone
    endRun(RoundKind::SerialNumber, round + 1, count, tr("已停止"));
    return false;
  }
  return true;
}

// ---- Angle rounds ----

void MainWindow::on_autoAngleBtn_clicked() {
  const QString text = ui->autoAngleBtn->text();
  if (text == tr("一键电角度")) {
    if (roundsActive || debugTestActive) {
      emit autoQuitMessageBoxShow(tr("已有自动任务在运行，请先停止"));
      return;
    }
    ui->autoAngleBtn->setText(tr("一键停止"));
    ui->autoAngleBtn->setStyleSheet(QString::fromLatin1(kAngleRunningStyle));
    autoAngleTask(true);
  } else if (text == tr("一键停止")) {
    ui->autoAngleBtn->setText(tr("一键电角度"));
    ui->autoAngleBtn->setStyleSheet(QString());
    autoAngleTask(false);
  }
}

void MainWindow::autoAngleTask(bool start) {
  if (!start) {
    if (runningKind == RoundKind::Angle) requestRoundsStop();
    return;
  }
  if (roundsActive || debugTestActive) {
    startRounds(RoundKind::Angle, 0);
    return;
  }
  autoLoopRunning = true;
  ensureDataListWidget()->clearQueue();
  if (autoRule.ANGLE_CALI_TIMES == 0) {
    autoLoopRunning = false;
    return;
  }
  startRounds(RoundKind::Angle, 0);
}

void MainWindow::watchConsoleAfterRestart(quint64 generation) {
  delete consoleWatch;
  auto* watch = new QObject(this);
  consoleWatch = watch;
  auto* quiet = new QTimer(watch);
  quiet->setSingleShot(true);
  quiet->setInterval(kConsoleQuietMs);
  auto* limit = new QTimer(watch);
  limit->setSingleShot(true);
  auto heard = std::make_shared<bool>(false);
  connect(this, &MainWindow::uartByteMsg, watch, [quiet, limit, heard] {
    if (!*heard) limit->start(kConsoleTalkLimitMs);
    *heard = true;
    quiet->start();
  });
  connect(quiet, &QTimer::timeout, watch, [this, generation, watch] {
    endRoundWait(true, {}, generation);
    watch->deleteLater();
  });
  connect(limit, &QTimer::timeout, watch, [this, generation, watch, heard] {
    endRoundWait(false, *heard ? tr("设备输出不停止") : tr("发送X后设备无输出"), generation);
    watch->deleteLater();
  });
  limit->start(kConsoleSilentLimitMs);
}

void MainWindow::startAngleCalibration(quint64 generation) {
  if (!debugDeviceOpen()) {
    emit MessageInfo(0);
    endRoundWait(false, tr("设备已断开"), generation);
    return;
  }
  // The calibration page's own start, confirmation included.
  ui->btn_calibration->click();
  std::string started;
  for (const char* id : kCalibrationIds) {
    if (Engine().IsRunning(id)) started = id;
  }
  if (started.empty()) {  // declined, or refused with its own message
    autoLoopRunning = false;
    endRoundWait(false, tr("校准未启动"), generation);
    return;
  }
  auto* watch = new QObject(this);
  const auto finish = [this, generation, watch](bool ok, const QString& reason) {
    endRoundWait(ok, reason, generation);
    watch->deleteLater();
  };
  connect(qtTaskManager, &jz::core::QtTaskManager::taskCompleted, watch,
          [started, finish](const std::string& id, const jz::core::TaskOutcome& outcome) {
            if (id == started) finish(outcome.success, QString::fromStdString(outcome.message));
          });
  connect(qtTaskManager, &jz::core::QtTaskManager::taskFailed, watch,
          [this, started, finish](const std::string& id, const std::string& reason) {
            if (id == started) finish(false, tr("校准失败: ") + QString::fromStdString(reason));
          });
}

bool MainWindow::runAngleRound(int round, int count) {
  angleRound = round;
  const AutoRule& rule = roundRule;
  const auto stopped = [&](int resumeAt) {
    endRun(RoundKind::Angle, resumeAt, count, tr("已停止"));
    return false;
  };
  const auto failed = [&](const RoundWaitResult& wait, const QString& timeout) {
    if (wait.end == WaitEnd::Stopped || (wait.end == WaitEnd::Failed && !autoLoopRunning)) return stopped(round);
    endRun(RoundKind::Angle, round, count, wait.end == WaitEnd::TimedOut ? timeout : wait.reason);
    return false;
  };
  const auto restart = [&] {
    return runOnGuiAndWait(
        [this](quint64 generation) {
          if (!debugDeviceOpen()) {
            emit MessageInfo(0);
            endRoundWait(false, tr("设备已断开"), generation);
            return;
          }
          watchConsoleAfterRestart(generation);
          cdc->uartSend(QStringLiteral("X"));
        },
        kConsoleTalkLimitMs + kConsoleSilentLimitMs);
  };
  if (!autoLoopRunning) return stopped(round);
  QMetaObject::invokeMethod(
      this,
      [this, round] {
        if (roundsTearingDown) return;
        uartDataListSendWidget* sender = ensureDataListWidget();
        sender->clearInput();
        sender->appendInputText(QStringLiteral("[%1] ").arg(round + 1));
      },
      Qt::QueuedConnection);
  if (rule.ModulationFlag && rule.ResetFlag) {
    const RoundWaitResult reset = restart();
    if (reset.end != WaitEnd::Done) return failed(reset, tr("等待设备输出超时"));
  }
  if (rule.CalibrationFlag) {
    const RoundWaitResult calibration =
        runOnGuiAndWait([this](quint64 generation) { startAngleCalibration(generation); }, kCalibrationLimitMs);
    if (calibration.end != WaitEnd::Done) return failed(calibration, tr("等待校准结果超时"));
    Logger::info(QStringLiteral("第%1次校准完成").arg(round + 1), "autoAngleTask");
    const RoundWaitResult power = restart();
    if (power.end != WaitEnd::Done) return failed(power, tr("等待设备输出超时"));
    Logger::info(QStringLiteral("第%1次识别上电打印信息成功").arg(round), "autoAngleTask");
  } else if (!roundPause(static_cast<int>((rule.DelayTimes + 999u) / 1000u))) {
    return stopped(round);
  }
  QMetaObject::invokeMethod(
      this, [this] { if (!roundsTearingDown) ensureDataListWidget()->addToQueue(); }, Qt::QueuedConnection);
  return true;
}
