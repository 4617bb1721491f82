// The Akai directory entry and its small rules: type codes, directory
// sizes, loop rounding, tune splits, rates, and the narrowing of an image to
// one program.

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/formats/akai/tests/akai_test_support.h"

#include <gmock/gmock.h>

#include <cmath>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// Each case list below pairs an input with its expected result, and the trailing << word, << value
// or << type prints the failing case, since the checks share one line.
TEST(AkaiValues, TypeCodesDirectorySizesAndLoopPoints)
{
    // The lookup goes by the exact type byte, so 0x6D and 0 fall through to 0, the answer for a
    // type without a file code.
    for (const auto& [type, code] : { std::pair { 0x70, 35 }, { 0xF0, 34 }, { 0x73, 37 }, { 0xF3, 36 },
             { 0xED, 38 }, { 0xF4, 39 }, { 0x6D, 0 }, { 0, 0 } })
        EXPECT_EQ(AkaiTypeToFileType(static_cast<uint8_t>(type), 10), code) << type;
    // The second argument takes part in the choice: 0x70 gives 35 with 10 but 0 with 11.
    EXPECT_EQ(AkaiTypeToFileType(0x70, 11), 0);

    // The word at offset 20 of the first entry selects the directory size: 0 and 1 give 3000 bytes
    // (125 entries of 24), 2 and above give 12240 (510 entries). 65535 must be read unsigned,
    // because as -1 it would fall on the small side.
    for (const auto& [word, size] : { std::pair { 0, 3000 }, { 1, 3000 }, { 2, 12240 }, { 65535, 12240 } }) {
        ByteArray volume;
        volume.Allocate(24);
        SetTwoIntel(volume, 20, word);
        EXPECT_EQ(GetAkaiVolumeDirSize(volume), size) << word;
    }
    // An empty array has no word at offset 20 to read, and the smaller size is the answer.
    EXPECT_EQ(GetAkaiVolumeDirSize(ByteArray()), 3000);

    // The step depends on the type. 0x70 drops to a multiple of 64 (130 to 128, 127 to 64), while
    // 0xF3 and 0x73 use 16 (143 to 128, 144 stays). Rounding goes towards zero: -70 becomes -64,
    // not -128.
    for (const auto& [value, type, rounded] :
        { std::tuple { 130, 0x70, 128 }, { 127, 0x70, 64 }, { 135, 0xE8, 128 }, { 135, 0xF3, 128 },
            { 143, 0xF3, 128 }, { 144, 0x73, 144 }, { -70, 0x70, -64 } })
        EXPECT_EQ(RoundAkaiLoopPoint(value, type), rounded) << value << " " << type;
}

TEST(AkaiValues, TuneWordsSplitWithTheCentsWithinFifty)
{
    // The word counts 1/256 semitones: 0x0140 is 320 / 256 = 1.25, so 1 and 25. Past half a
    // semitone the split moves to the next one: 0x01C0 is 1.75, so 2 and -25, while exactly 1.5
    // stays at 1 and 50.
    for (const auto& [word, semitones, cents] : { std::tuple { 0x0140, 1, 25 }, { -0x0140, -1, -25 },
             { 0x0180, 1, 50 }, { 0x01C0, 2, -25 }, { -0x01C0, -2, 25 }, { 0x0100, 1, 0 } }) {
        ByteArray source;
        source.Allocate(4);
        SetTwoIntel(source, 1, word);
        ByteArray out;
        out.Allocate(4);
        SplitAkaiTune(source, out, 1, 0, 0);
        // The last argument swaps the output order: 0 writes semitones then cents, 1 writes cents
        // then semitones.
        SplitAkaiTune(source, out, 1, 2, 1);
        // The bytes are unsigned, so -25 is stored as 231 and needs the cast to compare as
        // negative.
        EXPECT_EQ(int8_t(out[0]), semitones) << word;
        EXPECT_EQ(int8_t(out[1]), cents) << word;
        EXPECT_EQ(int8_t(out[2]), cents) << word;
        EXPECT_EQ(int8_t(out[3]), semitones) << word;
    }
}

TEST(AkaiValues, RatesAndTextIndexes)
{
    EXPECT_DOUBLE_EQ(RateToSemitones(88200, 44100), 12.0);
    EXPECT_DOUBLE_EQ(RateToSemitones(44100, 44100), 0.0);
    EXPECT_DOUBLE_EQ(RateToSemitones(176400, 44100), 24.0);
    EXPECT_DOUBLE_EQ(RateToSemitones(132300, 44100), 12.0 * std::log2(3.0));
    // The quotient is a whole number: 96,000 / 44,100 counts as 2.
    EXPECT_DOUBLE_EQ(RateToSemitones(96000, 44100), 12.0);
    // No finite logarithm: 0 rather than minus infinity.
    EXPECT_DOUBLE_EQ(RateToSemitones(22050, 44100), 0.0);
    // A zero base rate must give 0 without a division.
    EXPECT_DOUBLE_EQ(RateToSemitones(44100, 0), 0.0);

    const std::vector<std::u16string> list { u"A", u"B", u"", u"B" };
    // The odd start value shows that a hit writes the index; the last check shows that a miss
    // leaves it alone.
    int32_t index = -7;
    // With duplicates the first match wins, so the "B" at 1 is found and not the one at 3.
    EXPECT_TRUE(FindStringIndex(list, u"B", index));
    EXPECT_EQ(index, 1);
    // An empty name is never a match, even though the list holds an empty string at 2.
    EXPECT_FALSE(FindStringIndex(list, u"", index));
    EXPECT_FALSE(FindStringIndex(list, u"C", index));
    EXPECT_EQ(index, 1);
}

