// The task bridge's set-up and the routing of task results and progress to the pages.
#include "app/mainwindow.h"

void MainWindow::InitQtTaskManager() {}
