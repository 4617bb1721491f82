// Filter objects: every class without a DSP core built in a slot and copied
// for a voice, the filter base's cleared state, the equaliser bands and the
// phaser's constants against python3's single-precision packing.
#include "engine/filters/filter_eq.h"
#include "engine/filters/filter_poles.h"
#include "engine/filters/filter_special.h"

#include "engine/model/tests/sound_obj_test_support.h"
#include "python_oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Filters = soundobjtest::GlobalPools;

// Takes the base class by const reference, so this one function can check all sixteen classes of
// the sweep below.
void expectClearedFilterBase(const BFilterBase_MF& filter)
{
    EXPECT_EQ(filter.cutoffModBuffer, nullptr);
    EXPECT_EQ(filter.resonanceModBuffer, nullptr);
    EXPECT_FALSE(filter.cutoffModStatic);
    EXPECT_EQ(filter.cutoffTarget, 0.0f);
    EXPECT_EQ(filter.resonanceTarget, 0.0f);
    EXPECT_EQ(filter.cutoffGlideCurrent, 0.0f);
    EXPECT_EQ(filter.cutoffGlideTarget, 0.0f);
    EXPECT_EQ(filter.inputChannelCount, 2) << "the effect base comes first";
    // Compared with the fixture's own constant, so the expected count follows it if that number
    // changes.
    EXPECT_EQ(filter.busBuffers.elementCount(), Filters::kThreads);
}

} // namespace

TEST_F(Filters, EveryFilterClassWithoutACore)
{
    // The lambda has no parameter, only a template argument: sweep tells it the class through the
    // type alone. A new filter class is covered by adding it to this list.
    soundobjtest::sweep<BFilter1PoleLP, BFilter1PoleHP, BFilter2PoleBP, BFilter2PoleLP, BFilter2PoleHP,
                        BFilter4PoleLP, BFilter4PoleHP, BFilter4PoleBP, BFilterVowelA, BFilterVowelB,
                        BFilter4PoleBR, BFilter6PoleLP, BFilterLadder_legacy, BFilterVelkor, BFilterVersatile,
                        BFilterPhaser>(
        []<class T>() { soundobjtest::expectSlotAndCloneBehaviour<T>(expectClearedFilterBase); });

    // Generic because the three equalisers are separate types; the loop over eq.bands visits
    // however many bands the given class has.
    auto bands = [](const auto& eq) {
        EXPECT_EQ(eq.stateWord, 0);
        EXPECT_EQ(eq.outputGain, 1.0f);
        for (const BEQBand& band : eq.bands) {
            EXPECT_EQ(band.bandSampleRate, 44100.0f);
            // The three applied values start at -1 and not at 0, so a band that was merely
            // zero-filled fails here.
            EXPECT_EQ(band.frequencyApplied, -1.0f);
            EXPECT_EQ(band.bandwidthApplied, -1.0f);
            EXPECT_EQ(band.gainApplied, -1.0f);
            // One element stands for the whole array; the others are not compared.
            EXPECT_EQ(band.channelState[15][3], 0.0f);
            EXPECT_EQ(band.modInputs[2].buffer, nullptr);
        }
    };
    // Captures by reference to reach the local lambda bands; the first sweep needs no capture
    // because its check is a namespace function.
    soundobjtest::sweep<BEQ1Band, BEQ2Band, BEQ3Band>(
        [&]<class T>() { soundobjtest::expectSlotAndCloneBehaviour<T>(bands); });
    // Holds the constant and the real array length together at compile time: changing one without
    // the other stops the build.
    static_assert(BEQ2Band::kBandCount == 2 && std::extent_v<decltype(BEQ2Band::bands)> == 2);
}

TEST_F(Filters, ChannelStatesAndVersatileFlagsStartCleared)
{
    BSoundObjSlot sixPole, fourPoleBR, versatile;
    sixPole.create<BFilter6PoleLP>();
    fourPoleBR.create<BFilter4PoleBR>();
    versatile.create<BFilterVersatile>();
    // The slot hands out its object through a more general type. Each cast is valid only while it
    // names the class given to create for the same slot.
    const auto& six = static_cast<const BFilter6PoleLP&>(*sixPole.object);
    const auto& br = static_cast<const BFilter4PoleBR&>(*fourPoleBR.object);
    const auto& v = static_cast<const BFilterVersatile&>(*versatile.object);
    EXPECT_EQ(six.channelState[15][1][5], 0.0f);
    EXPECT_EQ(br.channelHistory[15][7], 0.0f);
    // sizeof does not evaluate its operand, so these two checks fix the element types without
    // reading the object: float for the history, double for the coefficients.
    static_assert(sizeof br.channelHistory[0][0] == sizeof(float), "float state in both four-pole families");
    static_assert(sizeof br.sections[0].b0 == sizeof(double));
    EXPECT_EQ(br.sections[1].b0, 0.0) << "coefficients start at zero";
    // Walks over addresses, so the members themselves are examined and a failure in one input does
    // not hide the others.
    for (const BFilterModInput* input : {&v.shiftMod, &v.typeMod, &v.amountMod}) {
        EXPECT_EQ(input->buffer, nullptr);
        EXPECT_FALSE(input->constant);
    }
    EXPECT_EQ(v.compensationGain, 0.0f);
}

