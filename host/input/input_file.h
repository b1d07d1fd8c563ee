// Text inputs the user names (key scripts, profiles), read with a bound: a
// folder, an unreadable file or an endless device is refused, never read
// without limit.
#pragma once

#include <cstdio>
#include <string>

namespace host {

inline constexpr size_t kMaxInputBytes = 1024 * 1024;

// Reads all of path; false with why ("is a folder", "cannot read ...",
// "larger than 1 MB") otherwise.
bool readInputFile(const std::string& path, std::string& text, std::string& why);

// Reads all of an open stream (standard input) with the same bound.
bool readInputStream(std::FILE* in, std::string& text, std::string& why);

}  // namespace host
