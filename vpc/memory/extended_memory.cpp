#include "vpc/memory/extended_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vpc {

namespace {

constexpr uint32_t kVideoStart = 0xA0000;
constexpr uint32_t kBiosDataEnd = 0x500;  // the vector table and the BIOS data area  // above it: adapters
                                          // and ROM, passed to the Bus as they are

// Virtual time of a move (ExtendedMemory::kMoveOverheadCycles and
// kMoveCyclesPerWord), estimated from 80286 timings: REP MOVSW costs 5 + 4
// cycles a word; around it the firmware builds the descriptors, opens address
// line 20 and switches to protected mode (a few hundred cycles, most of it
// waiting on the keyboard controller), and gets back to real mode only by a
// processor reset through the keyboard controller and the firmware's shutdown
// path (a couple of thousand more).
constexpr uint64_t kCyclesPerWord = ExtendedMemory::kMoveCyclesPerWord;

}  // namespace

ExtendedMemory::ExtendedMemory(Bus& bus, const MachineConfig& config)
    : bus_(bus),
      present_(config.atFirmware),
      addressMask_(has32AddressLines(config.cpu) ? 0xFFFFFFFFu : 0xFFFFFFu),
      highBase_(config.moveHighBase && has32AddressLines(config.cpu)),
      sizeK_(config.atFirmware ? config.extendedK : 0),
      baseRamBytes_(std::min<uint32_t>(static_cast<uint32_t>(config.ramK) * 1024, kVideoStart)),
      memory_(static_cast<size_t>(sizeK_) * 1024),
      cells_(kBase, static_cast<uint32_t>(sizeK_) * 1024, config.memoryBanks) {}

void ExtendedMemory::addFault(const Fault& fault) {
    switch (fault.kind) {
        case FaultKind::extended:
            wordFaults_.push_back({fault.address, fault.mask, fault.mode, fault.count, fault.count == 0,
                                   false, dormancyOf(fault)});
            break;
        case FaultKind::parityExtended:
            parityFaults_.push_back({fault.address, dormancyOf(fault)});
            break;
        case FaultKind::moveStatus:
            statusFaults_.push_back(
                {fault.block, fault.status, fault.count, fault.count == 0, dormancyOf(fault)});
            break;
        default:
            if (isCellModel(fault.kind) && (fault.extendedRegion || fault.kind == FaultKind::dataLine ||
                                            fault.kind == FaultKind::refreshStop))
                cells_.add(fault);
            break;
    }
}

void ExtendedMemory::armFaults(uint64_t tick) {
    armDue(wordFaults_, tick);
    armDue(parityFaults_, tick);
    armDue(statusFaults_, tick);
    cells_.arm(tick);
}

uint16_t ExtendedMemory::sizeK() const {
    return sizeK_;
}

MoveDescriptor ExtendedMemory::readDescriptor(uint32_t linear) {
    uint8_t b[8];
    for (uint32_t i = 0; i < 8; ++i)
        b[i] = bus_.read8((linear + i) & 0xFFFFF);
    MoveDescriptor d;
    d.limit = static_cast<uint16_t>(b[0] | (b[1] << 8));
    const uint32_t base24 = static_cast<uint32_t>(b[2]) | (static_cast<uint32_t>(b[3]) << 8) |
                            (static_cast<uint32_t>(b[4]) << 16);
    d.requested = base24 | (static_cast<uint32_t>(b[7]) << 24);
    // Firmware without the 386 extension builds its descriptor from the
    // 24 bits alone; the 80286 has no more address lines than that.
    d.base = (highBase_ ? d.requested : base24) & addressMask_;
    d.access = b[5];
    return d;
}

void ExtendedMemory::writeDescriptor(uint32_t linear, const MoveDescriptor& d) {
    const uint8_t b[8] = {static_cast<uint8_t>(d.limit),
                          static_cast<uint8_t>(d.limit >> 8),
                          static_cast<uint8_t>(d.base),
                          static_cast<uint8_t>(d.base >> 8),
                          static_cast<uint8_t>(d.base >> 16),
                          d.access,
                          0,
                          0};
    for (uint32_t i = 0; i < 8; ++i)
        bus_.write8((linear + i) & 0xFFFFF, b[i]);
}

// What the processor checks when the firmware loads DS (source) or ES
// (target) from the table: a present segment, readable for the source,
// writable data for the target. It marks the descriptor accessed in memory.
bool ExtendedMemory::loadSegment(uint32_t descriptorLinear, const MoveDescriptor& d, bool target) {
    const bool present = (d.access & 0x80) != 0;
    const bool segment = (d.access & 0x10) != 0;
    const bool code = (d.access & 0x08) != 0;
    const bool readWrite = (d.access & 0x02) != 0;  // writable data, or readable code
    if (!present || !segment)
        return false;
    if (target ? (code || !readWrite) : (code && !readWrite))
        return false;
    if ((d.access & 0x01) == 0)
        bus_.write8((descriptorLinear + 5) & 0xFFFFF, static_cast<uint8_t>(d.access | 0x01));
    return true;
}

