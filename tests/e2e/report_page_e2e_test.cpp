// The --report page as a person sees it: headless Chromium builds the DOM
// of each run's page, and the checks read the verdict, the map markers and
// the marked chips from it; one screenshot per case is kept beside the
// build (report-artifacts/). The page also passes tidy with no warning.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "e2e_harness.h"

using namespace e2e;

#include "tests/support/read_file.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"

namespace {

namespace fs = std::filesystem;

const char* const kChromium = "/usr/bin/chromium";

// A command's standard output and exit status.
std::string runCommand(const std::string& command, int& status) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::string chromium(const std::string& page, const std::string& what, const std::string& profile) {
    int status = 0;
    const std::string out =
        runCommand(std::string("timeout 120 ") + kChromium +
                       " --headless --no-sandbox --disable-gpu --hide-scrollbars"
                       " --user-data-dir=" +
                       test_support::scratchPath(profile) + " " + what + " 'file://" + page + "' 2>/dev/null",
                   status);
    EXPECT_EQ(status, 0) << what;
    return out;
}

struct Page {
    std::string html, dom;
};

// The page of a run, the DOM the browser built from it, and its screenshot.
Page load(const std::string& name, const std::string& path) {
    Page p;
    p.html = test_support::readFile(path);
    p.dom = chromium(path, "--dump-dom", name + "-dom");
    const std::string artifacts = REPORT_ARTIFACTS_DIR;
    fs::create_directories(artifacts);
    chromium(path, "--window-size=900,2400 --screenshot=" + artifacts + "/" + name + ".png", name + "-shot");
    int status = 0;
    const std::string said = runCommand("tidy -q -e '" + path + "' 2>&1", status);
    EXPECT_EQ(status, 0) << "tidy: " << said;
    return p;
}

std::string verdictOf(const Page& p) {
    std::smatch m;
    return std::regex_search(p.dom, m, std::regex("<p id=\"verdict\" class=\"verdict [a-z]+\">([^<]*)</p>"))
               ? m[1].str()
               : "";
}

struct Marker {
    int memory, failure;
    double address, x, low, high;
};

// Markers inside the memory maps, with their map's range.
std::vector<Marker> mapMarkers(const Page& p) {
    std::vector<Marker> out;
    const std::regex map(
        "<svg class=\"memory-map\" data-memory=\"(\\d)\" data-low=\"(\\d+)\" data-high=\"(\\d+)\"");
    const std::regex marker(
        "<g class=\"marker\" data-failure=\"(\\d+)\" data-address=\"(\\d+)\" data-x=\"([0-9.]+)\"");
    for (std::sregex_iterator i(p.dom.begin(), p.dom.end(), map), end; i != end; ++i) {
        const size_t from = size_t(i->position()), to = p.dom.find("</svg>", from);
        const std::string body = p.dom.substr(from, to - from);
        for (std::sregex_iterator j(body.begin(), body.end(), marker); j != end; ++j)
            out.push_back({std::stoi((*i)[1]), std::stoi((*j)[1]), std::stod((*j)[2]), std::stod((*j)[3]),
                           std::stod((*i)[2]), std::stod((*i)[3])});
    }
    std::sort(out.begin(), out.end(), [](const Marker& a, const Marker& b) { return a.failure < b.failure; });
    return out;
}

// The marked chips of failure n's grid: "failing" ones, or "suspect" ones.
std::set<std::string> marked(const Page& p, int n, const char* state = "failing") {
    std::set<std::string> chips;
    const std::string start = "<section class=\"failure\" id=\"failure-" + std::to_string(n) + "\">";
    const size_t from = p.dom.find(start);
    if (from == std::string::npos)
        return chips;
    const std::string body = p.dom.substr(from, p.dom.find("</section>", from) - from);
    const std::regex chip(std::string("<g class=\"chip[a-z ]* ") + state + "\" data-chip=\"([^\"]+)\"");
    for (std::sregex_iterator i(body.begin(), body.end(), chip), end; i != end; ++i)
        chips.insert((*i)[1]);
    return chips;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The map's x for an address: the bar runs from x 20 to 780.
void expectAt(const Marker& m, double address) {
    EXPECT_EQ(m.address, address);
    EXPECT_NEAR(m.x, 20 + 760 * (address - m.low) / (m.high - m.low), 0.01);
}

class ReportPage : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kChromium))
            GTEST_SKIP() << "no " << kChromium << " (tools/install-deps installs it)";
    }
};

