// The expanded-memory board and its manager (INT 67h, LIM EMS 4.0 subset): a
// pool of 16 KB board pages handed out to handles and mapped into the four
// windows of the page frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "src/machine/machine.h"
#include "vpc/common/bus.h"
#include "vpc/fault.h"
#include "vpc/machine_config.h"
#include "vpc/memory/zeroed_bytes.h"

namespace vpc {

// Statuses in AH, as the Expanded Memory Specification numbers them.
namespace emm {
inline constexpr uint8_t kOk = 0x00;
inline constexpr uint8_t kSoftwareError = 0x80;
inline constexpr uint8_t kHardwareError = 0x81;
inline constexpr uint8_t kBadHandle = 0x83;
inline constexpr uint8_t kBadFunction = 0x84;
inline constexpr uint8_t kNoHandles = 0x85;
inline constexpr uint8_t kContextSaved = 0x86;
inline constexpr uint8_t kMoreThanTotal = 0x87;
inline constexpr uint8_t kMoreThanFree = 0x88;
inline constexpr uint8_t kZeroPages = 0x89;
inline constexpr uint8_t kBadLogicalPage = 0x8A;
inline constexpr uint8_t kBadPhysicalPage = 0x8B;
inline constexpr uint8_t kAlreadySaved = 0x8D;
inline constexpr uint8_t kNothingSaved = 0x8E;
inline constexpr uint8_t kBadSubfunction = 0x8F;
inline constexpr uint8_t kCorruptMap = 0xA3;
}  // namespace emm

struct EmmPageMapResult {
    uint8_t status;     // AH
    uint8_t sizeBytes;  // AL, subfunction 03h only
};

class ExpandedMemoryManager {
public:
    static constexpr uint32_t kPageBytes = 16 * 1024;
    static constexpr uint8_t kPhysicalPages = 4;
    static constexpr uint16_t kMaxHandles = 255;    // handles 1..255; 0 is never handed out
    static constexpr uint16_t kOsHandle = 0;        // EMS 4.0: the operating system's, when configured
    static constexpr uint16_t kUnmapPage = 0xFFFF;  // logical page for 44h that unmaps a window
    static constexpr uint64_t kCallCycles = 250;    // the manager's own work in one call

    ExpandedMemoryManager(Bus& bus, const MachineConfig& config);
    void addFault(const Fault& fault);  // expanded, parityExpanded, emmStatus
    void armFaults(uint64_t tick);      // wakes the late ones due by tick
    bool installed() const { return installed_; }

    // INT 67h functions (memory arguments are linear addresses below 1 MB, through the Bus).
    ::EmmFrame getPageFrame();                                                     // 41h
    ::EmmPageCounts getPageCounts();                                               // 42h
    ::EmmAllocation allocatePages(uint16_t pages);                                 // 43h
    uint8_t mapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle);  // 44h
    uint8_t deallocatePages(uint16_t handle);                                      // 45h
    uint8_t savePageMap(uint16_t handle);                                          // 47h
    uint8_t restorePageMap(uint16_t handle);                                       // 48h
    ::EmmHandleCount getAllHandlePages(uint32_t tableLinear);                      // 4Dh
    // 4Eh AL=subfunction: 00h get into destination, 01h set from source,
    // 02h both, 03h size; anything else 8Fh.
    EmmPageMapResult pageMapFunction(uint8_t subfunction, uint32_t sourceLinear, uint32_t destinationLinear);
    uint8_t getPageMap(uint32_t destinationLinear);  // 4E00h
    uint8_t setPageMap(uint32_t sourceLinear);       // 4E01h
    uint16_t pageMapBytes() const;                   // size of the state 4E00h writes

    // The processor's view of the page frame (4 windows of 16 KB at emsFrame:0000).
    bool inFrame(uint32_t linear) const;
    uint8_t frameRead8(uint32_t linear);  // FFh where no page is mapped
    uint16_t frameRead16(uint32_t linear);
    void frameWrite8(uint32_t linear, uint8_t value);
    void frameWrite16(uint32_t linear, uint16_t value);
    uint32_t frameLinear() const { return frameLinear_; }
    uint32_t frameBytes() const { return installed_ ? kPageBytes * kPhysicalPages : 0; }
    // The 4 KB of the board a frame page shows, for the memory map's direct
    // pages: null when no page is mapped there, or (for reads) when the
    // board page has faults to apply.
    uint8_t* directWindow(uint32_t pageLinear, bool forWrite);
    // Called whenever what directWindow answers may have changed.
    void onWindowsChanged(std::function<void()> changed) { windowsChanged_ = std::move(changed); }

    // A handle held by another program; with savedContext, 45h answers 86h until 48h.
    // Returns the handle, or 0 when no handle or not enough free pages are left.
    uint16_t addForeignHandle(uint16_t pages, bool savedContext);

    // Direct view for tests: byte of a board page, bypassing mapping and faults.
    uint8_t peekBoard(uint16_t boardPage, uint16_t offset) const;
    uint16_t boardPageOf(uint16_t handle, uint16_t logicalPage) const;  // kUnmapPage if none

private:
    static constexpr uint16_t kNoPage = 0xFFFF;

    struct Handle {
        bool open = false;
        bool savedContext = false;
        uint16_t savedMap[kPhysicalPages] = {kNoPage, kNoPage, kNoPage, kNoPage};
        std::vector<uint16_t> boardPages;  // indexed by logical page
    };
    struct WordFault {
        uint16_t boardPage;
        uint16_t offset;
        uint16_t mask;
        FaultMode mode;
        uint32_t remaining;
        bool permanent;
        Dormancy late;
    };
    struct ParityFault {
        uint16_t boardPage;
        uint16_t offset;
        Dormancy late;
    };
    struct StatusFault {
        uint8_t function;
        uint8_t status;
        uint32_t remaining;
        bool permanent;
        Dormancy late;
    };

    bool injectedStatus(uint8_t function, uint8_t& status);
    bool validHandle(uint16_t handle) const;
    uint16_t openHandle(uint16_t pages);  // 0 when every handle is taken
    uint16_t freePages() const;
    uint8_t readSlow(uint16_t boardPage, uint16_t offset, uint32_t access);
    void refreshFaultFlags();
    void windowsChanged() {
        if (windowsChanged_)
            windowsChanged_();
    }

    Bus& bus_;
    bool installed_;
    uint16_t frameSegment_;
    uint32_t frameLinear_;
    uint16_t totalPages_;
    ZeroedBytes board_;               // totalPages_ * kPageBytes
    std::vector<bool> pageUsed_;      // board page held by some handle
    std::vector<bool> pageHasFault_;  // board pages that need the slow read path
    std::vector<Handle> handles_;     // index = handle number
    uint16_t map_[kPhysicalPages] = {kNoPage, kNoPage, kNoPage, kNoPage};  // board page per window
    uint32_t accessSerial_ = 0;  // one number per processor access, so a word read counts once
    std::vector<WordFault> wordFaults_;
    std::vector<uint32_t> wordFaultLastAccess_;
    std::vector<ParityFault> parityFaults_;
    std::vector<StatusFault> statusFaults_;
    std::function<void()> windowsChanged_;
};

}  // namespace vpc
