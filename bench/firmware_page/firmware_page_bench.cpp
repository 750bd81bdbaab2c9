// How long the GUI thread of the real main window (offscreen) goes without running its event loop while the
// firmware page works: a 1 ms probe timer records the gaps between its ticks. Figures: the longest gap and
// the 99th percentile, in milliseconds and as a share of one 16 ms frame.
// Scenarios: a drive upgrade over the console (a 2 MiB image into the simulated boot loader, the bar
// following every packet); a repository download of a 2 MiB image that the server answers late, verified
// and loaded into the slot; the update detection while the server never answers the model question. The
// update server runs on a thread of its own, so that its work is not counted against the window. A smoke run
// (--benchmark_min_time=0.001, as ctest runs it) uses small images and short delays. The waits run the event
// loop (RunEventLoopUntil) rather than QTest::qWaitFor, whose 10 ms sleeps between passes would be counted
// as stalls of the window.
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <string>

#include "app/mainform.h"
#include "app/mainwindow.h"
#include "tests/app/window_device_access.h"
#include "app/pages/firmware_repository_client.h"
#include "bench/window_bench_home.h"
#include "services/notificationcenter.h"
#include "services/updatemanager.h"
#include "tests/support/drive_simulator.h"
#include "tests/support/gui_stall_probe.h"
#include "tests/support/loopback_http_server.h"
#include "transport/customCDC.h"
#include "transport/devicemanager.h"
#include "widgets/firmwareGroupBox.h"
#include "widgets/serialPortModel.h"

struct FirmwarePageTestAccess {
  MainWindow& window;
  Ui_MainWindow* ui() const { return window.ui; }
  bool open(const std::string& port) const {
    return WindowDeviceTestAccess::Open(window, WindowDeviceTestAccess::ConsolePort(port));
  }
  void close() const {
    WindowDeviceTestAccess::Close(window);
  }
  void setRepository(const QString& url) const { window.firmwareRepository()->setBaseUrl(url); }
  bool repositoryBusy() const { return window.firmwareRepository()->busy(); }
  void download(const MotorFirmwareInfo& info) const { window.FirmwareRepositorySeleted(info); }
  void detect(const QString& version, int gearRatio) const { window.runUpdateDetection(version, gearRatio, {}, {}); }
};

namespace {

using jz::test::GuiStallProbe;

using jz::bench::SmokeRun;

QByteArray Image(int size) {
  QByteArray image(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i) image[i] = static_cast<char>((i * 7 + (i >> 8)) & 0xFF);
  return image;
}

// The loopback update server, made, answered from and destroyed on a thread of its own.
class ServerThread {
 public:
  ServerThread() {
    thread_.start();
    context_.moveToThread(&thread_);
    onThread([this] {
      server_ = new LoopbackHttpServer;
      server_->listen();
    });
  }
  ~ServerThread() {
    onThread([this] { delete server_; });
    thread_.quit();
    thread_.wait();
  }
  void setReply(const QString& path, const LoopbackHttpServer::Reply& reply) {
    onThread([this, path, reply] { server_->setReply(path, reply); });
  }
  QString baseUrl() {
    QString url;
    onThread([this, &url] { url = server_->baseUrl(); });
    return url;
  }

 private:
  void onThread(const std::function<void()>& work) {
    QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
  }
  QThread thread_;
  QObject context_;
  LoopbackHttpServer* server_ = nullptr;
};

struct Bench {
  Bench() {
    window = std::make_unique<MainWindow>();
    access = std::make_unique<FirmwarePageTestAccess>(FirmwarePageTestAccess{*window});
    access->ui()->firmwareVerificationCheckBox->setChecked(false);
  }
  ~Bench() {
    RunEventLoopUntil([this] { return !access->repositoryBusy(); }, 30000);
    access->close();
    window.reset();
  }
  void Report(benchmark::State& state) { jz::bench::ReportStalls(state, probe); }
  jz::bench::WindowBenchHome home;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<FirmwarePageTestAccess> access;
  GuiStallProbe probe;
};

void BM_StallUartUpgrade(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    jz::sim::DriveSimulator drive;
    if (!bench.access->open(drive.port_name())) {
      state.SkipWithError("device not opened");
      return;
    }
    const QByteArray image = Image(SmokeRun() ? 2 * 8192 : 256 * 8192);
    const QString path = bench.home.filePath(QStringLiteral("APP_B_0100_01.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size()) {
      state.SkipWithError("image not written");
      return;
    }
    file.close();
    bench.window->qtest_loadFirmwareFile(path);
    bool ended = false;
    bool ok = false;
    QObject::connect(bench.window.get(), &MainWindow::firmwareUpgradeFinished, bench.window.get(),
                     [&](bool success, const QString&) { ended = true, ok = success; });
    jz::bench::SettleWindow();
    bench.probe.start();
    QTest::mouseClick(bench.access->ui()->upgradeGroupBox->btn_firmwareUpgrade, Qt::LeftButton);
    RunEventLoopUntil([&] { return ended; }, 600000);
    bench.probe.stop();
    if (!ok || drive.flash().size() != static_cast<size_t>(image.size())) {
      state.SkipWithError("the upgrade failed");
      return;
    }
    bench.Report(state);
    state.counters["packets"] = static_cast<double>(drive.boot_packets().size());
  }
}
BENCHMARK(BM_StallUartUpgrade)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StallRepositoryDownloadAndLoad(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    ServerThread server;
    bench.access->setRepository(server.baseUrl());
    const QByteArray image = Image(256 * 8192);  // the largest image the boot loaders take
    LoopbackHttpServer::Reply reply;
    reply.body = image;
    reply.delay_ms = SmokeRun() ? 20 : 3000;
    reply.addHeader("Content-Type", "application/octet-stream");
    reply.addHeader("X-File-Hash", QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
    server.setReply(QStringLiteral("/api/repository/motor/download/B/0200/01"), reply);
    jz::bench::SettleWindow();
    bench.probe.start();
    bench.access->download({QStringLiteral("B"), QStringLiteral("0200"), QStringLiteral("01"), QString()});
    RunEventLoopUntil([&] { return bench.window->qtest_getSelectedFirmwareVersion() == "B_0200_01"; }, 60000);
    bench.probe.stop();
    if (bench.window->qtest_getSelectedFirmwareVersion() != "B_0200_01") {
      state.SkipWithError("the image was not loaded");
      return;
    }
    bench.Report(state);
  }
}
BENCHMARK(BM_StallRepositoryDownloadAndLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StallUpdateDetectionSilentServer(benchmark::State& state) {
  for (auto _ : state) {
    Bench bench;
    ServerThread server;
    bench.access->setRepository(server.baseUrl());
    LoopbackHttpServer::Reply silent;
    silent.never = true;
    server.setReply(MOTOR_NAME_API, silent);
    NotificationCenter* notices = NotificationCenter::instance();
    notices->push(QStringLiteral("motorUpgradeDetect"));
    jz::bench::SettleWindow();
    bench.probe.start();
    bench.access->detect(QStringLiteral("1234"), 6);
    RunEventLoopUntil([&] { return notices->count(QStringLiteral("motorUpgradeDetect")) == 0; }, 60000);
    bench.probe.stop();
    if (notices->count(QStringLiteral("motorUpgradeDetect")) != 0) {
      state.SkipWithError("the detection did not end");
      return;
    }
    bench.Report(state);
  }
}
BENCHMARK(BM_StallUpdateDetectionSilentServer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
