// The ESi voice converter and its modulation on small EFE images written
// byte by byte at the layout's offsets: one preset, one voice group, one
// voice table and one sample header.

#include "sampleimport/formats/emu/esi_zone.h"
#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace morvex::test {
namespace {

// Positions of the fixture bank.
constexpr int64_t kPreset = 12000;
constexpr int64_t kMode = 12100;
// The voice table holds records of 48 bytes; voice(n) addresses byte n of the first one.
constexpr int64_t kVoices = 12200;
constexpr int64_t kHeader = 15000;
constexpr int32_t kSample = 5;

// A bank with one playable voice in a neutral state. Tests change bytes through voice() and
// preset() and then run either the whole converter through convert() or the modulation step alone
// with SetESiMods.
struct ESiBank {
    ByteArray image;
    E3BankLayout layout;
    CWaveMap waves;

    ESiBank()
    {
        image.Allocate(16000);
        // The identification has to be in place before GetE3BankLayout, which works out the layout
        // from the image. The table entry after it then uses that layout, storing the header's
        // position relative to the sample area plus the bias.
        image.CopyString(512, "EMU SI-32 v3", 12);
        GetE3BankLayout(image, layout);
        // The header of sample 5: frames 0 .. 1000, loop 100 .. 900.
        SetFourIntel(image, layout.sampleTable + 4 * kSample, int32_t(kHeader - layout.sampleArea + kEmuSampleTableBias));
        // Points are byte positions, 92 plus two per frame. They read back a few frames lower: the
        // end 1003 as 1000, the loop start 104 as 100 and the loop end 903 as 899.
        const auto position = [](int32_t frame) { return 92 + 2 * frame; };
        SetFourIntel(image, kHeader + 21, position(0));
        SetFourIntel(image, kHeader + 29, position(1003));
        SetFourIntel(image, kHeader + 37, position(104));
        SetFourIntel(image, kHeader + 45, position(903));
        // Bit 0 allows the loop; without it the zone is unlooped.
        image[kHeader + 59] = 1;
        voice(1) = kSample;
        // Neutral values: cutoff 255 switches the filter off, volume 127 is 0 dB and pan 64 is the
        // centre.
        voice(12) = 255;
        voice(40) = 127;
        voice(44) = 64;
        waves.Set(kSample, u"/s/five.wav", u"FIVE", kSample, u"");
    }
    uint8_t& voice(int64_t n) { return image[uint64_t(kVoices + n)]; }
    uint8_t& preset(int64_t n) { return image[uint64_t(kPreset + n)]; }

