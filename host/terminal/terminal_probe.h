// Checks on the terminal made before curses takes it over.
#pragma once

namespace host {

enum class TerminalFitness {
    usable,
    unknown,          // terminfo does not describe TERM
    noCursorAddress,  // it does, but cannot place the cursor (dumb, a printing terminal)
};

// What terminfo says of the terminal type in TERM. Asked before curses
// starts, because a curses start-up that fails leaves memory behind and
// cannot be retried.
TerminalFitness probeTerminal();

}  // namespace host
