// A whole file as bytes, "" when it cannot be read: for the tests that
// check what a run wrote.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace test_support
