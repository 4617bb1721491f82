#pragma once
// The engine's one shared scratch buffer: 128 KiB that control-thread work
// borrows for a moment (a conversion, a copy through a file) instead of
// allocating its own. The program creates it at start-up and frees it at
// the end; a borrower holds its lock for as long as it uses the bytes.
//
// Threads: control threads only; never the audio thread (the lock waits).

#include <cstddef>
#include <cstdint>
#include <mutex>

inline constexpr size_t kScratchBufferBytes = 128 * 1024;

// Creates the buffer (zeroed) unless it exists; false when memory is short.
bool createScratchBuffer() noexcept;
// Frees it; waits for a borrower to finish. Nothing when there is none.
void releaseScratchBuffer() noexcept;

// The buffer, locked for the life of the borrow. data() is null when no
// buffer was created (or it was released).
class ScratchBufferBorrow {
public:
    ScratchBufferBorrow() noexcept;
    ~ScratchBufferBorrow() = default;
    ScratchBufferBorrow(const ScratchBufferBorrow&) = delete;
    ScratchBufferBorrow& operator=(const ScratchBufferBorrow&) = delete;

    uint8_t* data() const noexcept { return data_; }
    size_t size() const noexcept { return data_ != nullptr ? kScratchBufferBytes : 0; }

private:
    std::unique_lock<std::mutex> lock_;
    uint8_t* data_;
};
