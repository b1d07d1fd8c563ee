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
    // The memory-test literature's fault models, in base or extended memory
    // (Fault::extendedRegion), one cell being one bit of one byte:
    transition,   // the cell cannot rise (value 1) or fall (value 0)
    coupling,     // a write of the aggressor cell disturbs the victim, or its state forces it
    decoder,      // the byte address reaches another byte's cells; its own are reached by none
    parityCell,   // the byte's parity cell is stuck at value
    addressLine,  // a bank's multiplexed chip address line stuck at value (base memory)
    dataLine,     // a data line of the bus stuck at value for every bank, or every bank but the
                  // driver's (Fault::driven): a chip there keeps driving the line
    deadBank,     // a bank that does not respond: reads float, writes are lost (base memory)
    refreshStop,  // refresh stops: a row left unaccessed fades to 0, from `seconds` on
};

// How a coupling fault's aggressor acts on its victim.
enum class Coupling : uint8_t {
    invertOnRise,  // inv-up
    invertOnFall,  // inv-down
    rise0,         // up0: a rising write forces the victim to 0
    rise1,
    fall0,
    fall1,
    state00,  // st00: while the aggressor holds 0, the victim reads 0
    state01,
    state10,
    state11,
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
    // The fault models' cells and banks. address.bit is the cell (the
    // aggressor of a coupling); other.otherBit the victim, or the byte a
    // decoder fault reaches.
    bool extendedRegion = false;
    uint8_t bit = 0;
    uint32_t other = 0;
    uint8_t otherBit = 0;
    Coupling coupling = Coupling::invertOnRise;
    uint8_t value = 0;     // transition: 1 cannot rise, 0 cannot fall; stuck levels
    uint16_t bank = 0;     // in MachineConfig::memoryBanks
    uint8_t line = 0;      // chip address line, or data line of the bus
    bool driven = false;   // dataLine: a chip of `bank` drives it, so that bank reads right
    uint32_t seconds = 0;  // refreshStop
};

// Whether a kind is one the memory's cell model decides (cell_faults.h).
inline bool isCellModel(FaultKind kind) {
    return kind >= FaultKind::transition;
}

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
