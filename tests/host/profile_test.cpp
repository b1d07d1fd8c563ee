#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "host/input/profile.h"
#include "tests/test_label.h"

namespace {

using vpc::Cpu;
using vpc::MachineConfig;
using vpc::VectorOwner;

struct Accepted {
    const char* profile;  // nullptr: the machine is the preset below
    const char* preset;
    std::vector<std::string> sets;
    std::function<void(const MachineConfig&)> check;
};

void PrintTo(const Accepted& c, std::ostream* out) {
    *out << (c.profile ? testlabel::shown(c.profile) : std::string(c.preset));
    if (!c.sets.empty())
        *out << " --set " << testlabel::words(c.sets);
}

class MachineBuilt : public testing::TestWithParam<Accepted> {};

TEST_P(MachineBuilt, WithTheseFields) {
    const Accepted& c = GetParam();
    MachineConfig m;
    std::string error;
    const bool ok = c.profile ? host::buildMachineFromProfile(c.profile, "lab.toml", c.sets, m, error)
                              : host::buildMachine(c.preset, c.sets, m, error);
    ASSERT_TRUE(ok) << error;
    c.check(m);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, MachineBuilt,
    testing::Values(
        // An empty profile is the default machine under the file's name.
        Accepted{"",
                 nullptr,
                 {},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.name, "lab.toml");
                     EXPECT_EQ(m.cpu, Cpu::i80286);
                     EXPECT_EQ(m.extendedK, 1024);
                     EXPECT_TRUE(m.atFirmware);
                 }},
        // The physical banks: by preset, by processor without one, or as the
        // board field names them, repeated above the layout for cards.
        Accepted{"base = \"pc\"\nboard = \"pc64\"\n",
                 nullptr,
                 {},
                 [](const MachineConfig& m) {
                     ASSERT_EQ(m.memoryBanks.size(), 40u);  // 640 KB in banks of 16 KB
                     EXPECT_EQ(m.memoryBanks[39].start, 0x9C000u);
                     EXPECT_EQ(m.memoryBanks[39].addressLines, 7);  // the 4116's 128 rows
                 }},
        Accepted{nullptr,
                 "at",
                 {},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.board, "AT2");
                     ASSERT_EQ(m.memoryBanks.size(), 4u);  // board, the option's two banks, a card at 1.5 MB
                     EXPECT_EQ(m.memoryBanks[0].busBytes, 2);
                     EXPECT_EQ(m.memoryBanks[0].addressLines, 9);
                     EXPECT_EQ(m.memoryBanks[2].start, 0x100000u);
                     EXPECT_EQ(m.memoryBanks[3].start, 0x180000u);
                 }},
        Accepted{"cpu = \"80386\"\nextended_kb = 7168\n",
                 nullptr,
                 {},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.board, "SIMM30:1M");
                     ASSERT_EQ(m.memoryBanks.size(), 2u);  // 4 MB a bank of four 1 MB SIMMs
                     EXPECT_EQ(m.memoryBanks[1].busBytes, 4);
                     EXPECT_EQ(m.memoryBanks[1].addressLines, 10);
                 }},
        // bios_kb follows ram_kb unless given; the firmware follows the processor unless given.
        Accepted{"base = \"xt\"\nram_kb = 256\n",
                 nullptr,
                 {},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.cpu, Cpu::i8088);
                     EXPECT_EQ(m.ramK, 256);
                     EXPECT_EQ(m.biosK, 256);
                     EXPECT_EQ(m.emsPages, 64);
                     EXPECT_FALSE(m.atFirmware);
                 }},
        Accepted{"ram_kb = 512\nbios_kb = 639\n",
                 nullptr,
                 {},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.ramK, 512);
                     EXPECT_EQ(m.biosK, 639);
                 }},
        Accepted{"cpu = \"8086\"\nextended_kb = 0\n",
                 nullptr,
                 {},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.cpu, Cpu::i8086);
                     EXPECT_FALSE(m.atFirmware);
                 }},
        Accepted{"cpu = 8088\nextended_kb = 0\nfirmware = \"at\"\n",
                 nullptr,
                 {},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.cpu, Cpu::i8088);
                     EXPECT_TRUE(m.atFirmware);
                 }},
        Accepted{"firmware = \"pcxt\"\nclock_mhz = 12\nems_frame = 0xD400\nvideo_mode = 7\nvideo_page = 7\n"
                 "load_segment = 0x2000\nparity = false\nems_pages = 2048\nextended_kb = 15360\n",
                 nullptr,
                 {},
                 [](const MachineConfig& m) {
                     EXPECT_FALSE(m.atFirmware);
                     EXPECT_DOUBLE_EQ(m.clockMHz, 12.0);
                     EXPECT_EQ(m.emsFrame, 0xD400);
                     EXPECT_EQ(m.videoMode, 7);
                     EXPECT_EQ(m.videoPage, 7);
                     EXPECT_EQ(m.loadSegment, 0x2000);
                     EXPECT_FALSE(m.parity);
                     EXPECT_EQ(m.emsPages, 2048);
                     EXPECT_EQ(m.extendedK, 15360);
                 }},
        Accepted{"int08 = \"tsr\"\nint10 = \"tsr-plain\"\nint17 = \"bios\"\n",
                 nullptr,
                 {},
                 [](const MachineConfig& m) {
                     const std::array<VectorOwner, 7> want = {
                         VectorOwner::tsr,  VectorOwner::bios, VectorOwner::tsrPlain, VectorOwner::bios,
                         VectorOwner::bios, VectorOwner::bios, VectorOwner::bios};
                     EXPECT_EQ(m.vectorOwners, want);
                 }},
        Accepted{"silent_blocks = [0x8000, 0x9000]\nems_foreign_handles = [4, 124]\nems_zero_pages = true\n",
                 nullptr,
                 {},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.silentBlocks, (std::vector<uint16_t>{8, 9}));
                     EXPECT_EQ(m.emsForeignHandles, (std::vector<uint16_t>{4, 124}));
                     EXPECT_TRUE(m.emsReportsZeroPages);
                 }},
        // --set comes after the profile and wins.
        Accepted{"ram_kb = 256\n",
                 nullptr,
                 {"ram_kb=320", "ems_frame=D000h"},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.ramK, 320);
                     EXPECT_EQ(m.biosK, 320);
                     EXPECT_EQ(m.emsFrame, 0xD000);
                 }},
        Accepted{nullptr,
                 "at-tsr",
                 {},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.name, "at-tsr");
                     EXPECT_EQ(m.vectorOwners[0], VectorOwner::tsr);
                 }},
        Accepted{nullptr,
                 "at",
                 {"cpu=8088", "extended_kb=0", "clock_mhz=4.77", "parity=off"},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.cpu, Cpu::i8088);
                     EXPECT_FALSE(m.atFirmware);
                     EXPECT_DOUBLE_EQ(m.clockMHz, 4.77);
                     EXPECT_FALSE(m.parity);
                 }},
        Accepted{nullptr,
                 "pc",
                 {"bios_kb=600", "ram_kb=512", "ems_frame=0xC400", "load_segment=1000h"},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.biosK, 600);
                     EXPECT_EQ(m.ramK, 512);
                     EXPECT_EQ(m.emsFrame, 0xC400);
                     EXPECT_EQ(m.loadSegment, 0x1000);
                 }},
        Accepted{nullptr,
                 "at",
                 {"silent_blocks=0x8000, 9000h", "int09=tsr-plain", "firmware=\"pcxt\""},
                 [](const MachineConfig& m) {
                     EXPECT_EQ(m.silentBlocks, (std::vector<uint16_t>{8, 9}));
                     EXPECT_EQ(m.vectorOwners[1], VectorOwner::tsrPlain);
                     EXPECT_FALSE(m.atFirmware);
                 }},
        Accepted{"silent_blocks = [0x8000]\n", nullptr, {"silent_blocks=[]"}, [](const MachineConfig& m) {
                     EXPECT_TRUE(m.silentBlocks.empty());
                 }}));

