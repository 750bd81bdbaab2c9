// The task gateway: the one way the pages start engine tasks, with the debug sender paused around CAN work.
#include "app/mainwindow.h"

#include "engine/task_manager.h"
#include "transport/customCDC.h"
#include "widgets/canTxModel.h"

bool MainWindow::StartTaskViaNewArch(const QString& id) {
  // The launcher comes with the bridge (InitQtTaskManager); before it nothing can start.
  return taskLauncher && taskLauncher->Start(qtTaskManager, id.toStdString());
}

task_launch::CanStartParams MainWindow::canStartParams() const {
  task_launch::CanStartParams params;
  if (canTxModel != nullptr) {
    params.can_id = canTxModel->canid();
    params.master_id = canTxModel->masterid();
  }
  if (cdc) {
    params.canopen_node_id = cdc->canopenNodeId.load();
    params.control_mode = cdc->controlMode.load();
  }
  return params;
}

void MainWindow::onBridgeTaskCompleted(const std::string& id, const jz::core::TaskOutcome&) {
  if (taskLauncher) taskLauncher->OnTaskEnded(id);
}

void MainWindow::onBridgeTaskFailed(const std::string& id, const std::string&) {
  if (taskLauncher) taskLauncher->OnTaskEnded(id);
}