    // The keys are indices, not key numbers: the converter adds 21, so 10 and 20 become 31 and 41.
    // The last argument is 1 for the first voice of the group and 0 for the second, which decides
    // the side a key crossfade falls on.
    ESiVoiceRef ref(int32_t keyLow = 10, int32_t keyHigh = 20, uint8_t first = 1) const
    {
        ESiVoiceRef r;
        r.preset = kPreset;
        r.groupModePos = kMode;
        r.voiceTableStart = kVoices;
        r.keyLowIndex = keyLow;
        r.keyHighIndex = keyHigh;
        r.first = first;
        return r;
    }
    int32_t convert(CZantrelStruct& zone) const { return GetESiParams(zone, image, waves, ref(), layout); }
};

// A zone as the converter leaves it before the modulation step.
CZantrelStruct modZone(int32_t cutoff = 1000, float volume = -6.0f)
{
    // The defaults leave the cutoff and the volume room to rise; at their upper ends the realtime
    // rows for them would make no routing.
    CZantrelStruct zone;
    zone.filterCutoff = cutoff;
    zone.zoneVolume = volume;
    return zone;
}

// With via left at -1 any second source matches. Passing 0 asks for a routing without a second
// source, which is how a direct LFO routing is told from one through a controller.
const CMod* findRouting(const CZantrelStruct& zone, int32_t source, int32_t target, int32_t via = -1)
{
    for (int32_t i = 0; i < zone.modCount; ++i) {
        const CMod& m = zone.mods[size_t(i)];
        if (m.source == source && m.target == target && (via < 0 || m.source2 == via))
            return &m;
    }
    return nullptr;
}

TEST(ESiMods, AuxiliaryEnvelopeOnlyForItsRoutingBytes)
{
    struct Case {
        uint8_t selector;
        int32_t routings;
    };
    // The amount in byte 25 is the same in each case, so the selector in byte 26 alone decides
    // whether a routing appears.
    for (const Case c : { Case { 0, 0 }, Case { 1, 0 }, Case { 8, 0 }, Case { 2, 1 }, Case { 6, 1 } }) {
        ESiBank bank;
        bank.voice(25) = 40;
        bank.voice(26) = c.selector;
        CZantrelStruct zone = modZone();
        SetESiMods(zone, bank.image, kPreset, kMode, kVoices, 0);
        EXPECT_EQ(zone.modCount, c.routings) << int(c.selector);
    }
    // Byte 26 = 4: LFO 1 to pitch through the pitch envelope, 40 x 33.333332.
    ESiBank bank;
    bank.voice(25) = 40;
    bank.voice(26) = 4;
    CZantrelStruct zone = modZone();
    SetESiMods(zone, bank.image, kPreset, kMode, kVoices, 0);
    const CMod* m = findRouting(zone, kSourceLfo1, kTargetPitch, kSourcePitchEnvelope);
    ASSERT_NE(m, nullptr);
    // 40 x 33.333332 is about 1333.3, and the fraction is dropped.
    EXPECT_EQ(m->amount, 1333);
    EXPECT_EQ(m->amountMin, -2400);
    EXPECT_EQ(zone.pitchEnvOn, 1);
}

TEST(ESiMods, VoiceLfoTakesOneZoneLfoPerTarget)
{
    ESiBank bank;
    // Bytes 36 to 39 are the depths of the voice's one LFO, for pitch, cutoff, volume and pan.
    // Each target in turn takes an LFO of the zone, and the zone has three, so the fourth depth is
    // left out.
    for (int n = 36; n <= 39; ++n)
        bank.voice(n) = 20;
    CZantrelStruct zone = modZone();
    SetESiMods(zone, bank.image, kPreset, kMode, kVoices, 0);
    EXPECT_NE(findRouting(zone, kSourceLfo1, kTargetPitch), nullptr);
    EXPECT_NE(findRouting(zone, kSourceLfo2, kTargetFilterCutoff), nullptr);
    EXPECT_NE(findRouting(zone, kSourceLfo3, kTargetVolume), nullptr);
    EXPECT_EQ(zone.modCount, 3) << "the pan routing finds no LFO left";
}

TEST(ESiMods, RealtimeRowsShareTheLfoOfTheirTarget)
{
    ESiBank bank;
    bank.voice(36) = 30;     // LFO to pitch
    // Bit r of byte 46 turns on realtime row r, and preset byte 16 + r names the controller of
    // that row.
    bank.voice(46) = 1 << 3; // row 3: the controller on the pitch LFO
    bank.preset(16 + 3) = 2; // modulation wheel
    CZantrelStruct zone = modZone();
    SetESiMods(zone, bank.image, kPreset, kMode, kVoices, 0);
    // The row joins the LFO already used for pitch instead of taking another: both routings have
    // LFO 1 as source and LFO 2 stays off.
    ASSERT_EQ(zone.modCount, 2);
    const CMod* direct = findRouting(zone, kSourceLfo1, kTargetPitch, 0);
    const CMod* via = findRouting(zone, kSourceLfo1, kTargetPitch, kSourceModWheel);
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(via, nullptr);
    EXPECT_EQ(direct->amount, 30);
    // At rest the controller adds nothing, and the whole depth comes in through amount2 as the
    // wheel is raised.
    EXPECT_EQ(via->amount, 0);
    EXPECT_EQ(via->amount2, 127);
    EXPECT_EQ(zone.lfo2.on, 0);
}

TEST(ESiMods, RealtimeRowsOnVolumeAndCutoffNeedRoomToMove)
{
    ESiBank bank;
    // Bits 1 and 2 give 6, so the controllers are read from preset bytes 17 and 18; the value 3
    // means channel pressure.
    bank.voice(46) = (1 << 1) | (1 << 2); // cutoff and volume rows
    bank.preset(17) = 3;
    bank.preset(18) = 3;
    // The cutoff is at its top and the volume at 0 dB, so neither could be raised further and both
    // rows are dropped.
    CZantrelStruct open = modZone(150000, 0.0f);
    SetESiMods(open, bank.image, kPreset, kMode, kVoices, 0);
    EXPECT_EQ(open.modCount, 0);
    EXPECT_EQ(open.filterOn, 1) << "set before the cutoff test";
    // A single decibel below 0 is already enough for the volume row.
    CZantrelStruct room = modZone(1000, -1.0f);
    SetESiMods(room, bank.image, kPreset, kMode, kVoices, 0);
    EXPECT_NE(findRouting(room, kSourceChannelPressure, kTargetFilterCutoff), nullptr);
    EXPECT_NE(findRouting(room, kSourceChannelPressure, kTargetVolume), nullptr);
}

TEST(ESiMods, ControllerCrossfadeOnlyInItsMode)
{
    // Only the low three bits hold the mode: 4 | 8 = 12 still counts as 4, while 1 and 3 make no
    // controller crossfade.
    for (const uint8_t mode : { 1, 3, 4, 4 | 8 }) {
        for (const uint8_t second : { 0, 1 }) {
            ESiBank bank;
            bank.preset(24) = 2;
            bank.image[kMode] = mode;
            CZantrelStruct zone = modZone();
            SetESiMods(zone, bank.image, kPreset, kMode, kVoices, second);
            const CMod* m = findRouting(zone, kSourceModWheel, kTargetVolume);
            if ((mode & 7) != 4) {
                EXPECT_EQ(m, nullptr) << int(mode);
                continue;
            }
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->hasBreakpoints, 1);
            // Both voices cover the whole controller range 0 .. 127. The last two numbers are
            // swapped between them, 0, 127 for the first and 127, 0 for the second, so one fades
            // in while the other fades out.
            EXPECT_EQ(m->breakpoints, (std::array<int32_t, 4> { 0, 127, second ? 127 : 0, second ? 0 : 127 }));
            EXPECT_EQ(m->curveValid, 1);
        }
    }
}

