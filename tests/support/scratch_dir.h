// A folder for the files one test process writes (programs, profiles,
// redirected streams), made on first use and removed when the process
// ends, so that runs side by side never share one and none is left behind.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

class ScratchDir {
public:
    ScratchDir() {
        char pattern[] = "/tmp/memsift-test-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// name inside this process's scratch folder.
inline std::string scratchPath(const std::string& name) {
    static const ScratchDir dir;
    return dir.path() + "/" + name;
}

}  // namespace test_support
