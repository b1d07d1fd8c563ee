// Which COM program --cpu runs, and what a build without the emulator or
// without its own MEMSIFT.COM answers: one line, and exit 69, not 64.
#include <gtest/gtest.h>

#include <fstream>

#include "host/com_program.h"
#include "host/exit_status.h"
#include "host/input/host_options.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(ComProgram, WhatABuildLacksIsUnavailableAndABadPathIsBadInput) {
    const std::string program = test_support::scratchPath("tiny.com");
    std::ofstream(program, std::ios::binary) << std::string("\xB8\x00\x4C\xCD\x21", 5);  // exit 0
    const std::string missing = test_support::scratchPath("not-built.com");
    // Paths by pointer: the strings are made once, outside the table.
    const std::string none;
    struct Case {
        const char* name;
        bool emulator;
        const std::string* builtCom;
        const std::string* comPath;  // null: no --com
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"no emulator", false, &program, nullptr, host::kStatusUnavailable, "no processor emulator"},
        {"no emulator, --com given", false, &program, &program, host::kStatusUnavailable,
         "no processor emulator"},
        {"no program built", true, &none, nullptr, host::kStatusUnavailable, "this build has no MEMSIFT.COM"},
        {"program not built yet", true, &missing, nullptr, host::kStatusUnavailable, "has not been built"},
        {"--com where the build has none", true, &none, &program, host::kStatusOk, ""},
        {"--com missing", true, &program, &missing, host::kStatusBadInput, "not a readable file"},
        {"the built one", true, &program, nullptr, host::kStatusOk, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const host::CpuModeParts parts{c.emulator, *c.builtCom};
        host::HostOptions options;
        if (c.comPath)
            options.comPath = *c.comPath;
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_EQ(host::loadComProgram(options, parts, bytes, error), c.status);
        if (c.status == host::kStatusOk) {
            EXPECT_EQ(bytes.size(), 5u);
            EXPECT_TRUE(error.empty()) << error;
        } else {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        }
    }
}

}  // namespace
