/*
 * Turns a run's record and the machine's configuration into one HTML page, returned as a string.
 * reportPage first has verdictOf sum the run up, then appends the facts, the memory maps, a
 * section for each kept failure and the timeline to a single Markup, so the order of the calls is
 * the order on the page. What a failure marks comes from the page model, and the SVG from the page
 * drawings. A record read from an echo follows the same path with other wording, but returns
 * early, with the damaged reports in place of a timeline. The timeline's list links to the failure
 * sections by failure number, so ids and links must be formatted alike.
 */
#include "host/session/report_page.h"

#include "host/output/text_format.h"
#include "host/session/page_drawings.h"
#include "host/session/page_markup.h"
#include "host/session/page_model.h"
#include "host/session/run_summary.h"
#include "state/board_layouts.h"

namespace host {

namespace {

using namespace page;

// Two numbers are in play: e.report counts reports, while f.number names the distinct failure that
// the report belongs to. When report 7 repeats failure 3, the text gives 7 and adds "the same as
// failure 3".
std::string entryText(const SessionEntry& e, const SessionRecord& record) {
    if (e.step != SessionStep::failure)
        return stepText(e);
    // A negative index means the failure was not kept in the record. This must be tested before
    // record.failures is indexed below.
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
.verdict.untested { border-color: #666; border-style: dashed; color: #444; }
.verdict.untested::before { content: "\2014  "; }
svg { width: 100%; height: auto; display: block; margin: .3rem 0; }
svg.chip-grid { width: auto; max-width: 100%; }
svg text { font: 12px system-ui, sans-serif; fill: #111; }
.memory-map .bar { fill: #e8e8e8; stroke: #555; }
.memory-map .bar.tested { fill: #cfe3cf; }
.memory-map .bar.untested { fill: #d6d6d6; stroke-dasharray: 6 3; }
.memory-map .bar.unknown { fill: #fff; stroke-dasharray: 2 3; }
.memory-map .untested-label { fill: #444; font-style: italic; paint-order: stroke; stroke: #d6d6d6; stroke-width: 6px; }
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
.timeline .row-name { font-size: 11px; fill: #333; }
.timeline .row-name.small { font-size: 8px; }
.other-hardware { border: 4px solid #b00020; padding: .5rem; display: inline-block; font-weight: 700; }
.other-hardware::before { content: "\2716  "; }
.board-fault { border: 4px solid #8a5a00; background: #fff6e0; padding: .5rem; font-weight: 700; }
.board-fault::before { content: "\26A0  "; }
ol.timeline-list { font-size: 14px; }
@media (max-width: 40rem) { body { font-size: 14px; padding: .5rem; } pre.report { font-size: 10px; } }
@media print {
  body { max-width: none; font-size: 11pt; }
  section.failure { break-inside: avoid; }
  .verdict, .chip.failing rect { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// The cases are tried in order of weight and the first that fits decides: echo, crash, refusal,
// stop, nothing tested, then the plain result. Each path sets cls, which must be one of the
// classes kStyle defines for .verdict, as colour and symbol hang on it.
std::string verdictOf(const SessionRecord& record, std::string& cls) {
    const long long n = record.failureReports;
    const size_t distinct = record.failures.size();
    std::string count = n == 0 ? "no errors" : std::to_string(n) + (n == 1 ? " failure" : " failures");
    // The distinct count is given only when no report was dropped, since otherwise the list is
    // shorter than the truth. Twelve reports of three failures read "12 failures (3 distinct)"; if
    // all differ, the note is left out.
    if (record.reportsNotKept == 0 && distinct > 0 && (long long)distinct < n)
        count += formatted(" (%zu distinct)", distinct);
    if (record.echo.read) {
        const long long damaged = record.echo.damagedReports;
        // An echo without failures is "untested" rather than "ok", because it does not show what
        // was tested. A damaged report alone is enough for "failed".
        cls = n > 0 || damaged > 0 ? "failed" : "untested";
        std::string text = n == 0 ? "No failure in the echo" : count + " in the echo";
        if (damaged > 0)
            text += formatted(", %lld damaged %s not read", damaged, damaged == 1 ? "report" : "reports");
        return text + " (what was tested is not known)";
    }
    if (!record.endReason.empty()) {
        cls = "crashed";
        return "Machine crashed (" + count + " before it)";
    }
    if (record.refused) {
        cls = "failed";
        return "Refused to run: MEMSIFT's own memory is faulty (" + count + ")";
    }
    // A record that has not ended counts as stopped too, so a page written early does not pass for
    // a complete run.
    if (record.stopped || !record.ended) {
        cls = "stopped";
        return "Stopped: " + count + " until then";
    }
    // This has to come before the final case, where a run that tested nothing would have no
    // failures and read as "No errors".
    if (nothingTested(record)) {
        cls = "untested";
        return "Nothing was tested";
    }
    cls = n == 0 ? "ok" : "failed";
    std::string untested;
    for (int m = 0; m < 3; ++m) {
        // Bit m of testedMemories stands for memory m, in the order of kMemoryTitles. A memory is
        // named only if a reason was recorded for skipping it. With testedMemories 1 and a reason
        // for memory 2 alone, the verdict is limited to what was tested and names memory 2.
        if ((record.testedMemories & 1u << m) == 0 && !record.untestedReason[m].empty())
            untested += std::string(untested.empty() ? "" : ", ") + kMemoryTitles[m] + " memory";
    }
    const std::string text = n == 0 ? "No errors" : count;
    return untested.empty() ? text : text + " in what was tested; not tested: " + untested;
}

}  // namespace

// Markup only appends and does not check nesting, so each open here needs its close on every path,
// the early return for an echo included.
std::string reportPage(const SessionRecord& record, const vpc::MachineConfig& config) {
    // This comes from the configuration and serves the maps and the data bytes shown. The chip
    // grids settle their width per failure in gridFor.
    const bool wide = wideBus(config);
    std::string cls;
    const std::string verdict = verdictOf(record, cls);
    Markup page;
    page.fixed(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    page.element("title", {}, "MemSift report: " + verdict).line();
    // The style sheet goes in unescaped because browsers do not decode entities inside a style
    // element: a quote turned into &quot; would break the content rules.
    page.open("style").fixed(kStyle).close("style").line().close("head").line().open("body").line();
    page.element("h1", {}, "MemSift report").line();
    page.element("p", {{"id", "verdict"}, {"class", "verdict " + cls}}, verdict).line();

    page.element("h2", {}, "Machine and run").line().open("table", {{"class", "facts"}}).line();
    // Adds one row to the facts table, so it may be called only between the table's open and
    // close. Name and value are both escaped.
    auto fact = [&](const std::string& name, const std::string& value) {
        page.open("tr").element("th", {{"scope", "row"}}, name).element("td", {}, value).close("tr").line();
    };
    const bool echo = record.echo.read;
    // An echo may come with a machine description. Under the name "a real PC" it has none, and the
    // processor and sizes in config must then not be shown as facts.
    const bool described = echo && record.machineName != "a real PC";
    fact("Machine", record.machineName + ": " + record.machineDescription);
    if (echo && !described) {
        // The one thing such an echo can tell about the processor is the width of its bit tables;
        // a busWidth other than 8 or 16 leaves even that open.
        fact("Processor", record.echo.busWidth == 8
                              ? "not known: the bit tables are of an 8-bit bus, as MEMSIFT found it"
                          : record.echo.busWidth == 16
                              ? "not known: the bit tables are of a 16-bit bus, as MEMSIFT found it"
                              : "not known");
        fact("Memory", "not known: the maps reach as far as the reports");
    } else {
        fact("Processor", formatted("%s at %.2f MHz", vpc::processorName(config.cpu), config.clockMHz));
        std::string sizes = std::to_string(config.biosK) + " KB base";
        // An EMS page is 16 KB, so 64 pages read as 1024 KB. Sizes of 0 are left out, which
        // matches the maps mapKinds returns.
        if (config.emsPages)
            sizes += ", " + std::to_string(config.emsPages * 16) + " KB expanded";
        if (config.extendedK)
            sizes += ", " + std::to_string(config.extendedK) + " KB extended";
        fact("Memory", sizes);
    }
    const SessionRecord::Settings& settings = record.settingsAtEnd;
    const BoardChoice* board = chosenBoard(uint16_t(settings.board));
    // A chosen board wins over the chip size, and a chip size of 0 means it is not known. These
    // are the settings at the end of the run, so a change made on the way shows here.
    std::string boardText = board ? std::string("B") + board->word + ": " + kBoardLayouts[board->layout].name
                            : settings.chipK != 0 ? formatted("none chosen (%dk chips)", settings.chipK)
                                                  : std::string("none chosen (??k chips)");
    // In an echo, nobody chose anything for this page: the chip size was inferred from the banks,
    // so the wording changes. A board that is named keeps the text above.
    if (echo && !board)
        boardText = settings.chipK != 0 ? formatted("none named (the banks show %dk chips)", settings.chipK)
                                        : std::string("none named (the chip size is not known)");
    fact("Board", boardText);
    fact("Command line", record.commandLine);
    fact(echo ? "Read from" : "Started",
         echo ? record.echo.source + ", from " + record.startTime : record.startTime);
    // endTime and endText are used only once the run has ended; a page written early says so
    // instead.
    fact("Ended", record.ended ? record.endTime + " (" + record.endText + ")"
                               : "not ended: the page was written early");
    if (!record.endReason.empty())
        fact("Crash", record.endReason);
    if (echo) {
        const SessionRecord::Echo& e = record.echo;
        fact(
            "Echo read",
            formatted("%lld bytes in %s wall time: %lld failure %s, %lld damaged, %lld %s outside any report",
                      e.bytes, clockText(record.wallSeconds).c_str(), record.failureReports,
                      record.failureReports == 1 ? "report" : "reports", e.damagedReports, e.linesOutside,
                      e.linesOutside == 1 ? "line" : "lines"));
        fact("Not known",
             "what was tested, for how many cycles, and when each report came on the PC: an echo "
             "carries the reports only");
        for (const std::string& note : e.notes)
            fact("Note", note);
    } else {
        fact("Machine time", clockText(record.virtualSeconds));
        fact("Wall time", clockText(record.wallSeconds));
        fact("Cycles completed", std::to_string(record.cyclesCompleted));
    }
    // One row per fault, so the name "Fault appeared" may stand in the table several times.
    for (const SessionRecord::Appearance& a : record.faultsAppeared)
        fact("Fault appeared", a.spec + " at " + clockText(a.virtualSeconds) + " machine time");
    page.close("table").line();

    page.element("h2", {}, "Memory maps").line();
    // mapKinds decides which memories get a map, and kind.memory picks the title, so kMemoryTitles
    // must keep the order base, expanded, extended.
    for (const MapKind& kind : mapKinds(config)) {
        page.element("h3", {}, std::string(kMemoryTitles[kind.memory]) + " memory").line();
        page.append(mapSvg(kind, record, wide)).line();
    }
    page.element(
            "p", {},
            std::string("Bar: the memory from its lowest to its highest address, ") +
                (echo ? "white: not known whether tested (an echo does not tell)"
                      : "green where tested, grey where not tested") +
                "; dashed lines: bank boundaries; numbered triangles: failures (\xC3\x97N: reported N "
                "times, or failures near each other counted together); red shading: the whole bank a report "
                "names where it cannot name the byte (a parity error, an expanded-memory page).")
        .line();

    // Messages are kept apart from the failures because they report a test that did not run; they
    // neither count in the verdict's total nor mark a chip.
    for (const std::string& message : record.programMessages)
        page.element("p", {{"class", "program-message"}},
                     "The program said: \xE2\x80\x9C" + message +
                         "\xE2\x80\x9D This is not a memory failure: that test did not run.")
            .line();
    page.element("h2", {}, "Failures").line();
    if (record.failures.empty())
        page.element("p", {}, "None reported.").line();
    for (const SessionFailure& f : record.failures) {
        // The id is the target of the links in the timeline's list. It is built from f.number, not
        // from the position in the vector.
        page.open("section", {{"class", "failure"}, {"id", formatted("failure-%d", f.number)}}).line();
        // A negative cycle means it is not known, as the "Seen" line for an echo also assumes, and
        // 0 means start-up. Only from 1 on is the number itself printed.
        page.element("h3", {},
                     f.cycle < 0 ? formatted("Failure %d: %s memory", f.number, f.memory.c_str())
                                 : formatted("Failure %d: %s memory, %s", f.number, f.memory.c_str(),
                                             f.cycle == 0 ? "at start-up, in MEMSIFT's own memory"
                                                          : formatted("cycle %d", f.cycle).c_str()))
            .line();
        // Without a known cycle there is no cycle range and no time to give, so this case must be
        // tested before the fuller sentence. A failure seen once gets no such line.
        if (f.count > 1 && f.cycle < 0)
            page.element("p", {{"class", "seen"}}, formatted("Seen %d times in the echo.", f.count)).line();
        else if (f.count > 1)
            page.element("p", {{"class", "seen"}},
                         formatted("Seen %d times, cycles %d-%d, first at %s, last at %s machine time.",
                                   f.count, f.cycle, f.lastCycle, clockText(f.virtualSeconds).c_str(),
                                   clockText(f.lastVirtualSeconds).c_str()))
                .line();
        // Inside pre, line breaks count, so each report line is followed by exactly one newline,
        // and the text is escaped but not otherwise altered.
        page.open("pre", {{"class", "report"}});
        for (const std::string& line : f.reportLines)
            page.text(line).line();
        page.close("pre").line();
        const Grid grid = gridFor(f, config);
        // gridFor fills one of these answers and leaves the others empty, so the tests mirror its
        // cases. The drawing and its caption come last, for a grid that has rows.
        if (!grid.boardFault.empty()) {
            page.element("p", {{"class", "board-fault"}, {"data-part", grid.boardPart}}, grid.boardFault)
                .line();
        } else if (!grid.none.empty()) {
            page.element("p", {{"class", "no-grid"}}, grid.none).line();
        } else if (grid.otherHardware) {
            page.element("p", {{"class", "other-hardware"}, {"data-chip", "other hardware"}},
                         "Other hardware: not a RAM chip")
                .line();
        } else {
            page.element("p", {{"class", "grid-caption"}}, grid.caption + ".").line();
            page.append(gridSvg(grid, f.number)).line();
            // Repeats the marks in words, so the result does not depend on seeing the colours in
            // the drawing.
            page.element("p", {{"class", "marked"}}, "Chip grid: " + markedText(grid) + ".").line();
        }
        // A negative page means the failure has no expanded-memory page to name.
        if (f.page >= 0)
            page.element("p", {{"class", "place"}},
                         formatted("At page %d of the program's expanded memory, offset %s.", f.page,
                                   f.offset.c_str()))
                .line();
        if (!f.bits.empty()) {
            // On an 8-bit bus the table shows one byte of the word: its data.
            std::string found = f.found, expected = f.expected;
            if (!wide && found.size() == 4 && expected.size() == 4) {
                // The strings hold four hex digits, high byte first, so the high byte starts at 0
                // and the low one at 2. With tableBits 0x0400, "A5FF" is cut to "A5"; with 0x0004
                // to "FF". The length test above keeps substr within the string, and other lengths
                // are shown whole.
                const size_t at = (f.tableBits & 0xFF00) != 0 ? 0 : 2;
                found = found.substr(at, 2);
                expected = expected.substr(at, 2);
            }
            page.element(
                    "p", {{"class", "bits"}},
                    "Bits that read wrong: " + f.bits + " (data " + found + ", should be " + expected + ")")
                .line();
        }
        page.close("section").line();
    }
    // These reports count in the verdict's total but have no section here, so the page says where
    // they went.
    if (record.reportsNotKept > 0)
        page.element("p", {{"class", "not-kept"}},
                     formatted(
                         "%lld more reports of other failures, after the first %zu distinct ones, are in the "
                         "log only.",
                         record.reportsNotKept, SessionRecord::kKeptFailures))
            .line();

    // An echo's page ends inside this block with its own closing tags and return. Anything added
    // to the end of the page below must be added here too if an echo is to show it.
    if (echo) {
        page.element("h2", {}, "Reports not read").line();
        if (record.echo.damagedReports == 0)
            page.element("p", {}, "None: every report in the echo read as the program writes it.").line();
        for (const SessionRecord::Echo::Damaged& d : record.echo.damaged) {
            page.element("p", {{"class", "damaged"}}, "Damaged: " + d.problem + ". No chip is marked for it.")
                .line();
            page.open("pre", {{"class", "report"}});
            for (const std::string& line : d.lines)
                page.text(line).line();
            page.close("pre").line();
        }
        // damagedReports counts them all, while the list holds those kept: with 25 counted and 20
        // kept, the line says 5 more. The cast keeps the comparison and the subtraction signed.
        if (record.echo.damagedReports > (long long)record.echo.damaged.size())
            page.element("p", {},
                         formatted("%lld more damaged reports are in the log only.",
                                   record.echo.damagedReports - (long long)record.echo.damaged.size()))
                .line();
        page.element("h2", {}, "Timeline").line();
        page.element("p", {}, "An echo carries no times and no test sections, so there is no timeline.")
            .line();
        page.close("body").line().close("html").line();
        return page.str();
    }
    page.element("h2", {}, "Timeline").line().append(timelineSvg(record)).line();
    page.element(
            "p", {{"class", "legend"}},
            "Timeline: machine time from the start, left to right; green: base memory sections (B), blue: "
            "expanded (EMS), beige: extended (EXT); red: failures, by their number in the list below "
            "or, on a long run, as bars as tall as the failures in their stretch of time.")
        .line();
    page.open("ol", {{"class", "timeline-list"}}).line();
    // The first callback gets an entry and the second the number of entries left out at that
    // point. Both must write whole list items, since the list is already open around them.
    record.forEachEntry(
        [&](const SessionEntry& e) {
            const std::string text = entryText(e, record);
            page.open("li").text(clockText(e.virtualSeconds) + " machine: ");
            // Only a kept failure has a section to link to. e.failure is an index into
            // record.failures, and the link needs that failure's number to match the section's id.
            if (e.step == SessionStep::failure && e.failure >= 0)
                page.element("a",
                             {{"href", formatted("#failure-%d", record.failures[size_t(e.failure)].number)}},
                             text);
            else
                page.text(text);
            page.close("li").line();
        },
        [&](long long gap) {
            page.element("li", {{"class", "gap"}},
                         formatted("%lld entries more, left out here: see the log", gap))
                .line();
        });
    // The list closes with the run's state at its total machine time, so a page written early
    // still shows how far the run had come.
    page.element("li", {},
                 clockText(record.virtualSeconds) +
                     " machine: " + (record.ended ? "ended: " + record.endText : "the run went on"))
        .line();
    page.close("ol").line().close("body").line().close("html").line();
    return page.str();
}

}  // namespace host
