// Terminal input to the keys a PC keyboard would have given: the BIOS scan
// and character codes that INT 16h function 00h returns on a US keyboard.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vpc/virtual_pc.h"

namespace host {

// One item read from the terminal: a character (curses get_wch returned OK)
// or a curses key code (KEY_CODE_YES).
struct TerminalInput {
    bool isKeyCode = false;
    int code = 0;
};

// Ctrl+] (group separator): leaves the run at once. Never reaches the program.
inline constexpr int kEscapeHatchCharacter = 0x1D;

// Key codes that curses assigns at run time to keys described only by
// extended terminfo names (Ctrl+arrows and the like), with the PC key each is.
using ExtraKeyCodes = std::vector<std::pair<int, vpc::Key>>;

// The extended terminfo key names worth asking curses about, and their PC keys.
struct ExtraKeyName {
    const char* name;
    vpc::Key key;
};
const std::vector<ExtraKeyName>& extraKeyNames();

// The PC key for a terminal input, or nothing when the PC keyboard has no
// such key (or INT 16h function 00h would not report it).
std::optional<vpc::Key> pcKeyFor(TerminalInput input, const ExtraKeyCodes& extra = {});

bool isEscapeHatch(TerminalInput input);

// What followed an Esc in the same burst from the terminal, when curses did
// not know the sequence: the xterm-style sequences of keys with Shift, Ctrl
// or Alt (CSI 1;5D is Ctrl+Left, CSI 15;2~ Shift+F5) or Esc and one
// character (Alt+key). Nothing for a sequence the PC keyboard has no key for;
// such a sequence must then be dropped, never typed as Esc and garbage.
std::optional<vpc::Key> pcKeyForEscapeSequence(std::string_view afterEscape);

// True once afterEscape holds a whole sequence (or cannot become one).
bool escapeSequenceComplete(std::string_view afterEscape);

}  // namespace host