TEST_F(ReportPage, NoErrorOnAnXt) {
    const std::string path = test_support::scratchPath("clean.html");
    const MemsiftRun run = runMemsift({"--machine", "xt", "--report", path}, "2");
    ASSERT_EQ(run.status, 0) << run.errors;
    const Page p = load("no-error-xt", path);
    EXPECT_EQ(verdictOf(p), "No errors");
    EXPECT_TRUE(mapMarkers(p).empty());
    EXPECT_EQ(count(p.dom, "class=\"chip-grid\""), 0);
    EXPECT_NE(p.dom.find("Base memory test passed, no errors"), std::string::npos);
    EXPECT_NE(p.dom.find("xt: IBM XT"), std::string::npos);
}

TEST_F(ReportPage, ABaseFaultOnAnXt) {
    const std::string path = test_support::scratchPath("xt.html");
    const MemsiftRun run =
        runMemsift({"--machine", "xt", "--fault", "base:52344:0004", "--report", path}, "2");
    ASSERT_EQ(run.status, 1) << run.errors;
    const Page p = load("base-fault-xt", path);
    EXPECT_EQ(verdictOf(p), "1 failure");
    const auto markers = mapMarkers(p);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].memory, 0);
    expectAt(markers[0], 0x52344);
    // An 8-bit bus: one row of 8 data chips and the parity chip; bit 2 of the byte.
    EXPECT_EQ(marked(p, 1), (std::set<std::string>{"D2"}));
    EXPECT_NE(p.dom.find("Base memory read error at address 52344"), std::string::npos);
}

// The run of the issue: a base and an expanded fault, continue on error,
// echoed to a printer.
TEST_F(ReportPage, ExpandedAndBaseFaultsOnAnAt) {
    const std::string path = test_support::scratchPath("at.html");
    const MemsiftRun run =
        runMemsift({"--fault", "base:52344:0004", "--fault", "ems:5:0100:0200", "--lpt1",
                    test_support::scratchPath("at-lpt1.txt"), "--report", path, "--", "q", "lpt1"},
                   "7");
    ASSERT_EQ(run.status, 1) << run.errors;
    const Page p = load("expanded-and-base-at", path);
    EXPECT_EQ(verdictOf(p), "2 failures");
    const auto markers = mapMarkers(p);
    ASSERT_EQ(markers.size(), 2u);
    // Extended, expanded, then base: the expanded one is failure 1. Its page
    // has no fixed address: the marker spans the bank the report named, the
    // 1st (128 KB on a 16-bit bus with the chip size unknown).
    EXPECT_EQ(markers[0].memory, 1);
    EXPECT_EQ(markers[0].address, 0);
    EXPECT_NE(p.dom.find("in the 1st bank of expanded RAM"), std::string::npos);
    EXPECT_EQ(markers[1].memory, 0);
    expectAt(markers[1], 0x52344);
    // 16-bit bus: mask 0200h is bit 1 of the high byte, 0004h bit 2 of the low one.
    EXPECT_EQ(count(p.dom, "class=\"chip-grid\""), 2);
    EXPECT_EQ(marked(p, 1), (std::set<std::string>{"D1"}));
    EXPECT_NE(p.dom.find("aria-label=\"Chip grid of failure 1: marked as failing: D1\""), std::string::npos);
    EXPECT_EQ(marked(p, 2), (std::set<std::string>{"D2"}));
}

TEST_F(ReportPage, SeveralFaultsWithContinueOnError) {
    const std::string path = test_support::scratchPath("several.html");
    const MemsiftRun run = runMemsift(
        {"--fault", "ext:1A0000:0001", "--fault", "base:52344:0100", "--fault", "base:32000:8000", "--lpt1",
         test_support::scratchPath("several-lpt1.txt"), "--report", path, "--", "q", "lpt1"},
        "6");
    ASSERT_EQ(run.status, 1) << run.errors;
    const Page p = load("several-faults-at", path);
    const size_t failures = run.events("failure").size();
    ASSERT_EQ(failures, 3u);
    EXPECT_EQ(verdictOf(p), "3 failures");
    const auto markers = mapMarkers(p);
    ASSERT_EQ(markers.size(), 3u);
    expectAt(markers[0], 0x1A0000);
    expectAt(markers[1], 0x52344);
    expectAt(markers[2], 0x32000);
    EXPECT_EQ(marked(p, 1), (std::set<std::string>{"D0"}));
    EXPECT_EQ(marked(p, 2), (std::set<std::string>{"D0"}));  // bit 0 of the high byte
    EXPECT_EQ(marked(p, 3), (std::set<std::string>{"D7"}));
    EXPECT_EQ(count(p.dom, "href=\"#failure-"), 3);
}

