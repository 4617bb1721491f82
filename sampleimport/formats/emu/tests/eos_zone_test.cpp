// The EOS voice-zone converter and its patch cords on a small bank written
// byte by byte: the FORM header, a one-entry table of contents, one voice
// with one zone and the zone's "E3S1" sample chunk.

#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/formats/emu/eos_zone.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/samples/time_module.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvex::test {
namespace {

constexpr int64_t kVoice = 100;
// A voice's first zone record begins 284 bytes after the voice itself, here at 100 + 284 = 384.
constexpr int64_t kZone = kVoice + 284;
constexpr int64_t kChunk = 2000;
constexpr int16_t kSampleNumber = 7;

// The smallest bank the converter accepts, with neutral settings. A test changes single bytes
// through voice(), zone() or cord() and then calls convert(), or hands the image straight to
// SetEOSMods or EOSFlexEnvelope.
struct EOSBank {
    ByteArray image;
    CWaveMap waves;

    EOSBank()
    {
        // The tests count on bytes not set below reading as zero: an untouched cord then has
        // source 0, which routes nothing.
        image.Allocate(2400);
        image.CopyString(0, "FORM", 4);
        image.CopyString(8, "E4B0", 4);
        image.CopyString(12, "TOC1", 4);
        // The table of contents is 32 bytes long, one entry starting at 20: the tag first, the
        // chunk's position 8 bytes in and the sample number 12 bytes in. These fields are
        // big-endian, while the chunk's sample points further down are little-endian, so the two
        // setters must not be swapped.
        SetFourMotorola(image, 16, 32);
        image.CopyString(20, "E3S1", 4);
        SetFourMotorola(image, 28, kChunk);
        SetTwoMotorola(image, 32, kSampleNumber);
        image.CopyString(kChunk, "E3S1", 4);
        // Points are stored as byte positions, two bytes a frame after the first 92: frame 104 is
        // 92 + 208 = 300. Frame 1003 gives 2098, far past the 400 bytes left after kChunk, which
        // does no harm because the zone converter is tested on the points alone, without sample
        // data.
        const auto position = [](int32_t frame) { return 92 + 2 * frame; };
        SetFourIntel(image, kChunk + 30, position(0));
        SetFourIntel(image, kChunk + 38, position(1003));
        SetFourIntel(image, kChunk + 46, position(104));
        SetFourIntel(image, kChunk + 54, position(903));
        // This number ties the zone to the table entry and to the wave map; all three must agree
        // for a zone to convert.
        SetTwoMotorola(image, kZone + 8, kSampleNumber);
        zone(12) = 69;
        voice(56) = 40; // no filter
        // The path must not be empty, or the zone is refused. The value 3 comes back as the zone's
        // csoIndex.
        waves.Set(kSampleNumber, u"/s/seven.wav", u"SEVEN", 3, u"");
    }
    uint8_t& voice(int64_t n) { return image[uint64_t(kVoice + n)]; }
    uint8_t& zone(int64_t n) { return image[uint64_t(kZone + n)]; }
    // A cord takes four bytes: source, destination, signed amount and one that stays untouched
    // here.
    void cord(int k, uint8_t source, uint8_t destination, int8_t amount)
    {
        voice(kEOSFirstCord + 4 * k) = source;
        voice(kEOSFirstCord + 4 * k + 1) = destination;
        voice(kEOSFirstCord + 4 * k + 2) = uint8_t(amount);
    }
    // Returns 2 when the zone was filled and 1 when it was refused.
    int32_t convert(CZantrelStruct& out) const
    {
        EOSZoneRef ref;
        ref.voice = kVoice;
        ref.zone = kZone;
        ref.lowKey = 40;
        ref.highKey = 80;
        int64_t chunk = 0;
        return GetEmuVoiceParams(out, image, waves, ref, chunk);
    }
};

// Looks at the first modCount entries only and returns the first match, or null when there is
// none. The pointer leads into the zone passed in, so that zone has to outlive it.
const CMod* routing(const CZantrelStruct& zone, int32_t source, int32_t target)
{
    for (int32_t i = 0; i < zone.modCount; ++i)
        if (zone.mods[size_t(i)].source == source && zone.mods[size_t(i)].target == target)
            return &zone.mods[size_t(i)];
    return nullptr;
}

TEST(EOSCords, DirectAmountsAndMappedRoutings)
{
    EOSBank bank;
    bank.cord(0, 11, 56, 30);  // velocity to cutoff, doubled
    bank.cord(1, 10, 64, 20);  // velocity to volume ...
    bank.cord(2, 12, 64, 40);  // ... the last cord wins
    bank.cord(3, 17, 56, -10); // wheel to cutoff
    bank.cord(4, 17, 55, 50);  // no target for 55
    bank.cord(5, 0, 56, 50);   // no source
    bank.cord(6, 81, 56, 100); // filter envelope, doubled past the direct range
    CZantrelStruct zone;
    SetEOSMods(zone, bank.image, kVoice);
    // Velocity to cutoff is doubled, 30 x 2 = 60. The two volume cords do not add up: 40 replaces
    // 20.
    EXPECT_EQ(zone.velToFilter, 60);
    EXPECT_EQ(zone.velToVolume, 40);
    // 100 x 2 = 200 is held at 127.
    EXPECT_EQ(zone.filterEnvIntensity, 127);
    EXPECT_EQ(zone.filterEnvOn, 1);
    EXPECT_EQ(zone.filterOn, 1);
    // Velocity and filter envelope cords end up in fields of the zone, and cords 4 and 5 are
    // dropped, so the wheel is the one cord left in the routing list.
    ASSERT_EQ(zone.modCount, 1);
    const CMod* wheel = routing(zone, kSourceModWheel, kTargetFilterCutoff);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->amount, -10);
    EXPECT_EQ(wheel->amountMin, -127);
}

