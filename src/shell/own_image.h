// The program's look at its own loaded bytes before it relies on them.
#pragma once

#include <stdint.h>

#include "machine/machine.h"
#include "shell/program_state.h"

// The failure a damaged image shows: the word that differs from the file
// (read error of base memory at its address). False when the image is intact.
bool imageFailure(const machine::ImageCheckBlock& check, FailureRecord& failure);

// Checks the loaded image; when RAM under it changed a byte, reports the
// fault (screen, echo, tune as the settings ask) and returns to DOS: the
// program cannot run from faulty memory. Returns when the image is sound.
void checkOwnImage(ProgramState& state);
