// What a session is doing, read from the run's events and the PC's screen:
// the host status row in the terminal and the session log (--log).
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/output/output_errors.h"
#include "host/session/session_record.h"
#include "vpc/machine_config.h"
#include "vpc/trace.h"
#include "vpc/virtual_pc.h"

namespace host {

class SessionWatch {
public:
    // speed: virtual seconds per wall second, 0 when flat out.
    SessionWatch(const vpc::MachineConfig& config, double speed);

    // The log gets a line per event worth keeping, flushed as written.
    void startLog(std::FILE* log, const std::vector<std::string>& arguments, const std::string& startTime);
    void note(const std::string& line);  // a host notice, into the log too
    // The --fault specifications in the order given, to name one that appears late.
    void setFaultSpecs(const std::vector<std::string>& specs) { faultSpecs_ = specs; }
    // Where a failed log write is told (logName: "--log PATH").
    void setOutputErrors(OutputErrors* errors, const std::string& logName) {
        errors_ = errors;
        logName_ = logName;
    }
    // An output failed: into the log (unless it is the log) and, from now
    // on, the status row.
    void outputFailed(const std::string& line);

    // Every event of the run, from the machine that runs it (its screen is
    // read for a failure report).
    void onEvent(const vpc::TraceEvent& event, const vpc::VirtualPc& pc);
    void noteStopSignal(int signalNumber) { record_.stopSignal = signalNumber; }
    // The chips the last failure report blames, as its page grid marks them
    // ("D7,D0", "SIMM 1", "P0 or P1"); "" when it names none.
    const std::string& lastFailureChips() const { return lastChips_; }
    void finish(const vpc::RunResult& result, const vpc::Screen& screen, double virtualSeconds,
                double wallSeconds);

    // The local end time, and the settings the status line showed last.
    void noteEnd(const std::string& endTime);
    // Everything so far, for the report page.
    const SessionRecord& record() const { return record_; }

    // The status row, at most `columns` wide.
    std::string statusRow(const vpc::Screen& screen, double wallSeconds, int columns = 80) const;

    // A test section is running (not the menu or a prompt on the screen).
    bool testRunning(const vpc::Screen& screen) const;

    // Estimated virtual seconds left in the current cycle, or a negative
    // number when no cycle runs.
    double secondsLeftInCycle(const vpc::Screen& screen) const;

    // The log's rule, which keeps a night run's log small: each distinct
    // failure's first kFullReports reports in full, then one line at its
    // 10th, 100th, 1000th... report; from cycle kFullCycles + 1 on, a cycle
    // with nothing new (no new failure, no fault appearing, no notice) is
    // folded into one line for each run of them, written when the run ends
    // and at its 10th, 100th... cycle.
    static constexpr int kFullReports = 3;
    static constexpr int kFullCycles = 3;
    static constexpr size_t kLogSignatures = 10000;  // distinct failures the log tells apart

private:
    void log(double virtualSeconds, const std::string& text);
    void emit(const std::string& line, bool now = false);  // held while the cycle may fold, unless now
    std::string stamped(double virtualSeconds, const std::string& text) const;
    // Something new: the cycle's held lines are written, after the fold before them.
    void unfold();
    void writeFold(bool sofar = false);
    void flushPendingEnd();  // sofar: a line while the fold goes on
    // Of this report: its number among the reports of the same failure; 0 past the log's kept signatures.
    long long reportsOf(const SessionFailure& f);
    double wallSoFar() const;
    void flushLog();  // checks the log's writes; a failed log is given up

    vpc::MachineConfig config_;
    double speed_;
    std::FILE* log_ = nullptr;
    OutputErrors* errors_ = nullptr;
    std::string logName_;
    std::string outputError_;  // the first failed output, for the status row
    SessionRecord record_;
    std::vector<std::string> faultSpecs_;
    bool sectionActive_ = false;
    int memory_ = -1;  // 0 base, 1 expanded, 2 extended, of the last section started
    int cycle_ = 0, repeatCount_ = 0, mask_ = 0;
    bool baseTested_ = false;  // expanded memory is no longer tested
    bool baseUntestable_ = false;
    int testedSections_[3] = {};  // sections of each kind that tested memory
    double sectionStartSeconds_ = 0;
    bool sectionContinued_ = false;  // the section going on is Continue on Error's rest of one
    // The last failed section, under Continue on Error: its kind goes on.
    bool failedGoesOn_ = false;
    int failedMemory_ = -1, failedCycle_ = 0;
    SessionRecord::Settings settings_;  // as the status line shows them now
    double logStartWall_ = 0;           // steady-clock seconds when the log began
    // The log's folding: the lines of the cycle going on, held until it ends
    // (dropped when it was like the ones before) or something new comes.
    std::string lastChips_;
    std::string pendingEnd_;  // a failed section's line, until the event after it
    std::vector<std::string> heldLines_;
    bool holding_ = false;
    bool cycleNew_ = false;  // this cycle had something new: written whole
    long long foldedCycles_ = 0, foldedReports_ = 0, cycleReports_ = 0;
    int foldFirst_ = 0, foldLast_ = 0;
    double foldEndSeconds_ = 0;
    std::unordered_map<std::string, long long> logSignatures_;
    long long unsignedReports_ = 0;  // of failures past kLogSignatures
};

// The chips a failure's report blames, as the page's grid marks them.
std::string chipsNamed(const SessionFailure& f, const vpc::MachineConfig& config);

// 1, 10, 100...: the reports and cycles a log tells of once it has stopped telling each.
bool powerOfTen(long long n);

// "memsift --machine xt 'a b'": the arguments as a shell would take them back.
std::string commandLineText(const std::vector<std::string>& arguments);

// The echo port a program word names ("lpt1", "COM2:"...), 0-3, or -1.
int echoPortOfWord(const std::string& word);

}  // namespace host