// Base memory that no RAM answers, or extended memory beyond what is fitted.
bool ExtendedMemory::rangeInstalled(uint32_t physical, uint32_t bytes) const {
    const uint64_t end64 = uint64_t(physical) + bytes;
    if (end64 > uint64_t(addressMask_) + 1)
        return false;
    const uint32_t end = uint32_t(end64);
    if (physical < kVideoStart && end > baseRamBytes_) {
        if (std::max(physical, baseRamBytes_) < std::min(end, kVideoStart))
            return false;
    }
    if (end > kBase + static_cast<uint32_t>(sizeK_) * 1024)
        return false;
    return true;
}

bool ExtendedMemory::injectedStatus(const MoveDescriptor& source, const MoveDescriptor& target,
                                    uint32_t bytes, uint8_t& status) {
    auto touches = [bytes](const MoveDescriptor& d, uint16_t block) {
        const uint32_t start = kBase + static_cast<uint32_t>(block) * kBlockBytes;
        return d.base < start + kBlockBytes && d.base + bytes > start;
    };
    for (StatusFault& f : statusFaults_) {
        if ((!f.permanent && f.remaining == 0) || f.late.dormant)
            continue;
        if (!touches(source, f.block) && !touches(target, f.block))
            continue;
        if (!f.permanent)
            --f.remaining;
        status = f.status;
        return true;
    }
    return false;
}

// Whether a read of [physical, physical + bytes) meets an injected fault; most
// moves meet none and copy without looking.
bool ExtendedMemory::faultsIn(uint32_t physical, uint32_t bytes) const {
    const uint32_t end = physical + bytes;
    for (const WordFault& f : wordFaults_) {
        if ((f.permanent || f.remaining > 0) && f.address + 1 >= physical && f.address < end)
            return true;
    }
    for (const ParityFault& f : parityFaults_) {
        if (f.address >= physical && f.address < end)
            return true;
    }
    if (cells_.any() && end > kBase) {
        for (uint32_t a = std::max(physical, kBase) & ~(kBlockBytes - 1); a < end; a += kBlockBytes) {
            if (cells_.touchesPage(a))
                return true;
        }
    }
    return false;
}

// Where nothing watches the range (extended memory without faults, or
// direct pages below 1 MB), the host bytes behind it; null otherwise.
uint8_t* ExtendedMemory::directRange(uint32_t physical, uint32_t bytes, bool forWrite) {
    if (physical >= kBase)
        return &memory_[physical - kBase];  // installed: checked before the move
    if (physical + bytes <= kBase)
        return bus_.directBytes(physical, bytes, forWrite);
    return nullptr;
}

uint8_t ExtendedMemory::rawRead(uint32_t physical) {
    return physical < kBase ? bus_.read8(physical) : memory_[physical - kBase];
}

uint8_t ExtendedMemory::readByte(uint32_t physical, bool& parity) {
    if (physical < kBase)
        return bus_.read8(physical);
    uint8_t value = memory_[physical - kBase];
    if (cells_.touchesPage(physical))
        value = cells_.read(memory_.data(), physical, bus_.virtualSeconds(), parity);
    for (const ParityFault& f : parityFaults_)
        parity = parity || (f.address == physical && !f.late.dormant);
    for (WordFault& f : wordFaults_) {
        if ((!f.permanent && f.remaining == 0) || f.late.dormant)
            continue;
        uint8_t mask;
        if (physical == f.address) {
            mask = static_cast<uint8_t>(f.mask);
        } else if (physical == f.address + 1) {
            mask = static_cast<uint8_t>(f.mask >> 8);
        } else {
            continue;
        }
        f.hitThisMove = true;
        value = applyFaultMode(value, mask, f.mode);
    }
    return value;
}

void ExtendedMemory::writeByte(uint32_t physical, uint8_t value) {
    if (physical < kBase) {
        bus_.write8(physical, value);
    } else if (cells_.touchesPage(physical)) {
        cells_.write(memory_.data(), physical, value, bus_.virtualSeconds());
    } else {
        memory_[physical - kBase] = value;
    }
}

