/*
 * Checks how MakeTargetSampleName derives a sample's name and target path from folder, base, type,
 * options and counter, and how PrepareBatchWaves sets up a batch written into one container. The
 * nameOne helper makes a single naming call with a fresh list of used names, while the
 * repeated-name test calls directly to carry that list from one call to the next. Tests that touch
 * the disk use a temporary directory, since both functions can delete an existing target.
 */
#include "sampleimport/samples/batch_naming.h"
#include "sampleimport/support/file_names.h"
#include "sampleimport/writer/wave_map.h"
#include "sample_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvex {
namespace {

using test::u16;
using test::utf8;

// What one naming call leaves behind. Name, counter and result are inputs as well, so nameOne
// fills them before the call.
struct BatchName {
    std::u16string path;
    std::u16string name;
    std::u16string extension;
    int32_t counter = 0;
    int32_t result = 0;
    StringVector used;
};

BatchName nameOne(const std::u16string& folder, const std::u16string& name, int32_t type, int32_t options,
                  int32_t channels, int32_t counter, int32_t result = 0, const std::u16string& base = u"Kit")
{
    BatchName out;
    out.name = name;
    out.counter = counter;
    out.result = result;
    CWAVFileInfo info;
    info.channels = channels;
    MakeTargetSampleName(out.path, out.name, folder, base, type, kNameNumberWhenTaken, options, 0, true, info,
                         out.counter, out.extension, out.used, out.result);
    // The call also stores the final name in the wave info, and the two must agree.
    EXPECT_EQ(info.name, out.name);
    return out;
}

TEST(BatchNaming, StereoNamesFitTheLimit)
{
    // Type 201 allows 12 characters, type 303 32: only the 12-character
    // limit pads the name before the channel mark.
    EXPECT_EQ(nameOne(u"/f/", u"ABCDEFGH", 201, 0, 2, 0).name, u"ABCDEFGH  -L");
    // Eight characters are padded to ten under type 201, so that the mark ends at twelve; type 303
    // appends it directly.
    EXPECT_EQ(nameOne(u"/f/", u"ABCDEFGH", 303, 0, 2, 0).name, u"ABCDEFGH-L");
    // Eleven characters are past the ten that padding fills up to, so no space is added.
    EXPECT_EQ(nameOne(u"/f/", u"ABCDEFGHIJK", 201, 0, 2, 0).name, u"ABCDEFGHIJK-L");
    // A mono sample gets neither mark nor padding.
    EXPECT_EQ(nameOne(u"/f/", u"ABCDEFGH", 201, 0, 1, 0).name, u"ABCDEFGH");
}

// With options 6 a name already in the used list is neither numbered nor listed a second time.
TEST(BatchNaming, RepeatedNamesAreKept)
{
    StringVector used;
    int32_t counter = 0;
    int32_t result = 0;
    std::u16string extension;
    for (int i = 0; i < 2; ++i) {
        std::u16string path;
        std::u16string name = u"Snare";
        CWAVFileInfo info;
        MakeTargetSampleName(path, name, u"/f/", u"Kit", 198, kNameNumberWhenTaken, 6, 0, false, info, counter,
                             extension, used, result);
        EXPECT_EQ(name, u"Snare");
    }
    EXPECT_EQ(used, StringVector{u"Snare"});
}

TEST(BatchNaming, NumberedTargetPaths)
{
    struct Case {
        int32_t type, options, channels, counter;
        std::u16string path;
        int32_t counterAfter;
    };
    // The number is the counter plus one, cut to its last digits: 12344 gives 12345 and the file
    // 2345, and with three digits 1000 gives 001. A stereo sample moves the counter by two, a mono
    // one by one.
    const Case cases[] = {
        {198, 6, 1, 9, u"/f/0010.wav", 10},
        {198, 6, 1, 12344, u"/f/2345.wav", 12345},
        {198, 11, 2, 0, u"/f/smpl0001.wav", 2},
        {199, 11, 1, 4, u"/f/smpl0005.aif", 5},
        {303, 0, 1, 0, u"/f/Kit_SL001.ebl", 1},
        {303, 0, 1, 1000, u"/f/Kit_SL001.ebl", 1001},
    };
    for (const Case& c : cases) {
        // The question mark in the base must not reach a path.
        const BatchName out = nameOne(u"/f/", u"S", c.type, c.options, c.channels, c.counter, 0, u"Kit?");
        EXPECT_EQ(utf8(out.path), utf8(c.path)) << c.type << " " << c.options << " " << c.counter;
        EXPECT_EQ(out.counter, c.counterAfter) << utf8(c.path);
    }
}

TEST(BatchNaming, PlainTargetsAreCheckedOrReplaced)
{
    zt::TempDir dir;
    const std::u16string folder = u16(dir.path()) + u"/";
    zt::writeFile(dir / "Kick.wav", std::string("old"));
    // The existence check numbers a taken name...
    BatchName checked = nameOne(folder, u"Kick", 198, 0, 1, 0);
    EXPECT_EQ(utf8(checked.path), (dir / "Kick 1.wav").string());
    EXPECT_EQ(checked.result, kNameFree);
    EXPECT_EQ(checked.extension, u".wav");
    // ...result 8 on entry deletes the file instead.
    BatchName replaced = nameOne(folder, u"Kick", 198, 0, 1, 0, kBatchReplaceTarget);
    EXPECT_EQ(utf8(replaced.path), (dir / "Kick.wav").string());
    // The call only clears the way; it writes no new file.
    EXPECT_FALSE(std::filesystem::exists(dir / "Kick.wav"));
    // Container targets get a name but no path.
    BatchName container = nameOne(folder, u"Kick", 258, 0, 1, 3);
    EXPECT_TRUE(container.path.empty());
    EXPECT_EQ(container.counter, 3);
}

TEST(BatchNaming, PrepareBatchWavesOnlyForContainers)
{
    zt::TempDir dir;
    CWaveMap map;
    map.InsertOne(0, CWaveMap::kName, u"Drum:Kit");
    map.InsertOne(0, CWaveMap::kName2, u"second");
    // The preset texts and the counter of 7 would show any write by the call for type 198, which
    // must leave all four alone.
    std::u16string path = u"keep", source = u"keep", second = u"keep";
    int32_t counter = 7;
    PrepareBatchWaves(u16(dir.path()), path, source, second, map, 198, counter);
    EXPECT_EQ(counter, 7);
    EXPECT_EQ(path, u"keep");
    EXPECT_EQ(source, u"keep");

    // The old file carries the cleaned name, with the colon turned into an underscore, so its
    // deletion can be seen below.
    zt::writeFile(dir / "Drum_Kit.stw", std::string("old"));
    PrepareBatchWaves(u16(dir.path()), path, source, second, map, 258, counter);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(utf8(path), (dir / "Drum_Kit.stw").string());
    // Only the path is cleaned; the source name keeps its colon.
    EXPECT_EQ(source, u"Drum:Kit");
    EXPECT_EQ(second, u"second");
    EXPECT_FALSE(std::filesystem::exists(dir / "Drum_Kit.stw"));
}

} // namespace
} // namespace morvex
