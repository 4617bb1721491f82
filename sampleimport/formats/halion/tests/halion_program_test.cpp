// HALion programs built in the test: chunk versions, the texts of a sample
// chunk, its sections, modulation source slots, folder names and the
// regrouping of sample chunks into folder blocks.

#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/formats/halion/halion_folders.h"
#include "sampleimport/formats/samplecell/sc_bytes.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/text_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace morvex {
namespace {

using samplecell::ByteBuilder;

// Copies the bits of the float instead of converting its value: 1.0f gives 0x3F800000. put() can
// then store it like any other 32-bit word.
uint32_t floatWord(float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    return word;
}

// A program: the file header, the root "HALP" chunk (2048 bytes at 60), then
// the chunks added.
class HALionProgram {
public:
    // The root chunk's length of 2040 leaves out its 8 bytes of tag and length. The code takes 4
    // of those bytes and zeros the other 2036, so the first added chunk starts at 60 + 2048 =
    // 2108, where foldersOf() begins.
    explicit HALionProgram(int32_t version)
        : version_(version)
    {
        out_.zeros(60);
        out_.ascii("HALP");
        out_.u32(2040);
        out_.u32(code());
        out_.zeros(2036);
    }
    // The inverse of GetHALionVersion for the versions built here. The same code stands 8 bytes
    // into the root chunk and into the sample chunks.
    uint32_t code() const { return version_ == 2 ? 4112 : version_ == 1 ? 4111 : 4109; }
    // A sample chunk; its offset.
    int64_t sample(const std::string& path = "C:\\Samples\\a.wav", const std::string& name = "A", bool wide = false)
    {
        const int64_t s = out_.size();
        out_.ascii("HaSm");
        out_.u32(0);
        out_.u32(code());
        out_.zeros(4);
        if (wide) {
            out_.u8(255);
            out_.zeros(69);
        }
        out_.ascii(path.c_str());
        out_.u8(0);
        out_.ascii(name.c_str());
        out_.u8(0);
        // Room for the sections behind the texts. The setters below write into it at offsets that
        // depend on the version, and its zeros are the default for settings a test leaves alone.
        out_.zeros(2400);
        // Patched in at the end, because the texts decide how long the chunk is.
        out_.put32(s + 4, static_cast<uint32_t>(out_.size() - s - 8));
        return s;
    }
    void chunk(const char* tag, uint32_t length, uint8_t fill = 0)
    {
        out_.ascii(tag);
        out_.u32(length);
        // A length of 100,000 or more is written without any body, which lets a test declare a
        // broken length such as 0xFFFFFFF0 without filling memory.
        for (uint32_t i = 0; i < length && length < 100000; ++i)
            out_.u8(fill);
    }
    ByteArray array() const { return out_.array(); }

private:
    int32_t version_;
    ByteBuilder out_;
};

// Writes big-endian, as the chunks store their numbers. Offsets from sample() stay usable here
// because array() keeps the layout.
void put(ByteArray& bytes, int64_t at, uint32_t value) { SetFourMotorola(bytes, at, static_cast<int32_t>(value)); }

// Codes of 256 and above measure the section from the end of the chunk's texts, so 262 is section
// 6 counted from there. The setters use that form and therefore work for texts of any length.
int64_t section(const ByteArray& bytes, int64_t s, int32_t version, int32_t code)
{
    return GetHALionSection(bytes, s, version, code);
}

// Sample settings written into sections 6 (velocities), 7 (key conditions,
// trigger slots) and 3 / 8 (a mod-wheel crossfade).
void setVelocity(ByteArray& bytes, int64_t s, int32_t version, uint32_t lo, uint32_t hi)
{
    put(bytes, section(bytes, s, version, 262) + 236, lo);
    put(bytes, section(bytes, s, version, 262) + 240, hi);
}
// The trigger slots are 32-bit words from offset 36 of section 7. In the tests below the value 5
// brings in the key range, 3 gives "PedOn" and 2 marks a release trigger.
void setSlot(ByteArray& bytes, int64_t s, int32_t version, int32_t k, uint32_t value)
{
    put(bytes, section(bytes, s, version, 263) + 36 + 4 * k, value);
}
// The two keys are stored as fractions of 127, so key 72 is passed as 72.0f / 127. The range shows
// up in names and groupings once a trigger slot also holds 5.
void setKeySwitch(ByteArray& bytes, int64_t s, int32_t version, float low, float high)
{
    const int64_t s7 = section(bytes, s, version, 263);
    put(bytes, s7, floatWord(low));
    put(bytes, s7 + 4, floatWord(high));
    put(bytes, s7 + 8, 122);
}

// Codes 4109 and 4110 count as version 0 and 4111 as version 1, while 4112 and the much larger
// 5000 both give version 2.
TEST(HALionChunks, VersionTextsAndSections)
{
    struct VersionCase {
        uint32_t code;
        int32_t version;
    };
    for (const VersionCase& c : { VersionCase { 4109, 0 }, VersionCase { 4110, 0 }, VersionCase { 4111, 1 },
                                  VersionCase { 4112, 2 }, VersionCase { 5000, 2 } }) {
        ByteArray bytes;
        // Sixteen bytes are enough, since the version is read from the word at offset 8.
        bytes.Allocate(16);
        put(bytes, 8, c.code);
        EXPECT_EQ(GetHALionVersion(bytes, 0), c.version) << c.code;
    }

    HALionProgram program(2);
    const int64_t plain = program.sample("C:\\Samples\\a.wav", "Harp C3  ");
    const int64_t wide = program.sample("D:\\b.wav", "", true);
    const ByteArray bytes = program.array();
    std::u16string path;
    std::u16string name;
    // Stored texts: the name's trailing spaces count for the end.
    EXPECT_EQ(GetHALionSampleNames(bytes, plain, path, name), plain + 16 + 16 + 1 + 9 + 1);
    EXPECT_EQ(path, u"C:\\Samples\\a.wav");
    EXPECT_EQ(name, u"Harp C3");
    // The two functions end at different places. SkipHaSmNames counts the stored name of 9
    // characters: 16 + 17 + 10 = 43. GetHALionStringsEnd lands 2 bytes earlier, which is the
    // length of the two trailing spaces. Sections counted from the end of the texts start at that
    // earlier place.
    EXPECT_EQ(SkipHaSmNames(bytes, plain), plain + 43);
    EXPECT_EQ(GetHALionStringsEnd(bytes, plain), plain + 41);
    // The text base 70 bytes on; an empty name becomes the file's name.
    EXPECT_EQ(GetHALionSampleNames(bytes, wide, path, name), wide + 86 + 8 + 1 + 1);
    EXPECT_EQ(path, u"D:\\b.wav");
    EXPECT_EQ(name, u"b.wav");

    // Sections: the chunk or the end of its texts as base; version 0 and
    // section 0 give the base itself.
    const int64_t end = GetHALionStringsEnd(bytes, plain);
    EXPECT_EQ(GetHALionSection(bytes, plain, 2, 0), plain);
    EXPECT_EQ(GetHALionSection(bytes, plain, 2, 256), end);
    EXPECT_EQ(GetHALionSection(bytes, plain, 2, 263), FindHaSmBlock(bytes, end, 2, 7));
    EXPECT_EQ(GetHALionSection(bytes, plain, 1, 7), FindHaSmBlock(bytes, plain, 1, 7));
    EXPECT_EQ(GetHALionSection(bytes, plain, 2, 200), GetHALionSection(bytes, plain, 2, 8));
    for (int32_t code : { 1, 3, 7, 9, 10 }) {
        EXPECT_EQ(GetHALionSection(bytes, plain, 0, code), plain);
        EXPECT_EQ(GetHALionSection(bytes, plain, 0, 256 + code), end);
    }

    // A text without a terminator stops at the array's end.
    ByteArray cut;
    // The text fills the array to its last byte, so there is no terminator to find. The returned
    // end is 21, past the 19 bytes present, because it still counts one terminator each for the
    // path and the empty name. A caller has to check it against the array size before reading
    // there.
    cut.Allocate(19);
    std::memcpy(cut.data() + 16, "abc", 3);
    EXPECT_EQ(GetHALionSampleNames(cut, 0, path, name), 16 + 17 + 3 - 16 + 1);
    EXPECT_EQ(path, u"abc");
}

// Codes 7 to 10 take slots 0 to 3, 14 and 18 take 4 and 5, and the pairs 3/19, 4/20 and 5/21 fill
// 6 to 11. Other codes give -1.
TEST(HALionChunks, SourceSlots)
{
    const std::vector<std::pair<int32_t, int32_t>> slots
        = { { 7, 0 }, { 8, 1 }, { 9, 2 }, { 10, 3 }, { 14, 4 }, { 18, 5 }, { 3, 6 }, { 19, 7 }, { 4, 8 },
            { 20, 9 }, { 5, 10 }, { 21, 11 }, { 0, -1 }, { 6, -1 }, { 22, -1 } };
    for (const auto& [code, slot] : slots) {
        EXPECT_EQ(HALionSourceSlot(code), slot) << code;
        // Codes 14 and 18 have slots of their own, yet the check answers false for them even with
        // the matching slot.
        EXPECT_EQ(IsHALionSourceSlot(slot, code), slot >= 0 && code != 14 && code != 18) << code;
    }
    // A valid code with another code's slot is refused: 8 belongs to slot 1.
    EXPECT_FALSE(IsHALionSourceSlot(0, 8));
}

// Each sample is set up to bring out one kind of name part, and the table further down asks for it
// under different flags and modes.
TEST(HALionFolderNames, PartsJoinedAndNumberedFolders)
{
    HALionProgram program(1);
    const int64_t plain = program.sample();
    const int64_t plain2 = program.sample();
    const int64_t keyed = program.sample();
    const int64_t release = program.sample();
    const int64_t soft = program.sample();
    const int64_t wheel = program.sample();
    const int64_t farKeys = program.sample();
    ByteArray bytes = program.array();
    // The full range adds nothing to a mode 0 name, which lets the plain samples fall through to
    // numbered folders. The sample soft is left out because it gets its own range of 64 to 127
    // below.
    for (int64_t s : { plain, plain2, keyed, release, wheel, farKeys })
        setVelocity(bytes, s, 1, 0, 127);
    // Keys 72 and 84 must print as C3 and C4, so key 60 is C2 in this naming.
    setKeySwitch(bytes, keyed, 1, 72.0f / 127, 84.0f / 127);
    setSlot(bytes, keyed, 1, 0, 5);
    setSlot(bytes, keyed, 1, 1, 3);
    // Found by fuzzing (import_halion): key-switch values far outside the
    // keys, whose key number passed the 32-bit range.
    setKeySwitch(bytes, farKeys, 1, -1e30f, 3e9f);
    setSlot(bytes, farKeys, 1, 0, 5);
    setSlot(bytes, release, 1, 2, 2);
    setVelocity(bytes, soft, 1, 64, 127);
    // Entries of section 3 take 12 bytes, so entry 1 starts at offset 12. Its source 21 maps to
    // slot 11, the slot number written into the section 8 entries below; the two must agree for
    // the crossfade to be found.
    const int64_t s3 = section(bytes, wheel, 1, 259);
    put(bytes, s3 + 12, 21); // entry 1: source 21 to destination 3
    put(bytes, s3 + 12 + 8, 3);
    const int64_t s8 = section(bytes, wheel, 1, 264);
    put(bytes, s8, 2);
    // Section 8 starts with its entry count, followed by entries of 28 bytes. Both entries name
    // slot 11, but the byte at offset 3 is set in the second alone, so the lookup has to pass over
    // the first.
    const int64_t entry = s8 + 4 + 28; // the second entry is the one in force on slot 11
    bytes[static_cast<uint64_t>(s8 + 4 + 1)] = 11;
    bytes[static_cast<uint64_t>(entry + 1)] = 11;
    bytes[static_cast<uint64_t>(entry + 3)] = 1;
    // The four crossfade points lie 3 bytes apart and appear in the name in this order, as
    // "0-40-80-127".
    for (auto [offset, value] : { std::pair { 8, 0 }, { 11, 40 }, { 14, 80 }, { 17, 127 } })
        bytes[static_cast<uint64_t>(entry + offset)] = static_cast<uint8_t>(value);

    struct Case {
        int64_t sample;
        int32_t flags;
        int32_t mode;
        std::u16string name;
    };
    // The order matters, because a nameless case takes the next folder number. Flag 1 alone
    // shortens a release trigger to "RT", while flag 4 gives it the full name. Modes 2 and 3 pick
    // out one part: keyed in mode 2 shows its velocities and not its keys. The far keys have no
    // note names, so nothing but the dash between them is left.
    const Case cases[] = {
        { plain, 3, 0, u"Folder #1" },
        { plain2, 3, 0, u"Folder #2" },
        { keyed, 3, 0, u"KSW C3-C4; PedOn" },
        { keyed, 3, 2, u"Vel 0-127" },
        { release, 4, 0, u"Release Triggers" },
        { release, 1, 0, u"RT" },
        { release, 5, 3, u"Release Triggers" },
        { soft, 3, 0, u"Vel 64-127" },
        { soft, 2, 2, u"Vel 64-127" },
        { wheel, 1, 0, u"MW XFade: 0-40-80-127" },
        { plain, 0, 0, u"Folder #3" },
        { farKeys, 3, 0, u"KSW -" },
    };
    int32_t counter = 0;
    for (const Case& c : cases)
        EXPECT_EQ(GetHALionFolderName(bytes, c.flags, 1, c.sample, counter, c.mode), c.name) << NarrowText(c.name);
    // Three cases had no part to show and took a number; the named ones must leave the counter
    // alone.
    EXPECT_EQ(counter, 3);
}

// The folder blocks of a rewritten program in order: name, sample count,
// nested-folder count; each followed by the tags of the chunks after it.
struct Folder {
    std::string name;
    uint32_t samples;
    uint32_t folders;
};

// Lists the folder blocks in file order by walking the chunks behind the root. It recognises a
// block by the code 4111, so it reads version 1 programs and no others.
std::vector<Folder> foldersOf(const ByteArray& bytes)
{
    std::vector<Folder> out;
    for (int64_t at = 2108; at + 8 <= static_cast<int64_t>(bytes.size());) {
        // Sample chunks carry the same code at offset 8, so the tag has to tell them from folder
        // blocks.
        if (GetFourMotorola(bytes, at + 8) == 4111 && std::string(bytes.data() + at, bytes.data() + at + 4) != "HaSm") {
            const char* name = reinterpret_cast<const char*>(bytes.data() + at + 368);
            out.push_back({ std::string(name, strnlen(name, 64)), static_cast<uint32_t>(GetFourMotorola(bytes, at + 16)),
                            static_cast<uint32_t>(GetFourMotorola(bytes, at + 20)) });
            // A folder block is stepped over by its fixed size, which leads straight to its first
            // nested chunk; other chunks are stepped over by their stored length.
            at += 2048;
        } else {
            at += GetFourMotorola(bytes, at + 4) + 8;
        }
    }
    return out;
}

// Rules a rewritten program must keep: an even size, the total less 8 in the word at 4, and the
// total less 60, where the root chunk starts, in the word at 56.
void expectSizes(const ByteArray& bytes)
{
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(GetFourMotorola(bytes, 4), static_cast<int32_t>(bytes.size()) - 8);
    EXPECT_EQ(GetFourMotorola(bytes, 56), static_cast<int32_t>(bytes.size()) - 60);
}

// The value 2 counts as a release trigger in whichever slot it stands, so samples 1 and 3 use
// different slots.
TEST(HALionFolders, ReleaseTriggersGetTheirOwnFolder)
{
    HALionProgram program(1);
    std::vector<int64_t> samples;
    for (int i = 0; i < 4; ++i)
        samples.push_back(program.sample());
    program.chunk("Harp", 4, 1);
    program.chunk("Harp", 5, 2); // odd: the rewritten program gets a pad byte
    ByteArray bytes = program.array();
    setSlot(bytes, samples[1], 1, 3, 2);
    setSlot(bytes, samples[3], 1, 0, 2);
    // Kept because the rewrite replaces the array in place; offsets in samples refer to this copy
    // from then on.
    const ByteArray original = bytes;

    // Release triggers are grouped only together with key conditions.
    EXPECT_FALSE(SortIntoFolders(bytes, {}, {}, 1, 4, false));
    EXPECT_EQ(bytes.size(), original.size());

    ASSERT_TRUE(SortIntoFolders(bytes, {}, {}, 1, 5, false));
    expectSizes(bytes);
    // The root chunk keeps its counts where folder blocks do, at offsets 16 and 20, so at 76 and
    // 80 in the file. All samples moved into folders, which leaves 0 samples beside 2 folders.
    EXPECT_EQ(GetFourMotorola(bytes, 80), 2);
    EXPECT_EQ(GetFourMotorola(bytes, 76), 0);
    const std::vector<Folder> folders = foldersOf(bytes);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].name, "Normal");
    EXPECT_EQ(folders[0].samples, 2u);
    EXPECT_EQ(folders[1].name, "Release Triggers");
    EXPECT_EQ(folders[1].samples, 2u);
    // The samples have the same texts, so one length serves for all: 16 + 17 + 2 + 2400 = 2435
    // bytes. The rewritten program is then 2108 + 4096 + 9740 + 14 = 15,958 bytes long.
    const int64_t chunkBytes = GetFourMotorola(original, samples[0] + 4) + 8;
    // Header, two blocks, four samples, the later "Harp" (13 bytes) and a pad.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), 2108 + 2 * 2048 + 4 * chunkBytes + 13 + 1);
    const int64_t harp = static_cast<int64_t>(bytes.size()) - 14;
    EXPECT_EQ(std::string(bytes.data() + harp, bytes.data() + harp + 4), "Harp");
    // The fill byte 2 shows that the last of the two "Harp" chunks was kept; the first was filled
    // with 1.
    EXPECT_EQ(bytes[static_cast<uint64_t>(harp + 8)], 2);
    // The release folder holds samples 1 and 3, in their order.
    const int64_t second = 2108 + 2048 + 2 * chunkBytes + 2048;
    EXPECT_EQ(std::memcmp(bytes.data() + second, original.data() + samples[1], static_cast<size_t>(chunkBytes)), 0);
}

