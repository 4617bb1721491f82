/*
 * Follows zones through the writer: AddSample turns a zone into zone text, and group text where a
 * new group is needed, and AddParameters joins the collected texts into one program body. The
 * tests change a few fields of a plain zone, then read single name and value pairs back from the
 * text. Both calls return 2 on success, and a refused zone gives 1. Zone and group texts belong to
 * the open program, so tests that look at them do so before AddParameters clears them.
 */
#include "sampleimport/writer/tests/writer_fixture.h"

#include "sampleimport/support/text_helpers.h"
#include "varave/gp/registry_key.h"

#include <filesystem>

namespace morvex {
namespace {

using test::occurrences;
using test::pairValue;
using test::pairValues;
using test::plainZone;
using test::u16;

class ZoneWriter : public test::WriterFixture {};

TEST_F(ZoneWriter, RefusedZonesLeaveTheWriterAlone)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(CZantrelStruct&);
    };
    // Each row takes a valid zone and spoils one property. Equal bounds are not covered here; the
    // rows have the low end above the high end.
    const Case cases[] = {
        {"no sample file", [](CZantrelStruct& z) { z.sampleFile.clear(); }},
        {"velocities crossed", [](CZantrelStruct& z) { z.sample.lowVelocity = 90, z.sample.highVelocity = 80; }},
        {"controller range crossed", [](CZantrelStruct& z) { z.ctlNumber = 1, z.ctlLow = 100, z.ctlHigh = 20; }},
        {"key switch crossed", [](CZantrelStruct& z) { z.keySwitchLow = 40, z.keySwitchHigh = 36; }},
        {"group index at the program's limit", [](CZantrelStruct& z) { z.groupIndex = 4096; }},
        {"group index from a damaged file", [](CZantrelStruct& z) { z.groupIndex = 2147483647; }},
    };
    for (const Case& c : cases) {
        CZantrel writer;
        CZantrelStruct zone = plainZone();
        c.change(zone);
        // The refusal has to come before any change to the writer. Otherwise a zone that was
        // turned down could still leave a group without a zone, or set the channel of the program.
        EXPECT_EQ(writer.AddSample(zone), 1) << c.what;
        EXPECT_TRUE(writer.zoneTexts.empty()) << c.what;
        EXPECT_TRUE(writer.groupTexts.empty()) << c.what;
        EXPECT_EQ(writer.programMidiChannel, -1) << c.what;
    }
    CZantrel writer;
    CZantrelStruct last = plainZone();
    // The highest group index accepted. The group list is filled up to it, which gives 4096
    // entries and shows why a limit is needed: an index from a damaged file would otherwise decide
    // how much is allocated.
    last.groupIndex = 4095;
    EXPECT_EQ(writer.AddSample(last), 2);
    EXPECT_EQ(writer.groupTexts.size(), 4096u);
}

TEST_F(ZoneWriter, TuneBeyondTheRangeMovesTheRootOrGoesToTheGroup)
{
    struct Case {
        int32_t coarse;
        int32_t fine;
        int32_t keyTracking;
        int32_t root;
        const char16_t* zoneTune;
        int32_t rootAfter;
        const char16_t* groupTune; // octaves
    };
    // The zone tune is a ratio of at most 36 semitones, or 8.0. For 40 semitones without key
    // tracking the zone keeps 8.0 and the group gets the other 4, or 4 / 12 = 0.333333 octaves.
    // With key tracking the root key drops by 4 to 56 and the group takes all 36, or 3 octaves.
    // For -40.5 semitones the root rises by 5 to 65 and the group takes -35.5, or -2.958333
    // octaves.
    const Case cases[] = {
        {0, 0, 1, 60, u"1.000000", 60, u"0"},
        {12, 0, 1, 60, u"2.000000", 60, u"0"},
        {40, 0, 1, 60, u"<absent>", 56, u"3.000000"},
        {40, 0, 0, 60, u"8.000000", 60, u"0.333333"},
        {-40, 0, 0, 60, u"0.125000", 60, u"-0.333333"},
        {-40, -50, 1, 60, u"<absent>", 65, u"-2.958333"},
        // The root key cannot leave 0..127: the zone keeps the range's end.
        {40, 0, 1, 2, u"8.000000", 2, u"0.333333"},
    };
    for (const Case& c : cases) {
        CZantrel writer;
        CZantrelStruct zone = plainZone();
        zone.sample.coarseTune = c.coarse;
        zone.sample.fineTune = c.fine;
        zone.sample.rootKey = c.root;
        zone.keyTracking = c.keyTracking;
        ASSERT_EQ(writer.AddSample(zone), 2);
        const std::u16string text = writer.zoneTexts[0].Text();
        // Where the tune moved to the root key and the group, the zone has no zoneTune pair at
        // all, which the table spells as "<absent>".
        EXPECT_EQ(pairValue(text, u"zoneTune"), c.zoneTune) << c.coarse << " " << c.keyTracking;
        EXPECT_EQ(pairValue(text, u"rootKey"), IntToStr(c.rootAfter)) << c.coarse;
        EXPECT_EQ(pairValue(writer.groupTexts[0].Text(), u"tune"), c.groupTune) << c.coarse;
    }
}

