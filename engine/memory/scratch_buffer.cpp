/*
 * One mutex guards the buffer's pointer: creating, releasing and borrowing all take it, so a
 * release cannot free bytes still borrowed.
 */
#include "engine/memory/scratch_buffer.h"

#include <memory>
#include <new>

namespace {

std::mutex& scratchLock() noexcept
{
    static std::mutex lock;
    return lock;
}

std::unique_ptr<uint8_t[]> gScratchBuffer;

} // namespace

bool createScratchBuffer() noexcept
{
    std::lock_guard guard(scratchLock());
    if (!gScratchBuffer)
        gScratchBuffer.reset(new (std::nothrow) uint8_t[kScratchBufferBytes]());
    return gScratchBuffer != nullptr;
}

void releaseScratchBuffer() noexcept
{
    std::lock_guard guard(scratchLock());
    gScratchBuffer.reset();
}

// Members initialise in declaration order, lock_ first, so the pointer is read under the lock.
ScratchBufferBorrow::ScratchBufferBorrow() noexcept : lock_(scratchLock()), data_(gScratchBuffer.get()) {}
