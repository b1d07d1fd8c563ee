// The memory engines. 0: passed; non-zero: failureRecord describes the failure.
#pragma once

#include <stdint.h>

int16_t testExtendedMemory(int16_t resume);
int16_t testExpandedMemory(int16_t resume);
int16_t testBaseMemory(int16_t previous);

// The steps of the base engine, for its callers' tests.
int16_t testTopBlock();
int16_t testBlocksBelow(int16_t previous);

// Moves the running program by a signed number of paragraphs; returns in the copy.
void relocateProgram(int16_t displacement);
// 0: vector n now names the handler behind a recognised resident handler;
// -1: no signature found, or the handler behind it also lies in the memory
// the base test overwrites (the vector is then unchanged).
int16_t unhookResidentHandler(uint8_t vector);

// The 10 code bytes by which the resident handler is recognised.
extern const uint8_t handlerSignature[10];

// Whether a handler at this segment lies in the memory the base test
// overwrites: at or below the relocation block, or inside it.
bool inTestedBaseMemory(uint16_t segment);

// Whether the running program's 64 KB image shares a paragraph with the
// paragraphs [segment, segment + paragraphs).
bool imageOverlaps(uint16_t segment, uint16_t paragraphs);
