// How one cell of the PC's text page looks on a curses terminal.
#pragma once

#include <cstdint>

#include "vpc/virtual_pc.h"

namespace host {

struct CellLook {
    char32_t glyph = U' ';
    uint8_t foreground = 7;  // curses colour numbers, COLOR_BLACK..COLOR_WHITE
    uint8_t background = 0;
    bool bold = false;  // the PC's high intensity
    bool blink = false;
    bool underline = false;
    bool reverse = false;
    bool operator==(const CellLook&) const = default;
};

// Text modes: 7 is the monochrome adapter (its attributes mean underline,
// reverse and non-display rather than colours); every other mode is read
// as colour text.
CellLook cellLook(vpc::Cell cell, uint8_t videoMode);

// The curses colour of a PC colour 0-7 (the PC orders blue, green, red as
// bits 0, 1, 2; curses orders red, green, blue).
uint8_t cursesColourOf(uint8_t pcColour);

}  // namespace host
