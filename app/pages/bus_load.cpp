// CAN page: frame rate in the status bar and the bus load as a live curve in a window of its own.
// The load is the bus time of every frame of the last period (classic and CAN-FD alike) over the period:
// classic frames at the classic rate, CAN-FD arbitration at the nominal rate and the data phase at the data
// rate when the frame switches its bit rate. GUI thread only; the curve is fed through the plot's queue.
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "app/pages/bus_load.h"
#include "plot/concurrent_queue_plot.h"
#include "services/log.h"
#include "transport/adapter_bit_timing.h"
#include "transport/can_bit_timing.h"
#include "transport/fdcan_protocol_format.h"
#include "widgets/connectGroupBox.h"

namespace {

// Bits of a frame besides its data, the analyzer's long-standing counts (loads stay comparable with earlier
// measurements): classic standard and extended frames, the CAN-FD arbitration phase (a 29-bit identifier
// adds what it adds to a classic frame) and the CAN-FD data phase.
constexpr double kStandardFrameBits = 47.0;
constexpr double kExtendedFrameBits = 66.0;
constexpr double kFdArbitrationBits = 26.4;
constexpr double kExtendedIdBits = kExtendedFrameBits - kStandardFrameBits;
constexpr double kFdDataPhaseBits = 30.0;
constexpr double kEmaWeight = 0.5;

constexpr int kCurveVisiblePoints = 10;
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
const QString kCurveName = QStringLiteral("COR");

// The window that borrows the bus-load group box from the hidden tab. It gives the box back to its home
// layout in its destructor, before QWidget's destructor would delete the box with the window's children.
class BusLoadWindow : public QWidget {
 public:
  BusLoadWindow(QWidget* parent, QWidget* borrowed, QLayout* home)
      : QWidget(parent, Qt::Window), borrowed_(borrowed), home_(home) {}
  ~BusLoadWindow() override {
    if (borrowed_ != nullptr && home_ != nullptr) home_->addWidget(borrowed_);
  }

 private:
  QPointer<QWidget> borrowed_;
  QPointer<QLayout> home_;
};

// The exact rate of a custom timing on the adapter's clock; 0 for an empty one.
double CustomRate(uint8_t prescaler, uint8_t seg1, uint8_t seg2) {
  const can_timing::BitRate rate = can_timing::RateOf(can_timing::kAdapterClockHz, prescaler, seg1, seg2);
  return rate.divisor == 0 ? 0.0 : static_cast<double>(rate.clock_hz) / static_cast<double>(rate.divisor);
}

// Bus time of the frames of one period, in seconds; unknown when a rate that one of them needs is 0.
struct BusTime {
  double classic = 0.0;
  double fd = 0.0;
  bool known = true;
};

BusTime BusTimeOf(const QList<MainWindow::FrameStats::Frame>& frames, double classicRate, double nominalRate,
                  double dataRate) {
  double classicBits = 0.0, nominalBits = 0.0, dataBits = 0.0;
  for (const MainWindow::FrameStats::Frame& frame : frames) {
    const double payload = frame.remote ? 0.0 : 8.0 * frame.length;  // a remote frame carries no data
    if (!frame.fd) {
      classicBits += payload + (frame.extended ? kExtendedFrameBits : kStandardFrameBits);
      continue;
    }
    const double arbitration = kFdArbitrationBits + (frame.extended ? kExtendedIdBits : 0.0);
    const double dataPhase = payload + kFdDataPhaseBits;
    nominalBits += arbitration;
    // Without the bit-rate switch the whole frame runs at the nominal rate.
    (frame.bitRateSwitch ? dataBits : nominalBits) += dataPhase;
  }
  BusTime time;
  time.known = classicRate > 0 && (nominalBits == 0 || nominalRate > 0) && (dataBits == 0 || dataRate > 0);
  if (!time.known) return time;
  time.classic = classicBits / classicRate;
  if (nominalBits > 0) time.fd += nominalBits / nominalRate;
  if (dataBits > 0) time.fd += dataBits / dataRate;
  return time;
}

}  // namespace

// "500Kbps" -> 500000, "2.5Mbps" -> 2500000, "800000" -> 800000; a text without a number gives 0.
qint64 parseBaudrate(const QString& text) {
  const QString t = text.simplified().toLower();
  const qsizetype bps = t.indexOf(QStringLiteral("bps"));
  const QString number = bps < 0 ? t : t.left(bps);
  bool ok = false;
  double value = 0.0;
  if (t.contains(QLatin1Char('k')))
    value = number.left(number.indexOf(QLatin1Char('k'))).toDouble(&ok) * 1000.0;
  else if (t.contains(QLatin1Char('m')))
    value = number.left(number.indexOf(QLatin1Char('m'))).toDouble(&ok) * 1000000.0;
  else
    value = number.toDouble(&ok);
  return ok ? static_cast<qint64>(value) : 0;
}

