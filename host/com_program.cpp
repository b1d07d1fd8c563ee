#include "host/com_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/exit_status.h"
#include "host/input/host_options.h"
#include "vpc/floppy_formats.h"
#include "vpc/virtual_pc.h"

namespace host {

namespace {

#ifdef MEMSIFT_DEFAULT_COM
constexpr const char* kBuiltCom = MEMSIFT_DEFAULT_COM;
#else
constexpr const char* kBuiltCom = "";
#endif

bool regularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The folder of the running binary, from the kernel rather than argv[0].
std::string binaryFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    std::string text(path, size_t(n));
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? "" : text.substr(0, slash);
}

}  // namespace

ComLocation findComProgram() {
    const std::string folder = binaryFolder();
    if (!folder.empty()) {
        const std::string installed = folder + "/../share/memsift/MEMSIFT.COM";
        if (regularFile(installed))
            return {installed, "installed"};
    }
    if (regularFile(kBuiltCom))
        return {kBuiltCom, "build tree"};
    return {kBuiltCom, ""};
}

std::vector<std::string> namedProfiles() {
    std::vector<std::string> names;
    std::vector<std::string> folders;
    if (const std::string folder = binaryFolder(); !folder.empty())
        folders.push_back(folder + "/../share/memsift/profiles");
    folders.push_back(MEMSIFT_SOURCE_PROFILES);
    for (const std::string& folder : folders) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string file = entry.path().filename().string();
            if (file.size() <= 5 || file.compare(file.size() - 5, 5, ".toml") != 0)
                continue;
            const std::string name = file.substr(0, file.size() - 5);
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        // The installed ones stand for the package: the source tree's only without them.
        if (!names.empty())
            break;
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string findNamedProfile(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || regularFile(name))
        return "";
    const std::string folder = binaryFolder();
    if (!folder.empty()) {
        const std::string installed = folder + "/../share/memsift/profiles/" + name + ".toml";
        if (regularFile(installed))
            return installed;
    }
    const std::string source = std::string(MEMSIFT_SOURCE_PROFILES) + "/" + name + ".toml";
    return regularFile(source) ? source : "";
}

CpuModeParts thisBuildsCpuModeParts() {
    return CpuModeParts{vpc::VirtualPc::canRunCom(), findComProgram().path};
}

int loadComProgram(const HostOptions& options, std::vector<uint8_t>& program, std::string& error) {
    return loadComProgram(options, thisBuildsCpuModeParts(), program, error);
}

int loadBootImage(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    const std::string name = "--boot " + path;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = name + ": not a readable file; wants a floppy image, e.g. --boot memsift.img";
        return kStatusBadInput;
    }
    const vpc::FloppyFormat* format = vpc::floppyFormatOfSize(size_t(info.st_size));
    if (!format) {
        error = name + ": " + std::to_string(info.st_size) +
                " bytes; a floppy image has 368,640 (360 KB), 737,280 (720 KB), 1,228,800 (1.2 MB) or "
                "1,474,560 (1.44 MB)";
        return kStatusBadInput;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        error = name + ": cannot be opened for reading";
        return kStatusBadInput;
    }
    image.resize(format->bytes);
    const size_t got = std::fread(image.data(), 1, image.size(), in);
    std::fclose(in);
    if (got != image.size()) {
        error = name + ": could not be read whole";
        return kStatusBadInput;
    }
    if (image[510] != 0x55 || image[511] != 0xAA) {
        error = name + ": no boot sector (its last two bytes are not 55h AAh)";
        return kStatusBadInput;
    }
    return kStatusOk;
}

std::vector<uint8_t> builtComProgram() {
    HostOptions options;
    options.cpu = true;
    std::vector<uint8_t> bytes;
    std::string error;
    if (loadComProgram(options, bytes, error) != kStatusOk)
        bytes.clear();
    return bytes;
}

int loadComProgram(const HostOptions& options, const CpuModeParts& parts, std::vector<uint8_t>& program,
                   std::string& error) {
    if (!parts.emulator) {
        error = "--cpu: this build has no processor emulator (install libunicorn-dev and build again)";
        return kStatusUnavailable;
    }
    const bool given = options.comPath.has_value();
    const std::string path = given ? *options.comPath : parts.builtCom;
    const std::string name = given ? "--com " + path : "--cpu";
    if (!given && path.empty()) {
        error =
            "--cpu: this build has no MEMSIFT.COM (it needs bcc, bin86 and elks-libc); "
            "give one with --com PATH";
        return kStatusUnavailable;
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = given
                    ? name + ": not a readable file; wants the path of a COM program, e.g. --com MEMSIFT.COM"
                    : "--cpu: " + path + " has not been built (cmake --build ... --target memsift_com)";
        return given ? kStatusBadInput : kStatusUnavailable;
    }
    if (size_t(info.st_size) > vpc::kMaxComProgramBytes || info.st_size == 0) {
        error = name + ": " + std::to_string(info.st_size) +
                " bytes; a COM program has 1 to 65,277 (with its prefix and a stack word it must fit the "
                "65,535 bytes the program moves)";
        return kStatusBadInput;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        error = name + ": cannot be opened for reading";
        return given ? kStatusBadInput : kStatusUnavailable;
    }
    program.resize(size_t(info.st_size));
    const size_t got = std::fread(program.data(), 1, program.size(), in);
    std::fclose(in);
    if (got != program.size()) {
        error = name + ": could not be read whole";
        return given ? kStatusBadInput : kStatusUnavailable;
    }
    return kStatusOk;
}

}  // namespace host
