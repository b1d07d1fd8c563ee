// Diagnosis accuracy over the whole program: seeded random faults, one
// machine run each, and every report checked against what the published
// rules say it must name (the pattern, the unit seeds, the bank and bit
// rules, the continue-on-error steps), never against the program's own code.
//
// MEMSIFT_ACCURACY_FAULTS sets the single faults per memory kind (default a
// CI-sized set); tools/accuracy-campaign runs the full set.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "host/com_program.h"
#include "host/input/fault_spec.h"
#include "host/input/key_script.h"
#include "host/input/profile.h"
#include "shell/entry.h"
#include "vpc/virtual_pc.h"

namespace {

constexpr int kShards = 4;  // CTest runs them side by side
constexpr int kDefaultFaultsPerKind = 90;
constexpr int kMultiRunsPerKindPerThousand = 100;  // multi-fault runs per 1,000 single faults

// The same campaign for MEMSIFT.COM on the emulated processor: the first
// faults of the same draws (MEMSIFT_ACCURACY_CPU_FAULTS per kind).
constexpr int kDefaultCpuFaultsPerKind = 4;

int countFrom(const char* variable, int fallback) {
    const char* v = std::getenv(variable);
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : fallback;
}

int faultsPerKind() {
    return countFrom("MEMSIFT_ACCURACY_FAULTS", kDefaultFaultsPerKind);
}

enum class Run { native, processor };

// MEMSIFT.COM as the build made it; empty where this build cannot run it.
const std::vector<uint8_t>& comProgram() {
    static const std::vector<uint8_t> bytes = host::builtComProgram();
    return bytes;
}

// ---------------------------------------------------------------- the rules

uint16_t nextWord(uint16_t w) {
    const uint16_t p = static_cast<uint16_t>(w * 0x0E5Du);
    return static_cast<uint16_t>((p << 1) | (p >> 15));
}
uint16_t patternWord(uint16_t seed, uint32_t index) {
    uint16_t w = seed;
    for (uint32_t i = 0; i < index; ++i)
        w = nextWord(w);
    return w;
}
uint16_t unitSeed(uint16_t segment) {
    const unsigned high = segment >> 8;
    return static_cast<uint16_t>(high << 8 | (~high & 0xFF));
}

enum class Mode { flip, stuck0, stuck1 };
const char* modeName(Mode m) {
    return m == Mode::flip ? "flip" : m == Mode::stuck0 ? "stuck0" : "stuck1";
}
uint16_t faulty(uint16_t v, uint16_t mask, Mode m) {
    switch (m) {
        case Mode::flip:
            return static_cast<uint16_t>(v ^ mask);
        case Mode::stuck0:
            return static_cast<uint16_t>(v & ~mask);
        case Mode::stuck1:
            return static_cast<uint16_t>(v | mask);
    }
    return v;
}

enum class Memory { base, expanded, extended };

struct Machine {
    const char* preset;
    bool wideBus;
    uint16_t emsPages;
    uint32_t extendedK;
};
const Machine kPc{"pc", false, 0, 0};
const Machine kXt{"xt", false, 64, 0};
const Machine kAt{"at", true, 128, 1024};
const Machine kAtType3{"at-type3", true, 0, 512};

const uint16_t kChipSizes[] = {0, 16, 64, 256, 1024};

// Bank of the report's first line (ordinal number).
int baseBank(uint16_t segment, uint16_t offset, uint16_t chipK, bool wide) {
    const int shift = chipK >= 256 ? 4 : 2;
    int n;
    if (chipK == 16 && (segment >> 12) == 0)
        n = (offset >> 14) + (segment >> 10);
    else
        n = (segment >> 12) >> (shift - 2);
    if (wide)
        n >>= 1;
    return n + 1;
}
int expandedBank(uint16_t page, uint16_t chipK, bool wide) {
    int n = page >> (chipK >= 256 ? 4 : 2);
    if (wide)
        n >>= 1;
    return n + 1;
}
int extendedBank(uint32_t address, uint16_t chipK) {
    const unsigned hi = address >> 16;
    return chipK == 1024 ? int((hi - 0x10) >> 5) + 1 : int((hi - 0x10) >> 3) + 1;
}

// The error row's marks as the report names them.
std::string bitsText(uint16_t found, uint16_t expected, bool wide) {
    uint16_t diff = static_cast<uint16_t>(found ^ expected);
    auto list = [](unsigned bits) {
        std::string s;
        for (int bit = 7; bit >= 0; --bit) {
            if (!(bits & (1u << bit)))
                continue;
            if (!s.empty())
                s += ',';
            s += char('0' + bit);
        }
        return s;
    };
    if (!wide)
        return list((diff & 0xFF) != 0 ? diff & 0xFF : diff >> 8);
    std::string s;
    if (diff >> 8) {
        s = "High:";
        s += list(diff >> 8);
    }
    if (diff & 0xFF) {
        if (!s.empty())
            s += ' ';
        s += "Low:";
        s += list(diff & 0xFF);
    }
    return s;
}

// Continue-on-error step in the engine's unit.
uint32_t bankStep(Memory m, uint16_t chipK, bool wide) {
    uint32_t k = chipK ? chipK : (m == Memory::extended ? 256 : 64);
    switch (m) {
        case Memory::extended:
            return wide ? k / 2 : k / 4;
        case Memory::expanded:
            return wide ? k / 8 : k / 16;
        case Memory::base:
            return wide ? k * 128 : k * 64;
    }
    return 0;
}

// ---------------------------------------------------------------- a fault and what it must give

struct Fault {
    Memory memory;
    uint32_t where;   // base linear address, extended physical address, or expanded page
    uint16_t offset;  // expanded: offset in the page
    uint16_t mask;
    Mode mode;
    std::string spec() const {
        char text[64];
        if (memory == Memory::expanded)
            std::snprintf(text, sizeof text, "ems:%u:%X:%X:%s", unsigned(where), offset, mask,
                          modeName(mode));
        else
            std::snprintf(text, sizeof text, "%s:%X:%X:%s", memory == Memory::base ? "base" : "ext",
                          unsigned(where), mask, modeName(mode));
        return text;
    }
};

struct Expected {
    int cycle;
    std::string address;  // empty for expanded
    int bank;
    bool knownData;  // the pattern gives the expected word; else (placement) only its relation to found
    uint16_t found, expected;
    Mode mode;
    uint16_t mask;
    bool wide;
};

constexpr uint32_t kTopBlock = 0x90000;                       // 640 KB machines
constexpr uint32_t kHomeStart = 0x0A000, kHomeEnd = 0x1A000;  // the image at 0A00h

// The unit that holds a base address, and the word's pattern there.
uint16_t baseUnit(uint32_t a) {
    return static_cast<uint16_t>((a >> 16) << 12);
}
uint16_t basePattern(uint32_t a) {
    const uint16_t unit = baseUnit(a);
    // Segment 0 takes the seed of the block the program runs in (the top block).
    if (unit == 0)
        return patternWord(unitSeed(kTopBlock >> 4), (a - 0x1000) / 2);
    return patternWord(unitSeed(unit), (a & 0xFFFF) / 2);
}

std::string hexText(uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, unsigned(v));
    return text;
}

