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
#include <map>
#include <mutex>
#include <vector>

// One read of a zone's waveform overview (BEngine::readWaveformOverview):
// the caller fills the request, the engine the out values and the pairs
// (minimum, maximum per channel and column, channel by channel).
struct BWaveformOverviewRequest {
    int32_t callerTag = 0;
    int32_t address = -1;
    int32_t zone = -1;
    int32_t firstFrame = 0;
    int32_t columns = 0;
    // Negative: the whole sample spread over the columns.
    int32_t framesPerColumn = -1;
    int32_t usedFramesPerColumn = 0; // out
    bool merge = false;              // channel 0's pairs take every channel's extremes
    float* pairs = nullptr;          // channels x columns pairs, the caller's
    int32_t columnsDone = 0;         // out
    int32_t channelsDone = 0;        // out
    int32_t callerTag2 = 0;

    // The fields that make two requests the same.
    bool sameKey(const BWaveformOverviewRequest& other) const noexcept
    {
        return callerTag == other.callerTag && callerTag2 == other.callerTag2 && address == other.address &&
               zone == other.zone && firstFrame == other.firstFrame && columns == other.columns &&
               framesPerColumn == other.framesPerColumn && merge == other.merge;
    }
};

class BZoneOverviewCache {
public:
    // When the cache holds the answer to a request of the same key, copies
    // its out values and pairs into `request`: true.
    bool answer(BWaveformOverviewRequest& request) const;
    // Keeps the computed request (its key, out values and pairs).
    void keep(const BWaveformOverviewRequest& request, std::vector<float> pairs);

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
    BWaveformOverviewRequest request_; // the key and out values of keep
    bool answerable_ = false;
};

// The smooth wave display's density image of one zone of one instrument
// (BEngine::readWaveformDensity): height x width cells, column by column.
struct BWaveformDensityImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t zone = -1;
    bool dirty = true;
    std::vector<float> cells;
};

// The density images, one per instrument address. GUI thread.
class BWaveformDensityCache {
public:
    BWaveformDensityImage& image(int32_t address) { return images_[address]; }
    // After a sample edit every image is made again at its next read.
    void markAllDirty() noexcept
    {
        for (auto& entry : images_)
            entry.second.dirty = true;
    }

private:
    std::map<int32_t, BWaveformDensityImage> images_;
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
