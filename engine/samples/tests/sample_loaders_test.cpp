// Loading sample data from real files through the engine's own reader: the
// PCM, compressed and REX loaders with their preload planning, and the load
// entry. WAV files come from sox, compressed files from the engine's encoder,
// REX files from the stand-in library's layout; the bytes a load must hold
// are taken from the files themselves.
#include "engine/files/byte_order.h"
#include "engine/model/process_state.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/compressed_block_decoder.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/rex_library.h"
#include "engine/streaming/stream_region.h"
#include "engine/streaming/streaming_engine.h"
#include "engine/streaming/tests/counting_executor.h"
#include "engine/streaming/tests/streaming_driver.h"
#include "sample_file_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using voicestest::Fill;
using voicestest::writeCompressed;

constexpr int32_t kBlock = BSample::kBlockFrames;

// Where the "data" chunk's bytes begin in a WAV made by sox.
size_t wavDataStart(const std::vector<uint8_t>& bytes)
{
    const std::string text(bytes.begin(), bytes.end());
    return text.rfind("data") + 8;
}

// How the encoder's input is filled: full-scale noise in every block (each
// block is stored raw), or noise in the even blocks and a quiet ramp in the
// odd ones (packed).
class SampleLoaders : public enginetest::PoolsTest {
protected:
    void TearDown() override
    {
        samples_.clear();
        RexLibrary::instance().unload();
        enginetest::PoolsTest::TearDown();
    }

    // A sample of the file with the preload (0: kept in memory) and start.
    BSample& sampleOf(const fs::path& file, int32_t kind, int32_t preloadSize = 0, int32_t preloadStart = 0)
    {
        samples_.push_back(std::make_unique<BSample>(diskPath(file), kind));
        BSample& sample = *samples_.back();
        sample.playback.preloadSize = preloadSize;
        sample.playback.preloadStart = preloadStart;
        return sample;
    }

    zt::TempDir dir;
    std::vector<std::unique_ptr<BSample>> samples_;
};

TEST_F(SampleLoaders, WavCutInTheMiddleOfItsDataLoadsTheFramesPresent)
{
    const fs::path full = dir / "full.wav";
    voicestest::soxSine(full, "-b 16 -c 2", 1000);
    const std::vector<uint8_t> bytes = zt::readFile(full);
    const size_t data = wavDataStart(bytes);
    // 600 whole frames and three bytes of the next.
    zt::writeFile(dir / "cut.wav", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(data + 600 * 4 + 3)));

    BSample& sample = sampleOf(dir / "cut.wav", BSample::kKindWav);
    ASSERT_EQ(sample.load(), 0);
    EXPECT_EQ(sample.playback.frameCount, 600);
    EXPECT_EQ(sample.playback.dataSize, 2400);
    ASSERT_GE(sample.audio.size(), 2400u);
    EXPECT_EQ(0, std::memcmp(sample.audio.data(), bytes.data() + data, 2400));
    EXPECT_TRUE(sample.audioInMemory());
    EXPECT_NE(sample.flags & BSample::kHeaderRead, 0u);
}

TEST_F(SampleLoaders, LoadingTwiceOrWithoutAHeaderIsRefused)
{
    const fs::path file = dir / "s.wav";
    voicestest::soxSine(file, "-b 16 -c 1", 700);
    BSample& sample = sampleOf(file, BSample::kKindWav);
    BFile stream;
    ASSERT_EQ(stream.open(sample.path, false, false), BFile::kOk);
    // The header was never read: every loader refuses and nothing changes.
    EXPECT_EQ(sample.loadPcmData(stream), BSample::kLoadRefused);
    EXPECT_EQ(sample.loadCompressedData(stream), BSample::kLoadRefused);
    EXPECT_EQ(sample.renderRexData(stream), BSample::kLoadRefused);
    EXPECT_EQ(sample.audio.data(), nullptr);

    ASSERT_EQ(sample.load(), 0);
    const void* data = sample.audio.data();
    EXPECT_EQ(sample.load(), BSample::kAlreadyLoaded);
    EXPECT_EQ(sample.loadData(stream), BSample::kLoadRefused);
    EXPECT_EQ(sample.loadPcmData(stream), BSample::kLoadRefused);
    EXPECT_EQ(sample.audio.data(), data) << "the data in memory stays";
    EXPECT_TRUE(sample.audioInMemory());

    BSample& missing = sampleOf(dir / "none.wav", BSample::kKindWav);
    EXPECT_EQ(missing.load(), 1);
}

