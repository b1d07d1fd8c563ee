/* The control characters the firmware gives meaning to: the teletype's
 * (INT 10h 0Eh) and the keyboard service's character codes (INT 16h). */
#ifndef MEMSIFT_MACHINE_CHARACTERS_H
#define MEMSIFT_MACHINE_CHARACTERS_H

#include "machine/portable.h"

enum { kCharBell = 0x07 };      /* the teletype beeps */
enum { kCharBackspace = 0x08 }; /* the teletype moves left; the Backspace key */
enum { kCharEnter = 0x0D };     /* carriage return; the Enter key */
enum { kCharEsc = 0x1B };       /* the Esc key */

#endif
