// The Ensoniq listing through SubDirs: a disk laid out by the Ensoniq disk
// builder, plain and as a ".gkh" image, and an instrument file.

#include "sampleimport/formats/ensoniq/tests/ensoniq_builder.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/tests/listing_test_support.h"

#include "testsupport/test_support.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// Lays out one instrument on a small disk, in two image forms and as a file, and checks the
// entries that SubDirs lists for each. The images are written once and shared by the tests, which
// must not change them. Each request is an EnsoniqAsk passed through listEnsoniq, and the values
// an entry carries (type, part, volume, offset) are those used to ask for the next level. Wave
// names and sizes depend on the wave number, so a mixed-up entry shows.
EnsoniqWaveSpec ensoniqListingWave(int number, const std::string& name, int source = 0)
{
    EnsoniqWaveSpec wave;
    wave.number = number;
    wave.source = source;
    // The name takes every other byte, 10, 12 .. 32, padded with spaces; byte 34 after it is the
    // source and must stay free.
    for (std::size_t k = 0; k < 12; ++k)
        wave.header[10 + 2 * static_cast<int>(k)] = static_cast<uint8_t>(k < name.size() ? name[k] : ' ');
    // The listing shows these as keys: 36 is C1, 96 is C6 and the root 60 is C3.
    wave.header[274] = 36;
    wave.header[276] = 96;
    wave.header[170] = 60;
    wave.header[272] = 0;
    // The length tells the waves apart: wave 1 has 110 bytes, wave 2 has 120.
    wave.data = EnsoniqBytes(100 + 10 * static_cast<std::size_t>(number), 7);
    return wave;
}

// Wave 3 plays wave 1's data; layer 0's keys name the waves 5, 5, 6, 5.
EnsoniqInstrumentBuilder ensoniqListingInstrument()
{
    EnsoniqInstrumentBuilder builder;
    EnsoniqLayerSpec layer;
    // Wave 5 returns after wave 6 so that the layer listing can show two separate runs. Waves 1 to
    // 3 are on no key, yet the instrument listing has to name them.
    layer.play(5, 0, 1).play(6, 2, 2).play(5, 3, 3);
    builder.layer(layer);
    builder.wave(ensoniqListingWave(1, "ONE"));
    builder.wave(ensoniqListingWave(2, "TWO"));
    builder.wave(ensoniqListingWave(3, "THREE", 1));
    builder.wave(ensoniqListingWave(5, "FIVE"));
    builder.wave(ensoniqListingWave(6, "SIX"));
    return builder;
}

// Root directory at block 3: the instrument PIANO in two runs of blocks, a
// subdirectory SUB with two files, an entry of type 5 and an empty
// subdirectory.
class EnsoniqListingMedia {
public:
    EnsoniqListingMedia()
    {
        const EnsoniqBytes instrument = ensoniqListingInstrument().instrument();
        const int pianoBlocks = static_cast<int>(instrument.size() / 512);
        EnsoniqDiskBuilder disk(80);
        std::vector<int> blocks;
        for (int b = 0; b < pianoBlocks; ++b)
            blocks.push_back(b < 5 ? 20 + b : 30 + b);
        disk.place(instrument, blocks);
        disk.entry(3, 1, 3, "PIANO", pianoBlocks, 5, 20);
        disk.entry(3, 2, 2, "SUB", 2, 2, 10);
        disk.entry(3, 3, 5, "OTHER", 1, 1, 60);
        disk.entry(3, 4, 2, "EMPTY", 2, 2, 14);
        disk.entry(10, 1, 3, "A", 4, 4, 50);
        disk.entry(10, 2, 23, "B", 6, 6, 54);
        EnsoniqBytes plain = disk.disk();
        // The copy is taken before the marks are written, because they sit at file positions: byte
        // 550 is disk byte 550 in the plain image but disk byte 492 behind the 58-byte header.
        // Neither touches the block count at 526.
        EnsoniqBytes gkh = disk.gkh();
        // The family is told by "ID" and "OS" at bytes 550 and 1,052 of the
        // medium's first blocks, read as the file lies.
        for (EnsoniqBytes* bytes : { &plain, &gkh }) {
            (*bytes)[550] = 'I';
            (*bytes)[551] = 'D';
            (*bytes)[1052] = 'O';
            (*bytes)[1053] = 'S';
        }
        zt::writeFile(path("disk.img"), plain);
        zt::writeFile(path("disk.gkh"), gkh);
        zt::writeFile(path("piano.efe"), ensoniqListingInstrument().image());
    }
    std::filesystem::path path(const std::string& name) const { return folder_ / name; }

private:
    zt::TempDir folder_;
};

const EnsoniqListingMedia& ensoniqListingMedia()
{
    // Made on first use and kept until the program ends, so the temporary folder outlives the
    // tests that read from it.
    static const std::unique_ptr<EnsoniqListingMedia> made = std::make_unique<EnsoniqListingMedia>();
    return *made;
}

struct EnsoniqAsk {
    std::u16string path;
    int32_t type = 0;
    int32_t part = 0;
    int32_t volume = 0;
    int32_t offset = 0;
};

