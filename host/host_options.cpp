#include "host/host_options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>

#include "host/number_text.h"
#include "host/terminal.h"

namespace host {

namespace {

// Host options that take a value: the next argument is that value whatever
// it looks like, so it is handed to CLI11 joined as --name=value.
constexpr const char* kValueOptions[] = {"--machine", "--set",   "--fault", "--keys", "--keys-file",
                                         "--screen",  "--trace", "--com1",  "--com2", "--lpt1",
                                         "--lpt2",    "--wav",   "--speed"};

bool takesValue(const std::string& argument) {
    for (const char* name : kValueOptions) {
        if (argument == name)
            return true;
    }
    return false;
}

bool parseSpeed(const std::string& text, double& speed, std::string& error) {
    if (text == "max") {
        speed = 0;
        return true;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0.01 ||
        value > 1000) {
        error = "--speed " + text + ": expected a factor from 0.01 to 1000, or max";
        return false;
    }
    speed = value;
    return true;
}

std::string oneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return shownText(text);
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& arguments, HostOptions& options, std::string& error) {
    options = HostOptions{};
    std::vector<std::string> hostPart;
    size_t i = 0;
    while (i < arguments.size()) {
        const std::string& a = arguments[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a.rfind("--", 0) != 0)
            break;
        if (takesValue(a) && i + 1 < arguments.size()) {
            // CLI11 reads "--keys=" as a missing value, but takes an empty argument.
            if (arguments[i + 1].empty()) {
                hostPart.push_back(a);
                hostPart.push_back("");
            } else {
                hostPart.push_back(a + "=" + arguments[i + 1]);
            }
            i += 2;
        } else {
            hostPart.push_back(a);
            ++i;
        }
    }
    options.words.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());

    CLI::App app("memsift", "memsift");
    app.set_help_flag();
    app.allow_windows_style_options(false);
    std::string keys, keysFile, screen, trace, wav, speed;
    app.add_option("--machine", options.machine);
    app.add_option("--set", options.sets)->allow_extra_args(false);
    app.add_option("--fault", options.faultSpecs)->allow_extra_args(false);
    CLI::Option* keysOption = app.add_option("--keys", keys);
    CLI::Option* keysFileOption = app.add_option("--keys-file", keysFile);
    keysOption->excludes(keysFileOption);
    CLI::Option* screenOption = app.add_option("--screen", screen);
    CLI::Option* traceOption = app.add_option("--trace", trace);
    const char* portNames[4] = {"--com1", "--com2", "--lpt1", "--lpt2"};
    for (int p = 0; p < 4; ++p)
        app.add_option(portNames[p], options.portPaths[p]);
    CLI::Option* wavOption = app.add_option("--wav", wav);
    app.add_flag("--mute", options.mute);
    CLI::Option* speedOption = app.add_option("--speed", speed);
    app.add_flag("--list-machines", options.listMachines);
    app.add_flag("--help", options.help);
    app.add_flag("--version", options.version);

    // CLI11 wants the arguments last to first.
    std::vector<std::string> reversed(hostPart.rbegin(), hostPart.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        error = oneLine(e.what());
        return false;
    }
    for (int p = 0; p < 4; ++p) {
        if (options.portPaths[p].empty() && app.get_option(portNames[p])->count() > 0) {
            error = std::string(portNames[p]) + ": the path is empty";
            return false;
        }
    }
    auto take = [&](CLI::Option* option, const std::string& value, std::optional<std::string>& into,
                    bool mayBeEmpty) {
        if (option->count() == 0)
            return true;
        if (value.empty() && !mayBeEmpty) {
            error = option->get_name() + ": the path is empty";
            return false;
        }
        into = value;
        return true;
    };
    if (!take(keysOption, keys, options.keys, true) ||
        !take(keysFileOption, keysFile, options.keysFile, false) ||
        !take(screenOption, screen, options.screenPath, false) ||
        !take(traceOption, trace, options.tracePath, false) ||
        !take(wavOption, wav, options.wavPath, false)) {
        return false;
    }
    if (speedOption->count() > 0) {
        double value = 0;
        if (!parseSpeed(speed, value, error)) {
            error = oneLine(error);
            return false;
        }
        options.speedGiven = true;
        options.speedMax = value == 0;
        if (value > 0)
            options.speed = value;
    }
    if (options.machine.empty()) {
        error = "--machine: the name is empty";
        return false;
    }
    return true;
}

std::string helpText() {
    return std::string(
               "Usage: memsift [HOST OPTIONS] [--] [PROGRAM WORDS...]\n"
               "\n"
               "Runs the MEMSIFT memory diagnostic on a virtual IBM PC, XT or AT. Host options\n"
               "end at a bare -- or at the first argument not beginning with --; that argument\n"
               "and the rest are the program's own words (Cnnnn, P, Q, S, an echo port name).\n"
               "\n"
               "  --machine NAME|FILE     a preset (see --list-machines) or a TOML profile; default at\n"
               "  --set FIELD=VALUE       override one profile field; repeatable\n"
               "  --fault SPEC            inject a fault; repeatable:\n"
               "                            base:ADDR:MASK[:MODE[:COUNT]]  ext:ADDR:MASK[:MODE[:COUNT]]\n"
               "                            ems:PAGE:OFFSET:MASK[:MODE[:COUNT]]\n"
               "                            parity:base:ADDR  parity:ems:PAGE:OFFSET  parity:ext:ADDR\n"
               "                            latch:parity  latch:iochk  move:BLOCK:STATUS[:COUNT]\n"
               "                            emm:FUNCTION:STATUS[:COUNT]   (MODE flip, stuck0, stuck1)\n"
               "  --keys SCRIPT           key script, e.g. '4[x{Esc}]'; implies batch mode\n"
               "  --keys-file PATH|-      key script from a file or standard input; implies batch mode\n"
               "  --screen PATH|-         write the final screen as text (batch default: standard output)\n"
               "  --trace PATH            write the event trace as JSON Lines\n"
               "  --com1/--com2/--lpt1/--lpt2 PATH\n"
               "                          attach that port to a host file or device (appended to)\n"
               "  --wav PATH              record the PC speaker into a WAV file\n"
               "  --mute                  no live sound in the terminal\n"
               "  --speed FACTOR|max      pace virtual time (1 = the machine's real speed);\n"
               "                          default 1 in a terminal, max in batch\n"
               "  --list-machines         list the presets and exit\n"
               "  --help, --version       this text; the version\n"
               "\n"
               "Without --keys or --keys-file, and with standard input a terminal, the program runs\n"
               "full-screen; ") +
           kEscapeHatchName +
           " ends the run at once.\n"
           "Exit status: 0 the program ended (also keys used up in batch), 64 bad input, 70 the\n"
           "virtual machine crashed.\n";
}

}  // namespace host
