/*
 * Holds envelope points in fixed arrays and hands them back as lists of equal length; endIndex
 * links the two, since SetPoints derives it from the full input length and GetPoints sizes its
 * lists by it.
 */
#include "sampleimport/writer/flex_envelope.h"

#include <algorithm>

namespace morvex {

void CEnv::SetPoints(const std::vector<float>& pointTimes, const std::vector<int32_t>& pointLevels)
{
    const std::size_t n = std::min(pointTimes.size(), pointLevels.size());
    endIndex = static_cast<int32_t>(n) - 1;
    const std::size_t taken = std::min<std::size_t>(n, kSetPointsLimit);
    for (std::size_t i = 0; i < taken; ++i) {
        times[i] = pointTimes[i];
        levels[i] = pointLevels[i];
    }
}

void CEnv::GetPoints(std::vector<float>& pointTimes, std::vector<int32_t>& pointLevels,
                     std::vector<float>& extra) const
{
    std::size_t copied = 0;
    std::size_t size = 1;
    if (endIndex >= kReadPointsLimit - 1) {
        copied = kReadPointsLimit;
        size = kReadPointsLimit;
    } else if (endIndex >= 1) {
        // With endIndex 3, points 0 to 2 are copied and the fourth entry keeps the zeros assigned
        // below.
        copied = static_cast<std::size_t>(endIndex);
        size = copied + 1;
    }
    pointTimes.assign(size, 0.0f);
    pointLevels.assign(size, 0);
    extra.assign(size, 0.0f);
    for (std::size_t i = 0; i < copied; ++i) {
        pointTimes[i] = times[i];
        pointLevels[i] = levels[i];
    }
}

} // namespace morvex
