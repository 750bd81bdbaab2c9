// Debug page: live waves, legends, sliders and velocity units.
#include "app/mainwindow.h"

void MainWindow::WaveFormInit() {}

void MainWindow::sliderBindingInit() {}

void MainWindow::on_rpmRads_statusChanged(bool) {}

void MainWindow::on_DebugWaveVisiblePointsEdit_editingFinished() {}
