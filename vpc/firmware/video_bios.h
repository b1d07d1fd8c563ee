// The firmware's video service (INT 10h) on the text modes of the colour and
// monochrome adapters. Its state lives where the firmware keeps it: the BIOS
// data area and the adapters' display memory.
#pragma once

#include <cstdint>
#include <functional>

#include "src/machine/machine.h"
#include "vpc/memory/memory_map.h"
#include "vpc/virtual_pc.h"

namespace vpc {

class VideoBios {
public:
    VideoBios(MemoryMap& memory, std::function<void()> bell);

    // Each returns the number of display cells it wrote, for its time.
    uint32_t setMode(uint8_t mode);
    void setCursorShape(uint16_t shape);
    void setCursorPosition(uint8_t page, uint8_t row, uint8_t column);
    ::CursorState readCursor(uint8_t page) const;
    void selectPage(uint8_t page);
    uint32_t blankWindow(uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
    uint32_t teletype(uint8_t character, uint8_t page);
    ::VideoState state() const;

    Screen screen() const;  // the active page as the display shows it

    static constexpr int kRows = 25;
    static constexpr int kPages = 8;

private:
    uint8_t mode() const;
    int columns() const;
    uint32_t pageBase(uint8_t page) const;
    uint32_t cellAddress(uint8_t page, int row, int column) const;
    void putCursor(uint8_t page, int row, int column);
    uint32_t scrollUp(uint8_t page, uint8_t attribute);
    uint16_t word(uint32_t linear) const;
    void setWord(uint32_t linear, uint16_t value);

    MemoryMap& memory_;
    std::function<void()> bell_;
};

}  // namespace vpc
