#include "report_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "machine_run.h"
#include "shell/entry.h"

namespace fs = std::filesystem;

namespace report_test {

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TempDir::TempDir() {
    char pattern[] = "/tmp/report_tests_XXXXXX";
    path = ::mkdtemp(pattern);
}
TempDir::~TempDir() {
    fs::remove_all(path);
}

RunOutput runOnMachine(const RunSetup& setup, std::function<void()> body) {
    return runOnMachineWithFaults(setup, {}, std::move(body));
}

RunOutput runOnMachineWithFaults(const RunSetup& setup, const std::vector<vpc::Fault>& faults,
                                 std::function<void()> body) {
    static const char* const names[4] = {"com1", "com2", "lpt1", "lpt2"};
    TempDir dir;
    testsupport::RunSetup run;
    run.config = testsupport::preset(setup.preset.c_str());
    run.faults = faults;
    run.prepare = [&](vpc::VirtualPc& pc) {
        for (int index : setup.attach) {
            std::string error;
            if (!pc.attachPort(index, (dir.path / names[index]).string(), error))
                throw std::runtime_error(error);
        }
        for (const auto& [index, path] : setup.attachPaths) {
            std::string error;
            if (!pc.attachPort(index, path, error))
                throw std::runtime_error(error);
        }
        if (!setup.wavPath.empty())
            pc.setWavOutput(setup.wavPath);
    };
    const testsupport::RunOutcome outcome = testsupport::runInMachine(run, [&] {
        resetProgram();
        body();
    });
    RunOutput out;
    out.result = outcome.result;
    out.events = outcome.events;
    for (int row = 0; row < 25; ++row) {
        std::string text = outcome.row(row);
        text.erase(text.find_last_not_of(' ') + 1);
        out.rows.push_back(text);
    }
    for (int i = 0; i < 4; ++i)
        out.portFiles.push_back(slurp(dir.path / names[i]));
    return out;
}

std::vector<vpc::TraceEvent> eventsNamed(const RunOutput& out, const std::string& name) {
    std::vector<vpc::TraceEvent> found;
    for (const auto& e : out.events)
        if (e.event == name)
            found.push_back(e);
    return found;
}

bool hasField(const vpc::TraceEvent& e, const std::string& name) {
    for (const auto& [key, value] : e.fields)
        if (key == name)
            return true;
    return false;
}

std::string fieldText(const vpc::TraceEvent& e, const std::string& name) {
    for (const auto& [key, value] : e.fields) {
        if (key != name)
            continue;
        if (auto s = std::get_if<std::string>(&value))
            return *s;
        if (auto i = std::get_if<int64_t>(&value))
            return std::to_string(*i);
        if (auto b = std::get_if<bool>(&value))
            return *b ? "true" : "false";
        if (std::holds_alternative<vpc::TraceNull>(value))
            return "null";
        return "<list>";
    }
    return "<missing>";
}

std::string withCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}  // namespace report_test
