/*
 * Answers level reads from the same small grid that setLevel fills, and notes the calling thread
 * on both paths. Nothing here is locked, so a test has to join or otherwise order its threads
 * before it looks at the fields.
 */
#pragma once
// A router of 4 x 4 levels that records where and with what it was reached.

#include "engine/model/group_output_router.h"

#include <cstdint>
#include <thread>

class FakeOutputRouter final : public BGroupOutputRouter {
public:
    static constexpr int32_t kSize = 4;
    static constexpr int32_t kRefused = 3;

    float level(int32_t a, int32_t b) const noexcept override
    {
        readThread = std::this_thread::get_id();
        ++reads;
        return inside(a, b) ? levels[a][b] : 0.0f;
    }
    int32_t setLevel(float value, int32_t column, int32_t channel, int32_t index, int32_t set,
                     bool notify) noexcept override
    {
        writeThread = std::this_thread::get_id();
        // A refused write has already updated writeThread but leaves the grid and the last
        // arguments alone: column 4 returns 3, and lastIndex stays -1 on a fresh object.
        if (!inside(column, channel))
            return kRefused;
        levels[column][channel] = value;
        lastIndex = index;
        lastSet = set;
        lastNotify = notify;
        return 0;
    }

    float levels[kSize][kSize] = {};
    int32_t lastIndex = -1;
    int32_t lastSet = -1;
    bool lastNotify = false;
    mutable int32_t reads = 0;
    mutable std::thread::id readThread;
    std::thread::id writeThread;

private:
    static bool inside(int32_t a, int32_t b) noexcept { return a >= 0 && a < kSize && b >= 0 && b < kSize; }
};
