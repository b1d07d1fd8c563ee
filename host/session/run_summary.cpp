#include "host/session/run_summary.h"

namespace host {

namespace {

// "base memory at 52344", "expanded memory, bank 1", "base memory, bank 2 (parity)".
std::string placeOf(const SessionFailure& f) {
    std::string place = f.memory + " memory";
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

}  // namespace

std::string runSummary(const SessionRecord& record, const std::string& logName,
                       const std::string& reportName) {
    constexpr size_t kNamed = 3;
    const long long n = record.failureReports;
    std::string line = "memsift: ";
    if (record.refused)
        line += "MEMSIFT refused to run from faulty memory";
    else if (n == 0)
        line += "no failures reported";
    else
        line += std::to_string(n) + (n == 1 ? " failure reported" : " failures reported");
    if (n > 0 && size_t(n) > record.failures.size() && record.reportsNotKept == 0)
        line += " (" + std::to_string(record.failures.size()) + " distinct)";
    if (!record.failures.empty()) {
        line += ": ";
        for (size_t i = 0; i < record.failures.size() && i < kNamed; ++i)
            line += (i ? ", " : "") + placeOf(record.failures[i]);
        if (record.failures.size() > kNamed)
            line += ", ...";
    }
    if (!record.ended)
        line += "; the run did not end";
    else if (record.stopped)
        line += "; stopped from the host";
    if (!logName.empty())
        line += "; log: " + logName;
    if (!reportName.empty())
        line += "; report: " + reportName;
    return line;
}

}  // namespace host
