/*
 * Keeps a session record bounded however long the run: the density bins widen to cover more time,
 * and the timeline overwrites its oldest tail entries.
 */
#include "host/session/session_record.h"

#include <algorithm>

namespace host {

int TimeDensity::binOf(double seconds) {
    seconds = std::max(seconds, 0.0);
    // One-second bins cover 200 seconds. A time of 500 doubles the width twice, to 4 seconds, and
    // lands in bin 125. Merging in place works because each target lies at or before its two
    // sources.
    while (seconds >= binSeconds * kBins) {
        for (int i = 0; i < kBins / 2; ++i) {
            failures[i] = failures[2 * i] + failures[2 * i + 1];
            tested[i] = uint8_t(tested[2 * i] | tested[2 * i + 1]);
        }
        std::fill(failures + kBins / 2, failures + kBins, 0);
        std::fill(tested + kBins / 2, tested + kBins, uint8_t(0));
        binSeconds *= 2;
    }
    return std::min(int(seconds / binSeconds), kBins - 1);
}

void TimeDensity::addFailure(double seconds) {
    ++failures[binOf(seconds)];
}

void TimeDensity::addSection(double from, double to, int memory) {
    if (memory < 0 || memory > 7)
        return;
    // The later time goes first because it may widen the bins. For 150 to 250 seconds this gives
    // bins 75 to 125; the other order would pair an old 150 with 125 and mark nothing.
    const int last = binOf(std::max(from, to)), first = binOf(from);
    for (int i = first; i <= last; ++i)
        tested[i] = uint8_t(tested[i] | 1u << memory);
}

bool sameFailure(const SessionFailure& a, const SessionFailure& b) {
    // Times, cycles and counts are left out, or no repeat would match.
    return a.kind == b.kind && a.diagnosis == b.diagnosis && a.line == b.line && a.memory == b.memory &&
           a.address == b.address && a.page == b.page && a.offset == b.offset && a.bank == b.bank &&
           a.bits == b.bits && a.found == b.found && a.expected == b.expected && a.verdict == b.verdict &&
           a.chipK == b.chipK && a.board == b.board && a.reportLines == b.reportLines;
}

void SessionRecord::addEntry(const SessionEntry& entry) {
    if (timeline.size() < kTimelineEnds) {
        timeline.push_back(entry);
        return;
    }
    if (timelineTail.size() < kTimelineEnds) {
        timelineTail.push_back(entry);
        return;
    }
    // The oldest of the tail drops out of the kept record (the log has it).
    timelineTail[timelineTailStart] = entry;
    // The start now names the oldest entry again, which lastEntry and forEachEntry rely on.
    timelineTailStart = (timelineTailStart + 1) % kTimelineEnds;
    ++timelineLeftOut;
}

}  // namespace host
