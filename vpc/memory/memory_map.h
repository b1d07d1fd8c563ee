// The 1 MB real-mode address space: RAM as installed, video memory, the
// expanded-memory page frame, the ROM, and the faults injected into base RAM.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "vpc/fault.h"
#include "vpc/machine_config.h"
#include "vpc/memory/cell_faults.h"
#include "vpc/memory/zeroed_bytes.h"

namespace vpc {

class ExpandedMemoryManager;

inline constexpr uint32_t kAddressSpace = 0x100000;
inline constexpr uint32_t kAddressMask = kAddressSpace - 1;
inline constexpr uint32_t kPageMask = 0xFFF;  // within a 4 KB page

inline constexpr uint32_t linearOf(uint16_t segment, uint16_t offset) {
    return ((uint32_t(segment) << 4) + offset) & kAddressMask;
}

class MemoryMap {
public:
    // What the memory tells the rest of the machine.
    struct Listener {
        virtual ~Listener() = default;
        virtual void parityError(uint32_t linear) = 0;
        virtual void guardedWrite(uint32_t linear) = 0;  // into the running program's code or stack
        virtual double machineSeconds() const = 0;       // for the cells' retention
    };

    MemoryMap(const MachineConfig& config, Listener& listener);

    void attachFrame(ExpandedMemoryManager* manager);
    void addFault(const Fault& fault);  // base, parityBase, and the cell models in base memory
    void armFaults(uint64_t tick);      // wakes the late ones due by tick
    // A cell-model fault present from power-on that the firmware's test of
    // the first `bytes` of RAM finds, or null.
    const Fault* foundByPowerOnTest(uint32_t bytes) const { return cells_.foundWithin(bytes); }

    // Processor accesses. A word at offset FFFFh takes its high byte from
    // offset 0 of the same segment, as on the 8086.
    uint8_t read8(uint32_t linear) {
        if (const uint8_t* page = readPage_[linear >> 12])
            return page[linear & kPageMask];
        return slowRead8(linear);
    }
    void write8(uint32_t linear, uint8_t value) {
        if (uint8_t* page = writePage_[linear >> 12]) {
            page[linear & kPageMask] = value;
            return;
        }
        slowWrite8(linear, value);
    }
    uint16_t read16(uint16_t segment, uint16_t offset) {
        uint32_t linear = linearOf(segment, offset);
        const uint8_t* page = readPage_[linear >> 12];
        if (page && offset != 0xFFFF && (linear & kPageMask) != kPageMask) {
            const uint8_t* p = page + (linear & kPageMask);
            return uint16_t(p[0] | (p[1] << 8));
        }
        return slowRead16(segment, offset);
    }
    void write16(uint16_t segment, uint16_t offset, uint16_t value) {
        uint32_t linear = linearOf(segment, offset);
        uint8_t* page = writePage_[linear >> 12];
        if (page && offset != 0xFFFF && (linear & kPageMask) != kPageMask) {
            uint8_t* p = page + (linear & kPageMask);
            p[0] = uint8_t(value);
            p[1] = uint8_t(value >> 8);
            return;
        }
        write8(linear, uint8_t(value));
        write8(linearOf(segment, uint16_t(offset + 1)), uint8_t(value >> 8));
    }

    // Direct pages: a 4 KB page that nothing watches (no fault, no guard, no
    // device deciding byte by byte) is reached through a host pointer; the
    // rest take the checked path above. Mapped expanded pages in the frame
    // are direct too, and follow every change of the mapping.
    //
    // The words from segment:offset that lie in one direct page without
    // leaving the segment (at most maxWords): where they start, how many.
    struct DirectWords {
        uint8_t* bytes;  // null when the first word is not direct
        uint32_t words;
    };
    DirectWords directWords(uint16_t segment, uint16_t offset, uint32_t maxWords, bool forWrite) const;
    // [linear, linear + bytes) below 1 MB as one host range, or null.
    uint8_t* directBytes(uint32_t linear, uint32_t bytes, bool forWrite) const;
    // An emulated processor's view (CPU mode): which pages it may reach
    // straight in host memory, and the checked accesses for the rest.
    enum class ProcessorView : uint8_t { ram, video, rom, frame, absent };
    ProcessorView processorView(uint32_t page) const;
    uint8_t* hostBytes() { return ram_.data(); }
    // Base addresses whose reads a fault or a parity fault changes.
    std::vector<uint32_t> watchedReads() const;
    // Whether the cell model decides the accesses of linear's 4 KB page:
    // a store there must be told to it (settleStore) before anything reads.
    bool modelledPage(uint32_t linear) const { return (flags_[(linear & kAddressMask) >> 12] & kModel) != 0; }
    // A store of count bytes that went straight into the host bytes at
    // linear (the emulator's), whose bytes were before as given: made again
    // through the cell model.
    void settleStore(uint32_t linear, const uint8_t* before, int count);
    // A processor read of count bytes (1, 2 or 4) at linear: what it gets
    // with faults applied (one occurrence per access), latching parity.
    void processorRead(uint32_t linear, uint8_t* values, int count);
    // Reads and writes of pages the processor reaches only through the map.
    uint32_t checkedRead(uint32_t linear, int count);
    void checkedWrite(uint32_t linear, int count, uint32_t value);

