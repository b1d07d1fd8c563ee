// Faults injected into the modelled hardware.
#pragma once

#include <cstdint>

namespace vpc {

enum class FaultKind {
    base,        // word at a base linear address
    extended,    // word at a 24-bit physical address >= 100000h
    expanded,    // word at page:offset of the expanded-memory board
    parityBase,  // reading that byte latches the parity check
    parityExpanded,
    parityExtended,  // a block move reading that byte answers 01h
    latchParity,     // latch set from power-on
    latchIoCheck,
    moveStatus,  // block move to/from a 4 KB block answers a status
    emmStatus,   // manager answers a function with a status
};

enum class FaultMode { flip, stuck0, stuck1 };

struct Fault {
    FaultKind kind = FaultKind::base;
    uint32_t address = 0;  // base, extended, parity addresses
    uint16_t page = 0;     // expanded
    uint16_t offset = 0;   // expanded, within the 16 KB page
    uint16_t mask = 0;
    FaultMode mode = FaultMode::flip;
    uint32_t count = 0;    // 0 = permanent, else the first COUNT occurrences
    uint16_t block = 0;    // moveStatus
    uint8_t status = 0;    // moveStatus, emmStatus
    uint8_t function = 0;  // emmStatus
    // Machine time before the fault appears; 0 from power-on. The board
    // turns it into appearTick, the BIOS tick it appears at.
    uint32_t appearSeconds = 0;
    uint64_t appearTick = 0;
};

// A fault that appears late waits, dormant, until the board arms it: the
// memory keeps its page watched from the start and only ignores it.
struct Dormancy {
    uint64_t appearTick = 0;
    bool dormant = false;
};
inline Dormancy dormancyOf(const Fault& fault) {
    return {fault.appearTick, fault.appearTick != 0};
}
// Wakes the records whose tick has come.
template <typename Records>
void armDue(Records& records, uint64_t tick) {
    for (auto& r : records) {
        if (r.late.dormant && r.late.appearTick <= tick)
            r.late.dormant = false;
    }
}

// The bits of mask as a faulty cell reads them back.
inline uint8_t applyFaultMode(uint8_t value, uint8_t mask, FaultMode mode) {
    switch (mode) {
        case FaultMode::flip:
            return static_cast<uint8_t>(value ^ mask);
        case FaultMode::stuck0:
            return static_cast<uint8_t>(value & ~mask);
        case FaultMode::stuck1:
            return static_cast<uint8_t>(value | mask);
    }
    return value;
}

}  // namespace vpc