// The one item of a stand-in container: a WAV behind 1,000 other bytes.
constexpr uint64_t kItemOffset = 1000;
uint64_t gItemSize = 0;
bool oneItemLocator(const BPath&, const BPath&, uint64_t& offset, uint64_t& size)
{
    offset = kItemOffset;
    size = gItemSize;
    return true;
}

TEST_F(SampleLoaders, AWavInAContainerLoadsFromItsItem)
{
    const fs::path wav = dir / "item.wav";
    voicestest::soxSine(wav, "-b 16 -c 2", 900);
    const std::vector<uint8_t> item = zt::readFile(wav);
    std::vector<uint8_t> container(kItemOffset, 0x77);
    container.insert(container.end(), item.begin(), item.end());
    container.resize(container.size() + 500, 0x55);
    zt::writeFile(dir / "lib.zqr", container);
    gItemSize = item.size();
    setFileContainerItemLocator(oneItemLocator);

    BPath path;
    ASSERT_TRUE(path.setContainerPathKind9(diskPath(dir / "lib.zqr"), BPath("item.wav")));
    samples_.push_back(std::make_unique<BSample>(path, BSample::kKindWav));
    BSample& sample = *samples_.back();
    const int32_t status = sample.load();
    setFileContainerItemLocator(nullptr);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(sample.playback.frameCount, 900);
    EXPECT_EQ(0, std::memcmp(sample.audio.data(), item.data() + wavDataStart(item), 900 * 4));
}

// Blocks of a 4,000-frame mono 16-bit WAV (8 blocks, the last one of 416
// frames) that the preload keeps, by preload size and play start.
TEST_F(SampleLoaders, PcmPreloadCoversWholeBlocksAroundThePlayStart)
{
    const fs::path file = dir / "mono.wav";
    voicestest::soxSine(file, "-b 16 -c 1", 4000);
    const std::vector<uint8_t> bytes = zt::readFile(file);
    const size_t data = wavDataStart(bytes);
    struct Case {
        int32_t preloadSize, start, firstBlock, blocks;
    } cases[] = {
        {1, 0, 0, 1},        // one byte still ends one block up
        {2048, 100, 0, 3},   // 128 frames before 100 is before the start: frame 0
        {1024, 1000, 1, 2},  // from 872 down to 512, up to 1,512 rounded up
        {1024, 99999, 7, 1}, // a start beyond the end is the end
        {-1024, 0, 6, 2},    // reverse from the end: 512 frames back, 128 on
        {-1, 1000, 5, 2},    // reverse start at frame 3,000
        {-1024, 5000, 0, 1}, // reverse start beyond the end: frame 0
    };
    for (const Case& c : cases) {
        BSample& sample = sampleOf(file, BSample::kKindWav, c.preloadSize, c.start);
        ASSERT_EQ(sample.load(), 0) << c.preloadSize << " " << c.start;
        EXPECT_EQ(sample.preloadFirstBlock, c.firstBlock) << c.preloadSize << " " << c.start;
        EXPECT_EQ(sample.preloadBlockCount, c.blocks) << c.preloadSize << " " << c.start;
        for (int32_t b = 0; b < sample.blockCount(); ++b) {
            const bool kept = b >= c.firstBlock && b < c.firstBlock + c.blocks;
            const uint8_t* block = sample.blockData(b, BSample::kPlaybackAccess);
            ASSERT_EQ(block != nullptr, kept) << b;
            if (!block)
                continue;
            const size_t frames = size_t(std::min(kBlock, 4000 - b * kBlock));
            EXPECT_EQ(0, std::memcmp(block, bytes.data() + data + size_t(b) * 1024, frames * 2)) << b;
            const std::vector<uint8_t> past(block + frames * 2, block + 1024);
            EXPECT_EQ(past, std::vector<uint8_t>(past.size(), 0)) << "past the end";
        }
    }
}

