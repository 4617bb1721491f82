// Sample data on the 512-frame block grid: loading through the file readers,
// the block access by mode, and the stream region tables of disk samples.
// WAV files come from python3's wave module and are checked against its
// reading of them; compressed files from the engine's encoder.
#include "engine/model/process_state.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/streaming/stream_region.h"
#include "engine/voices/tests/python_oracle.h"
#include "sample_file_doubles.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using voicestest::le32;

// Writes a WAV of `frames` frames with python3's wave module: sample i of
// channel c is ((i * 37 + c * 1001) mod 2^bits) - 2^(bits - 1).
void writeWav(const std::filesystem::path& file, int32_t frames, int32_t channels, int32_t bits)
{
    const std::string script = "import wave\n"
                               "f = wave.open('" + file.string() + "', 'wb')\n"
                               "f.setnchannels(" + std::to_string(channels) + ")\n"
                               "f.setsampwidth(" + std::to_string(bits / 8) + ")\n"
                               "f.setframerate(44100)\n"
                               "b = " + std::to_string(bits) + "\n"
                               "out = bytearray()\n"
                               "for i in range(" + std::to_string(frames) + "):\n"
                               "    for c in range(" + std::to_string(channels) + "):\n"
                               "        v = (i * 37 + c * 1001) % (1 << b) - (1 << (b - 1))\n"
                               "        out += v.to_bytes(b // 8, 'little', signed=True)\n"
                               "f.writeframes(bytes(out))\n"
                               "f.close()\n";
    voicestest::pythonNumbers(script);
    ASSERT_TRUE(std::filesystem::exists(file));
}

// python3's reading of frames [first, first + count) of the WAV, channel by
// channel of each frame.
std::vector<double> wavFrames(const std::filesystem::path& file, int32_t first, int32_t count)
{
    return voicestest::pythonNumbers("import wave\n"
                                     "f = wave.open('" + file.string() + "', 'rb')\n"
                                     "w = f.getsampwidth()\n"
                                     "f.setpos(" + std::to_string(first) + ")\n"
                                     "d = f.readframes(" + std::to_string(count) + ")\n"
                                     "for k in range(0, len(d), w):\n"
                                     "    print(int.from_bytes(d[k:k + w], 'little', signed=True))\n");
}

// Integer samples of `values` bytes of `bits`-bit little-endian words.
std::vector<double> wordsOf(const uint8_t* data, int32_t values, int32_t bits)
{
    std::vector<double> out;
    const int32_t width = bits / 8;
    for (int32_t k = 0; k < values; ++k) {
        int64_t v = 0;
        for (int32_t b = 0; b < width; ++b)
            v |= int64_t(data[k * width + b]) << (8 * b);
        if (v >> (bits - 1))
            v -= int64_t(1) << bits;
        out.push_back(double(v));
    }
    return out;
}

class SampleData : public enginetest::PoolsTest {
protected:
    void TearDown() override
    {
        samples_.clear();
        closeCachedSampleFile();
        takeSampleMissing();
        enginetest::PoolsTest::TearDown();
    }

    // A sample of the file, with the given preload (0: kept in memory),
    // loaded through loadData.
    BSample& load(const std::filesystem::path& file, int32_t kind, int32_t preloadSize = 0, int32_t preloadStart = 0,
                  int32_t* status = nullptr)
    {
        samples_.push_back(std::make_unique<BSample>(BPath(file.string().c_str()), kind));
        BSample& sample = *samples_.back();
        sample.playback.preloadSize = preloadSize;
        sample.playback.preloadStart = preloadStart;
        BFile stream;
        EXPECT_EQ(stream.open(sample.path, false, false), BFile::kOk);
        const int32_t result = sample.loadData(stream);
        if (status)
            *status = result;
        else
            EXPECT_EQ(result, 0);
        return sample;
    }

    zt::TempDir dir;
    voicestest::TestSampleReader reader;

private:
    std::vector<std::unique_ptr<BSample>> samples_;
};