struct Refused {
    const char* profile;  // nullptr: the at preset
    std::vector<std::string> sets;
    const char* names;  // what the message must name
};

void PrintTo(const Refused& c, std::ostream* out) {
    *out << (c.profile ? testlabel::shown(c.profile) : std::string("at"));
    if (!c.sets.empty())
        *out << " --set " << testlabel::words(c.sets);
}

class MachineRefused : public testing::TestWithParam<Refused> {};

TEST_P(MachineRefused, NamingTheField) {
    const Refused& c = GetParam();
    MachineConfig m;
    std::string error;
    const bool ok = c.profile ? host::buildMachineFromProfile(c.profile, "lab.toml", c.sets, m, error)
                              : host::buildMachine("at", c.sets, m, error);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.names), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, MachineRefused,
    testing::Values(
        Refused{"ram_kb = 700\n", {}, "ram_kb"}, Refused{"ram_kb = 100\n", {}, "ram_kb"},
        Refused{"ram_kb = -16\n", {}, "ram_kb"}, Refused{"ram_kb = \"640\"\n", {}, "ram_kb"},
        Refused{"bios_kb = 641\n", {}, "bios_kb"}, Refused{"extended_kb = 15361\n", {}, "extended_kb"},
        Refused{"ems_pages = 2049\n", {}, "ems_pages"}, Refused{"ems_frame = 0xD100\n", {}, "ems_frame"},
        Refused{"ems_frame = 0xE400\n", {}, "ems_frame"}, Refused{"ems_frame = 0xBC00\n", {}, "ems_frame"},
        Refused{"video_mode = 8\n", {}, "video_mode"}, Refused{"video_page = 8\n", {}, "video_page"},
        Refused{"load_segment = 0x9001\n", {}, "load_segment"},
        Refused{"load_segment = 0xFF\n", {}, "load_segment"}, Refused{"clock_mhz = 0.5\n", {}, "clock_mhz"},
        Refused{"clock_mhz = 51\n", {}, "clock_mhz"}, Refused{"clock_mhz = nan\n", {}, "clock_mhz"},
        Refused{"cpu = \"80586\"\n", {}, "cpu"}, Refused{"cpu = 8088\n", {}, "extended_kb"},
        Refused{"extended_kb = 15361\n", {}, "extended_kb"},
        Refused{"extended_kb = 65536\n", {}, "extended_kb"}, Refused{"parity = 1\n", {}, "parity"},
        Refused{"int08 = \"dos\"\n", {}, "int08"}, Refused{"int16 = 1\n", {}, "int16"},
        Refused{"firmware = \"ps2\"\n", {}, "firmware"},
        Refused{"silent_blocks = [0x8800]\n", {}, "silent_blocks"},
        Refused{"silent_blocks = [0]\n", {}, "silent_blocks"},
        Refused{"silent_blocks = 0x8000\n", {}, "silent_blocks"},
        Refused{"silent_blocks = [\"x\"]\n", {}, "silent_blocks"},
        Refused{"ems_foreign_handles = [0]\n", {}, "ems_foreign_handles"},
        Refused{"ems_foreign_handles = [100, 100]\n", {}, "ems_foreign_handles"},
        Refused{"ems_pages = 0\nems_zero_pages = true\n", {}, "ems_zero_pages"},
        // The program image (64 KB at the load segment) must lie in responding RAM.
        Refused{"ram_kb = 128\nload_segment = 0x1800\n", {}, "load_segment"},
        Refused{"silent_blocks = [0x1000]\nload_segment = 0x1000\n", {}, "silent_blocks"},
        // ... and clear of DOS, the manager and the resident programs in low memory.
        Refused{"load_segment = 0x0200\nresident_segment = 0x9000\n", {}, "is out of range (0300h to 9000h)"},
        Refused{"load_segment = 0x0300\nresident_segment = 0x9000\n", {}, "expanded-memory manager"},
        Refused{
            "load_segment = 0x0500\nresident_underneath = true\nresident_segment = 0x9000\n", {}, "resident"},
        Refused{"silent_blocks = [0x9000]\nresident_segment = 0x9000\n", {}, "resident_segment"},
        Refused{"bogus = 1\n", {}, "bogus"}, Refused{"[cpu]\nx = 1\n", {}, "cpu"},
        Refused{"base = \"zx\"\n", {}, "base"}, Refused{"base = 1\n", {}, "base"},
        Refused{"ram_kb = \n", {}, "line 1"}, Refused{"ram_kb = 1\nram_kb = 2\n", {}, "line 2"},
        Refused{nullptr, {"ram_kb"}, "ram_kb"}, Refused{nullptr, {"nope=1"}, "nope"},
        Refused{nullptr, {"base=xt"}, "base"}, Refused{nullptr, {"ram_kb=abc"}, "ram_kb"},
        Refused{nullptr, {"ram_kb=700"}, "ram_kb"}, Refused{nullptr, {"ram_kb="}, "ram_kb"},
        Refused{nullptr, {"int09=dos"}, "int09"}, Refused{nullptr, {"clock_mhz=fast"}, "clock_mhz"},
        Refused{nullptr, {"parity=maybe"}, "parity"},
        Refused{nullptr, {"silent_blocks=[0x8000"}, "silent_blocks"},
        Refused{nullptr, {"silent_blocks=8000h,,9000h"}, "silent_blocks"},
        Refused{nullptr, {"ems_frame=0xD000h"}, "ems_frame"},
        Refused{"ram_kb = 256\n", {"ram_kb=9999"}, "ram_kb"}, Refused{"board = \"XT512\"\n", {}, "board"},
        Refused{nullptr, {"board=SIMM30"}, "board"}, Refused{"board = 1\n", {}, "board"}));

TEST(MachineFiles, PresetNamesFilesAndFolders) {
    MachineConfig m;
    std::string error;
    EXPECT_FALSE(host::buildMachine("no-such-preset-or-file", {}, m, error));
    EXPECT_NE(error.find("no-such-preset-or-file"), std::string::npos) << error;
    EXPECT_FALSE(host::buildMachine("/tmp", {}, m, error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;

    const std::string path = testing::TempDir() + "memsift_profile_test.toml";
    std::ofstream(path) << "base = \"pc\"\nram_kb = 384\n";
    ASSERT_TRUE(host::buildMachine(path, {"video_mode=3"}, m, error)) << error;
    EXPECT_EQ(m.name, path);
    EXPECT_EQ(m.ramK, 384);
    EXPECT_EQ(m.videoMode, 3);
    EXPECT_FALSE(m.atFirmware);
    std::remove(path.c_str());
}

}  // namespace
