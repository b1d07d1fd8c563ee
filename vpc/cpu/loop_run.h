// One native run of a loop from its head, and all that a run sees of the
// engine: the registers, the slice's budget, memory by the paths the
// emulator's own accesses take, and the run's end (the emulator on in the
// same slice).
// Only with libunicorn.
#pragma once

#include <array>
#include <cstdint>

#include "vpc/cpu/processor_engine.h"

namespace vpc {

class LoopRun {
public:
    using Engine = EmulatedProcessor::Engine;
    using WordAccess = Engine::WordAccess;

    LoopRun(Engine& engine, uint32_t loopHead, const std::array<uint16_t, 4>& dataAddresses)
        : head(loopHead), operands(dataAddresses), e_(engine) {}
    const uint32_t head;                      // linear
    const std::array<uint16_t, 4>& operands;  // the data addresses the loop's code holds

    // Registers as the emulator holds them.
    uint16_t reg(int id) { return e_.reg(id); }
    uint32_t reg32(int id) { return e_.reg32(id); }
    void setReg(int id, uint16_t value) { e_.setReg(id, value); }
    void setReg32(int id, uint32_t value) { e_.setReg32(id, value); }

    // Instructions the slice has left, and those counted so far outside an end.
    uint64_t budget() const { return e_.limit - e_.executed; }
    void count(uint64_t instructions) { e_.executed += instructions; }

    // Memory: host bytes, and which way each access must take.
    uint8_t* host() { return e_.pc.memory().hostBytes(); }
    bool plainData(uint32_t linear, uint32_t bytes) const { return e_.plainData(linear, bytes); }
    WordAccess wordAccess(uint32_t linear, bool write, uint32_t dataLow, uint32_t dataHigh) const {
        return e_.wordAccess(linear, write, head, dataLow, dataHigh);
    }
    uint16_t readWord(uint32_t linear, WordAccess access) { return e_.readWord(linear, access); }
    void writeWord(uint32_t linear, WordAccess access, uint16_t value) {
        e_.writeWord(linear, access, value);
    }

    // The end of a run that set its registers and counted its instructions:
    // the emulator on from resumeAt, in the same slice.
    bool goOnAt(uint32_t resumeAt) {
        e_.sliceGoesOn = true;
        e_.resumeFrom(resumeAt);
        return true;
    }

private:
    Engine& e_;
};

// The runs, one per loop of the table (native_loops.cpp), by family.
bool runFillLoop(LoopRun& run);
bool runCompareLoop(LoopRun& run);
bool runPlaceLoop(LoopRun& run);
bool runBenchmarkLoop(LoopRun& run);
bool runMarchUpLoop(LoopRun& run);
bool runMarchDownLoop(LoopRun& run);
bool runMarchReadUpLoop(LoopRun& run);

}  // namespace vpc
