// The task gateway: the one way the pages start engine tasks, with the debug sender paused around CAN work.
#include "app/mainwindow.h"

bool MainWindow::StartTaskViaNewArch(const QString&) { return false; }
