// The unity reader, the look-ahead's skipping reader and the reader choice
// (sample_frame_readers.h).

#include "engine/voices/sample_frame_readers.h"

#include "engine/model/sample.h"
#include "engine/render/render_context.h"
#include "engine/render/render_kernels.h"
#include "engine/streaming/stream_region.h"
#include "engine/voices/voice_window_fill.h"
#include "voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

bool isUnity(float ratio) noexcept { return std::fabs(ratio - 1.0f) <= kUnityTolerance; }

} // namespace

PlayPosition positionAfter(int32_t first, double relative) noexcept
{
    // Floor, not truncation, keeps the fraction non-negative: first 10 and relative -0.25 give
    // frame 9, fraction 0.75.
    const double whole = std::floor(relative);
    PlayPosition p{first + int32_t(whole), float(relative - whole)};
    // A fraction just below 1 rounds up to it in float.
    if (p.fraction >= 1.0f) {
        ++p.frame;
        p.fraction = 0.0f;
    }
    return p;
}

// Copies whole frames one window at a time, advancing position and framesToDo as it goes. It
// ignores the loop span, so callers wrap the position first, and it leaves the fraction alone.
// True does not mean all frames were delivered: endLimit may stop it early, and framesToDo then
// holds the remainder.
bool copyFramesUnity(const BSample& sample, BRenderContext& /*context*/, VoiceStreamState& state, float* const* out,
                     float /*ratio*/, const float* /*multipliers*/, int32_t& framesToDo, PlayPosition& position,
                     int32_t endLimit, const LoopSpan& /*span*/) noexcept
{
    const int32_t frames = sample.playback.frameCount;
    const int32_t channels = state.channelCount();
    // A dry run still acquires windows and moves the position; just the writes are left out.
    const bool write = !state.dryRun && out;
    int32_t n = std::min(endLimit - position.frame, framesToDo);
    int32_t j = 0;
    while (n > 0) {
        const int32_t p = position.frame;
        int32_t k = 0;
        // Before the start, silence lasts up to frame 0: at p = -3 with n = 10, three zeros, then
        // reading begins. Past the end, all the rest is silent.
        if (p < 0 || p >= frames) {
            // Outside the sample: silence.
            k = p < 0 ? std::min(n, -p) : n;
            if (write)
                for (int32_t c = 0; c < channels; ++c)
                    std::fill(out[c] + j, out[c] + j + k, 0.0f);
        } else {
            state.setNeededRange(p, p);
            const int32_t w = acquireVoiceWindow(state, p);
            if (w < 0)
                return false;
            // A window may hold fewer frames than wanted; the next pass acquires the one for the
            // following frame. The loop needs at least 1 here to advance.
            k = std::min(n, state.framesAvailable(w, p));
            if (write) {
                const int32_t i = state.elementIndex(w, p);
                for (int32_t c = 0; c < channels; ++c)
                    std::memcpy(out[c] + j, state.windowData(w, c) + i, size_t(k) * sizeof(float));
            }
        }
        position.frame += k;
        j += k;
        n -= k;
        framesToDo -= k;
    }
    state.setNeededRange(position.frame, position.frame);
    return true;
}

