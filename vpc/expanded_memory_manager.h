// The expanded-memory board and its manager (INT 67h): a pool of 16 KB board
// pages handed out to handles and mapped into the four windows of the page frame.
#pragma once

#include <cstdint>
#include <vector>

#include "src/machine/machine.h"
#include "vpc/bus.h"
#include "vpc/fault.h"
#include "vpc/machine_config.h"

namespace vpc {

class ExpandedMemoryManager {
public:
    static constexpr uint32_t kPageBytes = 16 * 1024;
    static constexpr uint8_t kPhysicalPages = 4;

    ExpandedMemoryManager(Bus& bus, const MachineConfig& config);
    void addFault(const Fault& fault);  // expanded, parityExpanded, emmStatus

    // INT 67h functions (memory arguments are linear addresses below 1 MB, through the Bus).
    machine::EmmFrame getPageFrame();                                              // 41h
    machine::EmmPageCounts getPageCounts();                                        // 42h
    machine::EmmAllocation allocatePages(uint16_t pages);                          // 43h
    uint8_t mapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle);  // 44h
    uint8_t deallocatePages(uint16_t handle);                                      // 45h
    uint8_t restorePageMap(uint16_t handle);                                       // 48h
    machine::EmmHandleCount getAllHandlePages(uint32_t tableLinear);               // 4Dh
    uint8_t getPageMap(uint32_t destinationLinear);                                // 4E00h
    uint8_t setPageMap(uint32_t sourceLinear);                                     // 4E01h
    uint16_t pageMapBytes() const;  // size of the state 4E00h writes

    // The processor's view of the page frame (4 windows of 16 KB at emsFrame:0000).
    bool inFrame(uint32_t linear) const;
    uint8_t frameRead8(uint32_t linear);  // FFh where no page is mapped
    uint16_t frameRead16(uint32_t linear);
    void frameWrite8(uint32_t linear, uint8_t value);
    void frameWrite16(uint32_t linear, uint16_t value);

    // A handle held by another program; with savedContext, 45h answers 86h until 48h.
    uint16_t addForeignHandle(uint16_t pages, bool savedContext);

    // Direct view for tests: byte of a board page, bypassing mapping and faults.
    uint8_t peekBoard(uint16_t boardPage, uint16_t offset) const;

private:
    static constexpr uint16_t kNoPage = 0xFFFF;
    static constexpr uint16_t kMaxHandles = 255;

    struct Handle {
        bool open = false;
        bool savedContext = false;
        uint16_t savedMap[kPhysicalPages] = {kNoPage, kNoPage, kNoPage, kNoPage};
        std::vector<uint16_t> boardPages;  // indexed by logical page
    };
    struct WordFault {
        uint16_t boardPage;
        uint16_t offset;  // even-aligned word start as given
        uint16_t mask;
        FaultMode mode;
        uint32_t remaining;  // 0 = permanent
        bool permanent;
    };
    struct ParityFault {
        uint16_t boardPage;
        uint16_t offset;
    };
    struct StatusFault {
        uint8_t function;
        uint8_t status;
        uint32_t remaining;
        bool permanent;
    };

    bool failCall(uint8_t function, uint8_t& status);
    void charge(uint64_t cycles);
    bool validHandle(uint16_t handle) const;
    uint16_t freePages() const;
    uint16_t takeFreePage();
    int32_t windowOf(uint32_t linear) const;  // -1 outside the frame
    uint8_t readMapped(uint16_t boardPage, uint16_t offset, bool wordRead, uint16_t wordStart);
    uint16_t applyWordFaults(uint16_t boardPage, uint16_t offset, uint16_t value);
    void checkParity(uint16_t boardPage, uint16_t offset);
    void refreshFaultFlags();

    Bus& bus_;
    bool installed_;
    bool reportsZero_;
    uint16_t frameSegment_;
    uint16_t totalPages_;
    std::vector<uint8_t> board_;       // totalPages_ * kPageBytes
    std::vector<bool> pageUsed_;       // board page held by some handle
    std::vector<bool> pageHasFault_;   // fast path: no fault on this board page
    std::vector<Handle> handles_;      // index = handle number; 0 is the operating system's
    uint16_t map_[kPhysicalPages] = {kNoPage, kNoPage, kNoPage, kNoPage};  // board page per window
    std::vector<WordFault> wordFaults_;
    std::vector<ParityFault> parityFaults_;
    std::vector<StatusFault> statusFaults_;
};

}  // namespace vpc
