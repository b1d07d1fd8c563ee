// Wall time of the start-up survey's benchmark on the pc preset when
// virtual time is paced to the wall clock, as the terminal paces it.
//
// The pc preset is the reference machine: its benchmark loop takes 138
// ticks (7.6 s) of virtual time, so at speed 1 it should take as long on the
// wall clock. The span measured is the one in which the screen shows
// "Computing Relative Performance Index" (the memory probe and the loop).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/terminal_pacing.h"
#include "shell/entry.h"
#include "vpc/presets.h"
#include "vpc/virtual_pc.h"

namespace {

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool rowStartsWith(const vpc::Screen& screen, int row, const char* text) {
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i) {
        if (screen.cells[row * 80 + i].character != static_cast<uint8_t>(text[i]))
            return false;
    }
    return true;
}

// Paces like the terminal and notes when the survey's message comes and goes;
// stops the run at the menu's first key wait.
class SurveyWatch : public vpc::Frontend {
public:
    SurveyWatch(vpc::VirtualPc& pc, double speed) : pc_(pc), pacer_(speed) {}

    bool poll(bool waitingForKey) override {
        const vpc::Screen screen = pc_.screen();
        const bool computing = rowStartsWith(screen, 8, "Computing Relative Performance Index");
        if (computing && startWall < 0)
            mark(startWall, startTicks);
        if (!computing && startWall >= 0 && endWall < 0)
            mark(endWall, endTicks);
        if (waitingForKey)
            return false;
        const double wait = pacer_.secondsToWait(pc_.virtualSeconds(), wallSeconds());
        if (wait >= 0.002)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        return true;
    }

    double startWall = -1, endWall = -1;
    uint64_t startTicks = 0, endTicks = 0;

private:
    void mark(double& wall, uint64_t& ticks) {
        wall = wallSeconds();
        ticks = pc_.ticks();
    }

    vpc::VirtualPc& pc_;
    host::Pacer pacer_;
};

void BM_SurveyBenchmarkPacedPc(benchmark::State& state) {
    const double speed = static_cast<double>(state.range(0));
    double wall = 0;
    uint64_t ticks = 0;
    for (auto _ : state) {
        vpc::VirtualPc pc(*vpc::findPreset("pc"));
        SurveyWatch watch(pc, speed);
        pc.setFrontend(&watch);
        resetProgram();
        pc.run(memsiftMain, {"MEMSIFT"});
        if (watch.startWall < 0 || watch.endWall < 0) {
            state.SkipWithError("the survey message was not seen coming and going");
            break;
        }
        wall = watch.endWall - watch.startWall;
        ticks = watch.endTicks - watch.startTicks;
        state.SetIterationTime(wall);
    }
    state.counters["wall_s"] = wall;
    state.counters["wall_ticks"] = wall * 1193182.0 / 65536.0;  // BIOS ticks of 54.9 ms
    state.counters["virtual_ticks"] = static_cast<double>(ticks);
}

BENCHMARK(BM_SurveyBenchmarkPacedPc)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
