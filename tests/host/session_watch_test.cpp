// The session's own view: the time-left estimate from the timing model
// against what the machine really takes, and the log of a whole session.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/input/key_script.h"
#include "host/input/profile.h"
#include "host/session/report_page.h"
#include "host/session/session_watch.h"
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
        watch->finish(r, pc.screen(), pc.virtualSeconds(), 0);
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

vpc::TraceEvent sectionEvent(const char* result, int cycle) {
    vpc::TraceEvent e{0, "section", {}};
    e.add("result", vpc::TraceValue{std::string(result)});
    e.add("memory", vpc::TraceValue{std::string("base")});
    e.add("cycle", vpc::TraceValue{int64_t(cycle)});
    e.add("of", vpc::TraceValue{int64_t(0)});
    e.add("mask", vpc::TraceValue{int64_t(1)});
    return e;
}

vpc::TraceEvent failureEvent(uint32_t address, int cycle) {
    vpc::TraceEvent e{0, "failure", {}};
    e.add("kind", vpc::TraceValue{int64_t(1)});
    e.add("memory", vpc::TraceValue{std::string("base")});
    char text[16];
    std::snprintf(text, sizeof text, "%05X", unsigned(address));
    e.add("address", vpc::TraceValue{std::string(text)});
    e.add("bank", vpc::TraceValue{int64_t(1)});
    e.add("bits", vpc::TraceValue{std::string("High:7")});
    e.add("found", vpc::TraceValue{std::string("8000")});
    e.add("expected", vpc::TraceValue{std::string("0000")});
    e.add("cycle", vpc::TraceValue{int64_t(cycle)});
    e.add("linear", vpc::TraceValue{int64_t(address)});
    e.add("table-bits", vpc::TraceValue{int64_t(0x8000)});
    return e;
}

// However long the run, the record keeps each distinct failure once with
// its count, a bounded number of them, and the two ends of the timeline.
TEST(SessionWatch, ALongRunKeepsABoundedRecord) {
    const vpc::MachineConfig c = machine("xt");
    vpc::VirtualPc pc(c);
    host::SessionWatch watch(c, 0);
    constexpr int kCycles = 3000, kDistinct = 150;
    long long reports = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        watch.onEvent(sectionEvent("started", cycle), pc);
        // Failure 0 in every cycle, the others in turn.
        watch.onEvent(failureEvent(0x10000, cycle), pc);
        watch.onEvent(failureEvent(0x20000 + uint32_t(cycle % kDistinct) * 2, cycle), pc);
        reports += 2;
        watch.onEvent(sectionEvent("passed", cycle), pc);
        watch.onEvent(sectionEvent("cycle-complete", cycle), pc);
    }
    watch.finish(vpc::RunResult{vpc::RunEnd::keysUsedUp, 0, {}, 0}, pc.screen(), 100, 1);
    const host::SessionRecord& r = watch.record();
    EXPECT_EQ(r.failureReports, reports);
    ASSERT_EQ(r.failures.size(), host::SessionRecord::kKeptFailures);
    EXPECT_EQ(r.failures[0].address, "10000");
    EXPECT_EQ(r.failures[0].count, kCycles);
    EXPECT_EQ(r.failures[0].cycle, 1);
    EXPECT_EQ(r.failures[0].lastCycle, kCycles);
    EXPECT_EQ(r.failures[1].number, 2);  // numbered by its first report
    EXPECT_EQ(r.failures[2].number, 4);
    long long kept = 0;
    for (const host::SessionFailure& f : r.failures)
        kept += f.count;
    EXPECT_EQ(kept + r.reportsNotKept, reports);
    EXPECT_GT(r.reportsNotKept, 0);
    EXPECT_EQ(r.timeline.size(), host::SessionRecord::kTimelineEnds);
    EXPECT_EQ(r.timelineTail.size(), host::SessionRecord::kTimelineEnds);
    EXPECT_EQ(r.timelineLeftOut, 5LL * kCycles - 2 * long(host::SessionRecord::kTimelineEnds));
    // The tail ends with the last cycle's completion.
    std::vector<host::SessionEntry> entries;
    r.forEachEntry([&](const host::SessionEntry& e) { entries.push_back(e); }, [](long long) {});
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().step, host::SessionStep::cycleComplete);
    EXPECT_EQ(entries.back().cycle, kCycles);
    int density = 0;
    for (int n : r.density.failures)
        density += n;
    EXPECT_EQ(density, reports);
    // The page: one section per kept failure, small whatever the run's length.
    const std::string page = host::reportPage(r, c);
    EXPECT_LT(page.size(), 2u << 20);
    size_t sections = 0;
    for (size_t at = page.find("<section class=\"failure\""); at != std::string::npos;
         at = page.find("<section class=\"failure\"", at + 1))
        ++sections;
    EXPECT_EQ(sections, host::SessionRecord::kKeptFailures);
    EXPECT_NE(page.find("Seen 3000 times, cycles 1-3000"), std::string::npos);
    EXPECT_NE(page.find("entries more, left out here"), std::string::npos);
    // 6000 reports drawn as density, not as marks.
    EXPECT_NE(page.find("class=\"density\""), std::string::npos);
    EXPECT_EQ(page.find("<g class=\"marker\" data-failure=\"5999\""), std::string::npos);
    // The base map: failure 1 alone at 10000h; the hundred others, a few bytes
    // apart at 20000h, under one marker that counts their reports.
    const size_t map = page.find("<svg class=\"memory-map\" data-memory=\"0\"");
    ASSERT_NE(map, std::string::npos);
    const std::string base = page.substr(map, page.find("</svg>", map) - map);
    size_t markers = 0;
    for (size_t at = base.find("<g class=\"marker\""); at != std::string::npos;
         at = base.find("<g class=\"marker\"", at + 1))
        ++markers;
    EXPECT_EQ(markers, 2u) << base;
    EXPECT_NE(base.find("data-failure=\"1\" data-address=\"65536\""), std::string::npos) << base;
    EXPECT_NE(base.find("data-count=\"3000\">"), std::string::npos) << base;
    EXPECT_NE(base.find("1 \xC3\x97"
                        "3.0k"),
              std::string::npos)
        << base;
}

