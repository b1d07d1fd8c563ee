// The start-up survey of the machine.
#pragma once

#include <stdint.h>

void runStartupSurvey();
uint16_t readVectorSegment(uint8_t vector);
uint16_t probeBaseMemoryTop();
uint32_t measureBenchmarkTicks();
uint16_t detectBusWidth();
int16_t detectExpandedMemory();
