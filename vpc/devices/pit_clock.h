// The 8253/8254 timer's input clock, the same on every PC: channel 0 divides
// it by 65536 for the BIOS tick (18.2065 a second), channel 2 by the
// program's divisor for the speaker.
#pragma once

namespace vpc {

inline constexpr double kPitInputHz = 1193182.0;
inline constexpr double kPitTickDivisor = 65536.0;

}  // namespace vpc
