#include "host/input/host_options.h"

#include <algorithm>

#include <charconv>
#include <cmath>

#include "host/input/number_text.h"

namespace host {

namespace {

constexpr const char* kSeeHelp = "; see memsift --help";

// Every host option: whether it takes a value, whether it may be given
// more than once, what it wants and one example, for the error messages.
struct OptionSpec {
    const char* name;
    bool takesValue;
    bool repeatable;
    const char* wants;
    const char* example;
};

constexpr OptionSpec kOptions[] = {
    {"--machine", true, false, "a preset name or a TOML profile file", "--machine xt"},
    {"--set", true, true, "FIELD=VALUE, a profile field and its value", "--set ram_kb=512"},
    {"--fault", true, true, "a fault specification", "--fault base:52344:0100"},
    {"--keys", true, false, "a key script", "--keys '2{Esc}'"},
    {"--keys-file", true, false, "the path of a key script file, or - for standard input",
     "--keys-file keys.txt"},
    {"--screen", true, false, "a path for the final screen, or - for standard output", "--screen final.txt"},
    {"--trace", true, false, "a path for the event trace", "--trace run.jsonl"},
    {"--log", true, false, "a path for the session log (appended to)", "--log session.log"},
    {"--report", true, false, "a path for the HTML report page", "--report report.html"},
    {"--com1", true, false, "a host file or device for COM1", "--com1 /dev/ttyUSB0"},
    {"--com2", true, false, "a host file or device for COM2", "--com2 com2.txt"},
    {"--lpt1", true, false, "a host file or device for LPT1", "--lpt1 reports.txt"},
    {"--lpt2", true, false, "a host file or device for LPT2", "--lpt2 /dev/usb/lp0"},
    {"--wav", true, false, "a path for the speaker's WAV recording", "--wav alarm.wav"},
    {"--speed", true, false, "a factor from 0.01 to 1000, or max", "--speed 10"},
    {"--mute", false, true, "nothing", "--mute"},
    {"--quiet", false, true, "nothing", "--quiet"},
    {"--cpu", false, true, "nothing", "--cpu"},
    {"--com", true, false, "the path of a COM program for --cpu", "--com MEMSIFT.COM"},
    {"--boot", true, false, "the path of a floppy image (360 KB to 1.44 MB) for --cpu", "--boot memsift.img"},
    {"--from-echo", true, false, "a capture of MEMSIFT's echo, - for standard input, or a serial device",
     "--from-echo /dev/ttyUSB0"},
    {"--board", true, false, "a board code as --list-boards gives it", "--board XT640"},
    {"--idle", true, false, "the seconds of silence (up to 604800) that end a live read, 0 for never",
     "--idle 600"},
    {"--baud", true, false,
     "a serial speed: 110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200",
     "--baud 2400"},
    {"--list-machines", false, true, "nothing", "--list-machines"},
    {"--list-boards", false, true, "nothing", "--list-boards"},
    {"--help", false, true, "nothing", "--help"},
    {"--version", false, true, "nothing", "--version"},
};

const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& o : kOptions) {
        if (name == o.name)
            return &o;
    }
    return nullptr;
}

// "a preset name or a TOML profile file, e.g. --machine xt; see memsift --help"
std::string wantsText(const OptionSpec& o) {
    return std::string(o.wants) + ", e.g. " + o.example + kSeeHelp;
}

bool refuse(std::string& error, const std::string& text) {
    error = shownText(text);
    return false;
}

bool parseSpeed(const std::string& text, double& speed) {
    if (text == "max") {
        speed = 0;
        return true;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0.01 ||
        value > 1000) {
        return false;
    }
    speed = value;
    return true;
}