TEST_F(ZoneWriter, SampleEndLoopsAndCrossfades)
{
    struct EndCase {
        int32_t end;
        int32_t bits;
        int32_t dataBytes;
        const char16_t* expected;
    };
    // The end is written relative to the sample's length, as zero or a negative number. With two
    // channels of 16 bits, 400000 bytes are 100000 frames, so an end of 90000 gives -10000. At 24
    // bits, 2147483647 / 6 is 357913941 frames: an end of 300000000 gives -57913941, and one past
    // the last frame gives 0.
    const EndCase ends[] = {
        {100000, 16, 400000, u"0"},
        {90000, 16, 400000, u"-10000"},
        // 64-bit sizes: 2 x 3 x 400,000,000 does not fit 32 bits.
        {400000000, 24, 2147483647, u"0"},
        {300000000, 24, 2147483647, u"-57913941"},
        // Fewer than 8 bits give no bytes per sample.
        {1000, 4, 400000, u"0"},
        {0, 16, 400000, u"0"},
    };
    for (const EndCase& c : ends) {
        CZantrel writer;
        CZantrelStruct zone = plainZone();
        zone.sample.sampleEnd = c.end;
        zone.sample.bitsPerSample = c.bits;
        zone.sample.dataBytes = c.dataBytes;
        ASSERT_EQ(writer.AddSample(zone), 2);
        EXPECT_EQ(pairValue(writer.zoneTexts[0].Text(), u"sampleEnd"), c.expected) << c.end;
    }

    struct LoopCase {
        const char16_t* file;
        int32_t count;
        int32_t mode;
        int32_t crossfadeSetting;
        int32_t zoneCrossfade;
        const char16_t* length;
        const char16_t* loopCount;
        const char16_t* modeName;
        const char16_t* xfade;
    };
    // The loop runs from 5000 to 5099. For the .wav file the end is included, giving 100, and for
    // the .aif it is not, giving 99. A loop count of 1 is written as 0 and a count of 3 stays 3.
    // Under a crossfade setting of -1 the zone's own length counts, and -3 there gives 0. Setting
    // -2 gives 5000, equal to the loop start, and 700 is used as it stands.
    const LoopCase loops[] = {
        {u"/s/a.wav", 1, 2, -1, -3, u"100", u"0", u"until_end", u"0"},
        {u"/s/a.aif", 3, 3, -1, 250, u"99", u"3", u"until_release", u"250"},
        {u"/s/a.wav", 1, 2, -2, -3, u"100", u"0", u"until_end", u"5000"},
        {u"/s/a.wav", 1, 2, 700, -3, u"100", u"0", u"until_end", u"700"},
        // A loop-mode index from a source outside the table plays to the end.
        {u"/s/a.wav", 1, 99, -1, -3, u"100", u"0", u"until_end", u"0"},
        {u"/s/a.wav", 1, -5, -1, -3, u"100", u"0", u"until_end", u"0"},
    };
    for (const LoopCase& c : loops) {
        CZantrel writer;
        // Set on the field after construction, so no ini file is needed for each row.
        writer.crossfadeLength = c.crossfadeSetting;
        CZantrelStruct zone = plainZone(c.file);
        zone.sample.loopCount = c.count;
        zone.sample.loopMode = c.mode;
        zone.sample.loopStart = 5000;
        zone.sample.loopEnd = 5099;
        zone.xfadeLength = c.zoneCrossfade;
        ASSERT_EQ(writer.AddSample(zone), 2);
        const std::u16string text = writer.zoneTexts[0].Text();
        EXPECT_NE(text.find(u"<Loops>\r\n<Loop index=\"0\" version=\"0.60\">\r\n"), std::u16string::npos);
        EXPECT_EQ(pairValue(text, u"loopLength"), c.length);
        EXPECT_EQ(pairValue(text, u"loopCount"), c.loopCount);
        EXPECT_EQ(pairValue(text, u"mode"), c.modeName);
        EXPECT_EQ(pairValue(text, u"alternatingLoop"), u"no");
        EXPECT_EQ(pairValue(text, u"loopTuning"), u"1.000000");
        EXPECT_EQ(pairValue(text, u"xfadeLength"), c.xfade) << c.crossfadeSetting;
    }

    // No loop, and a loop whose mode is "no".
    for (int32_t mode : {0, 1}) {
        CZantrel writer;
        CZantrelStruct zone = plainZone();
        // The one variable drives both cases: 0 gives no loops with a valid mode, and 1 gives one
        // loop with mode 0. Either way an empty Loops element remains.
        zone.sample.loopCount = mode;
        zone.sample.loopMode = mode == 0 ? 2 : 0;
        ASSERT_EQ(writer.AddSample(zone), 2);
        EXPECT_NE(writer.zoneTexts[0].Text().find(u"</Parameters>\r\n<Loops/>\r\n<Sample>"), std::u16string::npos);
    }

    // An alternating loop and a sample start need the sampler playback mode.
    CZantrel writer;
    CZantrelStruct zone = plainZone();
    zone.sample.loopCount = 1;
    zone.sample.loopMode = 6;
    zone.sample.sampleStart = 1000;
    ASSERT_EQ(writer.AddSample(zone), 2);
    const std::u16string text = writer.zoneTexts[0].Text();
    EXPECT_EQ(pairValue(text, u"sampleStart"), u"1000");
    EXPECT_EQ(pairValue(text, u"alternatingLoop"), u"yes");
    // The need is noted on the writer while the zone is added, and the group's text carries the
    // matching playback element.
    EXPECT_EQ(writer.needsSamplerMode, 1);
    EXPECT_NE(writer.groupTexts[0].Text().find(u"<PlaybackMode version=\"1.0\"/>"), std::u16string::npos);
}

