// Entry point of every benchmark program: the transport and the tasks need a Qt application object.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#ifdef JZ_BENCH_WIDGETS
#include <QApplication>
#endif

int main(int argc, char** argv) {
#ifdef JZ_BENCH_WIDGETS
  // Widget benchmarks draw offscreen unless a display is chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#else
  QCoreApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
