// What the platform operations cost in processor cycles on the modelled
// processor: each operation is the instruction sequence a DOS build runs for
// it, timed from the published instruction timings (see vpc/processor/TIMING.md).
#pragma once

#include <array>
#include <cstdint>

#include "vpc/machine_config.h"

namespace vpc {

enum class Op : uint8_t {
    peekByte,
    pokeByte,
    peekWord,        // one step of a verify loop: load, compare, pattern step
    pokeWord,        // one step of a write loop: store, pattern step
    marchReadWrite,  // one word of a march element: load, compare, store, step, LOOP
    marchRead,       // one word of a march element's read alone
    marchWrite,      // one word of a march element's write alone (REP STOSW)
    portIn,
    portOut,
    ioDelay,  // two JMP SHORT $+2 between port accesses
    cli,
    sti,
    interrupt,        // INT n and the handler's IRET
    residentHandler,  // a resident program's own work before it chains on
    timerService,     // the firmware's INT 08h body
    keyboardService,  // the firmware's INT 09h body: one key into the buffer
    keyRead,          // INT 16h 00h/01h body
    tickRead,         // INT 1Ah 00h body
    videoCall,        // INT 10h body of the small functions
    teletype,         // INT 10h 0Eh body
    blankCell,        // one cell of a window blanked by INT 10h 06h or a mode set
    modeSet,          // INT 10h 00h body, without the blanking
    dosCall,          // INT 21h body
    managerCall,      // INT 67h body
    systemCall,       // INT 15h body without the move itself
    copyByte,         // one byte of REP MOVSB
    copySetup,        // the relocation's register set-up and far jump
    prefetchProbe,
    benchmarkPass,  // MOV AX,mem; XOR DX,DX; IMUL mem16; IDIV mem16; MOV CL,15; ROL AX,CL; DEC mem16; JNZ
    instruction,    // an average one, for a program run instruction by instruction: the test loops' mix
    count_
};

inline constexpr int kOpCount = static_cast<int>(Op::count_);

// Where within their documented ranges the data-dependent multiply and
// divide times fall for the operands in use; the one calibrated figure.
inline constexpr double kDataDependentFraction = 0.03;

class CpuTiming {
public:
    explicit CpuTiming(Cpu cpu);
    uint32_t cycles(Op op) const { return cycles_[static_cast<int>(op)]; }
    int prefetchQueueBytes() const { return queueBytes_; }
    Cpu cpu() const { return cpu_; }

private:
    Cpu cpu_;
    std::array<uint32_t, kOpCount> cycles_{};
    int queueBytes_;
};

}  // namespace vpc
