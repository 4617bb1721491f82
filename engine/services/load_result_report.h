#pragma once
// Small services other parts share: the message of a failed load, the
// compressor's gain-reduction reading and the check for an empty path in a
// path map.

#include "engine/paths/path.h"

#include <cstdint>
#include <map>

// Shows the message of a loader's outcome code (none for 0, 1 and unknown
// codes) and answers the code the callers report: 0 → 0, 1 → 1, 3 and 5 →
// 9, 7 → 8, 4 and 8 → 10, 10 → 14, any other → 4. Any thread.
int32_t reportLoadResult(int32_t outcome);

// Smooths all 16 meter values toward `gain` (0.2 of the new, 0.8 of the
// old), then answers the reduction of value `index` from 0 (none) to 1
// (20 dB or more). 0 for an index outside the 16.
float gainReductionMeter(float (&values)[16], float gain, int32_t index) noexcept;

// Whether some entry of the map holds an empty path.
template <class Key>
bool anyEmptyPath(const std::map<Key, BPath>& paths)
{
    for (const auto& [key, path] : paths)
        if (path.isEmpty())
            return true;
    return false;
}
