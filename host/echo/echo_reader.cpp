#include "host/echo/echo_reader.h"

#include <algorithm>

namespace host {

namespace {

// No report is longer: ten lines of text and the chips of a word.
constexpr size_t kLongestReport = 24;

// A line of a report whose first line did not come through.
bool reportPiece(const std::string& line) {
    for (const char* prefix :
         {"This address is in ", "Data is:", "Data should be:", "Error(s):", "Bit number:", "This error ",
          "Chips to check:", "SIMM to check:", "SIMMs to check:"}) {
        if (line.compare(0, std::string(prefix).size(), prefix) == 0)
            return true;
    }
    return false;
}

}  // namespace

EchoReader::EchoReader(int board, int width) : board_(board), width_(width) {
    record_.echo.read = true;
    record_.settingsAtEnd.shown = true;
    record_.settingsAtEnd.board = board;
}

void EchoReader::feed(const char* bytes, size_t size, double wallSeconds) {
    now_ = wallSeconds;
    record_.echo.bytes += (long long)size;
    for (size_t i = 0; i < size; ++i) {
        // A 7-bit line (DOS MODE's default: even parity, 7 data bits) read
        // as 8 bits brings its parity bit in bit 7; the reports are ASCII.
        const char c = char(bytes[i] & 0x7F);
        const bool lf = c == '\n';
        if (lf && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (lf || c == '\r' || c == '\f') {
            endLine();
            continue;
        }
        if (c < ' ' || c == 0x7F) {
            lineNoisy_ = true;
            continue;
        }
        if (line_.size() >= kLongestLine) {
            lineNoisy_ = true;
            continue;
        }
        line_ += c;
    }
}

void EchoReader::finish(double wallSeconds) {
    now_ = wallSeconds;
    if (!line_.empty() || lineNoisy_)
        endLine();
    closeReport();
    closeFragment();
}

void EchoReader::endLine() {
    std::string line;
    line.swap(line_);
    const bool noisy = lineNoisy_;
    lineNoisy_ = false;
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (line.empty() && !noisy) {
        // Every report ends with two empty lines on the port.
        if (++emptyLines_ >= 2) {
            closeReport(true);
            closeFragment();
        }
        return;
    }
    emptyLines_ = 0;
    if (noisy)
        line += " [noise]";
    if (!noisy && reportFirstLine(line)) {
        closeReport();
        closeFragment();
        reportOpen_ = true;
        report_.push_back(line);
        return;
    }
    if (reportOpen_) {
        reportNoisy_ = reportNoisy_ || noisy;
        report_.push_back(line);
        if (report_.size() > kLongestReport)
            closeReport();
        return;
    }
    ++record_.echo.linesOutside;
    if (fragment_.size() < kLongestReport)
        fragment_.push_back(line);
}

void EchoReader::closeReport(bool ended) {
    if (!reportOpen_)
        return;
    EchoReport report;
    if (reportNoisy_) {
        report.problem = "a line of it came with noise";
    } else if (report_.size() > kLongestReport) {
        report.problem = "it goes on longer than any report the program writes";
    } else {
        report =
            readEchoReport(report_, board_, chipK_, record_.echo.busWidth ? record_.echo.busWidth : width_);
        // A failure report ends with two empty lines: one that did not was cut short.
        if (report.read == EchoReport::Read::failure && !ended) {
            report = EchoReport{};
            report.problem = "its end did not come through";
        }
    }
    if (report.read == EchoReport::Read::damaged && report.failure.reportLines.empty())
        report.failure.reportLines = report_;
    reportOpen_ = reportNoisy_ = false;
    report_.clear();
    SessionRecord::Echo& echo = record_.echo;
    if (report.read == EchoReport::Read::message) {
        if (std::find(record_.programMessages.begin(), record_.programMessages.end(), report.message) ==
            record_.programMessages.end())
            record_.programMessages.push_back(report.message);
        if (listener_)
            listener_(report, nullptr, 0);
        return;
    }
    if (report.read == EchoReport::Read::damaged) {
        ++echo.damagedReports;
        if (echo.damaged.size() < SessionRecord::Echo::kKeptDamaged)
            echo.damaged.push_back({report.problem, report.failure.reportLines});
        if (listener_)
            listener_(report, nullptr, 0);
        return;
    }
    if (report.busWidth != 0) {
        if (echo.busWidth != 0 && echo.busWidth != report.busWidth && !echo.mixedBus) {
            echo.mixedBus = true;
            echo.notes.push_back(
                "the bit tables show both an 8-bit and a 16-bit bus: the echo of more than one machine?");
        }
        if (echo.busWidth == 0)
            echo.busWidth = report.busWidth;
    }
    // The chip size the banks prove, the most telling first.
    if (report.chipK == 1024 || (report.chipK == 256 && chipK_ != 1024) ||
        (report.chipK == 16 && chipK_ == 0))
        chipK_ = report.chipK;
    record_.settingsAtEnd.chipK = chipK_;
    if (record_.settingsAtEnd.board == 0 && report.failure.board != 0 && report.failure.memory != "expanded")
        record_.settingsAtEnd.board = report.failure.board;
    SessionFailure f = report.failure;
    f.number = int(++record_.failureReports);
    f.wallSeconds = f.lastWallSeconds = now_;
    const auto same = std::find_if(record_.failures.begin(), record_.failures.end(),
                                   [&](const SessionFailure& k) { return sameFailure(k, f); });
    const SessionFailure* kept = nullptr;
    long long nth = 0;
    if (same != record_.failures.end()) {
        ++same->count;
        same->lastWallSeconds = now_;
        kept = &*same;
        nth = same->count;
    } else if (record_.failures.size() < SessionRecord::kKeptFailures) {
        record_.failures.push_back(f);
        kept = &record_.failures.back();
        nth = 1;
    } else {
        ++record_.reportsNotKept;
    }
    if (listener_)
        listener_(report, kept, nth);
}

void EchoReader::closeFragment() {
    if (fragment_.empty())
        return;
    // The rest of a report whose first line was lost is a report all the same.
    if (std::any_of(fragment_.begin(), fragment_.end(), reportPiece)) {
        EchoReport report;
        report.problem = "its first line did not come through";
        report.failure.reportLines = fragment_;
        SessionRecord::Echo& echo = record_.echo;
        ++echo.damagedReports;
        if (echo.damaged.size() < SessionRecord::Echo::kKeptDamaged)
            echo.damaged.push_back({report.problem, fragment_});
        if (listener_)
            listener_(report, nullptr, 0);
    }
    fragment_.clear();
}

}  // namespace host
