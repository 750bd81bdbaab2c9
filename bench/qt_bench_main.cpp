// Entry point of every benchmark program: the transport and the tasks need a Qt application object, the
// window benchmarks a widget application.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#ifdef JZ_BENCH_WIDGETS
#include "bench/bench_application.h"
#endif

int main(int argc, char** argv) {
#ifdef JZ_BENCH_WIDGETS
  jz::bench::BenchApplication app(argc, argv);  // benchmarks of windows
#else
  QCoreApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