TEST_F(ZoneWriter, SampleReferenceSlicesAndVelocity)
{
    CZantrel writer;
    // The folder name marks the sample as temporary, which makes isVolatile "yes". Angle brackets
    // and quotes in the path become the words seen below, not XML entities.
    CZantrelStruct zone = plainZone(u"/tmp/Temporary Conversions/a<b>\"c\".wav");
    // Velocity 0 is raised to 1 for both the zone and the program.
    zone.sample.lowVelocity = 0;
    zone.progLowVelocity = 0;
    zone.sliceMode = 1;
    // Positions are separated by "|", and the blanks around 1000 must not reach the output.
    zone.sliceText = u"0| 1000 |2000";
    ASSERT_EQ(writer.AddSample(zone), 2);
    const std::u16string text = writer.zoneTexts[0].Text();
    EXPECT_EQ(pairValue(text, u"file"), u"/tmp/Temporary Conversions/aISATAGbISAENDTAGISAQOTEcISAQOTE.wav");
    EXPECT_EQ(pairValue(text, u"isVolatile"), u"yes");
    EXPECT_EQ(pairValue(text, u"lowVelocity"), u"1");
    EXPECT_EQ(writer.programLowVelocity, 1);
    EXPECT_EQ(pairValues(text, u"pos"), (std::vector<std::u16string>{u"0", u"1000", u"2000"}));
    EXPECT_NE(text.find(u"<Sample>\r\n<V name=\"file\" value=\""), std::u16string::npos);
    EXPECT_NE(text.find(u"<V name=\"purged\" value=\"no\"/>\r\n</Sample>\r\n<Slices>\r\n<Slice index=\"0\">\r\n"),
              std::u16string::npos);
    EXPECT_NE(text.find(u"<Slice index=\"2\">\r\n"), std::u16string::npos);
    EXPECT_NE(text.find(u"</Slices>\r\n\r\n<ZLEs/>\r\n</Z2_Zone>\r\n"), std::u16string::npos);

    // Samples inside the program's own container are named by index.
    CZantrel indexed;
    const uint8_t on = 1;
    // The flag has to be set before the zone is added, because the zone's text is built in
    // AddSample.
    indexed.SetSamplesByIndex(&on);
    CZantrelStruct stereo = plainZone();
    // A stereo sample takes two entries in the container, so its index is written twice, left as
    // given in both places. Without slice text an empty Slices element is written.
    stereo.sample.csoIndex = 4;
    stereo.sample.csoIndex2 = 5;
    ASSERT_EQ(indexed.AddSample(stereo), 2);
    EXPECT_EQ(pairValues(indexed.zoneTexts[0].Text(), u"cso_idx"), (std::vector<std::u16string>{u"4", u"5"}));
    EXPECT_EQ(pairValue(indexed.zoneTexts[0].Text(), u"isVolatile"), u"no");
    EXPECT_NE(indexed.zoneTexts[0].Text().find(u"\r\n<Slices/>\r\n<ZLEs/>"), std::u16string::npos);
}

