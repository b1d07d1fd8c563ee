/*
 * Turns printf-style formats into bounded text for the report. formatTextV does the parsing and
 * sends each character through a Sink that stops at the buffer's end; formatText wraps it for a
 * caller's own buffer. printFormatted formats into the shared scratch buffer and passes that to
 * printAndEcho, so the next use of the buffer overwrites the text.
 */
#include "report/report_internal.h"

#include "report/report.h"

// What the report printed, for the machine-readable note: filled by the
// bank and bit lines, read by the report that sends the note.
ReportTrail& reportTrail() {
    static ReportTrail trail;
    return trail;
}

char* reportScratch() {
    static char scratch[kReportScratchBytes];
    return scratch;
}

namespace {

// Write position in a caller's buffer. Each stored character moves at and length up by one and
// room down by one, so at points to where the NUL goes.
struct Sink {
    char* at;
    uint16_t room;  // characters still free, the NUL not counted
    uint16_t length;

    // Characters beyond the room are dropped, so length counts what was stored, not what the
    // format asked for.
    void put(char c) {
        if (room == 0)
            return;
        *at++ = c;
        --room;
        ++length;
    }
};

void putNumber(Sink& sink, uint32_t magnitude, bool negative, uint16_t base, bool upper, uint16_t width,
               bool zeroPad) {
    char digits[12];
    uint16_t count = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The test comes last so that zero still yields one digit. Digits come out lowest first and
    // are printed backwards below.
    do {
        digits[count++] = set[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    uint16_t used = static_cast<uint16_t>(count + (negative ? 1 : 0));
    // For -42 with %05d, three characters are used and pad is 2; the sign goes before the zeros,
    // giving -0042.
    uint16_t pad = width > used ? static_cast<uint16_t>(width - used) : 0;
    if (!zeroPad)
        while (pad-- > 0)
            sink.put(' ');
    if (negative)
        sink.put('-');
    if (zeroPad)
        while (pad-- > 0)
            sink.put('0');
    while (count > 0)
        sink.put(digits[--count]);
}

}  // namespace

uint16_t formatTextV(char* buffer, uint16_t capacity, const char* format, va_list values) {
    if (capacity == 0)
        return 0;
    Sink sink{buffer, static_cast<uint16_t>(capacity - 1), 0};
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            sink.put(*f);
            continue;
        }
        ++f;
        bool zeroPad = false;
        if (*f == '0') {
            zeroPad = true;
            ++f;
        }
        uint16_t width = 0;
        while (*f >= '0' && *f <= '9')
            width = static_cast<uint16_t>(width * 10 + (*f++ - '0'));
        bool isLong = false;
        if (*f == 'l') {
            isLong = true;
            ++f;
        }
        switch (*f) {
            case 'd': {
                long v = isLong ? va_arg(values, long) : va_arg(values, int);
                bool negative = v < 0;
                // Negating as unsigned keeps the lowest value defined: -2147483648 gives the
                // magnitude 2147483648.
                uint32_t magnitude = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v))
                                              : static_cast<uint32_t>(v);
                putNumber(sink, magnitude, negative, 10, false, width, zeroPad);
                break;
            }
            case 'u':
            case 'X':
            case 'x': {
                uint32_t v = isLong ? static_cast<uint32_t>(va_arg(values, unsigned long))
                                    : va_arg(values, unsigned int);
                putNumber(sink, v, false, *f == 'u' ? 10 : 16, *f == 'X', width, zeroPad);
                break;
            }
            case '%':
                sink.put('%');
                break;
            case '\0':
                // Steps back so that the loop's ++f lands on the terminator again instead of
                // passing it.
                --f;
                break;  // a lone % at the end
            default:
                sink.put('%');
                sink.put(*f);
                break;
        }
    }
    *sink.at = '\0';
    return sink.length;
}

uint16_t formatText(char* buffer, uint16_t capacity, const char* format, ...) {
    va_list values;
    va_start(values, format);
    uint16_t length = formatTextV(buffer, capacity, format, values);
    va_end(values);
    return length;
}

void printFormatted(const ProgramState& state, const char* format, ...) {
    va_list values;
    va_start(values, format);
    formatTextV(reportScratch(), kReportScratchBytes, format, values);
    va_end(values);
    printAndEcho(state, reportScratch());
}