// A chosen board draws its own banks; the failure's bank holds the marks.
TEST_F(ReportPage, AChosenBoard) {
    const std::string path = test_support::scratchPath("board.html");
    const MemsiftRun run =
        runMemsift({"--machine", "xt", "--fault", "base:82000:0024", "--report", path, "--", "bxt640"}, "2");
    ASSERT_EQ(run.status, 1) << run.errors;
    const Page p = load("chosen-board-xt640", path);
    EXPECT_EQ(verdictOf(p), "1 failure");
    EXPECT_NE(p.dom.find("BXT640: IBM XT 256KB-640KB system board"), std::string::npos);
    EXPECT_EQ(count(p.dom, "<g class=\"bank"), 4);
    const size_t row = p.dom.find("<g class=\"bank holds-failure\">");
    ASSERT_NE(row, std::string::npos);
    EXPECT_NE(p.dom.find("Bank 2, 80000-8FFFF, 64 KB, 64K-bit chips, type 4164", row), std::string::npos);
    EXPECT_EQ(marked(p, 1), (std::set<std::string>{"D5", "D2"}));
    expectAt(mapMarkers(p).at(0), 0x82000);
    // The board's bank edges on the base map: 256, 512 and 576 KB.
    const size_t map = p.dom.find("<svg class=\"memory-map\" data-memory=\"0\"");
    EXPECT_EQ(count(p.dom.substr(map, p.dom.find("</svg>", map) - map), "class=\"bank-edge\""), 3);
}

// A parity error names the bank's parity chip; a channel check no chip at all.
TEST_F(ReportPage, ParityAndOtherHardware) {
    const std::string parityPath = test_support::scratchPath("parity.html");
    MemsiftRun run = runMemsift(
        {"--machine", "at-type1", "--fault", "parity:base:50010", "--report", parityPath, "--", "bat1"}, "2");
    ASSERT_EQ(run.status, 1) << run.errors;
    const Page parity = load("parity-at-type1", parityPath);
    EXPECT_TRUE(marked(parity, 1).empty());
    EXPECT_EQ(marked(parity, 1, "suspect"), (std::set<std::string>{"P0", "P1"}));

    const std::string otherPath = test_support::scratchPath("other.html");
    run = runMemsift({"--machine", "xt", "--fault", "latch:iochk", "--report", otherPath}, "2");
    ASSERT_EQ(run.status, 1) << run.errors;
    const Page other = load("other-hardware-xt", otherPath);
    EXPECT_NE(other.dom.find("data-chip=\"other hardware\">Other hardware: not a RAM chip"),
              std::string::npos);
    EXPECT_EQ(count(other.dom, "class=\"chip-grid\""), 0);
}

// The chips the screen names, from its "Chips to check" or "SIMMs to check"
// line and its continuation: as the page labels them.
std::set<std::string> chipsOnScreen(const MemsiftRun& run) {
    std::string text;
    bool in = false;
    for (const std::string& row : run.screen) {
        if (row.find("to check:") != std::string::npos && row.find("Parity chip") == std::string::npos)
            in = true;
        if (!in)
            continue;
        text += row + " ";
        if (!row.empty() && row.back() == '.')
            break;
    }
    std::set<std::string> chips;
    const std::regex chip("D\\d+(-D\\d+)?");
    for (std::sregex_iterator i(text.begin(), text.end(), chip), end; i != end; ++i)
        chips.insert((*i)[0]);
    static const char* const ordinals[] = {"1st", "2nd", "3rd", "4th"};
    for (int lane = 0; lane < 4; ++lane) {
        if (text.find(std::string(ordinals[lane]) + " ") != std::string::npos)
            chips.insert("SIMM " + std::to_string(lane + 1));
    }
    if (text.find("the SIMM (byte lane") != std::string::npos)
        chips.insert("SIMM");
    return chips;
}

