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

// A stream socket at path, once QEMU listens there (within 5 s); -1 if it never does.
int connectWhenListening(const std::string& path) {
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        close(fd);
    }
    return -1;
}

// One QEMU machine, its monitor on a socket.
class Qemu {
public:
    // withDebugger: COM1 to a file and QEMU's debugger stub on a socket, for a fault put in by hand.
    Qemu(const std::string& image, const std::string& name, bool withDebugger = false)
        : dir_(test_support::scratchPath(name)) {
        fs::create_directories(dir_);
        const std::string socketPath = dir_ + "/monitor", lpt = dir_ + "/lpt1.txt";
        std::vector<std::string> argv = {kQemu,       "-M",         "isapc",
                                         "-cpu",      "486",        "-m",
                                         "4",         "-drive",     "file=" + image + ",if=floppy,format=raw",
                                         "-boot",     "a",          "-display",
                                         "none",      "-monitor",   "unix:" + socketPath + ",server,nowait",
                                         "-parallel", "file:" + lpt};
        if (withDebugger) {
            argv.insert(argv.end(), {"-serial", "file:" + dir_ + "/com1.txt", "-gdb",
                                     "unix:" + dir_ + "/gdb,server,nowait"});
        }
        pid_ = test_support::spawnQuiet(argv);
        fd_ = connectWhenListening(socketPath);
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
    std::string serialPath() const { return dir_ + "/com1.txt"; }
    std::string debuggerPath() const { return dir_ + "/gdb"; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

// QEMU's debugger stub, spoken to in its remote protocol: the one way in
// to put a fault into the emulated memory while MEMSIFT runs.
class Debugger {
public:
    explicit Debugger(const std::string& socketPath) : fd_(connectWhenListening(socketPath)) {}
    ~Debugger() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool up() const { return fd_ >= 0; }
    // Stops the machine; true once it says it has stopped.
    bool interrupt() {
        if (write(fd_, "\x03", 1) != 1)
            return false;
        for (std::string p; packet(p, 10);) {
            if (p[0] == 'T' || p[0] == 'S')
                return true;
        }
        return false;
    }
    // A command and its answer, stop replies skipped.
    std::string ask(const std::string& command) {
        send(command);
        for (std::string p; packet(p, 10);) {
            if (p.empty() || (p[0] != 'T' && p[0] != 'S'))
                return p;
        }
        return "";
    }
    void resume() { send("c"); }
    // The next stop within the time, as the machine reports it.
    bool stopped(int seconds) {
        for (std::string p; packet(p, seconds);) {
            if (!p.empty() && p[0] == 'T')
                return true;
        }
        return false;
    }

private:
    void send(const std::string& command) {
        unsigned sum = 0;
        for (char c : command)
            sum += static_cast<unsigned char>(c);
        char tail[4];
        std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
        const std::string text = "$" + command + tail;
        EXPECT_EQ(write(fd_, text.data(), text.size()), ssize_t(text.size()));
    }
    // The next packet, acknowledged; false after the time without one.
    bool packet(std::string& out, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const size_t start = buffer_.find('$');
            const size_t hash = start == std::string::npos ? start : buffer_.find('#', start);
            if (hash != std::string::npos && buffer_.size() >= hash + 3) {
                out = buffer_.substr(start + 1, hash - start - 1);
                buffer_.erase(0, hash + 3);
                return write(fd_, "+", 1) == 1;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            char bytes[4096];
            const ssize_t n = recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
            if (n > 0)
                buffer_.append(bytes, size_t(n));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    int fd_ = -1;
    std::string buffer_;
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

// Each drive's image boots to the menu: QEMU takes the drive's type from the image's size.
TEST_F(QemuBoot, EveryDrivesImageBootsToTheMenu) {
    for (const char* name : {"memsift-360k.img", "memsift-720k.img", "memsift-1200k.img"}) {
        SCOPED_TRACE(name);
        const std::string image = test_support::scratchPath(name);
        fs::copy_file(std::string(MEMSIFT_FLOPPY_DIR) + "/" + name, image,
                      fs::copy_options::overwrite_existing);
        Qemu qemu(image, std::string("drive-") + name);
        ASSERT_TRUE(qemu.up());
        EXPECT_TRUE(qemu.waitFor("Your choice:")) << qemu.screenText();
    }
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

// A bit that reads back wrong on the PC emulator: QEMU's debugger flips
// bit 2 of the word at 52000h each time the program writes it, which is a
// flipped bit as the tested memory shows it. MEMSIFT echoes the report to
// COM1, a file, and memsift --from-echo makes the page of it, which a
// browser renders with the chip marked.
TEST_F(QemuBoot, AFaultsEchoOnTheSerialPortBecomesThePage) {
    Qemu qemu(imageWith("echo", "q com1\r\n"), "echo", true);
    ASSERT_TRUE(qemu.up());
    ASSERT_TRUE(qemu.waitFor("Your choice:")) << qemu.screenText();
    Debugger debugger(qemu.debuggerPath());
    ASSERT_TRUE(debugger.up());
    ASSERT_TRUE(debugger.interrupt());
    ASSERT_EQ(debugger.ask("Z2,52000,2"), "OK") << "a write watch on the word";
    debugger.resume();
    qemu.key("2");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    std::string echo;
    while (std::chrono::steady_clock::now() < deadline) {
        echo = test_support::readFile(qemu.serialPath());
        if (echo.find("Error(s):") != std::string::npos && echo.find("\r\n\r\n\r\n") != std::string::npos)
            break;
        if (!debugger.stopped(1))
            continue;
        const std::string word = debugger.ask("m52000,2");
        ASSERT_EQ(word.size(), 4u) << word;
        const unsigned value =
            unsigned(std::stoul(word.substr(2, 2) + word.substr(0, 2), nullptr, 16)) ^ 0x0004;
        char poke[32];
        std::snprintf(poke, sizeof poke, "M52000,2:%02x%02x", value & 0xFF, value >> 8);
        ASSERT_EQ(debugger.ask(poke), "OK");
        debugger.resume();
    }
    ASSERT_NE(echo.find("\rBase memory read error at address 52000\r\n"), std::string::npos) << echo;

    // (The virtual PC's own echo of this machine shows the 16-bit table: QEMU
    // keeps no prefetch queue, so the program's bus probe finds 8 bits there.)
    const std::string page = test_support::scratchPath("echo-page.html"),
                      err = test_support::scratchPath("echo-err.txt");
    const int read = std::system((std::string(MEMSIFT_BINARY) + " --from-echo " + qemu.serialPath() +
                                  " --report " + page + " 2>" + err)
                                     .c_str());
    EXPECT_EQ(WIFEXITED(read) ? WEXITSTATUS(read) : -1, 1);
    EXPECT_NE(test_support::readFile(err).find("failure in the echo: base memory at 52000"),
              std::string::npos)
        << test_support::readFile(err);
    const std::string dom = test_support::scratchPath("echo-dom.html");
    const int browsed =
        std::system(("timeout 120 /usr/bin/chromium --headless --no-sandbox --disable-gpu --user-data-dir=" +
                     test_support::scratchPath("echo-browser") + " --dump-dom 'file://" + page + "' >" + dom +
                     " 2>/dev/null")
                        .c_str());
    ASSERT_EQ(WIFEXITED(browsed) ? WEXITSTATUS(browsed) : -1, 0);
    const std::string rendered = test_support::readFile(dom);
    EXPECT_NE(rendered.find("in the echo (what was tested is not known)"), std::string::npos);
    EXPECT_NE(rendered.find("Chip grid: marked as failing: D2."), std::string::npos) << rendered;
}

}  // namespace
