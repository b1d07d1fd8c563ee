// The start-up survey of the machine.
#pragma once

#include <stdint.h>

#include "shell/program_state.h"

void runStartupSurvey(ProgramState& state);
uint16_t readVectorSegment(uint8_t vector);
uint32_t measureBenchmarkTicks(ProgramState& state);
uint16_t detectBusWidth();
int16_t detectExpandedMemory();
