// The translation of one SFZ region into a zone: mapping, start conditions,
// levels and tune.

#include "sampleimport/formats/sfz/sfz_params.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include "sfz_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace morvex {
namespace {

using test::u16;

// Checks the translation of one SFZ region into a zone, from key mapping to levels, tune and
// sample data. Most tests go through zone(), which has the base class write the text to a file and
// read one region back, then calls GetSFZParams on a new zone with an empty wave map. The table
// test pairs each text with its own check, which also receives the log. The other tests cover
// reports of clamped values, group names, the wave map and defaults taken from generated WAV
// files. GetSFZParams returns 2 when it fills a zone and 1 for a region without a sample.
class SfzParams : public test::SfzTest {
protected:
    CZantrelStruct zone(const std::string& text, std::size_t n = 0)
    {
        CZantrelStruct z;
        // With no entries to match, the sample path stays the one the text gives, relative to
        // lib/inst, where the base class writes the SFZ file.
        CWaveMap none;
        // EXPECT is required here, because the ASSERT macros return without a value and so do not
        // compile in a function that returns a zone.
        EXPECT_EQ(GetSFZParams(z, region(text, n), none), 2);
        return z;
    }
};

using Controllers = std::vector<std::array<int32_t, 3>>;

// The controller start conditions of a zone, (source, low, high) each.
Controllers controllers(const CZantrelStruct& z)
{
    Controllers all;
    // The three arrays run in parallel and only their first ctlCount entries hold conditions.
    for (int32_t i = 0; i < z.ctlCount; ++i)
        all.push_back({ z.ctlNumbers[static_cast<std::size_t>(i)], z.ctlLows[static_cast<std::size_t>(i)],
            z.ctlHighs[static_cast<std::size_t>(i)] });
    return all;
}

TEST_F(SfzParams, Cases)
{
    // Each check gets the log as it stands after its zone was translated, so a row can also test
    // what was reported.
    const struct {
        const char* sfz;
        std::function<void(const std::string&, const CZantrelStruct&)> check;
    } cases[] = {
        { "<region> sample=a.wav lovel=0",
            [](const std::string&, const CZantrelStruct& z) {
                EXPECT_EQ(z.sample.lowKey, 0);
                EXPECT_EQ(z.sample.highKey, 127);
                EXPECT_EQ(z.sample.rootKey, 60);
                EXPECT_EQ(z.sample.lowVelocity, 0);
                EXPECT_EQ(z.sample.highVelocity, 127);
                // -1 and an empty name mark a region that lies in no group.
                EXPECT_EQ(z.groupIndex, -1);
                EXPECT_EQ(z.groupName, u"");
                EXPECT_EQ(z.zoneVolume, 0.0f);
                EXPECT_TRUE(controllers(z).empty());
                EXPECT_EQ(z.keyTracking, 1);
                EXPECT_EQ(z.keyTrackingPercent, 100);
                EXPECT_EQ(z.sample.loopCount, 0);
                EXPECT_EQ(z.sample.loopMode, 0);
                EXPECT_EQ(z.oneShot, 0);
                EXPECT_EQ(z.cycleClass, 0);
                EXPECT_EQ(z.bendCriterion, 0);
                // The sample name is the file name without its extension.
                EXPECT_EQ(z.sample.name, u"a");
            } },
        { "<control> note_offset=2 <region> sample=a.wav key=c4",
            [](const std::string&, const CZantrelStruct& z) {
                // key sets low, high and root key at once, and the offset applies to all three: 60
                // + 2 = 62.
                EXPECT_EQ(z.sample.lowKey, 62);
                EXPECT_EQ(z.sample.highKey, 62);
                EXPECT_EQ(z.sample.rootKey, 62);
            } },
        { "<region> sample=a.wav key=60 lokey=50",
            [](const std::string&, const CZantrelStruct& z) {
                // An explicit lokey replaces only the low end that key would set; high and root
                // key still follow key.
                EXPECT_EQ(z.sample.lowKey, 50);
                EXPECT_EQ(z.sample.highKey, 60);
                EXPECT_EQ(z.sample.rootKey, 60);
            } },
        { "<control> octave_offset=-1 <region> sample=a.wav lokey=60 hikey=c5 pitch_keycenter=66",
            [](const std::string&, const CZantrelStruct& z) {
                // The octave shift applies to numbers and note names alike: 60 - 12 = 48, c5 is 72
                // - 12 = 60, and 66 - 12 = 54.
                EXPECT_EQ(z.sample.lowKey, 48);
                EXPECT_EQ(z.sample.highKey, 60);
                EXPECT_EQ(z.sample.rootKey, 54);
            } },
        { "<region> sample=a.wav loopmode=one_shot",
            [](const std::string&, const CZantrelStruct& z) {
                EXPECT_EQ(z.oneShot, 1);
                // Loop modes are stored as numbers: no loop is 0, one_shot 1, loop_continuous 2
                // and loop_sustain 3. One-shot also sets its own flag and leaves no loop.
                EXPECT_EQ(z.sample.loopMode, 1);
                EXPECT_EQ(z.sample.loopCount, 0);
            } },
        { "<region> sample=a.wav loop_mode=loop_sustain loop_start=100 loop_end=900 offset=10 end=1000",
            [](const std::string&, const CZantrelStruct& z) {
                EXPECT_EQ(z.sample.loopMode, 3);
                EXPECT_EQ(z.sample.loopCount, 1);
                EXPECT_EQ(z.sample.loopStart, 100);
                EXPECT_EQ(z.sample.loopEnd, 900);
                EXPECT_EQ(z.sample.sampleStart, 10);
                EXPECT_EQ(z.sample.sampleEnd, 1000);
            } },
        { "<region> sample=a.wav tune=250",
            [](const std::string&, const CZantrelStruct& z) {
                // Whole semitones move the root key the opposite way, since a lower root makes the
                // same key sound higher. 250 cents become 60 - 2 = 58 with 50 cents left over.
                EXPECT_EQ(z.sample.rootKey, 58);
                EXPECT_EQ(z.sample.coarseTune, 0);
                EXPECT_EQ(z.sample.fineTune, 50);
            } },
        { "<region> sample=a.wav tune=-260",
            [](const std::string&, const CZantrelStruct& z) {
                // -260 cents split into -3 semitones and +40 cents, so the root key rises by 3 to
                // 63.
                EXPECT_EQ(z.sample.rootKey, 63);
                EXPECT_EQ(z.sample.coarseTune, 0);
                EXPECT_EQ(z.sample.fineTune, 40);
            } },
        { "<global> global_tune=-100 <group> group_tune=150 <region> sample=a.wav tune=-20",
            [](const std::string&, const CZantrelStruct& z) {
                // The tunes of the three levels add up before the split: -100 + 150 - 20 = 30,
                // less than a semitone, so the root key stays.
                EXPECT_EQ(z.sample.rootKey, 60);
                EXPECT_EQ(z.sample.fineTune, 30);
            } },
        { "<region> sample=a.wav transpose=-12 pitch_keycenter=5",
            [](const std::string&, const CZantrelStruct& z) {
                // An octave down raises the root key by 12, from 5 to 17, and leaves no coarse
                // tune.
                EXPECT_EQ(z.sample.rootKey, 17);
                EXPECT_EQ(z.sample.coarseTune, 0);
            } },
        { "<region> sample=a.wav transpose=-12 pitch_keycenter=120",
            [](const std::string&, const CZantrelStruct& z) {
                // The root key would become 120 + 12 = 132, past 127, so it stays and the shift
                // goes into the coarse tune instead.
                EXPECT_EQ(z.sample.rootKey, 120);
                EXPECT_EQ(z.sample.coarseTune, -12);
            } },
        // Values as large as an int holds overflow nothing.
        { "<region> sample=a.wav transpose=99999999999 tune=99999999999 group=2147483647 off_by=2147483647 "
          "pan=99999999999",
            [](const std::string&, const CZantrelStruct& z) {
                EXPECT_EQ(z.sample.rootKey, 60);
                // The sum of cents stops at 2147483647, which is 21474836 whole semitones. No root
                // key can take up that shift, so it lands in the coarse tune.
                EXPECT_EQ(z.sample.coarseTune, 21474836);
                // group and off_by match, but the voice group is the group number plus 1, which
                // would not fit an int32_t here, so none is set.
                EXPECT_EQ(z.voiceGroup, 0);
                EXPECT_EQ(z.pan, 127);
            } },
        { "<region> sample=a.wav volume=20",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.zoneVolume, 12.0f); } },
        { "<global> global_volume=-50 <group> group_volume=-50 <region> sample=a.wav volume=-6",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.zoneVolume, -96.0f); } },
        { "<region> sample=a.wav pan=-100",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.pan, -127); } },
        { "<region> sample=a.wav pan=50",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.pan, 63); } },
        { "<region> sample=a.wav pan=400",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.pan, 127); } },
        { "<region> sample=a.wav xfin_lokey=10 xfin_hikey=20",
            [](const std::string&, const CZantrelStruct& z) {
                // A fade is stored as its width in keys with both ends counted: 20 - 10 + 1 = 11.
                // In the next row 100 up to the default 127 gives 28.
                EXPECT_EQ(z.fadeLowKey, 11);
                EXPECT_EQ(z.fadeHighKey, 0);
            } },
        { "<region> sample=a.wav xfout_lokey=100",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.fadeHighKey, 28); } },
        { "<region> sample=a.wav locc64=64 hicc64=127",
            [](const std::string&, const CZantrelStruct& z) {
                // The source is 256 plus the controller number, 256 + 64 = 320, as for the
                // modulation routings.
                EXPECT_EQ(controllers(z), (Controllers { { 320, 64, 127 } }));
            } },
        { "<region> sample=a.wav locc1=10",
            [](const std::string&, const CZantrelStruct& z) {
                // An absent upper bound means 127; in the next row the absent lower bound of cc7
                // means 0.
                EXPECT_EQ(controllers(z), (Controllers { { 257, 10, 127 } }));
            } },
        { "<region> sample=a.wav locc1=10 hicc7=90 on_locc3=1 hicc200=5",
            [](const std::string&, const CZantrelStruct& z) {
                // on_locc3 is an opcode of its own and controller 200 is out of range, so neither
                // adds a condition.
                EXPECT_EQ(controllers(z), (Controllers { { 257, 10, 127 }, { 263, 0, 90 } }));
                // The single field repeats the source of the first condition.
                EXPECT_EQ(z.ctlNumber, 257);
            } },
        { "<region> sample=a.wav lobend=0 hibend=8191",
            [](const std::string&, const CZantrelStruct& z) {
                // Bend limits have their own fields, apart from the controller list. The 14-bit
                // bend range is divided by 64, so 8191 becomes 127.
                EXPECT_EQ(z.bendCriterion, 1);
                EXPECT_EQ(z.bendLow, 0);
                EXPECT_EQ(z.bendHigh, 127);
                EXPECT_TRUE(controllers(z).empty());
            } },
        { "<region> sample=a.wav hibend=-1",
            [](const std::string&, const CZantrelStruct& z) {
                // The division rounds down: -1 / 64 gives -1, where truncation would give 0. The
                // absent lobend counts as the lowest bend, stored as -128.
                EXPECT_EQ(z.bendLow, -128);
                EXPECT_EQ(z.bendHigh, -1);
            } },
        { "<region> sample=a.wav lochanaft=64",
            [](const std::string& log, const CZantrelStruct& z) {
                // A channel aftertouch condition sets nothing in the controller list; it is only
                // named in the log.
                EXPECT_TRUE(controllers(z).empty());
                EXPECT_TRUE(log.find("lochanaft") != std::string::npos);
            } },
        { "<region> sample=a.wav sw_last=c1 sw_lokey=24 sw_hikey=35",
            [](const std::string&, const CZantrelStruct& z) {
                // c1 is (1 + 1) * 12 = 24, inside sw_lokey to sw_hikey. In the next row 40 lies
                // outside 24 to 35, so no key switch is set.
                EXPECT_EQ(z.keySwitchLow, 24);
                EXPECT_EQ(z.keySwitchHigh, 24);
            } },
        { "<region> sample=a.wav sw_last=40 sw_lokey=24 sw_hikey=35",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.keySwitchHigh, 0); } },
        { "<region> sample=a.wav sw_down=30",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.keySwitchHigh, 30); } },
        { "<region> sample=a.wav trigger=release",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.releaseTrigger, 1); } },
        { "<region> sample=a.wav trigger=first",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.releaseTrigger, 0); } },
        { "<region> sample=a.wav seq_position=3 hirand=0.5",
            [](const std::string&, const CZantrelStruct& z) {
                // The sequence position takes precedence over the random range when a region has
                // both.
                EXPECT_EQ(z.cycleClass, 3);
                EXPECT_EQ(z.cycleMode, 0);
            } },
        { "<region> sample=a.wav lorand=0.5",
            [](const std::string&, const CZantrelStruct& z) {
                EXPECT_EQ(z.cycleClass, 100000000);
                // A random range without a sequence position selects mode 1 instead.
                EXPECT_EQ(z.cycleMode, 1);
            } },
        { "<region> sample=a.wav group=2 off_by=2",
            [](const std::string&, const CZantrelStruct& z) {
                // A group that is switched off by itself becomes a voice group limited to one
                // voice. It is numbered 2 + 1 = 3, because 0 means no voice group.
                EXPECT_EQ(z.voiceGroup, 3);
                EXPECT_EQ(z.maxVoices, 1);
            } },
        { "<region> sample=a.wav group=2 off_by=3",
            [](const std::string&, const CZantrelStruct& z) {
                // Being switched off by a different group is not carried over, so the zone keeps
                // the default of 32 voices.
                EXPECT_EQ(z.voiceGroup, 0);
                EXPECT_EQ(z.maxVoices, 32);
            } },
        // off_by absent is no "off by group 0".
        { "<region> sample=a.wav group=0",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.maxVoices, 32); } },
        { "<region> sample=a.wav bend_up=1200 bendup=200 benddown=-200",
            [](const std::string&, const CZantrelStruct& z) {
                EXPECT_FLOAT_EQ(z.bendUp, 2.0f) << "the two spellings are one opcode: the last wins";
                // Bend is given in cents and stored in semitones without a sign, so -200 becomes
                // 2.
                EXPECT_FLOAT_EQ(z.bendDown, 2.0f);
            } },
        { "<region> sample=a.wav bend_up=1200",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_FLOAT_EQ(z.bendUp, 12.0f); } },
        { "<region> sample=a.wav pitch_keytrack=0",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.keyTracking, 0); } },
        { "<region> sample=a.wav amplitude=50",
            [](const std::string&, const CZantrelStruct& z) {
                // Amplitude is a percentage turned into decibels, so 50 gives about -6.02. An
                // amplitude of 0 has no finite logarithm and takes the floor of -96 in the next
                // row.
                EXPECT_NEAR(z.zoneVolume, 20.0 * std::log10(0.5), 1e-4);
            } },
        { "<region> sample=a.wav amplitude=0",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.zoneVolume, -96.0f); } },
        { "<region> sample=a.wav volume=-6 amplitude=100",
            [](const std::string&, const CZantrelStruct& z) { EXPECT_EQ(z.zoneVolume, -6.0f); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sfz);
        // The zone must be built before log() is called, or its messages would be missing from the
        // text. Messages of earlier rows stay in the log as well.
        const CZantrelStruct z = zone(c.sfz);
        c.check(log(), z);
    }
}

