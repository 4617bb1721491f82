// The window fill and the region claims that follow a reader's needed range
// (voice_window_fill.h).

#include "engine/voices/voice_window_fill.h"

#include "engine/model/engine.h"
#include "engine/model/sample.h"
#include "engine/render/buffer_mixing.h"
#include "engine/samples/compressed_block_decoder.h"
#include "engine/samples/playback_state.h"
#include "engine/streaming/stream_region.h"
#include "voice.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace {

constexpr int32_t kFrames = VoiceStreamState::kWindowFrames;

// The region of `sample` holding sample frame `frame`, or -1.
int32_t regionOfFrame(const BSample& sample, int32_t frame) noexcept
{
    if (frame < 0 || !sample.audioInMemory() || !sample.regions || sample.regionCount <= 0)
        return -1;
    const int32_t block = frame / kFrames;
    // The table is sorted by first block and covers every block once.
    int32_t low = 0;
    int32_t high = sample.regionCount - 1;
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        const StreamRegion& r = sample.regions[mid];
        if (block < r.firstBlock)
            high = mid - 1;
        else if (block >= r.firstBlock + r.blockCount)
            low = mid + 1;
        else
            return mid;
    }
    return -1;
}

// The block holding sample frame `frame` as regionOfFrame finds it (every
// negative frame in none).
int32_t blockOfFrame(int32_t frame) noexcept { return frame < 0 ? -1 : frame / kFrames; }

bool holdsClaim(const BVoice& voice, int32_t region) noexcept
{
    for (const RegionClaim& e : voice.regionClaims)
        if (e.count > 0 && e.region == region)
            return true;
    return false;
}

bool rangeCovers(const BSample& sample, const VoiceStreamState::NeededRange& range, int32_t region) noexcept
{
    return regionOfFrame(sample, range.front) == region || regionOfFrame(sample, range.back) == region;
}

// --- PCM words to floats ------------------------------------------------------

uint32_t readWord(const uint8_t* p, int32_t bytes, bool bigEndian) noexcept
{
    uint32_t v = 0;
    if (bigEndian) {
        for (int32_t i = 0; i < bytes; ++i)
            v = (v << 8) | p[i];
    } else {
        for (int32_t i = bytes - 1; i >= 0; --i)
            v = (v << 8) | p[i];
    }
    return v;
}

// Mono little-endian 16-bit words to floats eight at a time (AVX2): the
// same exact conversion and power-of-two scale as the loop below. Answers
// the frames done (a multiple of eight).
__attribute__((target("avx2"))) int32_t convertMono16Wide(const uint8_t* src, float* dst, int32_t frames) noexcept
{
    const __m256 scale = _mm256_set1_ps(0x1p-15f);
    int32_t k = 0;
    // A window is 512 frames: four vectors a pass spend the loop's own
    // count and branch once for 32 frames instead of once for 8.
#pragma GCC unroll 4
    for (; k + 8 <= frames; k += 8) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(k) * 2u));
        _mm256_storeu_ps(dst + k, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(words)), scale));
    }
    return k;
}

// g++ 12 takes the 512-bit intrinsics' undefined pass-through operands for
// values read before they are set (they are masked off); the warnings say
// nothing about this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

// The same sixteen at a time where the processor has 512-bit vectors (the
// same conversion and scale lane by lane); the frames that fill no sixteen
// go through the eight-wide form and the loop below.
__attribute__((target("avx512f,avx2"))) int32_t convertMono16Widest(const uint8_t* src, float* dst,
                                                                     int32_t frames) noexcept
{
    const __m512 scale = _mm512_set1_ps(0x1p-15f);
    int32_t k = 0;
#pragma GCC unroll 4
    for (; k + 16 <= frames; k += 16) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(k) * 2u));
        _mm512_storeu_ps(dst + k, _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_cvtepi16_epi32(words)), scale));
    }
    return k + convertMono16Wide(src + size_t(k) * 2u, dst + k, frames - k);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Frame k of channel c of `frames` interleaved PCM frames into each window.
