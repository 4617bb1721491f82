#include "sf2_test_support.h"

#include "sampleimport/formats/sf2/sf2_samples.h"
#include "sampleimport/formats/sf2/sf2_zone.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/file_access.h"

namespace morvex {
namespace {

using test::LoadedImage;

const CMod* findMod(const CZantrelStruct& zone, int32_t source, int32_t target)
{
    for (int32_t i = 0; i < zone.modCount; ++i)
        if (zone.mods[std::size_t(i)].source == source && zone.mods[std::size_t(i)].target == target)
            return &zone.mods[std::size_t(i)];
    return nullptr;
}

TEST(Sf2Mods, GeneratorsBecomeRoutings)
{
    // Pitch depths stay in cents, the unit the writer reads a pitch amount
    // in (amount / 1200 octaves), on the standard's ±12000; the cutoff and
    // volume depths go onto ±127.
    struct Case {
        int32_t generator;
        int32_t value;
        int32_t source; // 0: no routing beside the wheel's
        int32_t target;
        int32_t amount;
        int32_t amountMin;
        int32_t amountSpan;
    };
    const Case cases[] = {
        { 6, 1200, 7, 4, 1200, -12000, 24001 }, // vibrato LFO → pitch, one octave
        { 6, 10, 7, 4, 10, -12000, 24001 },     // a vibrato of 10 cents stays
        { 13, -960, 8, 2, -126, -127, 255 },    // single-precision product just above -127
        { 5, -12000, 8, 4, -12000, -12000, 24001 },
        { 7, -1190, 10, 4, -1190, -12000, 24001 }, // the envelope, an octave down
        { 10, 2400, 8, 1, 25, -127, 255 },
        { 10, 50, 0, 0, 0, 0, 0 }, // truncates to 0
        { 0, 0, 0, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SoundFontGenerators g {};
        g[std::size_t(c.generator)] = c.value;
        CZantrelStruct zone;
        EXPECT_EQ(SetSoundFontMods(zone, g), 2);
        const CMod* wheel = findMod(zone, 2, 15);
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(wheel->amount, 6);
        if (c.source == 0) {
            EXPECT_EQ(zone.modCount, 1) << c.generator << " = " << c.value;
            continue;
        }
        EXPECT_EQ(zone.modCount, 2);
        const CMod* routing = findMod(zone, c.source, c.target);
        ASSERT_NE(routing, nullptr) << c.generator;
        EXPECT_EQ(routing->amount, c.amount) << c.generator;
        EXPECT_EQ(routing->amountMin, c.amountMin) << c.generator;
        EXPECT_EQ(routing->amountSpan, c.amountSpan) << c.generator;
    }
}

TEST(Sf2Mods, SustainCentibelsBecomeTheLinearLevelTheEnvelopeReads)
{
    // The writer hands ampSustain / 127 to the envelope as its linear level:
    // 127 × 10^(-c / 200), rounded.
    const std::pair<int32_t, int32_t> cases[] = {
        { 0, 127 }, { -50, 127 }, { 60, 64 }, { 250, 7 }, { 328, 3 }, { 480, 1 }, { 482, 0 }, { 1000, 0 }, { 1440, 0 },
    };
    for (const auto& [centibels, level] : cases)
        EXPECT_EQ(SoundFontSustainLevel(centibels), level) << centibels << " cB";
}

class Sf2Zone : public ::testing::Test {
protected:
    void SetUp() override
    {
        ByteArray image;
        ASSERT_EQ(SoundFontToWAV(test::u16(test::madeBank("zones.sf2")), image, test::u16(folder.path()), {},
                                 waveMap, 198, u"zones", {}, results),
                  2);
    }

    int32_t translate(int32_t preset, const SoundFontRectangle& rectangle, CZantrelStruct& zone)
    {
        const auto table = test::mapPreset(*loaded.bank, preset);
        return GetSoundFontParams(zone, *loaded.bank, *table, waveMap, rectangle);
    }

    zt::TempDir folder;
    CWaveMap waveMap;
    SamplerObjectList results;
    LoadedImage loaded { test::madeBank("zones.sf2") };
};

TEST_F(Sf2Zone, GeneratorCases)
{
    std::vector<CZantrelStruct> zones(12);
    for (int32_t i = 0; i < 12; ++i) {
        ASSERT_EQ(translate(0, { 0, 10 * i, 10 * i + 9, 0, 127 }, zones[std::size_t(i)]), 2) << i;
        EXPECT_EQ(zones[std::size_t(i)].sample.lowKey, 10 * i);
        EXPECT_EQ(zones[std::size_t(i)].sample.highKey, 10 * i + 9);
    }
    const CZantrelStruct defaults;
    // Cutoff 13500: no filter, whatever Q, filter-envelope amount and times say.
    EXPECT_EQ(zones[0].filterOn, 0);
    EXPECT_EQ(zones[0].filterEnvOn, 0);
    EXPECT_EQ(zones[0].filterResonance, defaults.filterResonance);
    EXPECT_EQ(zones[0].filterCutoff, defaults.filterCutoff);
    EXPECT_EQ(zones[0].filterAttack, defaults.filterAttack);
    EXPECT_EQ(zones[0].velToFilter, defaults.velToFilter);
    EXPECT_EQ(zones[1].filterOn, 1);
    EXPECT_EQ(zones[1].filterCutoff, 440);
    EXPECT_EQ(zones[1].velToFilter, 30);
    EXPECT_EQ(zones[2].filterCutoff, 880);
    EXPECT_FLOAT_EQ(zones[3].zoneVolume, -10.0f); // 150 cB read as 150 / 15 dB
    EXPECT_EQ(zones[4].ampSustain, 0);            // 1440 clamped to 1000 first
    EXPECT_EQ(zones[5].ampSustain, 127);          // no attenuation: full level
    EXPECT_FLOAT_EQ(zones[6].ampRelease, 0.5f);
    EXPECT_EQ(zones[7].pan, 101); // 400 × 0.254, a mono sample keeps its pan
    EXPECT_EQ(zones[7].sample.loopCount, 1);
    EXPECT_EQ(zones[7].sample.loopMode, 2);
    EXPECT_EQ(zones[7].sample.loopStart, 50);
    EXPECT_EQ(zones[7].sample.loopEnd, 149);
    EXPECT_EQ(zones[8].sample.loopCount, 0); // sampleModes 2 is no loop
    EXPECT_EQ(zones[8].sample.loopMode, 0);
    EXPECT_EQ(zones[9].sample.loopEnd, 50); // 149 - 120 lies before the loop start
    // No filter, but the pitch follows the modulation envelope: the routing
    // gets the envelope's own stages (a quick rise and fall to sustain 0),
    // not the model's default envelope, which would hold it up.
    EXPECT_EQ(zones[10].filterOn, 0);
    const CMod* pitchEnvelope = findMod(zones[10], 10, 4);
    ASSERT_NE(pitchEnvelope, nullptr);
    EXPECT_EQ(pitchEnvelope->amount, 1191);
    // (Finalize keeps whole milliseconds.)
    EXPECT_NEAR(zones[10].filterAttack, ToTime(-8857, 206), 0.001);
    EXPECT_NEAR(zones[10].filterDecay, ToTime(-4604, 206), 0.001);
    EXPECT_EQ(zones[10].filterSustain, 0);
    EXPECT_NEAR(zones[10].filterRelease, ToTime(-12000, 206), 0.001);
    // A filter whose envelope keeps the standard's attack, decay and
    // sustain: it stands at its full level while the key is down. Its attack
    // of under a millisecond is kept at one, which the writer writes (an
    // envelope left with no attack at full sustain is one it leaves out).
    EXPECT_EQ(zones[11].filterOn, 1);
    EXPECT_EQ(zones[11].filterEnvOn, 1);
    EXPECT_EQ(zones[11].filterEnvIntensity, 35); // 3375 cents × 127 / 12000
    EXPECT_EQ(zones[11].filterSustain, 127);
    EXPECT_FLOAT_EQ(zones[11].filterAttack, 0.001f);
    EXPECT_EQ(zones[11].filterDecay, 0.0f);

    for (const CZantrelStruct& zone : zones) {
        EXPECT_EQ(zone.sampleFile, waveMap.Get(0, CWaveMap::kName));
        EXPECT_EQ(zone.sample.name, u"Mono");
        EXPECT_EQ(zone.sample.sampleEnd, 200);
        EXPECT_EQ(zone.velToVolume, 64);
    }
}

TEST_F(Sf2Zone, StereoVelocityAndMissingFiles)
{
    // The left half plays the joined file without pan; the right half has no
    // file of its own.
    CZantrelStruct left;
    ASSERT_EQ(translate(1, { 0, 0, 127, 0, 127 }, left), 2);
    EXPECT_EQ(left.sample.channels, 2);
    EXPECT_EQ(left.pan, 0);
    EXPECT_EQ(left.sample.csoIndex, 1);
    EXPECT_EQ(left.sample.csoIndex2, 2);
    CZantrelStruct right;
    EXPECT_EQ(translate(1, { 1, 0, 127, 0, 127 }, right), 1);

    CZantrelStruct one;
    ASSERT_EQ(translate(2, { 0, 0, 127, 1, 1 }, one), 2);
    EXPECT_EQ(one.sample.lowVelocity, 0);
    CZantrelStruct two;
    ASSERT_EQ(translate(2, { 0, 0, 127, 2, 127 }, two), 2);
    EXPECT_EQ(two.sample.lowVelocity, 2);

    ASSERT_TRUE(KillFile(waveMap.Get(0, CWaveMap::kName)));
    CZantrelStruct missing;
    EXPECT_EQ(translate(0, { 0, 0, 9, 0, 127 }, missing), 1);
    EXPECT_EQ(missing.sampleFile, waveMap.Get(0, CWaveMap::kName));
}

} // namespace
} // namespace morvex