// The program's loaded image at 0A00h as the file has it (the native
// stand-in, or MEMSIFT.COM), and the bytes its start-up check covers.
const vpc::StandInImage& standIn() {
    static const vpc::StandInImage image = vpc::standInImage();
    return image;
}
bool inCheckedImage(uint32_t a) {
    return a >= kHomeStart + standIn().checkStart && a < kHomeStart + standIn().checkWordsEnd;
}
// The bytes from 0A00:0100 to the end of the check's own code run before
// the check has passed: a fault there may still crash MEMSIFT.COM.
bool underPreCheckBytes(uint32_t a) {
    return a + 1 >= kHomeStart + 0x100 && a < kHomeStart + standIn().repairEnd;
}
// After the image, the start-up tests the program's uninitialised data and
// its stack area with both values of every bit: a fault there is found
// before any test, with what the word read after 0000h (or else FFFFh).
bool inCheckedData(uint32_t a) {
    const uint32_t offset = a - kHomeStart;
    return a >= kHomeStart && a < kHomeEnd &&
           ((offset >= standIn().dataStart && offset < standIn().dataEnd) || offset >= standIn().stackStart);
}
// The start-up's own frames, which the processor uses before that test.
bool underFirstStackWords(uint32_t a) {
    return a + 1 >= kHomeStart + 0xFFF8 && a < kHomeEnd;
}
uint16_t fileWord(uint32_t a, Run run) {
    const uint32_t offset = a - kHomeStart;
    if (run == Run::native)
        return static_cast<uint16_t>(standIn().bytes[offset] | standIn().bytes[offset + 1] << 8);
    const std::vector<uint8_t>& com = comProgram();
    auto byte = [&](uint32_t o) {
        return o >= 0x100 && o - 0x100 < com.size() ? com[o - 0x100] : uint8_t(0);
    };
    return static_cast<uint16_t>(byte(offset) | byte(offset + 1) << 8);
}

