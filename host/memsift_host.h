// The memsift command as a whole: what main() runs.
#pragma once

#include <string>
#include <vector>

namespace host {

// Runs memsift with argv[1..]; returns the exit status (0, 64 or 70).
// stdinIsTerminal decides batch mode when no key script is named.
int runMemsift(const std::vector<std::string>& arguments, bool stdinIsTerminal);

}  // namespace host
