// LM-4 pads as target zones, from kit lines: the sample found by file name
// only, one-key and full-velocity defaults, the gain pairs' volume and pan,
// the exclusive group, and lines that give no zone.

#include "sampleimport/formats/lm4/lm4_zone.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/support/tests/assert_recorder.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex {
namespace {

// Fields 0 .. 14 of a pad line as the driver splits it at ",".
StringVector lm4Line(const std::u16string& line)
{
    StringVector fields(1);
    for (char16_t c : line) {
        if (c == u',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

class LM4Zone : public ::testing::Test {
protected:
    void SetUp() override
    {
        waves.Set(0, u"/kit/Snare.wav", u"Snare", 0, u"");
        waves.Set(1, u"/kit/Kick.wav", u"Kick", 1, u"");
    }
    CZantrelStruct convert(const std::u16string& line)
    {
        CZantrelStruct zone;
        EXPECT_EQ(GetLM4Params(zone, lm4Line(line), waves), 2) << std::string(line.begin(), line.end());
        return zone;
    }
    CWaveMap waves;
    test::AssertRecorder reports;
};

TEST_F(LM4Zone, SampleStartRangesAndEnvelope)
{
    const CZantrelStruct zone = convert(u"x,120,x,36,x,Kick.wav,0,0,0,0,1.0,1.0,0,1,x");
    EXPECT_EQ(zone.sampleFile, u"/kit/Kick.wav");
    EXPECT_EQ(zone.sample.csoIndex, 1);
    EXPECT_EQ(zone.sample.name, u"/kit/Kick");
    EXPECT_EQ(zone.sample.sampleStart, 120);
    EXPECT_EQ(zone.sample.rootKey, 36);
    EXPECT_EQ(zone.sample.lowKey, 36);
    EXPECT_EQ(zone.sample.highKey, 36);
    EXPECT_EQ(zone.sample.lowVelocity, 0);
    EXPECT_EQ(zone.sample.highVelocity, 127);
    EXPECT_EQ(zone.ampEnvIntensity, 127);
    EXPECT_FLOAT_EQ(zone.ampRelease, 10.0f);
    // Field 12 of 0 keeps the group and the voice limit whatever field 13 says.
    EXPECT_EQ(zone.exclusiveClass, -1);
    EXPECT_EQ(zone.maxVoices, 32);
    EXPECT_EQ(zone.monoMode, 0);

    const CZantrelStruct ranged = convert(u"x,0,x,38,x,Snare.wav,3,100,30,40,1.0,1.0,3,1,x");
    EXPECT_EQ(ranged.sample.lowKey, 30);
    EXPECT_EQ(ranged.sample.highKey, 40);
    EXPECT_EQ(ranged.sample.lowVelocity, 0);
    EXPECT_EQ(ranged.sample.highVelocity, 100);
    EXPECT_EQ(ranged.exclusiveClass, 3);
    EXPECT_EQ(ranged.maxVoices, 1);
    EXPECT_EQ(ranged.monoMode, 1);
    EXPECT_EQ(convert(u"x,0,x,38,x,Snare.wav,4,100,30,40,1.0,1.0,2,4,x").sample.lowVelocity, 4);
}

TEST_F(LM4Zone, GainPairsGiveVolumeAndPan)
{
    struct Case {
        const char16_t* left;
        const char16_t* right;
        float volume;
        int32_t pan;
    };
    // The default pan 0 stays where the levels have opposite signs.
    for (const Case& c : { Case { u"0.5", u"0.5", -6.0f, 0 }, Case { u"1.0", u"0.5", 3.0f, 7 },
             Case { u"2.0", u"0.5", 12.0f, 0 }, Case { u"0.01", u"0.01", -96.0f, 0 }, Case { u"1.0", u"1.0", 0.0f, 0 },
             Case { u"0", u"0", 0.0f, 0 }, Case { u"4.0", u"2.0", 15.0f, 63 }, Case { u"0.5", u"0.25", -3.0f, 7 } }) {
        const CZantrelStruct zone = convert(u"x,0,x,36,x,Kick.wav,0,0,0,0," + std::u16string(c.left) + u","
            + std::u16string(c.right) + u",0,0,x");
        EXPECT_FLOAT_EQ(zone.zoneVolume, c.volume) << std::string(c.left, c.left + 4);
        EXPECT_EQ(zone.pan, c.pan) << std::string(c.left, c.left + 4);
    }
}

TEST_F(LM4Zone, PadsWithoutAnExtractedSampleGiveNoZone)
{
    test::WriterRecord record;
    test::RecordingWriter writer(record);
    EXPECT_EQ(AddLM4Sample(writer, lm4Line(u"x,0,x,36,x,Kick.wav,0,0,0,0,1,1,0,0,x"), waves), 2);
    ASSERT_EQ(record.zones.size(), 1u);
    EXPECT_EQ(record.zones[0].sampleFile, u"/kit/Kick.wav");
    // Another case, a path around the name, an empty name, a short line.
    for (const std::u16string line : { u"x,0,x,36,x,kick.wav,0,0,0,0,1,1,0,0,x",
             u"x,0,x,36,x,../kit/Kick.wav,0,0,0,0,1,1,0,0,x", u"x,0,x,36,x,,0,0,0,0,1,1,0,0,x",
             u"x,0,x,36,x,Kick.wav,0,0,0,0,1,1,0,0" })
        EXPECT_EQ(AddLM4Sample(writer, lm4Line(line), waves), 1) << std::string(line.begin(), line.end());
    EXPECT_EQ(record.zones.size(), 1u);
}

} // namespace
} // namespace morvex
