// The one main of the engine's benchmark program; the other files of this folder only register
// benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
