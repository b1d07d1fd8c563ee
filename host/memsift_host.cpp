#include "host/memsift_host.h"

#include "host/output/output_errors.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "host/com_program.h"
#include "host/echo/echo_session.h"
#include "host/exit_status.h"
#include "host/input/fault_spec.h"
#include "host/input/host_options.h"
#include "host/input/input_file.h"
#include "host/input/key_script.h"
#include "host/input/number_text.h"
#include "host/input/profile.h"
#include "host/output/board_list.h"
#include "host/output/screen_text.h"
#include "host/output/text_format.h"
#include "host/session/report_page.h"
#include "host/session/run_summary.h"
#include "host/session/session_watch.h"
#include "host/terminal/terminal.h"
#include "host/terminal_pacing.h"
#include "shell/entry.h"
#include "vpc/presets.h"
#include "vpc/virtual_pc.h"

namespace host {

namespace {

// The package's version, and the program's own as its banner shows it.
constexpr const char* kVersion = "memsift " MEMSIFT_PACKAGE_VERSION " (the MEMSIFT program, version 2.03)";

bool readKeyScriptText(const HostOptions& options, bool batch, std::string& text, std::string& error) {
    if (options.keys) {
        text = *options.keys;
        return true;
    }
    if (!batch)
        return true;
    std::string why;
    if (!options.keysFile || *options.keysFile == "-") {
        if (!readInputStream(stdin, text, why)) {
            error = "key script on standard input: " + why;
            return false;
        }
        return true;
    }
    if (!readInputFile(*options.keysFile, text, why)) {
        error = shownText("--keys-file " + *options.keysFile + ": " + why);
        return false;
    }
    return true;
}

// An output file opened before the run, so that a bad path is refused
// before anything runs. "-" is standard output.
struct Output {
    std::FILE* file = nullptr;
    bool owned = false;
    ~Output() {
        if (owned && file)
            std::fclose(file);
    }
    bool open(const std::string& path, const char* option, std::string& error, const char* mode = "w") {
        if (path == "-") {
            file = stdout;
            return true;
        }
        file = std::fopen(path.c_str(), mode);
        if (!file) {
            error = shownText(std::string(option) + " " + path +
                              ": cannot open for writing: " + std::strerror(errno));
            return false;
        }
        owned = true;
        return true;
    }
};

// A stop signal in batch with files to write: the run ends as stopped from
// the host, the log and the trace get their end, the page says how far it got.
volatile sig_atomic_t batchStopSignal = 0;

void onBatchStopSignal(int signalNumber) {
    batchStopSignal = signalNumber;
}

constexpr int kBatchStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Batch with --speed FACTOR paces virtual time to the wall clock; with
// files to write it also watches for a stop signal. Keys still come from
// the script only.
class BatchPacing : public vpc::Frontend {
public:
    BatchPacing(vpc::VirtualPc& pc, double speed, bool pace) : pc_(pc), pacer_(speed), pace_(pace) {}

    // On standard error, when it is a terminal: the host's status row,
    // redrawn a few times a second.
    void showProgress(const SessionWatch* watch) { watch_ = watch; }
    void endProgress() {
        if (shown_)
            std::fputs("\r\x1b[K", stderr);
        shown_ = false;
    }

