// Fantom tone values over the sound files make_svd.py builds: patch "Duo"
// (two tones on one sample set, split at key 60) and the rhythm kit's
// waves; its copy "window.svd" plays the patch without velocity control.

#include "sampleimport/formats/fantom/fantom_tone.h"
#include "sampleimport/formats/roland/fantom_files.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>
#include <vector>

namespace morvex::test {
namespace {

namespace fs = std::filesystem;

class FantomTone : public ::testing::Test {
protected:
    void SetUp() override
    {
        const zt::CommandResult made = zt::runCommand(
            "python3 '" + (zt::testDataDir() / "make_svd.py").string() + "' '" + dir_.path().string() + "' 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_TRUE(LoadFile(u16(dir_.path() / "FANTOM" / "fangsnd.svd"), bytes_));
        ASSERT_TRUE(LoadFile(u16(dir_.path() / "FANTOM" / "window.svd"), window_));
    }

    // Tone t of patch "Duo" over a program model filled from the patch.
    static CZantrelStruct duoTone(const ByteArray& file, int32_t t)
    {
        const int32_t patch = GetFantomPatchLoc(file, 4);
        CZantrelStruct tone;
        GetFantomPatchParams(file, patch, 464, tone);
        EXPECT_EQ(GetToneParams(file, patch, patch + 250 + 99 * t, 0, 464, tone), kFantomToneDone);
        return tone;
    }
    static std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> routings(const CZantrelStruct& m)
    {
        std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>> out;
        for (int32_t i = 0; i < m.modCount; ++i)
            out.emplace_back(m.mods[i].target, m.mods[i].source, m.mods[i].amount, m.mods[i].source2,
                             m.mods[i].amount2);
        return out;
    }

    zt::TempDir dir_;
    ByteArray bytes_;
    ByteArray window_;
};

TEST_F(FantomTone, PatchTonesTakeTheirRangesLevelsAndKeyTracking)
{
    const CZantrelStruct low = duoTone(bytes_, 0);
    const CZantrelStruct high = duoTone(bytes_, 1);
    EXPECT_EQ(low.paramsApplied, 1);
    EXPECT_EQ(std::make_tuple(low.sample.lowKey, low.sample.highKey, low.sample.lowVelocity, low.sample.highVelocity),
              std::make_tuple(0, 59, 1, 100));
    EXPECT_EQ(std::make_tuple(high.sample.lowKey, high.sample.highKey, high.sample.lowVelocity,
                              high.sample.highVelocity),
              std::make_tuple(60, 127, 30, 127));
    // Level 127 is exactly 0 dB in single precision, 0 is -96 dB.
    EXPECT_EQ(low.zoneVolume, 0.0f);
    EXPECT_EQ(high.zoneVolume, -96.0f);
    // Key tracking 32 is 100 percent; 0 switches it off.
    EXPECT_EQ(std::make_tuple(low.keyTracking, low.keyTrackingPercent), std::make_tuple(1, 100));
    EXPECT_EQ(std::make_tuple(high.keyTracking, high.keyTrackingPercent), std::make_tuple(0, 0));
    // The amplitude envelope: its third level is the sustain, its peak 127.
    EXPECT_EQ(low.ampSustain, 100);
    EXPECT_EQ(low.ampEnvIntensity, 127);
    EXPECT_EQ(low.ampEnvOn, 1);
    EXPECT_EQ(low.flexEnv[CZantrelStruct::kVolumeEnv].levels[3], 100);
    EXPECT_EQ(low.flexEnv[CZantrelStruct::kVolumeEnv].levels[0], 0);
}

TEST_F(FantomTone, ModulationsSkipNeutralValuesAndSourcesWithoutCode)
{
    // Tone 0: 102 at 0 (amount -64, filter switched on), 120 at 127 (63),
    // matrix slot 0 controller 1 to pan (100 - 64) and to LFO 1 pitch
    // depth as a second amount (80 - 64). Slot 1's source has no code.
    const CZantrelStruct low = duoTone(bytes_, 0);
    using Routing = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>;
    EXPECT_EQ(routings(low), (std::vector<Routing> { { 21, 1, -64, 0, 0 }, { 5, 1, 63, 0, 0 },
                                                     { 3, 2, 36, 0, 0 }, { 4, 2, 0, 7, 16 } }));
    EXPECT_EQ(low.filterOn, 1);
    EXPECT_EQ(low.mods[0].amountMin, -63);
    EXPECT_EQ(low.mods[0].amountSpan, 127);
    // Tone 1: every fixed value neutral, its matrix slots without effect
    // (the velocity window needs the patch without velocity control).
    const CZantrelStruct high = duoTone(bytes_, 1);
    EXPECT_TRUE(routings(high).empty());
    EXPECT_EQ(high.filterOn, 0);
}

TEST_F(FantomTone, WithoutVelocityControlTheWindowBecomesAModulation)
{
    const CZantrelStruct high = duoTone(window_, 1);
    EXPECT_EQ(std::make_tuple(high.sample.lowVelocity, high.sample.highVelocity, high.fadeLowVelo, high.fadeHighVelo),
              std::make_tuple(0, 127, 0, 0));
    ASSERT_EQ(high.modCount, 1);
    const CMod& m = high.mods[0];
    EXPECT_EQ(std::make_tuple(m.target, m.source, m.amount, m.amountMin, m.amountSpan),
              std::make_tuple(2, 2, 127, -127, 255));
    EXPECT_EQ(m.hasBreakpoints, 1);
    EXPECT_EQ(m.breakpoints, (std::array<int32_t, 4> { 30, 127, 0, 0 }));
    // Tone 0 has no window entry but spans every velocity too.
    const CZantrelStruct low = duoTone(window_, 0);
    EXPECT_EQ(std::make_tuple(low.sample.lowVelocity, low.sample.highVelocity), std::make_tuple(0, 127));
}

TEST_F(FantomTone, RhythmWavesTakeTheirRootKeyFromTheSampleSetKey)
{
    const int32_t kit = GetFantomRhythmLoc(bytes_, 0);
    const auto key = [&](int32_t k) { return kit + 176 + 122 * k; };
    struct Case {
        int32_t key;
        int32_t slot;
        int32_t root;
    };
    // Key 5: group 3 at 64 + 64 - 68; key 1: group 3 at 4 + 64 - 68; key 0:
    // group 2 keeps the program's root key.
    for (const Case& c : { Case { 5, 0, 60 }, Case { 1, 1, 0 }, Case { 0, 0, 48 } }) {
        CZantrelStruct tone;
        tone.sample.rootKey = 48;
        EXPECT_EQ(GetToneParams(bytes_, kit, key(c.key), c.slot, 465, tone), kFantomToneDone);
        EXPECT_EQ(tone.sample.rootKey, c.root) << c.key;
        EXPECT_EQ(std::make_tuple(tone.sample.lowKey, tone.sample.highKey), std::make_tuple(0, 127));
        EXPECT_EQ(tone.keyTracking, 0);
    }
    CZantrelStruct wave;
    GetToneParams(bytes_, kit, key(5), 0, 465, wave);
    EXPECT_EQ(std::make_tuple(wave.sample.lowVelocity, wave.sample.highVelocity), std::make_tuple(10, 90));
    EXPECT_EQ(wave.zoneVolume, 0.0f);
    // The key-follow decay reads 0 (no field in the table): amount -16.
    const CMod* decay = wave.GetModFromBoth(6, 6);
    ASSERT_NE(decay, nullptr);
    EXPECT_EQ(decay->amount, -16);
}

TEST_F(FantomTone, ToneBlocksOutsideThePatchReadNothing)
{
    const int32_t patch = GetFantomPatchLoc(bytes_, 4);
    for (int32_t block : { patch + 250 + 99 * 4, patch + 250 + 1, patch })
        {
            CZantrelStruct tone;
            EXPECT_EQ(GetToneParams(bytes_, patch, block, 0, 464, tone), kFantomToneOutside) << block;
            EXPECT_EQ(tone.modCount, 0);
        }
    CZantrelStruct wave;
    EXPECT_EQ(GetToneParams(bytes_, patch, patch, 4, 465, wave), kFantomToneOutside);
}

TEST_F(FantomTone, ModulationCodes)
{
    for (const auto& [fantom, target] : std::vector<std::pair<int32_t, int32_t>> {
             { 0, 0 }, { 1, 2 }, { 2, 258 }, { 95, 351 }, { 96, 4 }, { 99, 3 }, { 104, 0 }, { 109, 9 }, { 110, 0 },
             { -1, 0 } })
        EXPECT_EQ(FantomModSrcType(fantom), target) << fantom;
    using Dest = std::tuple<int32_t, int32_t, int32_t>;
    for (const auto& [fantom, target, secondary] : std::vector<Dest> {
             { 1, 4, 0 }, { 6, 0, 0 }, { 9, 4, 7 }, { 16, 3, 8 }, { 27, 7, 0 }, { 28, 0, 0 }, { -3, 0, 0 } }) {
        int32_t second = -1;
        EXPECT_EQ(FantomModDestType(fantom, second), target) << fantom;
        EXPECT_EQ(second, secondary) << fantom;
    }
}

} // namespace
} // namespace morvex::test