TEST(EOSCords, CordOnAnLfoCordsAmountDrivesThatLfosDepth)
{
    EOSBank bank;
    bank.cord(0, 96, 48, 20);       // LFO 1 to pitch
    // Destination 168 + k means the amount of cord k. The last such value is 191, for cord 23, so
    // 192 below is already outside.
    bank.cord(1, 17, 168 + 0, 50);  // wheel on cord 0's amount
    bank.cord(2, 104, 47, 10);      // LFO 2 to pitch
    bank.cord(3, 17, 168 + 2, 30);  // cord 2 runs to 47, not 48: nothing
    bank.cord(4, 17, 192, 30);      // past the cord amounts: nothing
    CZantrelStruct zone;
    SetEOSMods(zone, bank.image, kVoice);
    EXPECT_NE(routing(zone, kSourceLfo1, kTargetPitch), nullptr);
    const CMod* depth = routing(zone, kSourceModWheel, kTargetLfo1Depth);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->amount, 50);
    EXPECT_EQ(routing(zone, kSourceModWheel, kTargetLfo2Depth), nullptr);
    // Cords 0, 1 and 2 make one routing each; cords 3 and 4 add none.
    EXPECT_EQ(zone.modCount, 3);
}

TEST(EOSCords, CrossfadeCordsMakeAKeyWindow)
{
    struct Case {
        uint8_t b20, b21, b22, b23;
        std::array<int32_t, 4> window;
    };
    // The window is b20 + b21, b23 - b22, b21, b22. First case: 40 + 10 = 50 and 100 - 20 = 80.
    // Second: 30 - 20 = 10 would lie below 50, so it is raised to 50. Third: 120 + 30 = 150 is
    // held at 127.
    for (const Case c : { Case { 40, 10, 20, 100, { 50, 80, 10, 20 } }, Case { 40, 10, 20, 30, { 50, 50, 10, 20 } },
             Case { 120, 30, 0, 127, { 127, 127, 30, 0 } } }) {
        EOSBank bank;
        bank.voice(20) = c.b20, bank.voice(21) = c.b21, bank.voice(22) = c.b22, bank.voice(23) = c.b23;
        bank.cord(0, 8, 66, 100); // key position to the amplitude crossfade
        CZantrelStruct zone;
        SetEOSMods(zone, bank.image, kVoice);
        const CMod* m = routing(zone, kSourceKeyPosition, kTargetVolume);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->amount, 100);
        EXPECT_EQ(m->hasBreakpoints, 1);
        EXPECT_EQ(m->breakpoints, c.window);
    }
}