    bool poll(bool waitingForKey) override {
        if (batchStopSignal != 0)
            return false;
        if (waitingForKey) {
            // The machine asks a front end only once the script is used up:
            // step aside so that the run ends as keys-used-up, as without pacing.
            pc_.setFrontend(nullptr);
            return true;
        }
        if (watch_ && wallSeconds() >= nextProgress_) {
            nextProgress_ = wallSeconds() + 0.25;
            // One column short of the terminal's width, so that it never wraps.
            winsize size{};
            const int columns =
                ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
            const std::string row = watch_->statusRow(pc_.screen(), wallSeconds(), columns - 1);
            std::fprintf(stderr, "\r%s\x1b[K", row.c_str());
            std::fflush(stderr);
            shown_ = true;
        }
        const double wait = pace_ ? pacer_.secondsToWait(pc_.virtualSeconds(), wallSeconds()) : 0;
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        return true;
    }

private:
    double wallSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    vpc::VirtualPc& pc_;
    Pacer pacer_;
    bool pace_;
    const SessionWatch* watch_ = nullptr;
    double nextProgress_ = 0.5;  // a run shorter than this shows none
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

constexpr const char* kPortNames[4] = {"COM1", "COM2", "LPT1", "LPT2"};

// The program echoes every report to the port chosen; with nothing attached
// each report waits for the port's time-out, so the user is told.
std::string unattachedNotice(int port) {
    static const char* const optionsFor[4] = {"--com1", "--com2", "--lpt1", "--lpt2"};
    return std::string(kPortNames[port]) + " has nothing attached: each report waits for its time-out (" +
           optionsFor[port] + " PATH)";
}

// A SIMM layout named for a machine older than the 386DX: the program takes
// the word (it cannot tell an 80286 from an 80386), so the user is told that
// its reports would name banks this board does not have. "" when none.
std::string simmWordNotice(const HostOptions& options) {
    if (options.config.cpu == vpc::Cpu::i80386 || options.config.cpu == vpc::Cpu::i80486)
        return "";
    for (const std::string& word : options.words) {
        std::string upper;
        for (char c : word)
            upper += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (upper.rfind("BSIMM", 0) == 0)
            return "the word " + word +
                   " names the SIMM banks of a 386DX or 486 board; this machine has none, so the reports "
                   "would name banks it does not have";
    }
    return "";
}

// The echo port the program's words name, with nothing attached; -1 when none.
int unattachedEchoWord(const HostOptions& options) {
    for (const std::string& word : options.words) {
        const int port = echoPortOfWord(word);
        if (port >= 0 && options.portPaths[port].empty())
            return port;
    }
    return -1;
}

void writeScreen(std::FILE* out, const vpc::Screen& screen, OutputErrors& errors, const std::string& name) {
    const std::string text = screenText(screen);
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    errors.wrote(out, name, ok);
}

// The one line of a word the program refused: it showed its usage text.
std::string refusedWordLine(const HostOptions& options, int entry) {
    constexpr int kWordsTaken = 6;
    if (entry > kWordsTaken)
        return "program word '" +
               (size_t(entry) <= options.words.size() ? options.words[size_t(entry) - 1] : std::string("?")) +
               "': MEMSIFT takes at most six words; its usage text is on the screen";
    const std::string word =
        entry >= 1 && size_t(entry) <= options.words.size() ? options.words[size_t(entry) - 1] : "?";
    auto lower = [](std::string s) {
        for (char& c : s)
            c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return s;
    };
    for (int i = 0; i + 1 < entry && size_t(i) < options.words.size(); ++i) {
        if (lower(options.words[size_t(i)]) == lower(word))
            return "program word '" + word + "': given twice; its usage text is on the screen";
    }
    return "program word '" + word +
           "': not one MEMSIFT takes, or one given twice (see --help); its usage text is on the screen";
}

// A crash is its one line, with the failures reported before it.
std::string crashLine(const vpc::RunResult& result, const SessionRecord& record) {
    std::string line = "machine crashed: " + result.reason;
    if (record.failureReports > 0)
        line += "; " + std::to_string(record.failureReports) +
                (record.failureReports == 1 ? " failure" : " failures") +
                " reported before it: " + failurePlaces(record, 3);
    return line;
}

// The final status: a crash says most, then a failed output, then failures found.
int finalStatus(int status, const OutputErrors& errors, const SessionRecord& record) {
    if (status == kStatusOk && errors.any())
        return kStatusOutputError;
    if (status == kStatusOk && runFoundFailures(record))
        return kStatusFailures;
    return status;
}

}  // namespace

int runMemsift(const std::vector<std::string>& arguments, bool stdinIsTerminal) {
    HostOptions options;
    std::string error;
    if (!parseCommandLine(arguments, options, error))
        return badInput(error);
    if (options.help) {
        std::fputs(helpText().c_str(), stdout);
        return kStatusOk;
    }
    if (options.version) {
        std::printf("%s\n", kVersion);
        const ComLocation com = findComProgram();
        if (com.where.empty())
            std::printf("MEMSIFT.COM for --cpu: none (not installed, not built)\n");
        else
            std::printf("MEMSIFT.COM for --cpu: %s (%s)\n", com.path.c_str(), com.where.c_str());
        return kStatusOk;
    }
    if (options.listBoards) {
        for (const std::string& line : boardListLines())
            std::printf("%s\n", line.c_str());
        return kStatusOk;
    }
    if (options.echoPath)
        return runFromEcho(options, arguments);
    if (options.listMachines) {
        for (const vpc::MachineConfig& preset : vpc::machinePresets()) {
            std::printf("%-10s  %s\n", preset.name.c_str(), preset.description.c_str());
        }
        const std::vector<std::string> profiles = namedProfiles();
        if (!profiles.empty())
            std::printf("\nInstalled profiles, also taken by name (--machine NAME):\n");
        for (const std::string& name : profiles) {
            vpc::MachineConfig profile;
            std::string why;
            const bool ok = buildMachine(findNamedProfile(name), {}, profile, why);
            std::printf("%-19s  %s\n", name.c_str(), ok ? profile.description.c_str() : why.c_str());
        }
        std::printf("\nProfile fields (a TOML file for --machine, or --set FIELD=VALUE):\n");
        for (const std::string& line : profileFieldSummary())
            std::printf("  %s\n", line.c_str());
        return kStatusOk;
    }

    // The processor emulator's library takes milliseconds to load: it loads
    // while the machine is made, and waits for whoever asks first.
    std::thread emulatorLoad;
    if (options.cpu || options.bootPath)
        emulatorLoad = std::thread([] { vpc::VirtualPc::canRunCom(); });
    struct JoinAtEnd {
        std::thread& thread;
        ~JoinAtEnd() {
            if (thread.joinable())
                thread.join();
        }
    } joinEmulatorLoad{emulatorLoad};

    if (!vpc::findPreset(options.machine)) {
        if (const std::string named = findNamedProfile(options.machine); !named.empty())
            options.machine = named;
    }
    if (!buildMachine(options.machine, options.sets, options.config, error))
        return badInput(error);
    for (const std::string& spec : options.faultSpecs) {
        vpc::Fault fault;
        if (!parseFaultSpec(spec, options.config, fault, error))
            return badInput(error);
        options.faults.push_back(fault);
    }

    options.batch = options.keysGiven() || !stdinIsTerminal;
    const bool batch = options.batch;
    if (!options.speedGiven)
        options.speedMax = batch;
    std::string scriptText;
    std::vector<vpc::ScriptKey> script;
    if (!readKeyScriptText(options, batch, scriptText, error))
        return badInput(error);
    const std::string scriptSource = options.keys ? ""
                                     : !options.keysFile || *options.keysFile == "-"
                                         ? std::string("key script on standard input")
                                         : shownText("--keys-file " + *options.keysFile);
    if (!parseKeyScript(scriptText, script, error, scriptSource))
        return badInput(error);

    std::vector<uint8_t> comProgram, bootImage;
    if (options.bootPath) {
        const int status = loadBootImage(*options.bootPath, bootImage, error);
        if (status != kStatusOk)
            return badInput(error);
        if (!thisBuildsCpuModeParts().emulator) {
            std::fprintf(stderr,
                         "memsift: --boot: this build has no processor emulator (install libunicorn-dev and "
                         "build again)\n");
            return kStatusUnavailable;
        }
        // A floppy boot has no DOS, hence no expanded-memory manager either.
        options.config.bootFloppy = true;
        options.config.emsPages = 0;
        options.config.emsReportsZeroPages = false;
    }
    // Made before the program is read, so that it is made while the emulator
    // loads; it writes nothing outside itself.
    vpc::VirtualPc pc(options.config);
    if (options.cpu && !options.bootPath) {
        const int status = loadComProgram(options, comProgram, error);
        if (status != kStatusOk) {
            std::fprintf(stderr, "memsift: %s\n", error.c_str());
            return status;
        }
    }

    Output screenOut, traceOut, logOut, reportOut;
    if (options.screenPath && !screenOut.open(*options.screenPath, "--screen", error))
        return badInput(error);
    if (options.tracePath && !traceOut.open(*options.tracePath, "--trace", error))
        return badInput(error);
    if (options.logPath && !logOut.open(*options.logPath, "--log", error, "a"))
        return badInput(error);
    if (options.reportPath && !reportOut.open(*options.reportPath, "--report", error))
        return badInput(error);
    if (options.wavPath) {
        Output probe;
        if (!probe.open(*options.wavPath, "--wav", error))
            return badInput(error);
    }

    // For tests and benchmarks only: the reference paths the fast ones must match.
    if (const char* checked = std::getenv("MEMSIFT_CHECKED_PATH"); checked && std::string(checked) == "1")
        pc.forceCheckedPath();
    if (const char* all = std::getenv("MEMSIFT_EMULATE_ALL"); all && std::string(all) == "1")
        pc.emulateEveryInstruction();
    for (const vpc::Fault& fault : options.faults)
        pc.addFault(fault);
    static const char* const kPortOptions[4] = {"--com1", "--com2", "--lpt1", "--lpt2"};
    for (int port = 0; port < 4; ++port) {
        if (options.portPaths[port].empty())
            continue;
        std::string why;
        if (!pc.attachPort(port, options.portPaths[port], why)) {
            return badInput(std::string(kPortOptions[port]) + " " + options.portPaths[port] + ": " + why);
        }
    }
    if (options.wavPath)
        pc.setWavOutput(*options.wavPath);
    SessionWatch watch(options.config, options.speedMax ? 0.0 : options.speed);
    watch.setFaultSpecs(options.faultSpecs);
    // Every output is checked; the run goes on to its end so that the others
    // (and the final screen) are still written, and the status says it.
    OutputErrors errors(batch);
    errors.setListener([&watch](const std::string& line) { watch.outputFailed(line); });
    if (options.logPath)
        watch.setOutputErrors(&errors, outputName("--log", *options.logPath));
    watch.startLog(logOut.file, arguments, localTimeText());
    std::FILE* traceFile = traceOut.file;
    const std::string traceName = options.tracePath ? outputName("--trace", *options.tracePath) : "";
    std::string portNames[4];
    for (int port = 0; port < 4; ++port) {
        if (!options.portPaths[port].empty())
            portNames[port] = outputName(kPortOptions[port], options.portPaths[port]);
    }
    // An echo port with nothing attached is noticed once: at the start when
    // the words name it, else when the program first writes to it (a choice
    // of the E key or MEMSIFT.CFG); in a terminal with the summary at the end.
    const int noticedPort = unattachedEchoWord(options);
    const std::string notice = noticedPort >= 0 ? unattachedNotice(noticedPort) : "";
    // A notice that comes after the start: into the log, and on standard
    // error at once in batch, with the summary after a terminal run.
    std::vector<std::string> laterNotices;
    auto noticeLater = [&](const std::string& text) {
        watch.note(text);
        if (batch)
            std::fprintf(stderr, "memsift: note: %s\n", text.c_str());
        else
            laterNotices.push_back(text);
    };
    auto noticeUnattached = [&, noticedPort](int port) {
        if (port != noticedPort)
            noticeLater(unattachedNotice(port));
    };
    pc.setTraceSink([traceFile, &traceName, &portNames, &errors, &watch, &pc,
                     &noticeUnattached](const vpc::TraceEvent& event) {
        watch.onEvent(event, pc);
        if (event.event == "port-error") {
            // The program has been answered with the port's error status.
            std::string port, reason;
            for (const auto& [name, value] : event.fields) {
                if (const auto* text = std::get_if<std::string>(&value))
                    (name == "port" ? port : reason) = *text;
            }
            for (int i = 0; i < 4; ++i) {
                if (port != kPortNames[i])
                    continue;
                if (!portNames[i].empty())
                    errors.failed(portNames[i], reason);
                else
                    noticeUnattached(i);
            }
        }
        if (!traceFile || errors.hasFailed(traceName))
            return;
        std::string line;
        if (event.event == "failure") {
            // The chips the report blames, as the page marks them.
            vpc::TraceEvent named = event;
            const std::string& chips = watch.lastFailureChips();
            named.add("chips", chips.empty() ? vpc::TraceValue{vpc::TraceNull{}} : vpc::TraceValue{chips});
            line = traceLine(named) + "\n";
        } else {
            line = traceLine(event) + "\n";
        }
        errors.wrote(traceFile, traceName,
                     std::fwrite(line.data(), 1, line.size(), traceFile) == line.size());
    });
    if (!notice.empty())
        watch.note(notice);
    if (const std::string simm = simmWordNotice(options); !simm.empty())
        noticeLater(simm);

    std::vector<std::string> words = {"MEMSIFT"};
    words.insert(words.end(), options.words.begin(), options.words.end());
    const auto wallStart = std::chrono::steady_clock::now();
    auto wallSeconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    };