TEST_F(Filters, VersatileSectionModesCrossfadeLowBandHigh)
{
    // One input and the weights expected from it. In each row the three weights add up to 1, and
    // stored is x limited to 0 .. 1.
    struct Row {
        float x;
        float lp, bp, hp;
        float stored;
    };
    // Below 0.5 low fades into band: 0.25 gives 1 - 2 * 0.25 = 0.5 low and 0.5 band. Above it band
    // fades into high: 0.75 gives 2 - 1.5 = 0.5 band and 1.5 - 1 = 0.5 high. The last two rows lie
    // outside the range: -3 acts as 0 and 2 as 1.
    const Row rows[] = {
        {0.25f, 0.5f, 0.5f, 0.0f, 0.25f}, {0.75f, 0.0f, 0.5f, 0.5f, 0.75f}, {0.5f, 0.0f, 1.0f, 0.0f, 0.5f},
        {0.0f, 1.0f, 0.0f, 0.0f, 0.0f},   {-3.0f, 1.0f, 0.0f, 0.0f, 0.0f},  {2.0f, 0.0f, 0.0f, 1.0f, 1.0f},
    };
    BSoundObjSlot slot;
    slot.create<BFilterVersatile>();
    auto& v = static_cast<BFilterVersatile&>(*slot.object);
    for (const Row& row : rows) {
        for (int32_t section = 0; section < 3; ++section) {
            // No row stores -1, so this marker shows whether a call wrote the parameter.
            v.modeParameter[section] = -1.0f;
            v.setSectionMode(section, row.x, false);
            EXPECT_EQ(v.modeParameter[section], -1.0f) << "kept without the flag";
            v.setSectionMode(section, row.x, true);
            EXPECT_EQ(v.modeParameter[section], row.stored);
            // Each section owns three neighbouring weights in the order low, band, high; section 2
            // starts at index 6. They are read only after the call with the flag set, so the loop
            // does not show what the call without it does to them.
            const float* w = v.modeWeights + 3 * section;
            EXPECT_FLOAT_EQ(w[0], row.lp) << row.x;
            EXPECT_FLOAT_EQ(w[1], row.bp) << row.x;
            EXPECT_FLOAT_EQ(w[2], row.hp) << row.x;
        }
    }
    // Gives section 0 a low weight of 0.5. Had the next call landed there, 0.75 would have turned
    // it into 0.
    v.setSectionMode(0, 0.25f, true);
    v.setSectionMode(3, 0.75f, true);
    EXPECT_EQ(v.modeWeights[0], 0.5f) << "a section outside 0 .. 2 changes nothing";
}

TEST_F(Filters, PhaserConstantsAreTheSinglePrecisionSeries)
{
    BSoundObjSlot slot;
    slot.create<BFilterPhaser>();
    const auto& phaser = static_cast<const BFilterPhaser&>(*slot.object);
    // Python divides in double precision and pack rounds once to a little-endian float. The first
    // seven are 1/n! for n = 2 to 8.
    const std::vector<std::string> expressions = {"struct.pack('<f', 1/2)",
                                                  "struct.pack('<f', 1/6)",
                                                  "struct.pack('<f', 1/24)",
                                                  "struct.pack('<f', 1/120)",
                                                  "struct.pack('<f', 1/720)",
                                                  "struct.pack('<f', 1/5040)",
                                                  "struct.pack('<f', 1/40320)",
                                                  "struct.pack('<f', __import__('math').log(2))",
                                                  "struct.pack('<f', 2*__import__('math').log(2))"};
    const std::vector<std::string> expected = zt::pythonBytes(expressions);
    // Must keep the order of the expressions, since the loop pairs the two lists by index.
    const float ours[9] = {phaser.expSeries[0], phaser.expSeries[1], phaser.expSeries[2],
                           phaser.expSeries[3], phaser.expSeries[4], phaser.expSeries[5],
                           phaser.expSeries[6], phaser.ln2,          phaser.twoLn2};
    // Stops the test here on a short answer, because the loop would otherwise index past the end
    // of expected.
    ASSERT_EQ(expected.size(), 9u);
    for (int i = 0; i < 9; ++i) {
        // Comparing bytes demands equality to the last bit, and the hex form keeps a failure
        // readable. The raw copy matches the '<f' layout on a little-endian machine.
        std::string bytes(4, '\0');
        std::memcpy(bytes.data(), &ours[i], 4);
        EXPECT_EQ(zt::toHex(bytes), zt::toHex(expected[size_t(i)])) << expressions[size_t(i)];
    }
    EXPECT_EQ(phaser.channelState[15][3], 0.0f);
}