// A stop of 1 ends the listing after its first entry.
SamplerObjectList listEnsoniq(const EnsoniqAsk& ask, uint8_t stop = 0)
{
    return listAsked({ ask.path, ask.type, ask.part, ask.volume, ask.offset }, stop);
}

std::u16string ensoniqImage(const std::string& name, const std::u16string& levels = u"")
{
    // The levels go behind the closing brace, each with its backslash, as in "\\SUB".
    return u"{" + u16(ensoniqListingMedia().path(name)) + u"}" + levels;
}


TEST(EnsoniqListing, DiskDirectoriesAndTheWaveSamplesOfAnInstrument)
{
    const EnsoniqBytes instrument = ensoniqListingInstrument().instrument();
    const int pianoBlocks = static_cast<int>(instrument.size() / 512);
    std::vector<SamplerObjectList> waves;
    for (const char* image : { "disk.img", "disk.gkh" }) {
        SCOPED_TRACE(image);
        const SamplerObjectList root = listEnsoniq({ ensoniqImage(image) });
        ASSERT_THAT(entryNames(root), ElementsAre("PIANO", "SUB", "EMPTY")) << "type 5 is not listed";
        EXPECT_EQ(root[0]->typeCode, 30);
        // For an instrument the offset is the block of its directory and the volume its first
        // block; both go back into the request for its waves below.
        EXPECT_EQ(root[0]->offset, 3) << "found again by name in its directory";
        EXPECT_EQ(root[0]->volume, 20);
        EXPECT_EQ(root[0]->size, pianoBlocks * 512);
        EXPECT_EQ(root[0]->hasContent, 0);
        EXPECT_EQ(root[1]->typeCode, 31);
        EXPECT_EQ(root[1]->offset, 10);
        EXPECT_EQ(root[1]->size, (4 + 6) * 512) << "the total of its used entries";
        EXPECT_EQ(root[2]->size, 0);
        EXPECT_EQ(entryText(root[1]->reference), "SUB");
        EXPECT_EQ(listEnsoniq({ ensoniqImage(image) }, 1).size(), 1u);

        const SamplerObjectList sub = listEnsoniq({ ensoniqImage(image, u"\\SUB"), 31, 3, 10, 10 });
        ASSERT_THAT(entryNames(sub), ElementsAre("A", "B"));
        EXPECT_EQ(sub[1]->part, 10);

        // Waves come in number order and the missing 4 is skipped. On a disk a borrowed wave names
        // its source, which the instrument file's listing does not.
        waves.push_back(listEnsoniq({ ensoniqImage(image, u"\\PIANO"), 30, 3, 20, 3 }));
        ASSERT_THAT(entryNames(waves.back()),
            ElementsAre("ONE (1)", "TWO (2)", "THREE (3, Copy of 1)", "FIVE (5)", "SIX (6)"));
        EXPECT_EQ(waves.back()[0]->typeCode, 81);
        EXPECT_EQ(waves.back()[0]->part, 3);
        EXPECT_EQ(waves.back()[0]->volume, 20);
        EXPECT_EQ(waves.back()[1]->size, 288 + 120);
    }
    // The same entries from the ".gkh" image, each position 58 further.
    for (std::size_t w = 0; w < waves[0].size(); ++w) {
        EXPECT_EQ(waves[0][w]->offset,
            static_cast<int32_t>(EnsoniqInstrumentBuilder::pointer(instrument, w < 3 ? int(w) + 1 : int(w) + 2)));
        EXPECT_EQ(waves[1][w]->offset, waves[0][w]->offset + 58);
    }
}

TEST(EnsoniqListing, InstrumentFileAndOneLayer)
{
    const std::u16string file = u16(ensoniqListingMedia().path("piano.efe"));
    const SamplerObjectList waves = listEnsoniq({ file, 192 });
    ASSERT_THAT(entryNames(waves), ElementsAre("ONE (1)", "TWO (2)", "THREE (3)", "FIVE (5)", "SIX (6)"));
    const EnsoniqBytes instrument = ensoniqListingInstrument().instrument();
    // In a file the offset counts the 512-byte file header, so ReadEnsoniqWave can take it as it
    // stands.
    EXPECT_EQ(waves[0]->offset, static_cast<int32_t>(EnsoniqInstrumentBuilder::pointer(instrument, 1)) + 512);
    EXPECT_EQ(waves[0]->size, 288 + 110);
    EXPECT_EQ(entryText(waves[0]->reference), "C1-C6; RootKey: C3; 48000.000000Hz");
    EXPECT_EQ(entryText(waves[0]->path), WideToUtf8(file));
    EXPECT_EQ(listEnsoniq({ file, 193 }, 1).size(), 1u);

    // Layer 0 lies at 1,024 in the instrument; only runs of a wave merge.
    const SamplerObjectList layer = listEnsoniq({ file, 80, 0, 0, 512 + 1024 });
    // Keys 0 .. 3 name 5, 5, 6, 5: the first two merge, the last does not join them across 6, and
    // keys with 0 give no entry.
    ASSERT_THAT(entryNames(layer), ElementsAre("FIVE (5)", "SIX (6)", "FIVE (5)"));
    EXPECT_EQ(layer[0]->reference, nullptr);
}

} // namespace
} // namespace morvex::test
