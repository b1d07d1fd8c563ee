#include "vpc/firmware/video_bios.h"

#include "vpc/firmware/bios_data.h"

namespace vpc {

namespace {

constexpr uint32_t kMonoMemory = 0xB0000;
constexpr uint32_t kColourMemory = 0xB8000;

bool textMode(uint8_t mode) {
    return mode <= 3 || mode == 7;
}
int columnsOf(uint8_t mode) {
    return (mode <= 1 || mode == 4 || mode == 5) ? 40 : 80;
}

}  // namespace

VideoBios::VideoBios(MemoryMap& memory, std::function<void()> bell)
    : memory_(memory), bell_(std::move(bell)) {}

uint16_t VideoBios::word(uint32_t linear) const {
    return uint16_t(memory_.raw(linear) | (memory_.raw(linear + 1) << 8));
}

void VideoBios::setWord(uint32_t linear, uint16_t value) {
    memory_.load(linear, uint8_t(value));
    memory_.load(linear + 1, uint8_t(value >> 8));
}

uint8_t VideoBios::mode() const {
    return memory_.raw(VPC_BDA(videoMode));
}
int VideoBios::columns() const {
    return word(VPC_BDA(videoColumns));
}

uint32_t VideoBios::pageBase(uint8_t page) const {
    uint32_t base = mode() == 7 ? kMonoMemory : kColourMemory;
    return base + uint32_t(page % kPages) * word(VPC_BDA(videoPageBytes));
}

uint32_t VideoBios::cellAddress(uint8_t page, int row, int column) const {
    return pageBase(page) + uint32_t(row * columns() + column) * 2;
}

uint32_t VideoBios::setMode(uint8_t m) {
    int cols = columnsOf(m);
    uint16_t pageBytes = uint16_t(cols == 40 ? 0x800 : 0x1000);
    memory_.load(VPC_BDA(videoMode), m);
    setWord(VPC_BDA(videoColumns), uint16_t(cols));
    setWord(VPC_BDA(videoPageBytes), pageBytes);
    setWord(VPC_BDA(videoPageStart), 0);
    for (int p = 0; p < kPages; ++p)
        setWord(VPC_BDA(cursorPosition) + uint32_t(p) * 2, 0);
    setWord(VPC_BDA(cursorShape), m == 7 ? 0x0B0C : 0x0607);
    memory_.load(VPC_BDA(activePage), 0);
    setWord(VPC_BDA(crtcPort), m == 7 ? 0x3B4 : 0x3D4);
    // The mode set blanks the adapter's whole display memory.
    uint32_t base = m == 7 ? kMonoMemory : kColourMemory;
    uint16_t blank = textMode(m) ? 0x0720 : 0x0000;
    // Straight into the adapter's bytes: what loading each word would leave.
    uint8_t* display = memory_.hostBytes() + base;
    for (uint32_t a = 0; a < 0x8000; a += 2) {
        display[a] = uint8_t(blank);
        display[a + 1] = uint8_t(blank >> 8);
    }
    return 0x4000;
}

void VideoBios::setCursorShape(uint16_t shape) {
    setWord(VPC_BDA(cursorShape), shape);
}

void VideoBios::putCursor(uint8_t page, int row, int column) {
    setWord(VPC_BDA(cursorPosition) + uint32_t(page % kPages) * 2, uint16_t((row << 8) | column));
}

void VideoBios::setCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
    putCursor(page, row, column);
}

::CursorState VideoBios::readCursor(uint8_t page) const {
    uint16_t pos = word(VPC_BDA(cursorPosition) + uint32_t(page % kPages) * 2);
    return ::CursorState{word(VPC_BDA(cursorShape)), uint8_t(pos >> 8), uint8_t(pos)};
}

void VideoBios::selectPage(uint8_t page) {
    page %= kPages;
    memory_.load(VPC_BDA(activePage), page);
    setWord(VPC_BDA(videoPageStart), uint16_t(page * word(VPC_BDA(videoPageBytes))));
}

uint32_t VideoBios::blankWindow(uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    int cols = columns();
    int b = bottom >= kRows ? kRows - 1 : bottom;
    int r = right >= cols ? cols - 1 : right;
    uint8_t page = memory_.raw(VPC_BDA(activePage));
    uint32_t cells = 0;
    for (int row = top; row <= b; ++row) {
        for (int col = left; col <= r; ++col) {
            setWord(cellAddress(page, row, col), uint16_t((attribute << 8) | ' '));
            ++cells;
        }
    }
    return cells;
}

uint32_t VideoBios::scrollUp(uint8_t page, uint8_t attribute) {
    int cols = columns();
    for (int row = 1; row < kRows; ++row) {
        for (int col = 0; col < cols; ++col)
            setWord(cellAddress(page, row - 1, col), word(cellAddress(page, row, col)));
    }
    for (int col = 0; col < cols; ++col)
        setWord(cellAddress(page, kRows - 1, col), uint16_t((attribute << 8) | ' '));
    return uint32_t(kRows * cols);
}

uint32_t VideoBios::teletype(uint8_t character, uint8_t page) {
    page %= kPages;
    ::CursorState c = readCursor(page);
    int row = c.row, col = c.column, cols = columns();
    uint32_t cells = 0;
    bool lineFeed = false;
    switch (character) {
        case 0x07:
            if (bell_)
                bell_();
            return 0;
        case 0x08:
            if (col > 0)
                --col;
            break;
        case 0x0D:
            col = 0;
            break;
        case 0x0A:
            lineFeed = true;
            break;
        default: {
            uint32_t cell = cellAddress(page, row, col);
            memory_.load(cell, character);  // the attribute stays
            cells = 1;
            if (++col >= cols) {
                col = 0;
                lineFeed = true;
            }
            break;
        }
    }
    if (lineFeed) {
        if (row < kRows - 1) {
            ++row;
        } else {
            // The new line takes the attribute of the cell at the cursor.
            uint8_t attribute = memory_.raw(cellAddress(page, row, col < cols ? col : 0) + 1);
            cells += scrollUp(page, attribute);
        }
    }
    putCursor(page, row, col);
    return cells;
}

::VideoState VideoBios::state() const {
    return ::VideoState{mode(), uint8_t(columns()), memory_.raw(VPC_BDA(activePage))};
}

Screen VideoBios::screen() const {
    Screen s;
    uint8_t m = mode();
    s.mode = m;
    uint8_t page = memory_.raw(VPC_BDA(activePage));
    int cols = columns();
    if (textMode(m)) {
        for (int row = 0; row < kRows; ++row) {
            for (int col = 0; col < cols && col < 80; ++col) {
                uint32_t a = cellAddress(page, row, col);
                s.cells[size_t(row * 80 + col)] = Cell{memory_.raw(a), memory_.raw(a + 1)};
            }
        }
    }
    ::CursorState c = readCursor(page);
    s.row = c.row;
    s.column = c.column;
    uint8_t start = uint8_t(c.shape >> 8);
    int lastScanLine = m == 7 ? 13 : 7;
    s.cursorVisible = !(start & 0x20) && (start & 0x1F) <= lastScanLine;
    return s;
}

}  // namespace vpc
