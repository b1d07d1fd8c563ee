#include "vpc/memory/cell_faults.h"

#include <algorithm>

namespace vpc {

namespace {

constexpr uint32_t kPageBytes = 0x1000;
constexpr uint32_t kNoCell = 0xFFFFFFFF;
constexpr uint8_t kFloating = 0xFF;           // what a read that no chip answers gets
constexpr double kFirstLossShare = 0.15;      // of the retention seconds, when a chip's first cell goes
constexpr uint32_t kFirmwareDataEnd = 0x600;  // the vector table and the BIOS data area

bool bitOf(uint8_t value, uint8_t bit) {
    return (value >> bit) & 1;
}
uint8_t withBit(uint8_t value, uint8_t bit, bool on) {
    return on ? uint8_t(value | (1u << bit)) : uint8_t(value & ~(1u << bit));
}

bool inBank(const MemoryBank& bank, uint32_t address) {
    return address - bank.start < bank.bytes;
}

// A stuck multiplexed address line: every chip of the bank sees bit `line`
// of the row address and of the column address at the stuck level. Rows
// are the low address lines' cells, as the refresh counts them.
uint32_t throughStuckLine(const MemoryBank& bank, uint32_t address, uint8_t line, bool level) {
    const uint32_t offset = address - bank.start;
    uint32_t cell = offset / bank.busBytes;
    const uint32_t rowBit = 1u << line, columnBit = 1u << (line + bank.addressLines);
    cell = level ? (cell | rowBit | columnBit) : (cell & ~(rowBit | columnBit));
    const uint64_t moved = uint64_t(cell) * bank.busBytes + offset % bank.busBytes;
    return moved < bank.bytes ? bank.start + uint32_t(moved) : kNoCell;
}

}  // namespace

// How long one cell keeps its charge: by the refresh fault's seconds every
// cell has lost it, the first after 0.15 of them (a 4164-type chip lost its
// first bit after about 30 s and all by 200 s). Which cell goes when is
// fixed, as it is for a real chip.
double CellFaults::holdSeconds(uint32_t address, uint8_t bit) const {
    uint32_t h = (address * 8u + bit) * 0x9E3779B1u;
    h ^= h >> 15;
    h *= 0x85EBCA77u;
    h ^= h >> 13;
    const double spread = double(h % 1024) / 1023.0;
    return double(refreshSeconds_) * (kFirstLossShare + (1.0 - kFirstLossShare) * spread);
}

CellFaults::CellFaults(uint32_t start, uint32_t bytes, const std::vector<MemoryBank>& banks)
    : start_(start), bytes_(bytes), banks_(banks), pages_((bytes + kPageBytes - 1) / kPageBytes, 0) {}

void CellFaults::markPages(uint32_t first, uint32_t bytes) {
    const uint64_t end = std::min<uint64_t>(uint64_t(first) + bytes, uint64_t(start_) + bytes_);
    for (uint64_t a = std::max(first, start_); a < end; a += kPageBytes)
        pages_[(uint32_t(a) - start_) / kPageBytes] = 1;
    if (end > std::max(first, start_))
        pages_[(uint32_t(end - 1) - start_) / kPageBytes] = 1;
}

void CellFaults::add(const Fault& fault) {
    // The refresh is the whole memory's, kept apart: every access passes the
    // cell faults' loops, which then stay empty for it.
    if (fault.kind != FaultKind::refreshStop)
        faults_.push_back({fault, dormancyOf(fault)});
    switch (fault.kind) {
        case FaultKind::transition:
        case FaultKind::parityCell:
            markPages(fault.address, 1);
            break;
        case FaultKind::coupling:
        case FaultKind::decoder:
            markPages(fault.address, 1);
            markPages(fault.other, 1);
            break;
        case FaultKind::addressLine:
        case FaultKind::deadBank:
            if (fault.bank < banks_.size())
                markPages(banks_[fault.bank].start, banks_[fault.bank].bytes);
            break;
        case FaultKind::dataLine:
            for (uint32_t b = 0; b < banks_.size(); ++b) {
                if (!fault.driven || b != fault.bank)
                    markPages(banks_[b].start, banks_[b].bytes);
            }
            break;
        case FaultKind::refreshStop:
            refreshStopped_ = true;
            refreshSeconds_ = fault.seconds;
            refreshLate_ = dormancyOf(fault);
            rows_.assign(banks_.size(), {});
            for (const MemoryBank& bank : banks_)
                markPages(bank.start, bank.bytes);
            break;
        default:
            break;
    }
}

void CellFaults::arm(uint64_t tick) {
    armDue(faults_, tick);
    if (refreshLate_.dormant && refreshLate_.appearTick <= tick)
        refreshLate_.dormant = false;
}

std::vector<uint32_t> CellFaults::touchedPages() const {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i])
            out.push_back(start_ + i * kPageBytes);
    }
    return out;
}