    // Tests and benchmarks: every access takes the checked path.
    void forceCheckedPath();
    // The manager's windows changed (a mapping, or a page's faults).
    void refreshFrame();

    // The byte a read would give with the permanent faults, without counting
    // occurrences or touching the parity latch: what running code sees.
    uint8_t settled(uint32_t linear) const;
    bool installed(uint32_t linear) const;  // RAM that responds
    // The same for count bytes from linear (wrapping at 1 MB): into out, or
    // compared with expected (the index of the first byte that differs,
    // count when none does).
    void settled(uint32_t linear, uint8_t* out, uint32_t count) const;
    uint32_t firstSettledDifference(uint32_t linear, const uint8_t* expected, uint32_t count) const;
    // The rest of linear's 4 KB page when its settled bytes are the host's
    // own (nothing watches or decides them), or null.
    const uint8_t* settledRun(uint32_t linear) const {
        if ((flags_[linear >> 12] & kFrame) && frame_ && frameHolds(linear))
            return nullptr;
        return readPage_[linear >> 12] ? readPage_[linear >> 12] + (linear & kPageMask) : nullptr;
    }
    // count bytes from one address to another, ascending, each byte as a
    // processor read and write (REP MOVSB); direct pages at once.
    void copy(uint32_t from, uint32_t to, uint32_t count);

    // The firmware's and loader's own access, below the processor's rules:
    // ROM and video memory included, no faults, no guards.
    uint8_t raw(uint32_t linear) const { return ram_[linear & kAddressMask]; }
    void load(uint32_t linear, uint8_t value) {
        linear &= kAddressMask;
        if (storable(linear))
            ram_[linear] = value;
    }
    void load(uint32_t linear, const uint8_t* bytes, uint32_t count);

    // The program's test of a word of its own data or stack: 0000h and
    // FFFFh written and read back as the processor does, then what the
    // first read gave put back, below the guards (the program's own frames
    // are among them). False, with the read and the value written, where a
    // bit did not hold.
    bool holdsBothValues(uint32_t linear, uint16_t& found, uint16_t& written);

    // The running program's code and stack: writes there are reported.
    void setGuards(uint32_t codeStart, uint32_t codeBytes, uint32_t stackStart, uint32_t stackBytes);
    // The 64 KB the program runs in, which its fetches keep refreshed.
    void setRunningImage(uint32_t linear) {
        cells_.setRunningImage(linear);
        if (imageMoved_)
            imageMoved_(linear);
    }
    // Told of the image too: the memory above 1 MB shares its banks.
    void onImageMoved(std::function<void(uint32_t)> tell) { imageMoved_ = std::move(tell); }

private:
    enum Flag : uint8_t {
        kRam = 1,      // every byte of the page is installed RAM
        kPartial = 2,  // some bytes are installed RAM (ramK not a multiple of 4)
        kRom = 4,
        kVideo = 8,
        kFrame = 16,
        kFault = 32,  // a base fault or parity fault touches the page
        kGuard = 64,
        kModel = 128,  // the cell model decides reads and writes
    };
    struct WordFault {
        uint32_t address;
        uint16_t mask;
        FaultMode mode;
        uint32_t remaining;  // occurrences left when counted
        bool permanent;
        Dormancy late;
    };
    struct ParityFault {
        uint32_t address;
        Dormancy late;
    };

    uint8_t slowRead8(uint32_t linear);
    uint16_t slowRead16(uint16_t segment, uint16_t offset);
    void slowWrite8(uint32_t linear, uint8_t value);
    uint8_t plain(uint32_t linear) const;
    bool frameHolds(uint32_t linear) const;  // out of line: the manager is only declared here
    bool storable(uint32_t linear) const {
        return (flags_[linear >> 12] & (kVideo | kRom)) || installed(linear);
    }  // installed RAM, ROM, video; FFh elsewhere
    uint8_t modelRead(uint32_t linear);
    void storeBelowGuards(uint32_t linear, uint8_t value);
    void applyFaults(const uint32_t* linears, uint8_t* values, int count, bool counted);
    void checkParity(uint32_t linear);
    bool guarded(uint32_t linear) const;
    void refreshFast();
    void refreshPage(uint32_t page);

    Listener& listener_;
    ZeroedBytes ram_;  // the whole address space, 1 MB
    std::array<uint8_t, 256> flags_{};
    std::array<uint8_t*, 256> readPage_{};  // direct pages, null: checked
    std::array<uint8_t*, 256> writePage_{};
    bool checkedOnly_ = false;
    uint32_t ramBytes_;
    std::vector<uint16_t> silentBlocks_;
    ExpandedMemoryManager* frame_ = nullptr;
    uint32_t frameStart_ = 0, frameBytes_ = 0;
    std::vector<WordFault> faults_;
    std::vector<ParityFault> parityFaults_;
    CellFaults cells_;
    std::function<void(uint32_t)> imageMoved_;
    uint32_t codeStart_ = 0, codeBytes_ = 0, stackStart_ = 0, stackBytes_ = 0;
};

}  // namespace vpc
