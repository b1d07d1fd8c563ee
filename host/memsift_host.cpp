#include "host/memsift_host.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "host/fault_spec.h"
#include "host/host_options.h"
#include "host/input_file.h"
#include "host/number_text.h"
#include "host/key_script.h"
#include "host/profile.h"
#include "host/screen_text.h"
#include "host/terminal.h"
#include "host/terminal_pacing.h"
#include "shell/entry.h"
#include "vpc/presets.h"
#include "vpc/virtual_pc.h"

namespace host {

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusBadInput = 64;  // EX_USAGE
constexpr int kStatusCrash = 70;     // EX_SOFTWARE
constexpr const char* kVersion = "memsift 2.03";

int badInput(const std::string& message) {
    std::fprintf(stderr, "memsift: %s\n", message.c_str());
    return kStatusBadInput;
}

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
    bool open(const std::string& path, const char* option, std::string& error) {
        if (path == "-") {
            file = stdout;
            return true;
        }
        file = std::fopen(path.c_str(), "w");
        if (!file) {
            error = std::string(option) + " " + path + ": cannot open for writing";
            return false;
        }
        owned = true;
        return true;
    }
};

// Batch with --speed FACTOR: virtual time follows the wall clock, keys
// still come from the script only.
class BatchPacing : public vpc::Frontend {
public:
    BatchPacing(vpc::VirtualPc& pc, double speed) : pc_(pc), pacer_(speed) {}

    bool poll(bool waitingForKey) override {
        if (waitingForKey) {
            // The machine asks a front end only once the script is used up:
            // step aside so that the run ends as keys-used-up, as without pacing.
            pc_.setFrontend(nullptr);
            return true;
        }
        const double wait = pacer_.secondsToWait(pc_.virtualSeconds(), wallSeconds());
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
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void writeScreen(std::FILE* out, const vpc::Screen& screen) {
    const std::string text = screenText(screen);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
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
        return kStatusOk;
    }
    if (options.listMachines) {
        for (const vpc::MachineConfig& preset : vpc::machinePresets()) {
            std::printf("%-10s  %s\n", preset.name.c_str(), preset.description.c_str());
        }
        return kStatusOk;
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
    if (!parseKeyScript(scriptText, script, error))
        return badInput(error);

    Output screenOut, traceOut;
    if (options.screenPath && !screenOut.open(*options.screenPath, "--screen", error))
        return badInput(error);
    if (options.tracePath && !traceOut.open(*options.tracePath, "--trace", error))
        return badInput(error);
    if (options.wavPath) {
        Output probe;
        if (!probe.open(*options.wavPath, "--wav", error))
            return badInput(error);
    }

    vpc::VirtualPc pc(options.config);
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
    if (traceOut.file) {
        std::FILE* file = traceOut.file;
        pc.setTraceSink([file](const vpc::TraceEvent& event) {
            const std::string line = traceLine(event) + "\n";
            std::fwrite(line.data(), 1, line.size(), file);
            std::fflush(file);
        });
    }

    std::vector<std::string> words = {"MEMSIFT"};
    words.insert(words.end(), options.words.begin(), options.words.end());

    if (!batch) {
        const int status = runInteractive(pc, options, words);
        if (screenOut.file && status != kStatusBadInput)
            writeScreen(screenOut.file, pc.screen());
        return status;
    }

    pc.setKeyScript(std::move(script));
    BatchPacing pacing(pc, options.speed);
    if (!options.speedMax)
        pc.setFrontend(&pacing);
    resetProgram();
    const vpc::RunResult result = pc.run(memsiftMain, words);
    pc.setFrontend(nullptr);
    writeScreen(screenOut.file ? screenOut.file : stdout, pc.screen());
    if (result.how == vpc::RunEnd::crash) {
        std::fprintf(stderr, "memsift: machine crashed: %s\n", result.reason.c_str());
        return kStatusCrash;
    }
    return kStatusOk;
}

}  // namespace host