// Every block in exactly one region, regions sorted by first block, each of
// at least one block, the preload region the only resident one.
void expectCoveringTable(const BSample& sample)
{
    ASSERT_NE(sample.regions, nullptr);
    int32_t next = 0, largest = 0, resident = 0;
    for (int32_t i = 0; i < sample.regionCount; ++i) {
        const StreamRegion& r = sample.regions[i];
        EXPECT_EQ(r.firstBlock, next) << "region " << i;
        EXPECT_GE(r.blockCount, 1) << "region " << i;
        EXPECT_EQ(r.sample, &sample);
        if (r.resident) {
            ++resident;
            EXPECT_EQ(r.firstBlock, sample.preloadFirstBlock);
            EXPECT_EQ(r.blockCount, sample.preloadBlockCount);
        }
        next = r.firstBlock + r.blockCount;
        largest = std::max(largest, r.blockCount);
    }
    EXPECT_EQ(next, sample.blockCount());
    EXPECT_EQ(resident, 1);
    EXPECT_EQ(sample.largestRegionBlocks, largest);
    EXPECT_LE(sample.regionCount, BSample::kMaxRegions);
}

TEST_F(SampleData, OneBlockOf512FramesAndTheBlocksMatchPythonsReading)
{
    const auto one = dir / "one.wav";
    writeWav(one, 512, 2, 16);
    BSample& a = load(one, BSample::kKindWav);
    EXPECT_EQ(a.blockCount(), 1);
    EXPECT_NE(a.blockData(0, BSample::kPlaybackAccess), nullptr);
    for (int32_t mode : {BSample::kPlaybackAccess, BSample::kMemoryAccess, BSample::kEditAccess}) {
        EXPECT_EQ(a.blockData(1, mode), nullptr) << mode;
        EXPECT_EQ(a.blockData(-1, mode), nullptr) << mode;
    }
    EXPECT_EQ(a.flags & (BSample::kAudioInMemory | BSample::kDataRead),
              BSample::kAudioInMemory | BSample::kDataRead);

    // 24-bit stereo of 1,300 frames: three blocks, the last one short.
    const auto three = dir / "three.wav";
    writeWav(three, 1300, 2, 24);
    BSample& b = load(three, BSample::kKindWav);
    ASSERT_EQ(b.blockCount(), 3);
    EXPECT_EQ(b.blockByteOffset(2), 2 * 512 * 6);
    EXPECT_EQ(wordsOf(b.blockData(1, BSample::kPlaybackAccess), 512 * 2, 24), wavFrames(three, 512, 512));
    EXPECT_EQ(wordsOf(b.blockData(2, BSample::kMemoryAccess), 276 * 2, 24), wavFrames(three, 1024, 276));
}

TEST_F(SampleData, UnloadedSampleIsSilentForPlaybackAndReadFromTheFileForEditing)
{
    const auto file = dir / "s.wav";
    writeWav(file, 1300, 1, 16);
    BSample& sample = load(file, BSample::kKindWav);
    sample.releaseAudio();
    ASSERT_FALSE(sample.audioInMemory());

    EXPECT_EQ(sample.blockData(1, BSample::kPlaybackAccess), nullptr);
    EXPECT_EQ(sample.blockData(1, BSample::kMemoryAccess), nullptr);
    EXPECT_FALSE(takeSampleMissing()) << "silence for playback is no missing sample";

    {
        auto held = lockSampleFileCache();
        const uint8_t* block = sample.blockData(1, BSample::kEditAccess);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(wordsOf(block, 512, 16), wavFrames(file, 512, 512));
        // The last block is short in the file; the rest reads as zeros.
        const uint8_t* last = sample.blockData(2, BSample::kEditAccess);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(wordsOf(last, 276, 16), wavFrames(file, 1024, 276));
        EXPECT_EQ(wordsOf(last + 276 * 2, 512 - 276, 16), std::vector<double>(512 - 276, 0.0));
    }
    EXPECT_FALSE(takeSampleMissing());

    // Another program cuts the file short: a read error, never a fault.
    std::filesystem::resize_file(file, 44 + 600 * 2);
    EXPECT_EQ(sample.blockData(2, BSample::kEditAccess), nullptr);
    EXPECT_TRUE(takeSampleMissing());
    std::filesystem::remove(file);
    closeCachedSampleFile();
    EXPECT_EQ(sample.blockData(0, BSample::kEditAccess), nullptr);
    EXPECT_TRUE(takeSampleMissing());
}