void convertPcm(const BSample& sample, const uint8_t* data, int32_t frames, float* const* out,
                int32_t channels) noexcept
{
    const int32_t code = sample.playback.formatCode;
    const int32_t bytes = sampleFormatBits(code) / 8;
    const int32_t frameBytes = bytes * sample.playback.channelCount;
    const bool bigEndian = sample.playback.flag != 0;
    if (!bigEndian && std::endian::native == std::endian::little && (code == 2 || code == 0)) {
        // The common words in the machine's own order: one typed loop per
        // channel, which the compiler vectorises; the same values as below.
        for (int32_t c = 0; c < channels; ++c) {
            float* dst = out[c];
            const uint8_t* src = data + c * bytes;
            if (code == 2 && channels == 1 && frameBytes == 2) {
                // Mono: the words lie side by side (a stride the compiler
                // knows, so the loop converts a vector of them at a time).
                int32_t k = 0;
                if (vectorPathsEnabled() && wideVectorPathsEnabled())
                    k = widestVectorPathsEnabled() ? convertMono16Widest(src, dst, frames)
                                                   : convertMono16Wide(src, dst, frames);
                for (; k < frames; ++k) {
                    int16_t word;
                    std::memcpy(&word, src + size_t(k) * 2u, sizeof word);
                    dst[k] = float(word) * 0x1p-15f;
                }
            } else if (code == 2) {
                for (int32_t k = 0; k < frames; ++k) {
                    int16_t word;
                    std::memcpy(&word, src + size_t(k) * size_t(frameBytes), sizeof word);
                    dst[k] = float(word) * 0x1p-15f;
                }
            } else {
                for (int32_t k = 0; k < frames; ++k)
                    std::memcpy(dst + k, src + size_t(k) * size_t(frameBytes), sizeof(float));
            }
        }
        return;
    }
    for (int32_t c = 0; c < channels; ++c) {
        float* dst = out[c];
        const uint8_t* src = data + c * bytes;
        for (int32_t k = 0; k < frames; ++k, src += frameBytes) {
            const uint32_t w = readWord(src, bytes, bigEndian);
            float v = 0.0f;
            switch (code) {
            case 0: {
                std::memcpy(&v, &w, sizeof v);
                break;
            }
            case 1:
                v = float(int32_t(w & 0xFF) - 128) * 0x1p-7f;
                break;
            case 21:
                v = float(int8_t(uint8_t(w))) * 0x1p-7f;
                break;
            case 2:
                v = float(int16_t(uint16_t(w))) * 0x1p-15f;
                break;
            case 3:
                // Sign-extend the 24 bits.
                v = float(int32_t(w << 8) >> 8) * 0x1p-23f;
                break;
            case 4:
                v = float(int32_t(w)) * 0x1p-31f;
                break;
            default:
                break;
            }
            dst[k] = v;
        }
    }
}

} // namespace

void followRegionClaims(VoiceStreamState& state, VoiceStreamState::NeededRange& range) noexcept
{
    BVoice* voice = state.owner;
    if (!voice || !voice->sample || !state.engine)
        return;
    const BSample& sample = *voice->sample;
    const int32_t now[2] = {regionOfFrame(sample, range.front), regionOfFrame(sample, range.back)};
    // Both ends still in the blocks they were last in (most reads): the
    // regions are the ones they were, so nothing is given back, and only a
    // claim that is missing is made.
    const bool sameBlocks = blockOfFrame(range.front) == blockOfFrame(range.claimedFront)
                            && blockOfFrame(range.back) == blockOfFrame(range.claimedBack);
    const int32_t before[2] = {sameBlocks ? now[0] : regionOfFrame(sample, range.claimedFront),
                               sameBlocks ? now[1] : regionOfFrame(sample, range.claimedBack)};
    range.claimedFront = range.front;
    range.claimedBack = range.back;
    // Every region a reader reaches is claimed once per voice, by whichever
    // state gets there first (the look-ahead, ahead of the voice). The
    // resident (preload) region is never claimed or given back: nothing to
    // look up for it.
    const int32_t previous = before[0] >= 0 ? before[0] : before[1];
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t r = now[i];
        if (r >= 0 && (i == 0 || r != now[0]) && !sample.regions[r].resident && !holdsClaim(*voice, r))
            claimStreamRegion(*state.engine, *voice, r, previous);
    }
    // Only the voice's own reads give regions back, once it has left them:
    // the look-ahead's claims wait for the voice to pass. A region the
    // voice's other pair or the look-ahead still needs stays.
    if (state.dryRun || sameBlocks)
        return;
    const VoiceStreamState::NeededRange& other = &range == &state.primary ? state.secondary : state.primary;
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t r = before[i];
        if (r < 0 || (i == 1 && r == before[0]) || r == now[0] || r == now[1] || sample.regions[r].resident)
            continue;
        if (rangeCovers(sample, other, r) || rangeCovers(sample, voice->lookAhead.primary, r)
            || rangeCovers(sample, voice->lookAhead.secondary, r))
            continue;
        if (holdsClaim(*voice, r))
            releaseRegionOnLeave(*state.engine, *voice, r);
    }
}