// Single faults run two cycles: the first stores the pattern, the second its
// complement. Quit on error: the first report ends the run. A fault that
// changes a word of the loaded image is found before any test, with the
// file's word as the expected one, and the program returns to DOS.
Expected expectSingle(const Fault& f, const Machine& m, uint16_t chipK, Run run = Run::native) {
    Expected e{};
    e.mode = f.mode;
    e.mask = f.mask;
    e.wide = m.wideBus;
    uint16_t p1 = 0;
    if (f.memory == Memory::base) {
        p1 = basePattern(f.where);
        e.address = hexText(f.where, 5);
        e.bank = baseBank(baseUnit(f.where), static_cast<uint16_t>(f.where & 0xFFFF), chipK, m.wideBus);
    } else if (f.memory == Memory::extended) {
        const uint32_t block = (f.where - 0x100000) >> 12;
        p1 = patternWord(static_cast<uint16_t>(block + 1), (f.where & 0xFFF) / 2);
        e.address = hexText(f.where, 6);
        e.bank = extendedBank(f.where, chipK);
    } else {
        p1 = patternWord(static_cast<uint16_t>(f.where + 1), f.offset / 2);
        e.bank = expandedBank(static_cast<uint16_t>(f.where), chipK, m.wideBus);
    }
    e.knownData = true;
    if (f.memory == Memory::base && inCheckedImage(f.where)) {
        const uint16_t w = fileWord(f.where, run);
        if (faulty(w, f.mask, f.mode) != w) {
            e.cycle = 0;
            e.found = faulty(w, f.mask, f.mode);
            e.expected = w;
            return e;
        }
    }
    if (f.memory == Memory::base && inCheckedData(f.where)) {
        e.cycle = 0;
        const uint16_t low = faulty(0x0000, f.mask, f.mode);
        e.found = low != 0 ? low : faulty(0xFFFF, f.mask, f.mode);
        e.expected = low != 0 ? 0x0000 : 0xFFFF;
        return e;
    }
    const bool underImage =
        f.memory == Memory::base && ((f.where >= kTopBlock && f.where < kTopBlock + 0x10000) ||
                                     (f.where >= kHomeStart && f.where < kHomeEnd));
    if (faulty(p1, f.mask, f.mode) != p1) {
        e.cycle = 1;
        e.found = faulty(p1, f.mask, f.mode);
        e.expected = p1;
    } else if (underImage) {
        // The pattern matched, but the program writes its own image there
        // (both values of every bit) before it moves in: found in cycle 1,
        // with the image's word, which no rule gives.
        e.cycle = 1;
        e.knownData = false;
    } else {
        const uint16_t p2 = static_cast<uint16_t>(~p1);
        e.cycle = 2;
        e.found = faulty(p2, f.mask, f.mode);
        e.expected = p2;
    }
    return e;
}

// Two cycles, quit on error, every report echoed to a printer: each section
// ends at its first report and the next cycle runs. Every report the run
// must give, in order. Base memory on a 640 KB machine: the top block at
// 9000h, the program loaded at 0A00h; when the RAM under its home fails the
// placement check after cycle 1, it lives at 8000h from then on (the block
// just below the top one, which passed), and segment 0 takes that block's
// seed.
std::vector<Expected> expectEchoedCycles(const Fault& f, const Machine& m, uint16_t chipK, Run run) {
    Expected first = expectSingle(f, m, chipK, run);
    if (first.cycle == 0)
        return {first};
    std::vector<Expected> out;
    auto known = [&](int cycle, uint16_t p) {
        const uint16_t stored = cycle % 2 ? p : static_cast<uint16_t>(~p);
        if (faulty(stored, f.mask, f.mode) == stored)
            return false;
        Expected e = first;
        e.cycle = cycle;
        e.knownData = true;
        e.found = faulty(stored, f.mask, f.mode);
        e.expected = stored;
        out.push_back(e);
        return true;
    };
    auto unknown = [&](int cycle) {
        Expected e = first;
        e.cycle = cycle;
        e.knownData = false;
        out.push_back(e);
    };
    if (f.memory != Memory::base) {
        const uint16_t p1 =
            first.cycle == 1 && first.knownData ? first.expected : static_cast<uint16_t>(~first.expected);
        known(1, p1);
        known(2, p1);
        return out;
    }
    const uint32_t a = f.where;
    const uint16_t unit = baseUnit(a);
    auto pattern = [&](uint16_t runsIn) {
        if (unit == 0)
            return patternWord(unitSeed(runsIn), (a - 0x1000) / 2);
        return patternWord(unitSeed(unit), (a & 0xFFFF) / 2);
    };
    // The placement check writes every word of the image but its last byte.
    auto placementSees = [&](uint32_t blockStart) {
        return a - blockStart != 0xFFFE || (f.mask & 0x00FF) != 0;
    };
    const bool inTop = a >= kTopBlock && a < kTopBlock + 0x10000;
    const bool inHome = a >= kHomeStart && a < kHomeEnd && placementSees(kHomeStart);
    if (inTop) {
        for (int cycle = 1; cycle <= 2; ++cycle) {
            if (!known(cycle, pattern(0x9000)) && placementSees(kTopBlock))
                unknown(cycle);
        }
        return out;
    }
    if (!known(1, pattern(0x9000)) && inHome)
        unknown(1);
    known(2, pattern(inHome ? 0x8000 : 0x9000));
    return out;
}

// ---------------------------------------------------------------- one run

struct Report {
    int kind = 0;
    std::string memory, address, bits, found, expected;
    int bank = -1;
    int cycle = 0;
};

struct RunOutcome {
    std::vector<Report> reports;
    bool crashed = false;
    std::string reason, setupError;
};

std::string textOf(const vpc::TraceValue& v) {
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    return "";
}
int64_t intOf(const vpc::TraceValue& v) {
    if (const auto* i = std::get_if<int64_t>(&v))
        return *i;
    return -1;
}

