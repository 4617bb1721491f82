// S-50 and S-550 sound data into object images: the patches, tones and
// wave data of the raw disk form and of files in both patch layouts.

#include "sampleimport/formats/roland/roland_disk.h"
#include "sampleimport/formats/roland/roland_s550.h"
#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::test {
namespace {

constexpr int64_t kTones = 4608;
constexpr int64_t kToneTable = 8704;

void putText(ByteArray& bytes, int64_t at, const std::string& text)
{
    bytes.CopyString(static_cast<uint64_t>(at), text.c_str(), text.size());
}

void putThreeMotorola(ByteArray& bytes, int64_t at, int32_t value)
{
    bytes[static_cast<uint64_t>(at)] = static_cast<uint8_t>(value >> 16);
    bytes[static_cast<uint64_t>(at + 1)] = static_cast<uint8_t>(value >> 8);
    bytes[static_cast<uint64_t>(at + 2)] = static_cast<uint8_t>(value);
}

// Tone t: its name, its table entry's use byte, bank, first segment and
// count of segments, the addresses and the loop mode.
void putTone(ByteArray& data, int64_t t, const std::string& name, uint8_t use, uint8_t segments, uint8_t mode)
{
    const int64_t at = kTones + 128 * t;
    putText(data, at, name);
    data[static_cast<uint64_t>(kToneTable + 16 * t + 13)] = use;
    data[static_cast<uint64_t>(at + 12)] = 0x33;
    data[static_cast<uint64_t>(at + 14)] = 1;
    data[static_cast<uint64_t>(at + 15)] = segments;
    putThreeMotorola(data, at + 16, 100);
    putThreeMotorola(data, at + 19, 9000);
    putThreeMotorola(data, at + 22, 500);
    data[static_cast<uint64_t>(at + 25)] = mode;
    data[static_cast<uint64_t>(at + 36)] = 0x21;
    data[static_cast<uint64_t>(at + 37)] = 0x22;
    data[static_cast<uint64_t>(at + 105)] = 0xFF;
}

// Raw disk data: patches PIANO (0) and ALLDF (2); tones SILENT (in use, no
// wave), WAVE (in use, segment 1), UNUSED (table byte 2).
ByteArray rawSoundData()
{
    ByteArray data;
    data.Allocate(9216 + 2 * 24576);
    putText(data, 0, "PIANO");
    for (int64_t j = 26; j <= 134; ++j)
        data[static_cast<uint64_t>(j)] = 0xDF;
    data[26] = 1;
    data[28] = 0;
    data[29] = 40;
    data[26 + 94] = 3;
    putText(data, 512, "ALLDF");
    for (int64_t j = 26; j <= 134; ++j)
        data[static_cast<uint64_t>(512 + j)] = 0xDF;
    putTone(data, 0, "SILENT", 0, 0, 2);
    putTone(data, 1, "WAVE", 1, 1, 1);
    putTone(data, 2, "UNUSED", 2, 1, 0);
    for (int64_t i = 0; i < 24576; ++i)
        data[static_cast<uint64_t>(9216 + 24576 + i)] = static_cast<uint8_t>(i * 7);
    return data;
}

TEST(RolandS550, RawSoundDataBecomesAnImage)
{
    ByteArray data = rawSoundData();
    const ByteArray source = data;
    ASSERT_EQ(S50toS700(u"", u"MY S550 DISK VOLUME", data), 2);
    const ByteArray& image = data;

    EXPECT_TRUE(GetRolandName(image, 0) == u"S50:MY S550 DISK");
    EXPECT_EQ(image[16], 'B');
    for (const auto& [at, block] : { std::pair { 40, 1 }, { 44, 2 }, { 48, 4 }, { 60, 6 }, { 64, 22 }, { 68, 30 },
             { 72, 36 }, { 36, 0 }, { 52, 0 }, { 56, 0 } })
        EXPECT_EQ(GetFourIntel(image, at), block) << at;
    EXPECT_EQ(GetTwoIntel(image, 80), 2);
    EXPECT_EQ(GetTwoIntel(image, 82), 2);
    EXPECT_EQ(GetTwoIntel(image, 84), 2);
    EXPECT_EQ(GetTwoIntel(image, 76), 0);
    EXPECT_EQ(GetTwoIntel(image, 78), 0);

    // The patches: names, template bytes, key slots renumbered to the
    // converted tones; slots past the 88th keep the raw tone number.
    EXPECT_TRUE(GetRolandName(image, 3072) == u"S50:PIANO");
    EXPECT_TRUE(GetRolandName(image, 512) == u"S50:PIANO");
    EXPECT_EQ(image[512 + 16], 'B');
    EXPECT_EQ(image[3072 + 17], 0x7F);
    EXPECT_EQ(image[3072 + 240], 0x01);
    EXPECT_EQ(image[3072 + 241], 0xF4);
    EXPECT_EQ(GetTwoIntel(image, 3072 + 256), 1) << "tone 1 is the second converted tone";
    EXPECT_EQ(GetTwoIntel(image, 3072 + 258), 0xFFFF);
    EXPECT_EQ(GetTwoIntel(image, 3072 + 260), 0);
    EXPECT_EQ(GetTwoIntel(image, 3072 + 262), 0xFFFF) << "tone 40 is outside the tone map";
    EXPECT_EQ(GetTwoIntel(image, 3072 + 256 + 2 * 94), 3);
    for (int k = 0; k < 109; ++k)
        EXPECT_EQ(GetTwoIntel(image, 3072 + 512 + 256 + 2 * k), 0xFFFF) << k;

    // The tones: partial and sample records and their list entries.
    EXPECT_TRUE(GetRolandName(image, 1024) == u"S50:SILENT");
    EXPECT_EQ(image[1024 + 16], 'C');
    EXPECT_TRUE(GetRolandName(image, 2048 + 32) == u"S50:WAVE");
    EXPECT_EQ(image[2048 + 32 + 16], 'D');
    const int64_t partial = 11264 + 128;
    EXPECT_TRUE(GetRolandName(image, partial) == u"WAVE");
    EXPECT_EQ(GetTwoIntel(image, partial + 16), 1);
    EXPECT_EQ(image[partial + 18], 0xF8);
    EXPECT_EQ(image[partial + 21], 0x21);
    EXPECT_EQ(image[partial + 22], 0x22);
    EXPECT_EQ(image[partial + 32], 0xFF) << "template";
    const int64_t sample = 15360 + 48;
    EXPECT_TRUE(GetRolandName(image, sample) == u"S50:WAVE");
    EXPECT_EQ(GetFourIntel(image, sample + 17) & 0xFFFFFF, 100);
    EXPECT_EQ(GetFourIntel(image, sample + 21) & 0xFFFFFF, 500);
    EXPECT_EQ(GetFourIntel(image, sample + 25) & 0xFFFFFF, 9000);
    EXPECT_EQ(GetFourIntel(image, sample + 29) & 0xFFFFFF, 500);
    EXPECT_EQ(image[sample + 36], 4) << "tone loop mode 1";
    EXPECT_EQ(image[15360 + 36], 2) << "tone loop mode 2";
    EXPECT_EQ(image[sample + 44], 4);
    EXPECT_EQ(image[sample + 45], 0x33);

    // No wave data for SILENT; WAVE's segment from cluster 2, padded to 3
    // clusters; UNUSED's data follows without an entry.
    EXPECT_EQ(GetTwoIntel(image, 2048 + 28), 0);
    EXPECT_EQ(GetTwoIntel(image, 2048 + 30), 0);
    EXPECT_EQ(GetTwoIntel(image, 2048 + 32 + 28), 2);
    EXPECT_EQ(GetTwoIntel(image, 2048 + 32 + 30), 3);
    EXPECT_EQ(GetTwoIntel(image, sample + 42), 3);
    ASSERT_EQ(image.size(), 18432u + 2 * 27648u);
    for (uint64_t i : { 0u, 1u, 24575u })
        EXPECT_EQ(image[18432 + i], source[9216 + 24576 + i]) << i;
    EXPECT_EQ(image[18432 + 24576], 0);
    // The cluster totals of the partial and the patch that use WAVE.
    EXPECT_EQ(GetTwoIntel(image, 1024 + 32 + 30), 3);
    EXPECT_EQ(GetTwoIntel(image, 512 + 30), 3);
}

TEST(RolandS550, FilesInBothPatchLayouts)
{
    // Behind the file head: S-50 patches at 0 and 2,048 (patch 4), a name at
    // 768 that only the 256-byte layout sees as a patch, and tone 1 with
    // one packed segment.
    ByteArray file;
    file.Allocate(0xFC00 + 9216 + 2 * 18432);
    ByteArray sound;
    sound.Allocate(9216 + 2 * 18432);
    putText(sound, 0, "S50PATCH");
    putText(sound, 2048, "FIFTH");
    putText(sound, 768, "MIDDLE");
    sound[50] = 1;
    putTone(sound, 1, "PACKED", 0, 1, 2);
    sound[9216 + 18432] = 0xAB;
    sound[9216 + 18432 + 1] = 0xCD;
    sound[9216 + 18432 + 2] = 0xEF;
    file.CopyMem(0xFC00, sound, 0, sound.size());

    const zt::TempDir folder;
    struct Case {
        bool s50;
        int32_t patches;
    };
    for (const Case& c : { Case { true, 2 }, Case { false, 3 } }) {
        SCOPED_TRACE(c.s50);
        file.CopyString(4, c.s50 ? "S-50 M" : "S-550 ", 6);
        const std::filesystem::path path = folder / "sound.out";
        zt::writeFile(path, std::string(reinterpret_cast<const char*>(file.data()), file.size()));
        ByteArray data;
        ASSERT_EQ(S50toS700(u16(path), u"FILE", data), 2);
        EXPECT_EQ(GetTwoIntel(data, 80), c.patches);
        EXPECT_TRUE(GetRolandName(data, 3072 + 512) == (c.s50 ? u"S50:FIFTH" : u"S50:MIDDLE"));
        // S-50 key byte 50 is slot 0; in the 256-byte layout it is slot 24.
        EXPECT_EQ(GetTwoIntel(data, 3072 + 256 + (c.s50 ? 0 : 48)), 0);
        // The packed segment unpacked to 24,576 bytes, padded to 3 clusters.
        EXPECT_EQ(GetTwoIntel(data, 2048 + 28), 2);
        EXPECT_EQ(GetTwoIntel(data, 2048 + 30), 3);
        EXPECT_EQ(GetTwoIntel(data, 18432), 0xABC0);
        EXPECT_EQ(GetTwoIntel(data, 18434), 0xEFD0);
        EXPECT_EQ(data.size(), 18432u + 27648u);
    }
}

TEST(RolandS550, NothingNamedIsNotConverted)
{
    ByteArray data;
    data.Allocate(9216);
    putTone(data, 0, "LONELY", 0, 0, 0);
    const Bytes before = contents(data);
    EXPECT_EQ(S50toS700(u"", u"EMPTY", data), 1);
    EXPECT_EQ(contents(data), before);

    // A short file: its head cut, nothing named.
    const zt::TempDir folder;
    zt::writeFile(folder / "short.out", std::string(100, 'x'));
    EXPECT_EQ(S50toS700(u16(folder / "short.out"), u"SHORT", data), 1);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(S50toS700(u16(folder / "gone.out"), u"GONE", data), 1);
}

} // namespace
} // namespace morvex::test
