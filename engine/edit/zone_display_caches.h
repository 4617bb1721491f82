#pragma once
// What the engine keeps for the editor's zone displays between two paints:
// the one waveform overview it computed last (for one zone of one
// instrument) and the display block the panels fill for the current
// instrument. Edits that change which zone an index names, or which group
// is current, invalidate them so that no display shows another zone's data.
//
// Threads: the overview from any control thread (its own lock); the display
// block on the GUI thread.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

class BZoneOverviewCache {
public:
    // Keeps `pairs` (minimum and maximum per channel and column) as the
    // overview of zone `zone` of the instrument at `address`.
    void store(int32_t address, int32_t zone, std::vector<float> pairs);
    // Whether the cache holds an overview of that zone.
    bool holds(int32_t address, int32_t zone) const;
    // The instrument address and zone index of the cached overview; -1 each
    // when it holds none.
    int32_t address() const;
    int32_t zone() const;
    // Forgets the overview when it is that of zone `zone` of `address`.
    void forgetZone(int32_t address, int32_t zone);
    // After zone `zone` of `address` was removed, the later zones' indices
    // move down: an overview of that zone or of a later one is forgotten.
    void forgetFromZone(int32_t address, int32_t zone);
    // Forgets whatever overview it holds.
    void clear();

private:
    void clearLocked() noexcept;

    mutable std::mutex lock_;
    int32_t address_ = -1;
    int32_t zone_ = -1;
    std::vector<float> pairs_;
};

// The block the editor panels fill for the current instrument; changing the
// current instrument or its current group empties it.
class BInstrumentDisplayCache {
public:
    static constexpr size_t kBytes = 0xDB00;

    void clear() noexcept;
    // How often the block was emptied (the panels refill it after each).
    uint32_t clearCount() const noexcept { return clears_; }
    std::array<uint8_t, kBytes>& bytes() noexcept { return bytes_; }

private:
    std::array<uint8_t, kBytes> bytes_{};
    uint32_t clears_ = 0;
};
