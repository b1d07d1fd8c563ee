// Host time of one "test all memory" cycle (menu key 7) on the at preset at
// full speed, beside a native write-then-verify of the same memory (640 KB
// base, 2 MB expanded, 1 MB extended) with the same pattern chain, in the
// same run: the ratio is how far the virtual PC is from memory speed.
//
// The survey and menu before the cycle are measured alone and subtracted,
// so the figures are those of the cycle itself. --checked times the cycle
// with every access taken the checked way.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine_bench_common.h"
#include "host/com_program.h"
#include "shell/entry.h"
#include "vpc/presets.h"
#include "vpc/virtual_pc.h"

namespace {

bool checkedPath = false;
double cycleSeconds = 0, nativeSeconds = 0;
int cycleRuns = 0, nativeRuns = 0;

struct RunCost {
    double hostSeconds;
    double virtualSeconds;
};

// MEMSIFT.COM as the build made it, for the same cycle on the emulated
// processor; empty where this build cannot run it.
std::vector<uint8_t> comProgram() {
    return host::builtComProgram();
}

// The at preset with the keys typed at the menu; the run ends when the
// keys are used up at the next prompt. With a COM program, that program
// runs on the emulated processor.
RunCost runAt(const std::vector<vpc::ScriptKey>& keys, const std::vector<uint8_t>* com = nullptr) {
    vpc::VirtualPc pc(*vpc::findPreset("at"));
    if (checkedPath)
        pc.forceCheckedPath();
    pc.setKeyScript(keys);
    resetProgram();
    const auto start = std::chrono::steady_clock::now();
    const vpc::RunResult result = com ? pc.runCom(*com, {"MEMSIFT"}) : pc.run(memsiftMain, {"MEMSIFT"});
    const auto end = std::chrono::steady_clock::now();
    if (result.how != vpc::RunEnd::keysUsedUp)
        std::fprintf(stderr, "unexpected end of run: %s\n", result.reason.c_str());
    return {std::chrono::duration<double>(end - start).count(), pc.virtualSeconds()};
}

// The cycle alone: a run through key 7 less a run to the menu.
RunCost cycleCost(const std::vector<uint8_t>* com = nullptr) {
    const vpc::ScriptKey key7{{0x08, '7'}};
    const RunCost menuOnly = runAt({}, com);
    const RunCost withCycle = runAt({key7}, com);
    return {withCycle.hostSeconds - menuOnly.hostSeconds, withCycle.virtualSeconds - menuOnly.virtualSeconds};
}

void BM_TestAllMemoryCycleAt(benchmark::State& state) {
    RunCost cost{0, 0};
    for (auto _ : state) {
        cost = cycleCost();
        state.SetIterationTime(cost.hostSeconds);
        cycleSeconds += cost.hostSeconds;
        ++cycleRuns;
    }
    state.counters["host_s"] = cost.hostSeconds;
    state.counters["virtual_s"] = cost.virtualSeconds;
    state.counters["times_faster"] = cost.hostSeconds > 0 ? cost.virtualSeconds / cost.hostSeconds : 0;
}

// The same cycle with MEMSIFT.COM run instruction by instruction.
void BM_TestAllMemoryCycleAtOnTheProcessor(benchmark::State& state) {
    const std::vector<uint8_t> com = comProgram();
    if (com.empty()) {
        state.SkipWithError("this build cannot run MEMSIFT.COM");
        return;
    }
    RunCost cost{0, 0};
    for (auto _ : state) {
        cost = cycleCost(&com);
        state.SetIterationTime(cost.hostSeconds);
    }
    state.counters["host_s"] = cost.hostSeconds;
    state.counters["virtual_s"] = cost.virtualSeconds;
}

// Base memory in 64 KB units, expanded in 16 KB pages, extended in 4 KB
// blocks, each written and then verified as the engines do.
void BM_NativeWriteVerifyAtMemory(benchmark::State& state) {
    std::vector<uint16_t> base(640 * 512), expanded(2048 * 512), extended(1024 * 512);
    for (auto _ : state) {
        uint32_t bad = 0;
        const double s = enginebench::seconds([&] {
            bad = enginebench::nativeWriteVerify(extended, 0x800) +
                  enginebench::nativeWriteVerify(expanded, 0x2000) +
                  enginebench::nativeWriteVerify(base, 0x8000);
        });
        benchmark::DoNotOptimize(bad);
        state.SetIterationTime(s);
        nativeSeconds += s;
        ++nativeRuns;
    }
}

BENCHMARK(BM_TestAllMemoryCycleAt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TestAllMemoryCycleAtOnTheProcessor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_NativeWriteVerifyAtMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--checked") == 0)
            checkedPath = true;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (cycleRuns > 0 && nativeRuns > 0) {
        std::printf("full at cycle%s / native write-then-verify of the same 3.6 MB: %.2fx (target <= 2x)\n",
                    checkedPath ? " (checked path)" : "",
                    (cycleSeconds / cycleRuns) / (nativeSeconds / nativeRuns));
    }
    return 0;
}
