#include "host/output/output_errors.h"

#include <cerrno>
#include <cstring>

namespace host {

void OutputErrors::failed(const std::string& output, int error) {
    failed(output, std::strerror(error != 0 ? error : EIO), error == EPIPE);
}

void OutputErrors::failed(const std::string& output, const std::string& reason, bool readerGone) {
    if (hasFailed(output))
        return;
    outputs_.push_back(output);
    if (readerGone && output.find("standard output") != std::string::npos)
        return;  // its reader has gone: nothing to tell, no one to tell it to
    lines_.push_back(output + ": write failed: " + reason);
    if (listener_)
        listener_(lines_.back());
    if (sayAtOnce_)
        sayRemaining();
}

bool OutputErrors::wrote(std::FILE* file, const std::string& output, bool ok) {
    int error = ok ? 0 : errno;
    if (ok) {
        errno = 0;
        if (std::fflush(file) == 0 && !std::ferror(file))
            return true;
        error = errno;
    }
    failed(output, error);
    return false;
}

bool OutputErrors::hasFailed(const std::string& output) const {
    for (const std::string& o : outputs_) {
        if (o == output)
            return true;
    }
    return false;
}

void OutputErrors::sayRemaining() {
    for (; said_ < lines_.size(); ++said_)
        std::fprintf(stderr, "memsift: %s\n", lines_[said_].c_str());
}

std::string outputName(const char* option, const std::string& path) {
    if (path == "-")
        return std::string(option) + " - (standard output)";
    return std::string(option) + " " + path;
}

}  // namespace host
