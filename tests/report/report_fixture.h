// A fresh virtual PC per case; the program part runs as the machine's
// entry and sets the records as the engines and the menu would.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vpc/fault.h"
#include "vpc/trace.h"
#include "vpc/virtual_pc.h"

namespace report_test {

struct RunOutput {
    std::vector<std::string> rows;  // 25 screen rows, trailing blanks removed
    std::vector<vpc::TraceEvent> events;
    vpc::RunResult result;
    std::vector<std::string> portFiles;  // COM1, COM2, LPT1, LPT2 contents ("" when not attached)
};

struct RunSetup {
    std::string preset = "at";
    std::vector<int> attach;  // port indices to attach to fresh files
    std::string wavPath;
    std::vector<std::pair<int, std::string>> attachPaths;  // port index, a path of the test's own
};

// Runs body() inside the machine, after resetProgram().
RunOutput runOnMachine(const RunSetup& setup, std::function<void()> body);
RunOutput runOnMachineWithFaults(const RunSetup& setup, const std::vector<vpc::Fault>& faults,
                                 std::function<void()> body);

std::vector<vpc::TraceEvent> eventsNamed(const RunOutput& out, const std::string& name);
// A trace field as text: strings as they are, integers in decimal, null as "null".
std::string fieldText(const vpc::TraceEvent& e, const std::string& name);
bool hasField(const vpc::TraceEvent& e, const std::string& name);

// "\n" of program text as the echo port receives it.
std::string withCrLf(const std::string& text);

struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
};

}  // namespace report_test
