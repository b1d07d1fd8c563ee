// The report page's model, from the facts the notes gave and the program's
// own bank rules (state/bank_geometry.h).
#include "host/session/page_model.h"

#include <algorithm>

#include "host/output/text_format.h"
#include "state/bank_geometry.h"
#include "state/board_layouts.h"

namespace host {
namespace page {

// The program's bit table is one byte wide on the 8088's bus, two on the others.
bool wideBus(const vpc::MachineConfig& config) {
    // Any processor but the 8088 counts as 16-bit here. gridFor uses this only for a failure whose
    // report gave no bus width.
    return config.cpu != vpc::Cpu::i8088;
}

// The match is exact and case-sensitive. The result is compared with MapKind::memory, so a name
// that yields -1 lands on no map.
int memoryIndex(const std::string& name) {
    return name == "base" ? 0 : name == "expanded" ? 1 : name == "extended" ? 2 : -1;
}

// ---------------------------------------------------------------- where a failure sits

// The bits the table marks, high byte and high bit first.
std::vector<FailingBit> failingBits(const SessionFailure& f) {
    // Bit n of tableBits is bit n % 8 of byte n / 8. A table of 0x0108 gives {1, 0} and then {0,
    // 3}; a table of 0 gives an empty list.
    std::vector<FailingBit> bits;
    for (int byte = 1; byte >= 0; --byte) {
        for (int bit = 7; bit >= 0; --bit) {
            if ((f.tableBits >> (8 * byte + bit)) & 1)
                bits.push_back({byte, bit});
        }
    }
    return bits;
}

namespace {

// The address the report placed in its bank (a parity sample's too).
uint64_t addressOf(const SessionFailure& f) {
    // A negative linear means there is no address, and 0 stands in for it. Since 0 is also a real
    // address, callers test f.address before they use the result to place a failure.
    return f.linear < 0 ? 0 : uint64_t(f.linear);
}

// ---------------------------------------------------------------- the chip grid

void markCell(GridRow& row, const std::string& label, Mark mark) {
    // Cells are found by label, so the caller must format it exactly as the row's builder did; a
    // label that is not in the row marks nothing. A cell already failing keeps that mark.
    for (Cell& c : row.cells) {
        if (c.label == label && c.mark != Mark::failing)
            c.mark = mark;
    }
}

void markParity(GridRow& row, Mark mark) {
    for (Cell& c : row.cells) {
        if (c.parity)
            c.mark = mark;
    }
}

// Data chips run from the highest bit down, as failingBits does. A 16-bit bank of x4 chips starts
// at d = 12 and gives D12-D15, D8-D11, D4-D7, D0-D3. The count must be signed to drop below 0 and
// end the loop, and chipBits must not be 0.
GridRow chipRow(const BoardBank& bank) {
    GridRow row;
    // The end address is inclusive: startK 256 and sizeK 256 read 40000-7FFFF.
    row.title =
        formatted("Bank %u%s, %05llX-%05llX, %u KB", unsigned(bank.number),
                  bank.onOption ? " of the option" : "", static_cast<unsigned long long>(bank.startK) * 1024,
                  static_cast<unsigned long long>(bank.startK + bank.sizeK) * 1024 - 1,
                  unsigned(bank.sizeK)) +
        (bank.chips ? std::string(", ") + bank.chips : std::string());
    for (int d = bank.dataBits - bank.chipBits; d >= 0; d -= bank.chipBits) {
        Cell c;
        c.label = bank.chipBits == 4 ? formatted("D%d-D%d", d, d + 3) : formatted("D%d", d);
        c.detail = bank.chipBits == 4 ? "x4" : "";
        row.cells.push_back(c);
    }
    // Parity chips are also numbered downwards: two of them give P1 and then P0, while a single
    // one is plain P.
    for (unsigned p = 0; p < bank.parityChips; ++p) {
        Cell c;
        c.label = bank.parityChips == 1 ? "P" : formatted("P%u", bank.parityChips - 1 - p);
        c.detail = "parity";
        c.parity = true;
        row.cells.push_back(c);
    }
    return row;
}

// A report without an address (a parity sample) names the bank.
bool namedBank(const SessionFailure& f, const BoardBank& bank) {
    return f.bankStart >= 0 && uint64_t(f.bankStart) == uint64_t(bank.startK) * 1024 &&
           f.bankOnOption == (bank.onOption != 0);
}

// False means the bank could not be found, and gridFor then calls genericGrid on the same grid.
// That is why a failed search must leave no rows; the caption set here is simply overwritten.
bool boardGrid(const SessionFailure& f, const BoardChoice& choice, Grid& grid) {
    const BoardLayout& layout = kBoardLayouts[choice.layout];
    const uint64_t address = addressOf(f);
    const bool parity = f.verdict == "parity";
    grid.caption =
        std::string("B") + choice.word + ", the " + layout.name +
        (layout.optionName ? std::string(" with the ") + layout.optionName : std::string()) +
        (layout.kind == boardChips ? ": its banks as rows of chips, the data chips by the bit they hold"
                                   : ": the bank of the failure, its SIMMs by byte lane");
    if (layout.kind != boardChips) {
        if (f.address.empty())
            return false;
        // With banks of 1024 KB, address 0x234567 falls in bank 2, titled 200000-2FFFFF. simmBankK
        // must not give 0 for the chosen board, as it is the divisor.
        const uint64_t bankBytes = uint64_t(simmBankK(&choice)) * 1024;
        const uint64_t bank = address / bankBytes;
        GridRow row;
        row.title = formatted("Bank %llu, %06llX-%06llX", static_cast<unsigned long long>(bank),
                              static_cast<unsigned long long>(bank * bankBytes),
                              static_cast<unsigned long long>((bank + 1) * bankBytes - 1));
        row.holdsFailure = true;
        if (layout.kind == boardSimm30) {
            for (int lane = 0; lane < 4; ++lane)
                row.cells.push_back(
                    {formatted("SIMM %d", lane + 1), formatted("lane %d", lane), false, Mark::none});
        } else {
            row.cells.push_back({"SIMM", "lanes 0-3", false, Mark::none});
        }
        for (const FailingBit& b : failingBits(f)) {
            // The table's byte 0 sits at the address itself, so the lane follows from the address
            // plus the byte. Address 0x1002 with byte 1 gives lane 3, which is SIMM 4; from 0x1003
            // the same byte wraps round to lane 0.
            const unsigned lane = unsigned((address + unsigned(b.byte)) & 3);
            markCell(row, layout.kind == boardSimm30 ? formatted("SIMM %u", lane + 1) : "SIMM",
                     Mark::failing);
        }
        // A parity error does not tell which of four SIMMs is bad, so all four become suspect.
        // Where one SIMM makes up the bank, there is no doubt and it is marked failing.
        if (parity) {
            for (Cell& c : row.cells)
                c.mark = layout.kind == boardSimm30 ? Mark::suspect : Mark::failing;
        }
        grid.rows.push_back(row);
        return true;
    }
    // The result is compared by pointer with the entries of layout.banks below, so the loop must
    // hold references to them, not copies. A null result matches no bank and leaves found false.
    const BoardBank* failing = f.address.empty() ? nullptr : boardBankAt(&layout, uint32_t(address / 1024));
    bool found = false;
    for (uint8_t i = 0; i < layout.bankCount; ++i) {
        const BoardBank& bank = layout.banks[i];
        GridRow row = chipRow(bank);
        if (!found && (f.address.empty() ? namedBank(f, bank) : &bank == failing)) {
            found = true;
            row.holdsFailure = true;
            for (const FailingBit& b : failingBits(f)) {
                // In a 16-bit bank an odd address swaps the halves. Address 0x40001, byte 0, bit 2
                // gives 1 * 8 + 2 = D10, and with x4 chips 10 & ~3 = 8 picks the cell D8-D11. In a
                // bank of another width the bit number alone selects the chip.
                int data = bank.dataBits == 16 ? int((address + unsigned(b.byte)) & 1) * 8 + b.bit : b.bit;
                if (bank.chipBits == 4)
                    data &= ~3;
                markCell(row,
                         bank.chipBits == 4 ? formatted("D%d-D%d", data, data + 3) : formatted("D%d", data),
                         Mark::failing);
            }
            // One parity chip can be blamed outright; with more than one, the verdict does not say
            // which, so they are suspects.
            if (parity)
                markParity(row, bank.parityChips == 1 ? Mark::failing : Mark::suspect);
        }
        grid.rows.push_back(row);
    }
    // Rows were added for the banks passed on the way, and genericGrid appends to the same list,
    // so they must go first.
    if (!found)
        grid.rows.clear();
    grid.boardRows = found && grid.rows.size() > 1;
    return found;
}

std::string ordinal(int n) {
    const int r = n >= 20 ? n % 10 : n;
    return std::to_string(n) + (r == 1 ? "st" : r == 2 ? "nd" : r == 3 ? "rd" : "th");
}

// Needs no board and no address, just the table bits and the bank number. A wide bus gives two
// rows, the high chip bank first, and a narrow one a single row; a row has D7 to D0 and one parity
// chip.
void genericGrid(const SessionFailure& f, bool wide, Grid& grid) {
    grid.caption =
        std::string("No board chosen: the chips of the bank the report names, by the bit they hold") +
        (wide ? ", in the high and the low chip bank" : "");
    const std::string bank = f.bank >= 0
                                 ? "the " + ordinal(f.bank) + " bank of " + f.memory + " RAM, as reported"
                                 : "the bank of the report";
    const char* bytes[] = {"Low", "High"};
    for (int byte = wide ? 1 : 0; byte >= 0; --byte) {
        GridRow row;
        row.title = wide ? std::string(bytes[byte]) + " chip bank of " + bank : "Chips of " + bank;
        row.holdsFailure = true;
        for (int d = 7; d >= 0; --d)
            row.cells.push_back({formatted("D%d", d), "", false, Mark::none});
        row.cells.push_back({"P", "parity", true, Mark::none});
        // On a wide bus a bit belongs to the row of its own byte. On a narrow bus the one row
        // takes the bits of both bytes.
        for (const FailingBit& b : failingBits(f)) {
            if (!wide || b.byte == byte)
                markCell(row, formatted("D%d", b.bit), Mark::failing);
        }
        // Two rows mean two parity chips, and the verdict does not tell them apart, so both are
        // suspect; a single row has just one to blame.
        if (f.verdict == "parity")
            markParity(row, wide ? Mark::suspect : Mark::failing);
        grid.rows.push_back(row);
    }
}

}  // namespace

// Fills one kind of answer: boardFault, none, otherHardware or rows. The diagnoses come first,
// because such a report can carry failing bits too, and marking chips from them would blame parts
// the report has cleared.
Grid gridFor(const SessionFailure& f, const vpc::MachineConfig& config) {
    Grid grid;
    // The width in the failure's own report goes before the configured processor, which matters
    // where the configuration does not describe the machine that wrote the report.
    const bool wide = f.busWidth != 0 ? f.busWidth == 16 : wideBus(config);
    // The report cleared the chips: say what it blames instead, as it does.
    const std::string bank = f.bank >= 0 ? formatted(" of bank %d", f.bank) : std::string();
    if (f.diagnosis == "address-line") {
        grid.boardPart = "address multiplexer";
        grid.boardFault = formatted("Chip address line A%d", f.line) + bank +
                          " is stuck: check the address multiplexer and the bank's address drivers, not the "
                          "chips.";
        return grid;
    }
    if (f.diagnosis == "dead-bank") {
        grid.boardPart = "RAS and CAS";
        grid.boardFault =
            (f.bank >= 0 ? formatted("The whole of bank %d", f.bank) : std::string("The whole bank")) +
            " does not respond: check its /RAS and /CAS lines and their drivers, not the chips.";
        return grid;
    }
    if (f.diagnosis == "refresh") {
        grid.boardPart = "refresh";
        grid.boardFault =
            "Words faded when left alone: check the refresh circuit (PC/XT: timer 1 and DMA channel 0; AT: "
            "timer 1 and the refresh logic it drives), not the chips.";
        return grid;
    }
    if (f.diagnosis == "data-line") {
        grid.boardPart = "data line";
        grid.boardFault = formatted(
            "Data line D%d fails in more than one bank: check its buffer, then the D%d "
            "chip of each bank (one of them may be driving the line).",
            f.line, f.line);
        return grid;
    }
    const bool chipReport = !f.bits.empty() || f.verdict == "parity" || f.verdict == "other-hardware";
    // Chips can be drawn only for a known bank, so a parity error with bank -1 ends here as well.
    // Other hardware needs no bank, as it marks no chip.
    if (!chipReport || (f.bank < 0 && f.verdict != "other-hardware")) {
        grid.none = "This report names no chip: the fault lies with the manager or the firmware service.";
        return grid;
    }
    if (f.verdict == "other-hardware") {
        grid.otherHardware = true;
        return grid;
    }
    const BoardChoice* choice = chosenBoard(uint16_t(f.board));
    // Board layouts are not used for expanded memory, so its failures get the generic grid even
    // when a board is chosen.
    if (choice && f.memory != "expanded" && boardGrid(f, *choice, grid))
        return grid;
    genericGrid(f, wide, grid);
    return grid;
}

// Labels are appended; the lists are not cleared first.
void markedChips(const Grid& grid, std::vector<std::string>& failing, std::vector<std::string>& suspect) {
    for (const GridRow& row : grid.rows) {
        for (const Cell& c : row.cells) {
            if (c.mark != Mark::none)
                (c.mark == Mark::failing ? failing : suspect).push_back(c.label);
        }
    }
}

std::string markedText(const Grid& grid) {
    std::vector<std::string> failing, suspect;
    markedChips(grid, failing, suspect);
    auto joined = [](const std::vector<std::string>& labels) {
        std::string text;
        for (const std::string& label : labels)
            text += (text.empty() ? "" : ", ") + label;
        return text;
    };
    std::string text;
    if (!failing.empty())
        text += "marked as failing: " + joined(failing);
    if (!suspect.empty())
        text += std::string(text.empty() ? "" : "; ") + "one of these: " + joined(suspect);
    return text;
}

// ---------------------------------------------------------------- memory maps

std::vector<MapKind> mapKinds(const vpc::MachineConfig& config) {
    // Ranges are in bytes and half-open. Base memory is present in any case; the others appear
    // only when configured. 64 EMS pages of 16384 bytes give 0 to 1048576, while extended memory
    // keeps its real addresses from 1 MB up.
    std::vector<MapKind> kinds{{0, 0, uint64_t(config.biosK) * 1024}};
    if (config.emsPages != 0)
        kinds.push_back({1, 0, uint64_t(config.emsPages) * 16384});
    if (config.extendedK != 0)
        kinds.push_back({2, 0x100000, 0x100000 + uint64_t(config.extendedK) * 1024});
    return kinds;
}

// Bank boundaries inside [low, high): the board's own rows, else banks by
// chip size as the reports count them.
std::vector<uint64_t> bankBoundaries(const MapKind& kind, const SessionRecord::Settings& settings,
                                     bool wide) {
    std::vector<uint64_t> out;
    const BoardChoice* choice = chosenBoard(uint16_t(settings.board));
    if (choice && kind.memory != 1) {
        const BoardLayout& layout = kBoardLayouts[choice->layout];
        if (layout.kind == boardChips) {
            for (uint8_t i = 0; i < layout.bankCount; ++i) {
                for (uint64_t edge : {uint64_t(layout.banks[i].startK) * 1024,
                                      uint64_t(layout.banks[i].startK + layout.banks[i].sizeK) * 1024}) {
                    // Adjoining banks share an edge, which is kept once. Edges at the map's own
                    // ends are left out, since the bar's outline is there already.
                    if (edge > kind.low && edge < kind.high &&
                        std::find(out.begin(), out.end(), edge) == out.end())
                        out.push_back(edge);
                }
            }
            std::sort(out.begin(), out.end());
            return out;
        }
        const uint64_t step = uint64_t(simmBankK(choice)) * 1024;
        // Multiples are counted from address 0, not from kind.low. With 1 MB banks, an extended
        // map up to 0x400000 skips 0x100000, its own start, and gets 0x200000 and 0x300000. A step
        // of 0 would never finish.
        for (uint64_t edge = step; edge < kind.high; edge += step) {
            if (edge > kind.low)
                out.push_back(edge);
        }
        return out;
    }
    const uint16_t chipK = uint16_t(settings.chipK);
    // Each pass asks for the bank that holds the current address and moves to its end, so banks of
    // unequal size work. The loop ends only if the span found reaches beyond the address asked
    // for.
    for (uint64_t at = kind.low; at < kind.high;) {
        BankSpan span;
        // Base addresses go in as segment and offset: 0x9FFFF becomes 9FFF:F. The segment fits 16
        // bits only below 1 MB.
        if (kind.memory == 0)
            span = baseBankByChips(chipK, wide, uint16_t(at >> 4), uint16_t(at & 0xF));
        else if (kind.memory == 1)
            span = expandedBankByChips(chipK, wide, uint16_t(at / 16384));
        else
            span = extendedBankByChips(chipK, uint32_t(at));
        at = uint64_t(span.start) + span.bytes;
        if (at < kind.high)
            out.push_back(at);
    }
    return out;
}

// Where a failure marks the map: its address, or for expanded memory and
// a parity sample the bank the report named.
bool markerSpan(const SessionFailure& f, const MapKind& kind, uint64_t& from, uint64_t& to) {
    if (f.memory == "expanded" || f.address.empty()) {
        // Without an address, an extended-memory failure has no place on its map, even if a bank
        // is named.
        if (f.bankStart < 0 || (f.memory != "expanded" && f.memory != "base"))
            return false;
        from = uint64_t(f.bankStart);
        to = std::min(kind.high, from + uint64_t(f.bankBytes));
        return from < kind.high;
    }
    // Equal ends mean a point, and mapClusters then adds no shaded span.
    from = to = addressOf(f);
    return from >= kind.low && from < kind.high;
}

std::vector<MapCluster> mapClusters(const MapKind& kind, const SessionRecord& record, double left,
                                    double width, double markerWidth) {
    // Scales linearly: with left 10 and width 600, the middle of the map lands at 310. The
    // subtraction is unsigned, so an address must not lie below kind.low; markerSpan ensures that,
    // as its bank-wide ranges belong to maps that start at 0.
    auto xOf = [&](uint64_t a) { return left + width * double(a - kind.low) / double(kind.high - kind.low); };
    std::vector<std::pair<double, const SessionFailure*>> placed;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const SessionFailure& f : record.failures) {
        uint64_t from = 0, to = 0;
        if (memoryIndex(f.memory) == kind.memory && markerSpan(f, kind, from, to)) {
            placed.push_back({xOf(from), &f});
            ranges.push_back({from, to});
        }
    }
    // placed and ranges share one index, so a list of indices is sorted and the two stay in step.
    // The stable sort keeps failures at the same x in the record's order.
    std::vector<size_t> order(placed.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return placed[a].first < placed[b].first; });
    std::vector<MapCluster> clusters;
    for (size_t i : order) {
        const double x = placed[i].first;
        // The distance is taken from the cluster's first failure, not its last, so a dense run
        // cannot grow into one endless marker. With markerWidth 12, failures at 100 and 108 share
        // a marker, and one at 113 starts the next.
        if (clusters.empty() || x - clusters.back().x >= markerWidth)
            clusters.push_back({x, x, ranges[i].first, {}, 0, {}});
        MapCluster& c = clusters.back();
        c.right = x;
        // These point into record.failures, so the record must outlive the clusters and stay
        // unchanged.
        c.failures.push_back(placed[i].second);
        c.reports += placed[i].second->count;
        // A bank too narrow to see at this scale is still drawn one unit wide.
        if (ranges[i].second > ranges[i].first)
            c.spans.push_back({x, std::max(1.0, xOf(ranges[i].second) - x)});
    }
    return clusters;
}

}  // namespace page
}  // namespace host
