// The full-screen front end: curses set-up, the frame loop (drawing, keys,
// pacing, sound, the status row) and the way out on every path. Just over
// 500 lines: one class whose state (curses, the signal hatch, the terminal's
// modes) must be restored as a unit; its parts live in terminal_*.cpp.
#include "host/terminal/terminal.h"

#include <langinfo.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/exit_status.h"
#include "host/input/host_options.h"
#include "host/output/screen_text.h"
#include "host/session/session_watch.h"
#include "host/terminal/audio_live.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_probe.h"
#include "host/terminal/terminal_render.h"
#include "host/terminal_pacing.h"
#include "shell/entry.h"

#include <curses.h>

namespace host {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr double kFrameSeconds = 1.0 / 30;
constexpr double kInputCheckSeconds = 0.01;
constexpr int kEscDelayMs = 25;

// --- What a signal handler may touch: plain statics, no allocation. ---

volatile std::sig_atomic_t stopSignal = 0;
bool cursesActive = false;
bool savedTermiosValid = false;
termios savedTermios{};
char restoreSequence[256] = "";  // leave the alternate screen, cursor back, colours off
struct sigaction previousActions[NSIG];

void emergencyRestore() {
    if (!cursesActive)
        return;
    const size_t length = std::strlen(restoreSequence);
    if (length > 0 && write(STDOUT_FILENO, restoreSequence, length) < 0) {
        // nothing more can be done from here
    }
    if (savedTermiosValid)
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    cursesActive = false;
}

void onStopSignal(int signalNumber) {
    if (stopSignal != 0) {
        // A second request while the first is still being honoured: the run is
        // stuck somewhere, so give the terminal back and leave now.
        emergencyRestore();
        _exit(kStatusSignalBase + signalNumber);
    }
    stopSignal = signalNumber;
}

void onCrashSignal(int signalNumber) {
    emergencyRestore();
    // Hand the signal to whoever had it before (the default action, or a
    // sanitizer's report), with the terminal already sane.
    sigaction(signalNumber, &previousActions[signalNumber], nullptr);
    raise(signalNumber);
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void installSignalHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStopSignal;
    for (int s : kStopSignals)
        sigaction(s, &action, &previousActions[s]);
    action.sa_handler = onCrashSignal;
    for (int s : kCrashSignals)
        sigaction(s, &action, &previousActions[s]);
}

void removeSignalHandlers() {
    for (int s : kStopSignals)
        sigaction(s, &previousActions[s], nullptr);
    for (int s : kCrashSignals)
        sigaction(s, &previousActions[s], nullptr);
}

void appendCapability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1))
        return;
    const size_t used = std::strlen(restoreSequence);
    if (used + std::strlen(value) + 1 < sizeof restoreSequence)
        std::strcat(restoreSequence, value);
}

