// Small text pieces the log, the report page and the board list share.
#pragma once

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace host {

// printf into a std::string (at most 255 characters).
template <typename... Values>
std::string formatted(const char* pattern, Values... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// "1:02:03" or "2:03".
inline std::string clockText(double seconds) {
    const long s = static_cast<long>(std::max(0.0, seconds) + 0.5);
    return s >= 3600 ? formatted("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60)
                     : formatted("%ld:%02ld", s / 60, s % 60);
}

// The local time as the log and the page give it: "2027-01-05 03:40:00 +0000".
inline std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    char text[64];
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

}  // namespace host
