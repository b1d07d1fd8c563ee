#include "host/terminal_probe.h"

#include <unistd.h>

#include <curses.h>
// term.h defines short macros (bell, lines, columns), so it stays in this file.
#include <term.h>

namespace host {

bool terminalTypeKnown() {
    int status = 0;
    TERMINAL* saved = cur_term;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK)
        return false;
    del_curterm(set_curterm(saved));
    return true;
}

}  // namespace host