TEST(ESiMods, VelocityToPanIsSigned)
{
    ESiBank bank;
    bank.voice(31) = 0xF6;
    bank.voice(33) = 5;
    CZantrelStruct zone = modZone();
    SetESiMods(zone, bank.image, kPreset, kMode, kVoices, 0);
    const CMod* pan = findRouting(zone, kSourceVelocity, kTargetPan);
    ASSERT_NE(pan, nullptr);
    // 0xF6 is 246 unsigned and 246 - 256 = -10 as a signed byte.
    EXPECT_EQ(pan->amount, -10);
    EXPECT_EQ(zone.filterOn, 1);
    EXPECT_EQ(EmuControllerSource(4), 260);
    EXPECT_EQ(EmuControllerSource(5), 0);
}

TEST(ESiParams, VolumeCurvePanAndFineTune)
{
    struct Case {
        uint8_t volume;
        float db;
        uint8_t pan;
        int32_t zonePan;
        uint8_t fine;
        int32_t cents;
    };
    // Pan is the byte minus 64, giving -64, 63 and 0. Fine tune is a signed byte in 64ths of a
    // semitone: 0xC0 is -64, so -100 cents, and 63 x 100 / 64 = 98.4 becomes 98.
    for (const Case c : { Case { 0, -96.0f, 0, -64, 0xC0, -100 }, Case { 40, -13.5f, 127, 63, 63, 98 },
             Case { 127, 0.0f, 64, 0, 0, 0 } }) {
        ESiBank bank;
        bank.voice(40) = c.volume;
        bank.voice(44) = c.pan;
        bank.voice(41) = c.fine;
        bank.voice(28) = 30;
        CZantrelStruct zone;
        ASSERT_EQ(bank.convert(zone), 2);
        EXPECT_FLOAT_EQ(zone.zoneVolume, c.db);
        EXPECT_EQ(zone.pan, c.zonePan);
        EXPECT_EQ(zone.sample.fineTune, c.cents);
        // The velocity byte is 30 in every case, but at 0 dB the zone keeps its default instead.
        EXPECT_EQ(zone.velToVolume, c.db < 0.0f ? 30 : CZantrelStruct().velToVolume) << "V+28 unread at 0 dB";
    }
}