TEST_F(SampleData, LoadStatuses)
{
    const auto file = dir / "s.wav";
    writeWav(file, 600, 1, 16);
    struct Case {
        int32_t kind;
        int32_t headerFailure;
        int32_t expected;
    } cases[] = {
        {6, 0, BSample::kUnknownKind},
        {-1, 0, BSample::kUnknownKind},
        {BSample::kKindWav, 7, 7}, // a reader's status passes up unchanged
        {BSample::kKindAiff, 0, 5}, // a WAV read as AIFF is not of that kind
    };
    for (const Case& c : cases) {
        reader.failHeader = c.headerFailure;
        int32_t status = -2;
        BSample& sample = load(file, c.kind, 0, 0, &status);
        EXPECT_EQ(status, c.expected) << c.kind;
        EXPECT_FALSE(sample.audioInMemory()) << c.kind;
        EXPECT_EQ(sample.flags & BSample::kDataRead, 0u) << c.kind;
    }
    reader.failHeader = 0;

    // The header is parsed once; loading again after a release reads the
    // data only. Data in memory is never loaded over.
    BSample& sample = load(file, BSample::kKindWav);
    EXPECT_TRUE(sample.headerParsed);
    const int32_t reads = reader.headerReads;
    BFile stream;
    ASSERT_EQ(stream.open(sample.path, false, false), BFile::kOk);
    const void* data = sample.audio.data();
    EXPECT_EQ(sample.loadData(stream), BSample::kLoadRefused);
    EXPECT_EQ(sample.audio.data(), data);
    sample.releaseAudio();
    EXPECT_EQ(sample.loadData(stream), 0);
    EXPECT_EQ(reader.headerReads, reads);

    // Without an installed reader the engine's own reads the file.
    setSampleFileReader(nullptr);
    BSample bare(sample.path, BSample::kKindWav);
    EXPECT_EQ(bare.loadData(stream), 0);
    EXPECT_EQ(bare.playback.frameCount, sample.playback.frameCount);
    setSampleFileReader(&reader);
}

TEST_F(SampleData, MissingAnalysisPartsAreComputedOnLoad)
{
    voicestest::TestSampleAnalysis analysis;
    const auto file = dir / "s.wav";
    writeWav(file, 600, 1, 16);
    auto sample = std::make_unique<BSample>(BPath(file.string().c_str()), BSample::kKindWav);
    EXPECT_FALSE(sample->computeAnalysisPart(1)) << "only a loaded sample";
    // The transient part and kinds 1 and 3 wanted; kind 1 is there already.
    sample->flags |= BSample::kTransientPart | BSample::kFirstGrainPart << 1 | BSample::kFirstGrainPart << 3;
    analysis.presentParts = 1u << 2;
    BFile stream;
    ASSERT_EQ(stream.open(sample->path, false, false), BFile::kOk);
    ASSERT_EQ(sample->loadData(stream), 0);
    EXPECT_EQ(analysis.computed, (std::vector<int32_t>{0, 4}));

    analysis.computed.clear();
    EXPECT_TRUE(sample->computeAnalysisPart(2));
    EXPECT_NE(sample->flags & BSample::kFirstGrainPart << 2, 0u);
    EXPECT_EQ(analysis.computed, (std::vector<int32_t>{3}));
    EXPECT_FALSE(sample->computeAnalysisPart(5));
}

