// The host's outputs (trace, log, screen, WAV, echo ports, standard output):
// the first failure of each is said once, in the system's words, and the run
// ends with kStatusOutputError. A reader that closed standard output early
// (`memsift ... | head -n 1`) is not a failure: the run ends quietly.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace host {

class OutputErrors {
public:
    // Batch says each failure on standard error at once; the terminal keeps
    // the lines until its screen is gone.
    explicit OutputErrors(bool sayAtOnce) : sayAtOnce_(sayAtOnce) {}

    // output names it as the user gave it: "--log /mnt/x.log", "standard output".
    void failed(const std::string& output, int error);
    void failed(const std::string& output, const std::string& reason, bool readerGone = false);
    // After a write and flush to file: true when both went through (ok is the
    // write's own result); otherwise the failure is noted.
    bool wrote(std::FILE* file, const std::string& output, bool ok);
    bool hasFailed(const std::string& output) const;
    bool any() const { return !lines_.empty(); }
    // Says on standard error what has not been said yet.
    void sayRemaining();
    // Told of each failure as it happens (the terminal's status row and the log).
    void setListener(std::function<void(const std::string&)> listener) { listener_ = std::move(listener); }

private:
    bool sayAtOnce_;
    std::vector<std::string> outputs_, lines_;
    size_t said_ = 0;
    std::function<void(const std::string&)> listener_;
};

// "--trace PATH", or "standard output" for "-".
std::string outputName(const char* option, const std::string& path);

}  // namespace host