TEST_F(SfzParams, KeysAndVelocitiesOutsideMidiAreReportedAndClamped)
{
    // The recorder has to exist before the translation runs in order to catch its reports.
    test::AssertRecorder asserts;
    const CZantrelStruct low = zone("<region> sample=a.wav lokey=-3");
    EXPECT_EQ(low.sample.lowKey, 0);
    EXPECT_EQ(asserts.count("GetSFZParams"), 1u);
    // Cleared so that the count below covers the second region alone, with one report for hivel
    // and one for lovel.
    asserts.clear();
    const CZantrelStruct high = zone("<region> sample=a.wav hivel=300 lovel=-1");
    EXPECT_EQ(high.sample.highVelocity, 127);
    EXPECT_EQ(high.sample.lowVelocity, 0);
    EXPECT_EQ(asserts.count("GetSFZParams"), 2u);
}

TEST_F(SfzParams, GroupsAndTheirNames)
{
    // Groups are numbered from 0 in text order, labelled or not. An unlabelled one is named after
    // its index plus 1, which is why the third is SFZ Group 3 although the second has a label.
    const std::string text
        = "<group> <region> sample=a.wav <group> group_label=Strings <region> sample=b.wav "
          "<group> <region> sample=c.wav <global> <region> sample=d.wav";
    const CZantrelStruct first = zone(text, 0);
    EXPECT_EQ(first.groupIndex, 0);
    EXPECT_EQ(first.groupName, u"SFZ Group 1");
    const CZantrelStruct second = zone(text, 1);
    EXPECT_EQ(second.groupIndex, 1);
    EXPECT_EQ(second.groupName, u"Strings");
    const CZantrelStruct third = zone(text, 2);
    EXPECT_EQ(third.groupIndex, 2);
    EXPECT_EQ(third.groupName, u"SFZ Group 3");
    // A <global> ends the group.
    const CZantrelStruct fourth = zone(text, 3);
    EXPECT_EQ(fourth.groupIndex, -1);
    EXPECT_EQ(fourth.groupName, u"");
}

