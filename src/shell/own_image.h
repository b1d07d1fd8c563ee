/* The program's look at its own loaded bytes before it relies on them. */
#ifndef MEMSIFT_SHELL_OWN_IMAGE_H
#define MEMSIFT_SHELL_OWN_IMAGE_H

#include "machine/portable.h"

#include "machine/machine.h"
#include "shell/entry.h"

/* The failure a damaged image shows: the word that differs from the file
 * (read error of base memory at its address). False when the image is intact. */
bool imageFailure(const ImageCheckBlock* check, FailureRecord* failure);

/* Checks the loaded image; when RAM under it changed a byte, reports the
 * fault (screen, echo, tune as the settings ask) and returns to DOS: the
 * program cannot run from faulty memory. Returns when the image is sound. */
void checkOwnImage(ProgramState* state);

/* After the check: a parity error that its reads latched (latchesAtEntry:
 * the latches before them) lies under the image, which the program would
 * read again and again as it runs. The word is found, reported as a parity
 * error of its bank, and the program refuses as for a damaged byte. */
void checkOwnImageParity(ProgramState* state, uint8_t latchesAtEntry);

#endif