void restoreAtExit() {
    if (cursesActive) {
        endwin();
        cursesActive = false;
    }
}

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Box drawing needs a UTF-8 locale; when the environment names none, use
// the C library's built-in one rather than showing question marks.
void chooseLocale() {
    std::setlocale(LC_ALL, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

class CursesTerminal : public vpc::Frontend {
public:
    CursesTerminal(vpc::VirtualPc& pc, const TerminalSettings& settings)
        : pc_(pc), settings_(settings), pacer_(settings.speed) {}
    ~CursesTerminal() override { stop(); }

    bool start(std::string& error);
    void stop();
    bool poll(bool waitingForKey) override;
    double idleSeconds() const override { return idleSeconds_; }
    // The terminal's own bell: it sounds (or flashes) without a sound card.
    void ringBell() override {
        if (!settings_.mute)
            beep();
    }

private:
    void draw();
    void drawCell(int row, int column, const CellLook& look);
    // Reads what the terminal has, waiting up to timeoutSeconds for the first item.
    void readInput(double timeoutSeconds);
    void handle(TerminalInput input);
    // An Esc from the terminal: the Esc key alone, or the start of a sequence
    // that curses did not know (a modified key) or of an Alt+key.
    void handleEscape();
    // 24 rows will do: the PC's 25 are shown a window of 24 that follows the cursor.
    bool sizeFits() const { return LINES >= kRows - 1 && COLS >= kColumns; }
    int shownRows() const { return std::min(LINES, kRows); }
    int topRow_ = 0;  // the PC's row at the terminal's first
    // Keys typed while the terminal was too small, as many as the BIOS
    // buffer and a little more would take.
    static constexpr size_t kKeptKeys = 32;
    std::vector<TerminalInput> keptKeys_;
    // The host's own row below the PC's screen, where the terminal has one.
    bool hasStatusRow() const { return settings_.watch != nullptr && LINES > kRows; }
    void drawStatusRow(const vpc::Screen& screen);
    void pressEsc();
    // Holds the machine while the terminal is too small, until it fits again.
    void waitForRoom();
    void sleepPaced(double now);
    void updateSpeaker();
    short pairOf(const CellLook& look) const;

    vpc::VirtualPc& pc_;
    const TerminalSettings& settings_;
    Pacer pacer_;
    double idleSeconds_ = 0.001;  // virtual time the last wait for a key stood for
    LiveSpeaker speaker_;
    SCREEN* screen_ = nullptr;
    ExtraKeyCodes extraKeys_;
    bool colours_ = false;
    bool stopped_ = false;  // Ctrl+] or a signal
    vpc::Screen shown_{};
    bool shownValid_ = false;
    int cursorState_ = -1;  // curs_set value in force
    double lastDraw_ = 0;
    double lastInputCheck_ = 0;
    double startWall_ = 0;
    bool escPending_ = false;   // an Esc went to a running test: it ends at the section's end
    bool noticeShown_ = false;  // the start notice gave way once a test ran
    std::string statusShown_;
};

bool CursesTerminal::start(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "the full-screen display needs a terminal on standard input and output";
        return false;
    }
    chooseLocale();
    savedTermiosValid = tcgetattr(STDIN_FILENO, &savedTermios) == 0;
    // Installed before curses starts, so that curses leaves these signals to us.
    stopSignal = 0;
    installSignalHandlers();
    const TerminalFitness fitness = probeTerminal();
    if (fitness != TerminalFitness::usable || (screen_ = newterm(nullptr, stdout, stdin)) == nullptr) {
        removeSignalHandlers();
        const char* term = std::getenv("TERM");
        const std::string type = std::string("'") + (term ? term : "") + "'";
        error = fitness == TerminalFitness::noCursorAddress
                    ? "the terminal type " + type +
                          " cannot place the cursor, so the full-screen display cannot run"
                    : "cannot drive the terminal type " + type + " (see TERM)";
        error += "; run in batch mode instead, e.g. memsift --keys '2' --screen final.txt";
        return false;
    }
    cursesActive = true;
    static bool atExitRegistered = false;
    if (!atExitRegistered)
        atExitRegistered = std::atexit(restoreAtExit) == 0;
    restoreSequence[0] = '\0';
    appendCapability("sgr0");
    appendCapability("cnorm");
    appendCapability("rmcup");

    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(kEscDelayMs);
    leaveok(stdscr, FALSE);
    if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
        colours_ = true;
        // Pair 0 is fixed as white on black; number the others so that it
        // is the PC's light grey on black.
        for (short bg = 0; bg < 8; ++bg) {
            for (short fg = 0; fg < 8; ++fg) {
                const short pair = static_cast<short>(bg * 8 + (7 - fg));
                if (pair != 0)
                    init_pair(pair, fg, bg);
            }
        }
    }
    for (const ExtraKeyName& extra : extraKeyNames()) {
        char* sequence = tigetstr(extra.name);
        if (sequence == nullptr || sequence == reinterpret_cast<char*>(-1))
            continue;
        const int code = key_defined(sequence);
        if (code > 0)
            extraKeys_.emplace_back(code, extra.key);
    }
    cursorState_ = curs_set(0) == ERR ? -1 : 0;
    if (!settings_.mute && settings_.speakerSounding)
        speaker_.open();
    const double now = wallSeconds();
    lastDraw_ = lastInputCheck_ = startWall_ = now;
    return true;
}

