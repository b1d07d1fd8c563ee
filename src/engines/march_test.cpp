#include "engines/march_test.h"

#include "machine/machine.h"
#include "screen/console.h"

const uint16_t kMarchBackground[kMarchBackgrounds] = {0x0000, 0x5454};
const char kMarchingBaseLabel[] = "\rMarching Base memory:           ";

/* Parity is sampled at the end of each 16 KB stretch, as in the pattern test. */
#define kStretchMask 0x3FFFu

typedef struct MarchElement {
    uint16_t flags;
    uint16_t readsOne;  /* flag: it expects the complement of the background */
    uint16_t writesOne; /* flag: it writes the complement */
} MarchElement;

/* March C-. */
static const MarchElement kMarchC[kMarchElements] = {
    {marchWrite, 0, 0},
    {marchRead | marchWrite, 0, 1},
    {marchRead | marchWrite, 1, 0},
    {marchDown | marchRead | marchWrite, 0, 1},
    {marchDown | marchRead | marchWrite, 1, 0},
    {marchRead, 0, 0},
};

/* One stretch of an element, then the parity sample of its reads. */
static bool stretchHolds(const PatternPass* pass, const MarchSpan* span, MarchStop* stop) {
    uint8_t latched;
    if (!marchStep(span, &stop->at)) {
        stop->parity = 0;
        return false;
    }
    if ((span->flags & marchRead) == 0)
        return true;
    latched = parityErrorLatched(pass);
    if (latched == 0)
        return true;
    stop->parity = latched;
    stop->at.offset =
        (span->flags & marchDown) != 0 ? span->offset : (uint16_t)(span->offset + 2 * (span->words - 1));
    stop->at.found = 0;
    stop->at.expected = 0;
    return false;
}

/* One element over words words from offset, its stretches in its order;
 * 16-bit offsets throughout (a segment's last word is FFFEh). */
static bool elementHolds(const PatternPass* pass, MarchSpan* span, uint16_t offset, uint16_t words,
                         MarchStop* stop) {
    const bool down = (span->flags & marchDown) != 0;
    uint16_t at = down ? (uint16_t)(offset + 2 * (words - 1)) : offset; /* the next word it visits */
    uint16_t left = words;
    while (left != 0) {
        uint16_t n = down ? (uint16_t)(((at & kStretchMask) >> 1) + 1)
                          : (uint16_t)((kStretchMask + 1 - (at & kStretchMask)) >> 1);
        if (n > left)
            n = left;
        span->offset = down ? (uint16_t)(at - 2 * (n - 1)) : at;
        span->words = n;
        if (!stretchHolds(pass, span, stop))
            return false;
        at = down ? (uint16_t)(span->offset - 2) : (uint16_t)(at + 2 * n);
        left = (uint16_t)(left - n);
    }
    return true;
}

static uint16_t backgroundOf(const PatternPass* pass, uint16_t k) {
    return (uint16_t)(kMarchBackground[k] ^ pass->complement);
}

int16_t marchStopped(const MarchStop* stop, uint16_t segment, FailureRecord* failure) {
    const uint32_t linear = (uint32_t)segment * 16u + stop->at.offset;
    const int16_t resume = failure->resumeUnit;
    if (stop->parity != 0)
        *failure = baseParityAt(linear, stop->parity);
    else
        *failure = baseMismatchAt(linear, stop->at.found, stop->at.expected);
    failure->resumeUnit = resume;
    return -1;
}

bool marchElementGoesDown(uint16_t e) {
    return (kMarchC[e].flags & marchDown) != 0;
}

void marchElementSpan(const PatternPass* pass, uint16_t k, uint16_t e, MarchSpan* span) {
    const uint16_t zero = backgroundOf(pass, k);
    span->flags = kMarchC[e].flags;
    span->expected = kMarchC[e].readsOne != 0 ? (uint16_t)~zero : zero;
    span->value = kMarchC[e].writesOne != 0 ? (uint16_t)~zero : zero;
}

bool marchElement(const PatternPass* pass, uint16_t segment, uint16_t offset, uint16_t words, uint16_t k,
                  uint16_t e, MarchStop* stop) {
    MarchSpan span;
    span.segment = segment;
    marchElementSpan(pass, k, e, &span);
    return elementHolds(pass, &span, offset, words, stop);
}

bool marchWords(const PatternPass* pass, uint16_t segment, uint16_t offset, uint16_t words, MarchStop* stop) {
    uint16_t k, e;
    for (k = 0; k < kMarchBackgrounds; ++k) {
        for (e = 0; e < kMarchElements; ++e) {
            /* The last background's closing r0 is the retention step's. */
            if (k + 1 == kMarchBackgrounds && e + 1 == kMarchElements)
                break;
            if (!marchElement(pass, segment, offset, words, k, e, stop))
                return false;
        }
    }
    return true;
}

bool readMarchedWords(const PatternPass* pass, uint16_t segment, uint16_t offset, uint16_t words,
                      MarchStop* stop) {
    return marchElement(pass, segment, offset, words, kMarchBackgrounds - 1, kMarchElements - 1, stop);
}

int16_t marchBaseUnit(const PatternPass* pass, uint16_t segment, FailureRecord* failure) {
    const BaseUnitLayout layout = baseUnitLayout(segment);
    MarchStop stop;
    putString(kMarchingBaseLabel);
    showProgress((uint16_t)(segment >> 6));
    if (marchWords(pass, segment, layout.firstOffset, layout.wordCount, &stop))
        return 0;
    return marchStopped(&stop, segment, failure);
}

int16_t readMarchedBaseUnit(const PatternPass* pass, uint16_t segment, FailureRecord* failure) {
    const BaseUnitLayout layout = baseUnitLayout(segment);
    MarchStop stop;
    showProgress((uint16_t)(segment >> 6));
    if (readMarchedWords(pass, segment, layout.firstOffset, layout.wordCount, &stop))
        return 0;
    return marchStopped(&stop, segment, failure);
}

/* The BIOS clock ticks 18.2 times a second (1193180 / 65536) and wraps
 * at midnight, after 1800B0h ticks. */
#define kRetentionTicks ((uint16_t)(kRetentionSeconds * 182 / 10))
#define kTicksPerDay 0x1800B0UL

void waitForRetention(const char* label) {
    const uint32_t start = biosTickCount();
    uint16_t shown = 0;
    putString(label);
    for (;;) {
        const uint32_t now = biosTickCount();
        const uint32_t since = now >= start ? now - start : now + kTicksPerDay - start;
        uint16_t left;
        if (since >= kRetentionTicks)
            break;
        left = (uint16_t)(((uint16_t)(kRetentionTicks - (uint16_t)since) * 10 + 181) / 182);
        if (left != shown) {
            screenPrintf("\b\b\b\b\b\b%5us", (unsigned)left);
            shown = left;
        }
    }
}
