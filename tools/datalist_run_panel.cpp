/*
 * Implements the run states shared by both data-list senders. Starting goes through the subclass's
 * handOverRows and the Qt bridge's Start; pause, resume and stop go straight to the engine
 * singleton, and progress and end reports come back through bridge signals filtered by this
 * panel's task ID. The flags running, paused, stopping, completed and failed_ hold the state, and
 * every change is followed by refreshing the buttons and the turn label.
 */
#include "tools/datalist_run_panel.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QStringList>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

#include "engine/qt_task_manager.h"
#include "engine/task_manager.h"
#include "tools/datalist_queue_settings_dialog.h"

// The task ID is kept as a pointer, so the string must outlive the panel.
DataListRunPanel::DataListRunPanel(const char* taskId, QWidget* parent) : QWidget(parent), taskId_(taskId) {}

void DataListRunPanel::wireControls(QToolButton* send, QToolButton* startPause, QToolButton* reset,
                                    QToolButton* setting, QLabel* turnLabel, QLabel* reasonLabel) {
  send_ = send;
  startPause_ = startPause;
  reset_ = reset;
  setting_ = setting;
  turnLabel_ = turnLabel;
  reasonLabel_ = reasonLabel;
}

void DataListRunPanel::setTaskManager(jz::core::QtTaskManager* manager) {
  // Dropping the old manager's connections keeps each report from being handled twice.
  if (taskManager != nullptr) disconnect(taskManager, nullptr, this, nullptr);
  taskManager = manager;
  if (manager == nullptr) return;
  const std::string id = taskId_;
  connect(manager, &jz::core::QtTaskManager::taskProgress, this, [this, id](const std::string& task, const std::string& msg) {
    if (task == id) handleProgress(QString::fromStdString(msg));
  });
  // The bridge reports every end through taskCompleted (then taskFailed on a failure): the first
  // report ends the run, judged by the outcome.
  connect(manager, &jz::core::QtTaskManager::taskCompleted, this,
          [this, id](const std::string& task, const jz::core::TaskOutcome& outcome) {
            if (task == id) endRun(outcome.success, outcome.message);
          });
  connect(manager, &jz::core::QtTaskManager::taskFailed, this, [this, id](const std::string& task, const std::string& reason) {
    if (task == id) endRun(false, reason);
  });
}

DataListRunPanel::RunState DataListRunPanel::runState() const {
  // Stopping outranks paused, so a stop asked for while paused shows Stopping.
  if (running) return stopping ? RunState::Stopping : paused ? RunState::Paused : RunState::Running;
  return completed ? RunState::Completed : RunState::Idle;
}

void DataListRunPanel::refreshControlState() {
  send_->setEnabled(!running && !completed);
  startPause_->setEnabled(running ? !stopping : !completed);
  // The pause icon shows only while a run is actually sending; paused or idle shows play.
  startPause_->setIcon(QIcon(running && !paused ? QStringLiteral(":/source/pause.png") : QStringLiteral(":/source/play.png")));
  reset_->setEnabled((running && !stopping) || completed);
  setting_->setEnabled(!running);
  applyDataEditAllowed(!running);
}

void DataListRunPanel::refreshTurnLabel() {
  // A negative loop count shows one symbol instead of a number.
  const QString total = loopCount < 0 ? QString(QChar(0x221E)) : QString::number(loopCount);
  // A loop that completed shows its full count, e.g. "turn: 5/5"; after a failure the turn reached
  // stays, e.g. "3/5".
  const int shown = completed && !failed_ ? std::max(loopCount, 0) : currentTurn;
  turnLabel_->setText(QStringLiteral("turn: %1/%2").arg(shown).arg(total));
}

void DataListRunPanel::showReason(const QString& reason) {
  failureReason_ = reason;
  reasonLabel_->setText(reason);
  reasonLabel_->setToolTip(reason);
  reasonLabel_->setVisible(!reason.isEmpty());
}

