// Host time the virtual PC spends on the survey's benchmark loop, per
// modelled instruction, with the ticks and performance index each preset
// gets from the timing model.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "program_access.h"
#include "shell/startup_survey.h"
#include "vpc/presets.h"
#include "vpc/virtual_pc.h"

namespace {

constexpr double kPasses = 65535;
constexpr double kInstructionsPerPass = 8;  // MOV, XOR, IMUL, IDIV, MOV, ROL, DEC, JNZ

uint32_t measuredTicks = 0;

int benchmarkEntry(int16_t, const char* const*) {
    measuredTicks = measureBenchmarkTicks(programState());
    return 0;
}

void BM_SurveyBenchmarkLoop(benchmark::State& state, const vpc::MachineConfig* config) {
    double seconds = 0;
    for (auto _ : state) {
        vpc::VirtualPc pc(*config);
        auto start = std::chrono::steady_clock::now();
        pc.run(benchmarkEntry, {"MEMSIFT"});
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    state.counters["ticks"] = measuredTicks;
    state.counters["rpi"] = measuredTicks ? 138.0 / measuredTicks : 0;
    state.counters["host_ns_per_instruction"] = seconds * 1e9 / (kPasses * kInstructionsPerPass);
}

int registerAll() {
    for (const vpc::MachineConfig& c : vpc::machinePresets()) {
        benchmark::RegisterBenchmark(("SurveyBenchmarkLoop/" + c.name).c_str(), BM_SurveyBenchmarkLoop, &c)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
