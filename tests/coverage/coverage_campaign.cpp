/*
 * Measures how many randomly drawn memory faults each test finds: two reference march tests, and
 * the MemSift program running on a simulated PC. A fault is drawn as a text spec plus the facts
 * needed to judge the results: the cells, bank and bit involved and the addresses the reference
 * tests visit. The same spec is parsed for the reference runs, which work on bare memory models,
 * and for two full machine runs, one plain and one in march mode, whose "failure" trace events are
 * matched against the drawn fault. Each outcome is then added to a per-class tally, and the tally
 * is printed as two tab-separated tables. Everything random comes from one generator seeded per
 * fault, so a fault can be drawn again from its seed, machine, class and index.
 */
#include "coverage_campaign.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "host/input/fault_spec.h"
#include "host/input/key_script.h"
#include "host/input/profile.h"
#include "machine_run.h"
#include "march_reference.h"
#include "shell/entry.h"
#include "state/board_layouts.h"
#include "vpc/common/bus.h"
#include "vpc/memory/extended_memory.h"
#include "vpc/memory/memory_map.h"
#include "vpc/virtual_pc.h"

namespace coverage {

namespace {

constexpr uint32_t kExtendedStart = 0x100000;
constexpr int kSampleGroups = 16;  // of the bank-wide faults, the places the march tests visit
// A march step (read, compare, write and loop) on a real machine: about 20
// clocks, for the machine time a stopped refresh counts.
constexpr double kClocksPerOperation = 20;

// Indexed by the numeric value of FaultClass, so the order here must follow the enum.
const char* const kClassNames[kClassCount] = {"SAF",   "TF",       "AF",      "CFIN",     "CFID",   "CFST",
                                              "PCELL", "ADDRLINE", "DATABIT", "DEADBANK", "REFRESH"};

// One past the last byte of base memory. The cap keeps the range below 640 KB (0xA0000) even when
// ramK is larger.
uint32_t baseEnd(const vpc::MachineConfig& m) {
    return std::min<uint32_t>(uint32_t(m.ramK) * 1024, 0xA0000);
}
// With extendedK at 0 this equals kExtendedStart and the extended range is empty.
uint32_t extendedEnd(const vpc::MachineConfig& m) {
    return kExtendedStart + uint32_t(m.extendedK) * 1024;
}
bool tested(const vpc::MachineConfig& m, uint32_t a, bool extended) {
    return extended ? a >= kExtendedStart && a < extendedEnd(m) : a >= kTestedBaseStart && a < baseEnd(m);
}

// Index of the bank that holds the address, or -1 when none does. The subtraction is unsigned: an
// address below the bank's start wraps to a huge value, so the one comparison checks both ends.
int bankIndexOf(const vpc::MachineConfig& m, uint32_t a) {
    for (size_t i = 0; i < m.memoryBanks.size(); ++i) {
        if (a - m.memoryBanks[i].start < m.memoryBanks[i].bytes)
            return int(i);
    }
    return -1;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(v));
    return text;
}
// Byte address and bit as the fault specs write them: byte 0x2F001, bit 3 gives "2F001.3".
std::string cellText(uint32_t a, int bit) {
    return hex(a) + "." + std::to_string(bit);
}

// Needs a range that isn't empty, because the remainder is taken by its length. Ask for extended
// only when the machine has extended memory.
uint32_t drawTested(const vpc::MachineConfig& m, bool extended, std::mt19937& rng) {
    const uint32_t start = extended ? kExtendedStart : kTestedBaseStart;
    const uint32_t end = extended ? extendedEnd(m) : baseEnd(m);
    return start + uint32_t(rng() % (end - start));
}

// Another byte of the same bank, in the same byte lane when sameLane (the
// same chip, for a bit of it), that the test covers.
uint32_t drawPartner(const vpc::MachineConfig& m, uint32_t a, bool extended, bool sameLane,
                     std::mt19937& rng) {
    // The address must lie in a bank: the -1 of bankIndexOf would index far outside the vector
    // here.
    const vpc::MemoryBank& bank = m.memoryBanks[size_t(bankIndexOf(m, a))];
    // Draws until a byte fits, so it ends only if the bank holds another tested byte (of that
    // lane, if asked for).
    for (;;) {
        uint32_t b = bank.start + uint32_t(rng() % bank.bytes);
        if (sameLane)
            b = b - (b - bank.start) % bank.busBytes + (a - bank.start) % bank.busBytes;
        if (b != a && tested(m, b, extended))
            return b;
    }
}

// Banks the program tests some of, clear of the first 16 KB that the
// power-on test reads: in base memory, or wholly in extended memory.
std::vector<int> startableBanks(const vpc::MachineConfig& m, bool extended) {
    // A base bank must start at or above this mark; one that starts below it is left out even if
    // most of it lies higher.
    constexpr uint32_t kPowerOnTestBytes = 0x4000;
    std::vector<int> out;
    for (size_t i = 0; i < m.memoryBanks.size(); ++i) {
        const vpc::MemoryBank& b = m.memoryBanks[i];
        const bool fits = extended ? b.start >= kExtendedStart && b.start < extendedEnd(m)
                                   : b.start >= kPowerOnTestBytes && b.start < baseEnd(m);
        if (fits)
            out.push_back(int(i));
    }
    return out;
}

// std::unique drops only neighbouring duplicates, so the sort has to come first.
void sortUnique(std::vector<uint32_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// drawFault picks from this list by position: CFIN takes entries 0 to 1, CFID 2 to 5 and CFST 6 to
// 9. Inserting or reordering words means changing those offsets too.
const char* const kCouplingWords[] = {"inv-up", "inv-down", "up0",  "up1",  "down0",
                                      "down1",  "st00",     "st01", "st10", "st11"};

}  // namespace

const char* className(FaultClass c) {
    return kClassNames[int(c)];
}

const std::vector<std::string>& campaignMachines() {
    static const std::vector<std::string> machines = {"xt", "at", "386"};
    return machines;
}

// Decides whether the second table shows a bank score or "-". The two classes left out have no
// single bank: drawFault returns for them without setting one.
bool classNamesBank(FaultClass c) {
    return c != FaultClass::databit && c != FaultClass::refresh;
}
// Classes whose fault sits on one known bit. Besides choosing "-" or a score in the table, it
// makes drawFault fill in bit and bitByte for the cell classes.
bool classNamesBit(FaultClass c) {
    switch (c) {
        case FaultClass::saf:
        case FaultClass::tf:
        case FaultClass::cfin:
        case FaultClass::cfid:
        case FaultClass::cfst:
        case FaultClass::databit:
            return true;
        default:
            return false;
    }
}

// Turns the random stream into one fault. Each call of rng moves the stream on, so adding,
// removing or reordering draws changes the faults that a given seed produces. The single-cell and
// coupling classes leave the switch by break and share the ending; the bank-wide, data-line and
// refresh classes fill in their own addresses and return early.
DrawnFault drawFault(FaultClass c, const vpc::MachineConfig& m, std::mt19937& rng) {
    DrawnFault f;
    f.faultClass = c;
    // Relies on the enum order: SAF, TF, AF, CFIN, CFID and CFST come first. Only these may be
    // drawn in extended memory here; the address-line, dead-bank and data-line cases decide that
    // for themselves further down.
    const bool cellClass = c <= FaultClass::cfst;
    f.extended = cellClass && m.extendedK > 0 && rng() % 2 == 1;
    const char* region = f.extended ? "ext" : "base";
    const uint32_t a = drawTested(m, f.extended, rng);
    const int bit = int(rng() % 8);
    switch (c) {
        case FaultClass::saf: {
            // The spec names an even address and a 16-bit mask, so an odd byte uses the upper
            // half. Byte 0x20001 with bit 3 becomes address 20000 and mask 1 << 11 = 800.
            const uint16_t mask = uint16_t(1u << (bit + 8 * (a & 1)));
            f.spec = std::string(region) + ":" + hex(a & ~1u) + ":" + hex(mask) + ":" +
                     (rng() % 2 ? "stuck1" : "stuck0");
            f.cells = {a};
            break;
        }
        case FaultClass::tf:
            f.spec = std::string("tf:") + region + ":" + cellText(a, bit) + ":" + (rng() % 2 ? "up" : "down");
            f.cells = {a};
            break;
        case FaultClass::af: {
            // An address fault joins two whole bytes, so the partner may be in another lane of the
            // bank.
            const uint32_t other = drawPartner(m, a, f.extended, false, rng);
            f.spec = std::string("af:") + region + ":" + hex(a) + ":" + hex(other);
            f.cells = {a, other};
            break;
        }
        case FaultClass::cfin:
        case FaultClass::cfid:
        case FaultClass::cfst: {
            // Two cells of one x1 chip: the same bit of two bytes of the bank's lane.
            const uint32_t victim = drawPartner(m, a, f.extended, true, rng);
            // Start and length of this class's slice of kCouplingWords. For CFID, first is 2 and
            // kinds is 4, giving "up0", "up1", "down0" or "down1".
            const int first = c == FaultClass::cfin ? 0 : c == FaultClass::cfid ? 2 : 6;
            const int kinds = c == FaultClass::cfin ? 2 : 4;
            f.spec = std::string("cf:") + region + ":" + cellText(a, bit) + ":" + cellText(victim, bit) +
                     ":" + kCouplingWords[first + int(rng() % unsigned(kinds))];
            f.cells = {a, victim};
            // The wrong value shows up in the victim, not in the cell that disturbs it, so bit
            // reports are judged by the victim's byte.
            f.bitByte = victim;
            break;
        }
        case FaultClass::pcell:
            f.spec = "pcell:base:" + hex(a) + ":" + std::to_string(rng() % 2);
            f.cells = {a};
            break;
        case FaultClass::addrline:
        case FaultClass::deadbank: {
            // In a bank the machine starts with: one under the first 16 KB
            // stops the power-on test (a 201 error) before any program runs.
            // Where base memory is that bank alone (the 386), one above 1 MB.
            std::vector<int> banks = startableBanks(m, false);
            f.extended = banks.empty();
            if (f.extended)
                banks = startableBanks(m, true);
            f.bank = banks[rng() % banks.size()];
            const vpc::MemoryBank& bank = m.memoryBanks[size_t(f.bank)];
            const int line = int(rng() % bank.addressLines);
            const std::string where = std::string(f.extended ? "ext:" : "base:") + std::to_string(f.bank);
            f.spec = c == FaultClass::deadbank
                         ? "deadbank:" + where
                         : "addrline:" + where + ":" + std::to_string(line) + ":" + std::to_string(rng() % 2);
            // The march tests visit the cells whose addresses differ in that
            // line's row and column bits: where the aliasing shows.
            const uint32_t first = std::max(bank.start, f.extended ? kExtendedStart : kTestedBaseStart);
            const uint32_t last = std::min(bank.start + bank.bytes, f.extended ? extendedEnd(m) : baseEnd(m));
            for (int g = 0; g < kSampleGroups; ++g) {
                // Number of the bus-wide cell within the bank, not a byte address: the low address
                // bits that select a lane are divided away.
                const uint32_t cell = (first + uint32_t(rng() % (last - first)) - bank.start) / bank.busBytes;
                for (uint32_t combo = 0; combo < 4; ++combo) {
                    uint32_t moved = cell & ~((1u << line) | (1u << (line + bank.addressLines)));
                    moved |=
                        (combo & 1 ? 1u << line : 0) | (combo & 2 ? 1u << (line + bank.addressLines) : 0);
                    for (uint32_t lane = 0; lane < bank.busBytes; ++lane) {
                        const uint32_t address = bank.start + moved * bank.busBytes + lane;
                        // Changing a high bit can move the cell out of the tested range, so each
                        // address is checked again.
                        if (tested(m, address, f.extended))
                            f.referenceAddresses.push_back(address);
                    }
                }
            }
            // Two random groups may land on the same cells; without this step such addresses would
            // be listed twice.
            sortUnique(f.referenceAddresses);
            return f;
        }
        case FaultClass::databit: {
            // A chip of the first bank keeps driving the line (vcfed, "IBM
            // 5150 Parity Error"): the machine starts, and every other bank
            // reads the line stuck. Where there is extended memory, the other
            // banks are there.
            const uint32_t width = 8u * m.memoryBanks.front().busBytes;
            const uint32_t line = uint32_t(rng() % width);
            f.spec = "databit:base:" + std::to_string(line) + ":" + std::to_string(rng() % 2) + ":0";
            f.extended = m.extendedK > 0;
            f.bit = int(line % 8);
            // Aims for 16 addresses but gives up after 1024 draws, because a machine with a single
            // bank would never supply one and the loop would not end.
            for (int g = 0; g < kSampleGroups * 64 && f.referenceAddresses.size() < size_t(kSampleGroups);
                 ++g) {
                uint32_t address = drawTested(m, f.extended, rng);
                const int bank = bankIndexOf(m, address);
                // Skips the first bank (index 0) and addresses in no bank (-1).
                if (bank <= 0)
                    continue;
                const uint32_t bus = m.memoryBanks[size_t(bank)].busBytes;
                // Moves the address to the byte that carries the faulty line. The remainder by bus
                // folds the lane number back when this bank is narrower than the first.
                address = address - address % bus + (line / 8) % bus;
                if (tested(m, address, f.extended))
                    f.referenceAddresses.push_back(address);
            }
            // Taken before sorting. Without sampled addresses the bare lane number stands in,
            // which still tells bitText whether the byte is odd or even.
            f.bitByte = f.referenceAddresses.empty() ? line / 8 : f.referenceAddresses.front();
            sortUnique(f.referenceAddresses);
            return f;
        }
        case FaultClass::refresh:
            f.spec = "refresh:stop";
            // Lists all tested base memory rather than a sample, so a pass takes machine time in
            // proportion to its size, and a stopped refresh depends on that time.
            for (uint32_t address = kTestedBaseStart; address < baseEnd(m); ++address)
                f.referenceAddresses.push_back(address);
            return f;
    }
    // From here on only classes placed at the drawn address remain, so its bank is the fault's
    // bank.
    f.bank = bankIndexOf(m, a);
    if (classNamesBit(c)) {
        f.bit = bit;
        // Zero means that no case has chosen a byte. The coupling classes have already set the
        // victim and keep it.
        if (f.bitByte == 0)
            f.bitByte = a;
    }
    // For these classes the reference tests visit just the one or two cells involved.
    f.referenceAddresses = f.cells;
    sortUnique(f.referenceAddresses);
    return f;
}

// ---------------------------------------------------------------- the references

namespace {

// What the memory tells the machine, for a reference run: a parity error,
// and the machine time its operations take.
struct ReferenceListener final : vpc::MemoryMap::Listener {
    // Stays set once raised, so referenceRun clears it before each read.
    bool parity = false;
    double seconds = 0;
    void parityError(uint32_t) override { parity = true; }
    void guardedWrite(uint32_t) override {}
    // The memory model reads the simulated clock through this, and the step callback in
    // referenceRun advances it.
    double machineSeconds() const override { return seconds; }
};

// Extended memory alone on a bus of its own.
struct ReferenceBus final : vpc::Bus {
    double seconds = 0;
    uint8_t read8(uint32_t) override { return 0xFF; }
    void write8(uint32_t, uint8_t) override {}
    void chargeCycles(uint64_t) override {}
    uint64_t ticks() const override { return 0; }
    double virtualSeconds() const override { return seconds; }
    void latchParity() override {}
    void trace(vpc::TraceEvent) override {}
    [[noreturn]] void crash(const std::string& reason) override { throw std::runtime_error(reason); }
};

// Runs one march test over the fault's addresses. The memory is built anew for each call, so
// neither contents nor elapsed time carry over from one test to the next.
bool referenceRun(const MarchTest& test, const DrawnFault& f, const vpc::MachineConfig& m,
                  const vpc::Fault& fault) {
    // Seconds per operation: at 8 MHz, 20 / 8,000,000 = 2.5 microseconds.
    const double step = kClocksPerOperation / (m.clockMHz * 1e6);
    if (f.extended) {
        ReferenceBus bus;
        vpc::ExtendedMemory memory(bus, m);
        memory.addFault(fault);
        // The callbacks hold references to the local bus and memory, so access must not outlive
        // this block.
        MemoryAccess access{[&](uint32_t a, bool& parity) { return memory.read8(a, parity); },
                            [&](uint32_t a, uint8_t v) { memory.write8(a, v); },
                            [&] { bus.seconds += step; }};
        return runMarch(test, f.referenceAddresses, access);
    }
    ReferenceListener listener;
    vpc::MemoryMap memory(m, listener);
    memory.addFault(fault);
    MemoryAccess access{[&](uint32_t a, bool& parity) {
                            // Base memory reports a parity error through the listener, not as a
                            // result of the read. Clearing the flag first ties an error to this
                            // read alone; otherwise one error would mark all later reads as bad.
                            listener.parity = false;
                            const uint8_t v = memory.read8(a);
                            parity = listener.parity;
                            return v;
                        },
                        [&](uint32_t a, uint8_t v) { memory.write8(a, v); },
                        [&] { listener.seconds += step; }};
    return runMarch(test, f.referenceAddresses, access);
}

}  // namespace

RunOutcome runReferences(const DrawnFault& f, const vpc::MachineConfig& m) {
    RunOutcome o;
    vpc::Fault fault;
    std::string error;
    // Parsing the text spec here also checks it: runOne relies on an empty setupError meaning that
    // the same spec parses again.
    if (!host::parseFaultSpec(f.spec, m, fault, error)) {
        o.setupError = error;
        return o;
    }
    o.matsPlus = referenceRun(matsPlus(), f, m, fault);
    o.marchCMinus = referenceRun(marchCMinus(), f, m, fault);
    return o;
}

// ---------------------------------------------------------------- MemSift

namespace {

// One "failure" trace event of the program, reduced to the fields that the scoring compares.
struct Report {
    std::string memory, address, bits;
    int bank = -1;
    int cycle = 0;
    std::string diagnosis;  // the board's fault the report named, "" none
    int line = -1;
};

// The bank number the board's documents give a bank of the layout; -1 for
// memory on cards beyond it, which the reports name by chip size.
int documentedBank(const vpc::MachineConfig& m, int index) {
    for (uint16_t c = 0; c < kBoardChoiceCount; ++c) {
        const BoardChoice& choice = kBoardChoices[c];
        std::string word = choice.word;
        std::string board = m.board;
        // The board's name is put in upper case to compare it with the words of kBoardChoices.
        for (char& ch : board)
            ch = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        if (word != board)
            continue;
        const BoardLayout& layout = kBoardLayouts[choice.layout];
        // Layouts of another kind have no number table to look in, so the index itself serves as
        // the bank number.
        if (layout.kind != boardChips)
            return index;
        return index < layout.bankCount ? layout.banks[index].number : -1;
    }
    return -1;
}

// The bit as a report writes it. On a bus wider than one byte the half is named as well: bit 3 of
// byte 0x20001 is "High:3", while on a one-byte bus it is just "3".
std::string bitText(const vpc::MachineConfig& m, uint32_t byte, int bit) {
    const int bank = bankIndexOf(m, byte);
    const bool wide = bank >= 0 && m.memoryBanks[size_t(bank)].busBytes > 1;
    if (!wide)
        return std::to_string(bit);
    return std::string(byte & 1 ? "High:" : "Low:") + std::to_string(bit);
}

// Decides whether a report counts as finding the drawn fault, and so keeps unrelated failures out
// of the score. An address in the right bank is enough; the exact cell isn't required.
bool reportFinds(const Report& r, const DrawnFault& f, const vpc::MachineConfig& m) {
    if (f.bank < 0)
        return true;  // a fault every bank shares: any report
    if (r.memory != (f.extended ? "extended" : "base"))
        return false;
    if (!r.address.empty()) {
        // Report addresses are hexadecimal text; std::stoul throws if there is no number to read.
        const uint32_t at = uint32_t(std::stoul(r.address, nullptr, 16));
        for (uint32_t cell : f.cells) {
            // Cells are rounded down to an even address before the comparison, so odd byte 0x20001
            // matches a report of 20000.
            if ((cell & ~1u) == at)
                return true;
        }
        return bankIndexOf(m, at) == f.bank;
    }
    // For memory that the documents don't number, the expected value is -1, so a report whose bank
    // is also -1 matches.
    return r.bank == documentedBank(m, f.bank);
}

}  // namespace

// Draws one fault and puts it through both reference tests and both program runs. The same four
// arguments give the same fault. A setup problem ends the work early with setupError filled in.
RunOutcome runOne(FaultClass c, const std::string& preset, uint32_t seed, int index) {
    RunOutcome o;
    vpc::MachineConfig m;
    std::string error;
    if (!host::buildMachine(preset, {}, m, error)) {
        o.setupError = error;
        return o;
    }
    const auto& machines = campaignMachines();
    const size_t machineIndex =
        size_t(std::find(machines.begin(), machines.end(), preset) - machines.begin());
    // The machine's place in campaignMachines and the class's enum value are part of the seed, so
    // reordering either list changes the faults drawn. For "at" the machine value is 1.
    std::seed_seq seq{seed, uint32_t(machineIndex), uint32_t(c), uint32_t(index)};
    std::mt19937 rng(seq);
    const DrawnFault f = drawFault(c, m, rng);
    // This assignment replaces the whole outcome, so the spec and the later results must be stored
    // after it.
    o = runReferences(f, m);
    o.spec = f.spec;
    if (!o.setupError.empty())
        return o;

    vpc::Fault fault;
    host::parseFaultSpec(f.spec, m, fault, error);
    std::string boardWord = "b" + m.board;
    for (char& ch : boardWord)
        ch = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    const int expectedBank = f.bank >= 0 ? documentedBank(m, f.bank) : -1;
    // Recorded so that the table can leave faults in unnumbered banks out of the bank score.
    o.bankDocumented = expectedBank >= 0;
    // What a report of a board-wide class must name besides finding it.
    const char* diagnosis = c == FaultClass::addrline   ? "address-line"
                            : c == FaultClass::deadbank ? "dead-bank"
                            : c == FaultClass::refresh  ? "refresh"
                            : c == FaultClass::databit  ? "data-line"
                                                        : nullptr;
    // Plain mode first, then march mode. Each pass gets its own machine with the fault added
    // again, so nothing the first run left in memory affects the second.
    for (const bool march : {false, true}) {
        vpc::VirtualPc pc(m);
        pc.addFault(fault);
        std::vector<vpc::ScriptKey> script;
        // Continue on error, two cycles, the memory the fault is in: a
        // stopped refresh is everywhere, and the 386's base memory shares its
        // one bank with the program, which keeps it refreshed.
        const char* memory = f.extended ? "4" : c == FaultClass::refresh && m.extendedK > 0 ? "6" : "2";
        host::parseKeyScript(std::string("Q12{Enter}") + memory, script, error);
        pc.setKeyScript(std::move(script));
        if (!pc.attachPort(2, "/dev/null", error)) {
            o.setupError = error;
            return o;
        }
        std::vector<Report> reports;
        // Must be in place before pc.run, since the reports are gathered while the program runs.
        // Other events are ignored.
        pc.setTraceSink([&](const vpc::TraceEvent& e) {
            if (e.event != "failure")
                return;
            reports.push_back({testsupport::textField(e, "memory"), testsupport::textField(e, "address"),
                               testsupport::textField(e, "bits"), int(testsupport::intField(e, "bank")),
                               int(testsupport::intField(e, "cycle")), testsupport::textField(e, "diagnosis"),
                               int(testsupport::intField(e, "line"))});
        });
        // memsiftMain is called twice in this same process, so the program's state is reset before
        // each run.
        resetProgram();
        std::vector<std::string> words = {"MEMSIFT", boardWord, "lpt1"};
        if (march)
            words.push_back("m");
        const vpc::RunResult result = pc.run(memsiftMain, words);
        // A crash doesn't discard the run: failures reported before it are still scored below.
        if (result.how == vpc::RunEnd::crash) {
            o.crashed = true;
            o.crash = result.reason;
        }
        for (const Report& r : reports) {
            // Only the first two cycles count, even if the run went on longer.
            if (r.cycle > 2 || !reportFinds(r, f, m))
                continue;
            const bool bankNamed = expectedBank >= 0 && r.bank == expectedBank;
            if (march) {
                o.memsiftM = true;
                // One good report is enough. Classes with a diagnosis need its exact word, and
                // address-line and data-line faults also the right line number. The others need
                // the right bank, or any matching report when the bank has no documented number.
                o.marchNamed = o.marchNamed ||
                               (diagnosis ? r.diagnosis == diagnosis &&
                                                ((c != FaultClass::addrline && c != FaultClass::databit) ||
                                                 r.line == int(fault.line))
                                          : bankNamed || expectedBank < 0);
                continue;
            }
            o.memsift2 = true;
            // Found in cycle 1 also counts as found within two cycles, so memsift1 never exceeds
            // memsift2.
            o.memsift1 = o.memsift1 || r.cycle <= 1;
            // Bank and bits are collected separately, so the two may come from different reports
            // of the same run.
            o.bankNamed = o.bankNamed || bankNamed;
            o.bitsNamed = o.bitsNamed || (f.bit >= 0 && r.bits == bitText(m, f.bitByte, f.bit));
        }
    }
    return o;
}

// ---------------------------------------------------------------- the table

void addOutcome(Table& table, FaultClass c, const RunOutcome& o, const std::string& where) {
    // The flags are bools added as 0 or 1. The "named" counts are taken only for faults that were
    // found, so each score stays at or below its denominator in the second table.
    ClassTally& t = table.rows[int(c)];
    ++t.faults;
    t.matsPlus += o.matsPlus;
    t.marchCMinus += o.marchCMinus;
    t.memsift1 += o.memsift1;
    t.memsift2 += o.memsift2;
    t.memsiftM += o.memsiftM;
    t.marchNamed += o.memsiftM && o.marchNamed;
    t.crashed += o.crashed;
    t.bankNamed += o.memsift2 && o.bankNamed;
    t.bankDocumented += o.memsift2 && o.bankDocumented;
    t.bitsNamed += o.memsift2 && o.bitsNamed;
    // rfind with position 0 tests for a prefix: only a reason that begins with these words counts
    // as a power-on stop.
    const bool powerOn = o.crash.rfind("the power-on test failed", 0) == 0;
    t.powerOnStops += o.crashed && powerOn;
    // Power-on stops are counted but not listed. The list keeps the first five other crashes, each
    // with the spec needed to repeat it; the missed faults below stop at ten.
    if (o.crashed && !powerOn && table.crashes.size() < 5)
        table.crashes.push_back(std::string(className(c)) + " " + where + " (--fault " + o.spec +
                                "): " + o.crash);
    if (!o.memsiftM && table.marchMisses.size() < 10)
        table.marchMisses.push_back(std::string(className(c)) + " " + where + ": --fault " + o.spec);
}

// Builds the text in a fixed order: detection scores, naming scores, then the listed crashes and
// misses. In the first table each score is out of all the class's faults, for example "7/9".
std::string tableText(const Table& table) {
    auto cell = [](int found, int of) { return std::to_string(found) + "/" + std::to_string(of); };
    std::string out = "class\tfaults\tmats+\tmarch-c-\tmemsift-1\tmemsift-2\tmemsift-m\n";
    for (int i = 0; i < kClassCount; ++i) {
        const ClassTally& t = table.rows[i];
        out += std::string(kClassNames[i]) + "\t" + std::to_string(t.faults) + "\t" +
               cell(t.matsPlus, t.faults) + "\t" + cell(t.marchCMinus, t.faults) + "\t" +
               cell(t.memsift1, t.faults) + "\t" + cell(t.memsift2, t.faults) + "\t" +
               cell(t.memsiftM, t.faults) + "\n";
    }
    // Of the faults MemSift found: how often a report named the bank (where
    // the board's documents number it; memory on cards is named by chip
    // size) and the failing bit.
    out += "\nclass\tmemsift-2\tbank named\tbits named\tmachine crashes\tmemsift-m\tnamed\n";
    for (int i = 0; i < kClassCount; ++i) {
        const ClassTally& t = table.rows[i];
        const FaultClass c = FaultClass(i);
        // The denominators differ by column: bank named is out of the found faults in numbered
        // banks, bits named out of all found within two cycles, and the last column out of those
        // found in march mode.
        out += std::string(kClassNames[i]) + "\t" + std::to_string(t.memsift2) + "\t" +
               (classNamesBank(c) ? cell(t.bankNamed, t.bankDocumented) : std::string("-")) + "\t" +
               (classNamesBit(c) ? cell(t.bitsNamed, t.memsift2) : std::string("-")) + "\t" +
               std::to_string(t.crashed) +
               (t.crashed ? " (" + std::to_string(t.powerOnStops) + " at power-on)" : "") + "\t" +
               std::to_string(t.memsiftM) + "\t" + cell(t.marchNamed, t.memsiftM) + "\n";
    }
    for (const std::string& crash : table.crashes)
        out += "crash: " + crash + "\n";
    for (const std::string& miss : table.marchMisses)
        out += "memsift-m missed: " + miss + "\n";
    return out;
}

}  // namespace coverage
