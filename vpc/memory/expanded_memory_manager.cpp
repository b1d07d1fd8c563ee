// One unit for the whole manager: its INT 67h functions share the handle
// table, the mapping registers and the board, and split apart they would
// only pass those around (over 400 lines for that reason).
#include "vpc/memory/expanded_memory_manager.h"

namespace vpc {

namespace {

constexpr uint32_t kFrameBytes = ExpandedMemoryManager::kPageBytes * ExpandedMemoryManager::kPhysicalPages;

// Virtual time of a manager call (ExpandedMemoryManager::kCallCycles). A driver call on an 8088 is the INT
// and IRET (about 120 cycles) plus the dispatch and the board's register writes; a few hundred cycles in all
// is typical of the published driver timings.
constexpr uint64_t kCyclesPerPage = 12;    // allocation and freeing walk the page table
constexpr uint64_t kCyclesPerHandle = 40;  // 4Dh stores one entry per handle
constexpr uint64_t kCyclesPerMapByte = 20;

// The page-map state that 4Eh writes: a signature, the board page behind each
// window (FFFFh: unmapped) and a check word, so that 4E01h can refuse garbage.
constexpr uint16_t kMapSignature = 0x4D50;
constexpr uint16_t kMapWords = 2 + ExpandedMemoryManager::kPhysicalPages;

uint16_t mapCheck(const uint16_t* words) {
    uint16_t sum = 0;
    for (uint16_t i = 0; i + 1 < kMapWords; ++i)
        sum = static_cast<uint16_t>(sum + words[i]);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

ExpandedMemoryManager::ExpandedMemoryManager(Bus& bus, const MachineConfig& config)
    : bus_(bus),
      installed_(config.emsPages > 0 || config.emsReportsZeroPages),
      frameSegment_(config.emsFrame),
      frameLinear_(static_cast<uint32_t>(config.emsFrame) << 4),
      // A manager that reports no pages has none to give either.
      totalPages_(config.emsReportsZeroPages ? 0 : config.emsPages),
      board_(static_cast<size_t>(totalPages_) * kPageBytes),
      pageUsed_(totalPages_, false),
      pageHasFault_(totalPages_, false),
      handles_(kMaxHandles + 1) {
    // Reserved pages sit at the top so handles still get the lowest pages.
    for (uint16_t i = 0; i < config.emsReservedPages && i < totalPages_; ++i)
        pageUsed_[totalPages_ - 1 - i] = true;
    // The operating system's handle comes first: it holds its pages from
    // before any program runs.
    if (config.emsOsHandle && installed_) {
        Handle& h = handles_[kOsHandle];
        h.open = true;
        for (uint16_t page = 0; page < totalPages_ && h.boardPages.size() < config.emsOsHandlePages; ++page) {
            if (pageUsed_[page])
                continue;
            pageUsed_[page] = true;
            h.boardPages.push_back(page);
        }
    }
    for (uint16_t pages : config.emsForeignHandles)
        addForeignHandle(pages, false);
}

void ExpandedMemoryManager::addFault(const Fault& fault) {
    switch (fault.kind) {
        case FaultKind::expanded:
            wordFaults_.push_back({fault.page, fault.offset, fault.mask, fault.mode, fault.count,
                                   fault.count == 0, dormancyOf(fault)});
            wordFaultLastAccess_.push_back(0);
            break;
        case FaultKind::parityExpanded:
            parityFaults_.push_back({fault.page, fault.offset, dormancyOf(fault)});
            break;
        case FaultKind::emmStatus:
            statusFaults_.push_back(
                {fault.function, fault.status, fault.count, fault.count == 0, dormancyOf(fault)});
            break;
        default:
            return;
    }
    refreshFaultFlags();
}

// A dormant fault's page is already watched (refreshFaultFlags counts it):
// waking it changes no window.
void ExpandedMemoryManager::armFaults(uint64_t tick) {
    armDue(wordFaults_, tick);
    armDue(parityFaults_, tick);
    armDue(statusFaults_, tick);
}

void ExpandedMemoryManager::refreshFaultFlags() {
    for (size_t i = 0; i < pageHasFault_.size(); ++i)
        pageHasFault_[i] = false;
    for (const WordFault& f : wordFaults_) {
        if ((f.permanent || f.remaining > 0) && f.boardPage < totalPages_)
            pageHasFault_[f.boardPage] = true;
    }
    for (const ParityFault& f : parityFaults_) {
        if (f.boardPage < totalPages_)
            pageHasFault_[f.boardPage] = true;
    }
    windowsChanged();
}

bool ExpandedMemoryManager::injectedStatus(uint8_t function, uint8_t& status) {
    for (StatusFault& f : statusFaults_) {
        if (f.function != function || (!f.permanent && f.remaining == 0) || f.late.dormant)
            continue;
        if (!f.permanent)
            --f.remaining;
        status = f.status;
        return true;
    }
    return false;
}

bool ExpandedMemoryManager::validHandle(uint16_t handle) const {
    return handle <= kMaxHandles && handles_[handle].open;
}

uint16_t ExpandedMemoryManager::freePages() const {
    uint16_t n = 0;
    for (bool used : pageUsed_)
        n = static_cast<uint16_t>(n + (used ? 0 : 1));
    return n;
}

// ---------------------------------------------------------------- INT 67h

::EmmFrame ExpandedMemoryManager::getPageFrame() {
    bus_.chargeCycles(kCallCycles);
    uint8_t status = 0;
    if (injectedStatus(0x41, status))
        return {status, 0};
    return {emm::kOk, frameSegment_};
}

::EmmPageCounts ExpandedMemoryManager::getPageCounts() {
    bus_.chargeCycles(kCallCycles);
    uint8_t status = 0;
    if (injectedStatus(0x42, status))
        return {status, 0, 0};
    return {emm::kOk, freePages(), totalPages_};
}

::EmmAllocation ExpandedMemoryManager::allocatePages(uint16_t pages) {
    bus_.chargeCycles(kCallCycles + kCyclesPerPage * pages);
    uint8_t status = 0;
    if (injectedStatus(0x43, status))
        return {status, 0};
    if (pages == 0)
        return {emm::kZeroPages, 0};
    if (pages > totalPages_)
        return {emm::kMoreThanTotal, 0};
    if (pages > freePages())
        return {emm::kMoreThanFree, 0};
    const uint16_t handle = openHandle(pages);
    if (handle == 0)
        return {emm::kNoHandles, 0};
    return {emm::kOk, handle};
}

uint16_t ExpandedMemoryManager::openHandle(uint16_t pages) {
    uint16_t handle = 1;
    while (handle <= kMaxHandles && handles_[handle].open)
        ++handle;
    if (handle > kMaxHandles)
        return 0;
    Handle& h = handles_[handle];
    h = Handle{};
    h.open = true;
    // Lowest free board pages first, so that a handle allocated after every
    // handle was freed gets the same board pages under the same logical numbers.
    for (uint16_t page = 0; page < totalPages_ && h.boardPages.size() < pages; ++page) {
        if (pageUsed_[page])
            continue;
        pageUsed_[page] = true;
        h.boardPages.push_back(page);
    }
    return handle;
}

uint8_t ExpandedMemoryManager::mapPage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle) {
    bus_.chargeCycles(kCallCycles);
    uint8_t status = 0;
    if (injectedStatus(0x44, status))
        return status;
    if (!validHandle(handle))
        return emm::kBadHandle;
    if (physicalPage >= kPhysicalPages)
        return emm::kBadPhysicalPage;
    if (logicalPage == kUnmapPage) {
        map_[physicalPage] = kNoPage;
        windowsChanged();
        return emm::kOk;
    }
    const Handle& h = handles_[handle];
    if (logicalPage >= h.boardPages.size())
        return emm::kBadLogicalPage;
    map_[physicalPage] = h.boardPages[logicalPage];
    windowsChanged();
    return emm::kOk;
}

uint8_t ExpandedMemoryManager::deallocatePages(uint16_t handle) {
    bus_.chargeCycles(kCallCycles);
    uint8_t status = 0;
    if (injectedStatus(0x45, status))
        return status;
    if (!validHandle(handle))
        return emm::kBadHandle;
    Handle& h = handles_[handle];
    if (h.savedContext)
        return emm::kContextSaved;
    // EMS 4.0 keeps handle 0000h open but takes its pages away: the memory
    // the operating system mapped through it is gone, and so is the system.
    if (handle == kOsHandle)
        bus_.crash(
            "the operating system's expanded-memory handle 0000h was deallocated: "
            "the memory DOS mapped through it is gone");
    bus_.chargeCycles(kCyclesPerPage * h.boardPages.size());
    // The windows keep what they show: the mapping registers are the board's,
    // and freeing a handle does not touch them.
    for (uint16_t page : h.boardPages)
        pageUsed_[page] = false;
    h = Handle{};
    return emm::kOk;
}

uint8_t ExpandedMemoryManager::savePageMap(uint16_t handle) {
    bus_.chargeCycles(kCallCycles);
    uint8_t status = 0;
    if (injectedStatus(0x47, status))
        return status;
    if (!validHandle(handle))
        return emm::kBadHandle;
    Handle& h = handles_[handle];
    if (h.savedContext)
        return emm::kAlreadySaved;
    for (uint8_t i = 0; i < kPhysicalPages; ++i)
        h.savedMap[i] = map_[i];
    h.savedContext = true;
    return emm::kOk;
}

uint8_t ExpandedMemoryManager::restorePageMap(uint16_t handle) {
    bus_.chargeCycles(kCallCycles);
    uint8_t status = 0;
    if (injectedStatus(0x48, status))
        return status;
    if (!validHandle(handle))
        return emm::kBadHandle;
    Handle& h = handles_[handle];
    if (!h.savedContext)
        return emm::kNothingSaved;
    for (uint8_t i = 0; i < kPhysicalPages; ++i)
        map_[i] = h.savedMap[i];
    h.savedContext = false;
    windowsChanged();
    return emm::kOk;
}

::EmmHandleCount ExpandedMemoryManager::getAllHandlePages(uint32_t tableLinear) {
    bus_.chargeCycles(kCallCycles);
    uint8_t status = 0;
    if (injectedStatus(0x4D, status))
        return {status, 0};
    uint16_t count = 0;
    for (uint16_t handle = 0; handle <= kMaxHandles; ++handle) {
        if (!handles_[handle].open)
            continue;
        const uint16_t pages = static_cast<uint16_t>(handles_[handle].boardPages.size());
        const uint32_t entry = tableLinear + 4u * count;
        bus_.write8((entry + 0) & 0xFFFFF, static_cast<uint8_t>(handle));
        bus_.write8((entry + 1) & 0xFFFFF, static_cast<uint8_t>(handle >> 8));
        bus_.write8((entry + 2) & 0xFFFFF, static_cast<uint8_t>(pages));
        bus_.write8((entry + 3) & 0xFFFFF, static_cast<uint8_t>(pages >> 8));
        ++count;
    }
    bus_.chargeCycles(kCyclesPerHandle * count);
    return {emm::kOk, count};
}

uint16_t ExpandedMemoryManager::pageMapBytes() const {
    return kMapWords * 2;
}

EmmPageMapResult ExpandedMemoryManager::pageMapFunction(uint8_t subfunction, uint32_t sourceLinear,
                                                        uint32_t destinationLinear) {
    bus_.chargeCycles(kCallCycles);
    uint8_t status = 0;
    if (injectedStatus(0x4E, status))
        return {status, 0};
    if (subfunction > 3)
        return {emm::kBadSubfunction, 0};
    if (subfunction == 3)
        return {emm::kOk, static_cast<uint8_t>(pageMapBytes())};
    bus_.chargeCycles(kCyclesPerMapByte * pageMapBytes() * (subfunction == 2 ? 2 : 1));
    if (subfunction == 0 || subfunction == 2) {
        uint16_t words[kMapWords] = {kMapSignature};
        for (uint8_t i = 0; i < kPhysicalPages; ++i)
            words[1 + i] = map_[i];
        words[kMapWords - 1] = mapCheck(words);
        for (uint16_t i = 0; i < kMapWords; ++i) {
            bus_.write8((destinationLinear + 2u * i) & 0xFFFFF, static_cast<uint8_t>(words[i]));
            bus_.write8((destinationLinear + 2u * i + 1) & 0xFFFFF, static_cast<uint8_t>(words[i] >> 8));
        }
    }
    if (subfunction == 1 || subfunction == 2) {
        uint16_t words[kMapWords] = {};
        for (uint16_t i = 0; i < kMapWords; ++i) {
            const uint8_t low = bus_.read8((sourceLinear + 2u * i) & 0xFFFFF);
            const uint8_t high = bus_.read8((sourceLinear + 2u * i + 1) & 0xFFFFF);
            words[i] = static_cast<uint16_t>(low | (high << 8));
        }
        if (words[0] != kMapSignature || words[kMapWords - 1] != mapCheck(words))
            return {emm::kCorruptMap, 0};
        for (uint8_t i = 0; i < kPhysicalPages; ++i) {
            const uint16_t page = words[1 + i];
            if (page != kNoPage && page >= totalPages_)
                return {emm::kCorruptMap, 0};
        }
        for (uint8_t i = 0; i < kPhysicalPages; ++i)
            map_[i] = words[1 + i];
        windowsChanged();
    }
    return {emm::kOk, 0};
}

uint8_t ExpandedMemoryManager::getPageMap(uint32_t destinationLinear) {
    return pageMapFunction(0, 0, destinationLinear).status;
}

uint8_t ExpandedMemoryManager::setPageMap(uint32_t sourceLinear) {
    return pageMapFunction(1, sourceLinear, 0).status;
}

// ---------------------------------------------------------------- Page frame

bool ExpandedMemoryManager::inFrame(uint32_t linear) const {
    return installed_ && ((linear - frameLinear_) & 0xFFFFF) < kFrameBytes;
}

uint8_t ExpandedMemoryManager::readSlow(uint16_t boardPage, uint16_t offset, uint32_t access) {
    uint8_t value = board_[static_cast<size_t>(boardPage) * kPageBytes + offset];
    for (const ParityFault& f : parityFaults_) {
        if (f.boardPage == boardPage && f.offset == offset && !f.late.dormant)
            bus_.latchParity();
    }
    bool exhausted = false;
    for (size_t i = 0; i < wordFaults_.size(); ++i) {
        WordFault& f = wordFaults_[i];
        if (f.boardPage != boardPage || f.late.dormant)
            continue;
        uint8_t mask;
        if (offset == f.offset) {
            mask = static_cast<uint8_t>(f.mask);
        } else if (offset == f.offset + 1u) {
            mask = static_cast<uint8_t>(f.mask >> 8);
        } else {
            continue;
        }
        // Both bytes of one word read are one occurrence.
        const bool sameAccess = wordFaultLastAccess_[i] == access;
        if (!f.permanent && f.remaining == 0 && !sameAccess)
            continue;
        if (!f.permanent && !sameAccess) {
            --f.remaining;
            exhausted = exhausted || f.remaining == 0;
        }
        wordFaultLastAccess_[i] = access;
        value = applyFaultMode(value, mask, f.mode);
    }
    if (exhausted)
        refreshFaultFlags();
    return value;
}

uint8_t ExpandedMemoryManager::frameRead8(uint32_t linear) {
    const uint32_t frameOffset = (linear - frameLinear_) & 0xFFFFF;
    const uint16_t page = map_[frameOffset / kPageBytes];
    if (page == kNoPage || page >= totalPages_)
        return 0xFF;
    const uint16_t offset = static_cast<uint16_t>(frameOffset % kPageBytes);
    if (!pageHasFault_[page])
        return board_[static_cast<size_t>(page) * kPageBytes + offset];
    return readSlow(page, offset, ++accessSerial_);
}

uint16_t ExpandedMemoryManager::frameRead16(uint32_t linear) {
    const uint32_t frameOffset = (linear - frameLinear_) & 0xFFFFF;
    const uint16_t offset = static_cast<uint16_t>(frameOffset % kPageBytes);
    const uint16_t page = map_[frameOffset / kPageBytes];
    if (offset + 1u < kPageBytes && page != kNoPage && page < totalPages_ && !pageHasFault_[page]) {
        const uint8_t* p = &board_[static_cast<size_t>(page) * kPageBytes + offset];
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    // A word across a window edge, or one with faults: byte by byte, one occurrence.
    const uint32_t access = ++accessSerial_;
    auto byteAt = [&](uint32_t address) -> uint8_t {
        if (!inFrame(address))
            return bus_.read8(address & 0xFFFFF);
        const uint32_t at = (address - frameLinear_) & 0xFFFFF;
        const uint16_t boardPage = map_[at / kPageBytes];
        if (boardPage == kNoPage || boardPage >= totalPages_)
            return 0xFF;
        return readSlow(boardPage, static_cast<uint16_t>(at % kPageBytes), access);
    };
    const uint8_t low = byteAt(linear);
    const uint8_t high = byteAt(linear + 1);
    return static_cast<uint16_t>(low | (high << 8));
}

void ExpandedMemoryManager::frameWrite8(uint32_t linear, uint8_t value) {
    const uint32_t frameOffset = (linear - frameLinear_) & 0xFFFFF;
    const uint16_t page = map_[frameOffset / kPageBytes];
    if (page == kNoPage || page >= totalPages_)
        return;  // nothing answers an empty window
    board_[static_cast<size_t>(page) * kPageBytes + frameOffset % kPageBytes] = value;
}

uint8_t* ExpandedMemoryManager::directWindow(uint32_t pageLinear, bool forWrite) {
    if (!inFrame(pageLinear))
        return nullptr;
    const uint32_t frameOffset = (pageLinear - frameLinear_) & 0xFFFFF;
    const uint16_t page = map_[frameOffset / kPageBytes];
    if (page == kNoPage || page >= totalPages_ || (!forWrite && pageHasFault_[page]))
        return nullptr;
    return &board_[static_cast<size_t>(page) * kPageBytes + frameOffset % kPageBytes];
}

void ExpandedMemoryManager::frameWrite16(uint32_t linear, uint16_t value) {
    frameWrite8(linear, static_cast<uint8_t>(value));
    const uint32_t next = (linear + 1) & 0xFFFFF;
    if (inFrame(next)) {
        frameWrite8(next, static_cast<uint8_t>(value >> 8));
    } else {
        bus_.write8(next, static_cast<uint8_t>(value >> 8));
    }
}

// ---------------------------------------------------------------- Set-up and inspection

uint16_t ExpandedMemoryManager::addForeignHandle(uint16_t pages, bool savedContext) {
    if (pages > freePages())
        return 0;
    const uint16_t handle = openHandle(pages);
    if (handle == 0)
        return 0;
    Handle& h = handles_[handle];
    if (savedContext) {
        for (uint8_t i = 0; i < kPhysicalPages; ++i)
            h.savedMap[i] = map_[i];
        h.savedContext = true;
    }
    return handle;
}

uint8_t ExpandedMemoryManager::peekBoard(uint16_t boardPage, uint16_t offset) const {
    if (boardPage >= totalPages_ || offset >= kPageBytes)
        return 0xFF;
    return board_[static_cast<size_t>(boardPage) * kPageBytes + offset];
}

uint16_t ExpandedMemoryManager::boardPageOf(uint16_t handle, uint16_t logicalPage) const {
    if (!validHandle(handle) || logicalPage >= handles_[handle].boardPages.size())
        return kUnmapPage;
    return handles_[handle].boardPages[logicalPage];
}

}  // namespace vpc
