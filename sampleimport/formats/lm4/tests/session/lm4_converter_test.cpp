// LM-4 kits converted through the session entry: which lines are pads,
// each sample located once, one zone per pad, the instrument's name and
// folder, the progress texts, and kits that write nothing.

#include "sampleimport/formats/lm4/tests/session/kit_session.h"

#include <algorithm>

namespace morvex::test {
namespace {

class LM4Converter : public KitSession {};

// Fields: 0 -, 1 start, 2 -, 3 root, 4 -, 5 file, 6-7 velocities, 8-9 keys,
// 10-11 gains, 12 group, 13 voices, 14 -.
constexpr const char* kKit = "LM4 Kit|v1|Samples\\|"
                             "0,0,0,36,0,kick.wav,1,127,36,36,1,1,0,1,0|"
                             "0,0,0,38,0,snare.wav,1,100,38,40,1,1,0,1,0|"
                             "0,0,0,36,0,kick.wav,101,127,41,41,1,1,0,1,0|"
                             "0,0,0,50,0,tom.wav,1,127,50,50,1,1,0,1|"
                             "0,0,0,51,0,hat.wav,1,127,51,51,1,1,0,1,0,0";

TEST_F(LM4Converter, PadLinesBecomeZonesOverSamplesLocatedOnce)
{
    // The single quotes keep the shell from reading the kit's "|" as pipes and its "\" as an
    // escape.
    build(std::string("lm4 ") + data() + " '" + kKit + "'");
    const Program program = convert(dataDir() / "kit.txt", 281, "Kit A");
    const std::string samples = (dataDir() / "Samples").string();
    ASSERT_EQ(located().size(), 2u) << "lines of 14 and 16 fields are not pads; kick.wav once";
    // The kit text says "Samples\", so the "/" in the expected path also checks that the separator
    // is translated.
    EXPECT_EQ(utf8(located()[0].c_str()), samples + "/kick.wav");
    EXPECT_EQ(utf8(located()[1].c_str()), samples + "/snare.wav");

    const WriterRecord& record = writer();
    EXPECT_EQ(record.sourceType, 281);
    ASSERT_EQ(record.waves.size(), 2u);
    // Waves are numbered from 0, so the second distinct sample carries 1.
    EXPECT_EQ(record.waves[1].number, 1);
    ASSERT_EQ(record.zones.size(), 3u) << "both kick lines get zones";
    EXPECT_EQ(record.zones[0].sample.lowKey, 36);
    EXPECT_EQ(record.zones[1].sample.lowKey, 38);
    EXPECT_EQ(record.zones[1].sample.highKey, 40);
    // A low velocity below 4 would be stored as 0; 101 is kept, which tells this second kick pad
    // from the first.
    EXPECT_EQ(record.zones[2].sample.lowVelocity, 101);
    EXPECT_EQ(record.zones[0].sampleFile, record.zones[2].sampleFile);
    ASSERT_EQ(record.programNames.size(), 1u);
    EXPECT_EQ(utf8(record.programNames[0].c_str()), "Kit A") << "named after the destination folder";
    EXPECT_EQ(utf8(record.programFolders[0].c_str()), (out() / "Kit A").string());
    ASSERT_EQ(program.items.size(), 1u);
    EXPECT_EQ(program.items[0].path, (out() / "Kit A" / "Kit A.zqi").string());

    // The first text still carries the source file's name; the others follow the switch to the
    // destination folder's name.
    for (const std::string step : { "\"kit\"; reading LM-4 file...", "\"Kit A\"; referencing samples from source...",
                                    "\"Kit A\"; parsing LM-4 sample references...",
                                    "\"Kit A\"; creating and writing Zantrel file..." })
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Converting " + step), texts.end()) << step;
}

// Each case ends at a different point: before the pads are collected, after the sample loop found
// nothing to do, and inside that loop at the first reference.
TEST_F(LM4Converter, KitsThatWriteNothing)
{
    struct Case {
        const char* what;
        const char* lines;
        int32_t locatorAnswer;
        std::size_t locates;
    };
    // The last case uses the full kit with two distinct samples, yet expects a single request: an
    // answer other than 2 ends the conversion at once.
    for (const Case& c : { Case { "fewer than three lines", "LM4 Kit|v1", 2, 0 },
                           Case { "no pad line", "LM4 Kit|v1|Samples\\|just text", 2, 0 },
                           Case { "a sample not found", kKit, 3, 1 } }) {
        SCOPED_TRACE(c.what);
        // These lists and the answer are static and outlive one conversion, so each round clears
        // what the round before left behind.
        located().clear();
        RecordingWriter::recordings().clear();
        answer() = c.locatorAnswer;
        build(std::string("lm4 ") + data() + " '" + c.lines + "'");
        const Program program = convert(dataDir() / "kit.txt", 281);
        EXPECT_TRUE(program.items.empty());
        EXPECT_EQ(located().size(), c.locates);
        // Loops over the recordings instead of calling writer(), which expects exactly one; what
        // matters here is that no zone was handed over.
        for (const WriterRecord& record : RecordingWriter::recordings())
            EXPECT_TRUE(record.zones.empty());
    }
}

} // namespace
} // namespace morvex::test
