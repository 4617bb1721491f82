/*
 * Keeps a channel group's samples in separate buffers, owned or borrowed, and copies, clips,
 * measures and streams them. allocate and attachArray both pass through release, so a block
 * changes its buffers from an emptied state; ensureSize and read grow through allocate. Beside the
 * samples runs a cached peak per channel: channelPeak fills it, and the methods that change
 * samples clear it or replace it with a value they can prove. The sample loops take single steps
 * up to a 16-byte boundary, then four samples at a time, then the rest singly.
 */
#include "varave/abcore/audio_block.h"

#include "varave/gp/error_handler.h"
#include "varave/gp/stream.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace QV::AB {

namespace {

// Samples move between a block and a stream in pieces of this many values, so
// that reading a record never holds more memory than the bytes that arrived.
constexpr uint32_t kStreamPiece = 16 * 1024;

// The aligned SSE loads and stores fault on other addresses. Float data can start 4, 8 or 12 bytes
// past a boundary, so the loops need at most three single steps to reach one.
bool isAligned16(const float* p) noexcept
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

// Written so that a NaN sample never wins, exactly as the vector maximum
// below (which keeps its second operand when the first is NaN).
float largerMagnitude(float sample, float largest) noexcept
{
    const float magnitude = std::fabs(sample);
    return magnitude > largest ? magnitude : largest;
}

// The scalar form of the vector clamp: a NaN sample becomes -limit, as with
// the vector maximum and minimum.
float limited(float sample, float limit) noexcept
{
    const float low = sample > -limit ? sample : -limit;
    return low < limit ? low : limit;
}

// With a start 8 bytes past a boundary and 11 samples, two are clamped singly, eight in two vector
// steps and the last one singly. The scalar and vector forms must agree, or a sample's result
// would depend on its address.
void clipSamples(float* samples, uint32_t count, float limit) noexcept
{
    uint32_t i = 0;
    for (; i < count && !isAligned16(samples + i); ++i)
        samples[i] = limited(samples[i], limit);
    const __m128 high = _mm_set1_ps(limit);
    const __m128 low = _mm_set1_ps(-limit);
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_load_ps(samples + i);
        // The operand order matters: _mm_max_ps returns its second operand when the first is NaN,
        // so a NaN sample turns into low here.
        _mm_store_ps(samples + i, _mm_min_ps(_mm_max_ps(v, low), high));
    }
    for (; i < count; ++i)
        samples[i] = limited(samples[i], limit);
}

// Swaps in place and on the raw bits, so it serves counts and float samples alike; a second call
// restores the data.
void swapWords(void* data, uint64_t count) noexcept
{
    auto* words = static_cast<uint32_t*>(data);
    for (uint64_t i = 0; i < count; ++i)
        words[i] = __builtin_bswap32(words[i]);
}

// The SSE code ties this file to x86, which is little-endian, so a little-endian stream needs no
// swapping.
bool swaps(const QV::GP::Stream& stream) noexcept
{
    return stream.byteOrder() != QV::GP::Stream::kLittleEndian;
}

// Reads `count` 32-bit words whole, in the stream's byte order; false (and
// the storage in its error state) when fewer bytes arrived.
bool readWords(QV::GP::Stream& stream, void* out, uint64_t count)
{
    const uint64_t bytes = count * 4;
    if (stream.readBytes(out, bytes) != bytes) {
        if (stream.storage())
            stream.storage()->markError();
        return false;
    }
    if (swaps(stream))
        swapWords(out, count);
    return true;
}

} // namespace

int32_t channelConfigForCount(uint32_t channels) noexcept
{
    // Code 4 is skipped because it is the second three-channel layout and three channels map to
    // code 3. Four channels therefore give 5.
    static constexpr int32_t codes[] = { 0, 1, 2, 3, 5, 6, 7, 8, 9 };
    return channels < std::size(codes) ? codes[channels] : 255;
}

uint32_t channelCountForConfig(int32_t config) noexcept
{
    // Counts 0 to 8 survive a trip through both functions: 4 channels give code 5 and come back as
    // 4. Codes do not: 4 gives three channels, which give code 3.
    static constexpr uint32_t counts[] = { 0, 1, 2, 3, 3, 4, 5, 6, 7 };
    return config >= 0 && static_cast<uint32_t>(config) < std::size(counts) ? counts[config] : 8;
}

