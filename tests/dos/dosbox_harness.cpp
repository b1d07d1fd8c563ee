/*
 * Runs MEMSIFT.COM in DOSBox and the host binary on the virtual PC, giving both screens as rows of
 * UTF-8 text so that a test can compare them. For DOSBox, a generated autoexec queues the keys,
 * runs the program and dumps the text screen to a file. The parent process polls for that file,
 * ends the emulator and decodes the dump. The virtual PC needs no dump, as its rows are read
 * straight from standard output.
 */
#include "dosbox_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Code page 437 glyphs, for comparing with the virtual PC's screen text.
std::string glyph(unsigned char c) {
    // Indexed by the byte less 0x80: C4h is entry 68, U+2500, which leaves this function as E2 94
    // 80.
    static const char32_t high[128] = {
        0xC7,   0xFC,   0xE9,   0xE2,   0xE4,   0xE0,   0xE5,   0xE7,   0xEA,   0xEB,   0xE8,   0xEF,
        0xEE,   0xEC,   0xC4,   0xC5,   0xC9,   0xE6,   0xC6,   0xF4,   0xF6,   0xF2,   0xFB,   0xF9,
        0xFF,   0xD6,   0xDC,   0xA2,   0xA3,   0xA5,   0x20A7, 0x192,  0xE1,   0xED,   0xF3,   0xFA,
        0xF1,   0xD1,   0xAA,   0xBA,   0xBF,   0x2310, 0xAC,   0xBD,   0xBC,   0xA1,   0xAB,   0xBB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
        0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
        0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x3B1,  0xDF,   0x393,  0x3C0,  0x3A3,  0x3C3,  0xB5,   0x3C4,  0x3A6,  0x398,  0x3A9,  0x3B4,
        0x221E, 0x3C6,  0x3B5,  0x2229, 0x2261, 0xB1,   0x2265, 0x2264, 0x2320, 0x2321, 0xF7,   0x2248,
        0xB0,   0x2219, 0xB7,   0x221A, 0x207F, 0xB2,   0x25A0, 0xA0};
    // Control codes and 7Fh become blanks, though code page 437 has glyphs for them.
    char32_t u = c < 0x20 || c == 0x7F ? U' ' : c < 0x80 ? char32_t(c) : high[c - 0x80];
    if (c == 0)
        u = U' ';
    // No code point in the table exceeds FFFFh, so three UTF-8 bytes are enough.
    std::string out;
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
    return out;
}

// Each cell is a character byte and then an attribute byte, which is skipped: row 1, column 0 is
// byte 160. A short dump is padded with blanks, so the result has 25 rows whatever its size.
std::vector<std::string> decodeScreen(const std::string& bytes) {
    std::vector<std::string> rows;
    for (int r = 0; r < 25; ++r) {
        std::string row;
        for (int c = 0; c < 80; ++c) {
            size_t i = size_t(r * 80 + c) * 2;
            row += glyph(i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : ' ');
        }
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        rows.push_back(row);
    }
    return rows;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Each call works in its own new directory, so runs side by side do not share a dump. On failure,
// finished stays unset and error says why.
DosRun runUnderDosbox(const std::string& words, const std::vector<unsigned>& keys, const DosMachine& machine,
                      int timeoutSeconds) {
    DosRun run;
    char pattern[] = "/tmp/memsift-dosbox-XXXXXX";
    if (!mkdtemp(pattern)) {
        run.error = "mkdtemp failed";
        return run;
    }
    const fs::path dir = pattern;
    fs::copy_file(MEMSIFT_COM_PATH, dir / "MEMSIFT.COM");
    fs::copy_file(fs::path(DOS_TOOLS_DIR) / "KEYFEED.COM", dir / "KEYFEED.COM");
    fs::copy_file(fs::path(DOS_TOOLS_DIR) / "SCRDUMP.COM", dir / "SCRDUMP.COM");

    std::ostringstream conf;
    conf << "[sdl]\noutput=surface\n[dosbox]\nmemsize=" << machine.memsizeMB
         << "\n[cpu]\ncore=normal\ncputype=386_prefetch\ncycles=fixed 20000\n[mixer]\nnosound=true\n"
         << "[speaker]\npcspeaker=false\n[dos]\nxms=" << (machine.xms ? "true" : "false")
         << "\nems=" << (machine.ems ? "true" : "false") << "\numb=true\n[autoexec]\nmount c " << dir.string()
         << "\nc:\n";
    // The keys must be queued before the program starts, as autoexec lines run in order. The mask
    // keeps each key to four hex digits, so 0x11B is passed as 011B and fits the buffer.
    if (!keys.empty()) {
        conf << "KEYFEED.COM";
        char word[8];
        for (unsigned k : keys) {
            std::snprintf(word, sizeof word, " %04X", k & 0xFFFF);
            conf << word;
        }
        conf << "\n";
    }
    // The dump is taken only once the program has returned to DOS; one still waiting for a key
    // runs into the time-out.
    conf << "MEMSIFT.COM " << words << "\nSCRDUMP.COM C:\\SCREEN.BIN\n";
    std::ofstream(dir / "dosbox.conf") << conf.str();

    const fs::path dump = dir / "SCREEN.BIN";
    pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own lets the parent kill the emulator together with anything it
        // starts.
        setpgid(0, 0);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        const std::string confPath = (dir / "dosbox.conf").string();
        execl(DOSBOX_PATH, DOSBOX_PATH, "-conf", confPath.c_str(), "-noconsole", "-exit",
              static_cast<char*>(nullptr));
        // Reached only if the exec fails; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::string bytes;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // 4000 bytes is a full screen: 80 x 25 cells of two bytes.
        if (fs::exists(dump, ec) && fs::file_size(dump, ec) >= 4000) {
            // DOS writes the file before it closes it; give the close a moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            bytes = readFile(dump);
            break;
        }
        int status = 0;
        // The emulator ended by itself and is now reaped, so pid is cleared to keep the kill below
        // off a stale number. The dump may have appeared since the check above, hence one more
        // read.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            if (fs::exists(dump, ec))
                bytes = readFile(dump);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid > 0) {
        // The wait after the kill makes sure the emulator is gone before its directory is removed.
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    run.finished = bytes.size() >= 4000;
    if (run.finished) {
        run.screen = decodeScreen(bytes);
    } else {
        run.error = "no screen captured within " + std::to_string(timeoutSeconds) + " s";
    }
    fs::remove_all(dir);
    return run;
}

// Arguments are put between single quotes as they stand, so they must contain none. The exit
// status is dropped, and a pipe that fails to open gives no rows. Unlike the DOSBox rows, these
// are neither trimmed nor padded to 25.
std::vector<std::string> runOnVirtualPc(const std::vector<std::string>& arguments) {
    std::string command = std::string("'") + MEMSIFT_HOST_PATH + "'";
    for (const std::string& a : arguments)
        command += " '" + a + "'";
    command += " </dev/null 2>/dev/null";
    std::vector<std::string> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return rows;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        rows.push_back(line);
    return rows;
}
