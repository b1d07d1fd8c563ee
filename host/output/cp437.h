// Code page 437 as the glyphs the PC's character generator draws, in Unicode.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

// The glyph of a code: 00h and FFh show blank, 01h-1Fh and 7Fh their
// graphic symbols (the display draws glyphs, not control functions).
char32_t cp437Glyph(uint8_t code);

// The code whose glyph this is, for typing characters outside ASCII.
std::optional<uint8_t> cp437CodeOf(char32_t glyph);

}  // namespace host
