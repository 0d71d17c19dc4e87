// Filled in by its module's change.
#include <benchmark/benchmark.h>
BENCHMARK_MAIN();
