/* The start-up survey of the machine. */
#ifndef MEMSIFT_SHELL_STARTUP_SURVEY_H
#define MEMSIFT_SHELL_STARTUP_SURVEY_H

#include "machine/portable.h"

#include "shell/entry.h"

void runStartupSurvey(ProgramState* state);
uint16_t readVectorSegment(uint8_t vector);
uint32_t measureBenchmarkTicks(ProgramState* state);
uint16_t detectBusWidth(void);
/* The relative performance index 138/ticks in tenths, as a print of the
 * quotient's double with one decimal shows it; ticks above 0. */
uint16_t rpiTenths(int16_t ticks);
/* Flag: the board has the AT's system ports, by the model byte or, given
 * atClass, an AT firmware's own INT 15h. */
uint16_t detectAtHardware(uint16_t atClass);
/* KB of expanded memory, or kNoExpandedMemory when no manager answers. */
#define kNoExpandedMemory 0xFFFFu
uint16_t detectExpandedMemory(void);

#endif