RunOutcome runOnce(const Machine& m, const std::vector<Fault>& faults, const std::string& keys,
                   const std::vector<std::string>& words, Run run, bool echo = false,
                   const std::string& echoPath = "/dev/null") {
    RunOutcome out;
    vpc::MachineConfig config;
    std::string error;
    if (!host::buildMachine(m.preset, {}, config, error)) {
        out.setupError = error;
        return out;
    }
    vpc::VirtualPc pc(config);
    for (const Fault& f : faults) {
        vpc::Fault fault;
        if (!host::parseFaultSpec(f.spec(), config, fault, error)) {
            out.setupError = f.spec() + ": " + error;
            return out;
        }
        pc.addFault(fault);
    }
    std::vector<vpc::ScriptKey> script;
    if (!host::parseKeyScript(keys, script, error)) {
        out.setupError = error;
        return out;
    }
    pc.setKeyScript(std::move(script));
    if (echo && !pc.attachPort(2, echoPath, error)) {  // LPT1
        out.setupError = error;
        return out;
    }
    pc.setTraceSink([&](const vpc::TraceEvent& e) {
        if (e.event != "failure")
            return;
        Report r;
        for (const auto& [name, value] : e.fields) {
            if (name == "kind")
                r.kind = int(intOf(value));
            if (name == "memory")
                r.memory = textOf(value);
            if (name == "address")
                r.address = textOf(value);
            if (name == "bank")
                r.bank = int(intOf(value));
            if (name == "bits")
                r.bits = textOf(value);
            if (name == "found")
                r.found = textOf(value);
            if (name == "expected")
                r.expected = textOf(value);
            if (name == "cycle")
                r.cycle = int(intOf(value));
        }
        out.reports.push_back(r);
    });
    std::vector<std::string> argv = {"MEMSIFT"};
    argv.insert(argv.end(), words.begin(), words.end());
    resetProgram();
    const vpc::RunResult result =
        run == Run::processor ? pc.runCom(comProgram(), argv) : pc.run(memsiftMain, argv);
    out.crashed = result.how == vpc::RunEnd::crash;
    out.reason = result.reason;
    return out;
}

const char* testKey(Memory m) {
    return m == Memory::base ? "2" : m == Memory::expanded ? "3" : "4";
}
const char* memoryName(Memory m) {
    return m == Memory::base ? "base" : m == Memory::expanded ? "expanded" : "extended";
}
int mismatchKind(Memory m) {
    return m == Memory::base ? 3 : m == Memory::expanded ? 2 : 1;
}

std::vector<std::string> chipWords(uint16_t chipK) {
    if (chipK == 0)
        return {};
    std::string word = "c";
    word += std::to_string(chipK);
    return {word};
}

// Checks one report against its expectation; returns an empty text or why not.
std::string mismatch(const Report& r, const Expected& e, Memory memory) {
    char why[256];
    if (r.kind != mismatchKind(memory) || r.memory != memoryName(memory)) {
        std::snprintf(why, sizeof why, "kind %d in %s memory", r.kind, r.memory.c_str());
        return why;
    }
    if (r.address != e.address)
        return "address " + r.address + ", not " + e.address;
    if (r.bank != e.bank)
        return "bank " + std::to_string(r.bank) + ", not " + std::to_string(e.bank);
    if (r.cycle != e.cycle)
        return "cycle " + std::to_string(r.cycle) + ", not " + std::to_string(e.cycle);
    const uint16_t found = static_cast<uint16_t>(std::stoul(r.found, nullptr, 16));
    const uint16_t expected = static_cast<uint16_t>(std::stoul(r.expected, nullptr, 16));
    if (e.knownData) {
        if (found != e.found || expected != e.expected)
            return "data " + r.found + "/" + r.expected;
    } else if (faulty(expected, e.mask, e.mode) != found || found == expected) {
        return "data " + r.found + "/" + r.expected + " is not what the fault makes of it";
    }
    if (r.bits != bitsText(found, expected, e.wide))
        return "bits " + r.bits + ", not " + bitsText(found, expected, e.wide);
    return "";
}

// ---------------------------------------------------------------- draws

uint16_t drawMask(std::mt19937& rng) {
    switch (rng() % 3) {
        case 0:
            return static_cast<uint16_t>(1u << (rng() % 16));
        case 1: {
            const unsigned a = rng() % 16;
            unsigned b = rng() % 15;
            if (b >= a)
                ++b;
            return static_cast<uint16_t>((1u << a) | (1u << b));
        }
        default:
            return static_cast<uint16_t>(1 + rng() % 0xFFFF);
    }
}
Mode drawMode(std::mt19937& rng) {
    return static_cast<Mode>(rng() % 3);
}

// Base memory the test covers, less DOS and the manager's resident code
// (0000:1000 to 0000:3FFF), which the machine runs before any test: a bad
// word there stops a real machine before the program starts.
uint32_t drawBaseAddress(std::mt19937& rng) {
    for (;;) {
        const uint32_t a = 2 * (rng() % (0xA0000 / 2));
        if (a >= 0x4000)
            return a;
    }
}

Fault drawFault(Memory memory, const Machine& m, std::mt19937& rng) {
    Fault f{memory, 0, 0, drawMask(rng), drawMode(rng)};
    switch (memory) {
        case Memory::base:
            f.where = drawBaseAddress(rng);
            break;
        case Memory::extended:
            f.where = 0x100000 + 2 * (rng() % (m.extendedK * 512));
            break;
        case Memory::expanded:
            f.where = rng() % m.emsPages;
            f.offset = static_cast<uint16_t>(2 * (rng() % 0x2000));
            break;
    }
    return f;
}

// MEMSIFT.COM runs from the 64 KB at 0A00h until it moves: the several-fault
// runs keep their faults away from it (they test the resumed walk), so the
// processor's draws leave it out there too.
bool underLoadedProgram(const Fault& f) {
    return f.memory == Memory::base && f.where + 1 >= kHomeStart && f.where < kHomeEnd;
}