    auto saySummary = [&] {
        for (const std::string& text : laterNotices)
            std::fprintf(stderr, "memsift: note: %s\n", text.c_str());
        if (!options.quiet)
            std::fprintf(
                stderr, "%s\n",
                runSummary(watch.record(), options.logPath.value_or(""), options.reportPath.value_or(""))
                    .c_str());
    };
    // The page is written once, at the end, from the record the log was written from.
    auto writeReport = [&] {
        if (!reportOut.file)
            return;
        watch.noteEnd(localTimeText());
        const std::string page = reportPage(watch.record(), options.config);
        const std::string name = outputName("--report", *options.reportPath);
        errors.wrote(reportOut.file, name,
                     std::fwrite(page.data(), 1, page.size(), reportOut.file) == page.size());
    };
    // How a run that started ends on standard error: a refused word is bad
    // input, a crash its one line, else the summary and the status.
    auto endRun = [&](const vpc::RunResult& result, int status) {
        if (result.how == vpc::RunEnd::usage)
            return badInput(refusedWordLine(options, result.refusedEntry));
        if (result.how == vpc::RunEnd::crash) {
            std::fprintf(stderr, "memsift: %s\n", crashLine(result, watch.record()).c_str());
            return kStatusCrash;
        }
        saySummary();
        return finalStatus(status, errors, watch.record());
    };
    auto checkWav = [&] {
        if (options.wavPath && pc.wavError() != 0)
            errors.failed(outputName("--wav", *options.wavPath), pc.wavError());
    };
    if (!batch) {
        vpc::RunResult result;
        const int status =
            runInteractive(pc, options, words, &watch, notice, options.cpu ? &comProgram : nullptr,
                           options.bootPath ? &bootImage : nullptr, &result);
        checkWav();
        if (status != kStatusBadInput)
            writeReport();
        if (screenOut.file && status != kStatusBadInput)
            writeScreen(screenOut.file, pc.screen(), errors, outputName("--screen", *options.screenPath));
        errors.sayRemaining();
        if (status == kStatusBadInput)
            return status;
        return endRun(result, status);
    }
    if (!notice.empty())
        std::fprintf(stderr, "memsift: note: %s\n", notice.c_str());

