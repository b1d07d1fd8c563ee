#include "vpc/memory/memory_map.h"

#include <algorithm>
#include <cstring>

#include "vpc/memory/expanded_memory_manager.h"

namespace vpc {

namespace {

constexpr uint32_t kPageBytes = 0x1000;
constexpr uint32_t kVideoStart = 0xB0000;  // monochrome B000h, colour B800h
constexpr uint32_t kVideoEnd = 0xC0000;
constexpr uint32_t kRomStart = 0xF0000;
constexpr uint32_t kBaseRamLimit = 0xA0000;  // where the adapters' space begins

bool inRange(uint32_t linear, uint32_t start, uint32_t bytes) {
    return ((linear - start) & kAddressMask) < bytes;
}

}  // namespace

MemoryMap::MemoryMap(const MachineConfig& config, Listener& listener)
    : listener_(listener),
      ram_(kAddressSpace),
      ramBytes_(std::min<uint32_t>(uint32_t(config.ramK) * 1024, kBaseRamLimit)),
      silentBlocks_(config.silentBlocks),
      cells_(0, ramBytes_, config.memoryBanks) {
    for (uint32_t page = 0; page < 256; ++page) {
        uint32_t start = page * kPageBytes;
        uint8_t f = 0;
        bool silent = std::find(silentBlocks_.begin(), silentBlocks_.end(), uint16_t(start >> 16)) !=
                      silentBlocks_.end();
        if (!silent && start + kPageBytes <= ramBytes_)
            f = kRam;
        else if (!silent && start < ramBytes_)
            f = kPartial;
        if (start >= kVideoStart && start < kVideoEnd)
            f = kVideo;
        if (start >= kRomStart)
            f = kRom;
        flags_[page] = f;
    }
    // Absent memory floats high on the bus.
    for (uint32_t page = 0; page < 256; ++page) {
        uint8_t f = flags_[page];
        if (f & (kRam | kVideo | kRom))
            continue;
        uint32_t start = page * kPageBytes;
        uint32_t from = (f & kPartial) ? ramBytes_ : start;
        std::fill(&ram_[from], &ram_[start] + kPageBytes, uint8_t(0xFF));
    }
    refreshFast();
}

void MemoryMap::attachFrame(ExpandedMemoryManager* manager) {
    frame_ = manager;
    if (!manager)
        return;
    frameStart_ = manager->frameLinear();
    frameBytes_ = manager->frameBytes();
    manager->onWindowsChanged([this] { refreshFrame(); });
    // The four 16 KB windows; the manager decides byte by byte.
    for (uint32_t page = 0; page < 256; ++page) {
        if (manager->inFrame(page * kPageBytes) || manager->inFrame(page * kPageBytes + kPageBytes - 1)) {
            flags_[page] |= kFrame;
        }
    }
    refreshFast();
}

void MemoryMap::addFault(const Fault& fault) {
    uint32_t a = fault.address & kAddressMask;
    if (fault.kind == FaultKind::base) {
        faults_.push_back({a, fault.mask, fault.mode, fault.count, fault.count == 0, dormancyOf(fault)});
        flags_[a >> 12] |= kFault;
        flags_[((a + 1) & kAddressMask) >> 12] |= kFault;
    } else if (fault.kind == FaultKind::parityBase) {
        parityFaults_.push_back({a, dormancyOf(fault)});
        flags_[a >> 12] |= kFault;
    } else if (isCellModel(fault.kind) && (!fault.extendedRegion || fault.kind == FaultKind::dataLine ||
                                           fault.kind == FaultKind::refreshStop)) {
        cells_.add(fault);
        for (uint32_t page : cells_.touchedPages())
            flags_[page >> 12] |= kModel;
    }
    refreshFast();
}

void MemoryMap::armFaults(uint64_t tick) {
    armDue(faults_, tick);
    armDue(parityFaults_, tick);
    cells_.arm(tick);
}

void MemoryMap::load(uint32_t linear, const uint8_t* bytes, uint32_t count) {
    while (count != 0) {
        linear &= kAddressMask;
        const uint32_t chunk = std::min(count, kPageBytes - (linear & kPageMask));
        if (flags_[linear >> 12] & (kRam | kVideo | kRom)) {
            std::memcpy(&ram_[linear], bytes, chunk);
        } else {
            for (uint32_t i = 0; i < chunk; ++i)
                load(linear + i, bytes[i]);
        }
        linear += chunk;
        bytes += chunk;
        count -= chunk;
    }
}

void MemoryMap::setGuards(uint32_t codeStart, uint32_t codeBytes, uint32_t stackStart, uint32_t stackBytes) {
    for (auto& f : flags_)
        f = uint8_t(f & ~kGuard);
    codeStart_ = codeStart & kAddressMask;
    codeBytes_ = codeBytes;
    stackStart_ = stackStart & kAddressMask;
    stackBytes_ = stackBytes;
    for (uint32_t i = 0; i < codeBytes_; i += kPageBytes)
        flags_[((codeStart_ + i) & kAddressMask) >> 12] |= kGuard;
    for (uint32_t i = 0; i < stackBytes_; i += kPageBytes)
        flags_[((stackStart_ + i) & kAddressMask) >> 12] |= kGuard;
    if (codeBytes_)
        flags_[((codeStart_ + codeBytes_ - 1) & kAddressMask) >> 12] |= kGuard;
    if (stackBytes_)
        flags_[((stackStart_ + stackBytes_ - 1) & kAddressMask) >> 12] |= kGuard;
    refreshFast();
}

void MemoryMap::refreshPage(uint32_t p) {
    const uint8_t f = flags_[p];
    uint8_t* const page = &ram_[p * kPageBytes];
    const bool read = f == kRam || f == kVideo || f == kRom || f == (kRam | kGuard) || f == (kVideo | kGuard);
    const bool write = (f & ~kFault) == kRam || (f & ~kFault) == kVideo;
    readPage_[p] = read ? page : nullptr;
    writePage_[p] = write ? page : nullptr;
    if ((f & kFrame) && frame_) {
        readPage_[p] = frame_->directWindow(p * kPageBytes, false);
        writePage_[p] = frame_->directWindow(p * kPageBytes, true);
    }
    if (checkedOnly_)
        readPage_[p] = writePage_[p] = nullptr;
}

void MemoryMap::refreshFast() {
    for (uint32_t p = 0; p < 256; ++p)
        refreshPage(p);
}

void MemoryMap::refreshFrame() {
    for (uint32_t p = frameStart_ >> 12; p < (frameStart_ + frameBytes_) >> 12 && p < 256; ++p)
        refreshPage(p);
}

void MemoryMap::forceCheckedPath() {
    checkedOnly_ = true;
    refreshFast();
}

MemoryMap::DirectWords MemoryMap::directWords(uint16_t segment, uint16_t offset, uint32_t maxWords,
                                              bool forWrite) const {
    const uint32_t linear = linearOf(segment, offset);
    uint8_t* page = (forWrite ? writePage_ : readPage_)[linear >> 12];
    if (!page)
        return {nullptr, 0};
    // A word across the page's end, or across the segment's, goes the checked way.
    const uint32_t inPage = (kPageBytes - (linear & kPageMask)) / 2;
    const uint32_t inSegment = (0x10000u - offset) / 2;
    return {page + (linear & kPageMask), std::min({maxWords, inPage, inSegment})};
}

uint8_t* MemoryMap::directBytes(uint32_t linear, uint32_t bytes, bool forWrite) const {
    if (bytes == 0 || linear >= kAddressSpace || bytes > kAddressSpace - linear)
        return nullptr;
    const auto& pages = forWrite ? writePage_ : readPage_;
    uint8_t* const first = pages[linear >> 12];
    if (!first)
        return nullptr;
    // The pages must follow each other in host memory too (the frame's need not).
    for (uint32_t p = (linear >> 12) + 1; p <= (linear + bytes - 1) >> 12; ++p) {
        if (pages[p] != first + (p - (linear >> 12)) * kPageBytes)
            return nullptr;
    }
    return first + (linear & kPageMask);
}

bool MemoryMap::installed(uint32_t linear) const {
    linear &= kAddressMask;
    uint8_t f = flags_[linear >> 12];
    if (f & kRam)
        return true;
    if (f & kPartial)
        return linear < ramBytes_;
    return false;
}

uint8_t MemoryMap::plain(uint32_t linear) const {
    uint8_t f = flags_[linear >> 12];
    if (f & (kRam | kVideo | kRom))
        return ram_[linear];
    if ((f & kPartial) && linear < ramBytes_)
        return ram_[linear];
    return 0xFF;
}

void MemoryMap::applyFaults(const uint32_t* linears, uint8_t* values, int count, bool counted) {
    for (WordFault& f : faults_) {
        if ((!f.permanent && f.remaining == 0) || f.late.dormant)
            continue;
        if (!counted && !f.permanent)
            continue;
        bool hit = false;
        for (int i = 0; i < count; ++i) {
            uint8_t maskByte = 0;
            if (linears[i] == f.address)
                maskByte = uint8_t(f.mask);
            else if (linears[i] == ((f.address + 1) & kAddressMask))
                maskByte = uint8_t(f.mask >> 8);
            if (!maskByte)
                continue;
            hit = true;
            values[i] = applyFaultMode(values[i], maskByte, f.mode);
        }
        if (hit && counted && !f.permanent)
            --f.remaining;
    }
}

void MemoryMap::checkParity(uint32_t linear) {
    for (const ParityFault& f : parityFaults_) {
        if (f.address == linear && !f.late.dormant)
            listener_.parityError(linear);
    }
}

uint8_t MemoryMap::modelRead(uint32_t linear) {
    bool parity = false;
    const uint8_t v = cells_.read(ram_.data(), linear, listener_.machineSeconds(), parity);
    if (parity)
        listener_.parityError(linear);
    return v;
}

void MemoryMap::settleStore(uint32_t linear, const uint8_t* before, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t a = (linear + uint32_t(i)) & kAddressMask;
        if (!(flags_[a >> 12] & kModel) || !installed(a))
            continue;
        const uint8_t stored = ram_[a];
        ram_[a] = before[i];
        cells_.write(ram_.data(), a, stored, listener_.machineSeconds());
    }
}

