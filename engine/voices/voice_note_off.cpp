#include "voice_note_off.h"

#include "engine/model/loop.h"
#include "voice.h"

#include <algorithm>

namespace {

constexpr int32_t kSubBlock = 32;

} // namespace

void startFastRelease(BVoice& voice, int32_t releaseStart) noexcept
{
    if (voice.releaseState == 3)
        return;
    voice.releaseStart = releaseStart;
    voice.releaseState = 1;
    voice.releaseTime = 10.0f;
    voice.releaseTarget = -1;
    voice.releaseFlag = 1;
}

void noteOffVoice(BVoice& voice, BNoteOffModulation& modulation) noexcept
{
    // Integer division rounds toward zero, as the sub-block count must.
    modulation.setReleaseVelocity(voice, voice.noteOffPosition / kSubBlock,
                                  static_cast<float>(voice.releaseVelocity) / 127.0f);
    // The key is up: an until-release loop plays out its last pass (two
    // when it alternates backwards), and the look-ahead learns of it.
    voice.applyRelease();

    modulation.sourceModeNoteOff(voice);
    if (modulation.releaseModulators(voice, (voice.noteOffPosition - voice.startPosition) / kSubBlock))
        return;

    if (voice.loops) {
        for (int32_t i = 0; i < kNoteOffLoops; ++i) {
            const BLoop& loop = voice.loops[i];
            if (loop.mode == BLoop::kModeOneShot)
                return;
            if (loop.mode > 2 && loop.mode != BLoop::kModeUntilRelease && loop.loopCount == 0)
                break;
        }
    }
    // A voice whose source has ended plays only its effects' tails: there
    // is nothing left to release.
    if (voice.releaseState == 3 || voice.sourceEnded)
        return;
    startFastRelease(voice, voice.noteOffPosition - voice.startPosition);
    // The render plays the release as a fade that ends the voice: without
    // it a voice that no envelope releases went on to its sample's end, and
    // one in an endless loop sounded until it was stolen.
    // The fade counts the frames the voice renders, which begin at its start.
    voice.startFadeOut(std::max(voice.noteOffPosition - voice.startPosition, 0), voice.releaseTime, true);
}
