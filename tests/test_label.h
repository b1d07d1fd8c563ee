// What gtest prints for a test case's parameter becomes part of the CTest
// name, so each parameter record prints one short, plain line of its own.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace testlabel {

// Control bytes escaped, and ';' (a CMake list separator) too.
inline std::string shown(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F || c == ';') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Words as a command line shows them; an empty word as ''.
inline std::string words(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& w : list) {
        if (!out.empty())
            out += ' ';
        out += w.empty() ? std::string("''") : shown(w);
    }
    return out;
}

}  // namespace testlabel