void MemoryMap::storeBelowGuards(uint32_t linear, uint8_t value) {
    linear &= kAddressMask;
    if (!installed(linear))
        return;
    if (flags_[linear >> 12] & kModel)
        cells_.write(ram_.data(), linear, value, listener_.machineSeconds());
    else
        ram_[linear] = value;
}

bool MemoryMap::holdsBothValues(uint32_t linear, uint16_t& found, uint16_t& written) {
    const uint16_t segment = uint16_t(linear >> 4), offset = uint16_t(linear & 0xF);
    const uint32_t next = (linear + 1) & kAddressMask;
    // RAM that nothing changes holds every value, and gets its word back.
    const uint8_t faulty = kFault | kModel | kFrame;
    if (!((flags_[linear >> 12] | flags_[next >> 12]) & faulty) && installed(linear) && installed(next))
        return true;
    auto store = [&](uint16_t value) {
        storeBelowGuards(linear, uint8_t(value));
        storeBelowGuards(next, uint8_t(value >> 8));
    };
    // As the program's own test: the word kept, both values, the word put back.
    const uint16_t kept = read16(segment, offset);
    store(0x0000);
    const uint16_t low = read16(segment, offset);
    store(0xFFFF);
    const uint16_t high = read16(segment, offset);
    store(kept);
    if (low == 0x0000 && high == 0xFFFF)
        return true;
    found = low != 0 ? low : high;
    written = low != 0 ? 0x0000 : 0xFFFF;
    return false;
}

