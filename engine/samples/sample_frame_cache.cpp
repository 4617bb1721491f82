/*
 * Serves single sample values as floats by decoding whole blocks and keeping the last ones in a
 * record of two alternating entries. A request is checked against the sample's range, mirrored if
 * the record is reversed, looked up among the entries, and decoded through decodeSampleBlock when
 * no entry fits. The program-wide record is guarded by the sample file cache's lock, whereas
 * BSample's own reads work on a record the caller supplies. A record belongs to one sample at a
 * time and is cleared when another is read.
 */
#include "sample_frame_cache.h"

#include "compressed_block_decoder.h"
#include "engine/settings/preferences.h"
#include "engine/model/sample.h"
#include "playback_state.h"
#include "sample_file_cache.h"
#include "sample_peak_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace {

// One stored value of a plain PCM format as a float: the inverse of the
// scales the sample writers store with (sample_value_writer.h).
float pcmValue(const uint8_t* p, int32_t formatCode) noexcept
{
    switch (formatCode) {
    case 0: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    case 1:
        // Unsigned bytes have their silence at 128: 255 gives 1.0, and 0 gives -128 / 127,
        // slightly below -1.
        return float((int32_t(p[0]) - 128) / 127.0);
    case 21:
        return float(int8_t(p[0]) / 127.0);
    case 2:
        return float(int16_t(uint16_t(p[0] | p[1] << 8)) / 32768.0);
    case 3: {
        // The three bytes go into the top of a 32-bit word so that the shift back down extends the
        // sign: FF FF FF becomes -1 and not 16,777,215.
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        return float(v / 8388608.0);
    }
    case 4: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(v / 2147483648.0);
    }
    default:
        return 0.0f;
    }
}

// One stored value in either byte order.
float storedValue(const uint8_t* p, int32_t formatCode, int32_t width, bool bigEndian) noexcept
{
    if (!bigEndian || width <= 1)
        return pcmValue(p, formatCode);
    // Four bytes are enough for the widest format pcmValue reads. Reversing them first lets one
    // set of little-endian conversions serve both orders.
    uint8_t swapped[4];
    for (int32_t b = 0; b < width; ++b)
        swapped[b] = p[width - 1 - b];
    return pcmValue(swapped, formatCode);
}

bool isPlainPcm(int32_t formatCode) noexcept { return (formatCode >= 0 && formatCode <= 4) || formatCode == 21; }

struct GlobalFrameCache {
    SampleFrameCacheRecord record;
    std::atomic<uint64_t> fills{0};
};

GlobalFrameCache& frameCache()
{
    static GlobalFrameCache* c = new GlobalFrameCache; // outlives static teardown, as the file cache
    return *c;
}

// The entry of `record` that holds `position` (already mirrored), filling
// one when none does; null when the fill fails.
const SampleFrameCacheEntry* entryFor(const BSample& sample, SampleFrameCacheRecord& record, int32_t position,
                                      std::atomic<uint64_t>* fills)
{
    const int32_t blockStart = position / SampleFrameCacheEntry::kFrames * SampleFrameCacheEntry::kFrames;
    // The direction has to match as well as the block, so entries filled before a change of
    // direction are not used after it.
    for (const SampleFrameCacheEntry& e : record.entries)
        if (e.firstFrame == blockStart && e.reversed == record.reversed)
            return &e;
    // Alternates between entries 0 and 1, so the entry filled last survives this fill. Reads that
    // go back and forth across one block boundary then find both blocks without decoding again.
    record.nextEntry ^= 1;
    SampleFrameCacheEntry& e = record.entries[record.nextEntry];
    float* channels[SampleFrameCacheEntry::kMaxChannels];
    for (int32_t c = 0; c < SampleFrameCacheEntry::kMaxChannels; ++c)
        channels[c] = e.values[c];
    // Decoding overwrites the values, so the entry is invalid until it succeeds. No block starts
    // at -1, which keeps a failed fill from ever being found.
    e.firstFrame = -1;
    if (fills)
        fills->fetch_add(1, std::memory_order_relaxed);
    if (!decodeSampleBlock(sample, blockStart / SampleFrameCacheEntry::kFrames, channels))
        return nullptr;
    e.firstFrame = blockStart;
    e.reversed = record.reversed;
    return &e;
}

