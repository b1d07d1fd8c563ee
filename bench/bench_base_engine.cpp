// One full base test of the at preset on the virtual PC against a native
// write-then-verify of 640 KB with the same pattern.
#include <benchmark/benchmark.h>

#include "engine_bench_common.h"
#include "engines/engines.h"
#include "program_access.h"

namespace {

// Totals over the iterations; the ratio is of the means.
double baseSeconds = 0, nativeSeconds = 0;
int baseRuns = 0, nativeRuns = 0;

void BM_BaseEngineAt(benchmark::State& state) {
    for (auto _ : state) {
        double s = enginebench::timeInMachine("at", [] {
            int16_t r = 0;
            double t = enginebench::seconds([&] { r = baseEngine(0); });
            if (r != 0)
                std::fprintf(stderr, "base engine result %d\n", r);
            return t;
        });
        state.SetIterationTime(s);
        baseSeconds += s;
        ++baseRuns;
    }
}

void BM_NativeWriteVerify640K(benchmark::State& state) {
    std::vector<uint16_t> memory(640 * 512);
    for (auto _ : state) {
        uint32_t bad = 0;
        double s = enginebench::seconds([&] { bad = enginebench::nativeWriteVerify(memory, 0x8000); });
        benchmark::DoNotOptimize(bad);
        state.SetIterationTime(s);
        nativeSeconds += s;
        ++nativeRuns;
    }
}

BENCHMARK(BM_BaseEngineAt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NativeWriteVerify640K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (nativeSeconds > 0) {
        std::printf(
            "base engine on the virtual PC / native write-then-verify of 640 KB: %.2fx (target <= 10x)\n",
            (baseSeconds / baseRuns) / (nativeSeconds / nativeRuns));
    }
    return 0;
}