// Stores one option's value; false with the message when it is malformed.
bool apply(const OptionSpec& o, const std::string& value, HostOptions& options, std::string& error) {
    const std::string name = o.name;
    // "NAME VALUE: wants ..." and "NAME: the path is empty; wants ...".
    auto malformed = [&](const std::string& what) { return refuse(error, what + "wants " + wantsText(o)); };
    auto path = [&](std::string& into) {
        if (value.empty())
            return malformed(name + ": the path is empty; ");
        into = value;
        return true;
    };
    auto optionalPath = [&](std::optional<std::string>& into) {
        std::string text;
        if (!path(text))
            return false;
        into = text;
        return true;
    };
    static const char* const ports[4] = {"--com1", "--com2", "--lpt1", "--lpt2"};
    for (int p = 0; p < 4; ++p) {
        if (name == ports[p])
            return path(options.portPaths[p]);
    }
    if (name == "--machine") {
        if (value.empty())
            return malformed(name + ": the name is empty; ");
        options.machine = value;
        options.machineGiven = true;
    } else if (name == "--from-echo") {
        return optionalPath(options.echoPath);
    } else if (name == "--board") {
        if (value.empty())
            return malformed(name + ": the code is empty; ");
        options.boardCode = value;
    } else if (name == "--idle") {
        uint64_t seconds = 0;
        if (!parseDecimalNumber(value, 604800, seconds))
            return malformed("--idle " + value + ": ");
        options.idleSeconds = double(seconds);
        options.idleGiven = true;
    } else if (name == "--baud") {
        uint64_t baud = 0;
        static const uint64_t kSpeeds[] = {110,  150,  300,   600,   1200,  2400,
                                           4800, 9600, 19200, 38400, 57600, 115200};
        if (!parseDecimalNumber(value, 115200, baud) ||
            std::find(std::begin(kSpeeds), std::end(kSpeeds), baud) == std::end(kSpeeds))
            return malformed("--baud " + value + ": ");
        options.baud = int(baud);
        options.baudGiven = true;
    } else if (name == "--set") {
        if (value.find('=') == std::string::npos)
            return malformed("--set " + value + ": ");
        options.sets.push_back(value);
    } else if (name == "--fault") {
        options.faultSpecs.push_back(value);
    } else if (name == "--keys") {
        options.keys = value;
    } else if (name == "--keys-file") {
        return optionalPath(options.keysFile);
    } else if (name == "--screen") {
        return optionalPath(options.screenPath);
    } else if (name == "--trace") {
        return optionalPath(options.tracePath);
    } else if (name == "--log") {
        return optionalPath(options.logPath);
    } else if (name == "--report") {
        return optionalPath(options.reportPath);
    } else if (name == "--wav") {
        return optionalPath(options.wavPath);
    } else if (name == "--com") {
        return optionalPath(options.comPath);
    } else if (name == "--boot") {
        return optionalPath(options.bootPath);
    } else if (name == "--speed") {
        double speed = 0;
        if (!parseSpeed(value, speed))
            return malformed("--speed " + value + ": ");
        options.speedGiven = true;
        options.speedMax = speed == 0;
        if (speed > 0)
            options.speed = speed;
    }
    return true;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& arguments, HostOptions& options, std::string& error) {
    options = HostOptions{};
    std::vector<const OptionSpec*> seen;
    size_t i = 0;
    while (i < arguments.size()) {
        std::string a = arguments[i];
        if (a == "--") {
            ++i;
            break;
        }
        // The short forms every command has; the program's words never begin with '-'.
        if (a == "-h")
            a = "--help";
        else if (a == "-v" || a == "-V")
            a = "--version";
        if (a.rfind("--", 0) != 0)
            break;
        // --name VALUE, or --name=VALUE.
        const size_t equals = a.find('=');
        const std::string name = a.substr(0, equals);
        const OptionSpec* o = findOption(name);
        if (!o)
            return refuse(error, name + ": no such option" + kSeeHelp);
        std::string value;
        if (!o->takesValue) {
            if (equals != std::string::npos)
                return refuse(error, name + " takes no value, e.g. " + o->example + kSeeHelp);
            ++i;
        } else if (equals != std::string::npos) {
            value = a.substr(equals + 1);
            ++i;
        } else {
            // The next argument is the value whatever it looks like.
            if (i + 1 >= arguments.size())
                return refuse(error, name + " needs a value: " + wantsText(*o));
            value = arguments[i + 1];
            i += 2;
        }
        if (!o->repeatable && std::find(seen.begin(), seen.end(), o) != seen.end())
            return refuse(error, name + " is given twice; give it once: " + wantsText(*o));
        seen.push_back(o);
        if (name == "--mute") {
            options.mute = true;
        } else if (name == "--quiet") {
            options.quiet = true;
        } else if (name == "--cpu") {
            options.cpu = true;
        } else if (name == "--list-machines") {
            options.listMachines = true;
        } else if (name == "--list-boards") {
            options.listBoards = true;
        } else if (name == "--help") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (!apply(*o, value, options, error)) {
            return false;
        }
    }
    if (options.keys && options.keysFile)
        return refuse(
            error,
            std::string("--keys and --keys-file both name a key script: give one, e.g. --keys '2{Esc}'") +
                kSeeHelp);
    if (options.comPath && !options.cpu && !options.bootPath)
        return refuse(
            error, std::string("--com names the program for --cpu: give both, e.g. --cpu --com MEMSIFT.COM") +
                       kSeeHelp);
    options.words.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
    if (!options.echoPath) {
        const char* alone = options.boardCode   ? "--board"
                            : options.baudGiven ? "--baud"
                            : options.idleGiven ? "--idle"
                                                : nullptr;
        if (alone)
            return refuse(error, std::string(alone) +
                                     " belongs to --from-echo, which reads a real PC's echo, e.g. "
                                     "--from-echo capture.txt " +
                                     alone + " ..." + kSeeHelp);
    } else {
        // The virtual PC does not run: what only a run acts on is refused, not ignored.
        const char* run = !options.faultSpecs.empty() ? "--fault"
                          : options.keysGiven()       ? (options.keys ? "--keys" : "--keys-file")
                          : options.screenPath        ? "--screen"
                          : options.tracePath         ? "--trace"
                          : options.wavPath           ? "--wav"
                          : options.cpu               ? "--cpu"
                          : options.comPath           ? "--com"
                          : options.bootPath          ? "--boot"
                          : options.speedGiven        ? "--speed"
                          : !options.words.empty()    ? "a program word"
                                                      : nullptr;
        for (int p = 0; p < 4 && !run; ++p) {
            static const char* const ports[4] = {"--com1", "--com2", "--lpt1", "--lpt2"};
            if (!options.portPaths[p].empty())
                run = ports[p];
        }
        if (run)
            return refuse(error, std::string("--from-echo reads a real PC's echo and runs nothing: ") + run +
                                     " has nothing to act on" + kSeeHelp);
    }
    // A floppy only boots on the emulated processor: --boot says --cpu.
    if (options.bootPath)
        options.cpu = true;
    if (options.bootPath && options.comPath)
        return refuse(error,
                      std::string("--boot and --com both name the program: the floppy's loader loads its "
                                  "own MEMSIFT.COM; give one") +
                          kSeeHelp);
    if (options.bootPath && !options.words.empty())
        return refuse(error,
                      std::string("--boot: the program's words come from MEMSIFT.CFG on the floppy, not "
                                  "the command line (mcopy -i IMAGE words.txt ::MEMSIFT.CFG)") +
                          kSeeHelp);
    return true;
}