TEST_F(SampleData, DiskSampleKeepsItsPreloadInMemoryAndCoversEveryBlockWithRegions)
{
    const auto file = dir / "disk.wav";
    writeWav(file, 20 * 512 + 100, 2, 24); // 21 blocks of 3,072 bytes
    // The preload starts 128 frames before the start (ends 128 frames after
    // the reverse start, counted from the end) on whole blocks.
    struct Case {
        int32_t preloadSize, preloadStart, firstBlock, blocks;
    } cases[] = {
        {12288, 0, 0, 4},             // forward: 12,288 bytes hold 4 blocks
        {-12288, 5 * 512 + 7, 11, 5}, // reverse: frames 5,725 .. 7,901 of 10,340
        {6144, 20 * 512, 19, 2},      // clipped at the end
    };
    for (const Case& c : cases) {
        BSample& sample = load(file, BSample::kKindWav, c.preloadSize, c.preloadStart);
        EXPECT_EQ(sample.preloadFirstBlock, c.firstBlock);
        EXPECT_EQ(sample.preloadBlockCount, c.blocks);
        expectCoveringTable(sample);
        for (int32_t i = 0; i < sample.regionCount; ++i) {
            const StreamRegion& r = sample.regions[i];
            if (!r.resident && r.firstBlock != 0 && r.firstBlock + r.blockCount != 21) {
                EXPECT_EQ(r.blockCount, std::abs(c.preloadSize) / 3072) << "a full region holds the preload's bytes";
            }
        }
        for (int32_t b = 0; b < sample.blockCount(); ++b) {
            const bool preloaded = b >= c.firstBlock && b < c.firstBlock + c.blocks;
            const uint8_t* block = sample.blockData(b, BSample::kPlaybackAccess);
            EXPECT_EQ(block != nullptr, preloaded) << b;
            if (block && b < 20) {
                EXPECT_EQ(wordsOf(block, 1024, 24), wavFrames(file, b * 512, 512)) << b;
            }
            EXPECT_EQ(sample.blockData(b, BSample::kMemoryAccess), block) << b;
        }
        // Editing reads the blocks outside the preload from the file.
        const int32_t outside = c.firstBlock == 0 ? 10 : 0;
        EXPECT_EQ(wordsOf(sample.blockData(outside, BSample::kEditAccess), 1024, 24),
                  wavFrames(file, outside * 512, 512));
    }
}

TEST_F(SampleData, RegionsOfAnEightChannel32BitSampleTakeOneBlockEach)
{
    // 6,144 bytes is less than one 16,384-byte block: each region still
    // takes one, so the walk ends.
    BSample sample(BPath("/none.wav"), BSample::kKindWav);
    sample.playback.formatCode = 4;
    sample.playback.channelCount = 8;
    sample.playback.frameCount = 10 * 512;
    sample.playback.preloadSize = 6144;
    sample.preloadFirstBlock = 3;
    sample.preloadBlockCount = sample.regionBlockCount(6144, 3, false);
    ASSERT_TRUE(sample.buildRegionTable(6144));
    expectCoveringTable(sample);
    EXPECT_EQ(sample.regionCount, 10);
    EXPECT_EQ(sample.largestRegionBlocks, 1);
}

TEST_F(SampleData, NoMoreThan32767RegionsPerSample)
{
    BSample sample(BPath("/none.wav"), BSample::kKindWav);
    sample.playback.formatCode = 4;
    sample.playback.channelCount = 8;
    sample.playback.frameCount = 40000 * 512 + 3;
    sample.playback.preloadSize = 6144;
    sample.preloadFirstBlock = 0;
    sample.preloadBlockCount = 1;
    ASSERT_TRUE(sample.buildRegionTable(6144));
    expectCoveringTable(sample);
    // Twice the region size: regions of two blocks.
    EXPECT_EQ(sample.largestRegionBlocks, 2);
    EXPECT_EQ(sample.regionCount, 1 + 40000 / 2);
}

// A compressed file of the engine's encoder: `frames` frames of a sine per
// channel at `bits`.
void writeCompressedFile(const std::filesystem::path& file, int32_t frames, int32_t channels, int32_t bits)
{
    CompressedSampleSource source;
    source.frameCount = frames;
    source.paddedFrameCount = (frames + 511) / 512 * 512;
    source.channelCount = channels;
    source.bitsPerSample = bits;
    source.sampleRate = 44100;
    const double scale = double(int64_t(1) << (bits - 2));
    for (int32_t c = 0; c < channels; ++c) {
        std::vector<int32_t> samples(size_t(source.paddedFrameCount), 0);
        for (int32_t i = 0; i < frames; ++i)
            samples[size_t(i)] = int32_t(std::lround(scale * std::sin(0.001 * (c + 1) * i * i)));
        source.channels.push_back(std::move(samples));
    }
    BFile out;
    ASSERT_EQ(out.open(BPath(file.string().c_str()), true, true), BFile::kOk);
    ASSERT_EQ(encodeCompressedSample(source, out), 0);
}

