// The execution of disk-stream requests on real sample files: a WAV from sox
// and a compressed file from the engine's encoder, streamed from disk, their
// regions loaded and unloaded directly (as "Disk" does under its lock), and
// files cut short after the regions were planned.
#include "engine/model/engine_services.h"
#include "engine/model/process_state.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/samples/tests/sample_file_fixtures.h"
#include "engine/streaming/stream_region.h"
#include "engine/streaming/stream_request_execute.h"
#include "engine/streaming/streaming_engine.h"
#include "varave/gp/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int32_t kBlock = BSample::kBlockFrames;

class StreamRequestExecuteTest : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        ASSERT_TRUE(createStreamRequestLock());
        // A sample destroyed with regions in memory has them freed through
        // the installed executor.
        setStreamRequestExecutor(&diskStreamRequestExecutor());
        streamingStatistics().reset();
        setDiskUrgency(0.0);
        takeSampleMissing();
    }
    void TearDown() override
    {
        samples.clear();
        setStreamRequestExecutor(nullptr);
        streamingStatistics().reset();
        setDiskUrgency(0.0);
        takeSampleMissing();
        PoolsTest::TearDown();
    }

    // A 16-bit stereo WAV from sox (2,048 bytes a block) streamed with
    // regions of four blocks; the last block is short in the file.
    BSample& streamedWav(const fs::path& file)
    {
        voicestest::soxSine(file, "-b 16 -c 2", 24 * kBlock + 100);
        return streamed(file, BSample::kKindWav, 4 * 2048);
    }
    // A stereo 24-bit compressed file whose blocks differ in size.
    BSample& streamedCompressed(const fs::path& file)
    {
        voicestest::writeCompressed(file, 30 * kBlock + 77, 2, 24, voicestest::Fill::mixed);
        return streamed(file, BSample::kKindCompressed, 12288);
    }
    BSample& streamed(const fs::path& file, int32_t kind, int32_t preloadBytes)
    {
        samples.push_back(std::make_unique<BSample>(diskPath(file), kind));
        BSample& sample = *samples.back();
        sample.playback.preloadSize = preloadBytes;
        EXPECT_EQ(sample.load(), 0);
        EXPECT_TRUE(sample.isStreamed());
        EXPECT_GT(sample.regionCount, 4);
        return sample;
    }

    // Executes `r` as a load (claims above 0) or an unload.
    static void execute(StreamRegion& r, int32_t claims)
    {
        r.claimCount.store(claims);
        StreamRequestExecute(r);
    }

    static const uint8_t* block(const BSample& sample, int32_t b)
    {
        return sample.blockData(b, BSample::kPlaybackAccess);
    }

    // Every block of `r` points into one buffer that starts at a 4,096-byte
    // boundary holding the file's byte at the region's offset rounded down:
    // the first block at buffer + (offset − aligned start), each next one
    // the earlier blocks' sizes further; each holds the file's bytes.
    static void expectLoaded(const BSample& sample, const StreamRegion& r, const std::vector<uint8_t>& file)
    {
        const uint64_t offset = sample.dataFilePosition() + uint64_t(sample.blockByteOffset(r.firstBlock));
        const uint8_t* first = block(sample, r.firstBlock);
        ASSERT_NE(first, nullptr) << r.firstBlock;
        EXPECT_EQ((reinterpret_cast<uintptr_t>(first) - offset % 4096) % 4096, 0u) << "aligned buffer";
        int64_t earlier = 0;
        for (int32_t b = r.firstBlock; b < r.firstBlock + r.blockCount; ++b) {
            EXPECT_EQ(block(sample, b), first + earlier) << b;
            const uint64_t at = sample.dataFilePosition() + uint64_t(sample.blockByteOffset(b));
            const auto bytes = size_t(sample.blockFileBytes(b, 1));
            ASSERT_LE(at + bytes, file.size());
            if (block(sample, b)) {
                EXPECT_EQ(std::memcmp(block(sample, b), file.data() + at, bytes), 0) << b;
            }
            earlier += sample.blockBytes(b, 1);
        }
    }

    zt::TempDir dir;
    std::vector<std::unique_ptr<BSample>> samples;
};