TEST_F(SfzParams, TheWaveMapGivesTheSampleFile)
{
    const SFZRegionRecord a = region("<region> sample=../Samples/a.wav");
    // The path is resolved against lib/inst and loses its dots. The wave map is searched with this
    // exact text, so the two spellings must agree.
    EXPECT_EQ(a.samplePath, u16(dir_.path() / "lib/Samples/a.wav"));
    CWaveMap map;
    // Slot 0 holds another sample, so an index of 1 below proves that the match was made by path
    // and not by taking the first entry.
    map.Set(0, u"/elsewhere/x.wav", u"x.wav", 0, u"/converted/x.wav");
    map.Set(1, a.samplePath, u"a.wav", 3, u"/converted/a.wav");
    CZantrelStruct z;
    ASSERT_EQ(GetSFZParams(z, a, map), 2);
    EXPECT_EQ(z.sampleFile, u"/converted/a.wav");
    EXPECT_EQ(z.sample.csoIndex, 1);

    // Not located: the path the text gives.
    CWaveMap other;
    other.Set(0, u"/elsewhere/x.wav", u"x.wav", 0, u"/converted/x.wav");
    CZantrelStruct unlocated;
    ASSERT_EQ(GetSFZParams(unlocated, a, other), 2);
    EXPECT_EQ(unlocated.sampleFile, a.samplePath);
    // Index 0 also belongs to x.wav in this map, so the sample file checked above is what shows
    // that nothing matched.
    EXPECT_EQ(unlocated.sample.csoIndex, 0);

    // A region without a sample gives no zone.
    CZantrelStruct none;
    // Built by hand, with names and values parallel as the reader leaves them, to get a region
    // that has opcodes but no sample.
    SFZRegionRecord empty;
    empty.lists.names = { u"lokey" };
    empty.lists.values = { u"3" };
    EXPECT_EQ(GetSFZParams(none, empty, map), 1);
}

