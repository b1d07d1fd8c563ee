// The terminal front end's libraries, ncursesw and ALSA, opened when it
// first calls them rather than linked: a batch run then starts without
// the loader mapping and relocating them, which was a third of its start-up.
// Each entry the front end uses is defined here and goes on to the
// library's own; the few variables it reads are copied back after each call.
#include <curses.h>
#include <dlfcn.h>
#include <term.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#ifdef MEMSIFT_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "host/exit_status.h"

// Everything defined here stays inside memsift: were the names exported,
// the opened library would bind its own references to them.
#pragma GCC visibility push(hidden)

// The variables as the front end reads them, kept equal to the library's.
WINDOW* stdscr = nullptr;
int LINES = 0;
int COLS = 0;
int COLORS = 0;
int COLOR_PAIRS = 0;
TERMINAL* cur_term = nullptr;

namespace {

// Without ncursesw there is no terminal front end; the packages install
// it with memsift, so this is a broken installation.
void* curses() {
    static void* handle = [] {
        void* h = dlopen("libncursesw.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            std::fprintf(stderr, "memsift: the terminal needs libncursesw.so.6: %s\n", dlerror());
            std::exit(host::kStatusUnavailable);
        }
        return h;
    }();
    return handle;
}

template <typename Function>
Function cursesEntry(const char* name) {
    void* entry = dlsym(curses(), name);
    if (!entry) {
        std::fprintf(stderr, "memsift: libncursesw.so.6 has no %s\n", name);
        std::exit(host::kStatusUnavailable);
    }
    return reinterpret_cast<Function>(entry);
}

template <typename T>
T& cursesVariable(const char* name) {
    static_assert(sizeof(T) <= sizeof(void*));
    return *cursesEntry<T*>(name);
}

// After every call: the library may have changed them (newterm, a resize
// reported by wget_wch, start_color, setupterm).
void copyVariables() {
    // (term.h takes the plain names of the capabilities as macros.)
    static WINDOW*& libraryScreen = cursesVariable<WINDOW*>("stdscr");
    static int& libraryLines = cursesVariable<int>("LINES");
    static int& libraryColumns = cursesVariable<int>("COLS");
    static int& libraryColors = cursesVariable<int>("COLORS");
    static int& libraryPairs = cursesVariable<int>("COLOR_PAIRS");
    static TERMINAL*& libraryTerminal = cursesVariable<TERMINAL*>("cur_term");
    stdscr = libraryScreen;
    LINES = libraryLines;
    COLS = libraryColumns;
    COLORS = libraryColors;
    COLOR_PAIRS = libraryPairs;
    cur_term = libraryTerminal;
}

template <typename Function, typename... Args>
auto call(Function* entry, Args... args) {
    if constexpr (std::is_void_v<decltype(entry(args...))>) {
        entry(args...);
        copyVariables();
    } else {
        auto result = entry(args...);
        copyVariables();
        return result;
    }
}

}  // namespace

#define MEMSIFT_CURSES_ENTRY(name) static const auto entry = cursesEntry<decltype(&::name)>(#name)

