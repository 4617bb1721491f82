// Emax II banks written by data/emu_builder.py converted into Emulator III
// banks, and the voice conversion's scaled fields.

#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/emax_bank.h"
#include "sampleimport/formats/emu/emu_lookups.h"
#include "sampleimport/formats/emu/tests/emu_test_support.h"

#include <gtest/gtest.h>

namespace morvex::test {
namespace {

// The bytes are taken as they are, with no length check, so the image must hold at + n bytes.
// Padding blanks stay in the result, which is why the names below are compared at their full 16
// characters.
std::string text(const ByteArray& bytes, int64_t at, int64_t n)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()) + at, static_cast<size_t>(n));
}

TEST(EmaxBank, PresetsAndSamplesIntoAnEmulatorIIIBank)
{
    EmuFixtures files;
    files.build(R"([{"kind": "bank", "out": "a.emx", "efe": true, "emax": {
        "presets": [{"name": "PIANO", "voices": [0, 255]}, null, {"name": "BASS", "voices": [1]}],
        "samples": [{"frames": 20, "flags": 1, "loop": [2, 15]}, {"frames": 12, "rate": 9},
                    {"frames": 8, "flags": 3, "rate": 3}, {"frames": 4}, {"frames": 4}, {"frames": 4},
                    {"frames": 6}]}},
        {"kind": "bank", "out": "one.emx", "efe": true, "emax": {
        "presets": [{"name": "ONE", "voices": [0]}],
        "samples": [{"frames": 10}, {"frames": 10}], "endMatch": 0}}])");
    ByteArray image = files.load("a.emx");
    // ConvertEmaxBank replaces the image in place, so a second, untouched copy is kept to compare
    // the sample data with.
    const ByteArray source = files.load("a.emx");
    ASSERT_EQ(GetEmuBankType(image), kEmuBankEmaxII);
    ASSERT_EQ(ConvertEmaxBank(image, u"PIANO"), 2);
    EXPECT_EQ(GetEmuBankType(image), kEmuBankEmulatorIII);
    EXPECT_EQ(text(image, 512, 15), "EMULATOR THREE ");
    EXPECT_EQ(text(image, 0, 16), "PIANO           ");
    EXPECT_EQ(text(image, 512 + 76, 16), "PIANO           ");

    // Preset 1 is empty (its successor is one higher): presets 0 and 2 keep
    // their slots, slot 1 is empty.
    E3BankLayout layout;
    // The object lookups below depend on this layout, so it has to be read from the converted
    // image and not from the source.
    GetE3BankLayout(image, layout);
    const int32_t piano = GetE3ObjectPos(image, 0, 0, layout);
    EXPECT_EQ(piano, 2378);
    EXPECT_EQ(GetE3ObjectPos(image, 1, 0, layout), 0);
    const int32_t bass = GetE3ObjectPos(image, 2, 0, layout);
    // A preset takes 142 bytes, 4 more per key group and 48 per voice: 142 + 8 + 96 = 246 here,
    // which puts BASS at 2378 + 246 = 2624.
    const int32_t pianoSize = 142 + 4 * 2 + 48 * 2;
    EXPECT_EQ(bass, piano + pianoSize);
    EXPECT_EQ(text(image, piano, 16), "PIANO           ");
    EXPECT_EQ(image[static_cast<uint64_t>(piano + 53)], 2);
    const int64_t voices = piano + 142 + 8;
    // The source counts samples from 0 and the target from 1, so voice byte 0 becomes sample 1.
    EXPECT_EQ(GetESiSampleNum(image, voices, kEmuBankEmulatorIII), 1);
    EXPECT_EQ(GetESiSampleNum(image, voices + 48, kEmuBankEmulatorIII), -1); // byte 255: none

    // Seven samples, numbered from 1 in walking order (last record first).
    const int32_t sampleArea = layout.sampleArea;
    EXPECT_EQ(sampleArea, bass + 142 + 4 + 48);
    const int32_t first = GetE3ObjectPos(image, 1, 1, layout);
    EXPECT_EQ(first, sampleArea);
    EXPECT_EQ(text(image, first + 1, 16), "PIANO       _001");
    const int32_t seventh = GetE3ObjectPos(image, 7, 1, layout);
    EXPECT_EQ(text(image, seventh + 1, 16), "PIANO       _007");
    int32_t start = 0;
    int32_t end = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    GetE3SamplePoints(image, first, start, end, loopStart, loopEnd);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 20 - 3);
    // The points are signed: a loop start at frame 2 comes out as -2, so code that reads them must
    // not treat them as unsigned.
    EXPECT_EQ(loopStart, 2 - 4);
    EXPECT_EQ(loopEnd, 15 - 3);
    EXPECT_EQ(emuLittle32(image, first + 53), 44100u);
    EXPECT_EQ(image[static_cast<uint64_t>(first + 59)], 48); // mono
    const int32_t second = GetE3ObjectPos(image, 2, 1, layout);
    EXPECT_EQ(emuLittle32(image, second + 53), 44100u); // rate code 9 is held at 7
    const int32_t third = GetE3ObjectPos(image, 3, 1, layout);
    EXPECT_EQ(emuLittle32(image, third + 53), 22050u);
    EXPECT_EQ(image[static_cast<uint64_t>(third + 59)], 48 + 8); // loop mode 3
    // The sample data follows its 93-byte header unchanged.
    EXPECT_EQ(emuBytes(image, first + 93, 40), emuBytes(source, 512 + 28672, 40));
    // Samples are packed without padding: 93 header bytes and 20 frames of 2 bytes, 133 in all,
    // separate the first two.
    EXPECT_EQ(second, first + 93 + 40);

    const uint32_t samples = static_cast<uint32_t>(image.size()) - static_cast<uint32_t>(sampleArea);
    EXPECT_EQ(emuLittle32(image, 512 + 52), samples);
    // Rounds up to whole 512-byte sectors: a length of 767 would give (767 + 511) / 512 = 2
    // sectors, or 1024. The exact length stands at 52, the rounded one here.
    EXPECT_EQ(emuLittle32(image, 512 + 64), (samples + 511) / 512 * 512);
    EXPECT_EQ(emuLittle32(image, 512 + 60), (static_cast<uint32_t>(sampleArea) - 587 + 511) / 512 * 512);
    EXPECT_EQ(emuLittle32(image, 512 + 72), emuLittle32(image, 512 + 60) + emuLittle32(image, 512 + 64));
    EXPECT_EQ(emuLittle32(image, 512 + 912), samples + 0x400000);

    // The first record already ends at the value at 424: one sample.
    ByteArray one = files.load("one.emx");
    ConvertEmaxBank(one, u"ONE");
    GetE3BankLayout(one, layout);
    // Only one header and 10 frames of 2 bytes are left, although the fixture lists two samples:
    // the walk stops at the end value and not at a count.
    EXPECT_EQ(emuLittle32(one, 512 + 52), 93u + 20);
    EXPECT_EQ(emuLittle32(one, 512 + 512 + 8), 0u);
}

