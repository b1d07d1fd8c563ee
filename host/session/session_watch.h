// What a session is doing, read from the run's events and the PC's screen:
// the host status row in the terminal and the session log (--log).
#pragma once

#include <cstdio>
#include <string>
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
    void finish(const vpc::RunResult& result, const vpc::Screen& screen, double virtualSeconds,
                double wallSeconds);

    // The local end time, and the settings the status line showed last.
    void noteEnd(const std::string& endTime);
    // Everything so far, for the report page.
    const SessionRecord& record() const { return record_; }

    // The status row: at most 80 characters.
    std::string statusRow(const vpc::Screen& screen, double wallSeconds) const;

    // A test section is running (not the menu or a prompt on the screen).
    bool testRunning(const vpc::Screen& screen) const;

    // Estimated virtual seconds left in the current cycle, or a negative
    // number when no cycle runs.
    double secondsLeftInCycle(const vpc::Screen& screen) const;

private:
    void log(double virtualSeconds, const std::string& text);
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
    // The last failed section, under Continue on Error: its kind goes on.
    bool failedGoesOn_ = false;
    int failedMemory_ = -1, failedCycle_ = 0;
    SessionRecord::Settings settings_;  // as the status line shows them now
    double logStartWall_ = 0;           // steady-clock seconds when the log began
};

// The echo port a program word names ("lpt1", "COM2:"...), 0-3, or -1.
int echoPortOfWord(const std::string& word);

}  // namespace host