const MemoryBank* CellFaults::bankAt(uint32_t address) const {
    for (const MemoryBank& bank : banks_) {
        if (inBank(bank, address))
            return &bank;
    }
    return nullptr;
}

uint32_t CellFaults::cellAddress(uint32_t address) const {
    if (faults_.empty())  // a stopped refresh alone, the common case: no loops
        return held(address) ? address : kNoCell;
    for (const Record& r : faults_) {
        if (r.late.dormant)
            continue;
        if (r.fault.kind == FaultKind::decoder && r.fault.address == address)
            address = r.fault.other;
    }
    for (const Record& r : faults_) {
        if (r.late.dormant || r.fault.kind != FaultKind::addressLine || r.fault.bank >= banks_.size())
            continue;
        const MemoryBank& bank = banks_[r.fault.bank];
        if (inBank(bank, address))
            address = throughStuckLine(bank, address, r.fault.line, r.fault.value != 0);
        if (address == kNoCell)
            return kNoCell;
    }
    return held(address) ? address : kNoCell;
}

// The data lines are shared by every bank: a stuck one gives its level to
// the byte lane it carries, in whatever bank answers. A chip that keeps
// driving its line is right when its own bank is read; every other bank
// reads the chip's level (vcfed, "IBM 5150 Parity Error": a bank-0 chip
// gave errors in bank 1).
uint8_t CellFaults::stuckLines(uint32_t address, uint8_t value) const {
    if (faults_.empty())
        return value;
    for (const Record& r : faults_) {
        if (r.late.dormant || r.fault.kind != FaultKind::dataLine)
            continue;
        const MemoryBank* bank = bankAt(address);
        if (!bank || (r.fault.driven && bank == &banks_[r.fault.bank]))
            continue;
        const uint32_t lane = (address - bank->start) % bank->busBytes;
        if (r.fault.line / 8 == lane)
            value = withBit(value, uint8_t(r.fault.line % 8), r.fault.value != 0);
    }
    return value;
}

// Without refresh a row keeps its charge only while something accesses it:
// one access (RAS) refreshes the whole row of every chip in the bank. A row
// left longer than the chips hold has faded to the cells' ground state.
void CellFaults::refresh(uint8_t* cells, uint32_t address, double seconds) {
    if (!refreshStopped_ || refreshLate_.dormant)
        return;
    for (uint32_t b = 0; b < banks_.size(); ++b) {
        const MemoryBank& bank = banks_[b];
        if (!inBank(bank, address))
            continue;
        const uint32_t rowCount = 1u << bank.addressLines;
        std::vector<double>& last = rows_[b].lastAccess;
        if (last.empty())
            last.assign(rowCount, seconds);  // refresh stops now
        const uint32_t row = ((address - bank.start) / bank.busBytes) & (rowCount - 1);
        const double left = seconds - last[row];
        const bool running =
            imageRuns_ && runningImage_ < bank.start + bank.bytes && bank.start < runningImage_ + 0x10000;
        if (!running && left > kFirstLossShare * double(refreshSeconds_)) {
            const uint32_t cellsInBank = bank.bytes / bank.busBytes;
            for (uint32_t cell = row; cell < cellsInBank; cell += rowCount) {
                for (uint32_t lane = 0; lane < bank.busBytes; ++lane) {
                    const uint32_t a = bank.start + cell * bank.busBytes + lane;
                    // The vector table and the BIOS data stay: every interrupt
                    // and tick reads them, which the model does not follow
                    // row by row.
                    if (!held(a) || a < kFirmwareDataEnd)
                        continue;
                    uint8_t& byte = cells[a - start_];
                    for (uint8_t bit = 0; bit < 8; ++bit) {
                        if (left > holdSeconds(a, bit))
                            byte = withBit(byte, bit, false);
                    }
                }
            }
        }
        last[row] = seconds;
        return;
    }
}

// A bus word's bytes share a row: one refresh for each word the range meets.
void CellFaults::refreshRange(uint8_t* cells, uint32_t first, uint32_t bytes, double seconds) {
    const uint64_t end = std::min<uint64_t>(uint64_t(first) + bytes, uint64_t(start_) + bytes_);
    for (uint64_t a = std::max(first, start_); a < end;) {
        refresh(cells, uint32_t(a), seconds);
        const MemoryBank* bank = bankAt(uint32_t(a));
        a += bank ? bank->busBytes - (uint32_t(a) - bank->start) % bank->busBytes : 1;
    }
}