TEST(EmaxBank, VoiceFields)
{
    ByteArray voice;
    voice.Allocate(32);
    voice[0] = 0xFF; // fields 31, 7 (low bits), ...
    voice[8] = 0xF0;
    voice[9] = 0x0F;
    voice[25] = 0xF0;
    voice[13] = 255;
    voice[16] = 200;
    voice[6] = 0x0F;
    voice[5] = 0x80;
    voice[23] = 0x0C;
    voice[27] = 0x08;
    ByteArray out;
    ASSERT_EQ(ConvertEmaxVoice(voice, out), 2);
    ASSERT_EQ(out.size(), 48u);
    // Both fields are scaled by four plus three: 31 gives 127 and 7 gives 31.
    EXPECT_EQ(out[4], 31 * 4 + 3);
    EXPECT_EQ(out[5], 7 * 4 + 3);
    EXPECT_EQ(out[1], 0);             // sample byte 255: none
    EXPECT_EQ(out[28], 127);          // 15 · 127/15 in double precision
    EXPECT_EQ(out[30], 127);
    // The product is just under 127 and is cut, not rounded, while the same 15 gives 127 in byte
    // 28. Using one precision or one constant for both fields would change one of the results.
    EXPECT_EQ(out[37], 126);          // 15 · 8.466666 in single precision
    // 200 * 17 / 8 is 425, which does not fit in a byte; the low eight bits, 169, are kept.
    EXPECT_EQ(out[12], (200 * 17 / 8) & 0xFF);
    // The fraction is cut toward zero, so -2.8125 is stored as -2 (byte 254); rounding down would
    // give -3.
    EXPECT_EQ(out[41], static_cast<uint8_t>(-2)); // v = 31: (32 - 31) · -2.8125
    EXPECT_EQ(out[45], 1);
    EXPECT_EQ(out[47], 2 + 4 + 8);
    EXPECT_EQ(out[40], 100);
}

} // namespace
} // namespace morvex::test
