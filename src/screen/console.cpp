/*
 * Drives the text screen through BIOS calls: it sets up and restores the video mode, draws the
 * banner and the help frame, and prints formatted text. Characters end up in putChar, which writes
 * to display page 0 at the cursor, so printAt has to place the cursor before its string.
 * setupScreen must run before restoreScreen, showCursor or hideCursor, because these use the mode,
 * page and cursor shape it saves. The formatter splits a conversion into a Spec, turns numbers
 * into reversed digits and sends the result through emit, which keeps the character count.
 */
#include "screen/console.h"

#include "machine/characters.h"
#include "machine/machine.h"

/* The console's own state: the screen's attribute word and the video state
 * it gives back at the end. */
static uint16_t attribute = 0x0700;

enum { videoModeMono = 7 };
enum { videoModeColourText = 3 };
// Attribute words carry the attribute in the high byte: 0x17 is light grey on blue, 0x07 light
// grey on black.
enum { attributeColour = 0x1700 };
enum { attributeGrey = 0x0700 };
enum { cursorOff = 0x1000 }; /* start line bit 4: below the cell, no cursor */
enum { teletypeColour = 7 }; /* used by the BIOS in graphics modes only */

// What setupScreen found, kept for restoreScreen and for the cursor routines.
typedef struct SavedVideo {
    uint8_t mode;
    uint8_t page;
    uint16_t cursorShape;
} SavedVideo;
static SavedVideo saved;

/* Code page 437 box drawing. */
enum {
    boxTopLeft = 0xC9,
    boxTopRight = 0xBB,
    boxDouble = 0xCD,
    boxSide = 0xBA,
    boxBottomLeft = 0xC8,
    boxBottomRight = 0xBC,
    boxTeeLeft = 0xC7,
    boxTeeRight = 0xB6,
    boxSingle = 0xC4
};

/* ---------------------------------------------------------------- banner */

enum { bannerInner = 43 };
// With its two borders the banner is 45 columns wide, and (80 - 45) / 2 gives 17.
enum { bannerColumn = 17 };
// A marker, not a column: printBanner works out the indent itself when it finds this value.
enum { bannerCentred = 0xFF };

typedef struct BannerRow {
    uint8_t left, fill, right;
    const char* text; /* placed at indent, or centred */
    uint8_t indent;
} BannerRow;

static const BannerRow banner[7] = {
    {boxTopLeft, boxDouble, boxTopRight, "", 0},
    {boxSide, ' ', boxSide, "MemSift Version 2.03", 1},
    {boxTeeLeft, boxSingle, boxTeeRight, "", 0},
    {boxSide, ' ', boxSide, "Memory diagnostic for PC, XT and AT", bannerCentred},
    {boxSide, ' ', boxSide, "base, expanded and extended memory.", bannerCentred},
    {boxSide, ' ', boxSide, "MemSift project", bannerCentred},
    {boxBottomLeft, boxDouble, boxBottomRight, "", 0},
};

