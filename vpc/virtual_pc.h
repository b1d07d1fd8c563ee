// The virtual PC: build it from a machine config, load the program, run it,
// read the screen, feed keys, read the event trace.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vpc/fault.h"
#include "vpc/machine_config.h"
#include "vpc/trace.h"

namespace vpc {

// A key as the BIOS delivers it.
struct Key {
    uint8_t scanCode = 0;
    uint8_t character = 0;
};

// One key of a batch key script.
struct ScriptKey {
    Key key;
    bool typedAhead = false;   // goes into the buffer as soon as the key before it was taken
    uint32_t delayTicks = 0;   // for typed-ahead keys: ticks after the keys before it were typed
    bool startsGroup = false;  // first key of a [..] group: waits until the key before it was taken
};

enum class RunEnd { exit, usage, reboot, keysUsedUp, hostStop, crash };

struct RunResult {
    RunEnd how = RunEnd::exit;
    int exitCode = 0;
    std::string reason;      // crash
    uint16_t resetFlag = 0;  // reboot
    int refusedEntry = 0;    // usage: the command-line entry the program refused (1 the first word)
};

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
};

struct Screen {
    std::array<Cell, 80 * 25> cells{};
    uint8_t mode = 3;
    uint8_t row = 0, column = 0;
    bool cursorVisible = false;
};

// Where a port's bytes go: a host file or device opened by the host.
struct PortAttachment {
    std::string path;  // empty: not attached
};

// Hooks for a front end that runs the machine live (terminal mode).
struct Frontend {
    virtual ~Frontend() = default;
    // Called as virtual time advances (about every few virtual ms), and
    // whenever the program waits for a key with an empty buffer. The front
    // end paces, redraws and pushes keys with VirtualPc::pressKey.
    // Returns false to stop the run at once (RunEnd::hostStop).
    virtual bool poll(bool waitingForKey) = 0;
    // The firmware's teletype wrote BEL; the front end may sound it.
    virtual void ringBell() {}
    // Virtual seconds that the last poll while waiting for a key stood for:
    // a paced front end answers the wall time it waited, so the timer keeps
    // ticking at the menu as on the real machine.
    virtual double idleSeconds() const { return 0.001; }
};

class VirtualPcImpl;

// The largest COM program VirtualPc::runCom takes: the 65,535 bytes the
// program moves when it relocates, less its prefix and a stack word.
inline constexpr size_t kMaxComProgramBytes = 0xFFFF - 0x100 - 2;

// The native program's stand-in image as the loader writes it (index =
// offset from the load segment; the program segment prefix left zero), and
// the bytes its start-up check covers: [checkStart, checkWordsEnd), the
// check words included. Campaigns work out from it what the check must find.
struct StandInImage {
    std::vector<uint8_t> bytes;
    uint16_t checkStart = 0, checkWordsEnd = 0;
    // MEMSIFT.COM runs [checkStart, repairEnd) before its check has passed.
    uint16_t repairEnd = 0;
    // The uninitialised data [dataStart, dataEnd) and the stack area from
    // stackStart to the segment's end, which the start-up tests after the image.
    uint16_t dataStart = 0, dataEnd = 0, stackStart = 0;
};
StandInImage standInImage();

class VirtualPc {
public:
    explicit VirtualPc(const MachineConfig& config);
    ~VirtualPc();
    VirtualPc(const VirtualPc&) = delete;
    VirtualPc& operator=(const VirtualPc&) = delete;

    void addFault(const Fault& fault);
    void setKeyScript(std::vector<ScriptKey> keys);
    void setTraceSink(TraceSink sink);
    void setFrontend(Frontend* frontend);
    // index: 0 COM1, 1 COM2, 2 LPT1, 3 LPT2. Returns false with a message when it cannot be opened.
    bool attachPort(int index, const std::string& path, std::string& error);
    void setWavOutput(const std::string& path);
    // The errno of the WAV file's first failed write (the file is finished at
    // the end of each run); 0 when every write went through.
    int wavError() const;
    // Every memory access the checked way, word by word, as a reference for
    // the direct pages and bulk passes (tests and benchmarks only).
    void forceCheckedPath();
    // CPU mode: every instruction on the emulator, with no native runs of
    // the program's loops and all RAM mapped alike, as the reference for
    // them (tests and benchmarks only).
    void emulateEveryInstruction();

    // Runs the program's entry with the words (entry 0 the program's name).
    // The entry is the program's; the VirtualPc makes itself the machine
    // behind src/machine for the duration of the call.
    RunResult run(int (*entry)(int16_t, const char* const*), const std::vector<std::string>& words);
    // The same for the 16-bit COM program (MEMSIFT.COM) run instruction by
    // instruction on an emulated processor (CPU mode).
    RunResult runCom(const std::vector<uint8_t>& program, const std::vector<std::string>& words);
    // Starts the machine from a floppy image on the emulated processor, as
    // the firmware's bootstrap does; the machine must be built with
    // MachineConfig::bootFloppy. The image's own loader runs the program.
    RunResult runBoot(const std::vector<uint8_t>& floppy);
    // Whether this build has the processor emulator that runCom needs.
    static bool canRunCom();
    // The process ends with its runs: the processor emulator is left for the
    // kernel to take back rather than closed (closing costs most of a
    // millisecond). For a program's main only.
    static void leaveEmulatorToProcessExit();

    // Live input (terminal): a key as the keyboard interrupt would deliver it.
    void pressKey(Key key);

    Screen screen() const;
    uint64_t ticks() const;  // BIOS ticks since power-on
    double virtualSeconds() const;
    // Whether the PC speaker sounds now, and its tone: for a front end that plays it live.
    bool speakerSounding(double& frequencyHz) const;
    // The last port time-out the firmware waited out: the port (0-3, COM1
    // to LPT2) and the machine time it ended at; false when none yet.
    bool lastPortTimeOut(int& port, double& endSeconds) const;

private:
    std::unique_ptr<VirtualPcImpl> impl_;
};

}  // namespace vpc
