// The run control both data-list senders share: the states idle, running, paused, stopping and
// completed, the buttons that move between them, the turn counter, the progress of the engine task
// ("turn;row;active") and the end of a run as the Qt task bridge reports it.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

#include "engine/task_types.h"

class QLabel;
class QTableView;
class QToolButton;

namespace jz::core {
class QtTaskManager;
}

class DataListRunPanel : public QWidget {
  Q_OBJECT

 public:
  enum class RunState { Idle, Running, Paused, Stopping, Completed };

  QString taskId() const { return QString::fromLatin1(taskId_); }
  void setTaskManager(jz::core::QtTaskManager* manager);
  // How the owner tells whether its device is open. A run asked for while it is not starts nothing and
  // reports MessageInfo(0); without a check the panel starts whatever the device's state.
  void setDeviceOpenCheck(std::function<bool()> isDeviceOpen) { isDeviceOpen_ = std::move(isDeviceOpen); }

  RunState runState() const;
  int getLoopCount() const { return loopCount; }
  int getDefaultIntervalMs() const { return defaultIntervalMs; }
  int getCurrentPreset() const { return currentPreset; }
  bool isQueueChanged() const { return queueChanged; }
  // Why the last run failed or a start was refused; empty when there is nothing to tell.
  QString failureReason() const { return failureReason_; }

  void handleProgress(const QString& text);

 signals:
  // A numbered message for the main window's message boxes (0: no open device).
  void MessageInfo(int code);

 public slots:
  void on_sendDataList_clicked();
  void on_startPauseDataList_clicked();
  void on_resetDataList_clicked();
  void on_settingDataList_clicked();

 protected:
  DataListRunPanel(const char* taskId, QWidget* parent);

  // The panel's own parts.
  virtual QTableView* table() const = 0;
  virtual int rowCountOnScreen() const = 0;
  virtual bool anyRowWithInterval() const = 0;
  virtual void commitActiveEditor() = 0;
  virtual void applyDataEditAllowed(bool allowed) = 0;
  // Checks the rows and hands them to the registered task for `turns`; false (and maybe a reason) refuses.
  virtual bool handOverRows(int turns, QString* refusal) = 0;
  virtual void retranslateForm() = 0;

  void wireControls(QToolButton* send, QToolButton* startPause, QToolButton* reset, QToolButton* setting,
                    QLabel* turnLabel, QLabel* reasonLabel);
  void refreshControlState();
  void refreshTurnLabel();
  void startRun(bool loop);
  void selectSendingRow(int row);
  void clearSending();
  void changeEvent(QEvent* event) override;

  jz::core::QtTaskManager* taskManager = nullptr;
  bool queueChanged = false;
  int currentPreset = 0;
  int loopCount = 1;
  int defaultIntervalMs = 100;
  bool running = false;
  bool paused = false;
  bool stopping = false;
  bool completed = false;
  bool loopMode = false;
  int currentTurn = 0;

 private:
  void endRun(bool success, const std::string& reason);
  void showReason(const QString& reason);

  const char* taskId_;
  std::function<bool()> isDeviceOpen_;
  QString failureReason_;
  bool failed_ = false;  // the completed state was reached by a failure: the counter keeps the turn reached
  QToolButton* send_ = nullptr;
  QToolButton* startPause_ = nullptr;
  QToolButton* reset_ = nullptr;
  QToolButton* setting_ = nullptr;
  QLabel* turnLabel_ = nullptr;
  QLabel* reasonLabel_ = nullptr;
};