static uint16_t textLength(const char* text) {
    uint16_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

/* left + inner + right, the inner filled with fill and text laid over it
 * from column start. */
static void fillLine(char* line, uint16_t inner, uint8_t left, uint8_t fill, uint8_t right, const char* text,
                     uint16_t start) {
    // The text is not clipped: start plus its length must not exceed inner, or it runs over the
    // right border. line needs inner + 3 bytes, for two borders and the NUL.
    const uint16_t length = textLength(text);
    uint16_t i;
    line[0] = (char)left;
    for (i = 0; i < inner; ++i)
        line[1 + i] = (char)fill;
    for (i = 0; i < length; ++i)
        line[1 + start + i] = text[i];
    line[1 + inner] = (char)right;
    line[2 + inner] = 0;
}

static void printBanner(void) {
    char line[bannerInner + 3];
    uint16_t row;
    for (row = 0; row < 7; ++row) {
        const BannerRow* b = &banner[row];
        // "MemSift project" has 15 characters, so it starts at (43 - 15) / 2 = 14 within the inner
        // part.
        const uint16_t start =
            b->indent == bannerCentred ? (uint16_t)((bannerInner - textLength(b->text)) / 2) : b->indent;
        fillLine(line, bannerInner, b->left, b->fill, b->right, b->text, start);
        printAt(row, bannerColumn, line);
    }
    putString("\n\n");
}

/* ---------------------------------------------------------------- help frame */

enum { frameWidth = 79 };
// Counted inside the border, hence one less than the screen column.
enum { frameTitleColumn = 31 }; /* the title from column 32 */

static void blankWindow(uint16_t attributeWord, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    // The BIOS call takes the attribute as a byte, so 0x1700 is passed as 0x17.
    biosBlankWindow((uint8_t)(attributeWord >> 8), top, left, bottom, right);
}

/* ---------------------------------------------------------------- formatter */

typedef struct Spec {
    // One parsed conversion. leftAlign overrides zeroPad when both flags are given.
    bool leftAlign;
    bool zeroPad;
    bool isLong;
    int16_t width;
    int16_t precision; /* -1: none given */
} Spec;

// Shared by the whole formatter and set to zero by screenVprintf. A newline counts as one
// character although putChar sends two.
static uint16_t emitted;

static void emit(char c) {
    ++emitted;
    putChar((uint8_t)(c));
}

static void emitRepeated(char c, int16_t count) {
    int16_t i;
    // A zero or negative count prints nothing.
    for (i = 0; i < count; ++i)
        emit(c);
}

/* Digits of value in base (10 or 16) into buffer, least significant first. */
static uint16_t toDigits(uint32_t value, uint16_t base, bool upper, char* buffer) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    uint16_t n = 0;
    uint16_t low;
    /* In 16 bits as soon as the value fits: a 16-bit processor divides
     * that in one instruction, a long in a library loop. */
    while (value > 0xFFFFu) {
        buffer[n++] = digits[value % base];
        value /= base;
    }
    // The value now fits in 16 bits with its higher digits still to come. 70000 in base 10 first
    // stores 0, leaving 7000, and the loop below adds 0, 0, 0 and 7. A plain zero still yields one
    // digit.
    low = (uint16_t)value;
    do {
        buffer[n++] = digits[low % base];
        low = (uint16_t)(low / base);
    } while (low != 0);
    return n;
}

/* One number: sign, then digits (least significant first in digits). */
static void emitNumber(const Spec* spec, bool negative, const char* digits, uint16_t digitCount) {
    const int16_t length = (int16_t)(digitCount + (negative ? 1 : 0));
    const int16_t pad = spec->width > length ? (int16_t)(spec->width - length) : 0;
    uint16_t i;
    // Padding goes before the sign as spaces, after the sign as zeros, or behind the digits when
    // left-aligned; at most one of the three applies.
    if (!spec->leftAlign && !spec->zeroPad)
        emitRepeated(' ', pad);
    if (negative)
        emit('-');
    if (!spec->leftAlign && spec->zeroPad)
        emitRepeated('0', pad);
    for (i = digitCount; i > 0; --i)
        emit(digits[i - 1]);
    if (spec->leftAlign)
        emitRepeated(' ', pad);
}

static void emitInteger(const Spec* spec, bool negative, uint32_t magnitude, uint16_t base, bool upper) {
    char digits[12];
    uint16_t count = toDigits(magnitude, base, upper, digits);
    // The copy lets zero padding be switched off without changing the caller's Spec. For 7 with
    // %05.3d the digits become 007 and the width is filled with spaces, giving "  007".
    Spec s = *spec;
    /* A precision gives the least number of digits. */
    while (spec->precision >= 0 && count < (uint16_t)(spec->precision) && count < sizeof digits)
        digits[count++] = '0';
    if (spec->precision >= 0)
        s.zeroPad = false;
    emitNumber(&s, negative, digits, count);
}

static void emitText(const Spec* spec, const char* text) {
    int16_t length = 0;
    int16_t pad, i;
    if (text == NULL)
        text = "(null)";
    // The precision is tested after the character is read, so even text cut short by a precision
    // needs a readable byte at that point.
    while (text[length] != 0 && (spec->precision < 0 || length < spec->precision))
        ++length;
    pad = spec->width > length ? (int16_t)(spec->width - length) : 0;
    if (!spec->leftAlign)
        emitRepeated(' ', pad);
    for (i = 0; i < length; ++i)
        emit(text[i]);
    if (spec->leftAlign)
        emitRepeated(' ', pad);
}