// The low bits choose the groupings, 1 for key conditions and 2 for velocities. When both are set,
// 8 puts the keys outside and 16 the velocities.
TEST(HALionFolders, GroupingsAndTheirRefusals)
{
    HALionProgram program(2);
    std::vector<int64_t> samples;
    for (int i = 0; i < 4; ++i)
        samples.push_back(program.sample());
    ByteArray bytes = program.array();
    // Two key-switch zones × two velocity ranges.
    for (int i = 0; i < 4; ++i) {
        // Odd samples get the upper velocities, and the first two samples the lower key zone, so
        // the four cover each combination once.
        setVelocity(bytes, samples[static_cast<size_t>(i)], 2, i % 2 ? 64 : 0, i % 2 ? 127 : 63);
        setKeySwitch(bytes, samples[static_cast<size_t>(i)], 2, (i < 2 ? 36.0f : 38.0f) / 127, 40.0f / 127);
        setSlot(bytes, samples[static_cast<size_t>(i)], 2, 0, 5);
    }
    const ByteArray original = bytes;

    // Two groupings without saying which lies outside change nothing.
    EXPECT_FALSE(SortIntoFolders(bytes, {}, {}, 2, 3, false));
    EXPECT_EQ(bytes.size(), original.size());
    EXPECT_FALSE(SortIntoFolders(bytes, {}, {}, 2, 0, false));

    ByteArray outside = original;
    ASSERT_TRUE(SortIntoFolders(outside, {}, {}, 2, 3 | 8, false));
    expectSizes(outside);
    // Just the two outer folders count here; the inner ones are counted in their parents' blocks.
    EXPECT_EQ(GetFourMotorola(outside, 80), 2);
    ByteArray velocityOutside = original;
    ASSERT_TRUE(SortIntoFolders(velocityOutside, {}, {}, 2, 3 | 16, false));

    // One grouping: key conditions only.
    ByteArray keysOnly = original;
    ASSERT_TRUE(SortIntoFolders(keysOnly, {}, {}, 2, 1, false));
    EXPECT_EQ(GetFourMotorola(keysOnly, 80), 2);

    // Given folders, one index per sample chunk; -1 leaves a sample out.
    ByteArray given = original;
    // "X" gets sample 1 and "Y" gets samples 0 and 2. The last argument makes the given lists
    // decide, so no grouping flag is needed.
    ASSERT_TRUE(SortIntoFolders(given, { u"X", u"Y" }, { 1, 0, 1, -1 }, 2, 0, true));
    expectSizes(given);
    EXPECT_EQ(GetFourMotorola(given, 80), 2);

    // One sample chunk is never rewritten.
    HALionProgram single(2);
    single.sample();
    ByteArray one = single.array();
    EXPECT_FALSE(SortIntoFolders(one, { u"X" }, { 0 }, 2, 7, true));

    // A chunk length that is negative ends the walk: the samples behind it
    // are not seen.
    HALionProgram broken(2);
    broken.sample();
    broken.chunk("Bad!", 0xFFFFFFF0u);
    broken.sample();
    broken.sample();
    ByteArray cut = broken.array();
    // One sample is left in front of the broken chunk, and a single sample is refused even with
    // folders given for three.
    EXPECT_FALSE(SortIntoFolders(cut, { u"X" }, { 0, 0, 0 }, 2, 0, true));
}

