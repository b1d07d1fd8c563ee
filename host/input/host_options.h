// Everything the `memsift` command line asks for, parsed but not yet acted on.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vpc/fault.h"
#include "vpc/machine_config.h"

namespace host {

// The key combination that ends a terminal run at once, as --help names it
// (the terminal reads it as character 1Dh).
inline constexpr const char* kEscapeHatchName = "Ctrl+]";

struct HostOptions {
    std::string machine = "at";             // preset name or profile path, as given
    std::vector<std::string> sets;          // FIELD=VALUE, in the order given
    std::vector<std::string> faultSpecs;    // as given
    std::optional<std::string> keys;        // --keys SCRIPT
    std::optional<std::string> keysFile;    // --keys-file PATH, "-" standard input
    std::optional<std::string> screenPath;  // "-" standard output
    std::optional<std::string> tracePath;
    std::optional<std::string> logPath;     // --log: the readable session log, appended to
    std::optional<std::string> bootPath;    // --boot: a floppy image to start from, with --cpu
    std::optional<std::string> reportPath;  // --report: the HTML report page, written at the end
    std::string portPaths[4];               // COM1, COM2, LPT1, LPT2; empty: not attached
    std::optional<std::string> wavPath;
    bool mute = false;
    bool quiet = false;                  // --quiet: no summary or progress line
    bool cpu = false;                    // --cpu: MEMSIFT.COM on the emulated processor
    std::optional<std::string> comPath;  // --com PATH
    double speed = 1.0;                  // virtual seconds per wall second
    bool speedMax = false;               // flat out: --speed max, or batch without --speed
    bool speedGiven = false;
    // --from-echo: read a real PC's echo instead of running the virtual PC.
    std::optional<std::string> echoPath;   // "-" standard input
    std::optional<std::string> boardCode;  // --board: the chip grids' board for reports naming none
    double idleSeconds = 0;                // --idle: a live read ends after this much silence; 0 never
    int baud = 9600;                       // --baud: a serial device's speed
    bool baudGiven = false, idleGiven = false;
    bool machineGiven = false;
    bool listMachines = false;
    bool listBoards = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // the program's own words (entries 1..n)

    // Filled in from the above once it has been checked.
    vpc::MachineConfig config;
    std::vector<vpc::Fault> faults;
    bool batch = false;

    // A key script was named; batch mode also follows from standard input
    // not being a terminal, which only the caller can tell.
    bool keysGiven() const { return keys.has_value() || keysFile.has_value(); }
};

// Parses argv[1..]. Host options end at a bare "--" or at the first argument
// that does not begin with "--"; it and the rest are the program's words.
// On bad options returns false with a one-line reason in error.
bool parseCommandLine(const std::vector<std::string>& arguments, HostOptions& options, std::string& error);

// The --help text.
std::string helpText();

}  // namespace host