TEST_F(SampleData, CompressedBlocksAreFoundThroughTheBlockTable)
{
    const auto file = dir / "c.qcw";
    writeCompressedFile(file, 30 * 512 + 9, 2, 24);
    const std::vector<uint8_t> bytes = zt::readFile(file);
    const uint32_t dataStart = le32(bytes.data() + 24);

    // Memory sample: every row starts with the first channel's block magic
    // at the offset the file's table gives.
    BSample& memory = load(file, BSample::kKindCompressed);
    ASSERT_EQ(memory.blockCount(), 31);
    for (int32_t b = 0; b < 31; ++b) {
        const uint32_t offset = le32(bytes.data() + 120 + 4 * b);
        EXPECT_EQ(memory.blockByteOffset(b), int32_t(offset));
        const uint8_t* block = memory.blockData(b, BSample::kPlaybackAccess);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(0, std::memcmp(block, bytes.data() + dataStart + offset, size_t(memory.blockBytes(b, 1))));
        EXPECT_EQ(le32(block), CompressedSampleFormat::kBlockMagic);
    }

    // Disk samples, forwards and reversed: the preload takes the most whole
    // blocks whose bytes stay below its size (at least one), from the block
    // 128 frames before the start, or back from the block 128 frames after
    // the reverse start; the other regions add blocks until their sizes
    // reach the region bytes.
    struct DiskCase {
        int32_t preload, edgeBlock;
    } diskCases[] = {{6144, 6}, {-12288, 24}};
    for (const DiskCase& c : diskCases) {
        BSample& disk = load(file, BSample::kKindCompressed, c.preload, 7 * 512);
        expectCoveringTable(disk);
        const int32_t bytesWanted = std::abs(c.preload);
        const bool reverse = c.preload < 0;
        const int32_t first = disk.preloadFirstBlock;
        const int32_t count = disk.preloadBlockCount;
        EXPECT_EQ(reverse ? first + count - 1 : first, c.edgeBlock);
        EXPECT_TRUE(count == 1 || disk.blockBytes(first, count) < bytesWanted) << c.preload;
        EXPECT_GE(reverse ? disk.blockBytes(first - 1, count + 1) : disk.blockBytes(first, count + 1), bytesWanted);
        for (int32_t i = 0; i < disk.regionCount; ++i) {
            const StreamRegion& r = disk.regions[i];
            if (r.resident)
                continue;
            const int32_t size = disk.blockBytes(r.firstBlock, r.blockCount);
            const bool atAnEdge = r.firstBlock == 0 || r.firstBlock + r.blockCount == 31 ||
                                  r.firstBlock + r.blockCount == disk.preloadFirstBlock;
            if (!atAnEdge) {
                EXPECT_GE(size, bytesWanted) << i;
            }
            // One block fewer would not have been enough.
            if (r.blockCount > 1) {
                const int32_t fewer = r.firstBlock < disk.preloadFirstBlock
                                          ? disk.blockBytes(r.firstBlock + 1, r.blockCount - 1)
                                          : disk.blockBytes(r.firstBlock, r.blockCount - 1);
                EXPECT_LT(fewer, bytesWanted) << i;
            }
        }
        for (int32_t b = 0; b < 31; ++b) {
            const bool preloaded = b >= disk.preloadFirstBlock && b < disk.preloadFirstBlock + disk.preloadBlockCount;
            const uint8_t* block = disk.blockData(b, BSample::kPlaybackAccess);
            ASSERT_EQ(block != nullptr, preloaded) << b;
            const uint8_t* edited = disk.blockData(b, BSample::kEditAccess);
            ASSERT_NE(edited, nullptr) << b;
            EXPECT_EQ(0, std::memcmp(edited, bytes.data() + dataStart + le32(bytes.data() + 120 + 4 * b),
                                     size_t(disk.blockBytes(b, 1))))
                << b;
        }
    }
}

TEST_F(SampleData, PlaybackAccessNeverAllocates)
{
    const auto file = dir / "s.wav";
    writeWav(file, 4 * 512, 2, 16);
    BSample& memory = load(file, BSample::kKindWav);
    BSample& disk = load(file, BSample::kKindWav, 6144, 0);
    BSample& gone = load(file, BSample::kKindWav);
    gone.releaseAudio();
    const uint8_t* seen[3] = {};
    {
        zt::CountAllocations counting;
        seen[0] = memory.blockData(3, BSample::kPlaybackAccess);
        seen[1] = disk.blockData(3, BSample::kPlaybackAccess);
        seen[2] = gone.blockData(3, BSample::kPlaybackAccess);
        EXPECT_EQ(counting.count(), 0);
    }
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[1], nullptr);
    EXPECT_EQ(seen[2], nullptr);
}

} // namespace