// An empty frame range is allowed, an empty channel range is not. The last test keeps the channel
// index within an entry's arrays even for a sample with more channels.
bool rangeIsInside(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel, int32_t endChannel)
{
    return first >= 0 && first <= end && end <= sample.playback.frameCount && firstChannel >= 0 &&
           firstChannel < endChannel && endChannel <= sample.playback.channelCount &&
           endChannel <= SampleFrameCacheEntry::kMaxChannels;
}

// The stored frame that frame `frame` reads.
int32_t effectivePosition(const BSample& sample, const SampleFrameCacheRecord& record, int32_t frame)
{
    // With 1000 frames, reversed frame 0 reads 999 and frame 999 reads 0. The range must be
    // checked beforehand, as nothing is clamped here.
    return record.reversed ? sample.playback.frameCount - 1 - frame : frame;
}

} // namespace

bool decodeSampleBlock(const BSample& sample, int32_t block, float* const* channels)
{
    const int32_t code = sample.playback.formatCode;
    const int32_t count = sample.playback.channelCount;
    if (count <= 0 || count > SampleFrameCacheEntry::kMaxChannels)
        return false;
    // Held until the return, because the block's bytes may lie in the file cache's buffer, which
    // another thread's read would overwrite. The lock is recursive, so callers that already hold
    // it can come through here.
    auto held = lockSampleFileCache();
    const uint8_t* data = sample.blockData(block, BSample::kEditAccess);
    if (!data)
        return false;
    constexpr int32_t kFrames = SampleFrameCacheEntry::kFrames;
    if (isBlockCodedFormat(code))
        return DecodeCompressedSegment(sampleFormatBits(code), data, sample.blockBytes(block, 1), channels, count);
    const int32_t width = sampleFormatBits(code) / 8;
    if (!isPlainPcm(code) || width <= 0)
        return false;
    // AIFF data keeps its big-endian order in memory and in the file.
    const bool bigEndian = sample.playback.flag != 0;
    // The last block may be partly filled, and a block past the end has no valid frames at all;
    // the rest of each channel is set to silence, so no values of an earlier block remain.
    const int32_t valid = std::clamp(sample.playback.frameCount - block * kFrames, 0, kFrames);
    for (int32_t c = 0; c < count; ++c) {
        // Frames are interleaved: in 24-bit stereo, channel 1 starts at byte 3 and moves on by 6
        // bytes per frame.
        const uint8_t* at = data + int64_t(c) * width;
        for (int32_t k = 0; k < valid; ++k, at += int64_t(count) * width)
            channels[c][k] = storedValue(at, code, width, bigEndian);
        std::fill(channels[c] + valid, channels[c] + kFrames, 0.0f);
    }
    return true;
}

// The stride is the distance in floats between frames of one output: 1 fills separate channel
// arrays, 2 an interleaved stereo buffer. When a block fails, the frames before it stay written,
// the failing frame becomes silence and the later ones are left untouched.
bool readSampleFramesCached(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel,
                            int32_t endChannel, float* const* out, int32_t stride)
{
    if (!rangeIsInside(sample, first, end, firstChannel, endChannel))
        return false;
    // With background loading on, a sample whose data was never read is
    // loaded now, when the cache turns to it, rather than read from its file
    // block by block while the loader may be reading it too. The pool lock
    // comes before the cache's, so the load runs before the cache is locked.
    if (gPreferences.loadSamplesInBackground && (sample.flags & BSample::kDataRead) == 0 &&
        !sample.audioInMemory()) {
        // The answer is taken under a short lock that is released before the load, which keeps the
        // lock order. Another thread may turn the cache in between, so the sample is compared
        // again below.
        bool turning = false;
        {
            auto peek = lockSampleFileCache();
            turning = frameCache().record.sample != &sample;
        }
        // The reader sees the sample const; the load changes only its data.
        if (turning)
            const_cast<BSample&>(sample).ensureAvailable();
    }
    auto held = lockSampleFileCache();
    GlobalFrameCache& cache = frameCache();
    SampleFrameCacheRecord& record = cache.record;
    // Samples are told apart by address only, so a sample that goes away has to be passed to
    // forgetSampleInFrameCache before its address can belong to another one.
    if (record.sample != &sample) {
        record.sample = &sample;
        record.clear();
    }
    for (int32_t f = first; f < end; ++f) {
        const int64_t at = int64_t(f - first) * stride;
        // Zero reads give silence without decoding anything, but the range check above still
        // applies.
        if (record.zeroReads) {
            for (int32_t c = firstChannel; c < endChannel; ++c)
                out[c - firstChannel][at] = 0.0f;
            continue;
        }
        const SampleFrameCacheEntry* e = entryFor(sample, record, effectivePosition(sample, record, f), &cache.fills);
        if (!e) {
            for (int32_t c = firstChannel; c < endChannel; ++c)
                out[c - firstChannel][at] = 0.0f;
            return false;
        }
        // The offset runs backwards through the entry when the record is reversed.
        const int32_t k = effectivePosition(sample, record, f) - e->firstFrame;
        for (int32_t c = firstChannel; c < endChannel; ++c)
            out[c - firstChannel][at] = e->values[c][k];
    }
    return true;
}