void CursesTerminal::drawStatusRow(const vpc::Screen& screen) {
    if (!hasStatusRow())
        return;
    const SessionWatch& watch = *settings_.watch;
    const bool running = watch.testRunning(screen);
    if (!running)
        escPending_ = false;
    if (running)
        noticeShown_ = true;
    std::string row;
    // The machine time the display has reached: behind the machine's own
    // while the pace catches up with a long wait, such as a port's time-out.
    const double shown =
        pc_.virtualSeconds() - pacer_.secondsToWait(pc_.virtualSeconds(), wallSeconds()) * settings_.speed;
    int port = -1;
    double timeOutEnd = 0;
    static const char* const kPorts[4] = {"COM1", "COM2", "LPT1", "LPT2"};
    // A report waits out one time-out for each piece it echoes: the row says
    // so while they follow each other, and a few seconds after the last.
    constexpr double kTimeOutShownSeconds = 3;
    if (!pacer_.flatOut() && pc_.lastPortTimeOut(port, timeOutEnd) && port >= 0 && port < 4 &&
        shown < timeOutEnd + kTimeOutShownSeconds) {
        row = std::string("Waiting for ") + kPorts[port] + ": nothing answers (attach it with --" +
              (port < 2 ? "com" : "lpt") + std::to_string(port % 2 + 1) + " PATH)";
    } else if (!settings_.notice.empty() && !noticeShown_) {
        row = settings_.notice;
    } else if (escPending_) {
        row = "Esc: the test stops at the end of this section";
    } else {
        row = watch.statusRow(screen, wallSeconds() - startWall_);
    }
    row.resize(kColumns, ' ');
    if (row == statusShown_)
        return;
    statusShown_ = row;
    attrset(A_REVERSE);
    mvaddnstr(kRows, 0, row.c_str(), kColumns);
    attrset(A_NORMAL);
}

void CursesTerminal::pressEsc() {
    const vpc::Screen screen = pc_.screen();
    if (settings_.watch != nullptr && settings_.watch->testRunning(screen)) {
        // One Esc stops the test; more while it winds down would be read at
        // the menu and leave the program.
        if (escPending_)
            return;
        escPending_ = true;
        pc_.pressKey({0x01, 0x1B});
        drawStatusRow(screen);
        refresh();
        return;
    }
    pc_.pressKey({0x01, 0x1B});
}

void CursesTerminal::stop() {
    speaker_.close();
    if (screen_ != nullptr) {
        if (cursesActive) {
            // A blank page to leave: a terminal that was resized meanwhile
            // (tmux among them) may copy what the alternate screen showed
            // into the shell's screen as it switches back.
            erase();
            refresh();
            curs_set(1);
            endwin();
        }
        cursesActive = false;
        delscreen(screen_);
        screen_ = nullptr;
        removeSignalHandlers();
    }
}

short CursesTerminal::pairOf(const CellLook& look) const {
    if (!colours_)
        return 0;
    return static_cast<short>(look.background * 8 + (7 - look.foreground));
}

void CursesTerminal::drawCell(int row, int column, const CellLook& look) {
    attr_t attributes = A_NORMAL;
    if (look.bold)
        attributes |= A_BOLD;
    if (look.blink)
        attributes |= A_BLINK;
    if (look.underline)
        attributes |= A_UNDERLINE;
    // Without colours a lit background is the nearest thing to reverse video.
    if (look.reverse || (!colours_ && look.background != 0))
        attributes |= A_REVERSE;
    const wchar_t text[2] = {static_cast<wchar_t>(look.glyph), L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attributes, pairOf(look), nullptr);
    mvadd_wch(row, column, &cell);  // the bottom-right cell reports ERR yet is drawn
}

void CursesTerminal::draw() {
    lastDraw_ = wallSeconds();
    if (!sizeFits())
        return;
    const vpc::Screen screen = pc_.screen();
    // With one row short, the window holds the cursor's row: the last row
    // (the prompts) when the cursor is there, the first otherwise; it moves
    // only when the cursor leaves it.
    int top = 0;
    if (shownRows() < kRows) {
        top = topRow_;
        if (screen.row >= top + shownRows())
            top = kRows - shownRows();
        else if (screen.row < top)
            top = 0;
    }
    const bool all = !shownValid_ || screen.mode != shown_.mode || top != topRow_;
    topRow_ = top;
    bool changed = all;
    for (int i = top * kColumns; i < kColumns * (top + shownRows()); ++i) {
        const vpc::Cell& cell = screen.cells[i];
        const vpc::Cell& old = shown_.cells[i];
        if (!all && cell.character == old.character && cell.attribute == old.attribute)
            continue;
        drawCell(i / kColumns - top, i % kColumns, cellLook(cell, screen.mode));
        changed = true;
    }
    if (hasStatusRow()) {
        const std::string before = statusShown_;
        drawStatusRow(screen);
        changed = changed || statusShown_ != before;
    }
    const int wantCursor = screen.cursorVisible ? 1 : 0;
    if (cursorState_ != -1 && wantCursor != cursorState_) {
        curs_set(wantCursor);
        cursorState_ = wantCursor;
        changed = true;
    }
    if (changed || screen.row != shown_.row || screen.column != shown_.column) {
        move(std::clamp<int>(screen.row - top, 0, shownRows() - 1),
             std::min<int>(screen.column, kColumns - 1));
        refresh();
    }
    shown_ = screen;
    shownValid_ = true;
}

