/*
 * Draws the text screen and asks for keys through the BIOS. All text ends in putChar: putString
 * and printAt lead there directly, screenPrintf by way of screenVprintf and the emit helpers,
 * which count as they go. setupScreen has to run first, because showCursor, hideCursor and
 * restoreScreen work from the video state it saves. It also picks the attribute word that help
 * windows are later blanked with. The banner and the help frame are strings built at compile time.
 */
#include "screen/console.h"

#include "machine/characters.h"
#include "machine/machine.h"

namespace {

// The console's own state: the screen's attribute word and the video state
// it gives back at the end.
uint16_t attribute = 0x0700;

constexpr uint8_t videoModeMono = 7;
constexpr uint8_t videoModeColourText = 3;
constexpr uint16_t attributeColour = 0x1700;
constexpr uint16_t attributeGrey = 0x0700;
constexpr uint16_t cursorOff = 0x1000;  // start line bit 4: below the cell, no cursor
constexpr uint8_t teletypeColour = 7;   // used by the BIOS in graphics modes only

// Filled by setupScreen. cursorShape is also the base from which hideCursor and showCursor build
// their shapes, so it matters during the run and not just at the end.
struct SavedVideo {
    uint8_t mode;
    uint8_t page;
    uint16_t cursorShape;
};
SavedVideo saved = {};

// ---------------------------------------------------------------- banner

constexpr uint16_t bannerInner = 43;
constexpr uint16_t bannerColumn = 17;

// One ready-to-print banner row. The size is 43 + 5 = 48 characters, which the last row, with its
// two line feeds, uses in full.
struct BannerLine {
    char text[bannerInner + 5];  // two borders, two line feeds, terminator
};

// A constexpr length, so that the banner and frame rows can be laid out during compilation.
constexpr uint16_t textLength(const char* text) {
    uint16_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

// left + inner + right, inner filled with fill or, when given, text placed
// at indent (indent 0xFFFF: centred).
constexpr BannerLine bannerLine(char left, char fill, char right, const char* text = "",
                                uint16_t indent = 0xFFFF, const char* tail = "") {
    BannerLine line = {};
    const uint16_t length = textLength(text);
    // Centring rounds down: the 15 characters of "MemSift project" get (43 - 15) / 2 = 14 fill
    // characters before them. The text must fit the 43 inner columns.
    const uint16_t start = indent == 0xFFFF ? uint16_t((bannerInner - length) / 2) : indent;
    line.text[0] = left;
    for (uint16_t i = 0; i < bannerInner; ++i)
        line.text[1 + i] = fill;
    for (uint16_t i = 0; i < length; ++i)
        line.text[1 + start + i] = text[i];
    line.text[1 + bannerInner] = right;
    // The tail starts right after the right border, at index 45, and has room for two characters
    // and the terminator.
    uint16_t end = 2 + bannerInner;
    for (uint16_t i = 0; tail[i] != 0; ++i)
        line.text[end++] = tail[i];
    line.text[end] = 0;
    return line;
}

constexpr char boxTopLeft = char(0xC9), boxTopRight = char(0xBB), boxDouble = char(0xCD);
constexpr char boxSide = char(0xBA), boxBottomLeft = char(0xC8), boxBottomRight = char(0xBC);
constexpr char boxTeeLeft = char(0xC7), boxTeeRight = char(0xB6), boxSingle = char(0xC4);

// Seven rows, matching the loop in setupScreen. The line feeds of the last one, printed on row 6,
// leave the cursor at the start of row 8.
constexpr BannerLine banner[7] = {
    bannerLine(boxTopLeft, boxDouble, boxTopRight),
    bannerLine(boxSide, ' ', boxSide, "MemSift Version 2.03", 1),
    bannerLine(boxTeeLeft, boxSingle, boxTeeRight),
    bannerLine(boxSide, ' ', boxSide, "Memory diagnostic for PC, XT and AT"),
    bannerLine(boxSide, ' ', boxSide, "base, expanded and extended memory."),
    bannerLine(boxSide, ' ', boxSide, "MemSift project"),
    bannerLine(boxBottomLeft, boxDouble, boxBottomRight, "", 0xFFFF, "\n\n"),
};

// ---------------------------------------------------------------- help frame

constexpr uint16_t frameWidth = 79;

// A full-width border row of 79 characters. Column 79 of the screen stays free, so printing the
// bottom border on row 24 does not wrap and scroll the screen.
struct FrameLine {
    char text[frameWidth + 1];
};

// Border row with the title laid over the double line; an empty title leaves the line unbroken.
constexpr FrameLine frameLine(char left, char right, const char* title) {
    FrameLine line = {};
    const uint16_t length = textLength(title);
    const uint16_t start = 31;  // title from column 32
    line.text[0] = left;
    for (uint16_t i = 1; i < frameWidth - 1; ++i)
        line.text[i] = boxDouble;
    for (uint16_t i = 0; i < length; ++i)
        line.text[1 + start + i] = title[i];
    line.text[frameWidth - 1] = right;
    line.text[frameWidth] = 0;
    return line;
}

constexpr FrameLine frameTop = frameLine(boxTopLeft, boxTopRight, " HELP SCREEN ");
constexpr FrameLine frameBottom = frameLine(boxBottomLeft, boxBottomRight, "");
constexpr char frameSide[] = {boxSide, 0};

// The BIOS call wants the attribute alone, which is the high byte of the word: 0x1700 passes 0x17.
// Teletype output in text mode keeps the attribute already in a cell, so blanking a window also
// sets the colour of text printed there later.
void blankWindow(uint16_t attributeWord, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    machine::biosBlankWindow(uint8_t(attributeWord >> 8), top, left, bottom, right);
}

// ---------------------------------------------------------------- formatter

struct Spec {
    bool leftAlign;
    bool zeroPad;
    bool isLong;
    int16_t width;
    int16_t precision;  // -1: none given
};

// Character count of the current screenVprintf call, which sets it to zero at its start. It is
// shared, so calls must not be nested.
uint16_t emitted;

// A line feed counts once here, although putChar sends a carriage return with it.
void emit(char c) {
    ++emitted;
    putChar(uint8_t(c));
}

// A count of zero or less prints nothing.
void emitRepeated(char c, int16_t count) {
    for (int16_t i = 0; i < count; ++i)
        emit(c);
}

// Digits of value in base (10 or 16) into buffer, least significant first.
uint16_t toDigits(uint32_t value, uint16_t base, bool upper, char* buffer) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    uint16_t n = 0;
    // Runs at least once, so zero gives the digit 0. A 32-bit value needs at most 10 decimal
    // digits; callers provide 12.
    do {
        buffer[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    return n;
}

// One number: sign, then digits (least significant first in digits).
void emitNumber(const Spec& spec, bool negative, const char* digits, uint16_t digitCount,
                const char* fraction, uint16_t fractionCount) {
    // Width covers the sign, the point and the fraction: -3.5 has length 1 + 1 + 1 + 1 = 4, so a
    // width of 6 pads by 2.
    int16_t length = int16_t(digitCount + (negative ? 1 : 0));
    if (fraction != nullptr)
        length = int16_t(length + 1 + fractionCount);
    const int16_t pad = spec.width > length ? int16_t(spec.width - length) : 0;
    if (!spec.leftAlign && !spec.zeroPad)
        emitRepeated(' ', pad);
    if (negative)
        emit('-');
    // Zeros go between sign and digits, so -42 at width 5 shows as -0042. Left alignment takes
    // precedence over zero padding.
    if (!spec.leftAlign && spec.zeroPad)
        emitRepeated('0', pad);
    for (uint16_t i = digitCount; i > 0; --i)
        emit(digits[i - 1]);
    // Unlike the whole part, the fraction is stored in reading order.
    if (fraction != nullptr) {
        emit('.');
        for (uint16_t i = 0; i < fractionCount; ++i)
            emit(fraction[i]);
    }
    if (spec.leftAlign)
        emitRepeated(' ', pad);
}

void emitInteger(const Spec& spec, bool negative, uint32_t magnitude, uint16_t base, bool upper) {
    char digits[12];
    uint16_t count = toDigits(magnitude, base, upper, digits);
    // A precision gives the least number of digits.
    while (spec.precision >= 0 && count < uint16_t(spec.precision) && count < sizeof digits)
        digits[count++] = '0';
    Spec s = spec;
    // A given precision turns zero padding off, so the field is filled with blanks instead.
    if (spec.precision >= 0)
        s.zeroPad = false;
    emitNumber(s, negative, digits, count, nullptr, 0);
}

// value x 10^precision rounded to the nearest whole number, ties to even, by
// the exact binary value of the double as the standard formatter rounds
// (3.45 is stored a little above 3.45 and shows as 3.5). value is not
// negative and the result fits 32 bits. The digits come from the binary
// fraction by shifts and multiplications alone, so no floating-point
// rounding and no 64-bit division is involved.
uint32_t roundedUnits(double value, int16_t precision) {
    // Takes the double apart as its IEEE 754 fields: 11 exponent bits above 52 mantissa bits.
    const uint64_t bits = __builtin_bit_cast(uint64_t, value);
    const uint16_t biased = uint16_t(bits >> 52 & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    int16_t exponent = -1074;  // value = mantissa x 2^exponent
    // Normal numbers carry a leading 1 that is not stored. Zero and subnormals have a zero
    // exponent field, lack that bit and keep the exponent -1074.
    if (biased != 0) {
        mantissa |= uint64_t(1) << 52;
        exponent = int16_t(biased - 1075);
    }
    if (exponent >= 0) {  // a whole number below 2^32
        uint32_t units = uint32_t(mantissa << exponent);
        for (int16_t i = 0; i < precision; ++i)
            units *= 10;
        return units;
    }
    // Fraction bits beyond 59 are folded into a sticky bit, so that ten times
    // the fraction still fits 64 bits.
    uint16_t shift = uint16_t(-exponent);
    bool sticky = false;
    if (shift > 59) {
        const uint16_t drop = uint16_t(shift - 59);
        // A shift of 64 or more is undefined for a 64-bit value, so such tiny numbers are handled
        // apart: the mantissa becomes zero and only the sticky bit tells that something was there.
        if (drop >= 64) {
            sticky = mantissa != 0;
            mantissa = 0;
        } else {
            sticky = (mantissa & ((uint64_t(1) << drop) - 1)) != 0;
            mantissa >>= drop;
        }
        shift = 59;
    }
    const uint64_t fractionMask = (uint64_t(1) << shift) - 1;
    uint32_t units = uint32_t(mantissa >> shift);
    uint64_t fraction = mantissa & fractionMask;
    // Each round moves one decimal digit from the fraction into units. The fraction stays below
    // 2^59, so ten times it stays below 2^63.
    for (int16_t i = 0; i < precision; ++i) {
        fraction *= 10;
        units = units * 10 + uint32_t(fraction >> shift);
        fraction &= fractionMask;
    }
    const uint64_t half = uint64_t(1) << (shift - 1);
    // The sticky bit means the true value lies above the half, so it is no tie. A real tie goes to
    // the even number: 0.125 at two places gives 12 and a half, shown as 0.12, while 0.375 gives
    // 37 and a half, shown as 0.38.
    if (fraction > half || (fraction == half && (sticky || (units & 1) != 0)))
        ++units;
    return units;
}

void emitFixed(const Spec& spec, double value) {
    // NaN is the one value unequal to itself. Its text reads the same backwards, so it suits the
    // reversed digit order of emitNumber.
    if (value != value) {  // NaN
        Spec s = spec;
        s.zeroPad = false;
        emitNumber(s, false, "nan", 3, nullptr, 0);
        return;
    }
    const bool negative = value < 0;
    if (negative)
        value = -value;
    // Without a precision six places are shown. Nine is the limit because 10^9 still fits the
    // 32-bit divisor and nine digits fit the fraction buffer.
    int16_t precision = spec.precision < 0 ? 6 : spec.precision;
    if (precision > 9)
        precision = 9;
    double scale = 1;
    for (int16_t i = 0; i < precision; ++i)
        scale *= 10;
    const double scaled = value * scale;
    Spec s = spec;
    // This check keeps the promise roundedUnits needs, a result within 32 bits; it catches
    // infinity too. The limit shrinks with precision: at six places, values from about 4294.97 up
    // show as inf.
    if (scaled >= 4294967295.0) {  // beyond anything this program prints: "inf" rather than garbage
        s.zeroPad = false;
        emitNumber(s, negative, "fni", 3, nullptr, 0);  // digits go least significant first
        return;
    }
    // Whole part and fraction come from one rounded number, so a carry reaches the whole part:
    // 9.96 at one place gives 100 units, shown as 10.0.
    const uint32_t units = roundedUnits(value, precision);
    uint32_t divisor = 1;
    for (int16_t i = 0; i < precision; ++i)
        divisor *= 10;
    char whole[12];
    const uint16_t wholeCount = toDigits(units / divisor, 10, false, whole);
    char fraction[10];
    uint32_t fractionUnits = units % divisor;
    // Filled from the right so that leading zeros stay: 5 units at two places become 05.
    for (int16_t i = precision; i > 0; --i) {
        fraction[i - 1] = char('0' + fractionUnits % 10);
        fractionUnits /= 10;
    }
    emitNumber(s, negative, whole, wholeCount, precision > 0 ? fraction : nullptr, uint16_t(precision));
}

void emitText(const Spec& spec, const char* text) {
    if (text == nullptr)
        text = "(null)";
    int16_t length = 0;
    // With a precision, reading stops at that many characters, so the text needs no terminator
    // within that length.
    while (text[length] != 0 && (spec.precision < 0 || length < spec.precision))
        ++length;
    const int16_t pad = spec.width > length ? int16_t(spec.width - length) : 0;
    if (!spec.leftAlign)
        emitRepeated(' ', pad);
    for (int16_t i = 0; i < length; ++i)
        emit(text[i]);
    if (spec.leftAlign)
        emitRepeated(' ', pad);
}

}  // namespace

uint16_t screenAttribute() {
    return attribute;
}

uint16_t helpAttribute() {
    // A background other than black in the top four bits means the colour scheme; otherwise the
    // plain attribute is kept.
    return (attribute & 0xF000) != 0 ? attributeColour : attribute;
}

void setupScreen() {
    const machine::VideoState state = machine::biosGetVideoState();
    saved.mode = state.mode;
    saved.page = state.page;
    // A monochrome adapter stays in its mode with the grey attribute. Any other mode is switched
    // to 80-column colour text, which the fixed coordinates here rely on.
    if (state.mode != videoModeMono) {
        attribute = attributeColour;
        machine::biosSetVideoMode(videoModeColourText);
    }
    // Has to be stored before hideCursor, which derives the hidden shape from it.
    saved.cursorShape = machine::biosReadCursor(saved.page).shape;
    hideCursor();
    // printAt and putChar write to page 0, so that page must be the visible one.
    machine::biosSelectDisplayPage(0);
    blankWindow(attribute, 0, 0, 24, 79);
    for (uint16_t row = 0; row < 7; ++row)
        printAt(row, bannerColumn, banner[row].text);
}

// Goes back to the mode and page that setupScreen saved, then clears all 25 rows to grey.
void restoreScreen() {
    showCursor();
    machine::biosSetVideoMode(saved.mode);
    machine::biosSelectDisplayPage(saved.page);
    blankWindow(attributeGrey, 0, 0, 24, 79);
}

void showCursor() {
    machine::biosSetCursorShape(saved.cursorShape);
}

void hideCursor() {
    machine::biosSetCursorShape(uint16_t(saved.cursorShape | cursorOff));
}

// Blanks rows 12 to 24 and leaves the rows above, with the banner, as they are. The empty printAt
// just moves the cursor to the start of the area.
void clearLowerScreen(uint16_t attributeWord) {
    blankWindow(attributeWord, 12, 0, 24, 79);
    printAt(12, 0, "");
}

void clearHelpWindow() {
    // Rows 13 to 23 and columns 1 to 77 lie inside the help frame, so pages can be cleared without
    // drawing the border again.
    blankWindow(helpAttribute(), 13, 1, 23, 77);
    printAt(13, 3, "");
}

void drawHelpFrame() {
    clearLowerScreen(helpAttribute());
    printAt(12, 0, frameTop.text);
    for (uint16_t row = 13; row <= 23; ++row) {
        printAt(row, 0, frameSide);
        printAt(row, 78, frameSide);
    }
    printAt(24, 0, frameBottom.text);
}

// The teletype line feed only moves down, so a carriage return goes first to start the new line at
// column 0.
void putChar(uint8_t character) {
    if (character == '\n')
        machine::biosTeletype('\r', 0, teletypeColour);
    machine::biosTeletype(character, 0, teletypeColour);
}

void putString(const char* text) {
    while (*text != 0)
        putChar(uint8_t(*text++));
}

// Leaves the cursor behind the text, so a following putString or screenPrintf continues on the
// same line.
void printAt(uint16_t row, uint16_t column, const char* text) {
    machine::biosSetCursorPosition(0, uint8_t(row), uint8_t(column));
    putString(text);
}

uint16_t screenPrintf(const char* format, ...) {
    va_list values;
    va_start(values, format);
    const uint16_t count = screenVprintf(format, values);
    va_end(values);
    return count;
}

// %d %u %x %X %c %s %f and %%, with the flags '-' and '0', a field width, a
// precision and the long modifier 'l' (the argument is then a long or an
// unsigned long). Without 'l', d and u take 16-bit values.
uint16_t screenVprintf(const char* format, va_list values) {
    // The return value counts characters shown, with padding included.
    emitted = 0;
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') {
            emit(*p);
            continue;
        }
        const char* start = p;
        Spec spec = {false, false, false, 0, -1};
        // Flags may come in any order and repeat. A 0 after the first width digit belongs to the
        // width, as in %10d.
        for (++p; *p == '-' || *p == '0'; ++p) {
            if (*p == '-')
                spec.leftAlign = true;
            if (*p == '0')
                spec.zeroPad = true;
        }
        for (; *p >= '0' && *p <= '9'; ++p)
            spec.width = int16_t(spec.width * 10 + (*p - '0'));
        if (*p == '.') {
            spec.precision = 0;
            for (++p; *p >= '0' && *p <= '9'; ++p)
                spec.precision = int16_t(spec.precision * 10 + (*p - '0'));
        }
        if (*p == 'l') {
            spec.isLong = true;
            ++p;
        }
        switch (*p) {
            case 'd': {
                // The argument is cut to 16 bits without l: 40000 passed to %d shows as -25536.
                const int32_t v = spec.isLong ? int32_t(va_arg(values, long)) : int16_t(va_arg(values, int));
                emitInteger(spec, v < 0, v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v), 10, false);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                const uint32_t v = spec.isLong ? uint32_t(va_arg(values, unsigned long))
                                               : uint16_t(va_arg(values, unsigned));
                emitInteger(spec, false, v, *p == 'u' ? 10 : 16, *p == 'X');
                break;
            }
            case 'c': {
                Spec s = spec;
                // A precision would otherwise cut the character away, as %.0c would.
                s.precision = -1;
                const char text[2] = {char(va_arg(values, int)), 0};
                emitText(s, text);
                break;
            }
            case 's':
                emitText(spec, va_arg(values, const char*));
                break;
            case 'f':
                emitFixed(spec, va_arg(values, double));
                break;
            case '%':
                emit('%');
                break;
            default:  // not a conversion this program uses: show it as written
                for (const char* q = start; q <= p && *q != 0; ++q)
                    emit(*q);
                // The format ended inside a conversion. Returning here keeps the loop's ++p from
                // stepping past the terminator.
                if (*p == 0)
                    return emitted;
                break;
        }
    }
    return emitted;
}

// The key is dropped, so Esc goes on like any other. Row 23 is the last row inside the help frame,
// and clearHelpWindow wipes the prompt.
void waitForKey() {
    printAt(23, 25, "Press any key to continue: ");
    showCursor();
    machine::biosReadKey();
    hideCursor();
}

// Returns -1 for Esc and 0 for any other key. The prompt stands on row 24, one row below that of
// waitForKey.
int16_t askContinue() {
    printAt(24, 28, "Press any key to continue: ");
    showCursor();
    const machine::KeyPress key = machine::biosReadKey();
    hideCursor();
    return key.character == machine::kCharEsc ? -1 : 0;
}

// Resets the variables alone and leaves the screen as it is. setupScreen has to run again before
// the cursor functions have a shape to work from.
void resetConsole() {
    attribute = attributeGrey;
    saved = SavedVideo{};
}