    pc.setKeyScript(std::move(script));
    BatchPacing pacing(pc, options.speed, !options.speedMax);
    // A stop signal ends every batch run as stopped from the host, so that the
    // screen, the files and the summary still say how far it got.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onBatchStopSignal;
    for (int s : kBatchStopSignals)
        sigaction(s, &action, nullptr);
    const bool progress = !options.quiet && isatty(STDERR_FILENO);
    if (progress)
        pacing.showProgress(&watch);
    pc.setFrontend(&pacing);
    resetProgram();
    const vpc::RunResult result = options.bootPath ? pc.runBoot(bootImage)
                                  : options.cpu    ? pc.runCom(comProgram, words)
                                                   : pc.run(memsiftMain, words);
    pc.setFrontend(nullptr);
    pacing.endProgress();
    checkWav();
    if (batchStopSignal != 0)
        watch.noteStopSignal(batchStopSignal);
    watch.finish(result, pc.screen(), pc.virtualSeconds(), wallSeconds());
    writeReport();
    writeScreen(screenOut.file ? screenOut.file : stdout, pc.screen(), errors,
                screenOut.file ? outputName("--screen", *options.screenPath) : "standard output");
    errors.sayRemaining();
    return endRun(result, batchStopSignal != 0 ? kStatusSignalBase + batchStopSignal : kStatusOk);
}

}  // namespace host
