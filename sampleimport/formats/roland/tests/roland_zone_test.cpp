// The Roland partial converter and its modulation on a small byte image
// written at the record offsets: one patch, one tone with its partial entry
// and the sample-parameter table, with the partial's sample as a WAV file
// of its own.

#include "sampleimport/formats/roland/roland_zone.h"
#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/samples/lfo_routing.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/samples/tests/looped_wav.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::test {
namespace {

constexpr int64_t kRolPatch = 100;
constexpr int64_t kRolTone = 400;
constexpr int64_t kRolPartial = kRolTone + 16;
constexpr int32_t kRolSample = 3;
// Comes to 2192: the table starts at sector 4, the number the constructor stores at offset 68, and
// holds 48 bytes for each sample. params() therefore reaches the record of sample 3 only.
constexpr int64_t kRolParams = 4 * 512 + 48 * kRolSample;

// A small image that converts cleanly as it stands, so a test changes just the bytes it is about.
// Changes stay in the image, which is why the table-driven tests build a new one for each case.
struct RolandImage {
    zt::TempDir dir;
    ByteArray bytes;
    CWaveMap waves;

    explicit RolandImage(uint16_t channels = 1)
    {
        bytes.Allocate(4096);
        SetFourIntel(bytes, 68, 4);
        // The sample number is the first 16-bit value of the partial entry and is the key looked
        // up in the wave map.
        SetTwoIntel(bytes, kRolPartial, kRolSample);
        params(45) = 60;
        params(36) = 0;
        partial(3) = 127;
        partial(4) = 64;
        tone(30) = 127;
        patch(19) = 127;
        tone(76) = 127; // filter off
        // Zero would not do here: 0 selects pitch bend as the crossfade controller, and the tests
        // that expect an empty routing list would find one routing.
        patch(27) = 0xFF; // no controller crossfade
        const std::filesystem::path wav = dir.path() / "tone.wav";
        writeLoopedWav(wav, channels, 1000, 100, 899);
        // An entry with number 9 and a path that does not exist comes first, so a lookup by
        // position instead of by sample number would pick the wrong wave. The matching entry is at
        // index 1.
        waves.Set(0, u"/nonexistent/other.wav", u"OTHER", 9, u"");
        waves.Set(1, u16(wav), u"TONE", kRolSample, u"");
    }
    uint8_t& patch(int64_t n) { return bytes[uint64_t(kRolPatch + n)]; }
    uint8_t& tone(int64_t n) { return bytes[uint64_t(kRolTone + n)]; }
    // The partial entries lie inside the tone record, so the two accessors can reach the same
    // byte: partial(14) and tone(30) are both at 430. A new test value must not land on a byte
    // that the other record uses.
    uint8_t& partial(int64_t n) { return bytes[uint64_t(kRolPartial + n)]; }
    uint8_t& params(int64_t n) { return bytes[uint64_t(kRolParams + n)]; }

