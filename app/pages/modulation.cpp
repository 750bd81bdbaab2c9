// Test page: the one-click modulation request, and the gear ratio from the settings page's two tooth counts.
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include "app/mainwindow.h"
#include "app/mainform.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"

namespace {

// The drive takes "Us" as the modulation request only once its console has taken the "s" before it.
constexpr int kConsoleKeyGapMs = 10;

}  // namespace

void MainWindow::on_dualSingleModulate_statusChanged(bool dual) { dualEncoderModulation = dual; }

void MainWindow::on_autoModulateBtn_clicked() {
  if (deviceHandler == nullptr || !deviceHandler->IsSerialPortOpen()) {
    emit MessageInfo(0);
    return;
  }
  // Both writes go out from the session's thread, in order with the other writes. The gap is a timer of
  // that thread, started once "s" has been handed to the port: the window keeps running meanwhile, and a
  // busy session cannot shorten the gap.
  CustomCDC* hub = cdc.data();
  deviceSession->post([hub] {
    hub->uartSend(QStringLiteral("s"));
    QTimer::singleShot(kConsoleKeyGapMs, Qt::PreciseTimer, [hub] { hub->uartSend(QStringLiteral("Us")); });
  });
}

void MainWindow::on_spinBox_N1_valueChanged(int n1) { showGearRatio(n1, ui->spinBox_N2->value()); }

void MainWindow::on_spinBox_N2_valueChanged(int n2) { showGearRatio(ui->spinBox_N1->value(), n2); }

void MainWindow::showGearRatio(int n1, int n2) {
  // The form keeps both counts in 1..999, so the division is defined.
  const float ratio = static_cast<float>(n1) / static_cast<float>(n2);
  ui->GrEdit->setText(QString::number(static_cast<double>(ratio), 'g', 6));
}