TEST_F(ZoneWriter, GroupIndexesAndProgramValues)
{
    CZantrel writer;
    // Two zones share group 3 but differ in channel, volume and tune, which shows for each value
    // whether the first or the last zone decides.
    for (int32_t channel : {3, 5}) {
        CZantrelStruct zone = plainZone();
        zone.groupIndex = 3;
        zone.midiChannel = channel;
        zone.volumeDb = channel;
        zone.sample.coarseTune = channel == 3 ? 40 : 0;
        zone.keyTracking = 0;
        ASSERT_EQ(writer.AddSample(zone), 2);
    }
    // The list is filled up so that the position equals the group index. Places 0 to 2 stay empty
    // until a zone claims them.
    ASSERT_EQ(writer.groupTexts.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TextBufLen(writer.groupTexts[static_cast<std::size_t>(i)]), 0) << i;
        EXPECT_EQ(writer.groupTexts[static_cast<std::size_t>(i)].Capacity(), 0) << "empty places take no block";
    }
    EXPECT_EQ(writer.groupTexts[3].Text().rfind(u"<Z2_Group index=\"3\" name=\"Group 4\" version=\"0.90\">", 0), 0u);
    // The group was written once, with the first zone's residual tune.
    EXPECT_EQ(pairValue(writer.groupTexts[3].Text(), u"tune"), u"0.333333");
    // The second zone is also numbered 3: with an explicit group, the zone's index repeats the
    // group's and is not its position in the list.
    EXPECT_EQ(writer.zoneTexts[1].Text().rfind(u"<Z2_Zone index=\"3\" groupIdx=\"3\" version=\"0.80\">", 0), 0u);
    EXPECT_EQ(writer.programMidiChannel, 3) << "the channel of the first zone";
    EXPECT_EQ(writer.programVolume, 5) << "the volume of the last zone";

    // Zones that name no group get a new one each, so zone and group numbers both run 0, 1, 2.
    CZantrel automatic;
    for (int i = 0; i < 3; ++i) {
        CZantrelStruct zone = plainZone();
        ASSERT_EQ(automatic.AddSample(zone), 2);
    }
    ASSERT_EQ(automatic.groupTexts.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(automatic.zoneTexts[static_cast<std::size_t>(i)].Text().rfind(
                      u"<Z2_Zone index=\"" + IntToStr(i) + u"\" groupIdx=\"" + IntToStr(i) + u"\"", 0),
                  0u);
}

TEST_F(ZoneWriter, VoiceCountFromTheRegistry)
{
    {
        QV::GP::RegistryKey key;
        // The path is made of the writer's registryCompany and registrySection defaults. A change
        // to either has to be repeated here, or the test would set a value the writer does not
        // look at.
        ASSERT_TRUE(key.open("SOFTWARE\\Varnell Systems, Inc.\\Setup",
                             QV::GP::RegistryKey::modeCreate | QV::GP::RegistryKey::rootUser));
        ASSERT_TRUE(key.setString("VoiceAmt", "1"));
    }
    CZantrel writer;
    CZantrelStruct zone = plainZone();
    ASSERT_EQ(writer.AddSample(zone), 2);
    EXPECT_EQ(writer.programMaxVoices, 1);
    StringVector results;
    ASSERT_EQ(writer.AddParameters(u16(dir_.path() / "out"), u"p", 0, results), 2);
    // A single voice switches the instrument's voice group to "kill_any", so the registry value
    // reaches the program text and not just the field.
    EXPECT_EQ(pairValue(writer.programTexts[0].Text(), u"mode"), u"kill_any");

    QV::GP::RegistryKey key;
    ASSERT_TRUE(key.open("SOFTWARE\\Varnell Systems, Inc.\\Setup",
                         QV::GP::RegistryKey::modeCreate | QV::GP::RegistryKey::rootUser));
    // The value outlives the test, so it is removed here. That also shows the default of 32 coming
    // back for a new writer.
    ASSERT_TRUE(key.deleteValue("VoiceAmt"));
    CZantrel defaults;
    ASSERT_EQ(defaults.AddSample(zone), 2);
    EXPECT_EQ(defaults.programMaxVoices, 32);
}

