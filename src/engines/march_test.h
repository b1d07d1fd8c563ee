/* The march test the program word M adds to each section: March C-
 * (w0; up r0,w1; up r1,w0; down r0,w1; down r1,w0; r0) over a unit, with
 * two backgrounds, then a retention step. The pattern test writes a unit
 * upward and reads it upward, the same way every cycle: a coupling whose
 * aggressor lies below its victim never shows, and complementing a byte
 * keeps its parity, so a parity cell holds one value for good. March C-
 * visits the cells both ways; the second background gives each byte the
 * other parity value. */
#ifndef MEMSIFT_ENGINES_MARCH_TEST_H
#define MEMSIFT_ENGINES_MARCH_TEST_H

#include "machine/portable.h"

#include "engines/test_pattern.h"
#include "machine/machine.h"
#include "state/failure_record.h"

/* The two word backgrounds and their complements: 0000h/FFFFh give every
 * byte's parity cell a 1 (eight bits, even, under odd parity), 5454h/ABABh
 * a 0 (three or five bits), and alternate most neighbouring bits. */
enum { kMarchBackgrounds = 2 };
extern const uint16_t kMarchBackground[kMarchBackgrounds];
/* The progress line's label while base memory is marched. */
extern const char kMarchingBaseLabel[];

/* How long the retention step leaves memory alone: without refresh a
 * 4164-type chip lost its first bit after about 30 s, an NEC uPD416 held
 * its data for 15 s. */
enum { kRetentionSeconds = 60 };

/* Where a march stopped: a read error, or a parity error sampled after a
 * stretch, whose last word at is then. */
typedef struct MarchStop {
    uint16_t parity; /* the latch bits that fired; 0 for a read error */
    WordMismatch at;
} MarchStop;

/* March C-'s elements, the closing r0 last. */
enum { kMarchElements = 6 };
bool marchElementGoesDown(uint16_t e);
/* Element e's flags, expected and written words with background k. */
void marchElementSpan(const PatternPass* pass, uint16_t k, uint16_t e, MarchSpan* span);
/* Element e of the march with background k over words words at
 * segment:offset, in the 16 KB stretches the parity samples follow: false
 * where it stopped. A caller that marches several units runs each element
 * over all of them in its order, so that a cell disturbed from another
 * unit shows as it would in one. */
bool marchElement(const PatternPass* pass, uint16_t segment, uint16_t offset, uint16_t words, uint16_t k,
                  uint16_t e, MarchStop* stop);
/* A stop as the pattern test records a base failure (resumeUnit kept). */
int16_t marchStopped(const MarchStop* stop, uint16_t segment, FailureRecord* failure);

/* The whole march over words words at segment:offset, but for the closing
 * r0 of its last background. */
bool marchWords(const PatternPass* pass, uint16_t segment, uint16_t offset, uint16_t words, MarchStop* stop);
/* The words marchWords left there, read again. */
bool readMarchedWords(const PatternPass* pass, uint16_t segment, uint16_t offset, uint16_t words,
                      MarchStop* stop);

/* A base unit (the words the pattern test covers there): 0, or -1 with
 * failure filled as the pattern test fills it. */
int16_t marchBaseUnit(const PatternPass* pass, uint16_t segment, FailureRecord* failure);
int16_t readMarchedBaseUnit(const PatternPass* pass, uint16_t segment, FailureRecord* failure);

/* The retention step's wait, with the seconds left on the screen. */
void waitForRetention(const char* label);

#endif