std::string helpText() {
    return std::string(
               "Usage: memsift [HOST OPTIONS] [--] [PROGRAM WORDS...]\n"
               "\n"
               "Runs the MEMSIFT memory diagnostic on a virtual IBM PC, XT or AT. Host options\n"
               "end at a bare -- or at the first argument not beginning with --; that argument\n"
               "and the rest are the program's own words (Cnnnn, P, Q, S, an echo port name,\n"
               "M: the march test beside the pattern test, and Bcode: the board whose banks and\n"
               "chips the reports name, see --list-boards; the menu's M and B keys set them too).\n"
               "\n"
               "  --machine NAME|FILE     a preset (see --list-machines) or a TOML profile; default at\n"
               "  --set FIELD=VALUE       override one profile field; repeatable\n"
               "  --fault SPEC            inject a fault; repeatable:\n"
               "                            base:ADDR:MASK[:MODE[:COUNT]]  ext:ADDR:MASK[:MODE[:COUNT]]\n"
               "                            ems:PAGE:OFFSET:MASK[:MODE[:COUNT]]\n"
               "                            parity:base:ADDR  parity:ems:PAGE:OFFSET  parity:ext:ADDR\n"
               "                            latch:parity  latch:iochk  move:BLOCK:STATUS[:COUNT]\n"
               "                            emm:FUNCTION:STATUS[:COUNT]   (MODE flip, stuck0, stuck1)\n"
               "                          cell models (CELL = ADDR.BIT, REGION base or ext):\n"
               "                            tf:REGION:CELL:up|down  af:REGION:ADDR:OTHER\n"
               "                            "
               "cf:REGION:AGGRESSOR:VICTIM:inv-up|inv-down|up0|up1|down0|down1|st00..st11\n"
               "                            pcell:base:ADDR:0|1  addrline:base|ext:BANK:LINE:0|1\n"
               "                            databit:base:BIT:0|1[:BANK]  deadbank:base|ext:BANK\n"
               "                            refresh:stop[:SECONDS]\n"
               "                          SPEC@TIME: appears after 90s, 30m, 2h or HH:MM:SS of machine time\n"
               "  --keys SCRIPT           key script, e.g. '4[x{Esc}]'; implies batch mode\n"
               "  --keys-file PATH|-      key script from a file or standard input; implies batch mode\n"
               "  --screen PATH|-         write the final screen as text (batch default: standard output)\n"
               "  --trace PATH            write the event trace as JSON Lines\n"
               "  --log PATH              append a readable log of the session (sections, failures, times)\n"
               "  --report PATH           write an HTML page: memory maps, chip grids, timeline\n"
               "  --com1/--com2/--lpt1/--lpt2 PATH\n"
               "                          attach that port to a host file or device (appended to)\n"
               "  --wav PATH              record the PC speaker into a WAV file\n"
               "  --mute                  no live sound in the terminal\n"
               "  --quiet                 no summary line and no progress line on standard error\n"
               "  --cpu                   run the 16-bit MEMSIFT.COM on an emulated processor instead of\n"
               "                          the native build (same options, faults, screen and trace)\n"
               "  --com PATH              with --cpu: the COM program to run; default the build's own\n"
               "  --boot PATH             start from a floppy image (memsift.img) on the emulated processor\n"
               "  --speed FACTOR|max      pace virtual time (1 = the machine's real speed);\n"
               "                          default 1 in a terminal, max in batch\n"
               "  --from-echo PATH|-      read what MEMSIFT echoed on a real PC (a capture file, standard\n"
               "                          input or a serial device, read live) into the log, the page\n"
               "                          and the summary, instead of running the virtual PC\n"
               "  --board CODE            with --from-echo: the board for reports that name none\n"
               "  --idle SECONDS          with --from-echo: end a live read after this much silence\n"
               "                          (default 0: until end of file or Ctrl+C)\n"
               "  --baud N                with --from-echo: a serial device's speed; default 9600\n"
               "  --list-machines         list the presets and the installed profiles, and exit\n"
               "  --list-boards           list the boards the program word B names (BXT640, ...) and exit\n"
               "  --help, --version       this text; the version (-h, -v)\n"
               "\n"
               "Without --keys or --keys-file, and with standard input a terminal, the program runs\n"
               "full-screen; ") +
           kEscapeHatchName +
           " ends the run at once.\n"
           "Exit status: 0 the program ended (also keys used up in batch) and reported no failure,\n"
           "1 it reported failures or refused to run from faulty memory, 64 bad input, 69 --cpu\n"
           "where this build cannot run MEMSIFT.COM, 70 the virtual machine crashed, 74 an output\n"
           "could not be written, 128+N stopped by signal N.\n";
}

}  // namespace host