void DataListRunPanel::startRun(bool loop) {
  // Committing first makes an edit in an open cell part of the rows handed over.
  commitActiveEditor();
  if (taskManager == nullptr || rowCountOnScreen() == 0) return;
  // A loop of zero turns starts nothing, and an endless loop needs at least one row with a nonzero
  // interval.
  if (loop && (loopCount == 0 || (loopCount < 0 && !anyRowWithInterval()))) return;
  if (isDeviceOpen_ && !isDeviceOpen_()) {
    // Without a device the rows would go nowhere while the run looked like a success.
    emit MessageInfo(0);
    return;
  }
  auto& engine = jz::core::TaskManager::instance();
  // A task with this ID already running in the engine blocks a second start.
  if (engine.IsRunning(taskId_)) return;
  QString refusal;
  if (!handOverRows(loop ? loopCount : 1, &refusal)) {
    if (!refusal.isEmpty()) showReason(refusal);
    return;
  }
  // The flags change only after Start succeeds, so a refused start leaves the panel as it was.
  if (!taskManager->Start(taskId_)) return;
  loopMode = loop;
  running = true;
  paused = stopping = completed = false;
  failed_ = false;
  // A single send keeps the turn counter of the last loop.
  if (loop) currentTurn = 0;
  showReason({});
  clearSending();
  refreshControlState();
  refreshTurnLabel();
}

void DataListRunPanel::on_sendDataList_clicked() {
  if (!running && !completed) startRun(false);
}

void DataListRunPanel::on_startPauseDataList_clicked() {
  if (!running) {
    // A completed panel must be reset before another run.
    if (!completed) startRun(true);
    return;
  }
  auto& engine = jz::core::TaskManager::instance();
  if (paused)
    engine.Resume(taskId_);
  else
    engine.Suspend(taskId_);
  // The flag toggles whatever the engine call did.
  paused = !paused;
  refreshControlState();
}

void DataListRunPanel::on_resetDataList_clicked() {
  if (running) {
    jz::core::TaskManager::instance().Stop(taskId_);
    paused = false;
    // The run ends only when the bridge reports its end; endRun then returns the panel to idle.
    stopping = true;
  } else {
    completed = false;
    failed_ = false;
    currentTurn = 0;
    showReason({});
    clearSending();
  }
  refreshControlState();
  refreshTurnLabel();
}

void DataListRunPanel::on_settingDataList_clicked() {
  DataListQueueSettingsDialog dialog(loopCount, defaultIntervalMs, this);
  if (dialog.exec() != QDialog::Accepted) return;
  loopCount = dialog.loopCount();
  defaultIntervalMs = dialog.defaultIntervalMs();
  refreshTurnLabel();
}

void DataListRunPanel::handleProgress(const QString& text) {
  // Progress reads "turn;row[;active]": "2;4;1" selects row 4 and, in loop mode, shows turn 2;
  // "2;4;0" clears the selection; "2;4" counts as active.
  const QStringList fields = text.split(QLatin1Char(';'));
  if (fields.size() < 2) return;
  bool turnOk = false;
  bool rowOk = false;
  const int turn = fields[0].toInt(&turnOk);
  const int row = fields[1].toInt(&rowOk);
  // Reports for rows no longer on screen are ignored.
  if (!turnOk || !rowOk || row < 0 || row >= rowCountOnScreen()) return;
  const bool active = fields.size() == 2 || fields[2].toInt() != 0;
  if (!active) {
    clearSending();
    return;
  }
  if (loopMode) {
    currentTurn = std::max(turn, 0);
    refreshTurnLabel();
  }
  selectSendingRow(row);
}

void DataListRunPanel::selectSendingRow(int row) {
  if (row < 0 || row >= rowCountOnScreen()) return;
  table()->setCurrentIndex(table()->model()->index(row, 0));
}

void DataListRunPanel::clearSending() {
  table()->clearSelection();
  table()->setCurrentIndex(QModelIndex());
}

void DataListRunPanel::endRun(bool success, const std::string& reason) {
  // The first end report wins; a later taskFailed for the same end finds running false and is
  // dropped.
  if (!running) return;
  running = false;
  paused = false;
  // A stopped run returns to idle with the counter at 0, whatever the outcome.
  if (stopping) {
    currentTurn = 0;
    stopping = false;
    completed = false;
  } else if (success) {
    // A successful single send returns to idle; a successful loop becomes completed with the full
    // count.
    completed = loopMode;
    if (loopMode) currentTurn = std::max(loopCount, 0);
  } else {
    // The counter keeps the turn the run reached, and the panel says why it ended.
    completed = loopMode;
    failed_ = true;
    showReason(QString::fromStdString(reason));
  }
  loopMode = false;
  refreshControlState();
  refreshTurnLabel();
  clearSending();
}

void DataListRunPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) {
    // Retranslation rewrites the labels, so the turn text is set again afterwards.
    retranslateForm();
    refreshTurnLabel();
  }
  QWidget::changeEvent(event);
}