void CursesTerminal::waitForRoom() {
    while (!sizeFits() && !stopped_ && stopSignal == 0) {
        erase();
        curs_set(0);
        cursorState_ = 0;
        char line[96];
        std::snprintf(line, sizeof line, "This terminal is %dx%d: please make it larger.", COLS, LINES);
        mvaddnstr(0, 0, "MemSift needs a terminal of at least 80x24", COLS);
        mvaddnstr(1, 0, "(80x26 with its status row).", COLS);
        mvaddnstr(2, 0, line, COLS);
        mvaddnstr(3, 0, "The machine is paused until then; Ctrl+] ends the run.", COLS);
        refresh();
        wtimeout(stdscr, 200);
        wint_t ch = 0;
        const int r = wget_wch(stdscr, &ch);
        // Keys typed meanwhile are kept for the machine, in order; the way out acts at once.
        if (r == OK && isEscapeHatch({false, static_cast<int>(ch)}))
            stopped_ = true;
        else if (r != ERR && !(r == KEY_CODE_YES && ch == KEY_RESIZE) && keptKeys_.size() < kKeptKeys)
            keptKeys_.push_back({r == KEY_CODE_YES, static_cast<int>(ch)});
    }
    erase();
    shownValid_ = false;
    statusShown_.clear();
    pacer_.noteIdle(pc_.virtualSeconds(), wallSeconds());
    std::vector<TerminalInput> kept;
    kept.swap(keptKeys_);
    for (const TerminalInput& input : kept)
        handle(input);
}

void CursesTerminal::handle(TerminalInput input) {
    if (input.isKeyCode && input.code == KEY_RESIZE) {
        if (!sizeFits())
            waitForRoom();
        clear();
        shownValid_ = false;
        statusShown_.clear();
        draw();
        return;
    }
    if (isEscapeHatch(input)) {
        stopped_ = true;
        return;
    }
    if (!input.isKeyCode && input.code == 0x1B) {
        handleEscape();
        return;
    }
    if (auto key = pcKeyFor(input, extraKeys_))
        pc_.pressKey(*key);
}

void CursesTerminal::handleEscape() {
    // curses has already waited its escape delay: whatever follows now came
    // in the same burst as the Esc.
    std::string rest;
    wtimeout(stdscr, 0);
    while (!escapeSequenceComplete(rest)) {
        wint_t ch = 0;
        const int r = wget_wch(stdscr, &ch);
        if (r == ERR)
            break;
        if (r == KEY_CODE_YES || ch > 0x7E || ch < 0x20) {
            // Not part of a sequence: the Esc stood alone after all.
            if (rest.empty())
                pressEsc();
            handle({r == KEY_CODE_YES, static_cast<int>(ch)});
            return;
        }
        rest += static_cast<char>(ch);
    }
    if (rest.empty()) {
        pressEsc();
        return;
    }
    if (auto key = pcKeyForEscapeSequence(rest))
        pc_.pressKey(*key);
}

void CursesTerminal::readInput(double timeoutSeconds) {
    lastInputCheck_ = wallSeconds();
    int timeoutMs = static_cast<int>(timeoutSeconds * 1000);
    while (!stopped_) {
        wtimeout(stdscr, std::max(timeoutMs, 0));
        wint_t ch = 0;
        const int r = wget_wch(stdscr, &ch);
        if (r == ERR)
            return;
        handle({r == KEY_CODE_YES, static_cast<int>(ch)});
        timeoutMs = 0;  // take whatever else is already there, then go on
    }
}

