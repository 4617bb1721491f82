#pragma once
// The merge of the render threads' partial inputs: every later element of a
// per-thread array of buffers (a heap array: elementCount, element) that
// holds frames is added into element 0 and emptied. Used for chain inputs,
// rack-slot buffers and effect bus and side-chain inputs.
//
// Render thread of the owner; allocates nothing, takes no lock.

#include "multichannel_buffer.h"

#include <cstdint>

template <class Array>
void mergeIntoFirstElement(Array& buffers) noexcept
{
    if (buffers.elementCount() < 2)
        return;
    BMultiChannelProcessBuffer& first = *buffers.element(0);
    for (int32_t t = 1; t < buffers.elementCount(); ++t) {
        BMultiChannelProcessBuffer& other = *buffers.element(t);
        if (other.framesWritten <= 0)
            continue;
        first.accumulate(other);
        other.framesWritten = 0;
    }
}
