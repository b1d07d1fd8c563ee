// The report page's markup: every text that goes into it through esc, so
// that nothing a run wrote (a command line, a crash reason, a report line)
// can open a tag.
#pragma once

#include <string>

namespace host {
namespace page {

inline std::string esc(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace page
}  // namespace host
