#include "engine/model/engine.h"

#include <cstdint>
#include <limits>

int32_t BEngine::nextEventId() noexcept
{
    // Computed wide so that the step past the largest id is a plain
    // comparison, never a signed overflow.
    const int64_t next = int64_t(eventIdCounter) + 1;
    eventIdCounter = (next > std::numeric_limits<int32_t>::max() || next <= 0) ? 1 : int32_t(next);
    return eventIdCounter;
}