ConstAudioBlock::ConstAudioBlock() noexcept = default;

ConstAudioBlock::~ConstAudioBlock()
{
    if (ownsBuffers)
        release();
    channels = nullptr;
}

// Callers ask this before they touch any field, so a refused count leaves the block as it was. The
// limit is also the length of the inline pointer array.
bool ConstAudioBlock::channelCountAllowed(uint32_t count) noexcept
{
    if (count <= kMaxChannels)
        return true;
#ifndef NDEBUG
    QV::GP::assertionFailed(__FILE__, __LINE__, "an audio block holds at most 512 channels");
#endif
    return false;
}

void ConstAudioBlock::allocate(uint32_t count, uint32_t length)
{
    if (!channelCountAllowed(count))
        return;
    // Releasing first means old and new buffers never exist together, but also that the old
    // samples are gone even if the allocation below throws.
    release();

    // The buffers are built before anything is committed, so a failure
    // part-way leaves an empty block that owns nothing.
    uint32_t made = 0;
    try {
        for (; made < count; ++made)
            inlineChannels_[made] = length != 0 ? new float[length] : nullptr;
    } catch (...) {
        // made counts the finished buffers only. If the third new throws, made is 2 and buffers 0
        // and 1 are freed; channels is still null from release, so nothing points at them through
        // the block.
        for (uint32_t c = 0; c < made; ++c)
            delete[] inlineChannels_[c];
        throw;
    }

    ownsBuffers = true;
    channelCount = count;
    channels = count != 0 ? inlineChannels_.data() : nullptr;
    frames = capacity = length;
    frameOffset = 0;
    resetChannelStates();
}

void ConstAudioBlock::release() noexcept
{
    if (ownsBuffers && channels != nullptr) {
        for (uint32_t c = 0; c < channelCount; ++c) {
            // delete[] needs the address new returned, and the channel pointers may have been
            // moved forward by frameOffset. Buffers of length 0 are null and must not be shifted.
            if (channels[c] != nullptr)
                delete[](channels[c] - frameOffset);
            channels[c] = nullptr;
        }
    }
    // The silent mask, allSilent, channelConfig and the cached peaks are not cleared here; the
    // callers decide what becomes of them.
    ownsBuffers = false;
    channels = nullptr;
    capacity = frames = channelCount = frameOffset = 0;
}

void ConstAudioBlock::ensureSize(uint32_t count, uint32_t length)
{
    if (!channelCountAllowed(count))
        return;
    // With 2 channels and a capacity of 512, asking for 2 by 256 just sets frames, while 2 by 1024
    // reallocates. A borrowed block that has to grow lets go of the caller's array and owns its
    // buffers from then on.
    if (count > channelCount || length > capacity) {
        const uint32_t oldCount = channelCount;
        allocate(count, length);
        // An unchanged count keeps the code, so a three-channel block set to code 4 does not fall
        // back to 3 when only its length grows.
        if (count != oldCount)
            channelConfig = channelConfigForCount(count);
    }
    frames = length;
}

void ConstAudioBlock::attach(
    uint32_t count, uint32_t length, float* const* channelArray, bool keepSilence) noexcept
{
    attachArray(count, length, const_cast<float**>(channelArray), keepSilence);
}

void ConstAudioBlock::attach(
    uint32_t count, uint32_t length, const float* const* channelArray, bool keepSilence) noexcept
{
    // The block's pointers are writable so that one type serves both kinds
    // of data; the caller keeps a block over const data read-only.
    attachArray(count, length, const_cast<float**>(channelArray), keepSilence);
}

void ConstAudioBlock::attachArray(
    uint32_t count, uint32_t length, float** channelArray, bool keepSilence) noexcept
{
    if (!channelCountAllowed(count))
        return;
    // Saved before the mask and flag are cleared below, so that keepSilence can put them back.
    const auto savedMask = silentMask;
    const bool savedAllSilent = allSilent;
    // This must come before the new array is stored, since release works on the current channels
    // pointer. An owning block cannot be handed its own inlineChannels(): those pointers are null
    // after this call.
    release();
    clearSilentMask();
    channelConfig = 0;
    allSilent = false;
    frameOffset = 0;
    channels = channelArray;
    channelCount = count;
    frames = capacity = length;
    resetChannelStates(count);
    if (keepSilence) {
        silentMask = savedMask;
        allSilent = savedAllSilent;
    }
}

