/*
 * Answers questions about zones, samples, effect chains and plain values, mostly by scanning the
 * model afresh on each call. Two functions change state: clampPlayRange rewrites a zone's play
 * range and its working copies, and auxReader creates a sample's read cache on first use. The
 * scans tolerate empty zone and effect positions, and results without data come back as null, zero
 * or the plain channel count.
 */
#include "model_queries.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/memory/heap_mem.h"
#include "engine/effects/effect_base.h"
#include "engine/model/group.h"
#include "engine/model/insert_bus.h"
#include "engine/model/object_class_ids.h"
#include "engine/model/object_operations.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/records/zone_fit.h"
#include "engine/samples/sample_frame_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

char* formatKiloValue(char* text, size_t size, double value) noexcept
{
    if (text == nullptr || size == 0)
        return text;
    // The branch is picked before rounding, so 999.96 prints as 1000.0 without the k, while 1500
    // prints as 1.5k. Negative values of any size take the last branch.
    if (value >= 1000.0)
        std::snprintf(text, size, "%5.1fk", value / 1000.0);
    else if (value >= 1.0)
        std::snprintf(text, size, "%5.1f", value);
    else
        std::snprintf(text, size, "%5.2f", value);
    return text;
}

int32_t sampleFormatCode(int32_t bits, bool isFloat, bool alt8) noexcept
{
    if (isFloat)
        return bits == 32 ? 0 : -1;
    switch (bits) {
    case 8:
        return alt8 ? 21 : 1;
    case 16:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return -1;
    }
}

BZone* BGroup::zoneForDisplay(const BProgram& program, int32_t group) noexcept
{
    const BGroup* g = program.group(group);
    if (g == nullptr)
        return nullptr;
    // The remembered index is only a hint: the zone there must still belong to the group and still
    // carry the reference flag. Otherwise the scan below looks for a flagged zone and falls back
    // to the group's first zone, or null for a group without zones.
    BZone* remembered = program.zone(g->referenceZoneIdx);
    if (remembered != nullptr && remembered->groupIndex == group && remembered->isReferenceZone)
        return remembered;
    BZone* first = nullptr;
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        BZone* zone = program.zone(z);
        if (zone == nullptr || zone->groupIndex != group)
            continue;
        if (zone->isReferenceZone)
            return zone;
        if (first == nullptr)
            first = zone;
    }
    return first;
}

int64_t BProgram::distinctSampleSize(bool byBlocks, int32_t group, bool onlyInMemory) const
{
    std::unordered_set<const BSample*> counted;
    int64_t bytes = 0;
    for (int32_t z = 0; z < zoneCount(); ++z) {
        const BZone* zone = this->zone(z);
        const BSample* sample = zone != nullptr ? zone->sample : nullptr;
        // The insert must stay the last test. A sample met first in a zone of another group would
        // otherwise be marked as counted and then be missing from the total when a zone of the
        // wanted group uses it too.
        if (sample == nullptr || (group >= 0 && zone->groupIndex != group) ||
            (onlyInMemory && !sample->audioInMemory()) || !counted.insert(sample).second)
            continue;
        bytes += byBlocks ? int64_t(sample->blockBytes(0, sample->blockCount())) : int64_t(sample->playback.dataSize);
    }
    return bytes;
}

int32_t BInsertBus::routedChannelCount() const noexcept
{
    // The first surround panner in the chain decides, and its class id is matched whole, subtype 0
    // included.
    for (int32_t i = 0; i < kEffectPositions; ++i)
        if (const BEffectBase* effect = effectObject(i); effect != nullptr && effect->classId == kSurroundPannerClassId)
            return effect->outputChannelCount;
    return channelCount;
}

int32_t BProgram::outputChannelCount() const noexcept
{
    int32_t count = channelCount;
    // The loop runs on after a match, so with several surround panners the last one's output count
    // is the answer.
    for (int32_t i = 0; i < BInsertBus::kEffectPositions; ++i)
        if (const BEffectBase* effect = insertBus.effectObject(i); effect != nullptr && effect->classId == kSurroundPannerClassId)
            count = effect->outputChannelCount;
    return count;
}

