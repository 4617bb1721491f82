// Note-off of a voice: release velocity, the loop exit, and whether the
// voice fades.

#include "engine/model/loop.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_note_off.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stands in for the modulation side of noteOffVoice, so the tests can see what a note-off asks for
// and in which order. It logs a letter per call, keeps the delays and the velocity target, and
// notes whether the voice was already marked released when the source mode was told. Its keepAlive
// answer goes back to noteOffVoice and can hold off the fade. One test checks the calls and their
// values; the other runs loop setups through noteOffVoice and checks the voice's exit and fade
// fields.
class RecordingModulation final : public BNoteOffModulation {
public:
    void setReleaseVelocity(BVoice&, int32_t delayBlocks, float target) noexcept override
    {
        calls.push_back('v');
        delay = delayBlocks;
        this->target = target;
    }
    void sourceModeNoteOff(BVoice& voice) noexcept override
    {
        calls.push_back('s');
        releasedBeforeSource = voice.released != 0;
    }
    bool releaseModulators(BVoice&, int32_t delayBlocks) noexcept override
    {
        calls.push_back('m');
        modulatorDelay = delayBlocks;
        return keepAlive;
    }
    std::vector<char> calls;
    // No call in these tests passes -99, so a delay that was never delivered differs from a delay
    // of 0.
    int32_t delay = -99, modulatorDelay = -99;
    float target = -1.0f;
    bool keepAlive = false;
    bool releasedBeforeSource = false;
};

TEST(VoiceNoteOff, ReleaseVelocityAndModulatorDelaysInSubBlocks)
{
    BVoice voice;
    voice.noteOffPosition = 100;
    // The start is subtracted before dividing: 70 / 32 gives 2, whereas dividing each position
    // first would give 3 - 0 = 3.
    voice.startPosition = 30;
    voice.releaseVelocity = 64;
    RecordingModulation modulation;
    noteOffVoice(voice, modulation);
    EXPECT_EQ(modulation.calls, (std::vector<char>{'v', 's', 'm'}));
    EXPECT_EQ(modulation.delay, 3);          // 100 / 32
    EXPECT_EQ(modulation.modulatorDelay, 2); // (100 - 30) / 32
    EXPECT_FLOAT_EQ(modulation.target, 64.0f / 127.0f);
    EXPECT_TRUE(modulation.releasedBeforeSource);
    EXPECT_EQ(voice.released, 1);
}

TEST(VoiceNoteOff, LoopsAndModulatorsDecideTheFade)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> loops; // mode, loopCount
        bool alternating;
        int32_t direction;
        bool keepAlive;
        // 0 means no loop is left early, 1 an exit while playing forwards, 2 an exit from an
        // alternating loop that is running backwards.
        int32_t exitState;
        bool fades;
    };
    // A oneshot loop that playback can still reach prevents the fade. An until_end loop with count
    // 0 never ends, so the oneshot behind it is out of reach and the voice fades; with count 2 it
    // ends, and the oneshot plays on. An until_release loop is left at note-off, which also opens
    // the way to a oneshot.
    const Case cases[] = {
        {"no loops", {}, false, 1, false, 0, true},
        {"envelope keeps the voice", {}, false, 1, true, 0, false},
        {"until_release forwards", {{BLoop::kModeUntilRelease, 0}}, false, 1, false, 1, true},
        {"until_release alternating backwards", {{BLoop::kModeUntilRelease, 0}}, true, -1, false, 2, true},
        {"until_release alternating forwards", {{BLoop::kModeUntilRelease, 0}}, true, 1, false, 1, true},
        {"oneshot first", {{BLoop::kModeOneShot, 0}}, false, 1, false, 0, false},
        {"until_end endless, then oneshot", {{BLoop::kModeUntilEnd, 0}, {BLoop::kModeOneShot, 0}}, false, 1, false, 0,
         true},
        {"until_end counted, then oneshot", {{BLoop::kModeUntilEnd, 2}, {BLoop::kModeOneShot, 0}}, false, 1, false, 0,
         false},
        {"until_release passes to oneshot", {{BLoop::kModeUntilRelease, 0}, {BLoop::kModeOneShot, 0}}, false, 1,
         false, 1, false},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so slots beyond the listed loops keep their defaults. Declared
        // before the voice, which only points at the array.
        BLoop loops[kLoopsPerZone];
        for (size_t i = 0; i < c.loops.size(); ++i) {
            loops[i].mode = c.loops[i].first;
            loops[i].loopCount = c.loops[i].second;
            loops[i].alternatingLoop = c.alternating;
        }
        BVoice voice;
        voice.loops = loops;
        voice.stream.direction = c.direction;
        voice.stream.currentLoop = 0;
        voice.noteOffPosition = 200;
        voice.startPosition = 40;
        RecordingModulation modulation;
        modulation.keepAlive = c.keepAlive;
        noteOffVoice(voice, modulation);
        EXPECT_EQ(voice.loopExitState, c.exitState) << c.name;
        EXPECT_EQ(voice.releaseState, c.fades ? 1 : 0) << c.name;
        // The render fades the voice out and then ends it.
        EXPECT_EQ(voice.fadeState, c.fades ? BVoice::kFadingOut : BVoice::kFadeNone) << c.name;
        EXPECT_EQ(voice.fadeKillAtEnd, c.fades ? 1 : 0) << c.name;
        if (c.fades) {
            // Counted in samples from the voice's start, 200 - 40, and not in blocks of 32 like
            // the modulator delay.
            EXPECT_EQ(voice.releaseStart, 160) << c.name;
            EXPECT_EQ(voice.releaseTime, 10.0f) << c.name;
            EXPECT_EQ(voice.releaseTarget, -1) << c.name;
            EXPECT_EQ(voice.releaseFlag, 1) << c.name;
        }
    }

    // A voice being freed keeps its release state.
    BVoice freeing;
    // No loops are set and keepAlive is false, so the existing release state is what holds the
    // fade back.
    freeing.releaseState = 3;
    RecordingModulation modulation;
    noteOffVoice(freeing, modulation);
    EXPECT_EQ(freeing.releaseState, 3);
    EXPECT_EQ(freeing.releaseFlag, 0);
    EXPECT_EQ(freeing.fadeState, BVoice::kFadeNone);
}

} // namespace
