// The fault models of the memory-test literature, on the cells behind one
// region of memory (base RAM, or extended memory): transition, coupling and
// address-decoder faults of single cells, a stuck parity cell, and the
// faults of a whole bank or bus (a stuck chip address line, a stuck data
// line, a dead bank, a stopped refresh). The region's bytes are the cells'
// true contents; every access to a page the model touches comes here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vpc/fault.h"
#include "vpc/machine_config.h"

namespace vpc {

class CellFaults {
public:
    // Addresses [start, start + bytes) are cells[address - start].
    CellFaults(uint32_t start, uint32_t bytes, const std::vector<MemoryBank>& banks);

    void add(const Fault& fault);  // a kind isCellModel() names
    void arm(uint64_t tick);
    bool any() const { return !faults_.empty() || refreshStopped_; }
    // A stopped refresh and no other model: a block of bytes then needs
    // only its rows refreshed (refreshRange) before it moves as it is.
    bool refreshOnly() const { return faults_.empty(); }
    void refreshRange(uint8_t* cells, uint32_t first, uint32_t bytes, double seconds);
    // Whether the model decides some access within the 4 KB page at address.
    bool touchesPage(uint32_t address) const {
        const uint32_t i = (address - start_) >> 12;
        return address >= start_ && i < pages_.size() && pages_[i];
    }
    // The first address of every such page.
    std::vector<uint32_t> touchedPages() const;

    // An access as the memory hardware makes it, at machine time `seconds`:
    // a read (parityError set when the byte's parity check fails) and a write.
    uint8_t read(uint8_t* cells, uint32_t address, double seconds, bool& parityError);
    void write(uint8_t* cells, uint32_t address, uint8_t value, double seconds);
    // What a read would give, with no refresh and no parity check.
    uint8_t peek(const uint8_t* cells, uint32_t address) const;
    // The first fault present from power-on that a pattern test of
    // [start_, start_ + bytes) finds (writing both values of every cell and
    // both parities of every byte), or null: a stopped refresh it does not.
    const Fault* foundWithin(uint32_t bytes) const;

    // Where the program runs: the processor's fetches from its 64 KB touch
    // every row of the bank (or banks) under it within milliseconds, so a
    // stopped refresh never fades them.
    void setRunningImage(uint32_t linear) {
        runningImage_ = linear;
        imageRuns_ = true;
    }

private:
    struct Record {
        Fault fault;
        Dormancy late;
    };
    struct BankRows {
        std::vector<double> lastAccess;  // per row, machine seconds
    };

    const MemoryBank* bankAt(uint32_t address) const;
    bool deadAt(uint32_t address) const;  // in a bank that does not respond
    // What the cells give at address, through the decoders to cell.
    uint8_t valueAt(const uint8_t* cells, uint32_t address, uint32_t cell) const;
    uint32_t cellAddress(uint32_t address) const;  // through the decoders
    bool held(uint32_t address) const { return address - start_ < bytes_; }
    void markPages(uint32_t first, uint32_t bytes);
    uint8_t stuckLines(uint32_t address, uint8_t value) const;
    void refresh(uint8_t* cells, uint32_t address, double seconds);
    double holdSeconds(uint32_t address, uint8_t bit) const;

    uint32_t start_, bytes_;
    std::vector<MemoryBank> banks_;
    std::vector<Record> faults_;
    std::vector<uint8_t> pages_;
    std::vector<BankRows> rows_;  // per bank, when a refresh stop is modelled
    uint32_t refreshSeconds_ = 0;
    uint32_t runningImage_ = 0;
    bool imageRuns_ = false;
    bool refreshStopped_ = false;
    Dormancy refreshLate_;
};

// The parity bit an odd-parity memory stores beside a byte.
inline uint8_t oddParityBit(uint8_t value) {
    return uint8_t((__builtin_popcount(value) & 1) == 0);
}

}  // namespace vpc
