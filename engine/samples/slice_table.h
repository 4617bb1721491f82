#pragma once
// Slice data of zones and samples.
//
// BSliceList: one block of count x 12 + 16 bytes: the end position (i32),
// the entry count (i32), then count entries of a position (i32, frames), a
// value (f32) and flags (i32). A zone owns one as its slice list (on the
// heap); every SliceTable keeps its entries in one (on the global object
// pool).
//
// SliceTable: a slice list with the sample rate it was made for, three
// indices and nine loops: two per zone (the current one and the spare that
// the slice rebuild fills off-line and exchanges in), seven per sample and
// one in the engine.
//
// Threads: control thread. Tables the audio thread reads change only by an
// exchange inside an engine job (exchangeSliceTables does nothing else).

#include "engine/memory/heap_mem.h"
#include "engine/model/loop.h"

#include <bit>
#include <cstdint>
#include <vector>

namespace QV::GP {
class Stream;
}

struct BSliceEntry {
    int32_t position = 0; // frames
    float value = 0.0f;
    int32_t flags = 0;
};
static_assert(sizeof(BSliceEntry) == 12);

// In a sample's analysis marker lists (the grain machines' markers) the
// third word of an entry holds the marker's strength (0 .. 1) as a float.
inline float sliceEntryStrength(const BSliceEntry& entry) noexcept
{
    return std::bit_cast<float>(entry.flags);
}
inline void setSliceEntryStrength(BSliceEntry& entry, float strength) noexcept
{
    entry.flags = std::bit_cast<int32_t>(strength);
}

// One slice marker of a sample: its position in frames and its value.
struct BSliceMarker {
    int32_t position = 0;
    float value = 0.0f;
};

// The markers found in a sample, with the end they refer to. A set without
// analysis data builds nothing.
struct BSliceMarkerSet {
    std::vector<BSliceMarker> markers;
    int32_t endPosition = 0;
    bool analysed = true;
};

class BSliceList : public BHeapMem {
public:
    static constexpr uint32_t kHeaderBytes = 16;
    static constexpr uint32_t kEntryBytes = sizeof(BSliceEntry);

    BSliceList() noexcept = default;
    ~BSliceList() override = default;

    // Bytes of a block for `count` entries, computed in 64 bits.
    static uint64_t blockBytes(uint64_t count) noexcept { return count * kEntryBytes + kHeaderBytes; }

    // A new zeroed block for `count` entries holding the count and the end
    // position; the old block is given back first. 0 (kHeapOk) on success;
    // kHeapNoMemory, leaving no block, when the size does not fit in 32 bits
    // or the memory cannot be had; kHeapRefused for a negative count.
    int resizeList(int32_t count, int32_t end);

    // Reads a stored list: u32 count (0: nothing happens), i32 end, then per
    // entry i32 position, f32 value (with `withValues`; else the position as
    // a float) and i32 flags. The count is checked against the bytes left
    // before anything is allocated, and the entries are read into a staging
    // list that replaces this one only when all arrived; a count the stream
    // cannot hold or a short stream throws SER::BStreamBadRead and leaves
    // the list as it was.
    void read(QV::GP::Stream& stream, bool withValues);
    // The stored form read by `read`: nothing but the count 0 for an empty
    // list.
    void write(QV::GP::Stream& stream, bool withValues) const;

    // Builds the list from a marker set: markers before `0` or at or beyond
    // the end are dropped, a marker at 0 leads, the last marker becomes (end,
    // end) when it lies within 4 of the end, else (end, end) is appended;
    // positions are divided by `scale` and rounded, values divided by it.
    // `lastPosition` receives the position of the last marker before the
    // filtering (untouched for an empty set). False, changing nothing, for
    // an empty set, a set without analysis data or a scale of 0 or less.
    bool build(const BSliceMarkerSet& markers, float scale, int32_t* lastPosition);

    // 0 without a block.
    int32_t count() const noexcept;
    int32_t endPosition() const noexcept;
    // Entry i, 0 .. count() - 1; null without a block.
    BSliceEntry* entries() const noexcept;

    // Exchanges the blocks (and where they came from) of two lists.
    void swapBlocks(BSliceList& other) noexcept;

    // Set when an edit moved a marker (moveMarker); whoever saves or
    // redraws the markers clears it.
    bool changed = false;
};

class SliceTable {
public:
    static constexpr float kDefaultSampleRate = 44100.0f;

    // No block (its source is the global object pool), nine reset loops,
    // 44,100 Hz and the three indices -1.
    SliceTable();
    // As above, then a block holding the source's count, end position and
    // entries; a source without a block gives a block with count 0 and end 0.
    // The rate, the indices and the loops keep their constructed values.
    // When the block cannot be had the copy has none.
    SliceTable(const SliceTable& source);
    SliceTable& operator=(const SliceTable&) = delete;
    // The loops from the last to the first, then the block.
    ~SliceTable();

    bool isAllocated() const noexcept { return list.isAllocated(); }
    // Entry `index` takes slice `sliceIndex` of a slicer's result: its
    // position, its float position, its flags. Nothing for an index outside
    // either list.
    void setEntryFromSlicer(int32_t index, const BSliceList& result, int32_t sliceIndex) noexcept;

    BSliceList list;
    float sampleRate = kDefaultSampleRate;
    int32_t indices[3] = {-1, -1, -1};
    BLoop loops[kLoopsPerZone];
};

// The start frame of slice n of a zone's slice table, n held to 0 .. count
// - 1; 0 for a null table or one without slices. Any thread that may read
// the table.
int32_t sliceStartFrame(const SliceTable* table, int32_t n) noexcept;

// Swaps the blocks, sample rates, indices and all nine loops of two tables.
// Runs on the audio thread inside an engine job: it only swaps.
void exchangeSliceTables(SliceTable& a, SliceTable& b) noexcept;