class ProgramWriter : public test::WriterFixture {};

TEST_F(ProgramWriter, VolumePanAndVelocity)
{
    struct Case {
        int32_t volume;
        int32_t offset;
        double pan;
        int32_t lowVelocity;
        const char16_t* volumeText;
        const char16_t* panText;
    };
    // Volume and offset are added and limited, with 6 dB for each doubling. 20 - 6 = 14 is held at
    // 12, close to 4 times, and -206 at -96, which is 2 to the power of -16 or 0.000015. 6 - 6 = 0
    // gives 1.0. A pan of zero is written as plain "0", other values with six decimals.
    const Case cases[] = {
        {0, -6, 0.0, 0, u"0.500000", u"0"},
        // An absolute 0 dB from a zone falls back to -6 dB.
        {0, 0, 0.5, 1, u"0.500000", u"0.500000"},
        {20, -6, 0.0, 1, u"3.999996", u"0"},
        {6, -6, 0.0, 1, u"1.000000", u"0"},
        {-200, -6, 0.0, 1, u"0.000015", u"0"},
    };
    for (const Case& c : cases) {
        CZantrel writer;
        CZantrelStruct zone = plainZone();
        ASSERT_EQ(writer.AddSample(zone), 2);
        // These fields are set after AddSample, because adding a zone writes the program values
        // from the zone and would replace them.
        writer.programVolume = c.volume;
        writer.volumeOffset = c.offset;
        writer.programPan = c.pan;
        writer.programLowVelocity = c.lowVelocity;
        StringVector results;
        ASSERT_EQ(writer.AddParameters(u16(dir_.path()), u"p", 0, results), 2);
        const std::u16string body = writer.programTexts[0].Text();
        EXPECT_EQ(pairValue(body, u"volume"), c.volumeText) << c.volume << " " << c.offset;
        EXPECT_EQ(pairValue(body, u"pan"), c.panText);
        EXPECT_EQ(pairValue(body, u"lowVelocity"), u"1");
        EXPECT_EQ(pairValue(body, u"mode"), u"kill_oldest");
    }
}

