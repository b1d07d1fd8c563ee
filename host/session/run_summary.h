// The one line on standard error that ends every run: how many failures,
// the first few by memory and place, and where the log and page are.
#pragma once

#include <string>

#include "host/session/session_record.h"

namespace host {

// logName and reportName: the paths as given, "" when not asked for.
std::string runSummary(const SessionRecord& record, const std::string& logName,
                       const std::string& reportName);

// Whether the run found what a script must hear of: a failure, or the
// program's refusal to run from its own faulty memory.
inline bool runFoundFailures(const SessionRecord& record) {
    return record.failureReports > 0 || record.refused;
}

}  // namespace host
