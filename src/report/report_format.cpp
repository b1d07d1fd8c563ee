/*
 * Formats report text into fixed buffers and holds the state that the report routines share.
 * formatText and printFormatted both hand their arguments to formatTextV, which walks the format
 * and stores each character through a Sink that stops at the capacity. printFormatted then passes
 * the finished text to printAndEcho, so it reaches the screen and the echo port alike. The trail
 * and the scratch buffer are single static objects: a new report or a new formatted piece replaces
 * what was there.
 */
#include "report/report_internal.h"

#include "report/report.h"

/* What the report printed, for the machine-readable note: filled by the
 * bank and bit lines, read by the report that sends the note. */
ReportTrail* reportTrail(void) {
    static ReportTrail trail;
    return &trail;
}

bool wideBus(const ProgramState* state) {
    return state->machine.busWidth == 16;
}

// Found 0x12FF against expected 0x10FF differs by 0x0200; the low byte of that is zero, so the
// high byte is shown. If both bytes differ, the low one wins. Equal words also give true.
bool narrowTableShowsHighByte(const FailureRecord* failure) {
    return ((failure->dataFound ^ failure->dataExpected) & 0xFF) == 0;
}

// One buffer serves every caller, so the text must be used before the next printFormatted call
// overwrites it.
char* reportScratch(void) {
    static char scratch[kReportScratchBytes];
    return scratch;
}

// Output position of one formatting call. room and length change together, so their sum stays at
// capacity - 1.
typedef struct Sink {
    char* at;
    uint16_t room; /* characters still free, the NUL not counted */
    uint16_t length;
} Sink;

static void putSink(Sink* sink, char c) {
    // Characters beyond the capacity are dropped silently, and length counts the stored ones
    // alone.
    if (sink->room == 0)
        return;
    *sink->at++ = c;
    --sink->room;
    ++sink->length;
}

static void putNumber(Sink* sink, uint32_t magnitude, bool negative, uint16_t base, bool upper,
                      uint16_t width, bool zeroPad) {
    char digits[12];
    uint16_t count = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    uint16_t used, pad;
    // The loop runs at least once, so zero prints as "0". Digits come out lowest first and are
    // written backwards at the end; a 32-bit value needs at most 10 of the 12 places.
    do {
        digits[count++] = set[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    used = (uint16_t)(count + (negative ? 1 : 0));
    pad = width > used ? (uint16_t)(width - used) : 0;
    // Spaces go before the sign and zeros after it: -5 in width 4 gives "  -5" or "-005". A number
    // wider than the field is printed whole.
    if (!zeroPad)
        while (pad-- > 0)
            putSink(sink, ' ');
    if (negative)
        putSink(sink, '-');
    if (zeroPad)
        while (pad-- > 0)
            putSink(sink, '0');
    while (count > 0)
        putSink(sink, digits[--count]);
}

uint16_t formatTextV(char* buffer, uint16_t capacity, const char* format, va_list values) {
    Sink sink;
    const char* f;
    // Not even the NUL would fit, so the buffer is left untouched.
    if (capacity == 0)
        return 0;
    sink.at = buffer;
    sink.room = (uint16_t)(capacity - 1);
    sink.length = 0;
    for (f = format; *f != '\0'; ++f) {
        bool zeroPad = false;
        bool isLong = false;
        uint16_t width = 0;
        if (*f != '%') {
            putSink(&sink, *f);
            continue;
        }
        ++f;
        if (*f == '0') {
            zeroPad = true;
            ++f;
        }
        while (*f >= '0' && *f <= '9')
            width = (uint16_t)(width * 10 + (*f++ - '0'));
        if (*f == 'l') {
            isLong = true;
            ++f;
        }
        switch (*f) {
            case 'd': {
                const long v = isLong ? va_arg(values, long) : (long)va_arg(values, int);
                const bool negative = v < 0;
                // Negating in unsigned arithmetic keeps the lowest 32-bit value correct, where
                // negating the signed value would overflow.
                const uint32_t magnitude = negative ? (uint32_t)(0UL - (uint32_t)(v)) : (uint32_t)(v);
                putNumber(&sink, magnitude, negative, 10, false, width, zeroPad);
                break;
            }
            case 'u':
            case 'X':
            case 'x': {
                const uint32_t v = isLong ? (uint32_t)(va_arg(values, unsigned long))
                                          : (uint32_t)va_arg(values, unsigned int);
                putNumber(&sink, v, false, (uint16_t)(*f == 'u' ? 10 : 16), *f == 'X', width, zeroPad);
                break;
            }
            case '%':
                putSink(&sink, '%');
                break;
            case '\0':
                // Steps back so that the loop's own increment lands on the NUL and ends there
                // instead of running past it.
                --f;
                break; /* a lone % at the end */
            default:
                // An unknown conversion is shown as written and takes no argument from the list; a
                // flag or width before it is lost.
                putSink(&sink, '%');
                putSink(&sink, *f);
                break;
        }
    }
    *sink.at = '\0';
    return sink.length;
}

uint16_t formatText(char* buffer, uint16_t capacity, const char* format, ...) {
    va_list values;
    uint16_t length;
    va_start(values, format);
    length = formatTextV(buffer, capacity, format, values);
    va_end(values);
    return length;
}

void printFormatted(const ProgramState* state, const char* format, ...) {
    va_list values;
    va_start(values, format);
    formatTextV(reportScratch(), kReportScratchBytes, format, values);
    va_end(values);
    printAndEcho(state, reportScratch());
}
