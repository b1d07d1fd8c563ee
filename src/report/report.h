// Failure reports, their one output path, the echo and the alarm tune.
#pragma once

#include <stdint.h>

void reportFailure();
void printAndEcho(const char* text);
void echoText(const char* text);
void playAlarmTune();
void playNote(uint16_t divisor, uint16_t ticks);
