// The external sources: the values the engine writes, changes at a tick of
// the block, a controller without a default, the release velocity that
// reaches the releasing voice's own copy, the release-trigger counter and
// the random sources against a python3 version of the generator.
#include "engine/modulation/external_source.h"

#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_sources.h"
#include "engine/voices/voice.h"

#include "testsupport/allocation_counter.h"
#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Source = BExtModWithTargets<2>;

// Each call returns a fresh source by value, so tests can change one without touching another. The
// sample rate is 44100 / 32 ticks per second, one tick per 32 audio frames.
Source makeSource(int32_t kind, int32_t controller = 0)
{
    Source source;
    source.setSampleRate(44100.0f / 32.0f);
    source.setSource(kind, controller);
    return source;
}

std::vector<float> runExternalSource(BContMod& source, int32_t ticks)
{
    // The -9 fill lies outside every value these tests write, so a tick that generate leaves
    // unwritten fails the comparison.
    std::vector<float> out(size_t(ticks), -9.0f);
    source.generate(out.data(), ticks);
    return out;
}

} // namespace

TEST(ExternalSource, ValuesTheEngineWrites)
{
    struct Case {
        const char* what;
        float got;
        float want;
    };
    // Pitch bend takes the low seven bits first: (0x00, 0x40) is 64 × 128 = 8192, the centre, and
    // (0x7F, 0x7F) is 16383, which gives 8191 / 8192 and so never quite 1. Keys count octaves from
    // 60. The release counter falls as 1 - count / 4: count 1 gives 0.75, and count 6 would give
    // -0.5 but stops at 0.
    const Case cases[] = {
        {"pitch bend centre", pitchBendSourceValue(0x00, 0x40), 0.0f},
        {"pitch bend bottom", pitchBendSourceValue(0x00, 0x00), -1.0f},
        {"pitch bend top", pitchBendSourceValue(0x7F, 0x7F), 8191.0f / 8192.0f},
        {"key 72", keyPositionSourceValue(72), 1.0f},
        {"key 48", keyPositionSourceValue(48), -1.0f},
        {"key 60", keyPositionSourceValue(60), 0.0f},
        {"velocity 127", midiByteSourceValue(127), 127 * 0.007874016f},
        {"controller byte masked", midiByteSourceValue(0x80 | 64), 64 * 0.007874016f},
        {"counter 4, count 1", releaseTriggerSourceValue(true, 4, 1.0f), 0.75f},
        {"counter 4, count 6", releaseTriggerSourceValue(true, 4, 6.0f), 0.0f},
        {"counter off", releaseTriggerSourceValue(true, 0, 3.0f), 1.0f},
        {"not a release-trigger group", releaseTriggerSourceValue(false, 4, 1.0f), 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_NEAR(pitchBendSourceValue(0x7F, 0x7F), 0.99988f, 1e-5f);
    EXPECT_NEAR(midiByteSourceValue(127), 1.0f, 1e-6f);

    // Which messages a source follows: the controller number matters only
    // for controllers.
    const Source cc1 = makeSource(BExtMod::kController, 1);
    EXPECT_TRUE(cc1.follows(BExtMod::kController, 1));
    EXPECT_FALSE(cc1.follows(BExtMod::kController, 7));
    EXPECT_FALSE(cc1.follows(BExtMod::kChannelPressure, 1));
    // A source that is no controller ignores the number: made with 0, it still follows a pitch
    // bend carrying 99.
    EXPECT_TRUE(makeSource(BExtMod::kPitchBend).follows(BExtMod::kPitchBend, 99));
}

TEST(ExternalSource, AChangeShowsFromItsTick)
{
    Source source = makeSource(BExtMod::kController, 1);
    // After a reset the first tick already takes the pending 0.
    EXPECT_FALSE(source.isConstant());
    EXPECT_EQ(runExternalSource(source, 2), (std::vector<float>{0, 0}));
    EXPECT_TRUE(source.isConstant());

    source.writeNow(0.2f);
    // The change stays pending until generate reaches its tick, so the source is not constant
    // although its current value is still 0.2.
    source.writeAtTick(0.7f, 5);
    EXPECT_FALSE(source.isConstant());
    const std::vector<float> block = runExternalSource(source, 32);
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_EQ(block[size_t(i)], i < 5 ? 0.2f : 0.7f) << "tick " << i;
    EXPECT_TRUE(source.isConstant());
    EXPECT_EQ(source.constantValue(), 0.7f);

    // A change due past the block carries into the next one.
    source.writeAtTick(0.1f, 40);
    EXPECT_EQ(runExternalSource(source, 32), std::vector<float>(32, 0.7f));
    // 32 of the 40 ticks passed in the block before, so the change falls on tick 40 - 32 = 8 here.
    const std::vector<float> next = runExternalSource(source, 32);
    EXPECT_EQ(next[7], 0.7f);
    EXPECT_EQ(next[8], 0.1f);

    // A change at tick 0 shows at once, also as the constant value.
    source.writeAtTick(0.4f, 0);
    // Asked before any generate call: a change due at tick 0 must not be hidden behind the old
    // 0.1.
    EXPECT_EQ(source.constantValue(), 0.4f);
    EXPECT_EQ(runExternalSource(source, 1)[0], 0.4f);
}

TEST(ExternalSource, AControllerWithoutDefaultWaitsForItsFirstMessage)
{
    Source waiting = makeSource(BExtMod::kController, 7);
    waiting.setModuleDefault(-1);
    EXPECT_TRUE(waiting.awaitsFirstValue());
    waiting.writeAtTick(midiByteSourceValue(100), 3);
    // Scheduling the message is enough to end the wait, even though its tick 3 has not been
    // generated yet.
    EXPECT_FALSE(waiting.awaitsFirstValue());

    Source preset = makeSource(BExtMod::kController, 7);
    preset.setModuleDefault(64);
    EXPECT_FALSE(preset.awaitsFirstValue());
    // A module default takes effect directly and leaves nothing pending, unlike the freshly made
    // source, which needs a block before it is constant.
    EXPECT_TRUE(preset.isConstant());
    EXPECT_EQ(preset.constantValue(), 64 * 0.007874016f);
    EXPECT_EQ(preset.noteValue(), 0.0f) << "controllers are not fixed at note-on";

    Source key = makeSource(BExtMod::kKeyPosition);
    key.writeNow(keyPositionSourceValue(72));
    EXPECT_EQ(key.noteValue(), 1.0f);
}

TEST(ExternalSource, TheReleasingVoicesOwnCopyTakesTheReleaseVelocity)
{
    // The group's sources and a voice that copied them at its start.
    Source groupRelease = makeSource(BExtMod::kReleaseVelocity);
    Source groupVelocity = makeSource(BExtMod::kVelocity);
    groupVelocity.writeNow(midiByteSourceValue(90));
    Source voiceRelease(groupRelease);
    Source voiceVelocity(groupVelocity);
    BLfoSineWithTargets<1> lfo;
    BVoice voice;
    // The voice holds plain pointers to sources declared before it, so they outlive it. The used
    // slots have gaps between them and slot 5 holds an LFO, so the writer has to pick out the
    // release-velocity copy among other modulators.
    voice.modulatorCopies[0] = &voiceVelocity;
    voice.modulatorCopies[3] = &voiceRelease;
    voice.modulatorCopies[5] = &lfo;
    voiceRelease.start(0);
    EXPECT_FALSE(voiceRelease.hasValue()) << "no release velocity before the release";
    EXPECT_TRUE(voiceVelocity.hasValue());

    // Note-off at frame 100 of the block: tick 3.
    const float velocity = midiByteSourceValue(64);
    // The result tells whether the source took the value: true for the release-velocity kind,
    // false for another kind or for null.
    EXPECT_TRUE(writeReleaseVelocity(&groupRelease, tickOfFrame(100), velocity));
    EXPECT_FALSE(writeReleaseVelocity(&groupVelocity, tickOfFrame(100), velocity));
    EXPECT_FALSE(writeReleaseVelocity(nullptr, 0, velocity));
    // Writing to the group's source does not reach the voice, whose copy was made earlier, so the
    // voice needs its own write. The result counts the copies written, here only slot 3.
    EXPECT_EQ(writeVoiceReleaseVelocity(voice, tickOfFrame(100), velocity), 1);
    voiceRelease.release(3);
    voiceVelocity.release(3);
    EXPECT_TRUE(voiceRelease.hasValue());
    // Ticks 0 to 2 still hold 0 and the velocity begins at tick 3, the tick of the note-off.
    const std::vector<float> block = runExternalSource(voiceRelease, 8);
    EXPECT_EQ(block, (std::vector<float>{0, 0, 0, velocity, velocity, velocity, velocity, velocity}));
    EXPECT_EQ(runExternalSource(voiceVelocity, 1)[0], midiByteSourceValue(90)) << "other kinds are left alone";
    EXPECT_EQ(groupRelease.pendingValue, velocity);

    // The next note's copy starts unreleased again, holding the value.
    voiceRelease.start(0);
    EXPECT_FALSE(voiceRelease.hasValue());
    EXPECT_EQ(voiceRelease.value, velocity);
}

TEST(ExternalSource, RandomSourcesFollowTheSharedGenerator)
{
    // The generator written out in python3, from three seeds, four draws
    // each, bipolar then unipolar alternately.
    const std::vector<uint32_t> seeds = {1u, 12345u, 0xFFFFFFFFu};
    std::vector<std::string> inputs;
    std::vector<std::vector<float>> ours;
    for (uint32_t seed : seeds) {
        inputs.push_back(std::to_string(seed));
        // One state runs through all four draws, so each draw depends on the ones before it,
        // whichever kind they were.
        uint32_t state = seed;
        std::vector<float> draws;
        for (int i = 0; i < 4; ++i)
            draws.push_back(randomSourceValue(state, i % 2 ? BExtMod::kRandomUnipolar : BExtMod::kRandomBipolar));
        ours.push_back(draws);
    }
    // The low 23 bits become the mantissa of a float in [2, 4), and subtracting 3 gives [-1, 1).
    // From seed 1, x is 1103947680, its low bits are 5040032, and the first draw is about 3.2016 -
    // 3 = 0.2016. Odd draws are mapped to [0, 1) by (r + 1) × 0.5.
    const std::vector<std::string> python = zt::pythonMap(
        "    import struct\n"
        "    x = int(b.decode())\n"
        "    out = b''\n"
        "    for i in range(4):\n"
        "        x = (x * 196314165 + 907633515) & 0xFFFFFFFF\n"
        "        r = struct.unpack('<f', struct.pack('<I', (x & 0x7FFFFF) | 0x40000000))[0] - 3\n"
        "        out += struct.pack('<f', (r + 1) * 0.5 if i % 2 else r)\n"
        "    return out\n",
        inputs);
    ASSERT_EQ(python.size(), seeds.size());
    for (size_t s = 0; s < seeds.size(); ++s) {
        // Four packed floats of 4 bytes each; the assertion stops the test before the copies below
        // could read past a shorter answer.
        ASSERT_EQ(python[s].size(), 16u);
        for (int i = 0; i < 4; ++i) {
            float want;
            // Copying the bytes keeps the exact bit pattern, so the comparison needs no tolerance
            // for decimal printing.
            std::memcpy(&want, python[s].data() + 4 * i, 4);
            EXPECT_EQ(ours[s][size_t(i)], want) << "seed " << seeds[s] << " draw " << i;
            if (i % 2) {
                EXPECT_TRUE(want >= 0.0f && want < 1.0f);
            }
        }
    }
}

TEST(ExternalSource, GenerateAllocatesNothing)
{
    Source source = makeSource(BExtMod::kPitchBend);
    source.writeAtTick(0.5f, 7);
    // A stack array is used because the vector in runExternalSource would itself allocate and be
    // counted.
    float out[32];
    zt::CountAllocations counter;
    // The first block applies the pending change at tick 7 and the second runs with nothing
    // pending, so both cases are counted.
    source.generate(out, 32);
    source.generate(out, 32);
    EXPECT_EQ(counter.count(), 0);
}
