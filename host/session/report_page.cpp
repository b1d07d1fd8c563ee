#include "host/session/report_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/output/text_format.h"
#include "host/session/page_markup.h"
#include "host/session/page_model.h"
#include "state/bank_geometry.h"
#include "state/board_layouts.h"

namespace host {

namespace {

using namespace page;

const char* const kMemoryTitles[] = {"Base", "Expanded", "Extended"};

const char* cpuName(vpc::Cpu cpu) {
    switch (cpu) {
        case vpc::Cpu::i8088:
            return "8088";
        case vpc::Cpu::i8086:
            return "8086";
        case vpc::Cpu::i80286:
            return "80286";
        case vpc::Cpu::i80386:
            return "80386";
        case vpc::Cpu::i80486:
            return "80486";
    }
    return "?";
}

std::string gridSvg(const Grid& grid, int number) {
    constexpr int kCell = 46, kGap = 4, kRowHeight = 78;
    size_t widest = 1;
    for (const GridRow& row : grid.rows)
        widest = std::max(widest, row.cells.size());
    const int width = std::max(400, int(widest) * (kCell + kGap) + 20);
    const int height = int(grid.rows.size()) * kRowHeight + 10;
    const std::string label = formatted("Chip grid of failure %d: ", number) + markedText(grid);
    std::string svg =
        formatted("<svg class=\"chip-grid\" role=\"img\" width=\"%d\" viewBox=\"0 0 %d %d\" aria-label=\"",
                  width, width, height) +
        esc(label) + "\">";
    svg += "<title>" + esc(label) + "</title>";
    int y = 4;
    for (const GridRow& row : grid.rows) {
        svg += "<g class=\"bank" + std::string(row.holdsFailure ? " holds-failure" : "") + "\">";
        svg += formatted("<text class=\"row-title\" x=\"10\" y=\"%d\">", y + 14) + esc(row.title) +
               (row.holdsFailure && grid.boardRows ? " \xE2\x97\x80 this bank" : "") + "</text>";
        int x = 10;
        for (const Cell& c : row.cells) {
            const char* state = c.mark == Mark::failing   ? " failing"
                                : c.mark == Mark::suspect ? " suspect"
                                                          : "";
            svg += "<g class=\"chip" + std::string(c.parity ? " parity" : "") + state + "\" data-chip=\"" +
                   esc(c.label) + "\">";
            svg +=
                formatted("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"40\" rx=\"3\"/>", x, y + 22, kCell);
            svg += formatted("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">", x + kCell / 2, y + 38) +
                   esc(c.label) + "</text>";
            const std::string mark = c.mark == Mark::failing   ? "\xE2\x9C\x95"
                                     : c.mark == Mark::suspect ? "?"
                                                               : "";
            svg += formatted("<text class=\"note\" x=\"%d\" y=\"%d\" text-anchor=\"middle\">", x + kCell / 2,
                             y + 55) +
                   esc(mark.empty() ? c.detail : mark + (c.detail.empty() ? "" : " " + c.detail)) + "</text>";
            svg += "</g>";
            x += kCell + kGap;
        }
        svg += "</g>";
        y += kRowHeight;
    }
    svg += "</svg>";
    return svg;
}

std::string sizeText(uint64_t bytes) {
    return bytes % (1024 * 1024) == 0 && bytes >= 1024 * 1024 ? formatted("%llu MB", bytes / (1024 * 1024))
                                                              : formatted("%llu KB", bytes / 1024);
}

// 950, 12k, 3.4M: a count in at most four characters.
std::string compactCount(long long n) {
    if (n < 1000)
        return std::to_string(n);
    if (n < 10000)
        return formatted("%.1fk", double(n) / 1000);
    if (n < 1000000)
        return formatted("%lldk", n / 1000);
    return n < 10000000 ? formatted("%.1fM", double(n) / 1e6) : formatted("%lldM", n / 1000000);
}

std::string mapSvg(const MapKind& kind, const SessionRecord& record, bool tested, bool wide) {
    constexpr double kLeft = 20, kWidth = 760;
    auto xOf = [&](uint64_t a) {
        return kLeft + kWidth * double(a - kind.low) / double(kind.high - kind.low);
    };
    size_t here = 0;
    for (const SessionFailure& f : record.failures)
        here += memoryIndex(f.memory) == kind.memory;
    const std::string name = kMemoryTitles[kind.memory];
    std::string description = name + " memory from " + sizeText(kind.low) + " to " + sizeText(kind.high) +
                              ", " + (tested ? "tested" : "not tested in this run") + ", " +
                              std::to_string(here) + (here == 1 ? " failure" : " failures");
    std::string svg = formatted(
                          "<svg class=\"memory-map\" data-memory=\"%d\" data-low=\"%llu\" data-high=\"%llu\" "
                          "role=\"img\" viewBox=\"0 0 800 96\" aria-label=\"",
                          kind.memory, static_cast<unsigned long long>(kind.low),
                          static_cast<unsigned long long>(kind.high)) +
                      esc(description) + "\">";
    svg += "<title>" + esc(description) + "</title>";
    svg += formatted("<rect class=\"bar%s\" x=\"%g\" y=\"34\" width=\"%g\" height=\"26\"/>",
                     tested ? " tested" : "", kLeft, kWidth);
    for (uint64_t edge : bankBoundaries(kind, record.settingsAtEnd, wide)) {
        svg += formatted("<line class=\"bank-edge\" x1=\"%.2f\" y1=\"30\" x2=\"%.2f\" y2=\"64\"/>", xOf(edge),
                         xOf(edge));
    }
    // Markers closer than a label's width share one, which counts them all.
    const std::vector<MapCluster> clusters = mapClusters(kind, record, kLeft, kWidth, 60);
    for (const MapCluster& c : clusters) {
        const SessionFailure& first = *c.failures.front();
        std::string numbers;
        for (const SessionFailure* f : c.failures)
            numbers += (numbers.empty() ? "" : " ") + std::to_string(f->number);
        svg += formatted(
            "<g class=\"marker\" data-failure=\"%d\" data-address=\"%llu\" data-x=\"%.2f\" "
            "data-failures=\"%s\" data-count=\"%lld\">",
            first.number, static_cast<unsigned long long>(c.from), c.x, numbers.c_str(), c.reports);
        if (c.failures.size() > 1 || c.reports > 1)
            svg += "<title>" +
                   esc((c.failures.size() == 1 ? "failure " : "failures ") + numbers + ": " +
                       std::to_string(c.reports) + (c.reports == 1 ? " report" : " reports")) +
                   "</title>";
        for (const auto& [x, width] : c.spans)
            svg += formatted("<rect class=\"span\" x=\"%.2f\" y=\"34\" width=\"%.2f\" height=\"26\"/>", x,
                             width);
        if (c.right > c.x)
            svg += formatted("<rect class=\"span\" x=\"%.2f\" y=\"30\" width=\"%.2f\" height=\"4\"/>", c.x,
                             c.right - c.x);
        svg += formatted("<polygon points=\"%.2f,30 %.2f,18 %.2f,18\"/>", c.x, c.x - 7, c.x + 7);
        // At most nine characters, narrower than the space between markers.
        const std::string count = compactCount(c.reports), times = "\xC3\x97" + count;
        std::string label = std::to_string(first.number);
        if (c.failures.size() > 1)
            label = times;
        else if (c.reports > 1)
            label = label.size() + 2 + count.size() <= 9 ? label + " " + times : times;
        svg += formatted("<text x=\"%.2f\" y=\"14\" text-anchor=\"middle\">", c.x) + esc(label) + "</text>";
        svg += "</g>";
    }
    svg += formatted("<text x=\"%g\" y=\"80\">", kLeft) + esc(sizeText(kind.low)) + "</text>";
    svg += formatted("<text x=\"%g\" y=\"80\" text-anchor=\"end\">", kLeft + kWidth) +
           esc(sizeText(kind.high)) + "</text>";
    svg += "</svg>";
    return svg;
}

// ---------------------------------------------------------------- timeline

// Each section and each failure drawn for a short run; a long one as
// density: the kinds tested and the failures per stretch of machine time.
std::string timelineSvg(const SessionRecord& record) {
    constexpr double kLeft = 20, kWidth = 760;
    constexpr size_t kMostMarks = 50;
    const double total = std::max(record.virtualSeconds, 0.001);
    auto xOf = [&](double s) { return kLeft + kWidth * std::clamp(s / total, 0.0, 1.0); };
    std::string svg =
        "<svg class=\"timeline\" role=\"img\" viewBox=\"0 0 800 70\" aria-label=\"Machine time of each test "
        "section, "
        "with the failures on it\"><title>Machine time of each test section, with the failures on it</title>";
    size_t sections = 0;
    record.forEachEntry([&](const SessionEntry& e) { sections += e.step == SessionStep::sectionStarted; },
                        [](long long) {});
    const bool detailed = record.timelineLeftOut == 0 && record.failureReports <= long(kMostMarks) &&
                          sections <= SessionRecord::kTimelineEnds;
    if (detailed) {
        double started = -1;
        int memory = -1;
        std::string marks;
        record.forEachEntry(
            [&](const SessionEntry& e) {
                if (e.step == SessionStep::sectionStarted) {
                    started = e.virtualSeconds;
                    memory = e.memory;
                } else if (e.step == SessionStep::sectionEnded && started >= 0 && memory >= 0) {
                    svg += formatted(
                        "<rect class=\"section m%d\" x=\"%.2f\" y=\"26\" width=\"%.2f\" height=\"18\"/>",
                        memory, xOf(started), std::max(1.0, xOf(e.virtualSeconds) - xOf(started)));
                    svg += formatted("<text x=\"%.2f\" y=\"40\">%s</text>", xOf(started) + 2,
                                     memory == 0   ? "B"
                                     : memory == 1 ? "EMS"
                                                   : "EXT");
                    started = -1;
                } else if (e.step == SessionStep::failure) {
                    const double x = xOf(e.virtualSeconds);
                    marks += formatted(
                        "<g class=\"marker\" data-failure=\"%lld\"><polygon points=\"%.2f,24 %.2f,12 "
                        "%.2f,12\"/>"
                        "<text x=\"%.2f\" y=\"10\" text-anchor=\"middle\">%lld</text></g>",
                        e.report, x, x - 6, x + 6, x, e.report);
                }
            },
            [](long long) {});
        if (started >= 0 && memory >= 0)
            svg += formatted(
                "<rect class=\"section m%d open\" x=\"%.2f\" y=\"26\" width=\"%.2f\" height=\"18\"/>", memory,
                xOf(started), std::max(1.0, xOf(total) - xOf(started)));
        svg += marks;
    } else {
        const TimeDensity& d = record.density;
        const double binWidth = kWidth * d.binSeconds / total;
        int most = 0;
        for (int i = 0; i < TimeDensity::kBins; ++i)
            most = std::max(most, d.failures[i]);
        for (int m = 0; m < 3; ++m) {
            for (int i = 0; i < TimeDensity::kBins; ++i) {
                if (!(d.tested[i] & 1u << m) || kLeft + i * binWidth >= kLeft + kWidth)
                    continue;
                int j = i;
                while (j + 1 < TimeDensity::kBins && (d.tested[j + 1] & 1u << m))
                    ++j;
                const double x = kLeft + i * binWidth,
                             right = std::min(kLeft + (j + 1) * binWidth, kLeft + kWidth);
                svg +=
                    formatted("<rect class=\"section m%d\" x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"6\"/>",
                              m, x, 26 + 6 * m, std::max(1.0, right - x));
                i = j;
            }
        }
        for (int i = 0; i < TimeDensity::kBins; ++i) {
            if (d.failures[i] == 0)
                continue;
            const double height = 2 + 18 * std::log1p(d.failures[i]) / std::log1p(most);
            const double x = kLeft + i * binWidth;
            if (x >= kLeft + kWidth)
                break;
            svg += formatted("<rect class=\"density\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\">",
                             x, 24 - height, std::max(1.0, std::min(binWidth, kLeft + kWidth - x)), height) +
                   "<title>" +
                   esc(formatted("%d failure%s from %s to %s", d.failures[i], d.failures[i] == 1 ? "" : "s",
                                 clockText(i * d.binSeconds).c_str(),
                                 clockText((i + 1) * d.binSeconds).c_str())) +
                   "</title></rect>";
        }
        svg += formatted("<text x=\"%g\" y=\"62\" text-anchor=\"middle\">", kLeft + kWidth / 2) +
               esc(formatted("bars: failures per %s, most %d", clockText(d.binSeconds).c_str(), most)) +
               "</text>";
    }
    svg += formatted("<text x=\"%g\" y=\"62\">0:00</text>", kLeft);
    svg += formatted("<text x=\"%g\" y=\"62\" text-anchor=\"end\">", kLeft + kWidth) + clockText(total) +
           " machine time</text></svg>";
    return svg;
}

std::string entryText(const SessionEntry& e, const SessionRecord& record) {
    if (e.step != SessionStep::failure)
        return stepText(e);
    if (e.failure < 0)
        return "failure " + std::to_string(e.report) + " (cycle " + std::to_string(e.cycle) +
               "), not kept for this page: see the log";
    const SessionFailure& f = record.failures[size_t(e.failure)];
    return "failure " + std::to_string(e.report) + " in " + f.memory + " memory" +
           (f.address.empty() ? "" : " at " + f.address) + " (cycle " + std::to_string(e.cycle) +
           (e.report != f.number ? ", the same as failure " + std::to_string(f.number) : "") + ")";
}

// ---------------------------------------------------------------- the page

const char* const kStyle = R"(
body { font: 15px/1.45 system-ui, sans-serif; margin: 0 auto; max-width: 60rem; padding: 1rem; color: #111; }
h1 { font-size: 1.6rem; margin: 0 0 .5rem; }
h2 { font-size: 1.2rem; margin: 1.6rem 0 .4rem; border-bottom: 1px solid #999; }
table.facts { border-collapse: collapse; }
table.facts th { text-align: left; padding: .1rem 1rem .1rem 0; vertical-align: top; font-weight: 600; }
code, pre { font-family: ui-monospace, monospace; }
pre.report { background: #f4f4f4; border: 1px solid #bbb; padding: .5rem; overflow-x: auto; font-size: 13px; }
.verdict { font-size: 1.3rem; font-weight: 700; padding: .4rem .8rem; border: 3px solid; display: inline-block; }
.verdict.ok { border-color: #1a7f37; }
.verdict.ok::before { content: "\2714  "; }
.verdict.failed, .verdict.crashed { border-color: #b00020; color: #b00020; }
.verdict.failed::before, .verdict.crashed::before { content: "\2716  "; }
.verdict.stopped { border-color: #8a5a00; border-style: dashed; }
.verdict.stopped::before { content: "\25A0  "; }
svg { width: 100%; height: auto; display: block; margin: .3rem 0; }
svg.chip-grid { width: auto; max-width: 100%; }
svg text { font: 12px system-ui, sans-serif; fill: #111; }
.memory-map .bar { fill: #e8e8e8; stroke: #555; }
.memory-map .bar.tested { fill: #cfe3cf; }
.memory-map .bank-edge { stroke: #333; stroke-dasharray: 3 2; }
.marker polygon { fill: #b00020; stroke: #000; }
.marker .span { fill: #b00020; fill-opacity: .35; }
.chip rect { fill: #fff; stroke: #333; stroke-width: 1.5; }
.chip.parity rect { fill: #eef; }
.chip.failing rect { fill: #f3b8bf; stroke: #b00020; stroke-width: 4; }
.chip.suspect rect { fill: #fde3b0; stroke: #8a5a00; stroke-width: 3; stroke-dasharray: 4 2; }
.chip .note { font-size: 10px; }
.row-title { font-weight: 600; }
.timeline .section { stroke: #333; }
.timeline .m0 { fill: #cfe3cf; } .timeline .m1 { fill: #cfd9f0; } .timeline .m2 { fill: #f0e2c8; }
.timeline .density { fill: #b00020; }
.other-hardware { border: 4px solid #b00020; padding: .5rem; display: inline-block; font-weight: 700; }
.other-hardware::before { content: "\2716  "; }
ol.timeline-list { font-size: 14px; }
@media (max-width: 40rem) { body { font-size: 14px; padding: .5rem; } pre.report { font-size: 10px; } }
@media print {
  body { max-width: none; font-size: 11pt; }
  section.failure { break-inside: avoid; }
  .verdict, .chip.failing rect { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

std::string verdictOf(const SessionRecord& record, std::string& cls) {
    const long long n = record.failureReports;
    const size_t distinct = record.failures.size();
    std::string count = n == 0 ? "no errors" : std::to_string(n) + (n == 1 ? " failure" : " failures");
    if (record.reportsNotKept == 0 && distinct > 0 && (long long)distinct < n)
        count += formatted(" (%zu distinct)", distinct);
    if (!record.endReason.empty()) {
        cls = "crashed";
        return "Machine crashed (" + count + " before it)";
    }
    if (record.refused) {
        cls = "failed";
        return "Refused to run: MEMSIFT's own memory is faulty (" + count + ")";
    }
    if (record.stopped || !record.ended) {
        cls = "stopped";
        return "Stopped: " + count + " until then";
    }
    cls = n == 0 ? "ok" : "failed";
    return n == 0 ? "No errors" : count;
}

}  // namespace

std::string reportPage(const SessionRecord& record, const vpc::MachineConfig& config) {
    const bool wide = wideBus(config);
    std::string cls;
    const std::string verdict = verdictOf(record, cls);
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>MemSift report: " +
        esc(verdict) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    page += "<h1>MemSift report</h1>\n";
    page += "<p id=\"verdict\" class=\"verdict " + cls + "\">" + esc(verdict) + "</p>\n";

    page += "<h2>Machine and run</h2>\n<table class=\"facts\">\n";
    auto fact = [&](const std::string& name, const std::string& value) {
        page += "<tr><th scope=\"row\">" + esc(name) + "</th><td>" + esc(value) + "</td></tr>\n";
    };
    fact("Machine", record.machineName + ": " + record.machineDescription);
    fact("Processor", formatted("%s at %.2f MHz", cpuName(config.cpu), config.clockMHz));
    std::string sizes = std::to_string(config.biosK) + " KB base";
    if (config.emsPages)
        sizes += ", " + std::to_string(config.emsPages * 16) + " KB expanded";
    if (config.extendedK)
        sizes += ", " + std::to_string(config.extendedK) + " KB extended";
    fact("Memory", sizes);
    const SessionRecord::Settings& settings = record.settingsAtEnd;
    const BoardChoice* board = chosenBoard(uint16_t(settings.board));
    std::string boardText = board ? std::string("B") + board->word + ": " + kBoardLayouts[board->layout].name
                            : settings.chipK != 0 ? formatted("none chosen (%dk chips)", settings.chipK)
                                                  : std::string("none chosen (??k chips)");
    fact("Board", boardText);
    fact("Command line", record.commandLine);
    fact("Started", record.startTime);
    fact("Ended", record.ended ? record.endTime + " (" + record.endText + ")"
                               : "not ended: the page was written early");
    if (!record.endReason.empty())
        fact("Crash", record.endReason);
    fact("Machine time", clockText(record.virtualSeconds));
    fact("Wall time", clockText(record.wallSeconds));
    fact("Cycles completed", std::to_string(record.cyclesCompleted));
    for (const SessionRecord::Appearance& a : record.faultsAppeared)
        fact("Fault appeared", a.spec + " at " + clockText(a.virtualSeconds) + " machine time");
    page += "</table>\n";

    page += "<h2>Memory maps</h2>\n";
    for (const MapKind& kind : mapKinds(config)) {
        const bool tested = (record.testedMemories & 1u << kind.memory) != 0;
        page += "<h3>" + std::string(kMemoryTitles[kind.memory]) + " memory</h3>\n";
        page += mapSvg(kind, record, tested, wide) + "\n";
    }
    page +=
        "<p>Bar: the memory from its lowest to its highest address (green where tested); dashed lines: bank "
        "boundaries; numbered triangles: failures (\xC3\x97N: reported N times, or failures near each other "
        "counted together).</p>\n";

    page += "<h2>Failures</h2>\n";
    if (record.failures.empty())
        page += "<p>None reported.</p>\n";
    for (const SessionFailure& f : record.failures) {
        page += formatted(
            "<section class=\"failure\" id=\"failure-%d\">\n<h3>Failure %d: %s memory, %s</h3>\n", f.number,
            f.number, esc(f.memory).c_str(),
            f.cycle == 0 ? "at start-up, in MEMSIFT's own memory" : formatted("cycle %d", f.cycle).c_str());
        if (f.count > 1)
            page += "<p class=\"seen\">" +
                    esc(formatted("Seen %d times, cycles %d-%d, first at %s, last at %s machine time.",
                                  f.count, f.cycle, f.lastCycle, clockText(f.virtualSeconds).c_str(),
                                  clockText(f.lastVirtualSeconds).c_str())) +
                    "</p>\n";
        page += "<pre class=\"report\">";
        for (const std::string& line : f.reportLines)
            page += esc(line) + "\n";
        page += "</pre>\n";
        const Grid grid = gridFor(f, config);
        if (!grid.none.empty()) {
            page += "<p class=\"no-grid\">" + esc(grid.none) + "</p>\n";
        } else if (grid.otherHardware) {
            page +=
                "<p class=\"other-hardware\" data-chip=\"other hardware\">Other hardware: not a RAM "
                "chip</p>\n";
        } else {
            page +=
                "<p class=\"grid-caption\">" + esc(grid.caption) + ".</p>\n" + gridSvg(grid, f.number) + "\n";
            page += "<p class=\"marked\">Chip grid: " + esc(markedText(grid)) + ".</p>\n";
        }
        if (f.page >= 0)
            page += "<p class=\"place\">" +
                    esc(formatted("At page %d of the program's expanded memory, offset %s.", f.page,
                                  f.offset.c_str())) +
                    "</p>\n";
        if (!f.bits.empty())
            page += "<p class=\"bits\">Failing bits: " + esc(f.bits) + " (data " + esc(f.found) +
                    ", should be " + esc(f.expected) + ")</p>\n";
        page += "</section>\n";
    }
    if (record.reportsNotKept > 0)
        page += "<p class=\"not-kept\">" +
                esc(formatted(
                    "%lld more reports of other failures, after the first %zu distinct ones, are in the "
                    "log only.",
                    record.reportsNotKept, SessionRecord::kKeptFailures)) +
                "</p>\n";

    page += "<h2>Timeline</h2>\n" + timelineSvg(record) + "\n<ol class=\"timeline-list\">\n";
    record.forEachEntry(
        [&](const SessionEntry& e) {
            const std::string text = entryText(e, record);
            page += "<li>" + clockText(e.virtualSeconds) + " machine: " +
                    (e.step == SessionStep::failure && e.failure >= 0
                         ? formatted("<a href=\"#failure-%d\">", record.failures[size_t(e.failure)].number) +
                               esc(text) + "</a>"
                         : esc(text)) +
                    "</li>\n";
        },
        [&](long long gap) {
            page += "<li class=\"gap\">" +
                    esc(formatted("%lld entries more, left out here: see the log", gap)) + "</li>\n";
        });
    page += "<li>" + clockText(record.virtualSeconds) +
            " machine: " + esc(record.ended ? "ended: " + record.endText : "the run went on") +
            "</li>\n</ol>\n";
    page += "</body>\n</html>\n";
    return page;
}

}  // namespace host
