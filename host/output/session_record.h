// What a session did, kept as it happens: the one record that both the
// session log (--log) and the report page (--report) are written from, so
// that the two never disagree.
#pragma once

#include <string>
#include <vector>

namespace host {

struct SessionFailure {
    int number = 0;  // 1, 2, ... in the order reported
    int cycle = 0;
    int kind = 0;
    std::string memory;           // "base", "expanded", "extended"
    std::string address;          // as printed (hex), "" when none
    int bank = -1;                // as the report named it, -1 when none
    std::string bits;             // "High:7 Low:2" or "7,2", "" when no bit table
    std::string found, expected;  // hex words, "" when not part of the report
    std::string verdict;          // "parity", "other-hardware", "manager", "block-move" or ""
    std::string status;           // the status line's chip size or board when it was reported ("Board XT640")
    std::vector<std::string> reportLines;  // the report as the screen showed it
    double virtualSeconds = 0, wallSeconds = 0;
};

enum class SessionStep { sectionStarted, sectionEnded, cycleComplete, failure };

struct SessionEntry {
    SessionStep step = SessionStep::failure;
    double virtualSeconds = 0, wallSeconds = 0;
    int cycle = 0, repeatCount = 0;
    int memory = -1;     // 0 base, 1 expanded, 2 extended
    std::string result;  // of a section: "passed", "failed", "untestable"
    int failure = -1;    // index into failures
};

// A section or cycle step as the log says it ("cycle 1 of 2: Base memory
// test started", "Base memory test passed, no errors", "cycle 1 of 2 complete");
// a failure step has its own lines.
std::string stepText(const SessionEntry& entry);

struct SessionRecord {
    std::string startTime, endTime;  // local time, as the log has it
    std::string machineName, machineDescription, commandLine;
    std::vector<SessionEntry> timeline;
    std::vector<SessionFailure> failures;
    int cyclesCompleted = 0;
    bool ended = false;
    bool stopped = false;   // from the host, a signal among them
    std::string endText;    // "the key script was used up", ...
    std::string endReason;  // a crash's reason
    double virtualSeconds = 0, wallSeconds = 0;
    std::string statusAtEnd;  // the chip size or board the status line showed last ("256k chips")
};

}  // namespace host