const Fault* CellFaults::foundWithin(uint32_t bytes) const {
    auto within = [&](uint32_t a) { return a - start_ < bytes; };
    for (const Record& r : faults_) {
        const Fault& f = r.fault;
        if (r.late.dormant)
            continue;
        switch (f.kind) {
            case FaultKind::transition:
            case FaultKind::parityCell:
            case FaultKind::decoder:
                if (within(f.address))
                    return &f;
                break;
            case FaultKind::coupling:
                if (within(f.address) && within(f.other))
                    return &f;
                break;
            case FaultKind::addressLine:
            case FaultKind::deadBank:
                if (f.bank < banks_.size() && banks_[f.bank].start < start_ + bytes &&
                    banks_[f.bank].start + banks_[f.bank].bytes > start_)
                    return &f;
                break;
            case FaultKind::dataLine:
                if (bankAt(start_) && !(f.driven && bankAt(start_) == &banks_[f.bank]))
                    return &f;
                break;
            default:
                break;
        }
    }
    return nullptr;
}

bool CellFaults::deadAt(uint32_t address) const {
    if (faults_.empty())
        return false;
    for (const Record& r : faults_) {
        if (!r.late.dormant && r.fault.kind == FaultKind::deadBank && r.fault.bank < banks_.size() &&
            inBank(banks_[r.fault.bank], address))
            return true;
    }
    return false;
}

uint8_t CellFaults::peek(const uint8_t* cells, uint32_t address) const {
    return valueAt(cells, address, cellAddress(address));
}

uint8_t CellFaults::valueAt(const uint8_t* cells, uint32_t address, uint32_t cell) const {
    if (faults_.empty())
        return cell == kNoCell ? kFloating : cells[cell - start_];
    if (cell == kNoCell || deadAt(address))
        return kFloating;
    uint8_t value = cells[cell - start_];
    for (const Record& r : faults_) {
        const Fault& f = r.fault;
        if (r.late.dormant || f.kind != FaultKind::coupling || f.other != cell ||
            f.coupling < Coupling::state00)
            continue;
        const int state = int(f.coupling) - int(Coupling::state00);  // aggressor level * 2 + victim level
        if (bitOf(cells[f.address - start_], f.bit) == bool(state >> 1))
            value = withBit(value, f.otherBit, (state & 1) != 0);
    }
    return stuckLines(address, value);
}

uint8_t CellFaults::read(uint8_t* cells, uint32_t address, double seconds, bool& parityError) {
    const uint32_t cell = cellAddress(address);
    if (cell != kNoCell)
        refresh(cells, cell, seconds);
    const uint8_t value = valueAt(cells, address, cell);
    if (cell == kNoCell || faults_.empty())
        return value;
    for (const Record& r : faults_) {
        if (!r.late.dormant && r.fault.kind == FaultKind::parityCell && r.fault.address == cell &&
            oddParityBit(cells[cell - start_]) != r.fault.value)
            parityError = true;
    }
    return value;
}

void CellFaults::write(uint8_t* cells, uint32_t address, uint8_t value, double seconds) {
    if (deadAt(address))
        return;
    const uint32_t cell = cellAddress(address);
    if (cell == kNoCell)
        return;
    refresh(cells, cell, seconds);
    if (faults_.empty()) {
        cells[cell - start_] = value;
        return;
    }
    const uint8_t old = cells[cell - start_];
    uint8_t stored = stuckLines(address, value);
    for (const Record& r : faults_) {
        const Fault& f = r.fault;
        if (r.late.dormant || f.kind != FaultKind::transition || f.address != cell)
            continue;
        const bool was = bitOf(old, f.bit), wants = bitOf(stored, f.bit);
        if (f.value != 0 && !was && wants)
            stored = withBit(stored, f.bit, false);  // cannot rise
        if (f.value == 0 && was && !wants)
            stored = withBit(stored, f.bit, true);  // cannot fall
    }
    cells[cell - start_] = stored;
    for (const Record& r : faults_) {
        const Fault& f = r.fault;
        if (r.late.dormant || f.kind != FaultKind::coupling || f.address != cell || !held(f.other))
            continue;
        const bool was = bitOf(old, f.bit), is = bitOf(stored, f.bit);
        const bool rose = !was && is, fell = was && !is;
        uint8_t& victim = cells[f.other - start_];
        switch (f.coupling) {
            case Coupling::invertOnRise:
                if (rose)
                    victim = uint8_t(victim ^ (1u << f.otherBit));
                break;
            case Coupling::invertOnFall:
                if (fell)
                    victim = uint8_t(victim ^ (1u << f.otherBit));
                break;
            case Coupling::rise0:
            case Coupling::rise1:
                if (rose)
                    victim = withBit(victim, f.otherBit, f.coupling == Coupling::rise1);
                break;
            case Coupling::fall0:
            case Coupling::fall1:
                if (fell)
                    victim = withBit(victim, f.otherBit, f.coupling == Coupling::fall1);
                break;
            default:
                break;  // state coupling acts on reads
        }
    }
}

}  // namespace vpc