// Moves a look-ahead position over whole stream regions, filling one window in each instead of
// visiting every block. It stops skipping 32 frames short of endLimit and leaves what remains to a
// normal reader without output.
bool skipFramesLookAhead(const BSample& sample, BRenderContext& context, VoiceStreamState& state,
                         float* const* /*out*/, float ratio, const float* multipliers, int32_t& framesToDo,
                         PlayPosition& position, int32_t endLimit, const LoopSpan& span) noexcept
{
    const int32_t frames = sample.playback.frameCount;
    const bool unity = !multipliers && isUnity(ratio);
    constexpr int32_t kBlock = VoiceStreamState::kWindowFrames;
    int32_t lastRegion = -1;
    while (framesToDo > 0 && position.frame < endLimit - 32 && sample.regions && frames > 0) {
        // The region table is in sample order, so the play position is clamped into the sample and
        // mapped to a sample frame before the lookup.
        const int32_t f = state.sampleFrame(std::clamp(position.frame, 0, frames - 1));
        const int32_t block = f / kBlock;
        // The region found last is tried first, then the table is searched.
        int32_t r = -1;
        if (lastRegion >= 0 && block >= sample.regions[lastRegion].firstBlock
            && block < sample.regions[lastRegion].firstBlock + sample.regions[lastRegion].blockCount)
            r = lastRegion;
        for (int32_t i = 0; r < 0 && i < sample.regionCount; ++i)
            if (block >= sample.regions[i].firstBlock
                && block < sample.regions[i].firstBlock + sample.regions[i].blockCount)
                r = i;
        if (r < 0)
            break;
        lastRegion = r;
        // Reverse play leaves a region at its lower edge: in a sample of exactly five blocks, a
        // region starting at block 2 ends at play frame 5 - 2 = 3 blocks.
        const StreamRegion& region = sample.regions[r];
        // The region's far end in play coordinates.
        const int32_t regionEnd = state.reverse() ? frames - region.firstBlock * kBlock
                                                  : std::min((region.firstBlock + region.blockCount) * kBlock, frames);
        if (regionEnd > endLimit - 32)
            break;
        if (!fillVoiceWindow(state, std::clamp(position.frame, 0, frames - 1)))
            return false;
        // Guarantees progress. A position at or past the sample's end is clamped to the last
        // frame, whose region end is not ahead of it, and would otherwise repeat forever.
        if (regionEnd <= position.frame)
            break;
        if (unity) {
            const int32_t k = std::min(framesToDo, regionEnd - position.frame);
            position.frame += k;
            framesToDo -= k;
        } else {
            const double distance = double(regionEnd) - (double(position.frame) + position.fraction);
            // The fewest output frames that reach the region's end: from 100.0 to 110 at ratio
            // 1.5, 10 / 1.5 rounds up to 7, which moves 10.5 to frame 110, fraction 0.5.
            const int32_t k = std::min(framesToDo, int32_t(std::ceil(distance / double(ratio))));
            const double moved = double(position.fraction) + double(k) * double(ratio);
            const double whole = std::floor(moved);
            position.frame += int32_t(whole);
            position.fraction = float(moved - whole);
            // The same float rounding as in positionAfter: the fraction must stay below 1.
            if (position.fraction >= 1.0f) {
                ++position.frame;
                position.fraction = 0.0f;
            }
            framesToDo -= k;
        }
    }
    if (framesToDo <= 0)
        return true;
    // The rest, near the end limit, goes through the reader a real read
    // would use, in its dry form.
    const BVoice* voice = state.owner;
    if (unity) {
        // Wrapped here because copyFramesUnity does not look at the span; the other two readers
        // are given it.
        position.frame = span.wrap(position.frame);
        return copyFramesUnity(sample, context, state, nullptr, ratio, multipliers, framesToDo, position, endLimit,
                               span);
    }
    // The same table test as in fetchVoiceFrames, but the state may have no owner, and then the
    // Lagrange reader is used.
    if (voice && voice->sincTables[0])
        return readFramesSinc(sample, context, state, nullptr, ratio, multipliers, framesToDo, position, endLimit,
                              span);
    return readFramesLagrange(sample, context, state, nullptr, ratio, multipliers, framesToDo, position, endLimit,
                              span);
}

// Reads into the block from done up to limit, or only advances the position in a dry run. Returns
// the frames handled by this call, which can be fewer than asked, or -1 on failure.
int32_t fetchVoiceFrames(BEngine& /*engine*/, BRenderContext& context, BVoice& voice, bool notUnity,
                         PlayPosition& position, int32_t endLimit, const LoopSpan& span, float ratio,
                         float* const* channels, int32_t limit, int32_t done) noexcept
{
    VoiceStreamState& state = voice.stream;
    if (!voice.sample)
        return -1;
    const BSample& sample = *voice.sample;
    const bool dry = state.dryRun != 0;
    // The per-frame pitch applies to real reads only (a look-ahead runs
    // past the block the buffer covers).
    const float* multipliers =
        !dry && context.pitchPerFrameValid && context.pitchPerFrame ? context.pitchPerFrame + done : nullptr;
    // The unity copy ignores multipliers, so per-frame pitch needs an interpolating reader even at
    // ratio 1. The buffer is offset by done, as the outputs are, to keep pitch and frame aligned.
    if (multipliers)
        notUnity = true;
    const int32_t channelCount = state.channelCount();
    // Only the voice's channels are set: the readers touch no other entry
    // (clearing all of them cost a string store on every read).
    float* out[VoiceStreamState::kMaxChannels];
    for (int32_t c = 0; c < channelCount; ++c)
        out[c] = dry ? nullptr : channels[c] + done;
    int32_t framesToDo = limit - done;
    bool ok = false;
    if (dry) {
        // notUnity plays no part here: the look-ahead decides from ratio alone, as it gets no
        // multipliers.
        ok = skipFramesLookAhead(sample, context, state, nullptr, ratio, nullptr, framesToDo, position, endLimit, span);
    } else if (notUnity) {
        ok = voice.sincTables[0]
                 ? readFramesSinc(sample, context, state, out, ratio, multipliers, framesToDo, position, endLimit, span)
                 : readFramesLagrange(sample, context, state, out, ratio, multipliers, framesToDo, position, endLimit,
                                      span);
    } else {
        position.frame = span.wrap(position.frame);
        ok = copyFramesUnity(sample, context, state, out, ratio, nullptr, framesToDo, position, endLimit, span);
    }
    if (!ok) {
        // A failed read gives up the whole stretch from done, including frames this call had
        // already written; a dry run has no output to clear.
        if (!dry)
            ClearChannelTails(channels, channelCount, done, limit);
        return -1;
    }
    // With limit 64, done 16 and 8 frames left over, the result is 40.
    return limit - done - framesToDo;
}
