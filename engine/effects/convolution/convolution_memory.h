#pragma once
// Lays buffers out in a core's one memory block, each on a 64-byte
// boundary from the block's aligned start. Without a block it only counts,
// so that the size query and the layout are one computation.

#include <cstdint>

namespace QV::DSP::detail {

class MemoryLayout {
public:
    explicit MemoryLayout(unsigned char* base) noexcept : base_(base) {}

    float* floats(int64_t count) noexcept { return take<float>(count); }
    uint32_t* words(int64_t count) noexcept { return take<uint32_t>(count); }
    // Bytes laid out so far.
    int64_t used() const noexcept { return used_; }

private:
    template <class T> T* take(int64_t count) noexcept
    {
        used_ = (used_ + 63) & ~int64_t(63);
        T* at = base_ ? reinterpret_cast<T*>(base_ + used_) : nullptr;
        used_ += count * int64_t(sizeof(T));
        return at;
    }

    unsigned char* base_;
    int64_t used_ = 0;
};

} // namespace QV::DSP::detail