void MainWindow::readBusRates() {
  const ConnectGroupBox* panel = ui->fdcanGroupBox;
  const customBaudconfiguration& custom = panel->customBaud;
  // The panel's custom entries carry no number: their rate is the stored timing's.
  const QComboBox* nominalCombo = panel->ui->id_baud_combox;
  double nominal = parseBaudrate(nominalCombo->currentText());
  if (nominalCombo->currentIndex() == adapter_timing::kNominalCustomIndex)
    nominal = panel->customBaudValid ? CustomRate(custom.idBaudDbrp, custom.idBaudSeg1, custom.idBaudSeg2) : 0.0;
  const QComboBox* dataCombo = panel->ui->data_baud_combox;
  double data = parseBaudrate(dataCombo->currentText());
  if (dataCombo->currentIndex() == adapter_timing::kDataCustomIndex)
    data = panel->customBaudValid && custom.dataBaudValid != 0
               ? CustomRate(custom.dataBaudDbrp, custom.dataBaudSeg1, custom.dataBaudSeg2)
               : 0.0;
  nominalBitrate = nominal;
  dataBitrate = data;
  // The serial CAN adapter's rate is its own combo's (kbit/s in the item data).
  classicBitrate = fdcan_protocol::GetConnect() ? nominal : ui->comboCAN_Baud->currentData().toInt() * 1000.0;
}

void MainWindow::ensureBusLoadCurve() {
  ConcurrentQueuePlot* plot = ui->COR;
  if (plot->curves.contains(kCurveName)) return;
  plot->setVisiblePoints(kCurveVisiblePoints);
  plot->fixedYRange = true;
  plot->yFixedMin = 0;
  plot->yFixedMax = 100;
  plot->yAutoScale = false;
  plot->setAxisScaleIfChanged(ConcurrentQueuePlot::yLeft, 0, 100);
  plot->replot();
  plot->addCurve(kCurveName, Qt::red, 1.5, Lines);
}

void MainWindow::on_ChannelOccupancyRate_clicked() {
  readBusRates();
  frameStats.Reset();
  if (busLoadWindow != nullptr && busLoadWindow->isVisible()) {
    busLoadWindow->raise();
    busLoadWindow->activateWindow();
    return;
  }
  ensureBusLoadCurve();
  QWidget* group = ui->CORGroupBox;
  QLayout* home = group->parentWidget() != nullptr ? group->parentWidget()->layout() : nullptr;
  if (home != nullptr) home->removeWidget(group);
  corHomeLayout = home;

  auto* window = new BusLoadWindow(this, group, home);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(tr("总线占用率实时曲线"));
  window->resize(kWindowWidth, kWindowHeight);
  window->setWindowFlags(window->windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
  window->setFixedSize(kWindowWidth, kWindowHeight);
  auto* layout = new QVBoxLayout(window);
  layout->addWidget(group);
  group->show();
  window->show();
  busLoadWindow = window;
}

void MainWindow::updateFPS() {
  const qint64 ms = fpsElapsed ? fpsElapsed() : fpsClock.elapsed();
  if (ms <= 0) {
    Logger::warning(QStringLiteral("divide 0 error!"), "updateFPS");
    return;
  }
  fps = static_cast<double>(frameTotal - frameTotalAtLastFps) / (static_cast<double>(ms) / 1000.0);
  fpsLabel->setText(QStringLiteral("FPS: %1").arg(fps, 0, 'f', 1));
  fpsClock.restart();
  frameTotalAtLastFps = frameTotal;
  if (busLoadWindow != nullptr && busLoadWindow->isVisible())
    calculateOccupancy(ms);
  else
    frameStats.Reset();
}

void MainWindow::calculateOccupancy(qint64 elapsedMs) {
  const double seconds = static_cast<double>(elapsedMs) / 1000.0;
  if (seconds <= 0) return;
  const BusTime time = BusTimeOf(frameStats.frames, classicBitrate, nominalBitrate, dataBitrate);
  frameStats.Reset();
  if (!time.known) {
    // No rate to measure against (a custom item without timing, a text without a number): the average
    // keeps its value and the curve gets no point.
    Logger::info(QStringLiteral("CAN 2.0 负载: -- %"), "calculateOccupancy");
    Logger::info(QStringLiteral("FDCAN 负载: -- %"), "calculateOccupancy");
    showBusLoadLegend(QStringLiteral("--"));
    return;
  }
  const double classicLoad = time.classic / seconds * 100.0;
  const double fdLoad = time.fd / seconds * 100.0;
  Logger::info(QStringLiteral("CAN 2.0 负载: %1 %").arg(classicLoad, 2), "calculateOccupancy");
  Logger::info(QStringLiteral("FDCAN 负载: %1 %").arg(fdLoad, 2), "calculateOccupancy");

  const double raw = classicLoad + fdLoad;  // one bus: both kinds take its time
  const double previous = busLoadEma;
  busLoadEma = previous == 0 ? raw : kEmaWeight * raw + (1 - kEmaWeight) * previous;
  Logger::debug(QStringLiteral("OCP raw=%1 ema_prev=%2 ema_new=%3 | delta_raw=%4 delta_ema=%5")
                    .arg(raw, 0, 'f', 2)
                    .arg(previous, 0, 'f', 2)
                    .arg(busLoadEma, 0, 'f', 2)
                    .arg(raw - previous, 0, 'f', 2)
                    .arg(busLoadEma - previous, 0, 'f', 2),
                "calculateOccupancy");
  sendDataToWaveForm();
  showBusLoadLegend(QStringLiteral("%1").arg(static_cast<float>(busLoadEma), 0, 'f', 6));
}

void MainWindow::sendDataToWaveForm() {
  if (busLoadWindow == nullptr) return;
  ConcurrentQueuePlot* plot = ui->COR;
  const float value = static_cast<float>(busLoadEma);
  QMetaObject::invokeMethod(plot, [plot, value] { plot->enqueueData({value}, kCurveName); }, Qt::QueuedConnection);
}

void MainWindow::showBusLoadLegend(const QString& text) { ui->CORLegendValueLabel->setText(text); }