// The sample's own description (read from its file) gives the defaults:
// its loop makes the region loop and its root key is the centre.
TEST_F(SfzParams, TheSampleFileGivesTheDefaults)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("python3"))
        GTEST_SKIP() << "needs sox and python3 (tools/install-deps)";
    // The base class writes the SFZ file into the same folder, so a bare sample=loop.wav finds
    // this file.
    const std::filesystem::path wav = dir_.path() / "lib/inst/loop.wav";
    std::filesystem::create_directories(wav.parent_path());
    ASSERT_EQ(
        zt::runCommand("sox -n -r 44100 -b 16 -c 1 '" + wav.string() + "' synth 0.1 sine 440").exitCode, 0);
    // A "smpl" chunk with root key 64 and one loop 100..3999.
    ASSERT_EQ(
        zt::runCommand("python3 -c \"import struct,sys;p=sys.argv[1];b=bytearray(open(p,'rb').read());"
                       "s=struct.pack('<9I',0,0,22675,64,0,0,0,1,0)+struct.pack('<6I',0,0,100,3999,0,0);"
                       "b+=b'smpl'+struct.pack('<I',len(s))+s;b[4:8]=struct.pack('<I',len(b)-8);"
                       "open(p,'wb').write(b)\" '"
            + wav.string() + "'")
            .exitCode,
        0);
    const CZantrelStruct looped = zone("<region> sample=loop.wav");
    EXPECT_EQ(looped.sample.rootKey, 64);
    EXPECT_EQ(looped.sample.loopCount, 1);
    // The region states no loop mode; 2, the continuous loop, comes from the loop in the file.
    EXPECT_EQ(looped.sample.loopMode, 2);
    EXPECT_EQ(looped.sample.loopStart, 100);
    EXPECT_EQ(looped.sample.loopEnd, 3999);
    // Opcodes in the region beat the description in the file: no_loop drops its loop, and 50
    // replaces its root key 64.
    const CZantrelStruct plain = zone("<region> sample=loop.wav loop_mode=no_loop pitch_keycenter=50");
    EXPECT_EQ(plain.sample.loopCount, 0);
    EXPECT_EQ(plain.sample.rootKey, 50);
}

