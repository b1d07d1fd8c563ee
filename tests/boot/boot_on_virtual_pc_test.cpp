// memsift.img started on the virtual PC's emulated processor (--cpu
// --boot): the boot sector, the loader and the program it loads run under
// the machine's strict rules and every fault kind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct MemsiftRun {
    int status = -1;
    std::string screen, errors, trace;
};

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

MemsiftRun memsift(const std::vector<std::string>& args) {
    static int n = 0;
    const std::string base = test_support::scratchPath("run" + std::to_string(++n));
    std::string command =
        std::string(MEMSIFT_BINARY) + " --screen " + base + ".screen --trace " + base + ".trace";
    for (const std::string& a : args)
        command += " " + quoted(a);
    command += " 2>" + base + ".err";
    const int raw = std::system(command.c_str());
    MemsiftRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.screen = test_support::readFile(base + ".screen");
    r.errors = test_support::readFile(base + ".err");
    r.trace = test_support::readFile(base + ".trace");
    return r;
}

// The trace's failure notes, one line each, without their ticks.
std::string failures(const MemsiftRun& r) {
    std::string out;
    std::istringstream in(r.trace);
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"event\":\"failure\"") == std::string::npos)
            continue;
        out += line.substr(line.find("\"event\"")) + "\n";
    }
    return out;
}

class BootOnVirtualPc : public testing::Test {
protected:
    void SetUp() override {
        if (memsift({"--cpu", "--keys", ""}).status == 69)
            GTEST_SKIP() << "this build cannot run MEMSIFT.COM";
    }
};

