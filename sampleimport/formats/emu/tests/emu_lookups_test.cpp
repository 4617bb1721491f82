// The Emulator III family accessors and the E-mu lookups on small banks and
// voices written byte by byte, and the exponential helpers.

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/formats/emu/tests/emu_test_support.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/pitch_ratio.h"
#include "sampleimport/support/tests/assert_recorder.h"
#include "sampleimport/writer/group_filter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace morvex::test {
namespace {

// The tests write a few bytes and count on the rest being zero, so they depend on Allocate
// clearing the memory.
ByteArray zeros(uint64_t n)
{
    ByteArray bytes;
    bytes.Allocate(n);
    return bytes;
}

// Puts the text at byte 512, where the bank type is looked for behind the header block. The
// default of 12,000 bytes leaves room for a 3X preset at 11,634 and a zone 142 bytes after it.
ByteArray efeWithText(const char* text, uint64_t n = 12000)
{
    ByteArray image = zeros(n);
    image.CopyString(512, text, std::strlen(text));
    return image;
}

TEST(EmuBankFormat, BankTypesAndLayouts)
{
    EXPECT_EQ(GetEmuBankType(efeWithText("EMULATOR THREE ")), kEmuBankEmulatorIII);
    EXPECT_EQ(GetEmuBankType(efeWithText("EMULATOR 3X")), kEmuBankEmulator3X);
    EXPECT_EQ(GetEmuBankType(efeWithText("EMU SI-32 v3")), kEmuBankESi32);
    EXPECT_EQ(GetEmuBankType(efeWithText("FORM")), kEmuBankEOS);
    EXPECT_EQ(GetEmuBankType(efeWithText("\xAC\x81")), kEmuBankEmaxII);
    // The shared start of two of the names is not enough to tell a type.
    EXPECT_EQ(GetEmuBankType(efeWithText("EMULATOR")), kEmuBankUnknown);
    // Shorter than the position of the text, so the answer must be unknown without a read past the
    // end.
    EXPECT_EQ(GetEmuBankType(zeros(100)), kEmuBankUnknown);

    ByteArray three = efeWithText("EMULATOR THREE ");
    three[560] = 100;
    E3BankLayout layout;
    GetE3BankLayout(three, layout);
    EXPECT_EQ(layout.presetArea, 2378);
    // The tables follow each other: 100 entries of four bytes from 624 end at 1024, where the
    // sample table starts. For the ESi-32, 256 entries from 6606 end at 7630.
    EXPECT_EQ(layout.presetTable, 624);
    EXPECT_EQ(layout.presetBias, 108286);
    EXPECT_EQ(layout.sampleTable, 1024);
    EXPECT_EQ(layout.sampleArea, 687);
    EXPECT_EQ(layout.sampleCount, 100);
    // Uses the same layout object again, so the values of the first bank have to be overwritten.
    GetE3BankLayout(efeWithText("EMU SI-32 v3"), layout);
    EXPECT_EQ(layout.presetArea, 11634);
    EXPECT_EQ(layout.presetTable, 6606);
    EXPECT_EQ(layout.sampleTable, 7630);
    EXPECT_EQ(layout.presetCount, 256);
}

TEST(EmuBankFormat, VoiceSampleNumbers)
{
    ByteArray voice = zeros(48);
    voice[1] = 0x05;
    voice[45] = 0x40;
    // Low byte 5 plus 0x40 in byte 45, which stands for 256, makes 261. The other two types don't
    // take byte 45 into account and give 5.
    EXPECT_EQ(GetESiSampleNum(voice, 0, kEmuBankEmulator3X), 261);
    EXPECT_EQ(GetESiSampleNum(voice, 0, kEmuBankEmulatorIII), 5);
    EXPECT_EQ(GetESiSampleNum(voice, 0, kEmuBankESi32), 5);
    // A voice of zeros has no sample, reported as -1 and not as number 0.
    EXPECT_EQ(GetESiSampleNum(zeros(48), 0, kEmuBankEmulator3X), -1);
    {
        AssertRecorder asserts;
        EXPECT_EQ(GetESiSampleNum(voice, 0, kEmuBankEOS), -1);
        EXPECT_EQ(asserts.count("GetESiSampleNum"), 1u);
    }
    // Writing a number back keeps the other bits of the high byte's field.
    ByteArray esi = zeros(48);
    // Sets the six low bits of the byte, which the write must leave alone. A high part of 1 goes
    // in as 0x40, so 0x3F becomes 0x7F, and 0x2C with that high part reads back as 0x12C.
    esi[2] = 0x3F;
    SetESiSampleNum(esi, 0, 0x2C, 1, kEmuBankESi32);
    EXPECT_EQ(esi[2], 0x7F);
    EXPECT_EQ(GetESiSampleNum(esi, 0, kEmuBankESi32), 0x12C);
    // The high part of 0 has to clear the 0x40 set in byte 45 earlier; if it stayed, the number
    // would read 263.
    SetESiSampleNum(voice, 0, 7, 0, kEmuBankEmulator3X);
    EXPECT_EQ(GetESiSampleNum(voice, 0, kEmuBankEmulator3X), 7);
}

TEST(EmuBankFormat, SamplePointsOfRawAndChunkHeaders)
{
    // A left sample: start 92, end 492, loop 192 .. 392.
    ByteArray raw = zeros(200);
    // Left and right values alternate: both starts, both ends, both loop starts, both loop ends.
    const uint32_t points[8] = { 92, 92, 492, 492, 192, 192, 392, 392 };
    for (int i = 0; i < 8; ++i)
        SetFourIntel(raw, 21 + 4 * i, static_cast<int32_t>(points[i]));
    ByteArray chunk = zeros(209);
    // The tag tells a chunk from a bare header. Both calls pass position 0, and with the tag there
    // the header is read 9 bytes further on.
    chunk.CopyString(0, "E3S1", 4);
    chunk.CopyMem(9, raw, 0, 200);
    int32_t a[4];
    int32_t b[4];
    GetE3SamplePoints(raw, 0, a[0], a[1], a[2], a[3]);
    GetE3SamplePoints(chunk, 0, b[0], b[1], b[2], b[3]);
    // Byte distances from the start at 92 are halved to frames: the end gives 200, the loop 50 and
    // 150. They come out as 197, 46 and 147, so the end and loop end lose 3 and the loop start
    // loses 4.
    EXPECT_EQ(std::vector<int32_t>(a, a + 4), (std::vector<int32_t> { 0, 197, 46, 147 }));
    EXPECT_EQ(std::vector<int32_t>(a, a + 4), std::vector<int32_t>(b, b + 4));
    // A stereo sample whose starts are equal takes the right channel's set.
    raw[59] = 0x60;
    // Moves the right channel's end alone. (592 - 92) / 2 - 3 is 247, while the left set would
    // still give 197.
    SetFourIntel(raw, 33, 592);
    GetE3SamplePoints(raw, 0, a[0], a[1], a[2], a[3]);
    EXPECT_EQ(a[1], 247);
}

TEST(EmuBankFormat, VelocitySplitAndRanges)
{
    ByteArray image = efeWithText("EMULATOR 3X");
    const int64_t preset = 11634;
    const int64_t zone = preset + 142;
    // A signed offset from 64: -4 puts the split at 60, so one layer gets 60 to 127 and the other
    // 0 to 59.
    image[static_cast<uint64_t>(preset + 50)] = static_cast<uint8_t>(-4);
    image[static_cast<uint64_t>(zone)] = 2;
    int32_t low = 0;
    int32_t high = 0;
    GetE3VelocityRange(image, preset, zone, 0, low, high);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(60, 127));
    GetE3VelocityRange(image, preset, zone, 1, low, high);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(0, 59));
    image[static_cast<uint64_t>(zone)] = 2 | 8; // the other layer takes the upper range
    GetE3VelocityRange(image, preset, zone, 1, low, high);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(60, 127));
    // Mode 6 is an ESi-32 mode only.
    image[static_cast<uint64_t>(zone)] = 6;
    image[static_cast<uint64_t>(preset + 47)] = 20;
    image[static_cast<uint64_t>(preset + 48)] = 90;
    GetE3VelocityRange(image, preset, zone, 1, low, high);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(0, 127));
    // The 12 characters cover the whole earlier text. The type is taken from the image again in
    // the next call, so the same zone now uses the 20 and 90 stored in the preset.
    image.CopyString(512, "EMU SI-32 v3", 12);
    GetE3VelocityRange(image, preset, zone, 1, low, high);
    EXPECT_EQ(std::make_pair(low, high), std::make_pair(20, 90));
}

