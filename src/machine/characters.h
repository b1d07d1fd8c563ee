// The control characters the firmware gives meaning to: the teletype's
// (INT 10h 0Eh) and the keyboard service's character codes (INT 16h).
#pragma once

#include <stdint.h>

namespace machine {

inline constexpr uint8_t kCharBell = 0x07;       // the teletype beeps
inline constexpr uint8_t kCharBackspace = 0x08;  // the teletype moves left; the Backspace key
inline constexpr uint8_t kCharEnter = 0x0D;      // carriage return; the Enter key
inline constexpr uint8_t kCharEsc = 0x1B;        // the Esc key

}  // namespace machine