struct Tally {
    int runs = 0, reports = 0, secondCycle = 0, misses = 0, crashes = 0;
    int atStartUp = 0;      // found by the image check before any test
    int preCheckSkips = 0;  // processor draws under the bytes that run before the check
};

// "single faults, base: ..." ("single faults on the processor, base: ..."), read by tools/accuracy-campaign.
void printTally(const char* faults, Run run, Memory memory, const Tally& t) {
    std::printf(
        "%s faults%s, %s: %d runs, %d reports checked (%d found in cycle 2, %d at start-up), %d misses, %d "
        "crashes"
        " (%d under the pre-check bytes not run)\n",
        faults, run == Run::processor ? " on the processor" : "", memoryName(memory), t.runs, t.reports,
        t.secondCycle, t.atStartUp, t.misses, t.crashes, t.preCheckSkips);
}

// "at c64 base:30000:80:flip ...": a run as a failure names it.
std::string runName(const Machine& m, uint16_t chipK, const std::vector<Fault>& faults) {
    std::string where = m.preset;
    where += " c";
    where += std::to_string(chipK);
    for (const Fault& f : faults) {
        where += ' ';
        where += f.spec();
    }
    return where;
}

// Counts one run; true when it gave the reports expected of it, to be
// checked one by one.
bool countRun(Tally& tally, const RunOutcome& o, size_t reports, const std::string& where) {
    ++tally.runs;
    if (o.crashed) {
        ++tally.crashes;
        ADD_FAILURE() << where << ": crashed: " << o.reason;
        return false;
    }
    if (o.reports.size() != reports) {
        ++tally.misses;
        ADD_FAILURE() << where << ": " << o.reports.size() << " reports, not " << reports;
        return false;
    }
    return true;
}

// Checks a run's reports one by one against what the rules say, in order.
void checkReports(Tally& tally, const RunOutcome& o, const std::vector<Expected>& expected, Memory memory,
                  const std::string& where) {
    if (!countRun(tally, o, expected.size(), where))
        return;
    for (size_t k = 0; k < expected.size(); ++k) {
        ++tally.reports;
        tally.secondCycle += expected[k].cycle == 2;
        tally.atStartUp += expected[k].cycle == 0;
        if (const std::string why = mismatch(o.reports[k], expected[k], memory); !why.empty()) {
            ++tally.misses;
            ADD_FAILURE() << where << ": report " << k + 1 << ": " << why;
        }
    }
}

// The single faults per kind of a campaign, in either mode.
int singleFaultCount(Run run) {
    return run == Run::processor ? countFrom("MEMSIFT_ACCURACY_CPU_FAULTS", kDefaultCpuFaultsPerKind)
                                 : faultsPerKind();
}

// The bytes before MEMSIFT.COM's own check may still crash it: those
// processor draws are counted, not run.
bool skippedUnderPreCheck(const Fault& f, Run run, Tally& tally) {
    if (run != Run::processor || f.memory != Memory::base ||
        !(underPreCheckBytes(f.where) || underFirstStackWords(f.where)))
        return false;
    ++tally.preCheckSkips;
    return true;
}

class Accuracy : public testing::TestWithParam<int> {};

void singleFaults(Memory memory, int shard, Run run = Run::native) {
    std::mt19937 rng(0x5EED0000u + unsigned(memory));
    Tally tally;
    const int count = singleFaultCount(run);
    for (int i = 0; i < count; ++i) {
        const Machine& m = memory == Memory::extended || (rng() & 1) ? kAt : kXt;
        const uint16_t chipK = kChipSizes[rng() % 5];
        const Fault f = drawFault(memory, m, rng);
        if (i % kShards != shard || skippedUnderPreCheck(f, run, tally))
            continue;
        const Expected e = expectSingle(f, m, chipK, run);
        const RunOutcome o =
            runOnce(m, {f}, std::string("12{Enter}") + testKey(memory), chipWords(chipK), run);
        const std::string where = runName(m, chipK, {f});
        ASSERT_TRUE(o.setupError.empty()) << where << ": " << o.setupError;
        checkReports(tally, o, {e}, memory, where);
    }
    printTally("single", run, memory, tally);
}

// The single faults again, over two cycles echoed to a printer (quit on
// error ends only the section): every report of both cycles checked.
void echoedCycles(Memory memory, int shard, Run run = Run::native) {
    std::mt19937 rng(0xEC400000u + unsigned(memory));
    Tally tally;
    const int count = singleFaultCount(run);
    for (int i = 0; i < count; ++i) {
        const Machine* machines[] = {&kPc, &kXt, &kAt};
        const Machine& m = memory == Memory::extended ? kAt
                           : memory == Memory::base   ? *machines[rng() % 3]
                                                      : ((rng() & 1) ? kAt : kXt);
        const uint16_t chipK = kChipSizes[rng() % 5];
        const Fault f = drawFault(memory, m, rng);
        if (i % kShards != shard || skippedUnderPreCheck(f, run, tally))
            continue;
        const std::vector<Expected> expected = expectEchoedCycles(f, m, chipK, run);
        std::vector<std::string> words = chipWords(chipK);
        words.push_back("lpt1");
        const RunOutcome o = runOnce(m, {f}, std::string("12{Enter}") + testKey(memory), words, run, true);
        const std::string where = runName(m, chipK, {f}) + " echoed";
        ASSERT_TRUE(o.setupError.empty()) << where << ": " << o.setupError;
        checkReports(tally, o, expected, memory, where);
    }
    printTally("echoed single", run, memory, tally);
}