TEST(EmuLookups, ObjectPositions)
{
    ByteArray image = efeWithText("EMULATOR 3X");
    E3BankLayout layout;
    // Comes before the layout is read, since the layout is worked out from the image's contents.
    SetFourIntel(image, 560, 1000);
    GetE3BankLayout(image, layout);
    SetFourIntel(image, layout.presetTable, 300);     // preset 1
    SetFourIntel(image, layout.presetTable + 4, 300); // preset 2 equal: 1 is empty
    SetFourIntel(image, layout.presetTable + 8, 900);
    // Preset numbers start at 1 with the first table entry. An entry equal to its successor has no
    // length, and position 0 means there is no object.
    EXPECT_EQ(GetE3ObjectPos(image, 1, 0, layout), 0);
    // The following entry, 900, differs, so preset 2 exists at 300 + 11634 = 11934.
    EXPECT_EQ(GetE3ObjectPos(image, 2, 0, layout), 300 + 11634);
    // Sample 3 is at index 3 of its table, not at index 2 as the preset numbering would suggest.
    // Sample pointers carry a base of 0x400000, which is taken off again.
    SetFourIntel(image, layout.sampleTable + 4 * 3, 0x400000 + 100);
    EXPECT_EQ(GetE3ObjectPos(image, 3, 1, layout), layout.sampleArea + 100);
    EXPECT_EQ(GetE3ObjectPos(image, 3, 2, layout), 0);
    ByteArray bank = zeros(64);
    // The same field as at 560 in a file, here without the 512 bytes in front. 12047 - 11047 gives
    // 1000.
    SetFourIntel(bank, 48, 12047);
    EXPECT_EQ(GetE3PresetAreaSize(bank), 1000);
}

