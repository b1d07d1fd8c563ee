// The session's own view: the time-left estimate from the timing model
// against what the machine really takes, and the log of a whole session.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/input/key_script.h"
#include "host/input/profile.h"
#include "host/output/session_watch.h"
#include "shell/entry.h"
#include "vpc/section_cost.h"
#include "vpc/virtual_pc.h"

namespace {

struct Section {
    std::string memory;
    double seconds;
};

// Runs keys on a preset; the sections' machine time from their events.
std::vector<Section> sectionsOf(const vpc::MachineConfig& config, const std::string& keys,
                                host::SessionWatch* watch) {
    vpc::VirtualPc pc(config);
    std::vector<vpc::ScriptKey> script;
    std::string error;
    EXPECT_TRUE(host::parseKeyScript(keys, script, error)) << error;
    pc.setKeyScript(script);
    std::vector<Section> sections;
    double started = 0;
    pc.setTraceSink([&](const vpc::TraceEvent& e) {
        if (watch)
            watch->onEvent(e, pc);
        if (e.event != "section")
            return;
        std::string result, memory;
        for (const auto& [name, value] : e.fields) {
            if (name == "result")
                result = std::get<std::string>(value);
            if (name == "memory")
                memory = std::get<std::string>(value);
        }
        if (result == "started")
            started = pc.virtualSeconds();
        else if (result == "passed")
            sections.push_back({memory, pc.virtualSeconds() - started});
    });
    resetProgram();
    const vpc::RunResult r = pc.run(memsiftMain, {"MEMSIFT"});
    if (watch)
        watch->finish(r, pc.virtualSeconds(), 0);
    return sections;
}

vpc::MachineConfig machine(const char* name) {
    vpc::MachineConfig c;
    std::string error;
    EXPECT_TRUE(host::buildMachine(name, {}, c, error)) << error;
    return c;
}

TEST(SessionWatch, TheEstimateOfEachSectionIsCloseToItsMachineTime) {
    for (const char* name : {"at", "xt", "pc"}) {
        const vpc::MachineConfig c = machine(name);
        const char* keys = c.extendedK ? "7" : c.emsPages ? "5" : "2";
        for (const Section& s : sectionsOf(c, keys, nullptr)) {
            const vpc::SectionKind kind = s.memory == "base"       ? vpc::SectionKind::base
                                          : s.memory == "expanded" ? vpc::SectionKind::expanded
                                                                   : vpc::SectionKind::extended;
            const double estimate = vpc::sectionSeconds(c, kind);
            EXPECT_NEAR(estimate / s.seconds, 1.0, 0.15)
                << name << " " << s.memory << ": estimated " << estimate << " s, took " << s.seconds << " s";
        }
    }
}

TEST(SessionWatch, TheLogHoldsTheSessionFromStartToEnd) {
    const vpc::MachineConfig c = machine("xt");
    char path[] = "/tmp/memsift-log-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::FILE* log = fdopen(fd, "w+");
    host::SessionWatch watch(c, 0);
    watch.startLog(log, {"--machine", "xt", "--keys", "12{Enter}2"}, "2026-12-23 10:00:00");
    sectionsOf(c, "12{Enter}2", &watch);
    std::rewind(log);
    std::string text;
    for (int ch; (ch = std::fgetc(log)) != EOF;)
        text += static_cast<char>(ch);
    std::fclose(log);
    std::remove(path);
    for (const char* part :
         {"memsift session, started 2026-12-23 10:00:00", "machine: xt: IBM XT",
          "options: memsift --machine xt --keys '12{Enter}2'", "cycle 1 of 2: Base memory test started",
          "Base memory test passed, no errors", "cycle 1 of 2 complete", "cycle 2 of 2 complete",
          "ended: the key script was used up", "summary: 2 cycles completed, 0 failures reported"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

}  // namespace