// A night's log stays small: each failure's first reports in full, then a
// line at its 10th, 100th, 1000th report; the cycles with nothing new
// folded, written out when something new comes and at the end.
TEST(SessionWatch, ALongRunsLogStaysSmallAndSaysWhatItFolded) {
    const vpc::MachineConfig c = machine("xt");
    vpc::VirtualPc pc(c);
    host::SessionWatch watch(c, 0);
    const std::string path = ::testing::TempDir() + "long-run.log";
    std::FILE* log = std::fopen(path.c_str(), "w");
    ASSERT_NE(log, nullptr);
    watch.startLog(log, {"--keys", "10{Enter}2"}, "2027-01-05 00:00:00 +0000");
    constexpr int kCycles = 5000;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        watch.onEvent(sectionEvent("started", cycle), pc);
        watch.onEvent(failureEvent(0x10000, cycle), pc);  // the same failure every cycle
        if (cycle == 2500)
            watch.onEvent(failureEvent(0x30000, cycle), pc);  // something new
        watch.onEvent(sectionEvent("passed", cycle), pc);
        watch.onEvent(sectionEvent("cycle-complete", cycle), pc);
    }
    watch.finish(vpc::RunResult{vpc::RunEnd::hostStop, 0, {}, 0}, pc.screen(), 100, 1);
    std::fclose(log);
    std::string text;
    if (std::FILE* in = std::fopen(path.c_str(), "r")) {
        for (int ch; (ch = std::fgetc(in)) != EOF;)
            text += char(ch);
        std::fclose(in);
    }
    EXPECT_LT(text.size(), 8000u) << text;
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("as on the screen:"), 3 + 1);  // failure 1's first three, the new one's first
    EXPECT_EQ(count("th report; the log has its first 3 in full"), 3);  // its 10th, 100th, 1000th
    EXPECT_NE(
        text.find("cycles 4 to 2499 complete, nothing new (2496 cycles like the ones before, folded; 2496 "
                  "more reports of failures already logged)"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("cycle 2500 (continuous): Base memory test started"), std::string::npos) << text;
    EXPECT_NE(text.find("cycles 2501 to 5000 complete, nothing new (2500 cycles"), std::string::npos) << text;
    EXPECT_NE(text.find("summary: 5000 cycles completed, 5001 failures reported"), std::string::npos) << text;
    EXPECT_EQ(count("cycle 3 (continuous) complete"), 1);
    EXPECT_EQ(count("cycle 4 (continuous) complete"), 0);
}

TEST(SessionWatch, TimeDensityWidensItsBinsAndKeepsEveryCount) {
    host::TimeDensity d;
    d.addFailure(0.5);
    d.addFailure(150);
    d.addSection(10, 20, 2);
    EXPECT_EQ(d.binSeconds, 1);
    d.addFailure(1000);  // beyond 200 one-second bins: 8-second bins
    EXPECT_EQ(d.binSeconds, 8);
    EXPECT_EQ(d.failures[0], 1);
    EXPECT_EQ(d.failures[150 / 8], 1);
    EXPECT_EQ(d.failures[1000 / 8], 1);
    EXPECT_EQ(d.tested[1], 4);  // 10-20 s now lies in bins 1 and 2
    EXPECT_EQ(d.tested[2], 4);
    EXPECT_EQ(d.tested[3], 0);
}

}  // namespace
