/*
 * Computes a voice's pitch factor, fade gain and play range as plain functions of their arguments,
 * and sets its output and fast release directly on the voice. The two parts meet in startDelay:
 * choosing an output raises it, and a release is later measured against it, so the output has to
 * be set first.
 */
#include "voice_control.h"

#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "voice.h"
#include "voice_note_off.h"

#include <algorithm>
#include <cmath>

float keyPitchFactor(int32_t key, int32_t rootKey, bool tracksKeyboard) noexcept
{
    if (!tracksKeyboard)
        return 1.0f;
    // Twelve keys double the factor: key 72 with root 60 gives 2, key 48 gives 0.5.
    return static_cast<float>(std::exp2(static_cast<double>(key - rootKey) / 12.0));
}

float keyFadeGain(int32_t key, int32_t lowKey, int32_t fadeLength) noexcept
{
    if (fadeLength <= 0 || key - lowKey >= fadeLength)
        return 1.0f;
    // With lowKey 40 and fadeLength 3, keys 40, 41 and 42 give 0.25, 0.5 and 0.75, and key 43
    // gives 1.
    return static_cast<float>(key - lowKey + 1) / static_cast<float>(fadeLength + 1);
}

bool clampPlayRange(int32_t sampleStart, int32_t sampleEnd, int32_t length, int32_t& start, int32_t& end) noexcept
{
    if (length < 4)
        return false;
    start = std::clamp(sampleStart, 0, length - 4);
    end = std::clamp(sampleEnd, 4 - length, 0);
    return true;
}

void setVoiceOutput(BVoice& voice, int32_t output, const BProgram* program,
                    const BOutputConfiguration& outputs) noexcept
{
    if (output >= 0 && output < BOutputConfiguration::kStrips) {
        int32_t firstUnused = BOutputConfiguration::kStrips;
        for (int32_t i = 0; i < BOutputConfiguration::kStrips; ++i)
            if (outputs.strips[i].numChannels <= 0) {
                firstUnused = i;
                break;
            }
        if (output >= firstUnused)
            output = 0;
    } else if (output >= BOutputConfiguration::kStrips && output < 1024) {
        output = 0;
    }
    voice.outputIndex = output;
    if (!program)
        return;
    // The latency is added to what startDelay already holds, so a second call for the same start
    // would count it twice.
    if (output >= 0 && output < 1024)
        voice.startDelay += program->latency();
    else if (output == -1)
        voice.startDelay += program->busLatency();
}

void requestVoiceRelease(BVoice& voice, int32_t argument, int32_t frame,
                         BVoiceReleaseModulation& modulation) noexcept
{
    if (frame < voice.startDelay)
        return;
    if (voice.sampleLoading) {
        voice.deferredRelease = 1;
        voice.deferredReleaseFrame = frame;
        voice.deferredReleaseArgument = argument;
        return;
    }
    modulation.releaseModulators(voice, frame);
    startFastRelease(voice, frame - voice.startDelay);
}
