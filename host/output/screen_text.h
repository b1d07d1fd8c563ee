// The final screen and the event trace as the host writes them out.
#pragma once

#include <string>

#include "vpc/trace.h"
#include "vpc/virtual_pc.h"

namespace host {

// 25 lines, each the row's 80 cells as UTF-8 (code page 437 glyphs),
// trailing blanks removed, each ending in "\n".
std::string screenText(const vpc::Screen& screen);

// One JSON object on one line (no line end): tick, event, then the fields.
std::string traceLine(const vpc::TraceEvent& event);

// A character as UTF-8.
void appendUtf8(std::string& out, char32_t c);

}  // namespace host
