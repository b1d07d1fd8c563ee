// Memory above 1 MB on an AT and the firmware's block move (INT 15h AH=87h),
// the only way a real-mode program reaches it.
#pragma once

#include <cstdint>
#include <vector>

#include "vpc/common/bus.h"
#include "vpc/fault.h"
#include "vpc/machine_config.h"
#include "vpc/memory/cell_faults.h"
#include "vpc/memory/zeroed_bytes.h"

namespace vpc {

// One segment descriptor of the 48-byte move table (80286 layout; byte 7
// carries bits 24-31 of the base for 386 firmware).
struct MoveDescriptor {
    uint16_t limit = 0;
    uint32_t base = 0;  // as the firmware and processor take it
    uint8_t access = 0;
    uint32_t requested = 0;  // as the program wrote it: 24 bits and byte 7
};

class ExtendedMemory {
public:
    // Virtual time of one block move (see extended_memory.cpp).
    static constexpr uint64_t kMoveOverheadCycles = 3000;
    static constexpr uint64_t kMoveCyclesPerWord = 4;

    static constexpr uint32_t kBase = 0x100000;
    static constexpr uint32_t kBlockBytes = 4096;
    static constexpr uint16_t kMaxWords = 0x8000;  // one 64 KB segment
    // Offsets in the descriptor table (ES:SI), 8 bytes per descriptor.
    static constexpr uint32_t kTableDescriptor = 8;  // filled in by the firmware
    static constexpr uint32_t kSourceDescriptor = 16;
    static constexpr uint32_t kTargetDescriptor = 24;
    static constexpr uint32_t kCodeDescriptor = 32;  // filled in by the firmware
    static constexpr uint8_t kDataAccess = 0x93;     // present, ring 0, writable data, accessed

    // Statuses of AH=87h.
    static constexpr uint8_t kMoveOk = 0x00;
    static constexpr uint8_t kMoveParity = 0x01;
    static constexpr uint8_t kMoveException = 0x02;
    static constexpr uint8_t kMoveGateA20 = 0x03;
    static constexpr uint8_t kNoService = 0x86;  // PC/XT firmware

    ExtendedMemory(Bus& bus, const MachineConfig& config);
    void addFault(const Fault& fault);  // extended, parityExtended, moveStatus, the cell models above 1 MB
    void armFaults(uint64_t tick);      // wakes the late ones due by tick
    uint16_t sizeK() const;
    // The 64 KB the program runs in: a bank that holds it keeps its rows refreshed.
    void setRunningImage(uint32_t linear) { cells_.setRunningImage(linear); }

    // AH=87h: CX=wordCount, ES:SI = the descriptor table at tableLinear, read through the Bus.
    uint8_t moveBlock(uint16_t wordCount, uint32_t tableLinear);

    // One byte as the memory itself answers an access above 1 MB, faults and
    // cell models applied (parity set on a parity error): for reference
    // tests run straight on the memory.
    uint8_t read8(uint32_t physical, bool& parity);
    void write8(uint32_t physical, uint8_t value);

    // Direct view for tests: byte at a 24-bit physical address >= 100000h (FFh if not installed).
    uint8_t peek(uint32_t physical) const;
    void poke(uint32_t physical, uint8_t value);

private:
    struct WordFault {
        uint32_t address;
        uint16_t mask;
        FaultMode mode;
        uint32_t remaining;
        bool permanent;
        bool hitThisMove;
        Dormancy late;
    };
    struct ParityFault {
        uint32_t address;
        Dormancy late;
    };
    struct StatusFault {
        uint16_t block;
        uint8_t status;
        uint32_t remaining;
        bool permanent;
        Dormancy late;
    };

    MoveDescriptor readDescriptor(uint32_t linear);
    void writeDescriptor(uint32_t linear, const MoveDescriptor& descriptor);
    bool loadSegment(uint32_t descriptorLinear, const MoveDescriptor& descriptor, bool target);
    bool rangeInstalled(uint32_t physical, uint32_t bytes) const;
    bool injectedStatus(const MoveDescriptor& source, const MoveDescriptor& target, uint32_t bytes,
                        uint8_t& status);
    bool faultsIn(uint32_t physical, uint32_t bytes) const;
    uint8_t* directRange(uint32_t physical, uint32_t bytes, bool forWrite);
    uint8_t rawRead(uint32_t physical);
    uint8_t readByte(uint32_t physical, bool& parity);
    void writeByte(uint32_t physical, uint8_t value);

    Bus& bus_;
    bool present_;          // AT firmware
    uint32_t addressMask_;  // 24 address lines on the 80286, 32 from the 80386
    bool highBase_;         // the firmware takes descriptor byte 7
    uint16_t sizeK_;
    uint32_t baseRamBytes_;
    ZeroedBytes memory_;  // sizeK_ * 1024 bytes from 100000h
    std::vector<WordFault> wordFaults_;
    std::vector<ParityFault> parityFaults_;
    std::vector<StatusFault> statusFaults_;
    CellFaults cells_;
};

}  // namespace vpc