// A sample stating a rate no file can mean reads as 44,100 Hz, logged: the
// zone's filter and slice values are computed from the rate.
TEST_F(SfzParams, ASampleOfAnImpossibleRateReadsAsTheDefault)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "needs sox (tools/install-deps)";
    const std::filesystem::path wav = dir_.path() / "lib/inst/odd.wav";
    std::filesystem::create_directories(wav.parent_path());
    ASSERT_EQ(zt::runCommand("sox -n -r 48000 -b 16 -c 1 '" + wav.string() + "' synth 0.01 sine 440").exitCode, 0);
    std::vector<uint8_t> bytes = zt::readFile(wav);
    // With the fmt chunk right after the 12-byte RIFF header, its data starts at byte 20 and the
    // rate at byte 24. Any other layout would make the loop below overwrite something else.
    ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "fmt ");
    // The rates are zero, 1073741824, which is above the limit, and one with the top bit set,
    // which reads as -2147483648 in the signed form the log uses.
    for (const uint32_t rate : { 0u, 0x40000000u, 0x80000000u }) {
        // WAV stores the rate with its low byte first.
        for (int i = 0; i < 4; ++i)
            bytes[size_t(24 + i)] = uint8_t(rate >> (8 * i));
        zt::writeFile(wav, bytes);
        EXPECT_EQ(zone("<region> sample=odd.wav").sample.sampleRate, 44100) << rate;
        // Each rate gives a different message, so text left in the log by an earlier pass cannot
        // satisfy this check.
        EXPECT_TRUE(logged("states a rate of " + std::to_string(int32_t(rate)) + " Hz, outside 1 to 768000")) << rate;
    }
}

} // namespace
} // namespace morvex
