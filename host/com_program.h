// MEMSIFT.COM for CPU mode: which file, read and checked before the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct HostOptions;

// Reads the COM program that --cpu runs (--com PATH, or the one the build
// made). On failure returns the exit status (64 for a bad --com path, 69
// when this build cannot run or has no program) with a one-line reason.
int loadComProgram(const HostOptions& options, std::vector<uint8_t>& program, std::string& error);

// Reads the floppy image --boot names: 1,474,560 bytes (1.44 MB) with a
// boot sector's signature. 64 with a one-line reason when it is not one.
int loadBootImage(const std::string& path, std::vector<uint8_t>& image, std::string& error);

// The program the build made, for a run on the emulated processor; empty
// where this build cannot run it (tests and benchmarks).
std::vector<uint8_t> builtComProgram();

// What a build may lack for CPU mode.
struct CpuModeParts {
    bool emulator;         // the processor emulator can be loaded
    std::string builtCom;  // the program the build made; empty: none
};
// Where --cpu finds MEMSIFT.COM: beside the installed binary first
// (BIN/../share/memsift/MEMSIFT.COM), then in the build tree it was built
// in. where: "installed", "build tree" or "" when neither has it.
struct ComLocation {
    std::string path;
    std::string where;
};
ComLocation findComProgram();
// A profile shipped with memsift, by its name without .toml: beside the
// installed binary (BIN/../share/memsift/profiles), else in the source tree
// it was built from; "" when there is none or the name is a file or path.
std::string findNamedProfile(const std::string& name);
// The names of the profiles findNamedProfile finds, sorted.
std::vector<std::string> namedProfiles();

CpuModeParts thisBuildsCpuModeParts();
// The same against the given parts.
int loadComProgram(const HostOptions& options, const CpuModeParts& parts, std::vector<uint8_t>& program,
                   std::string& error);

}  // namespace host
