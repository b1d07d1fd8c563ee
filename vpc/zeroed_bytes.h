// A machine's RAM as the host holds it: bytes that read as zero without
// being written first. calloc takes large blocks straight from the
// kernel's zero pages, so megabytes of memory cost nothing until the
// program touches them, and a machine starts in no time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vpc {

class ZeroedBytes {
public:
    explicit ZeroedBytes(size_t size)
        : size_(size), bytes_(static_cast<uint8_t*>(std::calloc(size ? size : 1, 1))) {
        if (!bytes_)
            throw std::bad_alloc();
    }
    ~ZeroedBytes() { std::free(bytes_); }
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;

    uint8_t& operator[](size_t i) { return bytes_[i]; }
    const uint8_t& operator[](size_t i) const { return bytes_[i]; }
    uint8_t* data() { return bytes_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    uint8_t* bytes_;
};

}  // namespace vpc