// On every board the page crosses out exactly the chips the screen names:
// on an 8-bit bus only the byte the table shows.
TEST_F(ReportPage, MarksTheChipsTheScreenNamesOnEveryBoard) {
    struct Case {
        const char *machine, *board, *fault, *keys;
    };
    const Case cases[] = {
        {"pc", "bpc64", "base:08000:0081", "2"},       {"pc", "bpc256", "base:30000:0180", "2"},
        {"xt", "bxt256", "base:20000:0003", "2"},      {"xt", "bxt640", "base:92000:0180", "2"},
        {"at", "bat1", "base:40000:8001", "2"},        {"at-type1", "bat1", "base:80000:0300", "2"},
        {"at", "bat2", "base:04000:FFFF", "2"},        {"at", "bcpq2", "base:90000:0011", "2"},
        {"386", "bsimm30:1m", "ext:200000:0101", "4"}, {"486", "bsimm72:4m", "ext:400000:0001", "4"},
        {"at", "bat2", "base:04000:0402", "2"},  // D10 and D1: each its own chip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.board) + " " + c.fault);
        const std::string path =
            test_support::scratchPath(std::string("chips-") + c.board[1] + c.board[2] + ".html");
        const MemsiftRun run =
            runMemsift({"--machine", c.machine, "--fault", c.fault, "--report", path, "--", c.board}, c.keys);
        ASSERT_EQ(run.status, 1) << run.errors;
        const std::set<std::string> named = chipsOnScreen(run);
        ASSERT_FALSE(named.empty()) << screenText(run);
        const std::string html = test_support::readFile(path);
        EXPECT_EQ(marked(Page{html, html}, 1), named) << screenText(run);
        // The trace's chips are the same ones.
        ASSERT_FALSE(run.events("failure").empty());
        std::set<std::string> traced;
        std::stringstream chips(traceField(run.events("failure").front(), "chips"));
        for (std::string chip; std::getline(chips, chip, ',');)
            traced.insert(chip);
        EXPECT_EQ(traced, named);
    }
}

