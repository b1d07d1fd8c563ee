// Numbers as users write them on the command line and in profiles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Hexadecimal with an optional 0x prefix or h suffix (not both), any case.
// False when it is not such a number or exceeds max.
bool parseHexNumber(std::string_view text, uint64_t max, uint64_t& value);

// Plain decimal digits. False when it is not such a number or exceeds max.
bool parseDecimalNumber(std::string_view text, uint64_t max, uint64_t& value);

// Decimal, or hexadecimal when it carries the 0x prefix or h suffix.
bool parseNumber(std::string_view text, uint64_t max, uint64_t& value);

// Uppercase hexadecimal with the h suffix, a leading 0 before a letter
// ("0A000h"), as messages write addresses; negative values get a minus.
std::string hexText(int64_t value);

// User text made safe for a one-line message: control bytes shown as '?'.
std::string shownText(std::string_view text);

}  // namespace host
