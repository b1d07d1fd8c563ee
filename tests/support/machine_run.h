// What every layer's tests share: a fresh virtual PC per case, a piece of
// the program run as its entry, and what the run left behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vpc/fault.h"
#include "vpc/machine_config.h"
#include "vpc/trace.h"
#include "vpc/virtual_pc.h"

namespace testsupport {

// The named preset (an unknown name throws), for a test to adjust.
vpc::MachineConfig preset(const char* name);

struct RunSetup {
    vpc::MachineConfig config;
    std::vector<vpc::Fault> faults;
    std::vector<vpc::ScriptKey> keys;
    std::vector<vpc::Key> pressedBefore;  // live keys pressed before the run
    // Anything else on the machine before it runs (ports, WAV output).
    std::function<void(vpc::VirtualPc&)> prepare;
    // The program's own entry with these words instead of a body.
    int (*entry)(int16_t, const char* const*) = nullptr;
    std::vector<std::string> words = {"MEMSIFT"};
};

struct RunOutcome {
    vpc::RunResult result;
    vpc::Screen screen;
    std::vector<vpc::TraceEvent> events;
    uint64_t ticks = 0;  // BIOS ticks of virtual time at the end

    std::string row(int row) const;  // the row's 80 characters
    uint8_t attributeAt(int row, int column) const;
    // Whether rows first..last of the final screen show the text.
    bool shows(const std::string& text, int first = 0, int last = 24) const;
    std::vector<const vpc::TraceEvent*> named(const std::string& event) const;
    bool crashed() const { return result.how == vpc::RunEnd::crash; }
    bool crashedWith(const std::string& reasonPart) const;
    int bells() const;
    std::vector<int> videoModesSet() const;
    // (port, value) of every write to one of these ports, in order.
    std::vector<std::pair<int, int>> portWrites(const std::vector<int>& ports) const;
};

// Runs body (or setup.entry) as the program's entry on a machine built from the setup.
RunOutcome runInMachine(const RunSetup& setup, const std::function<void()>& body = {});

// An integer (or flag) field of a trace event, -1 when absent.
int64_t intField(const vpc::TraceEvent& e, const std::string& name);
// A text field of a trace event, empty when absent or null.
std::string textField(const vpc::TraceEvent& e, const std::string& name);

}  // namespace testsupport