TEST_F(StreamRequestExecuteTest, ALoadReadsOnceIntoOneAlignedBufferForPcmAndCompressedSamples)
{
    for (const char* name : {"pcm.wav", "packed.qcw"}) {
        SCOPED_TRACE(name);
        const bool compressed = std::string(name) == "packed.qcw";
        BSample& sample = compressed ? streamedCompressed(dir / name) : streamedWav(dir / name);
        const std::vector<uint8_t> file = zt::readFile(dir / name);
        // A middle region and the last one (a short block in the WAV).
        StreamRegion& middle = sample.regions[sample.regionCount / 2];
        StreamRegion& last = sample.regions[sample.regionCount - 1];
        ASSERT_FALSE(middle.resident);
        ASSERT_FALSE(last.resident);
        streamingStatistics().reset();
        const int64_t counted = diskStreamRequestCount(false);

        execute(middle, 1);
        const uint8_t* firstBlock = block(sample, middle.firstBlock);
        void* buffer = middle.data;
        ASSERT_NE(buffer, nullptr);
        expectLoaded(sample, middle, file);
        execute(middle, 2); // loaded already: nothing is read again
        EXPECT_EQ(middle.data, buffer);
        EXPECT_EQ(block(sample, middle.firstBlock), firstBlock);
        EXPECT_EQ(streamingStatistics().reads.load(), 1);

        execute(last, 1);
        expectLoaded(sample, last, file);
        EXPECT_EQ(streamingStatistics().reads.load(), 2);
        EXPECT_EQ(diskStreamRequestCount(false) - counted, 3);
        EXPECT_EQ(streamingStatistics().readError.load(), 0);
        EXPECT_FALSE(takeSampleMissing());
    }
}

TEST_F(StreamRequestExecuteTest, AnUnloadClearsExactlyItsBlocksAndTheBytesHeldFollow)
{
    BSample& sample = streamedCompressed(dir / "c.qcw");
    const std::vector<uint8_t> file = zt::readFile(dir / "c.qcw");
    StreamRegion& a = sample.regions[1];
    StreamRegion& b = sample.regions[2];
    StreamRegion& never = sample.regions[3];
    ASSERT_FALSE(a.resident || b.resident || never.resident);
    const uint8_t* preload = block(sample, sample.preloadFirstBlock);
    ASSERT_NE(preload, nullptr);
    BStreamingStatistics& stats = streamingStatistics();

    execute(a, 1);
    execute(b, 1);
    const double heldA = a.dataBytes;
    const double heldB = b.dataBytes;
    // The buffers hold at least the regions' bytes, at most the aligned
    // ranges around them.
    EXPECT_GE(heldA, sample.blockBytes(a.firstBlock, a.blockCount));
    EXPECT_LT(heldA, sample.blockBytes(a.firstBlock, a.blockCount) + 2 * 4096);
    EXPECT_EQ(stats.bytesHeld.load(), heldA + heldB);
    EXPECT_EQ(stats.peakBytesHeld.load(), heldA + heldB);

    execute(a, 0);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.dataBytes, 0);
    for (int32_t k = a.firstBlock; k < a.firstBlock + a.blockCount; ++k)
        EXPECT_EQ(block(sample, k), nullptr) << k;
    expectLoaded(sample, b, file);
    EXPECT_EQ(block(sample, sample.preloadFirstBlock), preload) << "the preload stays";
    EXPECT_EQ(stats.bytesHeld.load(), heldB);
    EXPECT_EQ(stats.peakBytesHeld.load(), heldA + heldB);

    // Unloads of an empty region change nothing.
    execute(a, 0);
    execute(never, -1);
    EXPECT_EQ(stats.bytesHeld.load(), heldB);
    expectLoaded(sample, b, file);

    execute(b, 0);
    EXPECT_EQ(stats.bytesHeld.load(), 0.0);
    EXPECT_EQ(stats.peakBytesHeld.load(), heldA + heldB);
    EXPECT_EQ(stats.reads.load(), 2) << "unloads read nothing";
}

TEST_F(StreamRequestExecuteTest, TheStreamingLoadIsTheUsedShareOfTheBudgetAndOneWhenLateOrWithout)
{
    BManualClock clock(1'000'000'000);
    ScopedClock installed(clock);
    BSample& sample = streamedWav(dir / "w.wav");
    StreamRegion& r = sample.regions[2];
    const double now = 1'000'000.0; // ms
    struct Case {
        double stampedAgo, budget, before, expected;
    } cases[] = {
        {10.0, 40.0, 0.0, 0.25}, // a quarter of the budget used
        {10.0, 40.0, 0.5, 0.5},  // the load only rises
        {50.0, 40.0, 0.0, 1.0},  // done after the budget ran out
        {40.0, 40.0, 0.0, 1.0},  // the deadline is now: not ahead
        {0.0, 0.0, 0.0, 1.0},    // no budget
        {10.0, -5.0, 0.0, 1.0},
    };
    takeStreamOverload();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stampedAgo << " ms ago, budget " << c.budget);
        execute(r, 0);
        setDiskUrgency(c.before);
        r.timeStamp = now - c.stampedAgo;
        r.allowance = c.budget;
        execute(r, 1);
        ASSERT_NE(r.data, nullptr);
        EXPECT_DOUBLE_EQ(diskUrgency(), c.expected);
        EXPECT_DOUBLE_EQ(streamingStatistics().lastReadStart.load(), now);
        // A load after its deadline (or without any) marks the streaming as
        // overloaded for the header, once.
        EXPECT_EQ(takeStreamOverload(), c.budget <= 0.0 || c.stampedAgo >= c.budget);
        EXPECT_FALSE(takeStreamOverload());
    }
}

