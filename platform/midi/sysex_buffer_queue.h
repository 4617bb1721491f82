#pragma once
// SysExBufferQueue: the system-exclusive buffers an input has been lent, in
// the order they were lent, linked through SysExBuffer::next. Both back ends
// fill the oldest first. Not locked: the owner serialises access.

#include "platform/midi/midi_backend.h"

#include <cstddef>

namespace platform::midi {

class SysExBufferQueue {
public:
    // Appends a buffer, emptied (`recorded` 0); false for one without data.
    bool push(SysExBuffer& buffer) noexcept
    {
        if (buffer.data == nullptr || buffer.capacity == 0)
            return false;
        buffer.recorded = 0;
        buffer.next = nullptr;
        (last != nullptr ? last->next : first) = &buffer;
        last = &buffer;
        ++count;
        return true;
    }
    // The oldest buffer, unlinked; null when none is queued.
    SysExBuffer* take() noexcept
    {
        SysExBuffer* buffer = first;
        if (buffer == nullptr)
            return nullptr;
        first = buffer->next;
        if (first == nullptr)
            last = nullptr;
        buffer->next = nullptr;
        --count;
        return buffer;
    }
    // The oldest buffer, still queued; null when none is.
    SysExBuffer* front() const noexcept { return first; }
    std::size_t size() const noexcept { return count; }

private:
    SysExBuffer* first = nullptr;
    SysExBuffer* last = nullptr;
    std::size_t count = 0;
};

} // namespace platform::midi
