// One native run of a loop from its head, and all that a run sees of the
// engine: the registers, the slice's budget, memory by the paths the
// emulator's own accesses take, the services a run may serve, and the
// run's end (its count, its registers, the emulator on in the same slice).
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
    using LoopRegisters = Engine::LoopRegisters;

    LoopRun(Engine& engine, uint32_t loopHead, const std::array<uint16_t, 4>& dataAddresses)
        : head(loopHead), operands(dataAddresses), e_(engine) {}
    const uint32_t head;                      // linear
    const std::array<uint16_t, 4>& operands;  // the data addresses the loop's code holds

    // Registers as the emulator holds them.
    uint16_t reg(int id) { return e_.reg(id); }
    uint32_t reg32(int id) { return e_.reg32(id); }
    void setReg(int id, uint16_t value) { e_.setReg(id, value); }
    void setReg32(int id, uint32_t value) { e_.setReg32(id, value); }
    LoopRegisters loopRegisters() { return e_.loopRegisters(); }

    // Instructions the slice has left, and those counted so far outside an end.
    uint64_t budget() const { return e_.limit - e_.executed; }
    void count(uint64_t instructions) { e_.executed += instructions; }

    // Memory: host bytes, and which way each access must take.
    uint8_t* host() { return e_.pc.memory().hostBytes(); }
    bool plainData(uint32_t linear, uint32_t bytes) const { return e_.plainData(linear, bytes); }
    bool plainRead(uint32_t linear) const { return e_.plainRead(linear); }
    bool watchedWithin(uint32_t start, uint32_t bytes) const { return e_.watchedWithin(start, bytes); }
    const Engine::PageBytes& pageAt(uint32_t linear) const { return e_.pageBytes[linear >> 12]; }
    WordAccess wordAccess(uint32_t linear, bool write, uint32_t dataLow, uint32_t dataHigh) const {
        return e_.wordAccess(linear, write, head, dataLow, dataHigh);
    }
    uint16_t readWord(uint32_t linear, WordAccess access) { return e_.readWord(linear, access); }
    void writeWord(uint32_t linear, WordAccess access, uint16_t value) {
        e_.writeWord(linear, access, value);
    }
    bool checkBlocks() const { return e_.checkBlocks; }

    // The services a run serves itself, by the hooks' rules.
    bool servedAtOnce(uint8_t vector) { return e_.servedAtOnce(vector); }
    uint16_t serveAtOnce(uint8_t vector, ProcessorRegisters& r, uint16_t flags) {
        return e_.serveAtOnce(vector, r, flags);
    }
    bool stackPasses(uint16_t cs, uint16_t ss, uint16_t sp) const { return e_.stackPasses(cs, ss, sp); }

    // The end: spent instructions counted, the registers given back, the
    // emulator on from resumeAt. False when nothing ran.
    bool end(uint64_t spent, uint32_t resumeAt, const LoopRegisters& x, uint16_t esBefore) {
        return e_.endNativeRun(spent, resumeAt, x, esBefore);
    }
    void syncRegisters(const LoopRegisters& x, uint16_t esBefore) { e_.syncRegisters(x, esBefore); }
    // The end of a run that set its registers itself and counted its instructions.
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
bool runCheckLoop(LoopRun& run);
bool runBenchmarkLoop(LoopRun& run);
bool runTickWaitLoop(LoopRun& run);
bool runTextLoop(LoopRun& run);
bool runFormatLoop(LoopRun& run);
bool runFill8086Loop(LoopRun& run);
bool runCompare8086Loop(LoopRun& run);

}  // namespace vpc
