// Batch key scripts: text to the keys the virtual keyboard delivers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vpc/virtual_pc.h"

namespace host {

// Parses a whole script. On a bad script returns false with a one-line
// reason in error (keys then holds whatever was read so far), named as
// "key script, character N" or, with a source name (a file's), "NAME,
// line L, column C".
bool parseKeyScript(std::string_view script, std::vector<vpc::ScriptKey>& keys, std::string& error,
                    const std::string& sourceName = "");

// The key a printable ASCII character (20h-7Eh) is typed with on a US
// keyboard; false for any other byte.
bool keyForCharacter(char c, vpc::Key& key);

// The key a {Name} stands for (name without braces, any case); false when
// there is no such name. {Wait N} is not a key and is handled by the parser.
bool keyForName(std::string_view name, vpc::Key& key);

}  // namespace host
