// The loop crossfade (see loop_crossfade.h).

#include "engine/voices/loop_crossfade.h"

#include "engine/model/loop.h"
#include "engine/voices/play_position.h"
#include "voice.h"

#include <algorithm>
#include <cmath>

namespace {

// The highest loop index a voice's loop walk reaches.
constexpr int32_t kVoiceLoops = 8;


// The step at output frame j: the ratio, times the thread's per-frame pitch
// factor when there is one and the voice really renders.
double stepAt(const BLoopCrossfadeBuffers& buffers, const BVoice& voice, float ratio, int32_t j) noexcept
{
    const double step = ratio;
    return buffers.pitchPerFrame && !voice.stream.dryRun ? step * double(buffers.pitchPerFrame[j]) : step;
}

} // namespace

int32_t renderLoopCrossfade(BVoiceFrameSource& source, const BLoopCrossfadeBuffers& buffers, BVoice& voice,
                            bool notUnity, PlayPosition before, PlayPosition after, int32_t endLimit,
                            int32_t loopStart, int32_t loopEnd, float ratio, int32_t limit, int32_t done) noexcept
{
    if (!voice.loops || voice.stream.currentLoop < 0 || voice.stream.currentLoop >= kVoiceLoops)
        return -1;
    const BLoop& loop = voice.loops[voice.stream.currentLoop];
    if (loop.mode <= 2 || loop.alternatingLoop)
        return -1;
    const int32_t length = loopEnd - loopStart;
    const int32_t xf = std::min({loop.workingXfade, length - 1, loopStart});
    if (xf <= 0)
        return -1;
    const int32_t regionStart = loopEnd - xf;
    if (positionValue(after) < double(std::max(regionStart, loopStart + 1)))
        return -1;

    voice.stream.crossfadeStart -= length;
    voice.stream.crossfadeEnd -= length;
    voice.stream.secondaryRead = 1;
    const auto restore = [&voice, length]() {
        voice.stream.crossfadeStart += length;
        voice.stream.crossfadeEnd += length;
        voice.stream.secondaryRead = 0;
    };

    // The earlier material starts one loop length before the main read;
    // frames whose earlier position lies before the shifted region get
    // none.
    const double shiftedStart = double(regionStart - length);
    double secondary = positionValue(before) - double(length);
    int32_t k = 0;
    while (secondary < shiftedStart && done + k < limit) {
        secondary += stepAt(buffers, voice, ratio, done + k);
        ++k;
    }
    if (done + k >= limit) {
        restore();
        return k;
    }

    const double whole = std::floor(secondary);
    PlayPosition position{int32_t(whole), float(secondary - whole)};
    const int32_t t = source.fetchVoiceFrames(voice, buffers.secondary, position, endLimit - length, ratio, notUnity,
                                              buffers.pitchPerFrame, done + k, limit);
    restore();
    if (t < 0)
        return -1;
    if (!voice.stream.dryRun) {
        // Main frames fall and earlier ones rise across the region, so the
        // sum arrives at the material just before the loop start as the
        // main read arrives at the loop end.
        const double inverse = 1.0 / double(xf);
        double p = secondary;
        for (int32_t j = done + k; j < done + k + t; ++j) {
            const float w = float(std::clamp((p - shiftedStart) * inverse, 0.0, 1.0));
            for (int32_t c = 0; c < buffers.channels; ++c)
                buffers.main[c][j] = buffers.main[c][j] * (1.0f - w) + buffers.secondary[c][j] * w;
            p += stepAt(buffers, voice, ratio, j);
        }
    }
    return k + t;
}