TEST(EmuLookups, CutoffsAndModulationSources)
{
    struct Case {
        uint8_t byte;
        int32_t hz;
    };
    // 212 and 213 lie on both sides of the point from which the result stays at 20,000.
    for (const Case& c : { Case { 0, 26 }, Case { 100, 592 }, Case { 212, 19566 }, Case { 213, 20000 },
             Case { 255, 20000 } })
        EXPECT_EQ(LookupE3Cutoff(c.byte), c.hz) << int { c.byte };
    EXPECT_EQ(LookupEOSCutoff(0), 57);
    EXPECT_EQ(LookupEOSCutoff(255), 20000);
    SmartArray<int> table;
    int32_t built = 0;
    BuildEOSCutoffTable(table, built);
    EXPECT_EQ(built, 256);
    ASSERT_EQ(table.size(), 256u);
    // Equal neighbours are allowed; the table just must not fall.
    for (uint64_t i = 1; i < 256; ++i)
        EXPECT_GE(table[i], table[i - 1]);
    // A marker value: a second build would overwrite it, and the count of 256 left in built is
    // what prevents that.
    table[0] = 1;
    BuildEOSCutoffTable(table, built); // already built: left alone
    EXPECT_EQ(table[0], 1);
    // The position in the array is the source number, so the order matters.
    const int32_t expected[] = { 0, 4, 2, 3, 260, 0, 0, 18, 19, 0 };
    for (int32_t source = 0; source < 10; ++source)
        EXPECT_EQ(MapEmuModSource(source), expected[source]) << source;
    EXPECT_EQ(MapEmuModSource(-1), 0);
}