// Uses version 1 because foldersOf() looks for that version's code.
TEST(HALionFolders, NestedAndGivenFolderBlocks)
{
    HALionProgram program(1);
    std::vector<int64_t> samples;
    for (int i = 0; i < 4; ++i)
        samples.push_back(program.sample());
    ByteArray bytes = program.array();
    for (int i = 0; i < 4; ++i) {
        setVelocity(bytes, samples[static_cast<size_t>(i)], 1, i % 2 ? 64 : 0, i % 2 ? 127 : 63);
        setKeySwitch(bytes, samples[static_cast<size_t>(i)], 1, (i < 2 ? 72.0f : 74.0f) / 127, 80.0f / 127);
        setSlot(bytes, samples[static_cast<size_t>(i)], 1, 0, 5);
    }
    ByteArray nested = bytes;
    ASSERT_TRUE(SortIntoFolders(nested, {}, {}, 1, 3 | 8, false));
    const std::vector<Folder> folders = foldersOf(nested);
    // Two key folders with two velocity folders in each make six blocks, and a parent is followed
    // by its own children before the next parent comes.
    ASSERT_EQ(folders.size(), 6u);
    EXPECT_EQ(folders[0].name, "KSW C3-G#3");
    // The outer block counts its nested folders; the single samples are counted in the blocks
    // inside it.
    EXPECT_EQ(folders[0].folders, 2u);
    EXPECT_EQ(folders[1].name, "Vel 0-63");
    EXPECT_EQ(folders[1].samples, 1u);
    EXPECT_EQ(folders[2].name, "Vel 64-127");
    EXPECT_EQ(folders[3].name, "KSW D3-G#3");

    ByteArray given = bytes;
    ASSERT_TRUE(SortIntoFolders(given, { u"Strings", u"Pads" }, { 1, 0, 1, 1 }, 1, 0, true));
    const std::vector<Folder> named = foldersOf(given);
    ASSERT_EQ(named.size(), 2u);
    // Blocks follow the order of the given names, not that of the samples: "Strings" comes first
    // with sample 1, although sample 0 belongs to "Pads".
    EXPECT_EQ(named[0].name, "Strings");
    EXPECT_EQ(named[0].samples, 1u);
    EXPECT_EQ(named[1].name, "Pads");
    EXPECT_EQ(named[1].samples, 3u);
}

TEST(HALionFolders, HeaderBlock)
{
    ByteArray block;
    MakeHALionHeader(block, u"Grand", 1);
    ASSERT_EQ(block.size(), 2048u);
    EXPECT_EQ(GetFourMotorola(block, 8), 4111);
    EXPECT_EQ(GetTwoMotorola(block, 36), 8);
    EXPECT_EQ(GetTwoMotorola(block, 38), 16);
    EXPECT_EQ(GetFourMotorola(block, 48), 0x3FE00000);
    EXPECT_EQ(GetFourMotorola(block, 88), 0x3FE00000);
    // These 16 words fill the bytes from 304 to 367, right up to the name at 368.
    for (int64_t k = 0; k < 16; ++k)
        EXPECT_EQ(GetFourMotorola(block, 304 + 4 * k), 32); // no "Voices" setting
    EXPECT_EQ(std::string(block.data() + 368, block.data() + 373), "Grand");
    EXPECT_EQ(block[373], 0);
    // Version 7 is none of the known ones and gets the code of version 0. The block is reused, so
    // the call must also replace the code it wrote before.
    MakeHALionHeader(block, u"", 7);
    EXPECT_EQ(GetFourMotorola(block, 8), 4109);
}

} // namespace
} // namespace morvex
