/*
 * Builds the closing line of a run from a finished SessionRecord, reading the record and changing
 * nothing in it. runSummary picks one opening phrase from the echo, the refusal and the failure
 * count, then appends clauses for places, untested memory, damaged reports, program messages, the
 * way the run ended and the file names. placeOf words a single failure, and failurePlaces groups
 * failures by that wording, so the text itself is the grouping key. untestedText and nothingTested
 * decide whether missing coverage is the headline or a later clause.
 */
#include "host/session/run_summary.h"

#include <signal.h>
#include <string.h>
#include <algorithm>

namespace host {

namespace {

// "base memory at 52344", "expanded memory, bank 1", "base memory, bank 2 (parity)".
std::string placeOf(const SessionFailure& f) {
    std::string place = f.memory + " memory";
    // The most exact location wins: a printed address, then a page with its offset, then a bank.
    // Page 0 and bank 0 are real places, so -1 marks none.
    if (!f.address.empty())
        place += " at " + f.address;
    else if (f.page >= 0)
        place += " page " + std::to_string(f.page) + " offset " + f.offset;
    else if (f.bank >= 0)
        place += ", bank " + std::to_string(f.bank);
    if (f.verdict == "parity")
        place += " (parity)";
    else if (f.verdict == "other-hardware")
        place += " (other hardware)";
    else if (f.verdict == "manager" || f.verdict == "block-move")
        place += " (" + f.verdict + " error)";
    return place;
}

const char* const kMemoryNames[3] = {"base", "expanded", "extended"};

// "base memory: critical interrupt vectors point into it" for each kind asked for and not tested.
std::string untestedText(const SessionRecord& record) {
    std::string text;
    for (int m = 0; m < 3; ++m) {
        // A reason can outlive its truth: a kind skipped in one cycle may be tested in a later
        // one, which sets its bit but leaves the text. The bit therefore overrides the reason.
        if (record.untestedReason[m].empty() || (record.testedMemories & 1u << m) != 0)
            continue;
        text += (text.empty() ? "" : "; ") + std::string(kMemoryNames[m]) +
                " memory: " + record.untestedReason[m];
    }
    return text;
}

std::string signalName(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(number);
    }
}

}  // namespace

bool nothingTested(const SessionRecord& record) {
    // An echo never sets the tested bits, so it is excluded here; otherwise an echo without
    // failures would read as a run that tested nothing.
    return !record.echo.read && record.testedMemories == 0 && record.failureReports == 0 && !record.refused;
}

std::string failurePlaces(const SessionRecord& record, size_t most) {
    // Failures differing only in their data (a pattern and its complement)
    // are one place: each place once, with its count of reports.
    std::vector<std::pair<std::string, long long>> places;
    for (const SessionFailure& f : record.failures) {
        const std::string place = placeOf(f);
        // Comparing the wording merges whatever placeOf does not show. Two failures at 52344 with
        // counts 2 and 3 become one place with "(5 reports)".
        auto at = std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == place; });
        if (at == places.end())
            places.push_back({place, f.count});
        else
            at->second += f.count;
    }
    std::string text;
    for (size_t i = 0; i < places.size() && i < most; ++i) {
        text += (i ? ", " : "") + places[i].first;
        if (places[i].second > 1)
            text += " (" + std::to_string(places[i].second) + " reports)";
    }
    // The dots also appear when every kept place fits but some reports belong to failures the
    // record did not keep, since their places are unknown here.
    if (places.size() > most || record.reportsNotKept > 0)
        text += ", ...";
    return text;
}

std::string runSummary(const SessionRecord& record, const std::string& logName,
                       const std::string& reportName) {
    constexpr size_t kNamed = 3;
    const long long n = record.failureReports;
    std::string line = "memsift: ";
    const std::string untested = untestedText(record);
    // True when an echo yielded neither a failure, a damaged report nor a program message; the
    // byte count then separates a silent line from one that carried unrelated text.
    const bool nothingCame =
        record.echo.read && n == 0 && record.echo.damagedReports == 0 && record.programMessages.empty();
    if (nothingCame && record.echo.bytes == 0)
        line +=
            "no failures in the echo: it was empty (a healthy run echoes nothing, and so does a line that "
            "carries nothing)";
    else if (nothingCame)
        line += "no report in the echo: " + std::to_string(record.echo.linesOutside) +
                (record.echo.linesOutside == 1 ? " line" : " lines") +
                " of no report (a wrong line speed gives such)";
    else if (record.echo.read)
        line += n == 0 ? std::string("no failures in the echo")
                       : std::to_string(n) + (n == 1 ? " failure" : " failures") + " in the echo";
    else if (record.refused)
        line += "MEMSIFT refused to run from faulty memory";
    else if (nothingTested(record))
        line += "nothing was tested: " + (untested.empty() ? std::string("no test was started") : untested);
    else if (n == 0)
        line += "no failures reported";
    else
        line += std::to_string(n) + (n == 1 ? " failure reported" : " failures reported");
    // This follows any opening phrase, the refusal included. The count before it is of reports,
    // while the list is of distinct places, so the two need not match.
    if (!record.failures.empty())
        line += ": " + failurePlaces(record, kNamed);
    // When nothing was tested, the opening phrase already gave these reasons.
    if (!nothingTested(record) && !untested.empty())
        line += "; not tested: " + untested;
    if (record.echo.damagedReports > 0)
        line += "; " + std::to_string(record.echo.damagedReports) +
                (record.echo.damagedReports == 1 ? " damaged report" : " damaged reports") +
                " not read (the log has " + (record.echo.damagedReports == 1 ? "it" : "them") + ")";
    for (const std::string& message : record.programMessages)
        line += "; the program said \"" + message + "\"";
    if (record.echo.read) {
        line += "; what was tested is not known from an echo; " + record.endText;
        // A signal also sets stopped, so below the signal is checked before the plain host stop,
        // or its name would be lost.
        if (record.stopSignal != 0)
            line += " (" + signalName(record.stopSignal) + ")";
    } else if (!record.ended)
        line += "; the run did not end";
    else if (record.stopSignal != 0)
        line += "; stopped by " + signalName(record.stopSignal);
    else if (record.stopped)
        line += "; stopped from the host";
    else if (!record.endPrompt.empty())
        line += "; the key script ran out at " + record.endPrompt;
    if (!logName.empty())
        line += "; log: " + logName;
    if (!reportName.empty())
        line += "; report: " + reportName;
    return line;
}

}  // namespace host