// Faults in the program's own data and stack where DOS loaded it: found by
// the start-up's test of them, with the refusal to run from faulty memory,
// or (the bytes it does not rely on, between its data and its stack) by the
// base test in each of two echoed cycles. MEMSIFT_DATA_FAULTS sets how many
// (tools/accuracy-campaign runs 400; the processor a quarter of them).
constexpr int kDefaultDataFaults = 40;

void dataAndStackFaults(int shard, Run run) {
    std::mt19937 rng(0xDA7A0000u);
    Tally tally;
    const int all = countFrom("MEMSIFT_DATA_FAULTS", kDefaultDataFaults);
    const int count = run == Run::processor ? std::max(4, all / 4) : all;
    for (int i = 0; i < count; ++i) {
        const Machine* machines[] = {&kPc, &kXt, &kAt};
        const Machine& m = *machines[rng() % 3];
        const uint16_t chipK = kChipSizes[rng() % 5];
        Fault f{Memory::base, 0, 0, drawMask(rng), drawMode(rng)};
        // Half in the uninitialised data, half in the stack area, a few between.
        const uint32_t dataWords = (standIn().dataEnd - standIn().dataStart) / 2;
        const uint32_t stackWords = (0x10000u - standIn().stackStart) / 2;
        const uint32_t between = (standIn().stackStart - standIn().dataEnd) / 2;
        switch (rng() % 5) {
            case 0:
            case 1:
                f.where = kHomeStart + standIn().dataStart + 2 * (rng() % dataWords);
                break;
            case 2:
            case 3:
                f.where = kHomeStart + standIn().stackStart + 2 * (rng() % stackWords);
                break;
            default:
                f.where = kHomeStart + standIn().dataEnd + 2 * (rng() % between);
                break;
        }
        if (i % kShards != shard || skippedUnderPreCheck(f, run, tally))
            continue;
        const std::vector<Expected> expected = expectEchoedCycles(f, m, chipK, run);
        std::vector<std::string> words = chipWords(chipK);
        words.push_back("lpt1");
        const RunOutcome o = runOnce(m, {f}, "12{Enter}2", words, run, true);
        const std::string where = runName(m, chipK, {f}) + " in the program's data and stack";
        ASSERT_TRUE(o.setupError.empty()) << where << ": " << o.setupError;
        checkReports(tally, o, expected, Memory::base, where);
    }
    printTally("data and stack", run, Memory::base, tally);
}

TEST_P(Accuracy, FaultsInTheProgramsDataAndStack) {
    dataAndStackFaults(GetParam(), Run::native);
}

TEST_P(Accuracy, SingleBaseFaultsOverTwoEchoedCycles) {
    echoedCycles(Memory::base, GetParam());
}
TEST_P(Accuracy, SingleExpandedFaultsOverTwoEchoedCycles) {
    echoedCycles(Memory::expanded, GetParam());
}
TEST_P(Accuracy, SingleExtendedFaultsOverTwoEchoedCycles) {
    echoedCycles(Memory::extended, GetParam());
}

TEST_P(Accuracy, SingleBaseFaults) {
    singleFaults(Memory::base, GetParam());
}
TEST_P(Accuracy, SingleExpandedFaults) {
    singleFaults(Memory::expanded, GetParam());
}
TEST_P(Accuracy, SingleExtendedFaults) {
    singleFaults(Memory::extended, GetParam());
}

