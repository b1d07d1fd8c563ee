// The one line on standard error that ends every run: how many failures,
// the first few by memory and place, and where the log and page are.
#pragma once

#include <string>

#include "host/session/session_record.h"

namespace host {

// logName and reportName: the paths as given, "" when not asked for.
std::string runSummary(const SessionRecord& record, const std::string& logName,
                       const std::string& reportName);

// No section tested memory, and nothing was reported.
bool nothingTested(const SessionRecord& record);

// Each distinct place once, the first `most` of them, with its count of
// reports where it repeats: "base memory at 52344 (5746 reports), ...".
std::string failurePlaces(const SessionRecord& record, size_t most);

// Whether the run found what a script must hear of: a failure, the
// program's refusal to run from its own faulty memory, or a report of an
// echo that could not be read.
inline bool runFoundFailures(const SessionRecord& record) {
    return record.failureReports > 0 || record.refused || record.echo.damagedReports > 0;
}

}  // namespace host
