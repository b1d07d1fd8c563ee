// `memsift` full-screen in a terminal: the PC's text page drawn with curses,
// terminal keys typed into the machine, virtual time paced to the wall
// clock, the speaker played live.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vpc/virtual_pc.h"

namespace host {

class SessionWatch;

struct TerminalSettings {
    double speed = 1.0;  // virtual seconds per wall second; 0 or less: flat out
    bool mute = false;   // no live sound
    // Where the speaker stands now (on, and its tone); empty: never sounds.
    std::function<bool(double& frequencyHz)> speakerSounding;
    // The session's state for the status row below the PC's screen; null: no row.
    SessionWatch* watch = nullptr;  // told how the run ended, too
    std::string notice;             // shown on the status row until the first test starts
    // CPU mode: the COM program to run on the emulated processor; null: the native build.
    const std::vector<uint8_t>* comProgram = nullptr;
    const std::vector<uint8_t>* bootImage = nullptr;  // --boot: the floppy the machine starts from
    vpc::RunResult* result = nullptr;                 // told how the run ended, when not null
};

// Runs the program on the machine, full-screen on the terminal of standard
// input and output, until it ends, the user presses Ctrl+] or a signal
// asks to stop. The terminal is given back as it was in every case. Returns
// the process exit status: 0, 70 after a crash of the machine (the caller
// says why: settings.result), 128 + the signal number after SIGINT, SIGTERM or SIGHUP,
// 64 when standard input or output is not a usable terminal.
int runTerminal(vpc::VirtualPc& pc, const TerminalSettings& settings, const std::vector<std::string>& words);

struct HostOptions;

// The host's entry to the terminal mode: the machine built and set up from
// the options (faults, ports, trace, WAV), the words as VirtualPc::run takes
// them (entry 0 the program's name). Paces at --speed and plays the speaker
// unless --mute; returns the process exit status as runTerminal does.
int runInteractive(vpc::VirtualPc& pc, const HostOptions& options, const std::vector<std::string>& words,
                   SessionWatch* watch, const std::string& notice, const std::vector<uint8_t>* comProgram,
                   const std::vector<uint8_t>* bootImage, vpc::RunResult* result);

}  // namespace host
