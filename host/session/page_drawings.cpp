// The drawings of the report page, each built through Markup.
#include "host/session/page_drawings.h"

#include <algorithm>
#include <cmath>

#include "host/output/text_format.h"

namespace host {
namespace page {

const char* const kMemoryTitles[3] = {"Base", "Expanded", "Extended"};

namespace {

std::string num(long long n) {
    return std::to_string(n);
}

std::string f2(double x) {
    return formatted("%.2f", x);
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

}  // namespace

Markup gridSvg(const Grid& grid, int number) {
    constexpr int kCell = 46, kGap = 4, kRowHeight = 78;
    size_t widest = 1;
    for (const GridRow& row : grid.rows)
        widest = std::max(widest, row.cells.size());
    // Wide enough for the widest row title too (bold 12px: under 7.5 px a character).
    size_t longestTitle = 0;
    for (const GridRow& row : grid.rows)
        longestTitle =
            std::max(longestTitle, row.title.size() + (row.holdsFailure && grid.boardRows ? 14 : 0));
    const int width =
        std::max({400, int(widest) * (kCell + kGap) + 20, int(double(longestTitle) * 7.5) + 30});
    const int height = int(grid.rows.size()) * kRowHeight + 10;
    const std::string label = formatted("Chip grid of failure %d: ", number) + markedText(grid);
    Markup svg;
    svg.open("svg", {{"class", "chip-grid"},
                     {"role", "img"},
                     {"width", num(width)},
                     {"viewBox", formatted("0 0 %d %d", width, height)},
                     {"aria-label", label}});
    svg.element("title", {}, label);
    int y = 4;
    for (const GridRow& row : grid.rows) {
        svg.open("g", {{"class", row.holdsFailure ? "bank holds-failure" : "bank"}});
        svg.element("text", {{"class", "row-title"}, {"x", "10"}, {"y", num(y + 14)}},
                    row.title + (row.holdsFailure && grid.boardRows ? " \xE2\x97\x80 this bank" : ""));
        int x = 10;
        for (const Cell& c : row.cells) {
            const char* state = c.mark == Mark::failing   ? " failing"
                                : c.mark == Mark::suspect ? " suspect"
                                                          : "";
            svg.open("g", {{"class", std::string("chip") + (c.parity ? " parity" : "") + state},
                           {"data-chip", c.label}});
            svg.empty(
                "rect",
                {{"x", num(x)}, {"y", num(y + 22)}, {"width", num(kCell)}, {"height", "40"}, {"rx", "3"}});
            svg.element("text", {{"x", num(x + kCell / 2)}, {"y", num(y + 38)}, {"text-anchor", "middle"}},
                        c.label);
            const std::string mark = c.mark == Mark::failing   ? "\xE2\x9C\x95"
                                     : c.mark == Mark::suspect ? "?"
                                                               : "";
            svg.element(
                "text",
                {{"class", "note"}, {"x", num(x + kCell / 2)}, {"y", num(y + 55)}, {"text-anchor", "middle"}},
                mark.empty() ? c.detail : mark + (c.detail.empty() ? "" : " " + c.detail));
            svg.close("g");
            x += kCell + kGap;
        }
        svg.close("g");
        y += kRowHeight;
    }
    svg.close("svg");
    return svg;
}

Markup mapSvg(const MapKind& kind, const SessionRecord& record, bool wide) {
    const bool tested = (record.testedMemories & 1u << kind.memory) != 0;
    // An echo carries the reports only: what was tested is not known, never shown as tested.
    const bool unknown = record.echo.read;
    const std::string why = unknown ? "an echo carries the reports only" : record.untestedReason[kind.memory];
    constexpr double kLeft = 20, kWidth = 760;
    auto xOf = [&](uint64_t a) {
        return kLeft + kWidth * double(a - kind.low) / double(kind.high - kind.low);
    };
    size_t here = 0;
    for (const SessionFailure& f : record.failures)
        here += memoryIndex(f.memory) == kind.memory;
    const std::string name = kMemoryTitles[kind.memory];
    std::string description = name + " memory from " + sizeText(kind.low) + " to " + sizeText(kind.high) +
                              ", " +
                              (unknown       ? "not known whether tested (" + why + ")"
                               : tested      ? "tested"
                               : why.empty() ? "not tested in this run"
                                             : "not tested: " + why) +
                              ", " + std::to_string(here) + (here == 1 ? " failure" : " failures");
    Markup svg;
    svg.open("svg", {{"class", "memory-map"},
                     {"data-memory", num(kind.memory)},
                     {"data-low", std::to_string(kind.low)},
                     {"data-high", std::to_string(kind.high)},
                     {"role", "img"},
                     {"viewBox", "0 0 800 96"},
                     {"aria-label", description}});
    svg.element("title", {}, description);
    svg.empty("rect", {{"class", unknown  ? "bar unknown"
                                 : tested ? "bar tested"
                                          : "bar untested"},
                       {"x", formatted("%g", kLeft)},
                       {"y", "34"},
                       {"width", formatted("%g", kWidth)},
                       {"height", "26"}});
    if (!tested)
        svg.element("text",
                    {{"class", "untested-label"},
                     {"x", formatted("%g", kLeft + kWidth / 2)},
                     {"y", "52"},
                     {"text-anchor", "middle"}},
                    unknown       ? "not known whether tested: " + why
                    : why.empty() ? "not tested in this run"
                                  : "not tested: " + why);
    for (uint64_t edge : bankBoundaries(kind, record.settingsAtEnd, wide))
        svg.empty("line", {{"class", "bank-edge"},
                           {"x1", f2(xOf(edge))},
                           {"y1", "30"},
                           {"x2", f2(xOf(edge))},
                           {"y2", "64"}});
    // Markers closer than a label's width share one, which counts them all.
    for (const MapCluster& c : mapClusters(kind, record, kLeft, kWidth, 60)) {
        const SessionFailure& first = *c.failures.front();
        std::string numbers;
        for (const SessionFailure* f : c.failures)
            numbers += (numbers.empty() ? "" : " ") + std::to_string(f->number);
        svg.open("g", {{"class", "marker"},
                       {"data-failure", num(first.number)},
                       {"data-address", std::to_string(c.from)},
                       {"data-x", f2(c.x)},
                       {"data-failures", numbers},
                       {"data-count", num(c.reports)}});
        if (c.failures.size() > 1 || c.reports > 1)
            svg.element("title", {},
                        (c.failures.size() == 1 ? "failure " : "failures ") + numbers + ": " +
                            std::to_string(c.reports) + (c.reports == 1 ? " report" : " reports"));
        for (const auto& [x, width] : c.spans)
            svg.empty("rect",
                      {{"class", "span"}, {"x", f2(x)}, {"y", "34"}, {"width", f2(width)}, {"height", "26"}});
        if (c.right > c.x)
            svg.empty("rect", {{"class", "span"},
                               {"x", f2(c.x)},
                               {"y", "30"},
                               {"width", f2(c.right - c.x)},
                               {"height", "4"}});
        svg.empty("polygon", {{"points", formatted("%.2f,30 %.2f,18 %.2f,18", c.x, c.x - 7, c.x + 7)}});
        // At most nine characters, narrower than the space between markers.
        const std::string count = compactCount(c.reports), times = "\xC3\x97" + count;
        std::string label = std::to_string(first.number);
        if (c.failures.size() > 1)
            label = times;
        else if (c.reports > 1)
            label = label.size() + 2 + count.size() <= 9 ? label + " " + times : times;
        svg.element("text", {{"x", f2(c.x)}, {"y", "14"}, {"text-anchor", "middle"}}, label);
        svg.close("g");
    }
    svg.element("text", {{"x", formatted("%g", kLeft)}, {"y", "80"}}, sizeText(kind.low));
    svg.element("text", {{"x", formatted("%g", kLeft + kWidth)}, {"y", "80"}, {"text-anchor", "end"}},
                sizeText(kind.high));
    svg.close("svg");
    return svg;
}

Markup timelineSvg(const SessionRecord& record) {
    // Room on the left for the rows' names.
    constexpr double kLeft = 90, kWidth = 690;
    constexpr size_t kMostMarks = 50;
    const double total = std::max(record.virtualSeconds, 0.001);
    auto xOf = [&](double s) { return kLeft + kWidth * std::clamp(s / total, 0.0, 1.0); };
    const std::string description = "Machine time of each test section, with the failures on it";
    Markup svg;
    svg.open(
        "svg",
        {{"class", "timeline"}, {"role", "img"}, {"viewBox", "0 0 800 78"}, {"aria-label", description}});
    svg.element("title", {}, description);
    size_t sections = 0;
    record.forEachEntry([&](const SessionEntry& e) { sections += e.step == SessionStep::sectionStarted; },
                        [](long long) {});
    const bool detailed = record.timelineLeftOut == 0 && record.failureReports <= long(kMostMarks) &&
                          sections <= SessionRecord::kTimelineEnds;
    if (detailed) {
        double started = -1;
        int memory = -1;
        Markup marks;
        record.forEachEntry(
            [&](const SessionEntry& e) {
                if (e.step == SessionStep::sectionStarted) {
                    started = e.virtualSeconds;
                    memory = e.memory;
                } else if (e.step == SessionStep::sectionEnded && started >= 0 && memory >= 0) {
                    svg.empty("rect", {{"class", formatted("section m%d", memory)},
                                       {"x", f2(xOf(started))},
                                       {"y", "26"},
                                       {"width", f2(std::max(1.0, xOf(e.virtualSeconds) - xOf(started)))},
                                       {"height", "18"}});
                    svg.element("text", {{"x", f2(xOf(started) + 2)}, {"y", "40"}},
                                memory == 0   ? "B"
                                : memory == 1 ? "EMS"
                                              : "EXT");
                    started = -1;
                } else if (e.step == SessionStep::failure) {
                    const double x = xOf(e.virtualSeconds);
                    marks.open("g", {{"class", "marker"}, {"data-failure", num(e.report)}});
                    marks.empty("polygon",
                                {{"points", formatted("%.2f,24 %.2f,12 %.2f,12", x, x - 6, x + 6)}});
                    marks.element("text", {{"x", f2(x)}, {"y", "10"}, {"text-anchor", "middle"}},
                                  num(e.report));
                    marks.close("g");
                }
            },
            [](long long) {});
        if (started >= 0 && memory >= 0)
            svg.empty("rect", {{"class", formatted("section m%d open", memory)},
                               {"x", f2(xOf(started))},
                               {"y", "26"},
                               {"width", f2(std::max(1.0, xOf(total) - xOf(started)))},
                               {"height", "18"}});
        svg.append(marks);
        svg.element("text", {{"class", "row-name"}, {"x", "4"}, {"y", "20"}}, "failures");
        svg.element("text", {{"class", "row-name"}, {"x", "4"}, {"y", "40"}}, "sections");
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
                svg.empty("rect", {{"class", formatted("section m%d", m)},
                                   {"x", f2(x)},
                                   {"y", num(26 + 8 * m)},
                                   {"width", f2(std::max(1.0, right - x))},
                                   {"height", "8"}});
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
            svg.open("rect", {{"class", "density"},
                              {"x", f2(x)},
                              {"y", f2(24 - height)},
                              {"width", f2(std::max(1.0, std::min(binWidth, kLeft + kWidth - x)))},
                              {"height", f2(height)}});
            svg.element(
                "title", {},
                formatted("%d failure%s from %s to %s", d.failures[i], d.failures[i] == 1 ? "" : "s",
                          clockText(i * d.binSeconds).c_str(), clockText((i + 1) * d.binSeconds).c_str()));
            svg.close("rect");
        }
        svg.element("text", {{"class", "row-name"}, {"x", "4"}, {"y", "20"}}, "failures");
        static const char* const rowNames[3] = {"base", "expanded", "extended"};
        for (int m = 0; m < 3; ++m)
            svg.element("text", {{"class", "row-name small"}, {"x", "4"}, {"y", num(33 + 8 * m)}},
                        rowNames[m]);
        svg.element(
            "text", {{"x", formatted("%g", kLeft + kWidth / 2)}, {"y", "74"}, {"text-anchor", "middle"}},
            most == 0 ? std::string("no failures in this run")
                      : formatted("each red bar: the failures in %s of machine time (the tallest: %d)",
                                  clockText(d.binSeconds).c_str(), most));
    }
    svg.element("text", {{"x", formatted("%g", kLeft)}, {"y", "62"}}, "0:00");
    svg.element("text", {{"x", formatted("%g", kLeft + kWidth)}, {"y", "62"}, {"text-anchor", "end"}},
                clockText(total) + " machine time");
    svg.close("svg");
    return svg;
}

}  // namespace page
}  // namespace host
