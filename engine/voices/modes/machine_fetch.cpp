/*
 * Reads source frames for the machines through the ordinary voice reader, using a private context
 * that carries the machine's own pitch factors, and gives them usable channel counts and sample
 * rates.
 */
#include "engine/voices/modes/machine_fetch.h"

#include "engine/model/sample.h"
#include "engine/render/render_context.h"
#include "engine/voices/sample_frame_readers.h"
#include "engine/voices/voice.h"

#include <algorithm>
#include <cmath>

int32_t fetchMachineFrames(BMachineScratch& scratch, BVoice& voice, PlayPosition& position, double ratio,
                           const float* factors, bool unity, float* const* out, int32_t count,
                           int32_t endLimit) noexcept
{
    if (count <= 0 || !scratch.engine || !scratch.context)
        return 0;
    // The reader takes its per-frame factors from the context.
    BRenderContext context = *scratch.context;
    // Set on the local copy, so the block's own pitch settings in scratch.context stay intact for
    // later reads.
    context.pitchPerFrame = factors;
    context.pitchPerFrameValid = factors ? 1 : 0;
    context.constantPitchValid = 0;
    const LoopSpan none;
    // Factors force the pitched read even at unity, since they can move the step away from 1.
    const int32_t got = fetchVoiceFrames(*scratch.engine, context, voice, !unity || factors, position, endLimit, none,
                                         float(ratio), out, count, 0);
    return got;
}

int32_t machineChannels(const BVoice& voice) noexcept
{
    return voice.sample ? std::clamp(voice.sample->playback.channelCount, 1, 16) : 1;
}

double machineSourceRate(const BVoice& voice) noexcept
{
    const double rate = voice.sample ? double(voice.sample->playback.sampleRate) : 0.0;
    // NaN fails the first test and infinity the second, so both fall back like a rate of 0.
    return rate > 0.0 && std::isfinite(rate) ? rate : 44100.0;
}