// 10 blocks of 16-bit noise, each stored raw: 1,040 bytes a block.
TEST_F(SampleLoaders, CompressedPreloadTakesWholeBlocksBelowItsSize)
{
    const fs::path file = dir / "noise.qcw";
    writeCompressed(file, 10 * kBlock, 1, 16, Fill::noise);
    const std::vector<uint8_t> bytes = zt::readFile(file);
    const uint32_t dataStart = engine_bytes::load32(bytes.data() + 24);
    struct Case {
        int32_t preloadSize, start, firstBlock, blocks;
    } cases[] = {
        {1000, 0, 0, 1},    // the first block alone is larger: exactly one
        {-1000, 0, 9, 1},   // reversed: the last block before the reverse start
        {2100, 1000, 1, 2}, // two blocks stay below 2,100 bytes, three would not
        {-2100, 1000, 7, 2},
        {0, 0, 0, 10},      // everything
    };
    for (const Case& c : cases) {
        BSample& sample = sampleOf(file, BSample::kKindCompressed, c.preloadSize, c.start);
        ASSERT_EQ(sample.load(), 0) << c.preloadSize;
        ASSERT_EQ(sample.blockCount(), 10);
        EXPECT_EQ(sample.preloadFirstBlock, c.firstBlock) << c.preloadSize;
        EXPECT_EQ(sample.preloadBlockCount, c.blocks) << c.preloadSize;
        const int32_t bytesHeld = sample.blockBytes(c.firstBlock, c.blocks);
        ASSERT_GE(int64_t(sample.audio.size()), bytesHeld);
        const uint8_t* held = bytes.data() + dataStart + sample.blockByteOffset(c.firstBlock);
        EXPECT_EQ(0, std::memcmp(sample.audio.data(), held, size_t(bytesHeld))) << c.preloadSize;
        const uint8_t* first = sample.blockData(c.firstBlock, BSample::kPlaybackAccess);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(engine_bytes::load32(first), CompressedSampleFormat::kBlockMagic);
    }
}

