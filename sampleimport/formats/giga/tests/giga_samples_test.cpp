// GigaStudio sample extraction: every sample of the test files turned into
// a WAV gives gigextract's frames; the chunk clean-up, the decompression
// rules and the failures that must leave no file behind.

#include "sampleimport/formats/giga/giga_file.h"
#include "sampleimport/formats/giga/giga_samples.h"
#include "sampleimport/formats/giga/tests/giga_test_support.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace morvex {
namespace {

using gigatest::GigaFiles;
using gigatest::u16;

// Sample i's wave list, read from the file as a converter reads it.
ByteArray waveList(const std::u16string& gig, int32_t i)
{
    GigaBasics b;
    EXPECT_TRUE(GetGigaFileBasics(gig, b));
    FileHandle handle = OpenFileXKWLarge(gig);
    int32_t index = 0;
    std::u16string current = gig;
    GigaTextList files;
    int64_t length = 0;
    const int64_t at = GetGigaSamplePtr(handle, i, b.entrySize(), b.entryOffset(), index, current, files,
                                        b.pointerTable, b.pointerTablePosition, b.wavePoolStart, b.wavePoolSize,
                                        length);
    CloseFileHandle(handle);
    ByteArray head;
    LoadFile(gig, head, at, 8);
    ByteArray list;
    // The size field leaves out the eight bytes of tag and size themselves, so they are added back
    // to load the complete list.
    LoadFile(gig, list, at, GetFourIntel(head, 4) + 8);
    return list;
}

// Frames and data length start at -1, a value no real count gives, so a test can tell that the
// converter left one of them alone.
struct Converted {
    int32_t result = 0;
    int32_t frames = -1;
    int32_t dataLength = -1;
    CWAVFileInfo info;
};

Converted convert(ByteArray& image, int32_t type, const std::filesystem::path& target)
{
    Converted c;
    // The converter works on the image in place: after this call the caller's array holds the
    // converted bytes and no longer the wave list.
    c.result = GigaSingleSampleToWAV(image, type, u16(target), c.frames, c.dataLength, c.info);
    return c;
}

TEST_F(GigaFiles, EverySampleGivesGigextractsFrames)
{
    // gigextract puts a number counted from 1 before the sample's name, so sample 0 of v3.gig is
    // "1_s1.wav" below.
    folder().run("mkdir -p extracted && gigextract v3.gig extracted && gigextract packed.gig extracted");
    struct Case {
        const char* gig;
        int32_t sample;
        const char* extracted;
    };
    for (const Case& c : { Case { "v3.gig", 0, "1_s1.wav" }, Case { "v3.gig", 1, "2_s2.wav" },
                           Case { "packed.gig", 0, "1_packed.wav" } }) {
        SCOPED_TRACE(c.extracted);
        ByteArray image = waveList(path(c.gig), c.sample);
        const auto target = folder() / (std::string("ours-") + c.extracted);
        const Converted done = convert(image, 198, target);
        ASSERT_EQ(done.result, 2);
        const auto theirs = folder() / "extracted" / c.extracted;
        // sox prints channels, rate, frames and bits for these options. Both files go through the
        // same program, so its text is compared unparsed.
        for (const char* option : { "-c", "-r", "-s", "-b" }) {
            EXPECT_EQ(folder().run(std::string("sox --i ") + option + " " + target.string()),
                      folder().run(std::string("sox --i ") + option + " " + theirs.string()))
                << option;
        }
        const std::vector<uint8_t> data = gigatest::wavData(zt::readFile(target));
        EXPECT_EQ(data, gigatest::wavData(zt::readFile(theirs)));
        // The samples are 16-bit, so bytes are halved and then split by channel: 4,410 bytes of
        // mono are 2,205 frames.
        EXPECT_EQ(done.frames, static_cast<int32_t>(data.size()) / 2 / done.info.channels);
        EXPECT_EQ(zt::readFile(target), gigatest::toVector(image));
    }
}

TEST_F(GigaFiles, UncompressedMonoLosesIts3gixAndEmptyLoop)
{
    ByteArray image = waveList(path("v3.gig"), 0);
    // The old size and chunk positions are taken before the conversion, which rewrites the image
    // they are measured in.
    const int64_t riff = GetFourIntel(image, 4);
    // The search starts at 12 to pass the list's tag, size and form type; a result below 1 means
    // the tag is absent.
    const int64_t gix = FindTag(image, u"3gix", 12);
    ASSERT_GT(gix, 0);
    const int64_t tail = static_cast<int64_t>(image.size()) - gix;
    const Converted done = convert(image, 198, folder() / "mono-out.wav");
    ASSERT_EQ(done.result, 2);
    EXPECT_EQ(std::string(image.data(), image.data() + 4), "RIFF");
    EXPECT_LT(FindTag(image, u"3gix", 12), 1);
    const int64_t smpl = FindTag(image, u"smpl", 12);
    ASSERT_GT(smpl, 0);
    // A sampler chunk without loop records is 36 bytes. One record takes 24 more, which is the 24
    // taken off in the next check.
    EXPECT_EQ(GetFourIntel(image, smpl + 4), 36);
    EXPECT_EQ(GetFourIntel(image, 4), riff - tail - 24);
    EXPECT_EQ(GetFourIntel(image, 4), static_cast<int32_t>(image.size()) - 8);
    EXPECT_EQ(done.dataLength, 4410);
    EXPECT_EQ(done.frames, done.dataLength / 2);
    EXPECT_EQ(done.info.fileKind, 1);
    // 2,205 frames counted from 0 end at 2204: sampleEnd is the last frame here, not the number of
    // frames.
    EXPECT_EQ(done.info.sampleEnd, 2204);
}

TEST_F(GigaFiles, CompressedStereoEndsWithTheLastBlocksOwnLength)
{
    // Blocks of modes (1,0), (0,1), then (1,1) with 1,010 bytes left.
    ByteArray image = waveList(path("packed.gig"), 0);
    ASSERT_EQ(DecompressGigaSample(image), 2);
    const int64_t data = FindTag(image, u"data", 12);
    // A full block gives 2,048 stereo frames of 4 bytes, so 8,192 bytes. The last block's 1,010
    // bytes, less a 10-byte header, are 500 one-byte deltas per channel: 500 frames, 2,000 bytes.
    EXPECT_EQ(GetFourIntel(image, data + 4), 2 * 8192 + 2000);
    EXPECT_LT(FindTag(image, u"ewav", 12), 1);
    EXPECT_EQ(GetFourIntel(image, 4), static_cast<int32_t>(image.size()) - 8);
}

TEST_F(GigaFiles, AiffDataLieSixteenBytesPastSsnd)
{
    ByteArray image = waveList(path("v3.gig"), 1);
    const auto target = folder() / "stereo-out.aif";
    const Converted done = convert(image, 199, target);
    ASSERT_EQ(done.result, 2);
    EXPECT_EQ(done.info.fileKind, 2);
    EXPECT_EQ(done.frames, -1); // only WAV output counts frames
    const ByteArray written = gigatest::toArray(zt::readFile(target));
    // The frames follow the 8-byte chunk header and SSND's own offset and block size fields of 4
    // bytes each.
    EXPECT_EQ(done.info.dataOffset, FindTagInRange(written, u"SSND", 12, true) + 16);
    EXPECT_EQ(folder().run("sox --i -t " + target.string()), "aiff\n");
    EXPECT_EQ(folder().run("sox --i -s " + target.string()), "661\n");
    EXPECT_EQ(folder().run("sox --i -c " + target.string()), "2\n");
}

TEST(GigaBlocks, DeltasAndModes)
{
    ByteArray block;
    // Two mode bytes, two 16-bit start values and 2,048 one-byte deltas make 2,054 bytes.
    block.Allocate(2054);
    block[0] = 1; // mono, mode (1, 0)
    SetTwoIntel(block, 2, 100);
    SetTwoIntel(block, 4, 0);
    block[6] = 1;
    block[7] = 1;
    ByteArray out;
    out.Allocate(4);
    EXPECT_EQ(DecompressGigaBlock(block, 0, out, 2, 1), 2054);
    EXPECT_EQ(GetTwoIntelSigned(out, 0), 101);
    // Each delta is added to a running step and the step to the value: the step goes 0, 1, 2 and
    // the value 100, 101, 103.
    EXPECT_EQ(GetTwoIntelSigned(out, 2), 103);
    // Unknown modes, and a block whose values leave the data, decode nothing.
    block[0] = 2;
    EXPECT_EQ(DecompressGigaBlock(block, 0, out, 2, 1), 0);
    block[0] = 0;
    // With one channel the pair (0, 1) is refused, though a stereo block may carry the same two
    // bytes, one mode per channel.
    block[1] = 1;
    EXPECT_EQ(DecompressGigaBlock(block, 0, out, 2, 1), 0);
    // Four bytes are left from 2050, fewer than two mode bytes and two 16-bit values need.
    EXPECT_EQ(DecompressGigaBlock(block, 2050, out, 2, 1), 0);
}

// A RIFF image of the chunks given.
ByteArray riffOf(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks)
{
    std::vector<uint8_t> body = { 'W', 'A', 'V', 'E' };
    for (const auto& [tag, payload] : chunks) {
        body.insert(body.end(), tag.begin(), tag.end());
        for (int k = 0; k < 4; ++k)
            body.push_back(static_cast<uint8_t>(payload.size() >> (8 * k)));
        body.insert(body.end(), payload.begin(), payload.end());
        // Chunks start at even offsets, so an odd payload gets a pad byte that its size field does
        // not count.
        if (payload.size() & 1)
            body.push_back(0);
    }
    // The outer tag is "LIST", as a wave list has it inside a .gig; the conversion is what turns
    // it into "RIFF".
    std::vector<uint8_t> file = { 'L', 'I', 'S', 'T' };
    for (int k = 0; k < 4; ++k)
        file.push_back(static_cast<uint8_t>(body.size() >> (8 * k)));
    file.insert(file.end(), body.begin(), body.end());
    return gigatest::toArray(file);
}

std::vector<uint8_t> fmtOf(int channels, int bits, uint32_t rate = 44100)
{
    std::vector<uint8_t> f(16, 0);
    // Format 1 is plain PCM. The byte rate and block align fields stay 0, so these images must not
    // depend on them.
    f[0] = 1;
    f[2] = static_cast<uint8_t>(channels);
    for (int i = 0; i < 4; ++i)
        f[size_t(4 + i)] = static_cast<uint8_t>(rate >> (8 * i));
    f[14] = static_cast<uint8_t>(bits);
    return f;
}

std::vector<uint8_t> smplOf(uint8_t loops)
{
    // 36 fixed bytes and room for one 24-byte loop record, whatever loop count is then written at
    // byte 28.
    std::vector<uint8_t> s(60, 0);
    s[28] = loops;
    return s;
}

TEST(GigaSamples, KeepsALoopAndFailsWithoutWriting)
{
    zt::TempDir dir;
    ByteArray looped = riffOf({ { "fmt ", fmtOf(1, 16) }, { "data", std::vector<uint8_t>(64, 7) }, { "smpl", smplOf(1) } });
    const ByteArray before = looped;
    // The result 2 reports success, not a change: with one loop present there is nothing to
    // remove.
    EXPECT_EQ(RemoveEmptySampleLoop(looped), 2);
    EXPECT_EQ(gigatest::toVector(looped), gigatest::toVector(before));

    std::vector<uint8_t> unknownBlock(2054, 0);
    unknownBlock[0] = 9;
    std::vector<uint8_t> ewav(32, 0);
    ewav[9] = 8;  // 2048 frames per block (at +16 of the chunk)
    ewav[12] = 1; // one block
    struct Case {
        const char* what;
        ByteArray image;
    };
    const Case cases[] = {
        { "0 bits", riffOf({ { "fmt ", fmtOf(1, 0) }, { "data", std::vector<uint8_t>(64) } }) },
        { "33 bits", riffOf({ { "fmt ", fmtOf(1, 33) }, { "data", std::vector<uint8_t>(64) } }) },
        { "no channels", riffOf({ { "fmt ", fmtOf(0, 16) }, { "data", std::vector<uint8_t>(64) } }) },
        { "rate 0", riffOf({ { "fmt ", fmtOf(1, 16, 0) }, { "data", std::vector<uint8_t>(64) } }) },
        { "rate 768,001 Hz", riffOf({ { "fmt ", fmtOf(1, 16, 768001) }, { "data", std::vector<uint8_t>(64) } }) },
        { "31 data bytes", riffOf({ { "fmt ", fmtOf(1, 16) }, { "data", std::vector<uint8_t>(31) } }) },
        { "no data", riffOf({ { "fmt ", fmtOf(1, 16) } }) },
        { "unknown block mode", riffOf({ { "fmt ", fmtOf(1, 16) }, { "data", unknownBlock }, { "ewav", ewav } }) },
    };
    const auto target = dir / "kept.wav";
    zt::writeFile(target, std::string("what was there"));
    for (const Case& c : cases) {
        ByteArray image = c.image;
        const Converted done = convert(image, 198, target);
        EXPECT_EQ(done.result, 1) << c.what;
        EXPECT_EQ(zt::readTextFile(target), "what was there") << c.what;
    }
    // The same failure without an earlier file at the target: it must not leave a new one behind
    // either.
    ByteArray image = cases[0].image;
    EXPECT_EQ(convert(image, 198, dir / "none.wav").result, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.wav"));
}

} // namespace
} // namespace morvex
