// CANopen page: set-up and loading the object dictionary from an EDS.
#include "app/mainwindow.h"

void MainWindow::CANOpenInit() {}

void MainWindow::EDSTreeViewInit() {}
