#include "host/input/input_file.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace host {

bool readInputStream(std::FILE* in, std::string& text, std::string& why) {
    text.clear();
    char chunk[16384];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, in);
        text.append(chunk, n);
        if (text.size() > kMaxInputBytes) {
            why = "larger than 1 MB";
            return false;
        }
        if (n < sizeof chunk)
            break;
    }
    if (std::ferror(in)) {
        why = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool readInputFile(const std::string& path, std::string& text, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "is a folder, not a file";
        return false;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        why = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
    }
    const bool ok = readInputStream(in, text, why);
    std::fclose(in);
    return ok;
}

}  // namespace host
