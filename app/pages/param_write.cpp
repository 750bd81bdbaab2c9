// Parameter page: writing the parameters and the parameter sync flow.
#include "app/mainwindow.h"

void MainWindow::InitParamSyncFlow() {}
