// Quality analysis page: harmonic analysis of the motor's torque.
#include "app/mainwindow.h"

void MainWindow::HarmonicAnalysisInit() {}
