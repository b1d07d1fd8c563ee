// The program's state and its engines as the driver reaches them: for the
// tests of the layers under the shell, which set the state up themselves.
#pragma once

#include "engines/engines.h"
#include "engines/test_pattern.h"
#include "shell/entry.h"

inline EngineContext engineContext() {
    ProgramState* s = programState();
    return EngineContext{&s->settings, &s->machine, &s->run};
}

// The pattern pass of the current cycle and settings.
inline PatternPass testPass() {
    const EngineContext context = engineContext();
    return patternPassOf(&context);
}

// An engine on the program's state; the failure record is kept there, as
// the driver keeps it.
inline int16_t callEngine(EngineResult (*engine)(EngineContext*, const FailureRecord*, int16_t),
                          int16_t argument) {
    EngineContext context = engineContext();
    const EngineResult result = engine(&context, &programState()->failure, argument);
    programState()->failure = result.failure;
    return result.status;
}
inline int16_t extendedEngine(int16_t resume) {
    return callEngine(testExtendedMemory, resume);
}
inline int16_t expandedEngine(int16_t resume) {
    return callEngine(testExpandedMemory, resume);
}
inline int16_t baseEngine(int16_t previous) {
    return callEngine(testBaseMemory, previous);
}
inline int16_t topBlock() {
    EngineContext context = engineContext();
    return testTopBlock(&context, &programState()->failure);
}
inline int16_t blocksBelow(int16_t previous) {
    EngineContext context = engineContext();
    return testBlocksBelow(&context, &programState()->failure, previous);
}
