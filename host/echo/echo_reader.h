// MEMSIFT's echo on a real PC's printer or serial port, as it arrives, read
// into the session record a run on the virtual PC fills: the bytes into
// lines (either port's line ends, the printer's form feeds, the parity bit
// of a 7-bit line), the lines into reports, each report into its failure.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/echo/echo_report.h"
#include "host/session/session_record.h"

namespace host {

class EchoReader {
public:
    // board: the choice reports that name no board are read by (1 + index
    // into kBoardChoices), 0 none.
    // width: the bus of the PC where a profile tells it (8 or 16), 0 not known.
    explicit EchoReader(int board = 0, int width = 0);

    // Each report as it is read: its failure as the record keeps it (null
    // when it is none, or past the kept ones) and its number among the
    // reports of that failure.
    using Listener = std::function<void(const EchoReport&, const SessionFailure* kept, long long nth)>;
    void setListener(Listener listener) { listener_ = std::move(listener); }

    // wallSeconds: since the read began, for when each report came.
    void feed(const char* bytes, size_t size, double wallSeconds = 0);
    // The end of the echo: a report still open is read as it stands.
    void finish(double wallSeconds = 0);

    SessionRecord& record() { return record_; }
    const SessionRecord& record() const { return record_; }

    static constexpr size_t kLongestLine = 160;  // longer is noise: no report line is over 79

private:
    void endLine();
    void closeReport(bool ended = false);  // ended: by the two empty lines every report ends with
    void closeFragment();

    int board_, width_;
    int chipK_ = 0;
    double now_ = 0;
    SessionRecord record_;
    Listener listener_;
    std::string line_;
    bool lineNoisy_ = false, afterCr_ = false;
    int emptyLines_ = 0;
    bool reportOpen_ = false, reportNoisy_ = false;
    std::vector<std::string> report_;
    std::vector<std::string> fragment_;  // lines of no report, held until it is told what they were
};

}  // namespace host