TEST(EOSVoice, VolumePanFilterAndStart)
{
    struct Case {
        int8_t voiceVolume;
        float db;
    };
    // The volume byte is signed and taken as decibels, limited to -96 .. 12: -100 and 20 hit the
    // limits, -6 passes unchanged.
    for (const Case c : { Case { -100, -96.0f }, Case { 20, 12.0f }, Case { -6, -6.0f } }) {
        EOSBank bank;
        bank.voice(52) = uint8_t(c.voiceVolume);
        CZantrelStruct zone;
        ASSERT_EQ(bank.convert(zone), 2);
        EXPECT_FLOAT_EQ(zone.zoneVolume, c.db);
    }
    // The zone's own volume when the voice has several zones.
    EOSBank several;
    // Byte 2 is the number of zones. With two, the zone's -9 counts and the voice's 3 must not
    // show up in the result.
    several.voice(2) = 2;
    several.voice(52) = 3;
    several.zone(13) = uint8_t(-9);
    several.zone(14) = 50;
    several.voice(53) = 30;
    several.voice(31) = 127;
    several.voice(56) = 9;
    several.voice(58) = 200;
    several.voice(59) = 77;
    CZantrelStruct zone;
    ASSERT_EQ(several.convert(zone), 2);
    EXPECT_FLOAT_EQ(zone.zoneVolume, -9.0f);
    EXPECT_EQ(zone.pan, 127);
    // A start amount of 127 moves the start by the whole end point: 0 + 1000. The stored end 1003
    // counts as 1000.
    EXPECT_EQ(zone.sample.sampleStart, 1000) << "start + end";
    EXPECT_EQ(zone.filterOn, 1);
    EXPECT_EQ(zone.filterPoles, 4);
    EXPECT_EQ(zone.filterType, 1);
    EXPECT_EQ(zone.filterCutoff, LookupEOSCutoff(200));
    EXPECT_EQ(zone.filterResonance, 77);
    EXPECT_EQ(zone.sample.rootKey, 69);
    EXPECT_EQ(zone.sample.csoIndex, 3);
    EXPECT_EQ(zone.sample.lowKey, 40);

    // Filter types from 32 on: no filter and no filter envelope.
    EOSBank none;
    none.voice(56) = 32;
    // Set so that the missing filter envelope follows from the filter type, not from an envelope
    // full of zeros.
    none.voice(123) = 127;
    CZantrelStruct plain;
    ASSERT_EQ(none.convert(plain), 2);
    EXPECT_EQ(plain.filterOn, 0);
    EXPECT_EQ(plain.filterEnvOn, 0);
    EXPECT_EQ(plain.filterFlex, 0);
}

TEST(EOSVoice, StartOffsetOfPointsNearTheLimitSaturates)
{
    // A damaged header: points near the 32-bit limit and the largest start
    // amount would overflow the start's sum.
    EOSBank bank;
    SetFourIntel(bank.image, kChunk + 30, 0x7FFFFFF0);
    SetFourIntel(bank.image, kChunk + 38, 0x7FFFFFFE);
    bank.voice(31) = 255;
    CZantrelStruct zone;
    ASSERT_EQ(bank.convert(zone), 2);
    // The sum has to stop at the largest int32_t; a plain signed addition would overflow, which is
    // undefined in C++.
    EXPECT_EQ(zone.sample.sampleStart, std::numeric_limits<int32_t>::max());
}

TEST(EOSVoice, FlexibleEnvelopeSegmentsScaleByTheirLevelChange)
{
    EOSBank bank;
    // (rate, level): up to 127, held at 127, down to 0.
    const uint8_t pairs[12] = { 50, 127, 90, 127, 60, 0, 0, 0, 0, 0, 0, 0 };
    for (int i = 0; i < 12; ++i)
        bank.voice(108 + i) = pairs[i];
    // The envelope starts from level 0, so each segment's change is measured against the level
    // before it. 0 to 127 and 127 to 0 are full changes and keep the whole time of their rate; 127
    // to 127 takes no time in spite of rate 90. Six segments join seven points, hence the end
    // index 6.
    const CEnv env = EOSFlexEnvelope(bank.image, kVoice + 108);
    EXPECT_EQ(env.loopIndex, 4);
    EXPECT_EQ(env.endIndex, 6);
    EXPECT_EQ(env.levels[0], 0);
    EXPECT_EQ(env.levels[1], 127);
    EXPECT_FLOAT_EQ(env.times[0], ToTime(50, 210));
    EXPECT_EQ(env.times[1], 0.0f) << "a segment that keeps its level";
    EXPECT_FLOAT_EQ(env.times[2], ToTime(60, 210));
    EXPECT_EQ(env.times[3], 0.0f);
}

TEST(EOSVoice, ZonesWithoutAWrittenSampleAreRefused)
{
    EOSBank bank;
    // The sample is known here but has no file, which is refused just like an unknown sample.
    bank.waves.Set(kSampleNumber, u"", u"SEVEN", 3, u"");
    CZantrelStruct empty;
    EXPECT_EQ(bank.convert(empty), 1);

    EOSBank unknown;
    SetTwoMotorola(unknown.image, kZone + 8, 8); // no chunk for sample 8
    CZantrelStruct missing;
    EXPECT_EQ(unknown.convert(missing), 1);

    EOSBank ok;
    WriterRecord record;
    RecordingWriter writer(record);
    EOSZoneRef outside;
    // 2300 + 284 = 2584 is more than the 2400 bytes of the image, so the record must be refused
    // before it is read.
    outside.voice = 2300; // the voice record runs past the bytes
    outside.zone = 2300;
    EXPECT_EQ(AddEmuVoiceSample(writer, ok.image, ok.waves, outside), 1);
    EOSZoneRef ref;
    ref.voice = kVoice;
    ref.zone = kZone;
    EXPECT_EQ(AddEmuVoiceSample(writer, ok.image, ok.waves, ref), 2);
    // One zone in total: the refused call above passed nothing to the writer.
    EXPECT_EQ(record.zones.size(), 1u);
}

} // namespace
} // namespace morvex::test