// Two or three flipping words at once, continue on error (Q, a key at each
// prompt): each is reported unless the rules' step from the one before has
// already passed it; nothing else is reported.
void multipleFaults(Memory memory, int shard, Run run = Run::native) {
    std::mt19937 rng(0x3A170000u + unsigned(memory));
    Tally tally;
    const int count =
        run == Run::processor
            ? std::max(1, countFrom("MEMSIFT_ACCURACY_CPU_FAULTS", kDefaultCpuFaultsPerKind) / 4)
            : std::max(8, faultsPerKind() * kMultiRunsPerKindPerThousand / 1000);
    for (int i = 0; i < count; ++i) {
        const Machine& m = memory == Memory::extended || (rng() & 1) ? kAt : kXt;
        // Base steps of 16 K-bit chips start units between the 64 KB lines,
        // and those of 1024 K-bit chips end the section at the first report.
        static const uint16_t kBaseChips[] = {0, 64, 256};
        const uint16_t chip = memory == Memory::base ? kBaseChips[rng() % 3] : kChipSizes[rng() % 5];
        const int n = 2 + int(rng() % 2);
        std::vector<Fault> faults;
        while (int(faults.size()) < n) {
            Fault f = drawFault(memory, m, rng);
            f.mode = Mode::flip;  // seen in the first cycle, whatever the pattern
            if (memory == Memory::base) {
                // Below the top block and away from the home image, so that
                // each resumed pass starts from the rules' unit alone.
                if (f.where >= kTopBlock || (f.where >= kHomeStart && f.where < kHomeEnd))
                    continue;
            }
            bool clash = false;
            for (const Fault& g : faults)
                clash |= g.where == f.where && g.offset == f.offset;
            if (!clash)
                faults.push_back(f);
        }
        if (i % kShards != shard)
            continue;
        if (run == Run::processor &&
            std::any_of(faults.begin(), faults.end(), [](const Fault& f) { return underLoadedProgram(f); }))
            continue;

        // The walk the driver makes: top down; after a failure in unit u the
        // section resumes at u - step, or ends.
        auto unitOf = [&](const Fault& f) -> int64_t {
            switch (memory) {
                case Memory::base:
                    return baseUnit(f.where);
                case Memory::extended:
                    return (f.where - 0x100000) >> 12;
                case Memory::expanded:
                    return f.where;
            }
            return 0;
        };
        std::vector<Fault> order = faults;
        std::sort(order.begin(), order.end(), [&](const Fault& a, const Fault& b) {
            if (unitOf(a) != unitOf(b))
                return unitOf(a) > unitOf(b);
            // Within one unit the read goes upward from its first word.
            return uint64_t(a.where) * 0x10000 + a.offset < uint64_t(b.where) * 0x10000 + b.offset;
        });
        const int64_t step = bankStep(memory, chip, m.wideBus);
        int64_t start = INT64_MAX;
        std::vector<Expected> expected;
        for (const Fault& f : order) {
            if (unitOf(f) > start)
                continue;
            expected.push_back(expectSingle(f, m, chip));
            const int64_t next = unitOf(f) - step;
            if (memory == Memory::base ? unitOf(f) < step : next <= 0)
                break;
            start = next;
        }

        std::string keys = std::string("Q") + testKey(memory);
        for (size_t k = 0; k < faults.size(); ++k)
            keys += "x";
        const RunOutcome o = runOnce(m, faults, keys, chipWords(chip), run);
        const std::string where = runName(m, chip, faults);
        ASSERT_TRUE(o.setupError.empty()) << where << ": " << o.setupError;
        checkReports(tally, o, expected, memory, where);
    }
    printTally("several", run, memory, tally);
}

TEST_P(Accuracy, SeveralBaseFaultsWithContinueOnError) {
    multipleFaults(Memory::base, GetParam());
}
TEST_P(Accuracy, SeveralExpandedFaultsWithContinueOnError) {
    multipleFaults(Memory::expanded, GetParam());
}
TEST_P(Accuracy, SeveralExtendedFaultsWithContinueOnError) {
    multipleFaults(Memory::extended, GetParam());
}

// ---------------------------------------------------------------- boards

// The documented layouts: the IBM XT 256KB-640KB board's banks 0-3 (256,
// 256, 64, 64 KB of 8 data chips), and the IBM AT type 2/3 board's one
// 512 KB bank of 16 data chips under the 128KB/640KB option's 128 KB bank
// (its bank 1) and 512 KB bank at 1 MB (its bank 0).
struct BoardPlace {
    int bank;  // as the documents number it; -1 beyond the board's banks
    bool onOption;
};
BoardPlace xt640Place(uint32_t a) {
    return {a < 0x40000 ? 0 : a < 0x80000 ? 1 : a < 0x90000 ? 2 : 3, false};
}
BoardPlace at2Place(uint32_t a) {
    if (a < 0x80000)
        return {0, false};
    if (a < 0xA0000)
        return {1, true};
    if (a >= 0x100000 && a < 0x180000)
        return {0, true};
    return {-1, false};
}

// "Chips to check: D10, D2 of bank 0." from the failing bits: the chip of
// data bit n of a byte-wide bank is Dn; on a 16-bit bank the odd byte's
// bits are D8-D15. An 8-bit bus shows the address's byte when it differs.
std::string chipLine(const BoardPlace& p, uint16_t found, uint16_t expected, bool wide) {
    const uint16_t diff = static_cast<uint16_t>(found ^ expected);
    std::string chips;
    auto add = [&](unsigned bits, int first) {
        for (int bit = 7; bit >= 0; --bit) {
            if (bits & (1u << bit))
                chips += (chips.empty() ? "D" : ", D") + std::to_string(first + bit);
        }
    };
    if (wide) {
        add(diff >> 8, 8);
        add(diff & 0xFF, 0);
    } else {
        add((diff & 0xFF) != 0 ? diff & 0xFF : diff >> 8, 0);
    }
    if (p.onOption)
        return "Chips to check: " + chips + " of the card's bank " + std::to_string(p.bank) +
               " (its chips are named by data bit).";
    return "Chips to check: " + chips + " of bank " + std::to_string(p.bank) + ".";
}