void setSampleFrameCacheReversed(bool reversed)
{
    auto held = lockSampleFileCache();
    frameCache().record.reversed = reversed;
}

bool sampleFrameCacheReversed()
{
    auto held = lockSampleFileCache();
    return frameCache().record.reversed;
}

void setSampleFrameCacheZeroReads(bool zero)
{
    auto held = lockSampleFileCache();
    frameCache().record.zeroReads = zero;
}

// The peak blocks are dropped before the lock is taken, then the record loses both its sample and
// its entries, so the next read decodes afresh.
void clearSampleFrameCache()
{
    // The peak blocks of the overviews were built from the same data.
    clearSamplePeakBlocks();
    auto held = lockSampleFileCache();
    frameCache().record.sample = nullptr;
    frameCache().record.clear();
}

void forgetSampleInFrameCache(const BSample* sample)
{
    forgetSamplePeakBlocks(sample);
    auto held = lockSampleFileCache();
    if (frameCache().record.sample == sample) {
        frameCache().record.sample = nullptr;
        frameCache().record.clear();
    }
}

// Counts the fills of the program-wide record, failed ones included; reads on caller-owned records
// pass null and are not counted. The atomic counter needs no lock.
uint64_t sampleFrameCacheFills() { return frameCache().fills.load(std::memory_order_relaxed); }

// --- BSample's reads on caller-owned records ---------------------------------

float BSample::cachedValue(SampleFrameCacheRecord& record, int32_t frame, int32_t channel, bool& ok) const
{
    ok = false;
    if (!rangeIsInside(*this, frame, frame + 1, channel, channel + 1) || frame >= playback.frameCount)
        return 0.0f;
    // No lock is taken for the record itself, so threads that read at the same time each need
    // their own. Only the decoding of a block locks the file cache.
    if (record.sample != this) {
        record.sample = this;
        record.clear();
    }
    ok = true;
    // Silence on request is still a successful read, so ok stays true.
    if (record.zeroReads)
        return 0.0f;
    const int32_t position = effectivePosition(*this, record, frame);
    const SampleFrameCacheEntry* e = entryFor(*this, record, position, nullptr);
    if (!e) {
        ok = false;
        return 0.0f;
    }
    return e->values[channel][position - e->firstFrame];
}

// A cubic through the four frames from frame - 1 to frame + 2, with the fraction counted from
// frame towards frame + 1. A failed read of a frame inside the sample clears ok and gives 0.
float BSample::interpolatedValue(SampleFrameCacheRecord& record, int32_t frame, double fraction, int32_t channel,
                                 bool& ok) const
{
    ok = true;
    double y[4];
    for (int32_t i = 0; i < 4; ++i) {
        // At frame 0 the first neighbour is -1, and at the last frame two neighbours lie beyond
        // the end. They are handled here because cachedValue would report them as failures.
        const int32_t f = frame - 1 + i;
        if (f < 0 || f >= playback.frameCount) {
            y[i] = 0.0; // a neighbour outside the sample counts as silence
            continue;
        }
        bool read = false;
        y[i] = cachedValue(record, f, channel, read);
        if (!read) {
            ok = false;
            return 0.0f;
        }
    }
    const double x = fraction;
    // These are the Lagrange weights for points at -1, 0, 1 and 2. A fraction of 0 returns y[1]
    // and 1 returns y[2]; 0.5 weighs the four by -0.0625, 0.5625, 0.5625 and -0.0625, which add up
    // to 1.
    return float(y[0] * (-x * (x - 1) * (x - 2) / 6) + y[1] * ((x + 1) * (x - 1) * (x - 2) / 2) +
                 y[2] * (-(x + 1) * x * (x - 2) / 2) + y[3] * ((x + 1) * x * (x - 1) / 6));
}
