/*
 * Keeps slice entries in one raw block, a small header followed by packed entries, and fills it
 * from a marker set, a stream or another table. Each of these goes through resizeList, which
 * writes the header that count, endPosition and entries rely on. Reading fills a staging list and
 * swaps it in, while a build filters into a vector before it touches the block. The same block
 * swap lets two tables trade places without copying entries.
 */
#include "slice_table.h"

#include "engine/memory/pool_mem.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/serializable.h"
#include "varave/gp/stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

struct ListHeader {
    int32_t end;
    int32_t count;
};

ListHeader* headerOf(const BHeapMem& block) noexcept { return static_cast<ListHeader*>(block.data()); }

} // namespace

// ---------------------------------------------------------------------------
// BSliceList

int BSliceList::resizeList(int32_t count, int32_t end)
{
    // A negative count returns before the free, so the old block survives; the failures further
    // down leave none.
    if (count < 0)
        return kHeapRefused;
    free();
    const uint64_t bytes = blockBytes(uint64_t(count));
    // At 12 bytes an entry plus 16, a count of 357,913,939 still fits in 32 bits and one more does
    // not. The cast below would cut such a size down to a block far too small.
    if (bytes > 0xFFFFFFFFull)
        return kHeapNoMemory;
    const int result = alloc(uint32_t(bytes), true);
    if (result != kHeapOk || !data())
        return result != kHeapOk ? result : kHeapNoMemory;
    headerOf(*this)->end = end;
    headerOf(*this)->count = count;
    return kHeapOk;
}

int32_t BSliceList::count() const noexcept { return data() ? headerOf(*this)->count : 0; }
int32_t BSliceList::endPosition() const noexcept { return data() ? headerOf(*this)->end : 0; }

BSliceEntry* BSliceList::entries() const noexcept
{
    // Entries start at byte 8, right behind the end and the count. Two entries make a 40-byte
    // block and fill bytes 8 to 31.
    return data() ? reinterpret_cast<BSliceEntry*>(static_cast<unsigned char*>(data()) + 8) : nullptr;
}

void BSliceList::swapBlocks(BSliceList& other) noexcept
{
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(owns_, other.owns_);
    std::swap(pool_, other.pool_);
    std::swap(locked_, other.locked_);
    std::swap(counted_, other.counted_);
}

void BSliceList::read(QV::GP::Stream& stream, bool withValues)
{
    const uint32_t count = stream.readUInt32();
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    // An empty list is stored as its count alone, so reading an end here would consume bytes of
    // whatever follows.
    if (count == 0)
        return;
    const int32_t end = stream.readInt32();
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    const uint64_t entryBytes = withValues ? 12 : 8;
    // A negative result skips the comparison with the bytes left; a short stream then shows up in
    // the check after the loop.
    const int64_t left = SER::bytesLeft(stream);
    if (count > 0x7FFFFFFFu || (left >= 0 && uint64_t(count) * entryBytes > uint64_t(left)) ||
        blockBytes(count) > 0xFFFFFFFFull)
        throw SER::BStreamBadRead();

    BSliceList staging;
    // The swap below exchanges the pools too, so staging must draw on this list's own pool or the
    // list would end up on another.
    staging.setPool(pool());
    if (staging.resizeList(int32_t(count), end) != kHeapOk)
        throw SER::BStreamBadRead();
    BSliceEntry* out = staging.entries();
    for (uint32_t i = 0; i < count; ++i) {
        out[i].position = stream.readInt32();
        out[i].value = withValues ? stream.readFloat32() : float(out[i].position);
        out[i].flags = stream.readInt32();
    }
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    swapBlocks(staging);
}

void BSliceList::write(QV::GP::Stream& stream, bool withValues) const
{
    const int32_t n = count();
    stream.writeUInt32(uint32_t(n));
    if (n == 0)
        return;
    stream.writeInt32(endPosition());
    const BSliceEntry* e = entries();
    for (int32_t i = 0; i < n; ++i) {
        stream.writeInt32(e[i].position);
        if (withValues)
            stream.writeFloat32(e[i].value);
        stream.writeInt32(e[i].flags);
    }
}

bool BSliceList::build(const BSliceMarkerSet& set, float scale, int32_t* lastPosition)
{
    if (set.markers.empty() || !set.analysed)
        return false;
    // Written before the scale is checked, so the caller gets it even when the scale is refused.
    if (lastPosition)
        *lastPosition = set.markers.back().position;
    if (!(scale > 0.0f))
        return false;

    const int32_t end = set.endPosition;
    std::vector<BSliceMarker> kept;
    kept.reserve(set.markers.size() + 2);
    for (const BSliceMarker& m : set.markers)
        if (m.position >= 0 && m.position < end)
            kept.push_back(m);
    // Looking at the front alone is enough only because the markers are expected in ascending
    // order.
    if (kept.empty() || kept.front().position != 0)
        kept.insert(kept.begin(), BSliceMarker{0, 0.0f});
    // With an end of 1000, a last marker at 997 becomes 1000, while one at 990 stays and 1000 is
    // appended. The size test protects the leading 0 when the end itself is 4 or less.
    if (kept.size() > 1 && int64_t(end) - kept.back().position <= 4)
        kept.back() = BSliceMarker{end, float(end)};
    else
        kept.push_back(BSliceMarker{end, float(end)});

    if (resizeList(int32_t(kept.size()), end) != kHeapOk)
        return false;
    BSliceEntry* out = entries();
    for (size_t i = 0; i < kept.size(); ++i) {
        // Adding 0.5 before the cast rounds to nearest: position 5 at scale 2 gives 3.
        out[i].position = int32_t(double(kept[i].position) / double(scale) + 0.5);
        out[i].value = kept[i].value / scale;
    }
    return true;
}

// ---------------------------------------------------------------------------
// SliceTable

SliceTable::SliceTable()
{
    resetLoops(loops, kLoopsPerZone);
    list.setPool(globalObjectPool());
}

SliceTable::SliceTable(const SliceTable& source)
    : SliceTable()
{
    const int32_t count = source.list.count();
    const int32_t end = source.list.endPosition();
    if (list.resizeList(count, end) != kHeapOk)
        return;
    if (count > 0)
        std::memcpy(static_cast<void*>(list.entries()), source.list.entries(), size_t(count) * sizeof(BSliceEntry));
}

SliceTable::~SliceTable() = default;

int32_t sliceStartFrame(const SliceTable* table, int32_t n) noexcept
{
    // A count of 0 must not reach the clamp, whose upper bound would be -1. With four slices, n =
    // -3 reads the first and n = 99 the last.
    const int32_t count = table ? table->list.count() : 0;
    const BSliceEntry* entries = count > 0 ? table->list.entries() : nullptr;
    if (!entries)
        return 0;
    return entries[std::clamp(n, 0, count - 1)].position;
}

void exchangeSliceTables(SliceTable& a, SliceTable& b) noexcept
{
    a.list.swapBlocks(b.list);
    std::swap(a.sampleRate, b.sampleRate);
    for (int i = 0; i < 3; ++i)
        std::swap(a.indices[i], b.indices[i]);
    for (int32_t i = 0; i < kLoopsPerZone; ++i)
        std::swap(a.loops[i], b.loops[i]);
}
