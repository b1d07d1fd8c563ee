// What a device of the virtual PC sees of the rest of the machine: memory
// below 1 MB as the processor sees it, virtual time, the trace, and the way
// to end the run as a crash. The core implements it; devices take it by reference.
#pragma once

#include <cstdint>
#include <string>

#include "vpc/trace.h"

namespace vpc {

class Bus {
public:
    virtual ~Bus() = default;
    // Linear addresses below 1 MB (wrapped by the caller or here). Reads apply
    // injected faults and parity faults; writes are checked by the strictness rules.
    virtual uint8_t read8(uint32_t linear) = 0;
    virtual void write8(uint32_t linear, uint8_t value) = 0;
    // [linear, linear + bytes) as one host range when no access there needs
    // watching (no fault, guard or device), so that a device may copy it
    // at once; null otherwise, and then byte by byte it must go.
    virtual uint8_t* directBytes(uint32_t /*linear*/, uint32_t /*bytes*/, bool /*forWrite*/) {
        return nullptr;
    }
    // Charge processor cycles of virtual time (timer ticks may fall due).
    virtual void chargeCycles(uint64_t cycles) = 0;
    virtual uint64_t ticks() const = 0;         // BIOS ticks since power-on
    virtual double virtualSeconds() const = 0;  // since power-on
    // Sets the memory parity-check latch (port 61h/62h bit 7), as a parity
    // error seen by the memory hardware does.
    virtual void latchParity() = 0;
    virtual void trace(TraceEvent event) = 0;
    // Ends the run as a machine crash with a one-line reason; never returns.
    [[noreturn]] virtual void crash(const std::string& reason) = 0;
};

}  // namespace vpc
