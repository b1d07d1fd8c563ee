// The memory engines. 0: passed; non-zero: failureRecord describes the failure.
#pragma once

#include <stdint.h>

int16_t testExtendedMemory(int16_t resume);
int16_t testExpandedMemory(int16_t resume);
int16_t testBaseMemory(int16_t previous);
