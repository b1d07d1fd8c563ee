// Checks on the terminal made before curses takes it over.
#pragma once

namespace host {

// Whether terminfo describes the terminal type in TERM. Asked before
// curses starts, because a curses start-up that fails leaves memory behind
// and cannot be retried.
bool terminalTypeKnown();

}  // namespace host
