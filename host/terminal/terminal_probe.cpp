#include "host/terminal/terminal_probe.h"

#include <unistd.h>

#include <curses.h>
// term.h defines short macros (bell, lines, columns), so it stays in this file.
#include <term.h>

namespace host {

TerminalFitness probeTerminal() {
    int status = 0;
    TERMINAL* saved = cur_term;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK)
        return TerminalFitness::unknown;
    // A full-screen display needs cursor addressing (terminfo "cup").
    const char* cup = tigetstr("cup");
    const bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(set_curterm(saved));
    return addressable ? TerminalFitness::usable : TerminalFitness::noCursorAddress;
}

}  // namespace host