uint8_t ExtendedMemory::moveBlock(uint16_t wordCount, uint32_t tableLinear) {
    if (!present_)
        return kNoService;
    bus_.chargeCycles(kMoveOverheadCycles);

    const uint32_t sourceLinear = tableLinear + kSourceDescriptor;
    const uint32_t targetLinear = tableLinear + kTargetDescriptor;
    const MoveDescriptor source = readDescriptor(sourceLinear);
    const MoveDescriptor target = readDescriptor(targetLinear);
    // The firmware makes the table its own GDT and adds its code segment
    // (the stack descriptor at 28h would need the caller's SS, which this
    // layer does not see, so it is left alone).
    writeDescriptor(tableLinear + kTableDescriptor, {0x002F, tableLinear & 0xFFFFF, 0x93});
    writeDescriptor(tableLinear + kCodeDescriptor, {0xFFFF, 0xF0000, 0x9B});

    // More than 8000h words cannot fit one segment: the move runs into the
    // limit and faults, which the firmware reports as an exception.
    if (wordCount > kMaxWords)
        return kMoveException;
    if (!loadSegment(sourceLinear, source, false) || !loadSegment(targetLinear, target, true))
        return kMoveException;
    if (wordCount == 0)
        return kMoveOk;

    const uint32_t bytes = 2u * wordCount;
    if (!rangeInstalled(source.base, bytes) || !rangeInstalled(target.base, bytes))
        return kMoveException;
    // A move meant for memory above 1 MB that the firmware wrapped into base
    // memory, or any move onto the interrupt vectors and BIOS data: what
    // follows is a machine that no longer runs (the program's own code and
    // stack are guarded on the bus as well).
    const bool wrapped = target.base < kBase && target.requested >= kBase;
    if (wrapped || target.base < kBiosDataEnd) {
        char text[160];
        std::snprintf(
            text, sizeof text, "a block move wrote base memory at %05X (asked: from %08X to %08X)%s",
            unsigned(target.base), unsigned(source.requested), unsigned(target.requested),
            wrapped ? ": the firmware wrapped it at 16 MB" : ": over the interrupt vectors and BIOS data");
        bus_.crash(text);
    }
    uint8_t status = kMoveOk;
    if (injectedStatus(source, target, bytes, status))
        return status;

    // REP MOVSW checks every word against both limits and faults at the
    // first one beyond: the words before it have been moved.
    const uint32_t limitBytes = std::min<uint32_t>(source.limit, target.limit) + 1u;
    const uint32_t words = std::min<uint32_t>(wordCount, limitBytes / 2);
    bus_.chargeCycles(kCyclesPerWord * words);
    bool parity = false;
    for (WordFault& f : wordFaults_)
        f.hitThisMove = false;
    // Word by word, upward, as REP MOVSW with the direction flag clear: an
    // overlapping move to a higher address repeats the first words.
    const bool faults = faultsIn(source.base, 2 * words) || faultsIn(target.base, 2 * words);
    const bool overlapUp = target.base > source.base && target.base < source.base + 2 * words;
    uint8_t* const from = faults || overlapUp ? nullptr : directRange(source.base, 2 * words, false);
    uint8_t* const to = from ? directRange(target.base, 2 * words, true) : nullptr;
    // Only a stopped refresh watching the memory above 1 MB: its rows are
    // refreshed (or found faded) as the move reaches them, all at this
    // machine time, and the bytes then move as they are.
    const bool refreshOnly = faults && cells_.refreshOnly() && wordFaults_.empty() && parityFaults_.empty() &&
                             !overlapUp && (source.base >= kBase) != (target.base >= kBase) &&
                             ((source.base + 2 * words - 1) & addressMask_) == source.base + 2 * words - 1 &&
                             ((target.base + 2 * words - 1) & addressMask_) == target.base + 2 * words - 1;
    if (from && to) {
        std::memmove(to, from, 2 * words);
    } else if (refreshOnly) {
        const uint32_t high = source.base >= kBase ? source.base : target.base;
        const uint32_t low = source.base >= kBase ? target.base : source.base;
        cells_.refreshRange(memory_.data(), high, 2 * words, bus_.virtualSeconds());
        for (uint32_t i = 0; i < 2 * words; ++i) {
            if (source.base >= kBase)
                bus_.write8(low + i, memory_[high + i - kBase]);
            else
                memory_[high + i - kBase] = bus_.read8(low + i);
        }
    } else {
        for (uint32_t i = 0; i < 2 * words; i += 2) {
            const uint32_t from = (source.base + i) & addressMask_;
            const uint32_t to = (target.base + i) & addressMask_;
            const uint32_t next = (from + 1) & addressMask_;
            const uint8_t low = faults ? readByte(from, parity) : rawRead(from);
            const uint8_t high = faults ? readByte(next, parity) : rawRead(next);
            writeByte(to, low);
            writeByte((to + 1) & addressMask_, high);
        }
    }
    for (WordFault& f : wordFaults_) {
        if (f.hitThisMove && !f.permanent)
            --f.remaining;
    }
    if (words < wordCount)
        return kMoveException;
    // The firmware finds the parity latch set after the move; the data has
    // been moved all the same, and it clears the latch before returning.
    return parity ? kMoveParity : kMoveOk;
}

uint8_t ExtendedMemory::read8(uint32_t physical, bool& parity) {
    if (physical < kBase || physical - kBase >= memory_.size())
        return 0xFF;
    return readByte(physical, parity);
}

void ExtendedMemory::write8(uint32_t physical, uint8_t value) {
    if (physical >= kBase && physical - kBase < memory_.size())
        writeByte(physical, value);
}

uint8_t ExtendedMemory::peek(uint32_t physical) const {
    if (physical < kBase || physical - kBase >= memory_.size())
        return 0xFF;
    return memory_[physical - kBase];
}

void ExtendedMemory::poke(uint32_t physical, uint8_t value) {
    if (physical < kBase || physical - kBase >= memory_.size())
        return;
    memory_[physical - kBase] = value;
}

}  // namespace vpc