// A fault is reported exactly as the program started from DOS reports it,
// on the same machine (one without expanded memory: a booted floppy has no
// manager), in every memory the floppy's machine has.
TEST_F(BootOnVirtualPc, FaultsAreReportedAsTheDosStartedProgramReportsThem) {
    struct Case {
        std::vector<std::string> args;
        const char* keys;
    } cases[] = {
        {{"--machine", "at-type3", "--fault", "base:50000:0004"}, "2"},
        {{"--machine", "at-type3", "--fault", "ext:150000:8000"}, "4"},
        {{"--machine", "at-type3", "--fault", "parity:base:50010"}, "2"},
        {{"--machine", "at-type3", "--fault", "base:60000:0001:stuck1"}, "Q2x"},
        // The 8088 machines: the loader and MEMSIFT.COM are 8086 code.
        {{"--machine", "xt", "--set", "ems_pages=0", "--fault", "base:50000:0004"}, "2"},
        {{"--machine", "pc", "--fault", "base:1FFFF:8001:stuck0:2"}, "Q2"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> dos = {"--cpu", "--keys", c.keys};
        dos.insert(dos.end(), c.args.begin(), c.args.end());
        std::vector<std::string> boot = dos;
        boot.insert(boot.begin() + 1, {"--boot", MEMSIFT_FLOPPY});
        const MemsiftRun fromDos = memsift(dos), booted = memsift(boot);
        SCOPED_TRACE(c.args.size() > 2 ? c.args[3] : "no fault");
        EXPECT_EQ(booted.status, fromDos.status) << booted.errors;
        EXPECT_EQ(booted.screen, fromDos.screen);
        EXPECT_EQ(failures(booted), failures(fromDos));
    }
    // The run of the issue, on the default machine: its expanded-memory line is
    // gone, its report the same.
    const MemsiftRun booted =
        memsift({"--cpu", "--boot", MEMSIFT_FLOPPY, "--fault", "base:50000:0004", "--keys", "2"});
    const MemsiftRun fromDos = memsift({"--cpu", "--fault", "base:50000:0004", "--keys", "2"});
    EXPECT_EQ(booted.status, 1) << booted.errors;  // failures reported
    EXPECT_EQ(failures(booted), failures(fromDos));
    const std::string report = "Base memory read error at address 50000";
    EXPECT_EQ(booted.screen.substr(booted.screen.find(report)),
              fromDos.screen.substr(fromDos.screen.find(report)));
    EXPECT_EQ(booted.screen.find("Expanded memory:"), std::string::npos);
}

// Faults under the loader: its code at boot, its INT 21h code when the
// program calls it. A real PC would run whatever the bytes make; the
// machine ends the run and says where.
// Every drive's image loads the same program: the XT's 360 KB disk as the
// 1.44 MB one, the same screen and the same reports.
TEST_F(BootOnVirtualPc, EveryDrivesImageRunsTheSameProgram) {
    auto from = [](const std::string& image) {
        return memsift({"--cpu", "--boot", image, "--machine", "xt", "--set", "ems_pages=0", "--fault",
                        "base:50000:0004", "--keys", "2"});
    };
    const MemsiftRun reference = from(MEMSIFT_FLOPPY);
    EXPECT_EQ(reference.status, 1) << reference.errors;
    for (const char* name : {"memsift-360k.img", "memsift-720k.img", "memsift-1200k.img"}) {
        SCOPED_TRACE(name);
        const MemsiftRun r = from(std::string(MEMSIFT_FLOPPY_DIR) + "/" + name);
        EXPECT_EQ(r.status, reference.status) << r.errors;
        EXPECT_EQ(r.screen, reference.screen);
        EXPECT_EQ(failures(r), failures(reference));
    }
}

TEST_F(BootOnVirtualPc, AFaultUnderTheLoaderEndsInACrashNote) {
    MemsiftRun r = memsift({"--cpu", "--boot", MEMSIFT_FLOPPY, "--fault", "base:0600:0001", "--keys", "2"});
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(
        r.errors.find("the floppy loader ran from faulty memory: its byte at 0000:0600 reads back as FBh, "
                      "not FAh"),
        std::string::npos)
        << r.errors;
    // The loader's INT 21h handler is the first code after its ten text and data symbols; probe
    // the handler's whole first stretch so that one of its bytes is hit.
    bool crashedInHandler = false;
    for (int offset = 0x800; offset < 0x900 && !crashedInHandler; offset += 0x10) {
        char spec[32];
        std::snprintf(spec, sizeof spec, "base:%04X:0001", offset);
        r = memsift({"--cpu", "--boot", MEMSIFT_FLOPPY, "--fault", spec, "--keys", ""});
        crashedInHandler =
            r.errors.find("the program called the floppy loader's INT 20h/21h code") != std::string::npos;
    }
    EXPECT_TRUE(crashedInHandler) << r.errors;
    EXPECT_EQ(r.status, 70);
}

// Esc before any base test: the program ends through INT 21h 4Ch, the
// loader says the test has ended, and a key restarts the machine.
TEST_F(BootOnVirtualPc, TheEndOfARunGoesThroughTheLoader) {
    MemsiftRun r = memsift({"--cpu", "--boot", MEMSIFT_FLOPPY, "--keys", "{Esc}"});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_NE(r.screen.find("The MEMSIFT test has ended. Press a key to restart the machine."),
              std::string::npos)
        << r.screen;
    EXPECT_NE(r.trace.find("\"how\":\"keys-used-up\""), std::string::npos);
    r = memsift({"--cpu", "--boot", MEMSIFT_FLOPPY, "--keys", "{Esc}x"});
    EXPECT_NE(r.trace.find("\"how\":\"reboot\""), std::string::npos) << r.trace;
}

// Words from MEMSIFT.CFG on the image are the program's command line.
TEST_F(BootOnVirtualPc, WordsComeFromTheConfigFile) {
    const std::string image = test_support::scratchPath("words.img"),
                      config = test_support::scratchPath("words.cfg");
    fs::copy_file(MEMSIFT_FLOPPY, image, fs::copy_options::overwrite_existing);
    std::ofstream(config) << "c64 s\r\n";
    ASSERT_EQ(std::system(("mcopy -i " + image + " " + config + " ::MEMSIFT.CFG").c_str()), 0);
    const MemsiftRun r = memsift({"--cpu", "--boot", image, "--keys", ""});
    EXPECT_NE(r.screen.find("Sound OFF"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("64k chips"), std::string::npos) << r.screen;
}

// What the loader cannot do it says in one line, and a key restarts the
// machine: a diskette whose program lies beyond its last sector, and one
// without the program.
TEST_F(BootOnVirtualPc, TheLoaderSaysWhatItCannotDo) {
    const std::string unreadable = test_support::scratchPath("unreadable.img"),
                      empty = test_support::scratchPath("empty.img");
    fs::copy_file(MEMSIFT_FLOPPY, unreadable, fs::copy_options::overwrite_existing);
    {
        // The program's first cluster, in its root directory entry, set past the disk's end.
        std::fstream image(unreadable, std::ios::in | std::ios::out | std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
        const size_t root = (4 + 2 * 9) * 512, entry = bytes.find("MEMSIFT COM", root);
        ASSERT_NE(entry, std::string::npos);
        image.seekp(std::streamoff(entry + 26));
        const char cluster[2] = {char(3000 & 0xFF), char(3000 >> 8)};
        image.write(cluster, 2);
    }
    MemsiftRun r = memsift({"--cpu", "--boot", unreadable, "--keys", ""});
    EXPECT_NE(r.screen.find("The diskette cannot be read (INT 13h status 04h). Press a key to restart."),
              std::string::npos)
        << r.screen;
    fs::copy_file(MEMSIFT_FLOPPY, empty, fs::copy_options::overwrite_existing);
    ASSERT_EQ(std::system(("mdel -i " + empty + " ::MEMSIFT.COM").c_str()), 0);
    r = memsift({"--cpu", "--boot", empty, "--keys", "x"});
    EXPECT_NE(r.screen.find("MEMSIFT.COM is not on this diskette. Press a key to restart."),
              std::string::npos)
        << r.screen;
    EXPECT_NE(r.trace.find("\"how\":\"reboot\""), std::string::npos) << r.trace;
}

TEST(BootInput, BadFloppiesAndOptionsAreRefused) {
    const std::string shortFile = test_support::scratchPath("short.img"),
                      unsigned_ = test_support::scratchPath("unsigned.img");
    std::ofstream(shortFile) << "not a floppy";
    std::ofstream(unsigned_, std::ios::binary) << std::string(1474560, '\0');
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--cpu", "--boot", "/nonexistent/memsift.img"}, "not a readable file"},
        {{"--cpu", "--boot", shortFile}, "12 bytes; a floppy image has 368,640 (360 KB), 737,280 (720 KB)"},
        {{"--cpu", "--boot", unsigned_}, "no boot sector"},
        {{"--boot", shortFile},
         "12 bytes; a floppy image has 368,640 (360 KB), 737,280 (720 KB)"},  // --boot says --cpu
        {{"--cpu", "--boot", MEMSIFT_FLOPPY, "--com", MEMSIFT_FLOPPY},
         "--boot and --com both name the program"},
        {{"--cpu", "--boot", MEMSIFT_FLOPPY, "--", "c256"}, "the program's words come from MEMSIFT.CFG"},
        {{"--cpu", "--boot", ""}, "--boot"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--keys", ""});
        const MemsiftRun r = memsift(args);
        EXPECT_EQ(r.status, 64) << c.says;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << r.errors;
    }
}

}  // namespace