bool fillVoiceWindow(VoiceStreamState& state, int32_t position) noexcept
{
    const int32_t w = 1 - state.activeWindow;
    state.activeWindow = w;
    state.setNeededRange(position, position);
    const int32_t frame = state.sampleFrame(position);
    const int32_t block = (frame >= 0 ? frame : 0) / kFrames;
    state.windowStart[w] = block * kFrames;
    state.windowReverse[w] = state.reverse() ? 1 : 0;
    state.windowRefill[w] = 0;
    if (state.dryRun)
        return true;
    BVoice* voice = state.owner;
    if (!voice || !voice->sample) {
        state.windowStart[w] = -1;
        return false;
    }
    const BSample& sample = *voice->sample;
    const int32_t channels = state.channelCount();
    float* out[VoiceStreamState::kMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c) {
        out[c] = state.windowData(w, c);
        if (!out[c]) {
            state.windowStart[w] = -1;
            return false;
        }
    }
    const uint8_t* data = sample.blockData(block, BSample::kPlaybackAccess);
    if (!data) {
        if (!sample.audioInMemory() || !sample.isStreamed()) {
            // The data is gone (or was never loaded): the voice ends.
            state.windowStart[w] = -1;
            return false;
        }
        // The region has not arrived: silence now, the data at a later
        // lookup. Never wait for the "Disk" thread.
        for (int32_t c = 0; c < channels; ++c)
            std::fill(out[c], out[c] + kFrames, 0.0f);
        state.windowRefill[w] = 1;
        if (state.engine)
            state.engine->streamUnderruns.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    const int32_t valid = std::clamp(sample.playback.frameCount - block * kFrames, 0, kFrames);
    if (isBlockCodedFormat(sample.playback.formatCode)) {
        if (!DecodeCompressedSegment(sampleFormatBits(sample.playback.formatCode), data, sample.blockBytes(block, 1), out, channels)) {
            state.windowStart[w] = -1;
            return false;
        }
    } else {
        convertPcm(sample, data, valid, out, channels);
    }
    for (int32_t c = 0; c < channels; ++c) {
        std::fill(out[c] + valid, out[c] + kFrames, 0.0f);
        if (state.windowReverse[w])
            std::reverse(out[c], out[c] + kFrames);
    }
    return true;
}

int32_t lookupVoiceWindow(VoiceStreamState& state, int32_t position) noexcept
{
    const int32_t w = state.windowHolding(position);
    if (w < 0 || !state.windowRefill[w] || state.dryRun)
        return w;
    // A silent window whose region may have arrived since: fill it again in
    // place once its data is there.
    const BVoice* voice = state.owner;
    const int32_t block = state.windowStart[w] / kFrames;
    if (!voice || !voice->sample || !voice->sample->blockData(block, BSample::kPlaybackAccess))
        return w;
    const int32_t active = state.activeWindow;
    state.activeWindow = 1 - w;
    const bool filled = fillVoiceWindow(state, position);
    state.activeWindow = active;
    return filled ? w : -1;
}

int32_t acquireVoiceWindow(VoiceStreamState& state, int32_t position) noexcept
{
    const int32_t w = lookupVoiceWindow(state, position);
    if (w >= 0)
        return w;
    return fillVoiceWindow(state, position) ? state.activeWindow : -1;
}

bool claimVoiceWindows(BEngine& engine, BVoice& voice) noexcept
{
    const int32_t channels = voice.sample ? std::min(voice.sample->playback.channelCount, BVoice::kMaxChannels) : 0;
    for (int32_t c = 0; c < channels; ++c)
        for (BBlockBuffer*& window : voice.blockBuffers[c])
            if (!(window = engine.blockBuffers.claim())) {
                releaseVoiceWindows(voice);
                return false;
            }
    voice.bufferChannels = channels;
    return true;
}

bool BVoice::attachStreamWindows(BEngine& engine) noexcept
{
    if (!sample)
        return true;
    stream.reset();
    lookAhead.reset();
    lookAheadIdle = 0;
    stream.bind(&engine, this);
    lookAhead.bind(&engine, this);
    return claimVoiceWindows(engine, *this);
}

void releaseVoiceWindows(BVoice& voice) noexcept
{
    for (auto& windows : voice.blockBuffers)
        for (BBlockBuffer*& window : windows) {
            BBlockBufferRing::release(window);
            window = nullptr;
        }
    voice.bufferChannels = 0;
}