uint8_t MemoryMap::slowRead8(uint32_t linear) {
    linear &= kAddressMask;
    uint8_t f = flags_[linear >> 12];
    if ((f & kFrame) && frame_ && frame_->inFrame(linear))
        return frame_->frameRead8(linear);
    if (!installed(linear))
        return plain(linear);
    uint8_t v = (f & kModel) ? modelRead(linear) : ram_[linear];
    if (f & kFault) {
        applyFaults(&linear, &v, 1, true);
        checkParity(linear);
    }
    return v;
}

uint16_t MemoryMap::slowRead16(uint16_t segment, uint16_t offset) {
    uint32_t a[2] = {linearOf(segment, offset), linearOf(segment, uint16_t(offset + 1))};
    uint8_t fa = flags_[a[0] >> 12], fb = flags_[a[1] >> 12];
    if ((fa | fb) & kFrame) {
        if (frame_ && a[1] == a[0] + 1 && frame_->inFrame(a[0]) && frame_->inFrame(a[1])) {
            return frame_->frameRead16(a[0]);
        }
        return uint16_t(slowRead8(a[0]) | (slowRead8(a[1]) << 8));
    }
    if ((fa | fb) & kModel)
        return uint16_t(slowRead8(a[0]) | (slowRead8(a[1]) << 8));
    uint8_t v[2] = {plain(a[0]), plain(a[1])};
    if ((fa | fb) & kFault) {
        // One word read is one occurrence of a fault on either of its bytes.
        bool inst[2] = {installed(a[0]), installed(a[1])};
        if (inst[0] && inst[1]) {
            applyFaults(a, v, 2, true);
        } else if (inst[0] || inst[1]) {
            int i = inst[0] ? 0 : 1;
            applyFaults(&a[i], &v[i], 1, true);
        }
        if (inst[0])
            checkParity(a[0]);
        if (inst[1])
            checkParity(a[1]);
    }
    return uint16_t(v[0] | (v[1] << 8));
}

