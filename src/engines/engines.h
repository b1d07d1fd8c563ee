/* The memory engines. Each takes the part of the program's state it reads
 * and changes, and the failure record as the caller holds it (a resumed run
 * reads it); it returns the record as it leaves it, with its status. */
#ifndef MEMSIFT_ENGINES_ENGINES_H
#define MEMSIFT_ENGINES_ENGINES_H

#include "machine/portable.h"

#include "state/failure_record.h"
#include "state/machine_profile.h"
#include "state/run_state.h"
#include "state/settings.h"

typedef struct EngineContext {
    const Settings* settings;
    const MachineProfile* machine;
    RunState* run; /* the base engine's working fields, the cycle */
} EngineContext;

typedef struct EngineResult {
    int16_t status;        /* 0 passed; non-zero: failure describes what failed */
    FailureRecord failure; /* as the engine leaves it (resumeUnit is kept on passes too) */
} EngineResult;

EngineResult testExtendedMemory(EngineContext* context, const FailureRecord* record, int16_t resume);
EngineResult testExpandedMemory(EngineContext* context, const FailureRecord* record, int16_t resume);
EngineResult testBaseMemory(EngineContext* context, const FailureRecord* record, int16_t previous);

/* The steps of the base engine, for its callers' tests. */
int16_t testTopBlock(EngineContext* context, FailureRecord* failure);
int16_t testBlocksBelow(EngineContext* context, FailureRecord* failure, int16_t previous);

/* Moves the running program by a signed number of paragraphs; returns in the copy. */
void relocateProgram(int16_t displacement);
/* 0: vector n now names the handler behind a recognised resident handler;
 * -1: no signature found, or the handler behind it also lies in the memory
 * the base test overwrites (the vector is then unchanged). */
int16_t unhookResidentHandler(uint16_t relocationSegment, uint8_t vector);

/* The 10 code bytes by which the resident handler is recognised. */
extern const uint8_t handlerSignature[10];

/* Whether a handler at this segment lies in the memory the base test
 * overwrites: at or below the relocation block, or inside it. */
bool inTestedBaseMemory(uint16_t relocationSegment, uint16_t segment);

/* Whether the running program's 64 KB image shares a paragraph with the
 * paragraphs [segment, segment + paragraphs). */
bool imageOverlaps(uint16_t segment, uint16_t paragraphs);

/* The segment just past the end of base RAM, probed block by block from
 * above the program's stack (the survey's probe; the engines' buffers lie
 * in the 64 KB block below it). */
uint16_t probeBaseMemoryTop(void);

#endif
