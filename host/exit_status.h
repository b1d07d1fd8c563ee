// The exit statuses of memsift (sysexits.h names them).
#pragma once

#include <cstdio>
#include <string>

namespace host {

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusFailures = 1;      // the program reported failures, or refused to run
inline constexpr int kStatusBadInput = 64;     // EX_USAGE: a bad option, profile, fault, script or path
inline constexpr int kStatusUnavailable = 69;  // EX_UNAVAILABLE: --cpu, but this build cannot run MEMSIFT.COM
inline constexpr int kStatusCrash = 70;        // EX_SOFTWARE: the virtual machine crashed
inline constexpr int kStatusOutputError = 74;  // EX_IOERR: an output (trace, log, screen, WAV, port) failed
inline constexpr int kStatusSignalBase = 128;  // + the signal that ended a terminal run

// Bad input's one line on standard error, and its status.
inline int badInput(const std::string& message) {
    std::fprintf(stderr, "memsift: %s\n", message.c_str());
    return kStatusBadInput;
}

}  // namespace host
