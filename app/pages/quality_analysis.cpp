// Quality analysis page: 1024 torque samples asked of the drive over the UART console ('s', then "UT"),
// answered with 'T', the samples as little-endian floats and their CRC-32/MPEG-2; shown as a curve and judged
// by the 24 Hz and 28 Hz amplitudes against 0.04 in a bar chart and a pass/fail table.
// The exchange runs on a worker thread of its own; its result reaches the GUI thread queued.
#include <QByteArray>
#include <QPushButton>
#include <QTableWidget>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "engine/crc.h"
#include "plot/bar_chart.h"
#include "plot/concurrent_queue_plot.h"
#include "plot/harmonic_analysis.h"
#include "services/log.h"
#include "transport/Utils.h"
#include "transport/customCDC.h"
#include "widgets/tabManager.h"

namespace {

constexpr char kStartMark = 'T';
constexpr int kSampleCount = 1024;
constexpr int kSampleBytes = kSampleCount * 4;
constexpr int kBlockBytes = kSampleBytes + 4;  // samples, then their CRC
constexpr int kSampleRate = 1000;
constexpr float kLimit = 0.04f;
// The drive samples for 1.024 s before it answers; the block itself may take the console's full allowance.
constexpr int kFirstByteTimeoutMs = 3000;
constexpr int kBlockTimeoutMs = 10230;
constexpr int kPollMs = 10;
constexpr int kNoDeviceMessage = 0;  // "请打开设备"
constexpr int kBadDataMessage = 6;   // "数据传输错误！"

// Polls `done` every 10 ms until it holds (true), the time is up or the run is stopped (false).
bool PollUntil(const std::atomic<bool>& stop, int timeoutMs, const std::function<bool()>& done) {
  for (int spent = 0;; spent += kPollMs) {
    if (stop.load()) return false;
    if (done()) return true;
    if (spent >= timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

uint32_t LittleEndian32(const char* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[i]);
  return value;
}

}  // namespace

struct MainWindow::QualityResult {
  enum class Outcome { kSamples, kWrongStart, kBadCrc, kNoAnswer };
  Outcome outcome = Outcome::kNoAnswer;
  QList<float> samples;
};

struct MainWindow::QualityRun {
  std::atomic<bool> stop{false};
  std::thread thread;
};

namespace {

// The worker's side of the exchange: the request is out once the hub has set its harmonic flag.
MainWindow::QualityResult ReceiveQualityBlock(CustomCDC* hub, const std::atomic<bool>& stop) {
  using Outcome = MainWindow::QualityResult::Outcome;
  MainWindow::QualityResult result;
  const bool answered = PollUntil(stop, kFirstByteTimeoutMs,
                                  [hub] { return hub->harmonicRunning.load() && hub->GetUartBufferLen() > 0; });
  if (!answered) return result;
  char first = 0;
  if (hub->UartBufferRead(&first, 1) != 1 || first != kStartMark) {
    result.outcome = Outcome::kWrongStart;
    return result;
  }
  Logger::info(QStringLiteral("T"), "on_btn_HarmonicAnalysis_clicked");
  std::vector<char> block;
  block.reserve(kBlockBytes);
  const bool complete = PollUntil(stop, kBlockTimeoutMs, [&] {
    char chunk[kBlockBytes];
    const int got = hub->UartBufferRead(chunk, kBlockBytes - static_cast<int>(block.size()));
    if (got > 0) block.insert(block.end(), chunk, chunk + got);
    return static_cast<int>(block.size()) >= kBlockBytes;
  });
  if (!complete) return result;
  Logger::debug(QStringLiteral("data len: %1").arg(block.size()), "on_btn_HarmonicAnalysis_clicked");
  const std::vector<char> samples(block.begin(), block.begin() + kSampleBytes);
  if (calculateCRC32(samples) != LittleEndian32(block.data() + kSampleBytes)) {
    result.outcome = Outcome::kBadCrc;
    return result;
  }
  Logger::info(QStringLiteral("CRC pass"), "on_btn_HarmonicAnalysis_clicked");
  result.outcome = Outcome::kSamples;
  result.samples = ut32ToFloatVector(QByteArray(samples.data(), kSampleBytes));
  return result;
}

}  // namespace

void MainWindow::HarmonicAnalysisInit() {
  createBarChart(ui->HarmonicAnalysisResultWidget, QStringLiteral("分析图"), {0, 0, 0},
                 {QStringLiteral("0Hz"), QStringLiteral("24Hz"), QStringLiteral("28Hz")});
  SpectrumTableDialog::initTable(ui->HarmonicAnalysisResultTableWidget);
  ui->HarmonicAnalysisTorque->setPlotTitle(tr("力矩"));
  ui->HarmonicAnalysisTorque->replot();
  ui->HarmonicAnalysisTorqueWaveTitle->setStyleSheet(QStringLiteral("font-weight: bold; "));
  ui->HarmonicAnalysisTorLegendLabel->setStyleSheet(QStringLiteral("color: darkGreen;"));
  ui->HarmonicAnalysisTorque->setVisiblePoints(kSampleCount);
}

void MainWindow::show_tab_HarmonicAnalysis() {
  tabManager->showTab(QStringLiteral("tab_HarmonicAnalysis"));
  tabManager->setCurrentByName(QStringLiteral("tab_HarmonicAnalysis"));
}

void MainWindow::on_btn_HarmonicAnalysis_clicked() {
  if (qualityRun) return;  // one exchange at a time: a second would read the first one's bytes
  if (!cdc || !cdc->isSerialPortOpen()) {
    emit MessageInfo(kNoDeviceMessage);
    return;
  }
  // Console text received earlier must not be taken for the answer: the buffer is emptied before the request.
  QMetaObject::invokeMethod(
      cdc.data(),
      [hub = cdc] {
        hub->ClearUartBuffer();
        hub->HarmonicAnalysis();
      },
      Qt::QueuedConnection);
  ui->btn_HarmonicAnalysis->setEnabled(false);
  auto run = std::make_shared<QualityRun>();
  qualityRun = run;
  CustomCDC* hub = cdc.data();
  std::weak_ptr<QualityRun> ticket = run;
  run->thread = std::thread([this, hub, ticket, stop = &run->stop] {
    QualityResult result = ReceiveQualityBlock(hub, *stop);
    if (stop->load()) return;  // the window is closing: it joins this thread and wants no result
    QMetaObject::invokeMethod(
        this,
        [this, ticket, result = std::move(result)] {
          // A run that was stopped meanwhile has left no ticket behind.
          const std::shared_ptr<QualityRun> current = ticket.lock();
          if (current && current == qualityRun) onQualityAnalysisFinished(result);
        },
        Qt::QueuedConnection);
  });
}

void MainWindow::stopQualityAnalysis() {
  if (!qualityRun) return;
  qualityRun->stop.store(true);
  if (qualityRun->thread.joinable()) qualityRun->thread.join();
  qualityRun.reset();
  if (cdc) cdc->harmonicRunning = false;
  if (ui != nullptr) ui->btn_HarmonicAnalysis->setEnabled(true);
}

void MainWindow::onQualityAnalysisFinished(const QualityResult& result) {
  if (qualityRun->thread.joinable()) qualityRun->thread.join();
  qualityRun.reset();
  cdc->harmonicRunning = false;
  ui->btn_HarmonicAnalysis->setEnabled(true);
  switch (result.outcome) {
    case QualityResult::Outcome::kNoAnswer:
      emit autoQuitMessageBoxShow(tr("质量分析：设备无应答"));
      return;
    case QualityResult::Outcome::kWrongStart:
    case QualityResult::Outcome::kBadCrc:
      emit MessageInfo(kBadDataMessage);
      return;
    case QualityResult::Outcome::kSamples:
      break;
  }
  ConcurrentQueuePlot* plot = ui->HarmonicAnalysisTorque;
  plot->clear();
  plot->enqueueData(std::vector<float>(result.samples.begin(), result.samples.end()), QStringLiteral("Torque"));
  // The legend reads as the debug page's do: the newest sample drawn, six decimals.
  ui->HarmonicAnalysisTorLegendValueLabel->setText(QStringLiteral("%1").arg(result.samples.last(), 0, 'f', 6));
  const QList<float> analysis = GoertzelFFT(result.samples.mid(0, kSampleCount), kSampleRate, kSampleCount);
  updateBarChart(ui->HarmonicAnalysisResultWidget, analysis);
  SpectrumTableDialog::updateData(ui->HarmonicAnalysisResultTableWidget, analysis.value(1), analysis.value(2), kLimit);
}