TEST_F(SampleLoaders, CompressedBlockTableIsCheckedBeforeItIsUsed)
{
    const fs::path good = dir / "good.qcw";
    writeCompressed(good, 6 * kBlock, 1, 16, Fill::noise);
    const std::vector<uint8_t> bytes = zt::readFile(good);
    struct Case {
        const char* what;
        int32_t entry;
        int64_t delta;
    } cases[] = {
        {"an entry that falls", 3, -1100},
        {"two equal entries", 2, -1040},
        {"a first entry past 0", 0, 16},
        {"an entry beyond the data", 5, 10000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = bytes;
        uint8_t* entry = damaged.data() + 120 + 4 * c.entry;
        engine_bytes::store32(entry, uint32_t(int64_t(engine_bytes::load32(entry)) + c.delta));
        const fs::path file = dir / (std::string("bad") + std::to_string(c.entry) + ".qcw");
        zt::writeFile(file, damaged);
        for (int32_t preload : {0, 3000}) {
            BSample& sample = sampleOf(file, BSample::kKindCompressed, preload, 0);
            EXPECT_EQ(sample.load(), 2) << c.what;
            EXPECT_FALSE(sample.audioInMemory()) << c.what;
            EXPECT_EQ(sample.audio.data(), nullptr) << c.what;
        }
    }
}

TEST_F(SampleLoaders, RexSlicesAreRenderedOneAfterTheOther)
{
    zt::writeFile(dir / "loop.rx2", voicestest::stubRexFile(2, {100, 50}));
    BSample& without = sampleOf(dir / "loop.rx2", BSample::kKindRex);
    EXPECT_EQ(without.load(), 3) << "no REX library on this platform";

    ASSERT_TRUE(RexLibrary::instance().load(voicestest::besideTestProgram("stub_rex_library.so")));
    BSample& sample = sampleOf(dir / "loop.rx2", BSample::kKindRex);
    ASSERT_EQ(sample.load(), 0);
    ASSERT_EQ(sample.playback.frameCount, 150);
    ASSERT_GE(sample.audio.size(), 150u * 2 * 4);
    // The stand-in renders slice k as (k + 1) / 8 + channel / 2.
    const auto* frames = static_cast<const float*>(sample.audio.data());
    for (int32_t i = 0; i < 150; ++i) {
        const float slice = i < 100 ? 0.125f : 0.25f;
        EXPECT_EQ(frames[2 * i], slice) << i;
        EXPECT_EQ(frames[2 * i + 1], slice + 0.5f) << i;
    }
}

// A compressed file of 24-bit stereo noise and ramps, played from disk by the
// streaming driver and loaded into memory: both are the encoder's integers
// scaled by 2^-23.
class CompressedStreaming : public enginetest::OneEngineTest {
protected:
    void TearDown() override
    {
        if (sample) {
            runPendingStreamRequests(sample);
            BStreamingEngine::instance().stopStreamingThread();
            runPendingStreamRequests(sample);
            setStreamRequestExecutor(nullptr);
            BSamplePoolItem::destroy(sample);
        }
        takeSampleMissing();
        OneEngineTest::TearDown();
    }

    zt::TempDir dir;
    voicestest::CountingExecutor executor;
    BSamplePoolItem* sample = nullptr;
};

TEST_F(CompressedStreaming, FromDiskAndFromMemoryBothGiveTheSource)
{
    const fs::path file = dir / "stream.qcw";
    const int32_t frames = 60 * kBlock + 77;
    const auto source = writeCompressed(file, frames, 2, 24, Fill::mixed);
    std::vector<float> expected;
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < 2; ++c)
            expected.push_back(float(source[size_t(c)][size_t(i)]) * (1.0f / 8388608.0f));

    // In memory: every block decoded from the loaded data.
    {
        BSample memory(diskPath(file), BSample::kKindCompressed);
        ASSERT_EQ(memory.load(), 0);
        std::vector<float> decoded(expected.size());
        float block[kBlock];
        for (int32_t b = 0; b < memory.blockCount(); ++b) {
            const uint8_t* data = memory.blockData(b, BSample::kPlaybackAccess);
            ASSERT_NE(data, nullptr) << b;
            for (int32_t c = 0; c < 2; ++c) {
                ASSERT_TRUE(DecodeCompressedBlock(24, c, data, data + memory.blockBytes(b, 1), block)) << b;
                for (int32_t i = 0; i < kBlock && b * kBlock + i < frames; ++i)
                    decoded[size_t(b * kBlock + i) * 2 + size_t(c)] = block[i];
            }
        }
        EXPECT_EQ(decoded, expected);
    }

    // From disk: a preload of a few blocks, the rest through the "Disk"
    // thread's requests (read at the sample's data position).
    sample = BSamplePoolItem::create(diskPath(file));
    ASSERT_NE(sample, nullptr);
    sample->fileKind = BSample::kKindCompressed;
    sample->playback.preloadSize = 12288;
    ASSERT_EQ(sample->load(), 0);
    ASSERT_TRUE(sample->isStreamed());
    ASSERT_GT(sample->regionCount, 3);
    setStreamRequestExecutor(&executor);
    takeSampleMissing();
    ASSERT_TRUE(BStreamingEngine::instance().startStreamingThread());
    voicestest::StreamingDriver driver(*engine, *sample);
    EXPECT_EQ(driver.play(), expected);
    EXPECT_GT(executor.reads.load(), 0);
    EXPECT_FALSE(takeSampleMissing());
}

} // namespace
