#pragma once
// CEnv: a flexible envelope of the target model, up to 32 points of a level
// (0..127) and a segment time (seconds), with the index of its loop (or
// sustain) point and of its last point.
//
// Threads: one thread at a time.

#include <array>
#include <cstdint>
#include <vector>

namespace morvex {

class CEnv {
public:
    static constexpr int kMaxPoints = 32;
    // SetPoints takes at most this many points.
    static constexpr int kSetPointsLimit = 11;
    // GetPoints gives at most this many points.
    static constexpr int kReadPointsLimit = 8;

    CEnv() = default;
    CEnv(const CEnv&) = default;
    CEnv& operator=(const CEnv&) = default;
    virtual ~CEnv() = default;

    void Copy(const CEnv& from) { *this = from; }
    // endIndex becomes n - 1 for two lists of n points (the shorter list
    // counts when they differ), and the first min(n, 11) points are taken.
    // loopIndex is the caller's.
    void SetPoints(const std::vector<float>& pointTimes, const std::vector<int32_t>& pointLevels);
    // The points as lists: with E = endIndex, points 0..7 (8 entries) when E
    // >= 7; points 0..E-1 and a last entry of time 0 and level 0 (E + 1
    // entries) when E is 1..6; one zero entry when E <= 0. `extra` gets as
    // many zeros.
    void GetPoints(std::vector<float>& pointTimes, std::vector<int32_t>& pointLevels, std::vector<float>& extra) const;

    // Index of the loop / sustain point.
    int32_t loopIndex = 0;
    // Index of the last point (points - 1); -1 or less when empty.
    int32_t endIndex = 0;
    // Level of each point, 0..127.
    std::array<int32_t, kMaxPoints> levels{};
    // Time of each point's segment, seconds.
    std::array<float, kMaxPoints> times{};
};

} // namespace morvex
