// Shared by the engine benchmarks: one engine call timed inside a fresh
// virtual PC, and the same pattern written and verified natively.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "machine/machine.h"
#include "machine/system_ports.h"
#include "program_access.h"
#include "screen/console.h"
#include "shell/entry.h"
#include "shell/startup_survey.h"
#include "state/machine_profile.h"
#include "vpc/presets.h"
#include "vpc/virtual_pc.h"

namespace enginebench {

inline const std::function<double()>* currentBody = nullptr;
inline double lastSeconds = 0;

inline int timedEntry(int16_t, const char* const*) {
    resetProgram();
    runStartupSurvey(programState());
    programState()->run.cycleNumber = 1;  // as inside a test run's first cycle
    // The menu masks the NMI before a test while parity checking is on.
    ::maskNmi(programState()->machine.atHardware != 0);
    lastSeconds = (*currentBody)();
    return 0;
}

// Host seconds that body reports for its timed part, on a fresh machine.
inline double timeInMachine(const char* preset, const std::function<double()>& body) {
    vpc::VirtualPc pc(*vpc::findPreset(preset));
    currentBody = &body;
    vpc::RunResult r = pc.run(timedEntry, {"MEMSIFT"});
    currentBody = nullptr;
    if (r.how == vpc::RunEnd::crash)
        std::fprintf(stderr, "crash: %s\n", r.reason.c_str());
    return lastSeconds;
}

template <typename F>
double seconds(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline uint16_t step(uint16_t w) {
    uint16_t p = static_cast<uint16_t>(uint32_t(w) * 0x0E5Du);
    return static_cast<uint16_t>((p << 1) | (p >> 15));
}

// Writes then verifies units of `unitWords` words, each from its own seed,
// highest unit first, as the engines do; returns the mismatches (0).
inline uint32_t nativeWriteVerify(std::vector<uint16_t>& memory, uint32_t unitWords) {
    uint32_t units = static_cast<uint32_t>(memory.size() / unitWords);
    for (uint32_t u = units; u-- > 0;) {
        uint16_t w = static_cast<uint16_t>(u + 1);
        for (uint32_t i = 0; i < unitWords; ++i, w = step(w))
            memory[u * unitWords + i] = w;
    }
    uint32_t bad = 0;
    for (uint32_t u = units; u-- > 0;) {
        uint16_t w = static_cast<uint16_t>(u + 1);
        for (uint32_t i = 0; i < unitWords; ++i, w = step(w))
            bad += memory[u * unitWords + i] != w;
    }
    return bad;
}

}  // namespace enginebench
