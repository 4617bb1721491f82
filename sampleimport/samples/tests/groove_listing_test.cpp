// The Zavo-D groove listing through SubDirs: a groove laid out here with
// its keys, beside a 16-bit mono WAV file.

#include "sampleimport/samples/groove_listing.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/tests/listing_test_support.h"

#include "testsupport/test_support.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace morvex::test {
namespace {

using ::testing::ElementsAre;

// Stores the value least significant byte first and grows the array with zeros when it is too
// short, so callers can leave gaps between fields.
void grooveListingPut32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    if (bytes.size() < at + 4)
        bytes.resize(at + 4, 0);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void grooveListingText(std::vector<uint8_t>& bytes, std::size_t at, const std::string& text)
{
    if (bytes.size() < at + text.size())
        bytes.resize(at + text.size(), 0);
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// A 16-bit mono WAV file of `frames` frames.
std::vector<uint8_t> grooveListingWav(uint32_t frames)
{
    std::vector<uint8_t> wav;
    grooveListingText(wav, 0, "RIFF");
    // The RIFF size leaves out the 8 bytes of its own header: for 2000 frames it is 44 + 4000 - 8
    // = 4036.
    grooveListingPut32(wav, 4, 36 + 2 * frames);
    grooveListingText(wav, 8, "WAVEfmt ");
    grooveListingPut32(wav, 16, 16);
    // Two 16-bit fields go out in one write, format 1 in the low half and one channel in the high
    // half. The write at 32 packs a frame size of 2 and a depth of 16 bits the same way.
    grooveListingPut32(wav, 20, 1 | 1u << 16);
    grooveListingPut32(wav, 24, 44100);
    grooveListingPut32(wav, 28, 88200);
    grooveListingPut32(wav, 32, 2 | 16u << 16);
    grooveListingText(wav, 36, "data");
    grooveListingPut32(wav, 40, 2 * frames);
    wav.resize(44 + 2 * frames, 0);
    return wav;
}

// A groove naming `wav` with the slice positions given, masked by the grid
// value 3 squared.
std::vector<uint8_t> grooveListingFile(const std::string& wav, const std::vector<uint32_t>& positions, uint32_t grid = 3)
{
    std::vector<uint8_t> g(4, 'x');
    grooveListingText(g, 4, "Wav Path");
    grooveListingPut32(g, 12, static_cast<uint32_t>(wav.size()));
    grooveListingText(g, 16, wav);
    const std::size_t p = 16 + wav.size() + 4;
    grooveListingText(g, p, "Positions");
    grooveListingPut32(g, p + 9, static_cast<uint32_t>(positions.size()));
    // With grid 3 the mask is 9, so 1000 is stored as 993 and 500 as 509, and the same XOR brings
    // them back. Grid 0 leaves the positions as they are.
    for (std::size_t i = 0; i < positions.size(); ++i)
        grooveListingPut32(g, p + 13 + 4 * i, positions[i] ^ (grid * grid));
    const std::size_t at = p + 13 + 4 * positions.size() + 4;
    grooveListingText(g, at, "Zavo-D Grid");
    // The value lies 43 bytes from the start of the key, not directly behind its 11 characters.
    grooveListingPut32(g, at + 43, grid);
    g.resize(g.size() + 8, 'y');
    return g;
}

TEST(GrooveListing, SlicesInPositionOrderWithTheirLengths)
{
    const zt::TempDir dir;
    zt::writeFile(dir / "loop.wav", grooveListingWav(2000));
    // The positions are given out of order, and the slices follow their values: 0 to 500, 500 to
    // 1000, and 1000 to the end of the 2000 frames. At 2 bytes a frame that makes 1000, 1000 and
    // 2000 bytes.
    zt::writeFile(dir / "beat.zgr", grooveListingFile((dir / "loop.wav").string(), { 0, 1000, 500 }));
    const SamplerObjectList slices = listThroughSubDirs(dir / "beat.zgr", kGrooveFileType);
    ASSERT_EQ(slices.size(), 3u);
    std::vector<std::string> names;
    std::vector<int32_t> sizes;
    for (const SamplerObjectPtr& s : slices) {
        names.push_back(entryText(s->name));
        sizes.push_back(s->size);
        EXPECT_EQ(s->typeCode, kGrooveSliceType);
        EXPECT_EQ(entryText(s->path), (dir / "beat.zgr").string());
    }
    EXPECT_THAT(names, ElementsAre("beat Slice 1", "beat Slice 2", "beat Slice 3"));
    EXPECT_THAT(sizes, ElementsAre(500 * 2, 500 * 2, 4000 - 1000 * 2));
    // The offset is the slice's index in sorted order, not a frame or byte position.
    EXPECT_EQ(slices[2]->offset, 2);
    EXPECT_EQ(listThroughSubDirs(dir / "beat.zgr", kGrooveFileType, { 0, 0, 1 }).size(), 1u);

    // Without a grid value, or without its sample file, nothing.
    zt::writeFile(dir / "nogrid.zgr", grooveListingFile((dir / "loop.wav").string(), { 0, 5 }, 0));
    EXPECT_TRUE(listThroughSubDirs(dir / "nogrid.zgr", kGrooveFileType).empty());
    zt::writeFile(dir / "nowave.zgr", grooveListingFile("/nowhere/gone.wav", { 0, 5 }));
    EXPECT_TRUE(listThroughSubDirs(dir / "nowave.zgr", kGrooveFileType).empty());
}

} // namespace
} // namespace morvex::test
