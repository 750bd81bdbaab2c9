// Parameter page: reading the parameters and showing them.
#include "app/mainwindow.h"

void MainWindow::clearParametersUI() {}