uint16_t screenAttribute(void) {
    return attribute;
}

uint16_t helpAttribute(void) {
    // Any background bit in the attribute selects the colour scheme; 0x0700 has none and is
    // returned as it is.
    return (attribute & 0xF000) != 0 ? (uint16_t)attributeColour : attribute;
}

void setupScreen(void) {
    const VideoState state = biosGetVideoState();
    // The old mode and page must be saved before the mode changes below, or restoreScreen could
    // not bring them back.
    saved.mode = state.mode;
    saved.page = state.page;
    // A monochrome screen keeps its mode and the current attribute; any other mode is replaced by
    // colour text.
    if (state.mode != videoModeMono) {
        attribute = attributeColour;
        biosSetVideoMode(videoModeColourText);
    }
    // Read before hideCursor, which derives its shape from this one and would otherwise work from
    // a stale value.
    saved.cursorShape = biosReadCursor(saved.page).shape;
    hideCursor();
    // Page 0 has to be the visible one, since putChar and printAt write there.
    biosSelectDisplayPage(0);
    blankWindow(attribute, 0, 0, 24, 79);
    printBanner();
}

void restoreScreen(void) {
    showCursor();
    // The mode is set before the page is selected, because a BIOS mode set goes back to page 0.
    biosSetVideoMode(saved.mode);
    biosSelectDisplayPage(saved.page);
    blankWindow(attributeGrey, 0, 0, 24, 79);
}

void showCursor(void) {
    biosSetCursorShape(saved.cursorShape);
}

void hideCursor(void) {
    // Setting the bit leaves the scan lines unchanged: 0x0607 becomes 0x1607, and showCursor later
    // puts the saved shape back.
    biosSetCursorShape((uint16_t)(saved.cursorShape | cursorOff));
}

void clearLowerScreen(uint16_t attributeWord) {
    blankWindow(attributeWord, 12, 0, 24, 79);
    // The empty string prints nothing; the call just moves the cursor to the start of the cleared
    // area.
    printAt(12, 0, "");
}

void clearHelpWindow(void) {
    // Stays inside the frame, whose sides are in columns 0 and 78 and whose edges are in rows 12
    // and 24.
    blankWindow(helpAttribute(), 13, 1, 23, 77);
    printAt(13, 3, "");
}

void drawHelpFrame(void) {
    char line[frameWidth + 1];
    char side[2];
    uint16_t row;
    clearLowerScreen(helpAttribute());
    fillLine(line, frameWidth - 2, boxTopLeft, boxDouble, boxTopRight, " HELP SCREEN ", frameTitleColumn);
    printAt(12, 0, line);
    side[0] = (char)boxSide;
    side[1] = 0;
    for (row = 13; row <= 23; ++row) {
        printAt(row, 0, side);
        printAt(row, 78, side);
    }
    // The frame ends at column 78. A teletype character in column 79 of row 24 would scroll the
    // screen and shift the frame up.
    fillLine(line, frameWidth - 2, boxBottomLeft, boxDouble, boxBottomRight, "", 0);
    printAt(24, 0, line);
}

void putChar(uint8_t character) {
    // The BIOS moves straight down on a line feed, so a carriage return goes first to start the
    // new line at column 0.
    if (character == '\n')
        biosTeletype('\r', 0, teletypeColour);
    biosTeletype(character, 0, teletypeColour);
}

void putString(const char* text) {
    while (*text != 0)
        putChar((uint8_t)(*text++));
}

void printAt(uint16_t row, uint16_t column, const char* text) {
    biosSetCursorPosition(0, (uint8_t)(row), (uint8_t)(column));
    putString(text);
}

uint16_t screenPrintf(const char* format, ...) {
    va_list values;
    uint16_t count;
    va_start(values, format);
    count = screenVprintf(format, values);
    va_end(values);
    return count;
}