void ConstAudioBlock::copyFrom(
    const ConstAudioBlock& source, uint32_t dstOffset, uint32_t srcOffset, uint32_t length) noexcept
{
    if (!source.hasData()) {
        // No samples are touched in this case, but frames still grows at the end, so the block
        // covers the same range as after a real copy.
        allSilent = true;
    } else {
        allSilent = false;
        // The mask is replaced, not merged, even when only part of the block is copied.
        silentMask = source.silentMask;
        const bool whole = dstOffset == 0 && srcOffset == 0 && length == source.frames;
        const uint32_t count = std::min(channelCount, source.channelCount);
        for (uint32_t c = 0; c < count && channels != nullptr; ++c) {
            // A silent channel keeps its old samples and cached peak; the mask bit just taken over
            // is what marks them as not to be used.
            if (source.isChannelSilent(c) || channels[c] == nullptr || source.channels[c] == nullptr)
                continue;
            ChannelState& state = channelState[c];
            ++state.busy;
            // memcpy requires that the two ranges do not overlap, so the source must not share
            // these buffers at overlapping positions.
            std::memcpy(
                channels[c] + dstOffset, source.channels[c] + srcOffset, size_t(length) * sizeof(float));
            --state.busy;
            state.peakValid = false;
            const ChannelState& from = source.channelState[c];
            if (whole && from.peakValid && from.busy == 0) {
                state.peak = from.peak;
                state.peakValid = true;
            }
        }
    }
    // Extends the valid length but never shortens it: 256 frames and a copy of 128 to offset 256
    // give 384. The capacity is not checked here.
    frames = std::max(frames, dstOffset + length);
}

// The silent mask is neither stored nor consulted, so a masked channel's buffer goes out as it
// stands unless silenceMaskedChannels has zeroed it.
void ConstAudioBlock::write(QV::GP::Stream& stream) const
{
    stream.writeUInt32(1);
    stream.writeUInt32(frames);
    stream.writeUInt32(channelCount);
    QV::GP::IStorage* storage = stream.storage();
    if (storage == nullptr)
        return;
    // Samples are swapped in this copy, because the block itself must stay unchanged. 40000 frames
    // go out per channel as 16384, 16384 and 7232.
    std::vector<float> piece(std::min(frames, kStreamPiece));
    for (uint32_t c = 0; c < channelCount; ++c) {
        const float* samples = channels != nullptr ? channels[c] : nullptr;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, kStreamPiece);
            if (samples != nullptr)
                std::memcpy(piece.data(), samples + done, size_t(n) * sizeof(float));
            else
                std::fill_n(piece.data(), n, 0.0f);
            if (swaps(stream))
                swapWords(piece.data(), n);
            storage->write(piece.data(), uint64_t(n) * sizeof(float));
            done += n;
        }
    }
}

void ConstAudioBlock::read(QV::GP::Stream& stream)
{
    uint32_t version = 0;
    if (!readWords(stream, &version, 1) || version != 1) {
        resetChannelStates();
        return;
    }
    uint32_t counts[2] = {}; // frames, channels
    if (!readWords(stream, counts, 2) || counts[1] > kMaxChannels) {
        if (stream.storage())
            stream.storage()->markError();
        resetChannelStates();
        return;
    }
    const uint32_t length = counts[0];
    const uint32_t count = counts[1];

    // Staging grows piece by piece as bytes arrive; the block is touched only
    // once the whole record is there.
    std::vector<float> staging;
    // Computed in 64 bits, since a 32-bit frame count times up to 512 channels can exceed 32 bits.
    const uint64_t total = uint64_t(length) * count;
    for (uint64_t done = 0; done < total;) {
        const uint64_t n = std::min<uint64_t>(total - done, kStreamPiece);
        // Grows by at most 16384 values, or 64 KiB, ahead of the bytes being read, so a huge count
        // in a short stream fails after little memory is taken.
        staging.resize(done + n);
        if (!readWords(stream, staging.data() + done, n)) {
            resetChannelStates();
            return;
        }
        done += n;
    }

    // The block may stay larger than the record; channels from count upwards then keep their old
    // samples.
    ensureSize(count, length);
    for (uint32_t c = 0; c < count && channels != nullptr; ++c) {
        if (channels[c] != nullptr && length != 0)
            std::memcpy(channels[c], staging.data() + uint64_t(c) * length, size_t(length) * sizeof(float));
    }
    resetChannelStates();
}

