// Runs the memsift binary in batch mode and reads back what it left:
// exit status, final screen, trace and standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct MemsiftRun {
    int status = -1;                  // exit status; -1 when killed or not run
    std::vector<std::string> screen;  // 25 rows as written by --screen (UTF-8, trailing blanks removed)
    std::vector<std::string> trace;   // JSON Lines, one event each
    std::string errors;               // standard error

    // Row r, or "" when the screen has fewer rows.
    std::string row(int r) const;
    // Row r cut to its first `columns` characters, trailing blanks removed.
    std::string rowPrefix(int r, int columns) const;
    // The trace lines whose "event" is the name.
    std::vector<std::string> events(const std::string& name) const;
};

// memsift [the harness's --screen/--trace, --keys KEYS when given] ARGS...
// ARGS may start with host options (--machine pc) and go on with program
// words. Standard input is empty (not a terminal). A run that takes longer
// than timeoutSeconds is killed.
MemsiftRun runMemsift(const std::vector<std::string>& args, const std::optional<std::string>& keys = "",
                      int timeoutSeconds = 120);

// Whether this build runs MEMSIFT.COM on the emulated processor (asked once).
bool cpuModeHere();
// The ways to run the program here: natively ({}), and with --cpu where it can.
std::vector<std::vector<std::string>> modes();
// first, then more.
std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& more);

// The run's one end event, or a note of how many there were.
std::string endEvent(const MemsiftRun& run);
// Whether the run ended once, and as how ("exit", "crash", ...).
bool endedAs(const MemsiftRun& run, const std::string& how);
// The final screen as one text, a line per row.
std::string screenText(const MemsiftRun& run);
// A field of a trace line as text (strings without their quotes), "" when absent.
std::string traceField(const std::string& event, const std::string& name);
// Word i of the pattern from a seed, from its definition: multiply by
// 0E5Dh, keep 16 bits, rotate left by one.
uint16_t patternWord(uint16_t seed, int index);

// Lines of a reference screen file under tests/e2e/screens/.
std::vector<std::string> referenceScreen(const std::string& name);

// Reference lines may hold {RPI}, which matches an index printed with one
// decimal (digits, point, digit). Gives the matched index through rpi.
bool matchesReference(const std::string& shown, const std::string& reference, double* rpi = nullptr);

// Code page 437 text (box characters as bytes) as the host shows it in UTF-8.
std::string cp437(const std::string& bytes);

}  // namespace e2e
