// The main of the benchmarks whose results name the processor they ran on, so that runs on different machines
// are not compared by mistake.
#pragma once

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace benchmain {

/** The processor's model name as /proc/cpuinfo gives it; "unknown" where it gives none. */
inline std::string processorName() {
    std::ifstream cpuInfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuInfo, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

/** Google Benchmark's main with the processor in the results' context; benchmarks registered at run time are
    registered before it runs. */
inline int run(int argc, char** argv) {
    benchmark::AddCustomContext("processor", processorName());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchmain
