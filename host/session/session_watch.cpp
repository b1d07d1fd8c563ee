/*
 * Follows a running machine through its trace events and keeps two accounts of it: the
 * SessionRecord, and an optional text log. onEvent is the centre: it tracks the current section
 * and cycle, adds entries and failures to the record, and sends log lines through log and emit.
 * Later cycles are held back line by line and folded into a count if they bring nothing new, while
 * unfold releases them when something does. startLog must come first, as it sets the wall clock's
 * zero; finish then settles what was tested and closes the log's account. The status row and time
 * estimate read the same state.
 */
#include "host/session/session_watch.h"

#include "host/output/text_format.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/session/page_model.h"
#include "state/failure_record.h"
#include "vpc/section_cost.h"

namespace host {

namespace {

constexpr int kColumns = 80;
// The index is the memory number used throughout: 0, 1 and 2 select the names, the bits of
// testedMemories and the per-kind arrays.
const char* const kMemoryNames[] = {"base", "expanded", "extended"};
const char* const kMemoryTitles[] = {"Base", "Expanded", "Extended"};

std::string rowText(const vpc::Screen& screen, int row) {
    std::string text;
    for (int c = 0; c < kColumns; ++c) {
        const uint8_t ch = screen.cells[static_cast<size_t>(row * kColumns + c)].character;
        // Each cell gives exactly one character, with frame and other non-ASCII characters as
        // spaces, so a position in the text is still a screen column. progressOf depends on that;
        // trimming touches the right end alone.
        text += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ' ';
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The prompt the program waits at: on the last row, or framed just above it.
std::string promptOf(const vpc::Screen& screen) {
    // Searched from the bottom up, so the lowest prompt wins if two are visible.
    for (int row = 24; row >= 22; --row) {
        const std::string text = rowText(screen, row);
        if (text.find("Your choice:") != std::string::npos)
            return "the menu";
        if (text.find("Press any key to continue") != std::string::npos)
            return "\"Press any key to continue\"";
    }
    return "";
}

bool promptShown(const vpc::Screen& screen) {
    return !promptOf(screen).empty();
}

// A trace event's field as the program gave it: of type T, else absent.
template <typename T>
T valueOf(const vpc::TraceEvent& e, const char* name, T absent) {
    for (const auto& [key, value] : e.fields) {
        if (key == name) {
            // A field of another type counts as missing. Numbers must therefore arrive as int64_t,
            // and a field that holds a string yields the absent value instead of an error.
            if (const auto* v = std::get_if<T>(&value))
                return *v;
        }
    }
    return absent;
}
std::string field(const vpc::TraceEvent& e, const char* name) {
    return valueOf<std::string>(e, name, "");
}
long long number(const vpc::TraceEvent& e, const char* name) {
    // Absent reads as -1, which matches the "none" value of most SessionFailure fields; fields
    // whose none is 0 are clamped by the caller.
    return valueOf<int64_t>(e, name, -1);
}
bool flag(const vpc::TraceEvent& e, const char* name) {
    return valueOf<bool>(e, name, false);
}

int memoryIndex(const std::string& name) {
    for (int i = 0; i < 3; ++i) {
        if (name == kMemoryNames[i])
            return i;
    }
    // Callers must test for -1 before using the result as an array index or a shift count.
    return -1;
}

// The progress line of the running section: its phase and the number in
// columns 26 to 30, or false.
bool progressOf(const vpc::Screen& screen, bool& reading, int& value) {
    for (int row = 13; row < 24; ++row) {
        const std::string text = rowText(screen, row);
        const bool w = text.rfind("Writing ", 0) == 0, r = text.rfind("Reading ", 0) == 0;
        // The length test comes first so that column 31 exists. The "k" there tells a progress
        // line from other text that starts with the same word.
        if ((!w && !r) || text.size() < 32 || text[31] != 'k')
            continue;
        const std::string number = text.substr(26, 5);
        // A blank field, or one with anything but digits and spaces, is no value yet; "  448"
        // passes and gives 448, as atoi skips the leading spaces.
        if (number.find_first_not_of(' ') == std::string::npos ||
            number.find_first_not_of(" 0123456789") != std::string::npos)
            continue;
        reading = r;
        value = std::atoi(number.c_str());
        return true;
    }
    return false;
}

double wallNow() {
    using namespace std::chrono;
    // The steady clock has no calendar meaning, so only differences of this value are useful, but
    // setting the system's clock during a run does not disturb them.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string commandLineText(const std::vector<std::string>& arguments) {
    std::string out = "memsift";
    for (const std::string& a : arguments) {
        out += ' ';
        // An empty argument is quoted too, as '', or it would vanish from the line.
        const bool plain = !a.empty() && a.find_first_of(" \t'\"\\{}[]$*?;&|<>()") == std::string::npos;
        if (plain) {
            out += a;
            continue;
        }
        out += '\'';
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        for (char c : a)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += '\'';
    }
    return out;
}

std::string stepText(const SessionEntry& e) {
    // A repeat count of 0 means the cycles run without a set end.
    const std::string cycle = "cycle " + std::to_string(e.cycle) +
                              (e.repeatCount ? " of " + std::to_string(e.repeatCount) : " (continuous)");
    const std::string name = e.memory >= 0 ? kMemoryTitles[e.memory] : "?";
    switch (e.step) {
        case SessionStep::sectionStarted:
            return cycle + ": " + name + " memory test " +
                   (e.continued ? "goes on one bank lower"
                    : e.march   ? "started, with the march test"
                                : "started");
        case SessionStep::sectionEnded:
            // These two results come before the general wording because such a section tested
            // nothing. "no-room" is not sent as a section result: onEvent writes it over "failed"
            // in the stored entry once the next event explains the end.
            if (e.result == "untestable")
                return name + " memory not tested: critical interrupt vectors point into it";
            if (e.result == "no-room")
                return name + " memory not tested: too little base memory to move the program out of the way";
            // A section that went on after a failure passes only the rest of its memory.
            return name + " memory test " +
                   (e.result == "passed"
                        ? (e.continued ? "went on to its end with no further errors" : "passed, no errors")
                    : e.continued ? "found a failure (Continue on Error)"
                                  : "stopped on a failure");
        case SessionStep::cycleComplete:
            return cycle + " complete";
        case SessionStep::failure:
            break;
    }
    return "";
}

std::string chipsNamed(const SessionFailure& f, const vpc::MachineConfig& config) {
    std::vector<std::string> failing, either;
    page::markedChips(page::gridFor(f, config), failing, either);
    // Each chip once: a label is whole, so D1 is not taken for part of D10.
    auto joined = [](const std::vector<std::string>& labels, const char* between) {
        std::vector<std::string> seen;
        std::string text;
        for (const std::string& label : labels) {
            if (std::find(seen.begin(), seen.end(), label) != seen.end())
                continue;
            seen.push_back(label);
            text += (text.empty() ? "" : between) + label;
        }
        return text;
    };
    const std::string marked = joined(failing, ","), maybe = joined(either, " or ");
    // Certain chips come first, then the alternatives: D1 and D3 failing with D7 or D8 in doubt
    // gives "D1,D3,D7 or D8". With neither list filled the result is empty.
    return marked.empty() ? maybe : maybe.empty() ? marked : marked + "," + maybe;
}

int echoPortOfWord(const std::string& word) {
    static const char* const names[] = {"com1", "com2", "lpt1", "lpt2"};
    std::string w;
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold for non-ASCII input.
    for (char c : word)
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // One trailing colon is dropped, so "LPT1:" gives 2 just as "lpt1" does. An unknown or empty
    // word gives -1.
    if (!w.empty() && w.back() == ':')
        w.pop_back();
    for (int i = 0; i < 4; ++i) {
        if (w == names[i])
            return i;
    }
    return -1;
}

SessionWatch::SessionWatch(const vpc::MachineConfig& config, double speed) : config_(config), speed_(speed) {}

void SessionWatch::startLog(std::FILE* log, const std::vector<std::string>& arguments,
                            const std::string& startTime) {
    log_ = log;
    // The zero point of every wall time in the record and log, set even without a log because
    // entries carry wall times as well.
    logStartWall_ = wallNow();
    record_.startTime = startTime;
    record_.machineName = config_.name;
    record_.machineDescription = config_.description;
    record_.commandLine = commandLineText(arguments);
    // A null log is a normal case: the record is filled all the same, and the writing methods
    // return early.
    if (!log_)
        return;
    std::fprintf(log_, "memsift session, started %s\n", record_.startTime.c_str());
    std::fprintf(log_, "machine: %s: %s\n", record_.machineName.c_str(), record_.machineDescription.c_str());
    std::fprintf(log_, "options: %s\n", record_.commandLine.c_str());
    flushLog();
}

double SessionWatch::wallSoFar() const {
    return wallNow() - logStartWall_;
}

std::string SessionWatch::stamped(double virtualSeconds, const std::string& text) const {
    // The wall time is that of this call, not of the writing, so a line that is held and released
    // later still shows when its event happened.
    return "[" + clockText(wallSoFar()) + " wall, " + clockText(virtualSeconds) + " machine] " + text;
}

void SessionWatch::log(double virtualSeconds, const std::string& text) {
    if (log_)
        emit(stamped(virtualSeconds, text));
}

void SessionWatch::emit(const std::string& line, bool now) {
    if (!log_)
        return;
    // While a cycle is held its lines wait in order, and unfold or the end of the cycle decides
    // their fate. Passing now writes past the queue, for lines that must appear although the cycle
    // stays held.
    if (holding_ && !now) {
        heldLines_.push_back(line);
        return;
    }
    std::fprintf(log_, "%s\n", line.c_str());
    flushLog();
}

void SessionWatch::writeFold(bool sofar) {
    if (foldedCycles_ == 0)
        return;
    // Ten folded cycles from 5 to 14 read "cycles 5 to 14 complete so far, nothing new (10 cycles
    // like the ones before, folded; the fold goes on)". The counters are left as they are, so an
    // interim line does not end the fold.
    const std::string cycles =
        foldedCycles_ == 1 ? "cycle " + std::to_string(foldFirst_)
                           : "cycles " + std::to_string(foldFirst_) + " to " + std::to_string(foldLast_);
    std::string text = cycles + " complete" + (sofar ? " so far" : "") + ", nothing new (" +
                       std::to_string(foldedCycles_) + (foldedCycles_ == 1 ? " cycle" : " cycles") +
                       " like the ones before, folded" + (sofar ? "; the fold goes on" : "");
    if (foldedReports_ > 0)
        text += "; " + std::to_string(foldedReports_) + " more reports of failures already logged";
    // Written past the queue, because unfold calls this while the cycle is still being held. The
    // machine time is that of the last folded cycle's end, not of the news that broke the fold.
    emit(stamped(foldEndSeconds_, text + ")"), true);
}

void SessionWatch::unfold() {
    // Marks the cycle as having news, so that the next section started in it does not begin
    // holding again. The fold is written before the held lines, as its cycles came earlier.
    cycleNew_ = true;
    writeFold();
    foldedCycles_ = foldedReports_ = 0;
    std::vector<std::string> held;
    // The queue is emptied and holding switched off before the lines are emitted; with holding
    // still on, emit would put them straight back into the queue.
    held.swap(heldLines_);
    holding_ = false;
    for (const std::string& line : held)
        emit(line);
}

long long SessionWatch::reportsOf(const SessionFailure& f) {
    // Built from the failure's own facts and not from its place in the record, so the log can
    // still recognise repeats of failures that the record had no room to keep.
    std::string signature = f.memory + '|' + f.address + '|' + std::to_string(f.page) + '|' + f.offset + '|' +
                            std::to_string(f.kind) + '|' + f.bits + '|' + f.found + '|' + f.expected + '|' +
                            f.verdict + '|' + f.diagnosis;
    for (const std::string& line : f.reportLines)
        signature += '|' + line;
    const auto at = logSignatures_.find(signature);
    if (at != logSignatures_.end())
        return ++at->second;
    // Past the limit a new signature is not stored and 0 is returned, which the caller takes as
    // "cannot be told apart". This bounds the memory of a long run with ever-changing failures;
    // signatures already stored go on counting.
    if (logSignatures_.size() >= kLogSignatures)
        return 0;
    logSignatures_.emplace(std::move(signature), 1);
    return 1;
}

bool powerOfTen(long long n) {
    // Strips trailing zeros: 100 goes to 10 and then 1, which passes, while 120 stops at 12 and
    // fails. 1 passes as well, and 0 does not.
    while (n >= 10 && n % 10 == 0)
        n /= 10;
    return n == 1;
}

void SessionWatch::flushLog() {
    // A failed write drops the log for the rest of the run, though the record goes on. Any call
    // that emits can therefore leave log_ null, and code that uses it directly afterwards must
    // check it again.
    if (log_ && errors_ && !errors_->wrote(log_, logName_, true))
        log_ = nullptr;
}

void SessionWatch::outputFailed(const std::string& line) {
    // The first error is kept and takes over the status row; later ones do not replace it.
    if (outputError_.empty())
        outputError_ = line;
    // An error about the log itself is not noted in the log; errors of other outputs are.
    if (line.rfind(logName_ + ":", 0) != 0)
        note(line);
}

void SessionWatch::flushPendingEnd() {
    if (pendingEnd_.empty())
        return;
    emit(pendingEnd_);
    pendingEnd_.clear();
}

void SessionWatch::note(const std::string& line) {
    if (!log_)
        return;
    // The pending line comes first: if the cycle is held it joins the queue, and unfold then
    // writes everything in the order it happened, with the note last.
    flushPendingEnd();
    unfold();
    emit("note: " + line);
}

void SessionWatch::onEvent(const vpc::TraceEvent& e, const vpc::VirtualPc& pc) {
    // A section that ended "failed" is told with the event after it, which
    // says whether that was a memory failure at all.
    const bool noRoom = e.event == "failure" && number(e, "kind") == kindNoRoomToRelocate;
    // An out-of-room failure is kept from flushing, because its branch below discards the pending
    // line and words the end differently.
    if ((e.event == "section" || e.event == "failure" || e.event == "fault") && !noRoom)
        flushPendingEnd();
    if (e.event == "fault") {
        // A fault given as SPEC@TIME has appeared.
        const int index = int(number(e, "appeared"));
        const std::string spec = index >= 0 && size_t(index) < faultSpecs_.size()
                                     ? faultSpecs_[size_t(index)]
                                     : "#" + std::to_string(index + 1);
        record_.faultsAppeared.push_back({spec, pc.virtualSeconds()});
        // Ends any fold first, so that the line below is written at once and cannot be dropped
        // with a held cycle.
        unfold();
        log(pc.virtualSeconds(), "fault " + spec + " appeared");
        return;
    }
    if (e.event == "settings") {
        // Replaces the settings as a whole. The latest ones decide whether a failed section is
        // expected to go on, and noteEnd copies them into the record.
        settings_ = SessionRecord::Settings{true, int(number(e, "chip-k")), int(number(e, "board")),
                                            flag(e, "continue-on-error")};
        return;
    }
    if (e.event != "section" && e.event != "failure")
        return;
    const double virtualSeconds = pc.virtualSeconds();
    SessionEntry entry;
    entry.step = SessionStep::failure;
    entry.virtualSeconds = virtualSeconds;
    entry.wallSeconds = wallSoFar();
    if (e.event == "section") {
        const std::string result = field(e, "result");
        cycle_ = int(number(e, "cycle"));
        repeatCount_ = int(number(e, "of"));
        mask_ = int(number(e, "mask"));
        entry.cycle = cycle_;
        entry.repeatCount = repeatCount_;
        if (result == "cycle-complete") {
            ++record_.cyclesCompleted;
            sectionActive_ = false;
            entry.step = SessionStep::cycleComplete;
            record_.addEntry(entry);
            log(virtualSeconds, stepText(entry));
            // The completion line just logged went into the queue as well, and is cleared with the
            // rest; the fold's count stands in for it.
            if (holding_) {
                // Nothing new in this cycle: it joins the fold.
                if (foldedCycles_++ == 0)
                    foldFirst_ = cycle_;
                foldLast_ = cycle_;
                foldEndSeconds_ = virtualSeconds;
                foldedReports_ += cycleReports_;
                heldLines_.clear();
                holding_ = false;
                // The interim line comes at 10, 100, 1000 folded cycles and so on, so a long quiet
                // run still shows life in the log. The second test leaves out 1, which is a power
                // of ten too.
                if (powerOfTen(foldedCycles_) && foldedCycles_ >= 10)
                    writeFold(true);
            }
            // Reset for folded and fully written cycles alike, so each cycle starts without news
            // and counts its own repeated reports.
            cycleReports_ = 0;
            cycleNew_ = false;
            return;
        }
        memory_ = memoryIndex(field(e, "memory"));
        entry.memory = memory_;
        entry.result = result;
        if (result == "started") {
            // Holding begins at a section's start, once the first kFullCycles cycles have been
            // written whole and if this cycle has brought no news so far.
            if (!holding_ && !cycleNew_ && cycle_ > kFullCycles)
                holding_ = true;
            entry.march = flag(e, "march");
            // The same kind again in the same cycle after a failure: Continue on Error going on.
            entry.continued = failedGoesOn_ && failedMemory_ == memory_ && failedCycle_ == cycle_;
            failedGoesOn_ = false;
            sectionActive_ = true;
            // A section going on after a failure keeps its first start time, so the time logged at
            // its end, and the span marked in the density, cover the whole of it.
            if (!entry.continued)
                sectionStartSeconds_ = virtualSeconds;
            sectionContinued_ = entry.continued;
            entry.step = SessionStep::sectionStarted;
            record_.addEntry(entry);
            log(virtualSeconds, stepText(entry));
            return;
        }
        entry.step = SessionStep::sectionEnded;
        if (result == "passed")
            entry.continued = sectionContinued_;
        if (result == "failed") {
            // Remembered with the memory and cycle, so the next start can tell a continuation from
            // a fresh section of the same kind.
            entry.continued = failedGoesOn_ = settings_.continueOnError;
            failedMemory_ = memory_;
            failedCycle_ = cycle_;
        }
        record_.addEntry(entry);
        record_.density.addSection(sectionStartSeconds_, virtualSeconds, memory_);
        sectionActive_ = false;
        if (memory_ == 0 && result != "untestable")
            baseTested_ = true;
        if (result == "untestable")
            baseUntestable_ = true;
        if (memory_ >= 0 && result != "untestable") {
            // A count and not just the bit, because an out-of-room failure arriving after this
            // must take back one section without forgetting earlier ones that did test.
            ++testedSections_[memory_];
            record_.testedMemories |= 1u << memory_;
        } else if (memory_ >= 0 && testedSections_[memory_] == 0) {
            record_.untestedReason[memory_] = "critical interrupt vectors point into it";
        }
        const std::string text =
            stepText(entry) + " (" + clockText(virtualSeconds - sectionStartSeconds_) + " machine time)";
        // Kept back until the next event, since "failed" may turn out to mean that the program
        // lacked room. The stamp is taken now, so the delay does not show in the log.
        if (result == "failed" && log_)
            pendingEnd_ = stamped(virtualSeconds, text);
        else
            log(virtualSeconds, text);
        return;
    }
    if (e.event == "failure" && number(e, "kind") == kindNoRoomToRelocate) {
        // Not a memory failure: the section it ended tested nothing.
        const int m = memoryIndex(field(e, "memory"));
        // Takes back what the section's end just counted. A count going from 1 to 0 clears the
        // tested bit and records the reason; from 2 to 1 the memory still counts as tested.
        if (m >= 0 && --testedSections_[m] <= 0) {
            testedSections_[m] = 0;
            record_.testedMemories &= ~(1u << m);
            record_.untestedReason[m] = "too little base memory to move the program out of the way";
        }
        const std::string text = "Insufficient Base memory to perform test.";
        if (std::find(record_.programMessages.begin(), record_.programMessages.end(), text) ==
            record_.programMessages.end())
            record_.programMessages.push_back(text);
        // The section's end is the entry added just before this event, so it can be corrected in
        // place. No failure entry is added, and the failure count does not rise.
        if (SessionEntry* ended = record_.lastEntry(); ended && ended->step == SessionStep::sectionEnded)
            ended->result = "no-room";
        pendingEnd_.clear();
        log(virtualSeconds,
            "Base memory not tested: the program said \"" + text + "\" (not a memory failure)");
        return;
    }
    if (e.event == "failure") {
        SessionFailure f;
        // Numbers count every report, repeats included, so the distinct failures kept can be
        // numbered 1, 2 and 9.
        f.number = int(++record_.failureReports);
        f.cycle = f.lastCycle = int(number(e, "cycle"));
        f.kind = int(number(e, "kind"));
        f.memory = field(e, "memory");
        f.address = field(e, "address");
        f.bank = int(number(e, "bank"));
        f.bits = field(e, "bits");
        f.found = field(e, "found");
        f.expected = field(e, "expected");
        f.verdict = field(e, "verdict");
        f.diagnosis = field(e, "diagnosis");
        f.line = int(number(e, "line"));
        f.page = int(number(e, "page"));
        f.offset = field(e, "offset");
        f.linear = number(e, "linear");
        f.bankStart = number(e, "bank-start");
        f.bankBytes = f.bankStart < 0 ? 0 : number(e, "bank-bytes");
        f.bankOnOption = flag(e, "on-option");
        // Clamped because a missing field reads as -1, while these fields use 0 for none or
        // unknown.
        f.tableBits = std::max(0, int(number(e, "table-bits")));
        f.chipK = std::max(0, int(number(e, "chip-k")));
        f.board = std::max(0, int(number(e, "board")));
        f.virtualSeconds = f.lastVirtualSeconds = virtualSeconds;
        f.wallSeconds = entry.wallSeconds;
        // The report stands below the section's "Test N of M" line, as the
        // program printed it: from row 14, or higher where a long report
        // scrolled the screen (from 14 when the line is not there). The start-up's check of the program's own
        // bytes (cycle 0) prints it on a cleared screen from row 12.
        const vpc::Screen screen = pc.screen();
        int first = f.cycle == 0 ? 12 : 14;
        // The nearest heading at or above row 14 marks where the report begins. The start-up check
        // has no such line, so cycle 0 skips the search.
        for (int row = 14; row >= 0 && f.cycle != 0; --row) {
            const std::string text = rowText(screen, row);
            if (text.rfind("Test ", 0) == 0 || text.rfind("Continuous testing:", 0) == 0) {
                first = row + 1;
                break;
            }
        }
        // Stops before row 24, where the program's prompt may stand. Blank rows are dropped, so
        // the stored lines do not keep the screen's spacing.
        for (int row = first; row < 24; ++row) {
            const std::string text = rowText(screen, row);
            if (!text.empty())
                f.reportLines.push_back(text);
        }
        record_.density.addFailure(virtualSeconds);
        lastChips_ = chipsNamed(f, config_);
        entry.cycle = f.cycle;
        entry.memory = memoryIndex(f.memory);
        entry.report = f.number;
        std::string again;
        const auto same = std::find_if(record_.failures.begin(), record_.failures.end(),
                                       [&](const SessionFailure& k) { return sameFailure(k, f); });
        // A repeat updates the count and the latest cycle and machine time on the first copy; the
        // new copy is not stored, and its timeline entry points to the first by index.
        if (same != record_.failures.end()) {
            ++same->count;
            same->lastCycle = f.cycle;
            same->lastVirtualSeconds = virtualSeconds;
            entry.failure = int(same - record_.failures.begin());
            again = ", the same as failure " + std::to_string(same->number);
        } else if (record_.failures.size() < SessionRecord::kKeptFailures) {
            // The index is read before the push, when the size equals the new element's position.
            // Entries refer to failures by index because a growing vector may move its elements.
            entry.failure = int(record_.failures.size());
            record_.failures.push_back(f);
        } else {
            ++record_.reportsNotKept;
            again = ", not kept for the report page";
        }
        record_.addEntry(entry);
        if (!log_)
            return;
        const std::string when =
            f.cycle == 0 ? "at start-up, in MEMSIFT's own memory" : "cycle " + std::to_string(f.cycle);
        const long long nth = reportsOf(f);
        if (nth >= 1 && nth <= kFullReports) {
            unfold();  // a report the log gives in full is news: its cycle is written whole
        } else {
            // Counted for the fold's "more reports" figure, should this cycle end without news.
            // The cycle stays held, as a known failure is not news.
            ++cycleReports_;
            if (nth > kFullReports || nth == 0) {
                // Known already: a line now and then says it goes on.
                const long long count = nth != 0 ? nth : ++unsignedReports_;
                // Known failures get a line when their count reaches a power of ten, such as 100
                // or 1000. Reports that could not be told apart share one counter. The line goes
                // past the queue, so it may stand before held lines of its own cycle.
                if (powerOfTen(count))
                    emit(stamped(virtualSeconds,
                                 nth != 0 ? "failure " + std::to_string(f.number) + " (" + when + again +
                                                "): its " + std::to_string(count) +
                                                "th report; the log has its first " +
                                                std::to_string(kFullReports) + " in full"
                                          : std::to_string(count) + " reports of failures past the first " +
                                                std::to_string(kLogSignatures) +
                                                " distinct ones, which the log tells apart"),
                         true);
                return;
            }
        }
        log(virtualSeconds,
            "failure " + std::to_string(f.number) + " (" + when + again + "), as on the screen:");
        for (const std::string& line : f.reportLines)
            emit("    " + line);
        // The page is added by hand because the report on the screen does not show it; it is
        // indented like the screen lines but put in brackets to set it apart.
        if (f.page >= 0)
            emit(formatted("    (page %d of the program's expanded memory, offset %s)", f.page,
                           f.offset.c_str()));
    }
}

void SessionWatch::finish(const vpc::RunResult& r, const vpc::Screen& screen, double virtualSeconds,
                          double wallSeconds) {
    const char* how = "the program ended (exit to DOS)";
    switch (r.how) {
        case vpc::RunEnd::exit:
            break;
        case vpc::RunEnd::usage:
            how = "the program showed its usage text";
            break;
        case vpc::RunEnd::reboot:
            how = "the program rebooted the machine";
            break;
        case vpc::RunEnd::keysUsedUp:
            how = "the key script was used up";
            break;
        case vpc::RunEnd::hostStop:
            how = record_.stopSignal != 0 ? "stopped by a signal" : "stopped from the host";
            break;
        case vpc::RunEnd::crash:
            how = "the machine crashed";
            break;
    }
    // The program leaves with status 1 only when it will not run from its own faulty memory.
    if (r.how == vpc::RunEnd::exit && r.exitCode == 1) {
        // Replaces the plain exit text, so the end line in the log names the refusal too.
        how = "MEMSIFT refused to run from faulty memory (its own bytes read back wrong)";
        record_.refused = true;
    }
    record_.ended = true;
    record_.stopped = r.how == vpc::RunEnd::hostStop;
    // A section the run stopped in has tested memory, if not all of it;
    // one waiting at a prompt (a notice before it tests) has not.
    if (sectionActive_ && memory_ >= 0 && r.how != vpc::RunEnd::crash) {
        // No end event came for this section, so the screen is the evidence: without a prompt it
        // was testing, and with one it was waiting.
        if (testRunning(screen))
            record_.testedMemories |= 1u << memory_;
        else if (testedSections_[memory_] == 0 && record_.untestedReason[memory_].empty()) {
            // The whole screen is searched for the notice, since it stands apart from the prompt
            // that waits below it.
            bool vectors = false;
            for (int row = 0; row < 25; ++row)
                vectors = vectors ||
                          rowText(screen, row).find("critical interrupt vectors point") != std::string::npos;
            record_.untestedReason[memory_] =
                vectors ? "critical interrupt vectors point into it (the run ended at that notice)"
                        : "the run ended at a prompt before the test began";
        }
    }
    if (r.how == vpc::RunEnd::keysUsedUp) {
        record_.endPrompt = promptOf(screen);
    }
    record_.endText = how;
    record_.endReason = r.how == vpc::RunEnd::crash ? r.reason : "";
    record_.virtualSeconds = virtualSeconds;
    record_.wallSeconds = wallSeconds;
    // The record is complete by this point, so a run without a log loses nothing but the log's
    // text.
    if (!log_)
        return;
    // The pending section end goes before the held lines are released, so that it takes its place
    // after them and ahead of the closing line.
    flushPendingEnd();
    // What was held of a cycle cut short is written: it is how the run ended.
    unfold();
    std::string text = std::string("ended: ") + how;
    if (r.how == vpc::RunEnd::crash)
        text += ": " + r.reason;
    log(virtualSeconds, text);
    // The lines above may have failed and dropped the log, and the summary is printed to it
    // directly.
    if (!log_)
        return;
    const int cycles = record_.cyclesCompleted;
    const long long failures = record_.failureReports;
    std::fprintf(log_,
                 "summary: %d cycle%s completed, %lld failure%s reported; %s machine time, %s wall time\n",
                 cycles, cycles == 1 ? "" : "s", failures, failures == 1 ? "" : "s",
                 clockText(virtualSeconds).c_str(), clockText(wallSeconds).c_str());
    flushLog();
}

void SessionWatch::noteEnd(const std::string& endTime) {
    record_.endTime = endTime;
    record_.settingsAtEnd = settings_;
}

bool SessionWatch::testRunning(const vpc::Screen& screen) const {
    // An active section waiting at a prompt is not testing, so a notice before the test or a pause
    // after a failure does not count as running.
    return sectionActive_ && !promptShown(screen);
}

double SessionWatch::secondsLeftInCycle(const vpc::Screen& screen) const {
    // -1 means no estimate. The check also protects the lookup in cost, which needs a memory
    // number from 0 to 2.
    if (!sectionActive_ || memory_ < 0)
        return -1;
    auto cost = [&](int memory) {
        const vpc::SectionKind kinds[] = {vpc::SectionKind::base, vpc::SectionKind::expanded,
                                          vpc::SectionKind::extended};
        return vpc::sectionSeconds(config_, kinds[memory]);
    };
    // The rest of this section, from its progress: the values count down
    // from the top of the memory to 0, first while writing, then reading.
    double fraction = 0;
    bool reading = false;
    int value = 0;
    if (progressOf(screen, reading, value)) {
        // The highest value the progress line is taken to count down from, in KB. The floor of 1
        // keeps the division below from meeting zero or a negative size on a small machine.
        const double top = memory_ == 0   ? std::max(1.0, double(config_.ramK) - 64)
                           : memory_ == 1 ? std::max(1.0, double(config_.emsPages) * 16 - 16)
                                          : std::max(1.0, double(config_.extendedK) - 4);
        const double done = std::clamp((top - value) / top, 0.0, 1.0);
        // Writing is the first half of the work and reading the second. With 640 KB of base memory
        // the top is 576; at 288 while reading, half the pass is done, the fraction is 0.75 and a
        // quarter of the cost is left.
        fraction = reading ? 0.5 + done / 2 : done / 2;
    }
    double left = cost(memory_) * (1 - fraction);
    // The sections still to come in this cycle: extended, expanded, base.
    const int order[] = {2, 1, 0};
    const int bits[] = {1, 2, 4};  // base, expanded, extended in the mask
    // Turns true once the loop has passed the current section, so sections before it, and the
    // current one itself, add nothing more. In expanded memory with all three asked for, just base
    // can still be added.
    bool after = false;
    for (int m : order) {
        if (after && (mask_ & bits[m]) != 0) {
            // Expanded memory adds no time once base memory has been tested in this run, or
            // without expanded pages; base adds none after a section was found untestable.
            const bool skipped =
                (m == 1 && (baseTested_ || !config_.emsPages)) || (m == 0 && baseUntestable_);
            if (!skipped)
                left += cost(m);
        }
        if (m == memory_)
            after = true;
    }
    return left;
}

std::string SessionWatch::statusRow(const vpc::Screen& screen, double wallSeconds, int columns) const {
    // At least one column, because a negative count would turn into a huge unsigned width.
    const size_t width = size_t(std::max(columns, 1));
    // An output error takes the whole row, so it stays in view for the rest of the run.
    if (!outputError_.empty())
        return outputError_.substr(0, width);
    std::string row = "Elapsed " + clockText(wallSeconds);
    if (cycle_ > 0)
        row += "  Cycle " + std::to_string(cycle_) +
               (repeatCount_ ? " of " + std::to_string(repeatCount_) : " (continuous)");
    row += "  Errors " + std::to_string(record_.failureReports);
    if (testRunning(screen) && memory_ >= 0) {
        row += std::string("  Testing ") + kMemoryNames[memory_];
        const double left = secondsLeftInCycle(screen);
        // Machine seconds divided by the speed give wall seconds: 120 left at speed 4 shows as 30
        // seconds. Without a positive speed there is no such ratio, so the machine time is shown
        // and named as such.
        if (left >= 0)
            row += speed_ > 0 ? "  ~" + clockText(left / speed_) + " left in cycle"
                              : "  ~" + clockText(left) + " machine time left";
    }
    // Cut and never padded, so a caller drawing over a longer row must clear the remainder itself.
    if (row.size() > width)
        row.resize(width);
    return row;
}

}  // namespace host