TEST(EmuLookups, Tunings)
{
    ByteArray header = zeros(64);
    SetFourIntel(header, 53, 44100);
    header[57] = 64;
    // The tuning is a signed 16-bit number with 64 steps to a semitone: 64 gives 100 cents, and
    // 0xFF00, which is -256, gives -400.
    EXPECT_EQ(GetE3SampleTuning(header, 57), 100);
    header[57] = 0;
    header[58] = 0xFF;
    EXPECT_EQ(GetE3SampleTuning(header, 57), -400);
    SetFourIntel(header, 53, 88200); // an octave up
    header[58] = 0;
    // The sample rate counts too: twice 44,100 adds 1200 cents.
    EXPECT_EQ(GetE3SampleTuning(header, 57), 1200);

    ByteArray voice = zeros(400);
    voice[32] = 0x02;
    voice[33] = 0xFE;
    // Byte 32 holds +2 semitones and byte 33 holds -2, so they cancel out. Setting byte 36 takes
    // the first one out of the sum and leaves -200.
    EXPECT_EQ(GetEOSTuning(voice, 0, 300), 0);
    voice[36] = 1;
    EXPECT_EQ(GetEOSTuning(voice, 0, 300), -200);
    voice[34] = 64;
    voice[311] = static_cast<uint8_t>(-64);
    EXPECT_EQ(GetEOSTuning(voice, 0, 300), -100); // one zone: the zone's fine tune does not count
    // With two zones the zone's fine tune joins in: -200 + 100 - 100 = -200.
    voice[2] = 2;
    EXPECT_EQ(GetEOSTuning(voice, 0, 300), -200);
}

TEST(EmuLookups, ZoneRanges)
{
    ByteArray voice = zeros(400);
    voice[2] = 2;
    const uint8_t ranges[8] = { 0, 0, 0, 127, 0, 0, 0, 127 };
    voice.CopyMem(12, ranges, 8);
    const uint8_t zone[8] = { 60, 10, 10, 62, 0, 0, 0, 127 };
    voice.CopyMem(284, zone, 8);
    int32_t k0 = 0;
    int32_t k1 = 0;
    int32_t v0 = 0;
    int32_t v1 = 0;
    GetEOSZoneRanges(voice, 0, 0, k0, k1, v0, v1, 256);
    EXPECT_EQ((std::vector<int32_t> { k0, k1, v0, v1 }), (std::vector<int32_t> { 1, 1, 0, 127 }));

    // Other kinds: a zone key low of 1 is 0; a velocity low of 3 is 0, of 4
    // stays; zone ranges are held inside the voice's.
    const uint8_t second[8] = { 1, 0, 0, 100, 3, 0, 0, 120 };
    // Zone records are 22 bytes apart, so the second one starts at 306.
    voice.CopyMem(284 + 22, second, 8);
    // Lowers the voice's top key to 90, which must cut the zone's 100 down to 90.
    voice[15] = 90;
    GetEOSZoneRanges(voice, 0, 1, k0, k1, v0, v1, 0);
    EXPECT_EQ((std::vector<int32_t> { k0, k1, v0, v1 }), (std::vector<int32_t> { 0, 90, 0, 120 }));
    voice[284 + 22 + 4] = 4;
    voice[16] = 2;
    GetEOSZoneRanges(voice, 0, 1, k0, k1, v0, v1, 0);
    EXPECT_EQ(v0, 4);
    // A voice of one zone gives its own ranges.
    voice[2] = 1;
    GetEOSZoneRanges(voice, 0, 1, k0, k1, v0, v1, 0);
    // The voice's velocity low was set to 2 above and reads as 0, so the rule for values below 4
    // holds for the voice's own range as well.
    EXPECT_EQ((std::vector<int32_t> { k0, k1, v0, v1 }), (std::vector<int32_t> { 0, 90, 0, 127 }));
    EXPECT_TRUE(AcceptEOSZone(voice, 0));
}

TEST(EmuLookups, ExponentialHelpers)
{
    EXPECT_EQ(ExpSeries(0.00005f), 1.0f);
    // The sum stops after a limited number of terms, so the expected value is slightly below e,
    // 2.718282.
    EXPECT_NEAR(ExpSeries(1.0f), 2.718279f, 2e-6f);
    EXPECT_NEAR(Cents32ToRatio(0), 1.0f, 1e-6f);
    // 78,643,200 is 1200 * 65536, an octave in cents with 16 fraction bits.
    EXPECT_NEAR(Cents32ToRatio(78'643'200), 2.0f, 4e-6f);
    EXPECT_NEAR(Cents32ToRatio(-78'643'200), 0.5f, 2e-6f);
    // About 27 octaves down the true ratio is tiny but above zero; the result has to be exactly 0.
    EXPECT_EQ(Cents32ToRatio(INT32_MIN), 0.0f);
}

} // namespace
} // namespace morvex::test