void MemoryMap::slowWrite8(uint32_t linear, uint8_t value) {
    linear &= kAddressMask;
    uint8_t f = flags_[linear >> 12];
    if ((f & kFrame) && frame_ && frame_->inFrame(linear)) {
        frame_->frameWrite8(linear, value);
        return;
    }
    if ((f & kGuard) && guarded(linear))
        listener_.guardedWrite(linear);
    if (f & kVideo)
        ram_[linear] = value;
    else
        storeBelowGuards(linear, value);
}

bool MemoryMap::guarded(uint32_t linear) const {
    return (codeBytes_ && inRange(linear, codeStart_, codeBytes_)) ||
           (stackBytes_ && inRange(linear, stackStart_, stackBytes_));
}

uint8_t MemoryMap::settled(uint32_t linear) const {
    linear &= kAddressMask;
    uint8_t f = flags_[linear >> 12];
    if ((f & kFrame) && frame_ && frame_->inFrame(linear))
        return 0xFF;
    if (const uint8_t* page = readPage_[linear >> 12])
        return page[linear & kPageMask];
    uint8_t v = plain(linear);
    if ((f & kModel) && installed(linear))
        v = cells_.peek(ram_.data(), linear);
    if ((f & kFault) && installed(linear)) {
        const_cast<MemoryMap*>(this)->applyFaults(&linear, &v, 1, false);
    }
    return v;
}

bool MemoryMap::frameHolds(uint32_t linear) const {
    return frame_->inFrame(linear);
}

void MemoryMap::settled(uint32_t linear, uint8_t* out, uint32_t count) const {
    while (count != 0) {
        linear &= kAddressMask;
        const uint32_t chunk = std::min(count, kPageBytes - (linear & kPageMask));
        if (const uint8_t* run = settledRun(linear)) {
            std::memcpy(out, run, chunk);
        } else {
            for (uint32_t i = 0; i < chunk; ++i)
                out[i] = settled(linear + i);
        }
        linear += chunk;
        out += chunk;
        count -= chunk;
    }
}

