// What the emulated processor needs of the machine around it, and all it
// sees of it: the memory, the residents its code reaches, the clock, the
// ports and the firmware's services at register level. The board
// implements it; a test can stand in for the board with a small one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vpc/firmware/residents.h"
#include "vpc/memory/expanded_memory_manager.h"
#include "vpc/memory/memory_map.h"
#include "vpc/processor/cpu_timing.h"
#include "vpc/processor/processor_registers.h"

namespace vpc {

class ProcessorBoard {
public:
    virtual MemoryMap& memory() = 0;
    virtual ExpandedMemoryManager& expandedBoard() = 0;
    virtual const Residents& residents() const = 0;
    virtual const CpuTiming& timing() const = 0;
    // The floppy image the machine booted from; empty when DOS loaded the program.
    virtual const std::vector<uint8_t>& floppy() const = 0;
    bool bootedFromFloppy() const { return !floppy().empty(); }
    // Tests and benchmarks: every instruction on the emulator, no native loop.
    virtual bool everyInstructionEmulated() const = 0;

    // Time: the cycle count, when the next event falls due, and the
    // cycles the processor spent (which serves events that fell due).
    virtual uint64_t cycles() const = 0;
    virtual uint64_t nextEventCycle() const = 0;
    virtual void charge(uint64_t cycles) = 0;

    // The processor's interrupt flag as its code leaves it.
    virtual void setProcessorInterrupts(bool enabled) = 0;
    // While set, hardware interrupts wait for the processor to take them
    // between instructions; while clear (the firmware at work), the board
    // serves them itself.
    virtual void setInterruptsToProcessor(bool toProcessor) = 0;
    // A hardware interrupt the processor takes now: its vector.
    virtual bool takeHardwareInterrupt(uint8_t& vector) = 0;

    // INT vector with the caller's registers, at register level.
    virtual void serveInterrupt(uint8_t vector, ProcessorRegisters& registers) = 0;
    // The code reached a service entry; false: the firmware's wait loop
    // goes round once more, with interrupts enabled.
    virtual bool serveEntry(const Entry& entry, ProcessorRegisters& registers) = 0;
    virtual uint8_t inPort(uint16_t port) = 0;
    virtual void outPort(uint16_t port, uint8_t value) = 0;

    // Tests: the board's clock and what waits to fall due, kept; the
    // function puts them back, so that a checked run goes again from the
    // same moment (memory and registers are the processor's to keep).
    virtual std::function<void()> keepMoment() = 0;

    [[noreturn]] virtual void jumpToResetEntry() = 0;
    // Ends the run as a machine crash with a one-line reason.
    [[noreturn]] virtual void crash(const std::string& reason) = 0;

protected:
    ~ProcessorBoard() = default;
};

}  // namespace vpc
