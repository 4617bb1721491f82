/*
 * Describes how one sample's audio is stored and owns the memory block that goes with it. A record
 * starts empty through reset or filled through describe, which derives a missing data size from
 * the format's bit width and then, for a bound record, has the sample services work out the
 * preload region. The plain fields are written without synchronisation; only the data block
 * pointer is atomic, and a block that is replaced or dropped goes back to the second global pool.
 */
#include "playback_state.h"

#include "engine/memory/pool_mem.h"
#include "sample_pool.h"

#include <climits>

int32_t sampleFormatBits(int32_t formatCode) noexcept
{
    switch (formatCode) {
    case 0:
    case 4:
    case 7:
    case 8:
        return 32;
    case 1:
    case 21:
        return 8;
    case 2:
    case 5:
        return 16;
    case 3:
    case 6:
        return 24;
    default:
        return 0;
    }
}

PlaybackState::PlaybackState(BProgram* program, BSample* sample, BZone* zone) noexcept
    : program(program), sample(sample), zone(zone)
{
    reset();
}

PlaybackState::PlaybackState(int32_t preloadSize, int32_t preloadStart) noexcept
    : preloadSize(preloadSize), standalone(1), preloadStart(preloadStart)
{
    reset();
}

PlaybackState::PlaybackState(BProgram* program, BSample* sample, BZone* zone, int32_t formatCode, int32_t sampleRate,
                             int32_t channelCount, int32_t frameCount, int32_t audioDataOffset,
                             int32_t containerOffset, int32_t rootKey, float factor, uint8_t flag,
                             int32_t dataSize) noexcept
    : program(program), sample(sample), zone(zone)
{
    // The status is dropped here, so a caller detects an oversized description by regionComputed
    // being false.
    describe(formatCode, sampleRate, channelCount, frameCount, audioDataOffset, containerOffset, rootKey, factor,
             flag, dataSize);
}

PlaybackState::~PlaybackState() { reset(); }

namespace {

// A sample's own record is read by voices that start while its data loads,
// and a load reads the header again: a field that already holds the value
// is left alone, so that reading the same header twice writes nothing.
template <class T, class V>
void update(T& field, V value) noexcept
{
    if (!(field == T(value)))
        field = T(value);
}

} // namespace

int32_t PlaybackState::describe(int32_t code, int32_t rate, int32_t channels, int32_t frames, int32_t audioOffset,
                                int32_t containerOffsetIn, int32_t key, float factorIn, uint8_t flagIn,
                                int32_t size) noexcept
{
    // The data block, blockDataOffset and rootKeyStored are not touched here; only reset clears
    // all three.
    update(formatCode, code);
    update(sampleRate, rate);
    update(channelCount, channels);
    update(frameCount, frames);
    update(audioDataOffset, audioOffset);
    update(containerOffset, containerOffsetIn);
    update(rootKey, key);
    update(factor, factorIn);
    update(flag, flagIn);
    update(reserved, 0);
    if (size < 0) {
        // The cast widens the whole product: code 3 with 2 channels and 1000 frames gives 3 x 2 x
        // 1000 = 6000 bytes, while 400000000 frames give 2400000000, beyond INT32_MAX. An unknown
        // code yields 0 bytes and still succeeds.
        const int64_t computed = int64_t(sampleFormatBits(code) / 8) * channels * frames;
        // On this failure the other fields keep the new description.
        if (computed < 0 || computed > INT32_MAX) {
            dataSize = 0;
            regionComputed = false;
            return kNoMemory;
        }
        size = int32_t(computed);
    }
    update(dataSize, size);
    update(regionComputed, true);
    computePreloadRegion();
    return kOk;
}

void PlaybackState::computePreloadRegion() noexcept
{
    if (isBound())
        samplePool().services().computePreloadRegion(*this, sampleFormatBits(formatCode), channelCount, frameCount);
}

void PlaybackState::reset() noexcept
{
    regionComputed = false;
    formatCode = -1;
    sampleRate = channelCount = frameCount = 0;
    audioDataOffset = containerOffset = 0;
    rootKey = 60;
    rootKeyStored = 0;
    factor = 1.0f;
    flag = 0;
    dataSize = 0;
    blockDataOffset = 0;
    // The exchange hands the old pointer to one caller only, so racing resets cannot free it
    // twice.
    if (void* block = dataBlock_.exchange(nullptr, std::memory_order_acq_rel))
        secondGlobalPool()->free(block);
    reserved = 0;
}

void PlaybackState::setDataBlock(void* block) noexcept
{
    // Passing null just empties the record; passing the block already held would free it while
    // still installed.
    if (void* old = dataBlock_.exchange(block, std::memory_order_acq_rel))
        secondGlobalPool()->free(old);
}
