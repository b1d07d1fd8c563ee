// One full cycle of the extended and expanded engines on the at preset
// (1 MB extended, 2 MB expanded) against a native write-then-verify of the
// same 3 MB with the same pattern.
#include <benchmark/benchmark.h>

#include "engine_bench_common.h"
#include "engines/engines.h"
#include "program_access.h"

namespace {

// Totals over the iterations; the ratio is of the means.
double extendedSeconds = 0, expandedSeconds = 0, nativeSeconds = 0;
int engineRuns = 0, nativeRuns = 0;

void BM_ExtendedAndExpandedAt(benchmark::State& state) {
    for (auto _ : state) {
        double ext = 0;
        double ems = enginebench::timeInMachine("at", [&] {
            int16_t r1 = 0, r2 = 0;
            ext = enginebench::seconds([&] { r1 = extendedEngine(0); });
            double t = enginebench::seconds([&] { r2 = expandedEngine(0); });
            if (r1 != 0 || r2 != 0)
                std::fprintf(stderr, "engine results %d %d\n", r1, r2);
            return t;
        });
        extendedSeconds += ext;
        expandedSeconds += ems;
        ++engineRuns;
        state.SetIterationTime(ext + ems);
        state.counters["extended_ms"] = ext * 1000;
        state.counters["expanded_ms"] = ems * 1000;
    }
}

void BM_NativeWriteVerify3M(benchmark::State& state) {
    std::vector<uint16_t> extended(1024 * 512), expanded(2048 * 512);
    for (auto _ : state) {
        uint32_t bad = 0;
        double s = enginebench::seconds([&] {
            bad = enginebench::nativeWriteVerify(extended, 0x800) +
                  enginebench::nativeWriteVerify(expanded, 0x2000);
        });
        benchmark::DoNotOptimize(bad);
        state.SetIterationTime(s);
        nativeSeconds += s;
        ++nativeRuns;
    }
}

BENCHMARK(BM_ExtendedAndExpandedAt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NativeWriteVerify3M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (nativeSeconds > 0) {
        std::printf(
            "extended + expanded engines on the virtual PC / native write-then-verify of 3 MB: %.2fx "
            "(target <= 10x)\n",
            ((extendedSeconds + expandedSeconds) / engineRuns) / (nativeSeconds / nativeRuns));
    }
    return 0;
}
