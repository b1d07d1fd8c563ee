// memsift --from-echo: what MEMSIFT sent to a printer or serial port on a
// real PC, read from a capture, standard input or the serial line itself,
// into the log, the report page, the summary line and the exit status that
// a run on the virtual PC gives.
#pragma once

#include <string>
#include <vector>

#include "host/input/host_options.h"

namespace host {

// arguments: argv[1..], for the log and the page.
int runFromEcho(const HostOptions& options, const std::vector<std::string>& arguments);

// The choice (1 + index into kBoardChoices) a board code names, "XT640" or
// "BXT640" in any case; 0 for none.
int boardChoiceOfCode(const std::string& code);

}  // namespace host