TEST(AkaiDirectory, EntriesAreWrittenAndRecognised)
{
    ByteArray image;
    image.Allocate(16384);
    // The name is cut to its first 12 characters, "piano-1 long". Lowercase letters come out as 0,
    // '-' as 39, '1' as 1 and the space as 10. The size takes three bytes, low byte first, and the
    // position is stored as block 5.
    WriteAkaiDirEntry(image, 24, u"piano-1 long name", 0x70, 0x123456, 5 * 8192, 0);
    EXPECT_EQ(bytesAt(image, 24, 24),
        (std::vector<uint8_t> { 0, 0, 0, 0, 0, 39, 1, 10, 0, 0, 0, 0, 0x20, 0x20, 0x20, 0x20, 0x70, 0x56,
            0x34, 0x12, 5, 0, 0x11, 0x09 }));
    // With 0 as last argument the writer picks the closing word itself, here 806 for 0xF3; a
    // nonzero argument is stored as given.
    WriteAkaiDirEntry(image, 48, u"BASS", 0xF3, 200, 16384, 0);
    EXPECT_EQ(GetTwoIntel(image, 48 + 22), 806);
    WriteAkaiDirEntry(image, 72, u"BASS", 0xF3, 200, 16384, 0x0411);
    EXPECT_EQ(GetTwoIntel(image, 72 + 22), 0x0411);
    EXPECT_EQ(utf8(GetAkaiNameUntrimmed(image, 48)), "BASS        ");
    EXPECT_EQ(utf8(GetAkaiName(image, 48)), "BASS");

    for (const auto& [type, taken] : { std::pair { 0x70, true }, { 0x73, true }, { 0x6D, true },
             { 0xF0, true }, { 0xF3, true }, { 0xED, true }, { 0x74, false }, { 0, false } }) {
        image[48 + 16] = static_cast<uint8_t>(type);
        EXPECT_EQ(IsAkaiDirEntry(image, 48), taken) << type;
    }
    // The valid type is put back first, so only the name byte 0x8A, which is no character code,
    // can cause the refusal.
    image[48 + 16] = 0xF3;
    image[48 + 11] = 0x8A;
    EXPECT_FALSE(IsAkaiDirEntry(image, 48));
    ByteArray exact;
    exact.Allocate(48);
    exact[24 + 16] = 0x73;
    exact[16] = 0x73;
    EXPECT_TRUE(IsAkaiDirEntry(exact, 0));
    EXPECT_FALSE(IsAkaiDirEntry(exact, 24)); // ends with the buffer

    ByteArray header;
    header.Allocate(2048);
    for (const auto& [kind, size] :
        { std::pair { 1, 3000 }, { 3, 12240 }, { 7, 12240 }, { 0, 0 }, { 5, 0 } }) {
        header[214 + 16 * 4] = static_cast<uint8_t>(kind);
        EXPECT_EQ(GetVolumeDirSizeByIndex(header, 4), size) << kind;
    }
    EXPECT_EQ(GetVolumeDirSize(header, 100), 0);
}

TEST(AkaiDirectory, AnImageNarrowsToOneProgramAndTheSamplesItNames)
{
    ByteArray image;
    image.Allocate(16384 + 4 * 8192);
    WriteAkaiDirEntry(image, 0, u"SAMPLE A", 0xF3, 400, 2 * 8192, 0);
    WriteAkaiDirEntry(image, 24, u"PROG", 0xF0, 576, 3 * 8192, 0);
    WriteAkaiDirEntry(image, 48, u"SAMPLE B", 0xF3, 400, 4 * 8192, 0);
    WriteAkaiDirEntry(image, 72, u"SAMPLE C", 0x73, 400, 5 * 8192, 0);
    // PROG 2 shares block 5 with SAMPLE C, so the two entries differ by name and type but not by
    // position.
    WriteAkaiDirEntry(image, 96, u"PROG 2", 0xF0, 576, 5 * 8192, 0);
    // PROG: two keygroups naming SAMPLE C and SAMPLE A.
    const int64_t program = 3 * 8192;
    image[static_cast<uint64_t>(program + 42)] = 2;
    // All eight zone names are blanked first, because a zeroed name byte is a character code and
    // not a space, which is 10.
    for (int j = 1; j <= 2; ++j) {
        for (int z = 0; z < 4; ++z)
            SetAkaiName(image, program + 192 * j + 34 + 24 * z, u"");
    }
    SetAkaiName(image, program + 192 + 34, u"SAMPLE C");
    SetAkaiName(image, program + 384 + 34 + 24, u"SAMPLE A");
    const std::vector<uint8_t> objects = bytesAt(image, 16384, 4 * 8192);

    std::u16string name = u"x";
    // The position must be the exact start of a program. Eight bytes past it nothing matches: the
    // name is cleared and the directory stays as it was.
    ReduceAkaiDirToProgram(image, 5 * 8192 + 8, name);
    EXPECT_TRUE(name.empty());
    EXPECT_THAT(imageNames(image), ElementsAre("SAMPLE A", "PROG", "SAMPLE B", "SAMPLE C", "PROG 2"));

    ReduceAkaiDirToProgram(image, program, name);
    EXPECT_EQ(utf8(name), "PROG");
    // The program moves to the front and the samples follow in directory order, so A comes before
    // C although the first keygroup names C. SAMPLE B and PROG 2 are gone.
    EXPECT_THAT(imageNames(image), ElementsAre("PROG", "SAMPLE A", "SAMPLE C"));
    EXPECT_EQ(imageEntry(image, 2).firstBlock, 5);
    // Only the directory is rewritten; kept entries still point at their old blocks, so the object
    // bytes must not move.
    EXPECT_EQ(bytesAt(image, 16384, 4 * 8192), objects);
}

} // namespace
} // namespace morvex::test
