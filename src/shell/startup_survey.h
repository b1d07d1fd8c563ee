// The start-up survey of the machine.
#pragma once

#include <stdint.h>

#include "shell/entry.h"

void runStartupSurvey(ProgramState& state);
uint16_t readVectorSegment(uint8_t vector);
uint32_t measureBenchmarkTicks(ProgramState& state);
uint16_t detectBusWidth();
// Flag: the board has the AT's system ports, by the model byte or, given
// atClass, an AT firmware's own INT 15h.
uint16_t detectAtHardware(uint16_t atClass);
// KB of expanded memory, or kNoExpandedMemory when no manager answers.
inline constexpr uint16_t kNoExpandedMemory = 0xFFFF;
uint16_t detectExpandedMemory();
