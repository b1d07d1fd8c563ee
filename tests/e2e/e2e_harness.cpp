/*
 * Runs the memsift binary as a child process and turns the files it leaves into values that tests
 * can compare. runMemsift gives each run its own temporary folder, waits under a deadline, then
 * copies the screen, trace and error text into a MemsiftRun before deleting the folder. The trace
 * helpers work on those copied lines as plain text, without a JSON parser. The remaining functions
 * prepare expected values: reference screens, pattern words and glyphs.
 */
#include "e2e_harness.h"

#include "tests/support/spawn.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bytes of the first `count` UTF-8 characters of text.
size_t utf8Prefix(const std::string& text, int count) {
    size_t i = 0;
    for (int n = 0; n < count && i < text.size(); ++n) {
        ++i;
        // Continuation bytes look like 10xxxxxx and belong to the character before them, so a cut
        // never splits one: two characters of "│ab" are 4 bytes, 3 for the line and 1 for the "a".
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return i;
}

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

}  // namespace

std::string MemsiftRun::row(int r) const {
    // A row outside the screen reads as empty, as does any row of a run that left no screen file.
    return r >= 0 && r < static_cast<int>(screen.size()) ? screen[r] : std::string();
}

std::string MemsiftRun::rowPrefix(int r, int columns) const {
    const std::string text = row(r);
    return rstrip(text.substr(0, utf8Prefix(text, columns)));
}

std::vector<std::string> MemsiftRun::events(const std::string& name) const {
    std::vector<std::string> out;
    // The closing quote is part of the tag, so "end" does not also match a longer name that starts
    // with it.
    const std::string tag = "\"event\":\"" + name + "\"";
    for (const std::string& line : trace) {
        // Spaces are dropped from a copy, so the match holds however the line is spaced; the
        // caller gets the line untouched.
        std::string compact;
        for (char c : line) {
            if (c != ' ')
                compact += c;
        }
        if (compact.find(tag) != std::string::npos)
            out.push_back(line);
    }
    return out;
}

std::string endEvent(const MemsiftRun& run) {
    const auto ends = run.events("end");
    if (ends.size() == 1)
        return ends[0];
    // Stands in for the event when there is none or more than one. It holds no "how" field, so
    // endedAs is false for such a run.
    std::string none = "(";
    return none.append(std::to_string(ends.size())).append(" end events)");
}

bool endedAs(const MemsiftRun& run, const std::string& how) {
    return endEvent(run).find("\"how\":\"" + how + "\"") != std::string::npos;
}

std::string screenText(const MemsiftRun& run) {
    std::string s;
    for (const std::string& r : run.screen)
        s += r + "\n";
    return s;
}

bool cpuModeHere() {
    // Static, so the trial run happens once per test process and later calls reuse its status.
    static const int status = runMemsift({"--cpu"}, "").status;
    return status == 0;
}

std::vector<std::vector<std::string>> modes() {
    // The empty argument list is the native build, present even where --cpu cannot run.
    std::vector<std::vector<std::string>> m = {{}};
    if (cpuModeHere())
        m.push_back({"--cpu"});
    return m;
}

