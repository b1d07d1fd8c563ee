// A machine's RAM as the host holds it: bytes that read as zero without
// being written first. Fresh anonymous pages from the kernel cost nothing
// until the program touches them, and asked for as huge pages they fault
// in 2 MB at a time rather than 4 KB: a full test cycle touches every
// byte, and 4 KB faults were a fifth of its time.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace vpc {

class ZeroedBytes {
public:
    explicit ZeroedBytes(size_t size) : size_(size) {
        mapped_ = (size ? size : 1) + kHugePage - 1;
        mapped_ -= mapped_ % kHugePage;
        // Huge pages need 2 MB alignment. The kernel mostly gives it to a
        // mapping of whole huge pages; otherwise map more and keep an
        // aligned window.
        void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        if (reinterpret_cast<uintptr_t>(p) % kHugePage == 0) {
            bytes_ = static_cast<uint8_t*>(p);
            madvise(bytes_, mapped_, MADV_HUGEPAGE);
            return;
        }
        munmap(p, mapped_);
        const size_t span = mapped_ + kHugePage;
        p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        const uintptr_t start = reinterpret_cast<uintptr_t>(p);
        const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
        if (aligned > start)
            munmap(p, aligned - start);
        if (start + span > aligned + mapped_)
            munmap(reinterpret_cast<void*>(aligned + mapped_), start + span - (aligned + mapped_));
        bytes_ = reinterpret_cast<uint8_t*>(aligned);
        madvise(bytes_, mapped_, MADV_HUGEPAGE);  // advice only: without it, 4 KB pages
    }
    ~ZeroedBytes() { munmap(bytes_, mapped_); }
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;

    uint8_t& operator[](size_t i) { return bytes_[i]; }
    const uint8_t& operator[](size_t i) const { return bytes_[i]; }
    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }

private:
    static constexpr size_t kHugePage = size_t(2) << 20;
    size_t size_;
    size_t mapped_;
    uint8_t* bytes_;
};

}  // namespace vpc
