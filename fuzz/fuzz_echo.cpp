// A real PC's echo: any bytes, in pieces of any size, give reports read or
// counted as damaged, never a crash; the record stays bounded; what the
// reader keeps as a failure reads the same when read again.
#include <cstdint>
#include <cstdlib>

#include "host/echo/echo_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the board for reports naming none and the piece size.
    const int board = data[0] % 18;
    const size_t piece = 1 + (data[0] >> 5);
    host::EchoReader reader(board);
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    for (size_t at = 0; at + 1 < size; at += piece)
        reader.feed(bytes + at, std::min(piece, size - 1 - at));
    reader.finish();
    const host::SessionRecord& r = reader.record();
    if (r.failures.size() > host::SessionRecord::kKeptFailures ||
        r.echo.damaged.size() > host::SessionRecord::Echo::kKeptDamaged)
        std::abort();
    long long counted = 0;
    for (const host::SessionFailure& f : r.failures) {
        counted += f.count;
        if (f.reportLines.empty() || f.cycle != -1)
            std::abort();
        const host::EchoReport again = host::readEchoReport(f.reportLines, board, r.settingsAtEnd.chipK);
        if (again.read != host::EchoReport::Read::failure || again.failure.address != f.address ||
            again.failure.bits != f.bits || again.failure.diagnosis != f.diagnosis)
            std::abort();
    }
    if (counted + r.reportsNotKept != r.failureReports)
        std::abort();
    return 0;
}
