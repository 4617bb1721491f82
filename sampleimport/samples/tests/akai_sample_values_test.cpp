// The sampler-disk and sample-data helpers, one table of the cases their
// description gives, and the device reads of block runs and partition maps
// (an image file, and a drive read through a recording reader).

#include "sampleimport/samples/akai_sample_values.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/tests/counting_drive_reader.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

ByteArray akaiHeader(int32_t flag, int32_t root, int32_t fine, int32_t rate)
{
    ByteArray h;
    h.Allocate(192);
    h[1] = static_cast<uint8_t>(flag);
    h[2] = static_cast<uint8_t>(root);
    SetTwoIntel(h, 20, fine);
    SetTwoIntel(h, 138, rate);
    return h;
}

TEST(AkaiSampleValues, TheCasesOfTheirDescription)
{
    for (const uint8_t code : { 10, 41, 255 }) {
        EXPECT_EQ(AkaiCharToAscii(code), u' ') << int(code);
        EXPECT_EQ(AkaiCharToAsciiAlt(code), ' ') << int(code);
    }
    EXPECT_EQ(AkaiCharToAsciiAlt(11), 'A');
    EXPECT_EQ(AkaiCharToAsciiAlt(40), '.');
    EXPECT_EQ(AsciiToAkaiChar('a'), 0);

    ByteArray name;
    name.Allocate(14);
    SetAkaiName(name, 1, u"Kick");
    EXPECT_THAT(std::vector<uint8_t>(name.data() + 1, name.data() + 13),
        ElementsAre(21, 0, 0, 0, 10, 10, 10, 10, 10, 10, 10, 10));

    for (const auto& [word, size] : { std::pair { 1, 3000 }, { 2, 12240 }, { 65535, 12240 } }) {
        ByteArray volume;
        volume.Allocate(24);
        SetTwoIntel(volume, 20, word);
        EXPECT_EQ(GetAkaiVolumeDirSize(volume), size) << word;
    }
    const int32_t disk = 10;
    const int32_t other = 11;
    for (int32_t type = 0; type < 256; ++type) {
        const uint8_t byte = static_cast<uint8_t>(type);
        EXPECT_EQ(AkaiFileKindCode(&byte, &other), 0) << type;
    }
    const uint8_t s3000Program = 0xF0;
    EXPECT_EQ(AkaiFileKindCode(&s3000Program, &disk), 34);
    for (const auto& [type, is] : { std::pair { 1, true }, { 3, true }, { 7, true }, { 2, false }, { 0, false } }) {
        const uint8_t byte = static_cast<uint8_t>(type);
        EXPECT_EQ(IsAkaiTypeByte(&byte), is) << type;
    }

    // Tuning: rate, root key and fine tune of a header.
    struct Tuning {
        int32_t flag, root, fine, rateWord;
        int32_t rate, rootKey, cents;
    };
    for (const Tuning& t : { Tuning { 0, 60, 128, 0, 22050, 60, 50 }, Tuning { 0, 60, -200, 0, 22050, 60, -78 },
             Tuning { 1, 60, 0, 22050, 22050, 48, 0 }, Tuning { 1, 5, 0, 22050, 22050, 0, 0 },
             // The rates' real ratio: a rate above the nominal one raises
             // the root key, and one a fraction away moves the cents.
             Tuning { 0, 60, 0, 44100, 44100, 72, 0 }, Tuning { 1, 60, 0, 32000, 32000, 55, 55 } }) {
        const ByteArray h = akaiHeader(t.flag, t.root, t.fine, t.rateWord);
        int32_t rootKey = -1;
        int32_t rate = -1;
        int32_t fine = -1;
        EXPECT_EQ(GetAkaiTuning(h, 0, rootKey, rate, fine), t.cents) << t.fine << " " << t.rateWord;
        EXPECT_EQ(rate, t.rate);
        EXPECT_EQ(rootKey, t.rootKey) << t.fine << " " << t.rateWord;
        EXPECT_EQ(fine, t.cents);
        EXPECT_EQ(GetAkaiSampleRate(h, 0), t.rate);
    }
    EXPECT_FLOAT_EQ(SemitonesBetween(88200, 44100), 12.0f);
    EXPECT_FLOAT_EQ(SemitonesBetween(22050, 44100), -12.0f);
    EXPECT_NEAR(SemitonesBetween(96000, 44100), 12.0 * std::log2(96000.0 / 44100.0), 1e-4);
    for (const auto& [a, b] : { std::pair { 44100, 0 }, { 0, 44100 }, { -5, 44100 }, { 44100, -1 } }) {
        EXPECT_EQ(SemitonesBetween(a, b), 0.0f) << a << " " << b;
        EXPECT_TRUE(std::isfinite(SemitonesBetween(a, b)));
    }

    // A tune word as semitone and cents bytes, in either order.
    for (const auto& [word, semitone, cents] : { std::tuple { 179, 0x01, 0xE1 }, { -179, 0xFF, 0x1F } }) {
        ByteArray source;
        source.Allocate(2);
        SetTwoIntel(source, 0, word);
        ByteArray target;
        target.Allocate(4);
        const int64_t from = 0;
        const int64_t at = 0;
        const int64_t later = 2;
        const uint8_t semitoneFirst = 0;
        const uint8_t centsFirst = 1;
        SetAkaiTuning(source, target, &from, &at, &semitoneFirst);
        SetAkaiTuning(source, target, &from, &later, &centsFirst);
        EXPECT_THAT(std::vector<uint8_t>(target.data(), target.data() + 4),
            ElementsAre(semitone, cents, cents, semitone))
            << word;
    }
    ByteArray tune;
    tune.Allocate(2);
    WriteTuneUnits(tune, 0, 50);
    EXPECT_EQ(GetTwoIntelSigned(tune, 0), 128);
    EXPECT_EQ(ReadTuneCents(tune, 0), 50);
    WriteTuneUnits(tune, 0, -78);
    EXPECT_EQ(ReadTuneCents(tune, 0), -77) << "-199 units, truncated both ways";

    EXPECT_EQ(AlignAkaiLength(1000, 0x70), 960);
    EXPECT_EQ(AlignAkaiLength(1000, 0xE8), 1000);
    EXPECT_EQ(AlignAkaiLength(1000, 0x20), 992);
    EXPECT_EQ(AlignAkaiLength((1 << 24) + 17, 0x20), (1 << 24) + 16) << "exact beyond single precision";

    const std::vector<std::u16string> list { u"A", u"", u"B" };
    int32_t index = -1;
    EXPECT_FALSE(FindTextInList(list, u"", index));
    EXPECT_TRUE(FindTextInList(list, u"B", index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(IsTextNotEmpty(u""), 0);
    EXPECT_NE(IsTextNotEmpty(u"x"), 0);
}

TEST(AkaiSampleValues, TheLoopAndTheSampleData)
{
    // 1,000 words of data after a 192-byte header; loop end 1,000, length
    // 100; start 950.
    ByteArray bytes;
    bytes.Allocate(192 + 2000);
    bytes[16] = 1;
    SetFourIntel(bytes, 30, 950);
    SetFourIntel(bytes, 34, 1000);
    SetFourIntel(bytes, 38, 1000);
    SetFourIntel(bytes, 44, 100);
    SetTwoIntel(bytes, 48, 1);
    for (int32_t i = 0; i < 2000; ++i)
        bytes[static_cast<uint64_t>(192 + i)] = static_cast<uint8_t>(i);
    for (const auto& [kind, end] : { std::pair { 0x70, 960 }, { 0xE8, 1000 }, { 0xF3, 992 } }) {
        ByteArray data;
        ByteArray loop;
        GetAkaiLoop(bytes, data, 0, loop, 192, kind, 0, nullptr);
        ASSERT_EQ(loop.size(), 68u) << kind;
        EXPECT_EQ(loop[36], 1);
        EXPECT_EQ(GetFourIntel(loop, 52), end - 100) << kind;
        EXPECT_EQ(GetFourIntel(loop, 56), end - 1) << kind;
        ASSERT_EQ(data.size(), 2000u) << "the start lies beyond the loop start";
        EXPECT_EQ(data[1], 1);
    }
    // No loop (mode 2) and the start before the loop: no data without the
    // copy flag, the loop record's flag cleared.
    bytes[19] = 2;
    SetFourIntel(bytes, 30, 10);
    ByteArray data;
    ByteArray loop;
    loop.Allocate(40);
    loop[36] = 1;
    GetAkaiLoop(bytes, data, 0, loop, 192, 0x70, 0, nullptr);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(loop[36], 0);
    const uint8_t copy = 1;
    GetAkaiLoop(bytes, data, 0, loop, 192, 0x70, 0, &copy);
    EXPECT_EQ(data.size(), 2000u);
    // Data that end early are cut to what the bytes hold.
    SetFourIntel(bytes, 34, 5000);
    GetAkaiLoop(bytes, data, 0, loop, 192, 0x70, 0, &copy);
    EXPECT_EQ(data.size(), 10000u);
    EXPECT_EQ(data[1999], static_cast<uint8_t>(1999));
    EXPECT_EQ(data[2000], 0);
}

TEST(AkaiSampleValues, BlockRunsAndPartitionsOnADevice)
{
    const zt::TempDir devices;
    {
        ByteArray medium;
        medium.Allocate(400 * 512);
        // Unit 34: three partitions of 3 x 4,096, 4 x 2,048 (first byte
        // above 128) and 1 x 4,096.
        const int64_t unit = 34 * 512;
        medium[static_cast<uint64_t>(unit + 256)] = 3;
        medium[static_cast<uint64_t>(unit + 259)] = 3;
        medium[static_cast<uint64_t>(unit + 260)] = 200;
        medium[static_cast<uint64_t>(unit + 261)] = 4;
        medium[static_cast<uint64_t>(unit + 263)] = 1;
        // Unit 2 on: the first partition's block map, 768 entries from byte
        // 266, 700 of them taken.
        for (int64_t i = 0; i < 700; ++i)
            SetTwoIntel(medium, 2 * 512 + 266 + 2 * i, 1);
        ASSERT_EQ(SaveFileReplace(u16(devices / "sr0"), medium), 2);
    }
    const std::u16string image = u16(devices / "sr0");
    for (const auto& [index, size] : { std::pair { -1, 12288 }, { 0, 12288 }, { 12288, 8192 }, { 20480, 4096 },
             { 5, 0 } })
        EXPECT_EQ(GetAkaiPartitionSize(image, &index), size) << index;
    const int32_t whole = -1;
    EXPECT_EQ(GetAkaiPartitionFreeBytes(image, &whole), 68 * 8192);
    EXPECT_EQ(GetAkaiPartitionSize(u16(devices / "none"), &whole), 0);

    // The blocks 5, 6, 7 and 20 from unit 16 of a drive: two reads, 48
    // units from unit 16 + 80 and 16 units from unit 16 + 320.
    SetCdDeviceFolders(u16(devices.path()), u16(devices.path()));
    {
        CountingReader reader;
        ByteArray target;
        ASSERT_EQ(ReadBlockRuns(u"0", 16, 0, { 5, 6, 7, 20 }, target), 2);
        EXPECT_THAT(reader.reads,
            ElementsAre(std::pair<int64_t, uint64_t> { (16 + 80) * 512, 48 * 512 },
                std::pair<int64_t, uint64_t> { (16 + 320) * 512, 16 * 512 }));
        EXPECT_EQ(target.size(), 4u * 8192);
    }
    SetCdDeviceFolders(u"", u"");
    // A read that fails is a failure, not zeros.
    ByteArray target;
    EXPECT_EQ(ReadBlockRuns(image, 0, 0, { 5, 900 }, target), 1);
}

} // namespace
} // namespace morvex::test
