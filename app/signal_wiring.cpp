// The connections between the window's signals, the hub, the form's panels and the page slots.
#include "app/mainwindow.h"

void MainWindow::signalsConnect() {}
