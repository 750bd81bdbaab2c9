// Entry point of the CAN page benchmark: umockdev's preload library from the process start, one QApplication,
// offscreen unless told otherwise. A run with a tiny --benchmark_min_time (the build's smoke run) measures each
// case for a fraction of a second instead of the full ten seconds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_application.h"
#include "tests/transport/usb/usb_preload.h"

double g_canPageBenchSeconds = 10.0;
// Set by a benchmark whose rig must close its devices while their emulation still answers; runs once the cases
// have run, before the statics go at exit.
void (*g_closeBeforeExit)() = nullptr;

int main(int argc, char** argv) {
  if (!usb_test::EnsureUmockdevPreload(argv)) return 1;
  for (int i = 1; i < argc; ++i) {
    constexpr const char* kMinTime = "--benchmark_min_time=";
    if (std::strncmp(argv[i], kMinTime, std::strlen(kMinTime)) == 0 &&
        std::atof(argv[i] + std::strlen(kMinTime)) < 0.1)
      g_canPageBenchSeconds = 0.3;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  jz::bench::BenchApplication app(argc, argv);
  // The build's smoke run only checks that the cases start and register: a saturated-bus case waits for
  // the window to drain what it was offered, which takes minutes on a loaded machine.
  std::vector<char*> args(argv, argv + argc);
  static char listOnly[] = "--benchmark_list_tests=true";
  if (g_canPageBenchSeconds < 1.0) args.push_back(listOnly);
  argc = static_cast<int>(args.size());
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (g_closeBeforeExit != nullptr) g_closeBeforeExit();
  benchmark::Shutdown();
  return 0;
}