void CursesTerminal::updateSpeaker() {
    if (!speaker_.playing())
        return;
    double hz = 0;
    const bool on = settings_.speakerSounding(hz);
    speaker_.set(on, hz);
}

void CursesTerminal::sleepPaced(double now) {
    for (;;) {
        const double wait = pacer_.secondsToWait(pc_.virtualSeconds(), now);
        if (wait < 0.002 || stopped_ || stopSignal != 0)
            return;
        // Sleep in the terminal's input wait, so a key ends the nap, and keep
        // the display's steady rate even across long stretches.
        const double untilFrame = std::max(0.0, lastDraw_ + kFrameSeconds - now);
        readInput(std::min(wait, std::max(untilFrame, 0.001)));
        now = wallSeconds();
        if (now - lastDraw_ >= kFrameSeconds)
            draw();
    }
}

bool CursesTerminal::poll(bool waitingForKey) {
    if (stopped_ || stopSignal != 0)
        return false;
    if (!sizeFits())
        waitForRoom();
    updateSpeaker();
    double now = wallSeconds();
    if (waitingForKey) {
        draw();
        const double wait = pacer_.secondsToWait(pc_.virtualSeconds(), now);
        readInput(std::max(wait, kFrameSeconds));
        // The machine's clock runs on while the program waits, at the pace.
        const double waited = wallSeconds() - now;
        idleSeconds_ = pacer_.flatOut() ? 0.001 : waited * settings_.speed;
        pacer_.noteIdle(pc_.virtualSeconds() + idleSeconds_, wallSeconds());
    } else {
        if (now - lastDraw_ >= kFrameSeconds)
            draw();
        if (now - lastInputCheck_ >= kInputCheckSeconds)
            readInput(0);
        sleepPaced(wallSeconds());
    }
    return !stopped_ && stopSignal == 0;
}

// The text page for the shell's screen, without the blank rows at the bottom.
std::string screenAsText(const vpc::Screen& screen) {
    std::string text = screenText(screen);
    while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n')
        text.pop_back();
    return text == "\n" ? std::string() : text;
}

}  // namespace

int runTerminal(vpc::VirtualPc& pc, const TerminalSettings& settings, const std::vector<std::string>& words) {
    CursesTerminal terminal(pc, settings);
    std::string error;
    if (!terminal.start(error)) {
        std::fprintf(stderr, "memsift: %s\n", error.c_str());
        return kStatusBadInput;
    }
    pc.setFrontend(&terminal);
    resetProgram();
    const double started = wallSeconds();
    const vpc::RunResult result = settings.bootImage    ? pc.runBoot(*settings.bootImage)
                                  : settings.comProgram ? pc.runCom(*settings.comProgram, words)
                                                        : pc.run(memsiftMain, words);
    pc.setFrontend(nullptr);
    terminal.stop();
    if (settings.result)
        *settings.result = result;
    if (settings.watch && stopSignal != 0)
        settings.watch->noteStopSignal(stopSignal);
    if (settings.watch)
        settings.watch->finish(result, pc.screen(), pc.virtualSeconds(), wallSeconds() - started);
    if (stopSignal != 0)
        return kStatusSignalBase + stopSignal;
    // What the program left on the screen when it ended by itself (its usage
    // text, its refusal to run from faulty memory) stays there, as it would
    // at the DOS prompt; the terminal's own screen is back by now.
    if (result.how == vpc::RunEnd::usage || result.how == vpc::RunEnd::exit)
        std::fputs(screenAsText(pc.screen()).c_str(), stdout);
    if (result.how == vpc::RunEnd::crash)
        return kStatusCrash;
    return kStatusOk;
}

int runInteractive(vpc::VirtualPc& pc, const HostOptions& options, const std::vector<std::string>& words,
                   SessionWatch* watch, const std::string& notice, const std::vector<uint8_t>* comProgram,
                   const std::vector<uint8_t>* bootImage, vpc::RunResult* result) {
    TerminalSettings settings;
    settings.result = result;
    settings.comProgram = comProgram;
    settings.bootImage = bootImage;
    settings.watch = watch;
    settings.notice = notice;
    settings.speed = options.speedMax ? 0.0 : options.speed;
    settings.mute = options.mute;
    settings.speakerSounding = [&pc](double& frequencyHz) { return pc.speakerSounding(frequencyHz); };
    return runTerminal(pc, settings, words);
}

}  // namespace host