// A fault of the board clears the chips on the screen: the page marks none
// and names the part to check.
TEST_F(ReportPage, ABoardFaultMarksNoChipButThePartToCheck) {
    struct Case {
        const char *machine, *fault, *words, *keys, *part, *says;
    };
    const Case cases[] = {
        {"xt", "deadbank:base:2", "bxt640", "2", "RAS and CAS", "The whole of bank 2 does not respond"},
        {"xt", "addrline:base:1:3:0", "bxt640", "2", "address multiplexer", "Chip address line A3 of bank 1"},
        {"xt", "databit:base:3:0:0", "q", "Q2", "data line", "Data line D3 fails in more than one bank"},
        {"at", "refresh:stop", "m", "Q2", "refresh",
         "Words faded when left alone: check the refresh circuit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string path = test_support::scratchPath(std::string("board-fault-") + c.part[0] + ".html");
        const MemsiftRun run = runMemsift(
            {"--machine", c.machine, "--fault", c.fault, "--report", path, "--", c.words}, c.keys, 300);
        ASSERT_EQ(run.status, 1) << run.errors;
        const std::string html = test_support::readFile(path);
        const Page p{html, html};
        for (int n = 1; n <= 3; ++n) {
            EXPECT_TRUE(marked(p, n).empty()) << n;
            EXPECT_TRUE(marked(p, n, "suspect").empty()) << n;
        }
        EXPECT_NE(html.find(std::string("class=\"board-fault\" data-part=\"") + c.part + "\">" + c.says),
                  std::string::npos)
            << html.substr(html.find("<h2>Failures"), 3000);
    }
}

// Memory the program would not test is grey and said not tested, never a
// green "No errors".
TEST_F(ReportPage, UntestedMemoryIsNeverClean) {
    const std::string path = test_support::scratchPath("untested.html");
    const MemsiftRun run = runMemsift({"--machine", "at-tsr-over-plain", "--report", path}, "2x");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(
        run.errors.find("memsift: nothing was tested: base memory: critical interrupt vectors point into it"),
        std::string::npos)
        << run.errors;
    const Page p = load("untested", path);
    EXPECT_EQ(verdictOf(p), "Nothing was tested");
    EXPECT_EQ(count(p.dom, "class=\"bar tested\""), 0);
    EXPECT_NE(
        p.dom.find("Base memory from 0 KB to 640 KB, not tested: critical interrupt vectors point into it"),
        std::string::npos);
}

// Laid out by the browser, no text of the page's drawings runs out of its
// drawing or its chip, and no paragraph out of the page.
TEST_F(ReportPage, NoTextOverflowsItsBox) {
    const std::string lpt = test_support::scratchPath("overflow-lpt1.txt");
    struct Case {
        std::vector<std::string> args;
        const char* keys;
    };
    const Case cases[] = {
        {{"--machine", "at-type1", "--fault", "base:80000:FF00", "--fault", "latch:parity", "--", "bat1",
          "q"},
         "22"},
        {{"--machine", "xt", "--fault", "deadbank:base:2", "--", "bxt640"}, "2"},
        // Enough reports for the timeline's density bars.
        {{"--machine", "xt", "--fault", "base:52344:0004", "--lpt1", lpt, "--", "q", "lpt1"}, "140{Enter}2"},
        {{"--machine", "at-tsr-over-plain"}, "2x"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.at(1));
        const std::string path = test_support::scratchPath("overflow-" + std::to_string(++n) + ".html");
        std::vector<std::string> args = {"--report", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const MemsiftRun run = runMemsift(args, c.keys, 300);
        ASSERT_TRUE(run.status == 0 || run.status == 1) << run.errors;
        // The page with a script that lists what runs out of its box.
        std::string html = test_support::readFile(path);
        const std::string probe = R"(<script>
const out = [];
for (const svg of document.querySelectorAll("svg")) {
  const box = svg.viewBox.baseVal;
  for (const t of svg.querySelectorAll("text")) {
    const b = t.getBBox();
    if (b.width > 0 && (b.x < box.x - 0.5 || b.x + b.width > box.x + box.width + 0.5))
      out.push("drawing: " + t.textContent);
    const chip = t.closest("g.chip");
    if (chip && b.width > 0) {
      const r = chip.querySelector("rect").getBBox();
      if (b.x < r.x - 0.5 || b.x + b.width > r.x + r.width + 0.5) out.push("chip: " + t.textContent);
    }
  }
}
for (const e of document.querySelectorAll("body > p, body > h1, body > h2, section > p, table"))
  if (e.scrollWidth > e.clientWidth + 1) out.push("text: " + e.textContent.slice(0, 60));
const pre = document.createElement("pre");
pre.id = "overflows";
pre.textContent = "[" + out.join("|") + "]";
document.body.appendChild(pre);
</script>)";
        html.insert(html.rfind("</body>"), probe);
        const std::string probed = test_support::scratchPath("overflow-probe-" + std::to_string(n) + ".html");
        {
            std::FILE* f = std::fopen(probed.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fwrite(html.data(), 1, html.size(), f);
            std::fclose(f);
        }
        const std::string dom =
            chromium(probed, "--window-size=900,2400 --dump-dom", "overflow-" + std::to_string(n));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(dom, m, std::regex("<pre id=\"overflows\">\\[([^\\]]*)\\]</pre>")))
            << dom.substr(0, 400);
        EXPECT_EQ(m[1].str(), "");
    }
}

// SIGTERM in the middle of a run: the page says it was stopped and shows
// the failure found before.
TEST_F(ReportPage, AStoppedRunSaysSo) {
    const std::string path = test_support::scratchPath("stopped.html"),
                      log = test_support::scratchPath("stopped.log");
    std::vector<std::string> argv = {MEMSIFT_BINARY,
                                     "--speed",
                                     "4",
                                     "--keys",
                                     "7",
                                     "--fault",
                                     "ext:1FFFFE:0001",
                                     "--lpt1",
                                     test_support::scratchPath("stopped-lpt1.txt"),
                                     "--log",
                                     log,
                                     "--report",
                                     path,
                                     "--screen",
                                     test_support::scratchPath("stopped-screen.txt"),
                                     "--",
                                     "q",
                                     "lpt1"};
    const pid_t child = test_support::spawnQuiet(argv);
    // Stop it once the log has the failure, while the later sections run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (test_support::readFile(log).find("failure 1") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_NE(test_support::readFile(log).find("ended: stopped by a signal"), std::string::npos)
        << test_support::readFile(log);
    const Page p = load("stopped-by-sigterm", path);
    EXPECT_EQ(verdictOf(p), "Stopped: 1 failure until then");
    EXPECT_NE(p.dom.find("class=\"verdict stopped\""), std::string::npos);
    EXPECT_EQ(marked(p, 1), (std::set<std::string>{"D0"}));
    expectAt(mapMarkers(p).at(0), 0x1FFFFE);
}

TEST(ReportPageInput, BadPathsAreRefusedBeforeTheRun) {
    for (const char* path : {"/nonexistent/dir/r.html", ""}) {
        const MemsiftRun run = runMemsift({"--report", path}, "2");
        EXPECT_EQ(run.status, 64) << path;
        EXPECT_NE(run.errors.find("--report"), std::string::npos) << run.errors;
        EXPECT_TRUE(run.trace.empty());
    }
    // A page that cannot be written is said, and the status says it.
    const MemsiftRun full = runMemsift({"--report", "/dev/full"}, "2");
    EXPECT_EQ(full.status, 74) << full.errors;
    EXPECT_NE(full.errors.find("--report /dev/full: write failed"), std::string::npos) << full.errors;
}

}  // namespace