// sampleStart counts forward from the first frame and sampleEnd is zero or negative, counted back
// from the last, so frames + end - start frames are played. A negative limit means the sample's
// own length; without a sample the limit stands in for the length, and if that is negative too
// nothing is touched. The arithmetic is in 64 bits so that extreme stored values cannot wrap.
bool BZone::clampPlayRange(int32_t limit, bool forceUpdate)
{
    const int64_t frames = sample != nullptr ? int64_t(sample->playback.frameCount) : int64_t(limit);
    const int64_t bound = limit < 0 ? frames : int64_t(limit);
    if (bound < 0)
        return false;
    int64_t start = sampleStart;
    int64_t end = sampleEnd;
    // Moves the start (or the end) so that 4 frames stay played.
    auto keepStart = [&] {
        if (frames + end - start < SER::kMinZoneFrames)
            start = std::max<int64_t>(frames + end - SER::kMinZoneFrames, 0);
    };
    auto keepEnd = [&] {
        if (frames + end - start < SER::kMinZoneFrames)
            end = std::min<int64_t>(start + SER::kMinZoneFrames - frames, 0);
    };
    if (start < 0) {
        start = 0;
        keepStart();
    }
    if (end > 0) {
        end = 0;
        keepEnd();
    }
    // With 1000 frames, no limit and end 0, a start of 1200 first becomes 999, which leaves one
    // frame, and keepStart then moves it back to 996.
    if (start >= bound) {
        start = std::max<int64_t>(bound - 1, 0);
        keepStart();
    }
    // This comes after the start is settled, because the lowest allowed end depends on it. With
    // 1000 frames and start 100, an end of -950 becomes -900, which leaves nothing to play, and
    // keepEnd raises it to -896.
    if (end < start - bound) {
        end = std::min<int64_t>(start - bound, 0);
        keepEnd();
    }
    const bool changed = start != sampleStart || end != sampleEnd;
    sampleStart = sampleStartWork = int32_t(start);
    sampleEnd = sampleEndWork = int32_t(end);
    // The slices are rebuilt after the new range is stored; forceUpdate rebuilds them even when
    // the range was already valid, without altering the answer.
    if (changed || forceUpdate)
        rebuildSlices();
    return changed;
}

BSampleReadCache* BSample::auxReader() noexcept
{
    if (readCache)
        return readCache.get();
    // The cache is attached to the sample only once its buffer exists, so a failed allocation
    // answers null, leaves the sample as it was and lets the next call try again. The sample keeps
    // ownership; callers get a borrowed pointer.
    auto made = std::unique_ptr<BSampleReadCache>(new (std::nothrow) BSampleReadCache);
    if (!made || made->buffer.alloc(BSampleReadCache::kInitialCapacity, true) != kHeapOk)
        return nullptr;
    made->sample = this;
    readCache = std::move(made);
    return readCache.get();
}

void* enabledObject(const BEnabledObjectRecord& record) noexcept { return record.enabled ? record.object : nullptr; }

double BSample::rms(int32_t firstFrame, int32_t count) const
{
    const int32_t channels = std::min(playback.channelCount, 16);
    if (count <= 0 || channels <= 0)
        return 0.0;
    // Only frames inside the sample are read, in pieces, so that a long
    // range needs no buffer of its size; the rest count as silence.
    constexpr int32_t kPiece = 4096;
    // The range is cut to the sample, but the divisor stays the requested count: asking for 200
    // frames from -100 reads frames 0 to 99 and still divides by 200 per channel. The end is
    // computed in 64 bits because start plus count may exceed 32.
    const int64_t from = std::max<int64_t>(firstFrame, 0);
    const int64_t to = std::min<int64_t>(int64_t(firstFrame) + count, playback.frameCount);
    std::vector<float> values(size_t(kPiece) * size_t(channels));
    float* buffers[16] = {};
    for (int32_t c = 0; c < channels; ++c)
        buffers[c] = values.data() + size_t(c) * kPiece;
    double sum = 0.0;
    for (int64_t at = from; at < to; at += kPiece) {
        const int32_t n = int32_t(std::min<int64_t>(kPiece, to - at));
        // A piece that cannot be read adds nothing to the sum, so it too weighs as silence.
        if (!readFramesCached(*this, int32_t(at), int32_t(at) + n, 0, channels, buffers))
            continue;
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t f = 0; f < n; ++f)
                sum += double(buffers[c][f]) * double(buffers[c][f]);
    }
    return std::sqrt(sum / (double(count) * double(channels)));
}

bool valuesDiffer(double a, double b) noexcept
{
    // The small offset lets zero be compared with zero: the ratio is then 1 and nothing differs.
    // 1000 against 1002 gives about 0.998 and differs; 1000 against 1000.5 gives about 0.9995 and
    // does not.
    const double ratio = std::fabs(a + 1e-12) / std::fabs(b + 1e-12);
    return ratio > 1.001 || ratio < 0.999;
}

uint32_t firstWordOf(const BHeapMem& block) noexcept
{
    uint32_t word = 0;
    if (block.data() != nullptr && block.size() >= sizeof word)
        std::memcpy(&word, block.data(), sizeof word);
    return word;
}

void xorBits(uint32_t* a, const uint32_t* b) noexcept
{
    constexpr int32_t kWords = 32;
    // Copied first: with overlapping sets a word of b may be one of a's.
    uint32_t other[kWords];
    std::memcpy(other, b, sizeof other);
    for (int32_t i = 0; i < kWords; ++i)
        a[i] ^= other[i];
}