TEST_F(ProgramWriter, ClosingPrograms)
{
    const auto folder = dir_.path() / "out";
    CZantrel writer;
    StringVector results;
    // Closing a program without zones is not an error: the call returns 2 but adds neither a text
    // nor a name.
    EXPECT_EQ(writer.AddParameters(u16(folder), u"empty", 0, results), 2);
    EXPECT_EQ(writer.lastProgramIndex, -1);
    EXPECT_TRUE(writer.programNames.empty());

    for (const char16_t* name : {u"Piano \u00c4", u"Strings"}) {
        CZantrelStruct zone = plainZone(u16(folder / "a.wav"));
        zone.midiChannel = 2;
        zone.progOutput = 1;
        ASSERT_EQ(writer.AddSample(zone), 2);
        // With 0 as the third argument the program is only stored, and the writer is ready for the
        // next one.
        ASSERT_EQ(writer.AddParameters(u16(folder), name, 0, results), 2);
    }
    EXPECT_EQ(writer.lastProgramIndex, 1);
    // The letter outside ASCII becomes "_" in the stored name. The zone's channel 2 is stored as
    // 3, since programs count channels from one.
    EXPECT_EQ(writer.programNames, (StringVector{u"Piano _", u"Strings"}));
    EXPECT_EQ(writer.programMidiChannels, (std::vector<int32_t>{3, 3}));
    EXPECT_EQ(writer.programOutputs, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(writer.programTexts.size(), 2u);
    EXPECT_TRUE(writer.groupTexts.empty());
    EXPECT_TRUE(writer.zoneTexts.empty());
    // The values of the open program go back to unset, so the next program does not inherit the
    // channel or output of this one.
    EXPECT_EQ(writer.programMidiChannel, -1);
    EXPECT_EQ(writer.programOutput, -1);
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is written before WriteFile";

    // The program body, in the order the program reads it.
    const std::u16string body = writer.programTexts[0].Text();
    const char16_t* const order[] = {u"<Parameters>",     u"</Parameters>\r\n<Scripts/>\r\n<Automation/>\r\n<Polyphony>",
                                     u"</Polyphony>\r\n<ProgramInsertFX>", u"<Z2_Effect index=\"7\" version=\"0.50\">",
                                     u"<SendLevels version=\"0.50\">", u"</ProgramInsertFX>\r\n<ProgramSendFX/>\r\n<Groups>",
                                     u"</Groups>\r\n<Zones>",   u"</Zones>\r\n"};
    std::size_t at = 0;
    // Each search starts where the previous part was found, so a part that exists but stands too
    // early in the body fails the test.
    for (const char16_t* part : order) {
        const std::size_t found = body.find(part, at);
        ASSERT_NE(found, std::u16string::npos) << test::utf8(part);
        at = found;
    }
    EXPECT_EQ(pairValues(body, u"level_7"), (std::vector<std::u16string>{u"1"}));
    // The sample lies in the folder the program is written to, and this is the form of reference
    // expected for that case.
    EXPECT_EQ(pairValue(body, u"file_ex2"), u"@F-0001005000a.wav");
    // No voice group of its own: the group refers to none.
    EXPECT_EQ(pairValue(body, u"voiceGroup"), u"-1");
    EXPECT_EQ(occurrences(body, u"<VoiceGroup "), 1u);

    // Writing now: the file is named after the file-safe name.
    CZantrelStruct zone = plainZone();
    ASSERT_EQ(writer.AddSample(zone), 2);
    // A third argument of 1 writes at once. The two programs stored earlier are still waiting, so
    // this makes three and the result is a .zqm bank named after the last one.
    ASSERT_EQ(writer.AddParameters(u16(folder), u"Bank", 1, results), 2);
    EXPECT_TRUE(std::filesystem::exists(folder / "Bank.zqm"));
    EXPECT_EQ(writer.lastProgramIndex, -1);
}

TEST_F(ProgramWriter, VoiceGroupsOfTheGroups)
{
    // Two voice counts: both voice groups are written and kept.
    CZantrel writer;
    // The low key follows the voice count, so the first two zones produce equal groups and the
    // third a different one.
    for (int32_t voices : {8, 8, 4}) {
        CZantrelStruct zone = plainZone();
        zone.maxVoices = voices;
        zone.sample.lowKey = voices;
        ASSERT_EQ(writer.AddSample(zone), 2);
    }
    // Zones with the same voice count share a voice group, so 8 appears once.
    EXPECT_EQ(pairValues(BufferToText(writer.voiceGroupText), u"maxNumVoices"),
              (std::vector<std::u16string>{u"8", u"4"}));
    StringVector results;
    ASSERT_EQ(writer.AddParameters(u16(dir_.path()), u"p", 0, results), 2);
    EXPECT_EQ(pairValues(writer.programTexts[0].Text(), u"voiceGroup"),
              (std::vector<std::u16string>{u"0", u"1"})) << "the two equal groups were merged";

    // Only an explicit voice group of 32 voices: it repeats the instrument's.
    CZantrel single;
    CZantrelStruct zone = plainZone();
    // The group refers to voice group 3 at first. On closing, that lone voice group is dropped and
    // the reference in the finished text is changed to -1, so that it does not point at a voice
    // group that is not written.
    zone.voiceGroup = 3;
    ASSERT_EQ(single.AddSample(zone), 2);
    EXPECT_EQ(pairValue(single.groupTexts[0].Text(), u"voiceGroup"), u"3");
    ASSERT_EQ(single.AddParameters(u16(dir_.path()), u"p", 0, results), 2);
    EXPECT_EQ(pairValue(single.programTexts[0].Text(), u"voiceGroup"), u"-1");

    // A voice group number past the table is none.
    CZantrel past;
    // The tables hold 128 places, so 200 must not be used as an index. The zone itself is still
    // accepted, and no place is marked as used.
    zone.voiceGroup = 200;
    ASSERT_EQ(past.AddSample(zone), 2);
    EXPECT_EQ(pairValue(past.groupTexts[0].Text(), u"voiceGroup"), u"-1");
    EXPECT_TRUE(past.voiceGroupUsed.none());
}

} // namespace
} // namespace morvex
