// Host time of one "test all memory" cycle (menu key 7) on the at preset at
// full speed, against the virtual time that the cycle represents.
//
// The survey and menu before the cycle are measured alone and subtracted,
// so the figures are those of the cycle itself.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "shell/entry.h"
#include "vpc/presets.h"
#include "vpc/virtual_pc.h"

namespace {

struct RunCost {
    double hostSeconds;
    double virtualSeconds;
};

// The at preset with the keys typed at the menu; the run ends when the
// keys are used up at the next prompt.
RunCost runAt(const std::vector<vpc::ScriptKey>& keys) {
    vpc::VirtualPc pc(*vpc::findPreset("at"));
    pc.setKeyScript(keys);
    resetProgram();
    const auto start = std::chrono::steady_clock::now();
    const vpc::RunResult result = pc.run(memsiftMain, {"MEMSIFT"});
    const auto end = std::chrono::steady_clock::now();
    if (result.how != vpc::RunEnd::keysUsedUp)
        std::fprintf(stderr, "unexpected end of run: %s\n", result.reason.c_str());
    return {std::chrono::duration<double>(end - start).count(), pc.virtualSeconds()};
}

void BM_TestAllMemoryCycleAt(benchmark::State& state) {
    const vpc::ScriptKey key7{{0x08, '7'}};
    double host = 0, virt = 0;
    for (auto _ : state) {
        const RunCost menuOnly = runAt({});
        const RunCost withCycle = runAt({key7});
        host = withCycle.hostSeconds - menuOnly.hostSeconds;
        virt = withCycle.virtualSeconds - menuOnly.virtualSeconds;
        state.SetIterationTime(host);
    }
    state.counters["host_s"] = host;
    state.counters["virtual_s"] = virt;
    state.counters["times_faster"] = host > 0 ? virt / host : 0;
}

BENCHMARK(BM_TestAllMemoryCycleAt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