// The file loses bytes after its regions were planned: only blocks wholly
// read are published, the rest stay null (voices play silence there instead
// of reading past the buffer), and the failure is reported.
TEST_F(StreamRequestExecuteTest, AFileCutShortAfterPlanningPublishesOnlyTheWholeBlocks)
{
    const fs::path path = dir / "cut.wav";
    BSample& sample = streamedWav(path);
    StreamRegion& r = sample.regions[3];
    ASSERT_EQ(r.blockCount, 4);
    const std::vector<uint8_t> file = zt::readFile(path);
    const uint64_t start = sample.dataFilePosition() + uint64_t(sample.blockByteOffset(r.firstBlock));
    BStreamingStatistics& stats = streamingStatistics();
    struct Case {
        const char* what;
        uint64_t cut; // the file's new size
        int32_t whole;
    } cases[] = {
        // Longest first: each cut shortens the file further.
        {"at the end of the third block", start + 3 * 2048, 3},
        {"one byte into the second block", start + 2048 + 1, 1},
        {"one byte short of the first", start + 2047, 0},
        {"before the region", start - 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        execute(r, 0);
        stats.reset();
        fs::resize_file(path, c.cut);
        execute(r, 1);
        for (int32_t i = 0; i < r.blockCount; ++i) {
            const uint8_t* data = block(sample, r.firstBlock + i);
            if (i >= c.whole) {
                EXPECT_EQ(data, nullptr) << i;
                continue;
            }
            ASSERT_NE(data, nullptr) << i;
            EXPECT_EQ(std::memcmp(data, file.data() + start + uint64_t(i) * 2048, 2048), 0) << i;
        }
        EXPECT_EQ(r.data != nullptr, c.whole > 0) << "the buffer is kept only for published blocks";
        EXPECT_EQ(stats.bytesHeld.load(), double(r.dataBytes));
        EXPECT_EQ(stats.readError.load(), 1);
        EXPECT_TRUE(takeSampleMissing());
        EXPECT_EQ(diskUrgency(), 0.0) << "a failed read measures no load";
    }

    // The file gone: nothing opens, nothing is published.
    execute(r, 0);
    sample.file.close();
    fs::remove(path);
    stats.reset();
    execute(r, 1);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(block(sample, r.firstBlock), nullptr);
    EXPECT_EQ(stats.readError.load(), 1);
    EXPECT_TRUE(takeSampleMissing());
}

// A request whose blocks do not lie inside the sample's reads nothing and
// touches no block pointer.
TEST_F(StreamRequestExecuteTest, ARequestOutsideTheSamplesBlocksReadsNothing)
{
    BSample& sample = streamedWav(dir / "w.wav");
    const int32_t blocks = sample.blockCount();
    StreamRegion& last = sample.regions[sample.regionCount - 1];
    execute(last, 1);
    const uint8_t* lastBlock = block(sample, blocks - 1);
    ASSERT_NE(lastBlock, nullptr);
    struct Case {
        int32_t first, count;
    } cases[] = {{blocks - 1, 2}, {blocks, 1}, {-1, 2}, {2, 0}, {2, -3}, {INT32_MAX, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.count);
        streamingStatistics().reset();
        StreamRegion bad;
        bad.sample = &sample;
        bad.firstBlock = c.first;
        bad.blockCount = c.count;
        execute(bad, 1);
        EXPECT_EQ(bad.data, nullptr);
        EXPECT_EQ(streamingStatistics().bytesHeld.load(), 0.0);
        EXPECT_EQ(streamingStatistics().readError.load(), 1);
        EXPECT_EQ(block(sample, blocks - 1), lastBlock);
        EXPECT_NE(block(sample, 0), nullptr) << "the preload stays";
    }
    takeSampleMissing();
}

} // namespace
