// What a session did, kept as it happens: the one record that both the
// session log (--log) and the report page (--report) are written from, so
// that the two never disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// One distinct failure (the same memory, report, bits, data and expected
// data), kept once however often it is reported.
struct SessionFailure {
    int number = 0;  // the log's number of its first report: 1, 2, ...
    int cycle = 0;   // of its first report; -1 not known (read from an echo)
    int kind = 0;
    std::string memory;           // "base", "expanded", "extended"
    std::string address;          // as printed (hex), "" when none
    int bank = -1;                // as the report named it, -1 when none
    std::string bits;             // "High:7 Low:2" or "7,2", "" when no bit table
    std::string found, expected;  // hex words, "" when not part of the report
    std::string verdict;          // "parity", "other-hardware", "manager", "block-move" or ""
    // The board's fault the report names in place of chips: "address-line",
    // "dead-bank", "refresh", "data-line" or ""; line: the address or data line.
    std::string diagnosis;
    int line = -1;
    int page = -1;       // expanded memory: the program's page, which the report does not print
    std::string offset;  // and the offset in it (hex), "" otherwise
    // The same facts as the program gave them in numbers, for the page.
    long long linear = -1;  // the address it placed in its bank, -1 none
    long long bankStart = -1,
              bankBytes = 0;  // the bank the first line names (expanded: page x 16 KB), -1 none
    bool bankOnOption = false;
    int tableBits = 0;  // what the bit table marks, bits 8-15 the byte after the address
    int busWidth =
        0;          // of its bit table where the page's machine may not say it (an echo's), 0 the machine's
    int chipK = 0;  // the chip size (0 unknown) and board (1 + index, 0 none) banks are counted by
    int board = 0;
    std::vector<std::string> reportLines;        // the report as the screen showed it
    double virtualSeconds = 0, wallSeconds = 0;  // of its first report
    int count = 1;                               // reports of it
    double lastWallSeconds = 0;                  // of its last report
    int lastCycle = 0;
    double lastVirtualSeconds = 0;
};

// The same failure again: the same memory, report, bits and data.
bool sameFailure(const SessionFailure& a, const SessionFailure& b);

enum class SessionStep { sectionStarted, sectionEnded, cycleComplete, failure };

struct SessionEntry {
    SessionStep step = SessionStep::failure;
    double virtualSeconds = 0, wallSeconds = 0;
    int cycle = 0, repeatCount = 0;
    int memory = -1;         // 0 base, 1 expanded, 2 extended
    std::string result;      // of a section: "passed", "failed", "untestable"
    bool continued = false;  // Continue on Error: a failed section goes on, a started one is that going on
    bool march = false;      // a started section adds the march test
    int failure = -1;        // index into failures, -1 when not kept
    long long report = 0;    // of a failure: the log's number of this report
};

// A section or cycle step as the log says it ("cycle 1 of 2: Base memory
// test started", "Base memory test passed, no errors", "cycle 1 of 2 complete");
// a failure step has its own lines.
std::string stepText(const SessionEntry& entry);

// Counts over machine time in a fixed number of bins, which widen (pairs
// merged) as the run goes on: the density of a run of any length.
struct TimeDensity {
    static constexpr int kBins = 200;
    double binSeconds = 1;
    int failures[kBins] = {};
    uint8_t tested[kBins] = {};  // bit 1 << memory for each kind tested in the bin

    void addFailure(double seconds);
    void addSection(double from, double to, int memory);
    int binOf(double seconds);  // widening the bins until seconds fits
};

struct SessionRecord {
    // However long the run, the record stays bounded: the first kKeptFailures
    // distinct failures are kept (the log has every report), and the
    // timeline keeps its first and its last kTimelineEnds entries.
    static constexpr size_t kKeptFailures = 100;
    static constexpr size_t kTimelineEnds = 300;

    std::string startTime, endTime;  // local time, as the log has it
    std::string machineName, machineDescription, commandLine;
    std::vector<SessionEntry> timeline;      // the first kTimelineEnds entries
    std::vector<SessionEntry> timelineTail;  // then the last kTimelineEnds, a ring from timelineTailStart
    size_t timelineTailStart = 0;
    long long timelineLeftOut = 0;  // entries between the two
    std::vector<SessionFailure> failures;
    long long failureReports = 0;  // every report, as the log numbers them
    long long reportsNotKept = 0;  // of failures beyond the kept ones
    TimeDensity density;
    struct Appearance {
        std::string spec;  // as given to --fault
        double virtualSeconds;
    };
    std::vector<Appearance> faultsAppeared;  // one per late fault (SPEC@TIME) at most
    unsigned testedMemories = 0;             // bit 1 << memory for each kind a section really tested
    std::string untestedReason[3];           // why a kind asked for was not tested, "" otherwise
    // What the program said that is not a memory failure ("Insufficient Base
    // memory to perform test."), each once.
    std::vector<std::string> programMessages;
    int cyclesCompleted = 0;
    bool ended = false;
    bool stopped = false;   // from the host, a signal among them
    bool refused = false;   // the program would not run from its own faulty memory
    std::string endText;    // "the key script was used up", ...
    std::string endPrompt;  // with the key script used up: where it waited, "" when not at a prompt
    int stopSignal = 0;     // the signal that stopped the run, 0 none
    std::string endReason;  // a crash's reason
    double virtualSeconds = 0, wallSeconds = 0;
    // What the status line showed of the settings, last.
    struct Settings {
        bool shown = false;
        int chipK = 0, board = 0;
        bool continueOnError = false;
    };
    Settings settingsAtEnd;

    // Read from what MEMSIFT echoed on a real PC, not run here: the echo
    // carries the reports only, so what was tested, and when, is not known.
    struct Echo {
        static constexpr size_t kKeptDamaged = 20;
        bool read = false;
        std::string source;  // "capture.txt", "standard input", "/dev/ttyUSB0"
        long long bytes = 0;
        long long damagedReports = 0;  // that did not read as the program writes them
        long long linesOutside = 0;    // in no report: a capture begun mid-report, noise
        int busWidth = 0;              // of the bit tables: 8, 16; 0 none seen
        bool mixedBus = false;         // the tables showed both
        struct Damaged {
            std::string problem;
            std::vector<std::string> lines;
        };
        std::vector<Damaged> damaged;    // the first kKeptDamaged
        std::vector<std::string> notes;  // what the reader noticed, for the page and the log
    };
    Echo echo;

    void addEntry(const SessionEntry& entry);
    // The entry added last, or null.
    SessionEntry* lastEntry() {
        if (!timelineTail.empty())
            return &timelineTail[(timelineTailStart + timelineTail.size() - 1) % timelineTail.size()];
        return timeline.empty() ? nullptr : &timeline.back();
    }
    // The kept entries in order, the left-out ones as one gap.
    template <typename Visit, typename Gap>
    void forEachEntry(Visit visit, Gap gap) const {
        for (const SessionEntry& e : timeline)
            visit(e);
        if (timelineLeftOut > 0)
            gap(timelineLeftOut);
        for (size_t i = 0; i < timelineTail.size(); ++i)
            visit(timelineTail[(timelineTailStart + i) % timelineTail.size()]);
    }
};

}  // namespace host