extern "C" {

int beep() {
    MEMSIFT_CURSES_ENTRY(beep);
    return call(entry);
}
int clear() {
    MEMSIFT_CURSES_ENTRY(clear);
    return call(entry);
}
int curs_set(int visibility) {
    MEMSIFT_CURSES_ENTRY(curs_set);
    return call(entry, visibility);
}
int del_curterm(TERMINAL* terminal) {
    MEMSIFT_CURSES_ENTRY(del_curterm);
    return call(entry, terminal);
}
void delscreen(SCREEN* screen) {
    MEMSIFT_CURSES_ENTRY(delscreen);
    call(entry, screen);
}
int endwin() {
    MEMSIFT_CURSES_ENTRY(endwin);
    return call(entry);
}
int erase() {
    MEMSIFT_CURSES_ENTRY(erase);
    return call(entry);
}
bool has_colors() {
    MEMSIFT_CURSES_ENTRY(has_colors);
    return call(entry);
}
int init_pair(NCURSES_PAIRS_T pair, NCURSES_COLOR_T foreground, NCURSES_COLOR_T background) {
    MEMSIFT_CURSES_ENTRY(init_pair);
    return call(entry, pair, foreground, background);
}
int intrflush(WINDOW* window, bool flush) {
    MEMSIFT_CURSES_ENTRY(intrflush);
    return call(entry, window, flush);
}
int key_defined(const char* definition) {
    MEMSIFT_CURSES_ENTRY(key_defined);
    return call(entry, definition);
}
int keypad(WINDOW* window, bool on) {
    MEMSIFT_CURSES_ENTRY(keypad);
    return call(entry, window, on);
}
int leaveok(WINDOW* window, bool on) {
    MEMSIFT_CURSES_ENTRY(leaveok);
    return call(entry, window, on);
}
int move(int row, int column) {
    MEMSIFT_CURSES_ENTRY(move);
    return call(entry, row, column);
}
SCREEN* newterm(const char* type, FILE* out, FILE* in) {
    MEMSIFT_CURSES_ENTRY(newterm);
    return call(entry, type, out, in);
}
int noecho() {
    MEMSIFT_CURSES_ENTRY(noecho);
    return call(entry);
}
int nonl() {
    MEMSIFT_CURSES_ENTRY(nonl);
    return call(entry);
}
int raw() {
    MEMSIFT_CURSES_ENTRY(raw);
    return call(entry);
}
int refresh() {
    MEMSIFT_CURSES_ENTRY(refresh);
    return call(entry);
}
TERMINAL* set_curterm(TERMINAL* terminal) {
    MEMSIFT_CURSES_ENTRY(set_curterm);
    return call(entry, terminal);
}
int set_escdelay(int milliseconds) {
    MEMSIFT_CURSES_ENTRY(set_escdelay);
    return call(entry, milliseconds);
}
int setcchar(cchar_t* cell, const wchar_t* text, const attr_t attributes, NCURSES_PAIRS_T pair,
             const void* options) {
    MEMSIFT_CURSES_ENTRY(setcchar);
    return call(entry, cell, text, attributes, pair, options);
}
int setupterm(const char* type, int descriptor, int* status) {
    MEMSIFT_CURSES_ENTRY(setupterm);
    return call(entry, type, descriptor, status);
}
int start_color() {
    MEMSIFT_CURSES_ENTRY(start_color);
    return call(entry);
}
char* tigetstr(const char* capability) {
    MEMSIFT_CURSES_ENTRY(tigetstr);
    return call(entry, capability);
}
int wadd_wch(WINDOW* window, const cchar_t* cell) {
    MEMSIFT_CURSES_ENTRY(wadd_wch);
    return call(entry, window, cell);
}
int waddnstr(WINDOW* window, const char* text, int length) {
    MEMSIFT_CURSES_ENTRY(waddnstr);
    return call(entry, window, text, length);
}
int wattrset(WINDOW* window, int attributes) {
    MEMSIFT_CURSES_ENTRY(wattrset);
    return call(entry, window, attributes);
}
int wget_wch(WINDOW* window, wint_t* key) {
    MEMSIFT_CURSES_ENTRY(wget_wch);
    return call(entry, window, key);
}
int wmove(WINDOW* window, int row, int column) {
    MEMSIFT_CURSES_ENTRY(wmove);
    return call(entry, window, row, column);
}
void wtimeout(WINDOW* window, int milliseconds) {
    MEMSIFT_CURSES_ENTRY(wtimeout);
    call(entry, window, milliseconds);
}

}  // extern "C"

#ifdef MEMSIFT_HAVE_ALSA

namespace {

// Without ALSA the speaker stays silent, as without a sound device.
void* alsa() {
    static void* handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename Function>
Function alsaEntry(const char* name) {
    return alsa() ? reinterpret_cast<Function>(dlsym(alsa(), name)) : nullptr;
}

}  // namespace

#define MEMSIFT_ALSA_ENTRY(name) static const auto entry = alsaEntry<decltype(&::name)>(#name)

extern "C" {

int snd_lib_error_set_handler(snd_lib_error_handler_t handler) {
    MEMSIFT_ALSA_ENTRY(snd_lib_error_set_handler);
    return entry ? entry(handler) : -ENOSYS;
}
int snd_pcm_open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode) {
    MEMSIFT_ALSA_ENTRY(snd_pcm_open);
    return entry ? entry(pcm, name, stream, mode) : -ENOSYS;
}
int snd_pcm_set_params(snd_pcm_t* pcm, snd_pcm_format_t format, snd_pcm_access_t access, unsigned channels,
                       unsigned rate, int resample, unsigned latency) {
    MEMSIFT_ALSA_ENTRY(snd_pcm_set_params);
    return entry ? entry(pcm, format, access, channels, rate, resample, latency) : -ENOSYS;
}
int snd_pcm_close(snd_pcm_t* pcm) {
    MEMSIFT_ALSA_ENTRY(snd_pcm_close);
    return entry ? entry(pcm) : -ENOSYS;
}
int snd_pcm_drop(snd_pcm_t* pcm) {
    MEMSIFT_ALSA_ENTRY(snd_pcm_drop);
    return entry ? entry(pcm) : -ENOSYS;
}
snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size) {
    MEMSIFT_ALSA_ENTRY(snd_pcm_writei);
    return entry ? entry(pcm, buffer, size) : -ENOSYS;
}
int snd_pcm_recover(snd_pcm_t* pcm, int error, int silent) {
    MEMSIFT_ALSA_ENTRY(snd_pcm_recover);
    return entry ? entry(pcm, error, silent) : -ENOSYS;
}

}  // extern "C"

#endif

#pragma GCC visibility pop
