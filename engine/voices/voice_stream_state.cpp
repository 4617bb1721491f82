// The voice reader state (voice_stream_state.h): the loop wrap, the needed
// range and the window lookups.

#include "engine/voices/voice_stream_state.h"

#include "block_buffer_ring.h"
#include "engine/model/sample.h"
#include "engine/voices/voice_window_fill.h"
#include "voice.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

int32_t toInt32(int64_t value) noexcept
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// Non-negative remainder. A position just past a bound (where the reads
// meet it) needs no division.
int64_t modulo(int64_t value, int64_t period) noexcept
{
    if (value >= 0 && value < period)
        return value;
    const int64_t r = value % period;
    return r < 0 ? r + period : r;
}

} // namespace

int32_t LoopSpan::wrapFar(int32_t position) const noexcept
{
    if (start == end)
        return position;
    const int64_t s = start;
    const int64_t e = end;
    const int64_t p = position;
    const bool below = (wrapFlags & kWrapBelow) != 0;
    const bool above = (wrapFlags & kWrapAbove) != 0;
    if (alternating) {
        if (e <= s)
            return position;
        if (below && above) {
            // Reflecting at both bounds repeats with period 2 × length.
            const int64_t length = e - s;
            const int64_t d = modulo(p - s, 2 * length);
            return toInt32(d <= length ? s + d : s + 2 * length - d);
        }
        // One side only: a single reflection, which lands beyond the other
        // bound at most, whose flag is clear.
        if (below && p < s)
            return toInt32(2 * s - p);
        if (above && p > e)
            return toInt32(2 * e - p);
        return position;
    }
    const int64_t length = e - s;
    if (length <= 0)
        return position;
    if (below && p < s) {
        const int64_t w = e - modulo(s - p, length);
        return toInt32(w == e ? s : w);
    }
    if (above && p >= e)
        return toInt32(s + modulo(p - e, length));
    return position;
}

void VoiceStreamState::reset() noexcept { *this = VoiceStreamState(); }

int32_t VoiceStreamState::frameCount() const noexcept
{
    return owner && owner->sample ? owner->sample->playback.frameCount : 0;
}

int32_t VoiceStreamState::channelCount() const noexcept
{
    return owner && owner->sample ? std::clamp(owner->sample->playback.channelCount, 0, kMaxChannels) : 0;
}

void VoiceStreamState::setNeededRange(int32_t front, int32_t back) noexcept
{
    const int32_t last = std::max(frameCount() - 1, 0);
    front = std::clamp(front, 0, last);
    back = std::clamp(back, 0, last);
    if (reverse()) {
        front = last - front;
        back = last - back;
    }
    NeededRange& range = secondaryRead ? secondary : primary;
    range.front = front;
    range.back = back;
    const BSample* sample = owner ? owner->sample : nullptr;
    if (!sample || !sample->isStreamed() || !engine)
        return;
    // A sample whose one region is the resident one (most reads): every end
    // lies in it, and that region is never claimed or given back. Answered
    // here, so that these reads do not pay for the walk's call and the
    // registers it saves.
    if (sample->regionCount == 1 && sample->regions && sample->regions[0].resident) {
        range.claimedFront = front;
        range.claimedBack = back;
        return;
    }
    followRegionClaims(*this, range);
}

bool VoiceStreamState::neededRangeOnlyStored() const noexcept
{
    const BSample* sample = owner ? owner->sample : nullptr;
    return !sample || !sample->isStreamed() || !engine
           || (sample->regionCount == 1 && sample->regions && sample->regions[0].resident);
}

int32_t VoiceStreamState::windowHolding(int32_t position) const noexcept
{
    const int32_t frame = sampleFrame(position);
    const uint8_t wantReverse = reverse() ? 1 : 0;
    for (int32_t w = 0; w < 2; ++w) {
        const int32_t s = windowStart[w];
        if (s >= 0 && windowReverse[w] == wantReverse && s <= frame && frame < s + kWindowFrames)
            return w;
    }
    return -1;
}

int32_t VoiceStreamState::framesAvailable(int32_t window, int32_t position) const noexcept
{
    if (window < 0 || window > 1)
        return 0;
    const int32_t s = windowStart[window];
    const int32_t frame = sampleFrame(position);
    if (s < 0 || windowReverse[window] != (reverse() ? 1 : 0) || frame < s || frame >= s + kWindowFrames)
        return 0;
    return reverse() ? frame - s + 1 : s + kWindowFrames - frame;
}

int32_t VoiceStreamState::elementIndex(int32_t window, int32_t position) const noexcept
{
    if (framesAvailable(window, position) <= 0)
        return -1;
    const int32_t s = windowStart[window];
    const int32_t frame = sampleFrame(position);
    return reverse() ? s - frame + kWindowFrames - 1 : frame - s;
}

float* VoiceStreamState::windowData(int32_t window, int32_t channel) const noexcept
{
    if (!owner || window < 0 || window > 1 || channel < 0 || channel >= kMaxChannels)
        return nullptr;
    BBlockBuffer* buffer = owner->blockBuffers[channel][window];
    return buffer ? buffer->data : nullptr;
}
