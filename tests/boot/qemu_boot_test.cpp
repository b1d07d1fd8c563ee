// memsift.img booted on a PC emulator with a firmware none of us wrote:
// QEMU's isapc machine with SeaBIOS, a 486, 4 MB. Keys go in through
// QEMU's monitor, the text screen is read from video memory, LPT1 goes to
// a file. What MEMSIFT shows is compared with the virtual PC running a
// profile of the same machine.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/read_file.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/spawn.h"

namespace {

namespace fs = std::filesystem;

const char* const kQemu = "/usr/bin/qemu-system-i386";
const char* const kMcopy = "/usr/bin/mcopy";

int runQuiet(const std::string& command) {
    const int raw = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The image under test, copied so that a case may add files to it.
std::string imageWith(const std::string& name, const std::string& configText = "") {
    const std::string path = test_support::scratchPath(name + ".img");
    fs::copy_file(MEMSIFT_FLOPPY, path, fs::copy_options::overwrite_existing);
    if (!configText.empty()) {
        const std::string config = test_support::scratchPath(name + ".cfg");
        std::ofstream(config) << configText;
        EXPECT_EQ(runQuiet(std::string(kMcopy) + " -i " + path + " " + config + " ::MEMSIFT.CFG"), 0);
    }
    return path;
}

// One QEMU machine, its monitor on a socket.
class Qemu {
public:
    Qemu(const std::string& image, const std::string& name) : dir_(test_support::scratchPath(name)) {
        fs::create_directories(dir_);
        const std::string socketPath = dir_ + "/monitor", lpt = dir_ + "/lpt1.txt";
        std::vector<std::string> argv = {kQemu,       "-M",         "isapc",
                                         "-cpu",      "486",        "-m",
                                         "4",         "-drive",     "file=" + image + ",if=floppy,format=raw",
                                         "-boot",     "a",          "-display",
                                         "none",      "-monitor",   "unix:" + socketPath + ",server,nowait",
                                         "-parallel", "file:" + lpt};
        pid_ = test_support::spawnQuiet(argv);
        for (int i = 0; i < 100 && fd_ < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                fd_ = fd;
            else
                close(fd);
        }
        if (fd_ >= 0)
            command("info status");
    }
    ~Qemu() {
        if (fd_ >= 0)
            close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool up() const { return fd_ >= 0; }

    // A monitor command; its answer up to the next prompt.
    std::string command(const std::string& line) {
        const std::string text = line + "\n";
        if (write(fd_, text.data(), text.size()) != ssize_t(text.size()))
            return "";
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            char buffer[4096];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                answer.append(buffer, size_t(n));
            const size_t echoed = answer.find(line);
            if (echoed != std::string::npos && answer.find("(qemu)", echoed) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return answer;
    }

    // The 25 text rows of video memory at B8000h, trailing blanks removed.
    std::vector<std::string> screen() {
        const std::string dump = dir_ + "/screen.bin";
        fs::remove(dump);
        command("pmemsave 0xb8000 4000 \"" + dump + "\"");
        const std::string bytes = test_support::readFile(dump);
        std::vector<std::string> rows;
        for (int r = 0; r < 25; ++r) {
            std::string row;
            for (int c = 0; c < 80 && size_t((r * 80 + c) * 2) < bytes.size(); ++c) {
                const unsigned char ch = static_cast<unsigned char>(bytes[size_t((r * 80 + c) * 2)]);
                row += ch >= 0x20 && ch < 0x7F ? char(ch) : ' ';
            }
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
        return rows;
    }
    std::string screenText() {
        std::string text;
        for (const std::string& row : screen())
            text += row + "\n";
        return text;
    }
    // Waits until the screen shows the text; false after the time-out.
    bool waitFor(const std::string& text, int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (screenText().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
    void key(const std::string& name) { command("sendkey " + name); }
    std::string printer() const { return test_support::readFile(dir_ + "/lpt1.txt"); }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

// The virtual PC's screen for the same machine after the same keys.
std::vector<std::string> virtualPcScreen(const std::string& keys,
                                         const std::vector<std::string>& words = {}) {
    const std::string screenPath = test_support::scratchPath("vpc-screen.txt");
    std::string command = std::string(MEMSIFT_BINARY) + " --machine " + QEMU_PROFILE + " --screen " +
                          screenPath + " --keys '" + keys + "'";
    if (!words.empty()) {
        command += " --";
        for (const std::string& w : words)
            command += " " + w;
    }
    EXPECT_EQ(runQuiet(command), 0) << command;
    std::vector<std::string> rows;
    std::istringstream in(test_support::readFile(screenPath));
    for (std::string line; std::getline(in, line);)
        rows.push_back(line);
    rows.resize(25);
    return rows;
}

// The screen text without the box characters (QEMU's are code page 437
// bytes, the virtual PC's are UTF-8) and with the performance index, which
// depends on the host's speed under QEMU, left out.
std::string comparable(std::string row) {
    std::string out;
    for (char c : row) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80 && u < 0xC0)
            continue;  // a UTF-8 continuation byte: one character is one space
        out += u < 0x20 || u >= 0x7F ? ' ' : c;
    }
    out = std::regex_replace(out, std::regex("RPI = [0-9.?]+ *"), "RPI = {RPI}   ");
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

class QemuBoot : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kQemu))
            GTEST_SKIP() << "no " << kQemu << " (tools/install-deps installs it)";
    }
};

// Banner, survey and menu: rows 0-24 alike but for the performance index.
TEST_F(QemuBoot, BannerSurveyAndMenuMatchTheVirtualPc) {
    Qemu qemu(imageWith("menu"), "menu");
    ASSERT_TRUE(qemu.up());
    ASSERT_TRUE(qemu.waitFor("Your choice:")) << qemu.screenText();
    const std::vector<std::string> booted = qemu.screen();
    const std::vector<std::string> virtualPc = virtualPcScreen("");
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(comparable(booted[size_t(r)]), comparable(virtualPc[size_t(r)])) << "row " << r;
    EXPECT_NE(qemu.screenText().find("Extended memory:  3072k bytes"), std::string::npos);
}

// Healthy memory: the base and the extended test complete with no report,
// and the screens match the virtual PC's after the same keys.
TEST_F(QemuBoot, BaseAndExtendedTestsCompleteWithNoErrors) {
    Qemu qemu(imageWith("tests"), "tests");
    ASSERT_TRUE(qemu.up());
    ASSERT_TRUE(qemu.waitFor("Your choice:")) << qemu.screenText();
    qemu.key("4");
    ASSERT_TRUE(qemu.waitFor("Extended memory test complete.  No errors.", 180)) << qemu.screenText();
    std::vector<std::string> booted = qemu.screen();
    std::vector<std::string> virtualPc = virtualPcScreen("4");
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(comparable(booted[size_t(r)]), comparable(virtualPc[size_t(r)])) << "row " << r;
    qemu.key("spc");
    ASSERT_TRUE(qemu.waitFor("Your choice:")) << qemu.screenText();
    qemu.key("2");
    ASSERT_TRUE(qemu.waitFor("Base memory test complete.  No errors.", 180)) << qemu.screenText();
    booted = qemu.screen();
    virtualPc = virtualPcScreen("4 2");
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(comparable(booted[size_t(r)]), comparable(virtualPc[size_t(r)])) << "row " << r;
}

// Words in MEMSIFT.CFG reach the program as its command line: the status
// lines say so, as they do for the same words on the virtual PC.
TEST_F(QemuBoot, WordsFromTheConfigFileAreTheCommandLine) {
    Qemu qemu(imageWith("words", "c256\r\nq lpt1\r\n"), "words");
    ASSERT_TRUE(qemu.up());
    ASSERT_TRUE(qemu.waitFor("Your choice:")) << qemu.screenText();
    const std::vector<std::string> booted = qemu.screen();
    const std::vector<std::string> virtualPc = virtualPcScreen("", {"c256", "q", "lpt1"});
    for (int r = 8; r <= 10; ++r)
        EXPECT_EQ(comparable(booted[size_t(r)]), comparable(virtualPc[size_t(r)])) << "row " << r;
    EXPECT_NE(booted[9].find("Errors are echoed to LPT1."), std::string::npos) << booted[9];
    EXPECT_NE(booted[10].find("256k chips       Continue on Error."), std::string::npos) << booted[10];
    // Bad words: the program's usage text, then the loader's end of the test.
    Qemu bad(imageWith("bad-words", "c999\r\n"), "bad-words");
    ASSERT_TRUE(bad.up());
    ASSERT_TRUE(bad.waitFor("The correct invocation is:")) << bad.screenText();
    EXPECT_TRUE(bad.waitFor("The MEMSIFT test has ended. Press a key to restart the machine."))
        << bad.screenText();
}

// The end of a run: Esc before any base test leaves to the loader, whose
// key restarts the machine; after a base test the program restarts it.
TEST_F(QemuBoot, TheEndOfARunRestartsTheMachine) {
    Qemu qemu(imageWith("end"), "end");
    ASSERT_TRUE(qemu.up());
    ASSERT_TRUE(qemu.waitFor("Your choice:")) << qemu.screenText();
    qemu.key("esc");
    ASSERT_TRUE(qemu.waitFor("The MEMSIFT test has ended. Press a key to restart the machine."))
        << qemu.screenText();
    qemu.key("spc");
    // The warm start boots the floppy again.
    ASSERT_TRUE(qemu.waitFor("Your choice:", 60)) << qemu.screenText();
    qemu.key("2");
    ASSERT_TRUE(qemu.waitFor("Press any key to continue", 120)) << qemu.screenText();
    qemu.key("spc");
    ASSERT_TRUE(qemu.waitFor("Esc. Reboot")) << qemu.screenText();
    qemu.key("esc");
    // Rebooted by the program: the menu comes back after the firmware's start.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(qemu.waitFor("Your choice:", 60)) << qemu.screenText();
    EXPECT_EQ(qemu.screenText().find("Esc. Reboot"), std::string::npos) << qemu.screenText();
}

}  // namespace