    // The key indexes count from the lowest key of the 88-key map and are not MIDI notes; index 0
    // ends up as note 21 before any octave shift.
    RolandZoneRef ref(int32_t keyLow = 0, int32_t keyHigh = 10) const
    {
        RolandZoneRef r;
        r.patchPos = kRolPatch;
        r.tonePos = kRolTone;
        r.partialPos = kRolPartial;
        r.keyLowIndex = keyLow;
        r.keyHighIndex = keyHigh;
        r.midiChannel = 2;
        return r;
    }
    // Gives 2 for a converted zone and 1 when the sample or a record cannot be used, in which case
    // the zone's contents are not meant to be checked.
    int32_t convert(CZantrelStruct& zone) const { return GetRolandParams(zone, bytes, waves, ref()); }
    // Runs the modulation step alone, without the sample lookup or the WAV file.
    CZantrelStruct mods()
    {
        CZantrelStruct zone;
        SetRolandMods(zone, bytes, kRolPatch, kRolTone, kRolPartial);
        return zone;
    }
};

// Finds the first routing with this exact source, target and second source; with the default of 0
// for `via`, a routing that has a second source is passed over. The pointer leads into the zone,
// so the zone must be held in a variable for as long as the result is used.
const CMod* rolandRouting(const CZantrelStruct& zone, int32_t source, int32_t target, int32_t via = 0)
{
    for (int32_t i = 0; i < zone.modCount; ++i) {
        const CMod& m = zone.mods[size_t(i)];
        if (m.source == source && m.target == target && m.source2 == via)
            return &m;
    }
    return nullptr;
}

TEST(RolandMods, PatchRowsScaleTheirByteAndDropZeroAmounts)
{
    struct Case {
        int64_t byte;
        uint8_t value;
        int32_t source, target, amount; // amount 0: no routing
    };
    // The bytes are signed. 12 is the smallest value here that gives a pitch amount of 1, while 11
    // falls to 0. 0xFD is -3 and must also come out at 0, not -1, so the scaling cuts toward zero;
    // 0x80 is -128 and gives -32.
    const Case cases[] = {
        { 228, 0x0C, kSourceChannelPressure, kTargetPitch, 1 },
        { 228, 0x0B, kSourceChannelPressure, kTargetPitch, 0 },
        { 229, 0xFD, kSourceChannelPressure, kTargetVolume, 0 },
        { 230, 0x80, kSourceChannelPressure, kTargetFilterCutoff, -32 },
        { 226, 63, kSourcePitchBend, kTargetVolume, 63 },
        { 236, 20, kSourceModWheel, kTargetLfo1Depth, 20 },
    };
    for (const Case& c : cases) {
        RolandImage ins;
        ins.patch(c.byte) = c.value;
        const CZantrelStruct zone = ins.mods();
        const CMod* m = rolandRouting(zone, c.source, c.target);
        // Checks the whole list and not just this pair, so a zero amount may not leave a routing
        // of any kind behind.
        if (c.amount == 0) {
            EXPECT_EQ(zone.modCount, 0) << c.byte;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.byte;
        EXPECT_EQ(m->amount, c.amount) << c.byte;
        EXPECT_EQ(m->amountMin, -63);
        EXPECT_EQ(m->amountSpan, 127);
    }
    // Bend to volume leaves the bend range alone.
    RolandImage bend;
    bend.patch(226) = 63;
    EXPECT_EQ(bend.mods().bendUp, 2.0f);
}

// Byte 240 names the assignable controller, here 16, and the rows that follow it use that number
// as their source. The LFO rows keep the LFO as the source and put the controller in as the second
// source.
TEST(RolandMods, AssignableControllerAndLfoRows)
{
    RolandImage ins;
    ins.patch(240) = 16;
    ins.patch(241) = 10;
    ins.patch(246) = static_cast<uint8_t>(-20);
    ins.patch(237) = 5;
    const CZantrelStruct zone = ins.mods();
    ASSERT_NE(rolandRouting(zone, kSourceControllerBase + 16, kTargetPitch), nullptr);
    const CMod* viaA = rolandRouting(zone, kSourceLfo1, kTargetVolume, kSourceControllerBase + 16);
    ASSERT_NE(viaA, nullptr);
    // The row's byte goes to amount2, which belongs to the second source, and the LFO's own amount
    // stays 0.
    EXPECT_EQ(viaA->amount, 0);
    EXPECT_EQ(viaA->amount2, -20);
    EXPECT_EQ(viaA->amount2Min, -63);
    // Same source and target as the routing above; only the second source tells the two apart, so
    // they must not be merged.
    const CMod* viaWheel = rolandRouting(zone, kSourceLfo1, kTargetVolume, kSourceModWheel);
    ASSERT_NE(viaWheel, nullptr);
    EXPECT_EQ(viaWheel->amount2, 5);
}

// Velocity (tone byte 81) and key position (tone byte 94) each get a routing of their own to
// target 21. The amounts 10 and -7 stay separate and are not added up to 3.
TEST(RolandMods, ToneSensitivitiesReachTheFilterEnvelopeDepthTwice)
{
    RolandImage ins;
    ins.tone(81) = 10;
    ins.tone(94) = static_cast<uint8_t>(-7);
    const CZantrelStruct zone = ins.mods();
    EXPECT_EQ(zone.modCount, 2);
    ASSERT_NE(rolandRouting(zone, kSourceVelocity, 21), nullptr);
    EXPECT_EQ(rolandRouting(zone, kSourceVelocity, 21)->amount, 10);
    ASSERT_NE(rolandRouting(zone, kSourceKeyPosition, 21), nullptr);
    EXPECT_EQ(rolandRouting(zone, kSourceKeyPosition, 21)->amount, -7);
}

// Patch byte 27 selects the controller: 0 is pitch bend, 2 the modulation wheel, and 3 the
// controller whose number is in byte 28. Other values give no crossfade, and neither does a tone
// with byte 47 set, because the partial's window then serves as its velocity range.
TEST(RolandMods, ControllerCrossfadeOverTheVelocityWindow)
{
    struct Case {
        uint8_t d, toneSwitch;
        int32_t source; // 0: none
    };
    for (const Case c : { Case { 3, 0, kSourceControllerBase + 11 }, Case { 0, 0, kSourcePitchBend },
             Case { 2, 0, kSourceModWheel }, Case { 3, 1, 0 }, Case { 4, 0, 0 }, Case { 0xFF, 0, 0 } }) {
        RolandImage ins;
        ins.patch(27) = c.d;
        ins.patch(28) = 11;
        ins.tone(47) = c.toneSwitch;
        ins.partial(7) = 20;
        ins.partial(8) = 5;
        ins.partial(9) = 90;
        ins.partial(10) = 7;
        const CZantrelStruct zone = ins.mods();
        if (c.source == 0) {
            EXPECT_EQ(zone.modCount, 0) << int(c.d) << " " << int(c.toneSwitch);
            continue;
        }
        const CMod* m = rolandRouting(zone, c.source, kTargetVolume);
        ASSERT_NE(m, nullptr) << int(c.d);
        EXPECT_EQ(m->amount, 127);
        EXPECT_EQ(m->hasBreakpoints, 1);
        // The partial stores low, low fade, high, high fade in bytes 7 to 10; the breakpoints hold
        // both limits first and then both fades, so 20, 5, 90, 7 becomes 20, 90, 5, 7.
        EXPECT_EQ(m->breakpoints[0], 20);
        EXPECT_EQ(m->breakpoints[1], 90);
        EXPECT_EQ(m->breakpoints[2], 5);
        EXPECT_EQ(m->breakpoints[3], 7);
    }
}

// Key index 0 is note 21, and the octave shift of 12 makes it 33; index 10 becomes 43 and the root
// 60 becomes 72. A low velocity of 1 is opened to 0, so the softest notes are covered. A semitone
// and -10 cents on the patch give 90, while the tone's -1 and the partial's -50 give -150.
TEST(RolandParams, SampleKeysVelocitiesAndTuning)
{
    RolandImage ins;
    ins.patch(24) = 0xFF; // one octave down: keys up 12
    ins.tone(47) = 1;
    ins.partial(7) = 1;
    ins.partial(9) = 100;
    ins.partial(8) = 4;
    ins.patch(25) = 1;
    ins.patch(26) = static_cast<uint8_t>(-10);
    ins.tone(45) = static_cast<uint8_t>(-1);
    ins.partial(6) = static_cast<uint8_t>(-50);
    ins.partial(2) = 4;
    CZantrelStruct zone;
    ASSERT_EQ(ins.convert(zone), 2);
    EXPECT_EQ(zone.sample.name, u"TONE");
    EXPECT_EQ(zone.sample.csoIndex, 1);
    EXPECT_EQ(zone.sample.lowKey, 33);
    EXPECT_EQ(zone.sample.highKey, 43);
    EXPECT_EQ(zone.sample.rootKey, 72);
    EXPECT_EQ(zone.sample.lowVelocity, 0);
    EXPECT_EQ(zone.sample.highVelocity, 100);
    EXPECT_EQ(zone.fadeLowVelo, 4);
    EXPECT_EQ(zone.midiChannel, 2);
    // Patch tuning 90 cents to the instrument; the zone -150: -1 and -50.
    EXPECT_EQ(zone.progTune, 90);
    EXPECT_EQ(zone.sample.coarseTune, -1);
    EXPECT_EQ(zone.sample.fineTune, -50);
    EXPECT_EQ(zone.keyTracking, 1);
    EXPECT_EQ(zone.keyTrackingPercent, 50);

    // One above the value that was opened to 0, so this limit must now be kept as 2.
    ins.partial(7) = 2;
    ins.partial(2) = 0;
    RolandZoneRef r = ins.ref();
    // With the flag set, the patch tuning moves into the zone: 90 - 150 = -60 cents there and 0
    // for the instrument. Without it the two are kept apart, as above.
    r.zoneTuneFlag = 1;
    CZantrelStruct own;
    ASSERT_EQ(GetRolandParams(own, ins.bytes, ins.waves, r), 2);
    EXPECT_EQ(own.sample.lowVelocity, 2);
    EXPECT_EQ(own.progTune, 0);
    EXPECT_EQ(own.sample.TuneCents(), -60);
    EXPECT_EQ(own.keyTracking, 0);
}

// Modes 5 and 2 span the whole file, 0 to 1000, and mode 5 also plays in reverse. The other modes
// take the loop from 100 to 899 that the WAV file itself carries.
TEST(RolandParams, LoopModesUseTheFilesPoints)
{
    struct Case {
        uint8_t mode;
        int32_t loopMode, loopCount, reverse, loopStart, loopEnd;
    };
    const Case cases[] = { { 5, 7, 0, 1, 0, 1000 }, { 2, 1, 0, 0, 0, 1000 }, { 0, 2, 1, 0, 100, 899 },
        { 1, 2, 1, 0, 100, 899 }, { 3, 2, 1, 0, 100, 899 }, { 4, 2, 1, 0, 100, 899 }, { 6, 2, 1, 0, 100, 899 } };
    for (const Case& c : cases) {
        RolandImage ins;
        ins.params(36) = c.mode;
        ins.params(38) = static_cast<uint8_t>(-3);
        // Three bytes with the lowest first: 0x011170 is 70000, a value that needs the third byte.
        ins.params(17) = 0x70, ins.params(18) = 0x11, ins.params(19) = 0x01; // 70000
        CZantrelStruct zone;
        ASSERT_EQ(ins.convert(zone), 2);
        EXPECT_EQ(zone.sample.loopMode, c.loopMode) << int(c.mode);
        EXPECT_EQ(zone.sample.loopCount, c.loopCount) << int(c.mode);
        EXPECT_EQ(zone.reverse, c.reverse) << int(c.mode);
        EXPECT_EQ(zone.sample.loopStart, c.loopStart) << int(c.mode);
        EXPECT_EQ(zone.sample.loopEnd, c.loopEnd) << int(c.mode);
        EXPECT_EQ(zone.sample.sampleEnd, 1000);
        // Lies beyond the 1000 frames of the file, which shows that the table's start point is
        // taken over unchanged.
        EXPECT_EQ(zone.sample.sampleStart, 70000);
        EXPECT_EQ(zone.sample.loopTuning, -3);
    }
}

// Tone and partial pan are scaled separately and then added. 20 adds 79 to the tone's 39 and gives
// 118; 0xF0 is -16 and takes off 63, giving -24; 64 adds nothing. A stereo file stays at 0
// whatever the two bytes say.
TEST(RolandParams, PanVolumeAndChannels)
{
    struct Case {
        uint16_t channels;
        uint8_t partialPan;
        int32_t pan;
    };
    // Tone pan 10: 39 on the model's scale.
    for (const Case c : { Case { 1, 64, 39 }, Case { 1, 20, 118 }, Case { 1, 0xF0, -24 }, Case { 2, 20, 0 } }) {
        RolandImage ins(c.channels);
        ins.tone(44) = 10;
        ins.partial(4) = c.partialPan;
        CZantrelStruct zone;
        ASSERT_EQ(ins.convert(zone), 2);
        EXPECT_EQ(zone.pan, c.pan) << int(c.partialPan) << " " << c.channels;
        // Counted in frames, so the stereo file does not give 2000.
        EXPECT_EQ(zone.sample.sampleEnd, 1000) << c.channels;
    }
    // Levels through the curve four times: 127 at full levels, 0 dB; tone
    // level 50 gives 127 x 0.85 x 0.85 = 91.
    RolandImage ins;
    ins.tone(30) = 50;
    CZantrelStruct zone;
    ASSERT_EQ(ins.convert(zone), 2);
    const int32_t level = 91;
    EXPECT_FLOAT_EQ(zone.zoneVolume, GetRolandLevelDB(&level));
    // A description without channels counts as mono.
    RolandImage none(0);
    CZantrelStruct mono;
    ASSERT_EQ(none.convert(mono), 2);
    EXPECT_GE(mono.sample.channels, 1);
}

// The mode byte and the model's filter type are numbered differently: 1 becomes 2, 2 becomes 1 and
// 0 stays 0. A cutoff of 127 or a mode of 0x80 switches the filter off, and then the type and the
// velocity amount must be 0 as well.
TEST(RolandParams, FilterAndVelocityCurves)
{
    struct Filter {
        uint8_t mode, cutoff;
        int32_t on, type;
    };
    for (const Filter f : { Filter { 1, 60, 1, 2 }, Filter { 2, 60, 1, 1 }, Filter { 0, 60, 1, 0 }, Filter { 1, 127, 0, 0 },
             Filter { 0x80, 60, 0, 0 } }) {
        RolandImage ins;
        ins.tone(75) = f.mode;
        ins.tone(76) = f.cutoff;
        ins.tone(78) = 1;
        ins.tone(79) = 10;
        CZantrelStruct zone;
        ASSERT_EQ(ins.convert(zone), 2);
        EXPECT_EQ(zone.filterOn, f.on) << int(f.mode) << " " << int(f.cutoff);
        EXPECT_EQ(zone.filterType, f.type) << int(f.mode);
        EXPECT_EQ(zone.velToFilter, f.on ? 30 : 0) << int(f.mode);
        // The cases that leave the filter on share a cutoff byte of 60, hence the fixed number in
        // the check.
        if (f.on) {
            EXPECT_EQ(zone.filterCutoff, ScaleToCutoff(60, 127));
        }
    }
    struct Curve {
        uint8_t curve, amount;
        int32_t velToVolume;
    };
    // The curve decides whether the amount counts at all: 31 gives 126 with curve 1 but 0 with
    // curve 0. The amount is signed, so 0xE0 is -32 and brings curve 3 down to 0.
    for (const Curve c : { Curve { 2, 0, 127 }, Curve { 1, 31, 126 }, Curve { 3, 0xE0, 0 }, Curve { 0, 31, 0 } }) {
        RolandImage ins;
        ins.tone(96) = c.curve;
        ins.tone(97) = c.amount;
        CZantrelStruct zone;
        ASSERT_EQ(ins.convert(zone), 2);
        EXPECT_EQ(zone.velToVolume, c.velToVolume) << int(c.curve);
    }
}

// The patch's 20 is added to the tone's first time of 120, and the sum of 140 is cut to 127 before
// it becomes a time.
TEST(RolandParams, EnvelopeAndLfo)
{
    RolandImage ins;
    ins.tone(100) = 127;
    ins.tone(101) = 90;
    ins.tone(102) = 80;
    ins.tone(103) = 120;
    ins.patch(248) = 20;
    ins.tone(112) = 3;
    ins.tone(118) = 10;
    ins.tone(115) = 9;
    CZantrelStruct zone;
    ASSERT_EQ(ins.convert(zone), 2);
    const CEnv& env = zone.flexEnv[CZantrelStruct::kVolumeEnv];
    EXPECT_EQ(zone.ampFlex, 1);
    EXPECT_EQ(env.loopIndex, 3);
    EXPECT_EQ(env.endIndex, 4);
    // The envelope starts from a level of 0 that the tone does not store, so the stored levels
    // move up by one: tone byte 101 is found at index 2.
    EXPECT_EQ(env.levels[0], 0);
    EXPECT_EQ(env.levels[2], 90);
    EXPECT_EQ(env.times[0], ToTime(127, 211)) << "the patch offset is held to 127";
    EXPECT_EQ(zone.lfo1.waveform, 8);
    EXPECT_EQ(LfoDepth(zone.lfo1), 20);
    EXPECT_EQ(zone.lfo1.delay, 9.0f);
    EXPECT_EQ(zone.lfo1.on, 1);
}

TEST(RolandParams, UnknownSampleAndShortRecordsGiveOne)
{
    RolandImage ins;
    // The parameters of sample 20 would start at 2048 + 48 x 20 = 3008, still inside the image, so
    // it is the missing wave map entry that fails. This case also raises one assertion report.
    SetTwoIntel(ins.bytes, kRolPartial, 20);
    AssertRecorder reports;
    CZantrelStruct zone;
    EXPECT_EQ(ins.convert(zone), 1);
    EXPECT_EQ(reports.count(), 1u);

    RolandImage far;
    // 2048 + 48 x 2000 = 98048, far past the 4096 bytes.
    SetTwoIntel(far.bytes, kRolPartial, 2000); // parameters beyond the bytes
    EXPECT_EQ(far.convert(zone), 1);
    RolandZoneRef r = far.ref();
    r.tonePos = 4000;
    EXPECT_EQ(GetRolandParams(zone, far.bytes, far.waves, r), 1);
}

// The result tells whether the zone could be converted, not what the writer answered: the writer
// returns 1 here and the call still gives 2. ConvertRolandKeyMap depends on this when it compares
// with 2.
TEST(RolandParams, AddRolandSampleGivesTwoWhateverTheWriterSays)
{
    RolandImage ins;
    WriterRecord record;
    RecordingWriter writer(record);
    writer.answer = 1;
    EXPECT_EQ(ConvertRolandZone(writer, ins.bytes, ins.waves, ins.ref()), 2);
    EXPECT_EQ(record.zones.size(), 1u);
    // A zone that cannot be converted must not reach the writer, so the record still holds the
    // single zone from before.
    SetTwoIntel(ins.bytes, kRolPartial, 20);
    AssertRecorder reports;
    EXPECT_EQ(AddRolandSample(writer, ins.bytes, ins.waves, ins.ref()), 1);
    EXPECT_EQ(record.zones.size(), 1u);
}

} // namespace
} // namespace morvex::test