std::vector<std::string> with(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

std::string traceField(const std::string& event, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = event.find(key);
    if (at == std::string::npos)
        return "";
    size_t start = at + key.size();
    // A quoted value ends at the next quote, a bare one at a comma or brace: "code":5} gives 5.
    // The value must follow the colon directly.
    const bool quoted = event[start] == '"';
    if (quoted)
        ++start;
    const size_t end = event.find_first_of(quoted ? "\"" : ",}", start);
    return event.substr(start, end - start);
}

uint16_t patternWord(uint16_t seed, int index) {
    uint16_t w = seed;
    for (int i = 0; i < index; ++i) {
        // The unsigned factor keeps the product out of signed overflow; the cast keeps its low 16
        // bits.
        const uint16_t p = static_cast<uint16_t>(w * 0x0E5Du);
        // Rotates left by one, bit 15 coming back as bit 0. Seed 1 at index 1: the product is
        // 0E5Dh, the word 1CBAh. Index 0 is the seed itself.
        w = static_cast<uint16_t>((p << 1) | (p >> 15));
    }
    return w;
}

MemsiftRun runMemsift(const std::vector<std::string>& args, const std::optional<std::string>& keys,
                      int timeoutSeconds) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char dirTemplate[] = "/tmp/memsift-e2e-XXXXXX";
    if (!mkdtemp(dirTemplate))
        throw std::runtime_error("cannot make a temporary folder");
    const std::string dir = dirTemplate;
    const std::string screenPath = dir + "/screen.txt", tracePath = dir + "/trace.jsonl",
                      errorPath = dir + "/stderr.txt";

    std::vector<std::string> argv = {MEMSIFT_BINARY, "--screen", screenPath, "--trace", tracePath};
    // No keys at all leaves the option out, while an empty string still passes --keys with an
    // empty value.
    if (keys) {
        argv.push_back("--keys");
        argv.push_back(*keys);
    }
    // The caller's arguments come last, so a "--" among them cannot cut off the harness's own
    // options.
    argv.insert(argv.end(), args.begin(), args.end());

    const pid_t child = test_support::spawnQuiet(argv, errorPath);

    MemsiftRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        // Polls without blocking, so that the deadline is checked between tries.
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitpid(child, &status, 0);
            run.errors = "e2e harness: memsift killed after " + std::to_string(timeoutSeconds) + " s\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal has no exit code, so run.status keeps its initial value.
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.screen = readLines(screenPath);
    run.trace = readLines(tracePath);
    // Appended, so the note about a kill stays ahead of the program's own messages.
    run.errors += readAll(errorPath);
    std::filesystem::remove_all(dir);
    return run;
}

std::vector<std::string> referenceScreen(const std::string& name) {
    const std::string path = std::string(E2E_SCREENS_DIR) + "/" + name;
    // Checked here because readLines gives an empty list for a file it cannot open, which would
    // pass for an empty screen.
    if (!std::filesystem::exists(path))
        throw std::runtime_error("no reference screen " + path);
    return readLines(path);
}

bool matchesReference(const std::string& shown, const std::string& reference, double* rpi) {
    const std::string token = "{RPI}";
    const size_t at = reference.find(token);
    if (at == std::string::npos)
        return shown == reference;
    const std::string before = reference.substr(0, at), after = reference.substr(at + token.size());
    // Three characters is the shortest number, such as "9.9". The check also keeps the two texts
    // from overlapping in the shown row and the length below from wrapping.
    if (shown.size() < before.size() + after.size() + 3)
        return false;
    if (shown.compare(0, before.size(), before) != 0)
        return false;
    if (shown.compare(shown.size() - after.size(), after.size(), after) != 0)
        return false;
    const std::string number = shown.substr(before.size(), shown.size() - before.size() - after.size());
    const size_t point = number.find('.');
    // Needs a digit place before the point and exactly one after: "12.5" has its point at 2 and
    // size 4, while "12.50" is refused.
    if (point == std::string::npos || point == 0 || point + 2 != number.size())
        return false;
    for (size_t i = 0; i < number.size(); ++i) {
        if (i != point && (number[i] < '0' || number[i] > '9'))
            return false;
    }
    if (rpi)
        *rpi = std::strtod(number.c_str(), nullptr);
    return true;
}

std::string cp437(const std::string& bytes) {
    // The box and line characters the program's screens use.
    static const std::pair<unsigned char, const char*> glyphs[] = {
        {0xB3, "│"}, {0xB6, "╢"}, {0xBA, "║"}, {0xBB, "╗"}, {0xBC, "╝"}, {0xC4, "─"},
        {0xC7, "╟"}, {0xC8, "╚"}, {0xC9, "╔"}, {0xCD, "═"}, {0xDA, "┌"}, {0xBF, "┐"},
        {0xC0, "└"}, {0xD9, "┘"}, {0xFA, "·"}, {0xFE, "■"},
    };
    std::string out;
    for (char c : bytes) {
        // A plain char may be signed; without the cast, C4h could compare as negative and pass for
        // ASCII.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
            continue;
        }
        const char* glyph = nullptr;
        for (const auto& [code, text] : glyphs) {
            if (code == b)
                glyph = text;
        }
        if (!glyph)
            throw std::invalid_argument("cp437: no glyph in the harness table for a byte");
        out += glyph;
    }
    return out;
}

}  // namespace e2e