TEST(ESiParams, KeysCrossfadeLoopAndSample)
{
    ESiBank bank;
    // Mode 3 is the crossfade by key; bit 3 is set as well and must not hide it.
    bank.image[kMode] = 3 | 8;
    bank.voice(0) = 39;
    CZantrelStruct zone;
    ASSERT_EQ(bank.convert(zone), 2);
    // Key indices start at key 21: 10 + 21 = 31, 20 + 21 = 41, and the root key from byte 0 is 39
    // + 21 = 60. The fade is as wide as the key range, 10 keys.
    EXPECT_EQ(zone.sample.lowKey, 31);
    EXPECT_EQ(zone.sample.highKey, 41);
    EXPECT_EQ(zone.fadeLowKey, 10);
    EXPECT_EQ(zone.fadeHighKey, 0);
    EXPECT_EQ(zone.sample.rootKey, 60);
    EXPECT_EQ(zone.sampleFile, u"/s/five.wav");
    EXPECT_EQ(zone.sample.name, u"FIVE");
    // The map's value for this sample is 5, so 0 shows that the index counts the filled entries
    // instead of using the stored value, which the EOS converter does.
    EXPECT_EQ(zone.sample.csoIndex, 0) << "the first non-empty entry";
    EXPECT_EQ(zone.sample.loopCount, 1);
    EXPECT_EQ(zone.sample.sampleEnd, 1000);
    EXPECT_EQ(zone.sample.loopStart, 100);
    EXPECT_EQ(zone.sample.loopEnd, 899);
    EXPECT_EQ(zone.filterOn, 0);

    // The second voice of the group takes the fade on its other side.
    CZantrelStruct second;
    // Only the flag for the first voice changes; the same ten keys then fade at the high end.
    ASSERT_EQ(GetESiParams(second, bank.image, bank.waves, bank.ref(10, 20, 0), bank.layout), 2);
    EXPECT_EQ(second.fadeLowKey, 0);
    EXPECT_EQ(second.fadeHighKey, 10);

    // No loop bit in the header: unlooped, whatever the voice says.
    bank.image[kHeader + 59] = 0;
    CZantrelStruct unlooped;
    ASSERT_EQ(bank.convert(unlooped), 2);
    EXPECT_EQ(unlooped.sample.loopCount, 0);
}

TEST(ESiParams, CutoffByteTurnsTheFilterOnOrOff)
{
    ESiBank bank;
    // 255 means no filter, and the envelope amount and velocity depth set next must then be
    // ignored as well.
    bank.voice(12) = 255;
    bank.voice(14) = 50;
    bank.voice(32) = 40;
    CZantrelStruct off;
    ASSERT_EQ(bank.convert(off), 2);
    EXPECT_EQ(off.filterOn, 0);
    EXPECT_EQ(off.filterEnvOn, 0);
    EXPECT_EQ(off.velToFilter, 0);

    // Any other cutoff brings the filter back. Bytes 14 and 32 still hold 50 and 40 from above and
    // now take effect as envelope intensity and velocity depth.
    bank.voice(12) = 100;
    bank.voice(13) = 7;
    bank.voice(45) = 9;
    CZantrelStruct on;
    ASSERT_EQ(bank.convert(on), 2);
    EXPECT_EQ(on.filterOn, 1);
    EXPECT_EQ(on.filterCutoff, LookupE3Cutoff(100));
    EXPECT_EQ(on.filterResonance, 8);
    EXPECT_EQ(on.filterType, 1);
    EXPECT_EQ(on.filterPoles, 4);
    EXPECT_EQ(on.filterEnvOn, 1);
    EXPECT_EQ(on.filterEnvIntensity, 50);
    EXPECT_EQ(on.velToFilter, 40);
}

TEST(ESiParams, VoicesWithoutAWrittenSampleOrOutsideTheBytesAreRefused)
{
    ESiBank bank;
    bank.voice(1) = 0; // no sample: number -1
    CZantrelStruct none;
    EXPECT_EQ(bank.convert(none), 1);

    ESiBank other;
    // Neither the wave map nor the sample table has an entry for 6.
    other.voice(1) = 6; // a sample the wave map does not hold
    CZantrelStruct missing;
    EXPECT_EQ(other.convert(missing), 1);

    ESiBank cut;
    ESiVoiceRef far = cut.ref();
    // The voice number is multiplied by the record size, 100 x 48 = 4800, which gives position
    // 17000.
    far.voiceIndex = 100; // 12200 + 4800 lies past the 16000 bytes
    CZantrelStruct outside;
    EXPECT_EQ(GetESiParams(outside, cut.image, cut.waves, far, cut.layout), 1);

    WriterRecord record;
    RecordingWriter writer(record);
    // The first bank still has no sample in its voice and is refused; the third is intact, since
    // only the reference named far was out of range.
    EXPECT_EQ(AddESiSample(writer, bank.image, bank.waves, bank.ref(), bank.layout), 1);
    EXPECT_EQ(AddESiSample(writer, cut.image, cut.waves, cut.ref(), cut.layout), 2);
    // The refused call must leave nothing with the writer, so the single zone comes from the
    // second call.
    ASSERT_EQ(record.zones.size(), 1u);
    EXPECT_EQ(record.zones[0].sampleFile, u"/s/five.wav");
}

} // namespace
} // namespace morvex::test
