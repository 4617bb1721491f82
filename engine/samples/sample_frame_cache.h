#pragma once
// The sample frame read cache: single frames of any sample by position, as
// floats, whether the sample lies in memory, streams from disk or is stored
// block-coded. The program-wide cache holds two 512-frame blocks (all
// channels) of the sample it was last used for; a caller-owned record of the
// same shape serves the interpolated reads of the time-stretch source modes.
//
// A cached block is valid only for its sample and its reversed state. Entry
// 0 is tried first; a miss refills the other entry than the last refill, so
// two regions read in turn (a loop end and its start) both stay cached.
//
// Threads: control threads. The program-wide cache shares the sample file
// cache's lock (sample_file_cache.h), held for a whole read; caller-owned
// records are not shared. Never the audio thread (block fills may read the
// file).

#include <cstdint>

class BSample;

struct SampleFrameCacheEntry {
    static constexpr int32_t kFrames = 512;
    static constexpr int32_t kMaxChannels = 16;
    int32_t firstFrame = -1; // of the (possibly mirrored) position; -1 empty
    bool reversed = false;
    float values[kMaxChannels][kFrames];
};

// A caller-owned cache: two entries, the entry refilled next, whether the
// positions are mirrored (a reversed zone) and whether every read answers 0.
struct SampleFrameCacheRecord {
    const BSample* sample = nullptr; // the entries' sample
    SampleFrameCacheEntry entries[2];
    int32_t nextEntry = 0;
    bool reversed = false;
    bool zeroReads = false;

    void clear() noexcept
    {
        entries[0].firstFrame = -1;
        entries[1].firstFrame = -1;
        nextEntry = 0;
    }
};

// Frames [first, end) of channels [firstChannel, endChannel) through the
// program-wide cache: channel c's value of frame f goes to
// out[c - firstChannel][(f - first) * stride]. False, nothing read, for a
// range outside the sample's frames or channels or past 16 channels; false
// (the values from the failing frame on left as they were) when a block
// cannot be read.
bool readSampleFramesCached(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel,
                            int32_t endChannel, float* const* out, int32_t stride);

// The reader record bound to the program-wide cache: whether its positions
// are mirrored (frame f reads the stored frame length - 1 - f).
void setSampleFrameCacheReversed(bool reversed);
bool sampleFrameCacheReversed();
// Every read through the program-wide cache answers 0.0 while set.
void setSampleFrameCacheZeroReads(bool zero);
// Empties the program-wide cache (after a sample's data changed in place).
void clearSampleFrameCache();
// Empties it when it holds blocks of `sample` (a sample going away: another
// one may take its address).
void forgetSampleInFrameCache(const BSample* sample);
// Blocks filled since start-up (the program-wide cache's misses).
uint64_t sampleFrameCacheFills();

// Decodes the 512-frame block `block` of `sample` into one buffer of 512
// values per channel (all its channels, at most 16); frames past the end are
// 0. False when the block cannot be read or decoded.
bool decodeSampleBlock(const BSample& sample, int32_t block, float* const* channels);