/* %d %u %x %X %c %s and %%, with the flags '-' and '0', a field width, a
 * precision and the long modifier 'l' (the argument is then a long or an
 * unsigned long). Without 'l', d and u take 16-bit values. */
uint16_t screenVprintf(const char* format, va_list values) {
    const char* p;
    // The count starts afresh with every call, so the return value covers this format alone.
    emitted = 0;
    for (p = format; *p != 0; ++p) {
        if (*p != '%') {
            emit(*p);
            continue;
        }
        {
            const char* start = p;
            const char* q;
            Spec spec;
            spec.leftAlign = false;
            spec.zeroPad = false;
            spec.isLong = false;
            spec.width = 0;
            spec.precision = -1;
            // Flags may come in either order and may repeat. A leading zero is taken here as a
            // flag and not as part of the width.
            for (++p; *p == '-' || *p == '0'; ++p) {
                if (*p == '-')
                    spec.leftAlign = true;
                if (*p == '0')
                    spec.zeroPad = true;
            }
            for (; *p >= '0' && *p <= '9'; ++p)
                spec.width = (int16_t)(spec.width * 10 + (*p - '0'));
            if (*p == '.') {
                spec.precision = 0;
                for (++p; *p >= '0' && *p <= '9'; ++p)
                    spec.precision = (int16_t)(spec.precision * 10 + (*p - '0'));
            }
            if (*p == 'l') {
                spec.isLong = true;
                ++p;
            }
            switch (*p) {
                case 'd': {
                    // Without l the value is cut to 16 bits whatever the size of int, so 40000
                    // prints as -25536.
                    const int32_t v =
                        spec.isLong ? (int32_t)(va_arg(values, long)) : (int16_t)(va_arg(values, int));
                    // Subtracting from an unsigned zero gives the right magnitude even for the
                    // lowest 32-bit value, which has no positive signed counterpart.
                    emitInteger(&spec, v < 0, v < 0 ? (uint32_t)(0) - (uint32_t)(v) : (uint32_t)(v), 10,
                                false);
                    break;
                }
                case 'u':
                case 'x':
                case 'X': {
                    const uint32_t v = spec.isLong ? (uint32_t)(va_arg(values, unsigned long))
                                                   : (uint16_t)(va_arg(values, unsigned));
                    emitInteger(&spec, false, v, (uint16_t)(*p == 'u' ? 10 : 16), *p == 'X');
                    break;
                }
                case 'c': {
                    char text[2];
                    Spec s = spec;
                    // Dropping the precision keeps the character visible even with %.0c. A
                    // character of value 0 ends the text at once, leaving just the padding.
                    s.precision = -1;
                    text[0] = (char)(va_arg(values, int));
                    text[1] = 0;
                    emitText(&s, text);
                    break;
                }
                case 's':
                    emitText(&spec, va_arg(values, const char*));
                    break;
                case '%':
                    emit('%');
                    break;
                default: /* not a conversion this program uses: show it as written */
                    // Copies from the percent sign up to the unknown letter, flags and width
                    // included, and takes no argument.
                    for (q = start; q <= p && *q != 0; ++q)
                        emit(*q);
                    // The format ended inside a conversion. Returning here keeps the loop's
                    // increment from stepping past the NUL.
                    if (*p == 0)
                        return emitted;
                    break;
            }
        }
    }
    return emitted;
}

void waitForKey(void) {
    printAt(23, 25, "Press any key to continue: ");
    // The cursor is shown just for the wait and hidden again once a key arrives.
    showCursor();
    biosReadKey();
    hideCursor();
}

int16_t askContinue(void) {
    KeyPress key;
    printAt(24, 28, "Press any key to continue: ");
    showCursor();
    key = biosReadKey();
    hideCursor();
    // Esc gives -1 and any other key 0, so the caller can tell a wish to stop from a wish to go
    // on.
    return key.character == kCharEsc ? -1 : 0;
}

void resetConsole(void) {
    // Resets the variables without touching the screen. The saved mode and cursor shape are zero
    // afterwards, so setupScreen has to run again before restoreScreen or showCursor is used.
    attribute = attributeGrey;
    saved.mode = 0;
    saved.page = 0;
    saved.cursorShape = 0;
}