uint32_t MemoryMap::firstSettledDifference(uint32_t linear, const uint8_t* expected, uint32_t count) const {
    uint32_t done = 0;
    while (done < count) {
        const uint32_t at = (linear + done) & kAddressMask;
        const uint32_t chunk = std::min(count - done, kPageBytes - (at & kPageMask));
        const uint8_t* run = settledRun(at);
        if (!run || std::memcmp(run, expected + done, chunk) != 0) {
            for (uint32_t i = 0; i < chunk; ++i) {
                if (settled(at + i) != expected[done + i])
                    return done + i;
            }
        }
        done += chunk;
    }
    return count;
}

void MemoryMap::copy(uint32_t from, uint32_t to, uint32_t count) {
    while (count != 0) {
        from &= kAddressMask;
        to &= kAddressMask;
        uint32_t chunk = std::min({count, kPageBytes - (from & kPageMask), kPageBytes - (to & kPageMask)});
        const uint8_t* source = readPage_[from >> 12];
        uint8_t* target = writePage_[to >> 12];
        // Bytes the copy itself has still to read must not be written first.
        const bool overlapping = ((to - from) & kAddressMask) < chunk || ((from - to) & kAddressMask) < chunk;
        if (source && target && !overlapping) {
            std::memcpy(target + (to & kPageMask), source + (from & kPageMask), chunk);
        } else {
            chunk = 1;
            write8(to, read8(from));
        }
        from += chunk;
        to += chunk;
        count -= chunk;
    }
}

MemoryMap::ProcessorView MemoryMap::processorView(uint32_t page) const {
    const uint8_t f = flags_[page & 0xFF];
    if ((f & kFrame) && frame_)
        return ProcessorView::frame;
    if (f & kRom)
        return ProcessorView::rom;
    if (f & kVideo)
        return ProcessorView::video;
    if (f & kRam)
        return ProcessorView::ram;
    return ProcessorView::absent;  // nothing, part of a page, or a silent block
}

std::vector<uint32_t> MemoryMap::watchedReads() const {
    std::vector<uint32_t> out;
    for (const WordFault& f : faults_) {
        out.push_back(f.address);
        out.push_back((f.address + 1) & kAddressMask);
    }
    for (const ParityFault& f : parityFaults_)
        out.push_back(f.address);
    for (uint32_t page : cells_.touchedPages()) {
        for (uint32_t i = 0; i < kPageBytes; ++i)
            out.push_back(page + i);
    }
    return out;
}

void MemoryMap::processorRead(uint32_t linear, uint8_t* values, int count) {
    uint32_t linears[4];
    bool faulty = false;
    for (int i = 0; i < count; ++i) {
        linears[i] = (linear + uint32_t(i)) & kAddressMask;
        const bool modelled = (flags_[linears[i] >> 12] & kModel) && installed(linears[i]);
        values[i] = modelled ? modelRead(linears[i]) : plain(linears[i]);
        faulty = faulty || (flags_[linears[i] >> 12] & kFault);
    }
    if (!faulty)
        return;
    applyFaults(linears, values, count, true);
    for (int i = 0; i < count; ++i) {
        if (installed(linears[i]))
            checkParity(linears[i]);
    }
}

uint32_t MemoryMap::checkedRead(uint32_t linear, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; i += 2) {
        const uint32_t a = (linear + uint32_t(i)) & kAddressMask;
        uint32_t part;
        if (count - i >= 2 && (a & kPageMask) != kPageMask)
            part = slowRead16(uint16_t(a >> 4), uint16_t(a & 0xF));
        else
            part = slowRead8(a);
        value |= part << (8 * i);
    }
    return count == 1 ? value & 0xFF : value;
}

void MemoryMap::checkedWrite(uint32_t linear, int count, uint32_t value) {
    for (int i = 0; i < count; ++i)
        slowWrite8((linear + uint32_t(i)) & kAddressMask, uint8_t(value >> (8 * i)));
}

}  // namespace vpc