float ConstAudioBlock::computePeak(const float* samples, uint32_t count) noexcept
{
    float largest = 0.0f;
    uint32_t i = 0;
    for (; i < count && !isAligned16(samples + i); ++i)
        largest = largerMagnitude(samples[i], largest);
    // Clearing the top bit of a float removes its sign, which gives four absolute values at once.
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 lanes = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4)
        lanes = _mm_max_ps(_mm_and_ps(_mm_load_ps(samples + i), magnitudeMask), lanes);
    for (; i < count; ++i)
        largest = largerMagnitude(samples[i], largest);
    // Each lane holds the maximum of every fourth sample. For aligned 0.1, -0.9, 0.3, 0.2, 0.5 the
    // lanes end as 0.1, 0.9, 0.3, 0.2, the tail gives 0.5, and merging them returns 0.9.
    alignas(16) float lane[4];
    _mm_store_ps(lane, lanes);
    for (float v : lane)
        largest = v > largest ? v : largest;
    return largest;
}

float ConstAudioBlock::channelPeak(uint32_t channel) noexcept
{
    if (channels == nullptr || channel >= channelCount || channels[channel] == nullptr)
        return 0.0f;
    ChannelState& state = channelState[channel];
    // Code that writes through channels directly has to clear peakValid itself, or the old peak is
    // returned here.
    if (state.peakValid && state.busy == 0)
        return state.peak;
    state.peak = computePeak(channels[channel], frames);
    state.peakValid = true;
    return state.peak;
}

void ConstAudioBlock::silenceMaskedChannels() noexcept
{
    if (channels == nullptr)
        return;
    for (uint32_t c = 0; c < channelCount; ++c) {
        if (!isChannelSilent(c) || channels[c] == nullptr)
            continue;
        std::fill_n(channels[c], frames, 0.0f);
        channelState[c].peak = 0.0f;
        channelState[c].peakValid = true;
    }
}

void ConstAudioBlock::clip(uint32_t offset, uint32_t length, float limit) noexcept
{
    if (channels == nullptr)
        return;
    const bool whole = offset == 0 && length == frames;
    for (uint32_t c = 0; c < channelCount; ++c) {
        if (isChannelSilent(c) || channels[c] == nullptr)
            continue;
        ChannelState& state = channelState[c];
        // Has to be read before busy is raised, because a raised count would make every cached
        // peak look unusable.
        const bool usable = state.peakValid && state.busy == 0;
        ++state.busy;
        clipSamples(channels[c] + offset, length, limit);
        --state.busy;
        state.peakValid = false;
        // A cached peak of 0.8 clipped to 0.5 becomes 0.5, and 0.3 stays 0.3. After a partial clip
        // the loudest sample may lie outside the range, so the peak is left to be computed again.
        if (whole && usable) {
            state.peak = std::min(state.peak, limit);
            state.peakValid = true;
        }
    }
}

void ConstAudioBlock::setChannelSilent(uint32_t channel, bool silent) noexcept
{
    if (channel >= kMaxChannels)
        return;
    // Channel 70 is bit 6 of word 1. The 1 must be 64 bits wide, as the shift goes up to 63.
    const uint64_t bit = uint64_t(1) << (channel % 64);
    if (silent)
        silentMask[channel / 64] |= bit;
    else
        silentMask[channel / 64] &= ~bit;
}

void ConstAudioBlock::resetChannelStates(uint32_t count) noexcept
{
    // The bound keeps a larger count from writing past the 512 states.
    std::fill_n(channelState.begin(), std::min(count, kMaxChannels), ChannelState {});
}

} // namespace QV::AB
