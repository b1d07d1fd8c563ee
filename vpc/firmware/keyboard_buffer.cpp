#include "vpc/firmware/keyboard_buffer.h"

#include "vpc/firmware/bios_data.h"

namespace vpc {

namespace {

void putWord(MemoryMap& m, uint32_t linear, uint16_t v) {
    m.load(linear, uint8_t(v));
    m.load(linear + 1, uint8_t(v >> 8));
}

uint16_t getWord(const MemoryMap& m, uint32_t linear) {
    return uint16_t(m.raw(linear) | (m.raw(linear + 1) << 8));
}

}  // namespace

KeyboardBuffer::KeyboardBuffer(MemoryMap& memory) : memory_(memory) {}

void KeyboardBuffer::reset() {
    putWord(memory_, VPC_BDA(keyboardHead), kKeyboardBufferStart);
    putWord(memory_, VPC_BDA(keyboardTail), kKeyboardBufferStart);
}

uint16_t KeyboardBuffer::head() const {
    return getWord(memory_, VPC_BDA(keyboardHead));
}
uint16_t KeyboardBuffer::tail() const {
    return getWord(memory_, VPC_BDA(keyboardTail));
}

uint16_t KeyboardBuffer::next(uint16_t at) {
    at = uint16_t(at + 2);
    return at >= kKeyboardBufferEnd ? kKeyboardBufferStart : at;
}

// A pointer the program may have overwritten is put back in range, as the
// firmware's own arithmetic would never leave it.
bool KeyboardBuffer::push(Key key, int tag) {
    uint16_t t = tail();
    if (t < kKeyboardBufferStart || t >= kKeyboardBufferEnd || (t & 1))
        t = kKeyboardBufferStart;
    uint16_t n = next(t);
    if (n == head())
        return false;
    putWord(memory_, kBiosDataLinear + t, uint16_t((key.scanCode << 8) | key.character));
    tags_[size_t((t - kKeyboardBufferStart) / 2)] = tag;
    putWord(memory_, VPC_BDA(keyboardTail), n);
    return true;
}

bool KeyboardBuffer::peek(Key& key) const {
    uint16_t h = head();
    if (h == tail())
        return false;
    if (h < kKeyboardBufferStart || h >= kKeyboardBufferEnd || (h & 1))
        return false;
    uint16_t w = getWord(memory_, kBiosDataLinear + h);
    key = Key{uint8_t(w >> 8), uint8_t(w)};
    return true;
}

bool KeyboardBuffer::pop(Key& key, int& tag) {
    if (!peek(key))
        return false;
    uint16_t h = head();
    tag = tags_[size_t((h - kKeyboardBufferStart) / 2)];
    putWord(memory_, VPC_BDA(keyboardHead), next(h));
    return true;
}

int KeyboardBuffer::count() const {
    int n = (int(tail()) - int(head())) / 2;
    return n < 0 ? n + 16 : n;
}

}  // namespace vpc
