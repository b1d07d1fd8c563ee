#include "host/terminal/terminal_render.h"

#include "host/output/cp437.h"

namespace host {

uint8_t cursesColourOf(uint8_t pcColour) {
    // black, blue, green, cyan, red, magenta, brown (yellow), light grey (white)
    static constexpr uint8_t kCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kCurses[pcColour & 7];
}

CellLook cellLook(vpc::Cell cell, uint8_t videoMode) {
    CellLook look;
    const uint8_t a = cell.attribute;
    look.glyph = cp437Glyph(cell.character);
    look.bold = (a & 0x08) != 0;
    look.blink = (a & 0x80) != 0;
    if (videoMode == 7) {
        // Monochrome display adapter: only a few attribute patterns differ.
        const uint8_t pattern = a & 0x77;
        if (pattern == 0x00) {
            look.glyph = U' ';  // non-display
            look.bold = look.blink = false;
        } else if (pattern == 0x70) {
            look.reverse = true;
        } else if ((a & 0x07) == 0x01) {
            look.underline = true;
        }
        return look;
    }
    look.foreground = cursesColourOf(a & 0x07);
    look.background = cursesColourOf((a >> 4) & 0x07);
    return look;
}

}  // namespace host
