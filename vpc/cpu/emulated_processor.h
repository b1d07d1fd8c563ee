// The 16-bit program itself, run instruction by instruction on an emulated
// processor in real mode (Debian's libunicorn, through its public
// interface). Memory is the machine's own map, INT instructions reach the
// firmware, DOS and manager models at register level, IN and OUT reach the
// port devices, and virtual time follows the instruction count.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace vpc {

class ProcessorBoard;

// Whether this build has the processor emulator at all.
bool processorEmulatorAvailable();
// From now on an emulator is not closed when its processor goes: the
// process is about to end.
void leaveProcessorEmulatorOpen();

// The loops the emulated processor runs natively, by name, in the order
// of its table.
inline constexpr const char* kNativeLoopNames[] = {"fill",     "compare",    "place",        "benchmark",
                                                   "march-up", "march-down", "march-read-up"};
inline constexpr int kNativeLoopCount = int(sizeof kNativeLoopNames / sizeof kNativeLoopNames[0]);

// Where a 64 KB program image (a COM from offset 100h) holds those loops,
// as offsets of their heads; 0 where it does not (the emulator then runs
// that loop, only slower), and the data addresses their code holds.
// Without the emulator: none.
struct NativeLoops {
    uint16_t head[kNativeLoopCount] = {};
    uint16_t operands[kNativeLoopCount][4] = {};
};
NativeLoops findNativeLoops(const uint8_t* image);

// For tests: the first runs of each loop run twice from the same state,
// natively and then on the emulator alone for as many instructions, and
// the two ends are compared (registers, flags, memory, the instruction
// count and where the processor goes on). The run goes on from the
// emulator's end.
struct NativeLoopCheck {
    int runsPerLoop = 3;
    struct Loop {
        int checked = 0;
        long long instructions = 0;  // of the checked runs
        int differing = 0;
        std::string firstDifference;
    };
    Loop loops[kNativeLoopCount];
};

class EmulatedProcessor {
public:
    explicit EmulatedProcessor(ProcessorBoard& pc, NativeLoopCheck* loopCheck = nullptr);
    ~EmulatedProcessor();
    EmulatedProcessor(const EmulatedProcessor&) = delete;
    EmulatedProcessor& operator=(const EmulatedProcessor&) = delete;

    // Runs the COM program of programBytes loaded at segment:0100h, with the
    // registers DOS gives one, until it stops the machine (its RunStop comes
    // out of here). As a real PC would crash, the run ends as a crash when
    // the program runs outside its image or in a damaged copy of it, or
    // calls a service with its stack elsewhere.
    void run(uint16_t segment, uint32_t programBytes);
    // From the boot sector at 0000:7C00 (boot drive 0 in DL): the boot
    // sector and the loader run in segment 0; the program they load at
    // 0A00:0100 (comBytes of it) is held to the same rules from its first
    // instruction on, and the loader's resident INT 20h/21h code in
    // 0000:0600-0BFF must still be the loader's when it is called.
    void boot(uint32_t comBytes);

    struct Engine;  // the emulator's state, hooks included

private:
    std::unique_ptr<Engine> engine_;
};

}  // namespace vpc