// The echoed cycles on a chosen board: the bank of every report as the
// board's documents number it, and its chip line on the printer.
void boardFaults(Memory memory, int shard) {
    std::mt19937 rng(0xB0A40000u + unsigned(memory));
    Tally tally;
    const int count = std::max(4, faultsPerKind() / 3);
    const std::string echoPath = testing::TempDir() + "memsift_board_echo_" + memoryName(memory) +
                                 std::to_string(shard) + "_" + std::to_string(getpid());
    for (int i = 0; i < count; ++i) {
        const bool xt = memory == Memory::base && (rng() & 1);
        const Machine& m = xt ? kXt : kAtType3;
        const Fault f = drawFault(memory, m, rng);
        if (i % kShards != shard)
            continue;
        std::vector<Expected> expected = expectEchoedCycles(f, m, 0, Run::native);
        const BoardPlace place = xt ? xt640Place(f.where) : at2Place(f.where);
        if (place.bank < 0) {
            // Beyond the option: the chip-size reading, which the other draws check.
            continue;
        }
        for (Expected& e : expected)
            e.bank = place.bank;
        std::remove(echoPath.c_str());
        const RunOutcome o = runOnce(m, {f}, std::string("12{Enter}") + testKey(memory),
                                     {xt ? "bxt640" : "bat2", "lpt1"}, Run::native, true, echoPath);
        const std::string where = std::string(xt ? "xt bxt640 " : "at-type3 bat2 ") + f.spec();
        ASSERT_TRUE(o.setupError.empty()) << where << ": " << o.setupError;
        const int missesBefore = tally.misses;
        checkReports(tally, o, expected, memory, where);
        if (tally.misses != missesBefore || o.reports.size() != expected.size())
            continue;
        std::string printed;
        if (std::FILE* in = std::fopen(echoPath.c_str(), "rb")) {
            for (int c; (c = std::fgetc(in)) != EOF;)
                if (c != '\r')
                    printed += char(c);
            std::fclose(in);
        }
        // A chips line past 79 columns goes on under its first chip: one line again.
        const std::regex continued("(Chips to check:[^\n]*)\n {16}(?=\\S)");
        for (std::string joined; (joined = std::regex_replace(printed, continued, "$1 ")) != printed;)
            printed = joined;
        size_t from = 0;
        for (const Report& r : o.reports) {
            const std::string line =
                chipLine(place, static_cast<uint16_t>(std::stoul(r.found, nullptr, 16)),
                         static_cast<uint16_t>(std::stoul(r.expected, nullptr, 16)), m.wideBus);
            const size_t at = printed.find("\n" + line + "\n", from);
            if (at == std::string::npos) {
                ++tally.misses;
                ADD_FAILURE() << where << ": no \"" << line << "\" on the printer after byte " << from
                              << ":\n"
                              << printed;
                break;
            }
            from = at + line.size();
        }
    }
    std::remove(echoPath.c_str());
    printTally("board echoed single", Run::native, memory, tally);
}

TEST_P(Accuracy, BaseFaultsOnAChosenBoard) {
    boardFaults(Memory::base, GetParam());
}
TEST_P(Accuracy, ExtendedFaultsOnAChosenBoard) {
    boardFaults(Memory::extended, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shards, Accuracy, testing::Range(0, kShards));

class AccuracyOnTheProcessor : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (comProgram().empty())
            GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    }
};

TEST_P(AccuracyOnTheProcessor, SingleFaults) {
    for (Memory m : {Memory::base, Memory::expanded, Memory::extended})
        singleFaults(m, GetParam(), Run::processor);
}
TEST_P(AccuracyOnTheProcessor, SingleFaultsOverTwoEchoedCycles) {
    for (Memory m : {Memory::base, Memory::expanded, Memory::extended})
        echoedCycles(m, GetParam(), Run::processor);
}
TEST_P(AccuracyOnTheProcessor, FaultsInTheProgramsDataAndStack) {
    dataAndStackFaults(GetParam(), Run::processor);
}
TEST_P(AccuracyOnTheProcessor, SeveralFaultsWithContinueOnError) {
    for (Memory m : {Memory::base, Memory::expanded, Memory::extended})
        multipleFaults(m, GetParam(), Run::processor);
}

INSTANTIATE_TEST_SUITE_P(Shards, AccuracyOnTheProcessor, testing::Range(0, kShards));

// The first words of the uninitialised data, which the start holds before
// anything is tested (the latches at entry): a fault on any of them, in
// either mode, is reported as the rules say and never crashes the machine
// (MEMSIFT.COM once read its coprocessor probe from the first one, and took
// a faulty word for no coprocessor).
TEST(AccuracyAtTheDataStart, FaultsOnTheFirstWordsAreReported) {
    for (const auto run : {::Run::native, ::Run::processor}) {
        if (run == ::Run::processor && comProgram().empty())
            continue;
        Tally tally;
        for (uint32_t offset = 0; offset < 0x10; offset += 2) {
            for (const Mode mode : {Mode::flip, Mode::stuck1}) {
                const Fault f{Memory::base, kHomeStart + standIn().dataStart + offset, 0, 0x0014, mode};
                const std::vector<Expected> expected = expectEchoedCycles(f, kXt, 64, run);
                const RunOutcome o = runOnce(kXt, {f}, "12{Enter}2", {"c64", "lpt1"}, run, true);
                const std::string where = runName(kXt, 64, {f}) + " at the data's start";
                ASSERT_TRUE(o.setupError.empty()) << where << ": " << o.setupError;
                checkReports(tally, o, expected, Memory::base, where);
            }
        }
        EXPECT_EQ(tally.crashes, 0);
        EXPECT_EQ(tally.misses, 0);
        EXPECT_EQ(tally.runs, 16);
    }
}

}  // namespace
