// The window fill: PCM words of every format code against python3's struct
// packing, compressed blocks against their PCM source, and streamed samples:
// the look-ahead claims regions before the voice needs them, a region not
// yet arrived gives silence and an underrun without waiting, and the
// claims follow the voice.
#include "engine/files/file.h"
#include "engine/model/engine_services.h"
#include "engine/model/process_state.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/tests/sample_file_doubles.h"
#include "engine/streaming/stream_region.h"
#include "engine/voices/tests/reader_rig.h"
#include "engine/voices/voice_window_fill.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using WindowFill = voicestest::ReaderRig;

TEST_F(WindowFill, PcmWordsScaleByFormatCode)
{
    struct Case {
        const char* name;
        int32_t bits;
        int32_t code;
        uint8_t bigEndian;
        const char* pack; // struct format of one word
        std::vector<double> values;
        double scale;
    };
    const std::vector<Case> cases = {
        {"8-bit unsigned", 8, 1, 0, "B", {0, 1, 127, 128, 200, 255}, 0x1p-7},
        {"8-bit signed", 8, 21, 0, "b", {-128, -1, 0, 1, 77, 127}, 0x1p-7},
        {"16-bit", 16, 2, 0, "<h", {-32768, -1, 0, 1, 12345, 32767}, 0x1p-15},
        {"16-bit big-endian", 16, 2, 1, ">h", {-32768, -2, 0, 3, -12345, 32767}, 0x1p-15},
        {"24-bit", 24, 3, 0, "<i", {-8388608, -1, 0, 1, 4567890, 8388607}, 0x1p-23},
        {"24-bit big-endian", 24, 3, 1, ">i", {-8388608, -7, 0, 9, -4567890, 8388607}, 0x1p-23},
        {"32-bit", 32, 4, 0, "<i", {-2147483648.0, -1, 0, 1, 123456789, 2147483647}, 0x1p-31},
        {"32-bit float", 32, 0, 0, "<f", {-1.0, -0.25, 0.0, 0.1, 0.5, 1.5}, 1.0},
        {"32-bit float big-endian", 32, 0, 1, ">f", {-1.0, -0.25, 0.0, 0.1, 0.5, 1.5}, 1.0},
    };
    // The words of every case, packed by python3 in one run.
    std::vector<std::string> expressions;
    for (const Case& c : cases) {
        std::string expression = "b''.join([";
        for (double v : c.values) {
            const bool isFloat = c.pack[std::strlen(c.pack) - 1] == 'f';
            std::string word = std::string("struct.pack('") + c.pack + "', " +
                               (isFloat ? std::to_string(v) : std::to_string(int64_t(v))) + ")";
            // 24-bit words: three bytes of the 32-bit packing.
            if (c.bits == 24)
                word += c.bigEndian ? "[1:]" : "[:3]";
            expression += word + ", ";
        }
        expressions.push_back(expression + "])");
    }
    const std::vector<std::string> packed = zt::pythonBytes(expressions);
    ASSERT_EQ(packed.size(), cases.size());
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const std::string& bytes = packed[n];
        // Frames 0 .. 5 of a 600-frame mono sample: the second block holds
        // 88 frames and zeros after them.
        makeSample(1, c.bits, 600);
        sample->playback.formatCode = c.code;
        sample->playback.flag = c.bigEndian;
        ASSERT_EQ(bytes.size(), c.values.size() * size_t(c.bits / 8)) << c.name;
        std::memcpy(sample->audio.data(), bytes.data(), bytes.size());
        auto* last = static_cast<uint8_t*>(sample->audio.data()) + 599 * (c.bits / 8);
        std::memset(last, 0x11, size_t(c.bits / 8));

        VoiceStreamState& state = voice->stream;
        ASSERT_TRUE(fillVoiceWindow(state, 3)) << c.name;
        const float* window = state.windowData(state.activeWindow, 0);
        EXPECT_EQ(state.windowStart[state.activeWindow], 0);
        for (size_t k = 0; k < c.values.size(); ++k) {
            const double expected = c.code == 1 ? (c.values[k] - 128.0) * c.scale
                                  : c.code == 0 ? double(float(c.values[k]))
                                                : c.values[k] * c.scale;
            EXPECT_EQ(window[k], float(expected)) << c.name << " word " << k;
        }
        ASSERT_TRUE(fillVoiceWindow(state, 590)) << c.name;
        window = state.windowData(state.activeWindow, 0);
        EXPECT_EQ(state.windowStart[state.activeWindow], 512);
        EXPECT_NE(window[87], 0.0f) << c.name << ": frame 599";
        for (int32_t k = 88; k < 512; ++k)
            ASSERT_EQ(window[k], 0.0f) << c.name << ": past the end, element " << k;
    }
}

TEST_F(WindowFill, CompressedBlocksEqualTheirPcmSource)
{
    voicestest::TestSampleReader reader;
    zt::TempDir dir;
    for (int32_t bits : {16, 24}) {
        // Three whole blocks and 100 frames of stereo noise-like integers.
        CompressedSampleSource source;
        source.frameCount = 3 * 512 + 100;
        source.paddedFrameCount = 4 * 512;
        source.channelCount = 2;
        source.bitsPerSample = bits;
        source.sampleRate = 44100;
        const int64_t full = int64_t(1) << (bits - 1);
        for (int32_t c = 0; c < 2; ++c) {
            std::vector<int32_t> words(size_t(source.paddedFrameCount), 0);
            for (int32_t i = 0; i < source.frameCount; ++i)
                words[size_t(i)] = int32_t((int64_t(i) * 2654435761LL + c * 40503) % (2 * full) - full);
            source.channels.push_back(std::move(words));
        }
        const auto file = dir / ("c" + std::to_string(bits) + ".qcw");
        {
            BFile out;
            ASSERT_EQ(out.open(BPath(file.string().c_str()), true, true), BFile::kOk);
            ASSERT_EQ(encodeCompressedSample(source, out), 0);
        }
        if (sample)
            BSamplePoolItem::destroy(sample);
        sample = BSamplePoolItem::create(BPath(file.string().c_str()));
        ASSERT_NE(sample, nullptr);
        sample->fileKind = BSample::kKindCompressed;
        {
            BFile stream;
            ASSERT_EQ(stream.open(sample->path, false, false), BFile::kOk);
            ASSERT_EQ(sample->loadData(stream), 0);
        }
        makeVoice();
        VoiceStreamState& state = voice->stream;
        const float scale = bits == 16 ? 0x1p-15f : 0x1p-23f;
        for (int32_t block = 0; block < 4; ++block) {
            ASSERT_TRUE(fillVoiceWindow(state, block * 512 + 7)) << bits;
            for (int32_t c = 0; c < 2; ++c) {
                const float* window = state.windowData(state.activeWindow, c);
                for (int32_t k = 0; k < 512; ++k) {
                    const int32_t i = block * 512 + k;
                    const float expected = i < source.frameCount ? float(source.channels[size_t(c)][size_t(i)]) * scale
                                                                 : 0.0f;
                    ASSERT_EQ(window[k], expected) << bits << " bits, channel " << c << ", frame " << i;
                }
            }
        }
    }
}

// A memory sample played as if from disk: the regions after the preload
// arrive only when the test's "Disk" serves them, pointing the blocks into
// the sample's memory.
class StreamedWindows : public voicestest::ReaderRig {
protected:
    class MemoryDisk final : public BStreamRequestExecutor {
    public:
        void execute(StreamRegion& r) noexcept override
        {
            BSample& s = *r.sample;
            const auto* memory = static_cast<const uint8_t*>(s.audio.data());
            const bool claimed = r.claimCount.load() > 0;
            s.pointRegionBlocks(r, claimed ? memory + s.blockByteOffset(r.firstBlock) : nullptr);
            reads += claimed ? 1 : 0;
        }
        int32_t reads = 0;
    };

    void SetUp() override
    {
        ReaderRig::SetUp();
        ASSERT_TRUE(createStreamRequestLock());
        setStreamRequestExecutor(&disk);
    }
    void TearDown() override
    {
        if (voice)
            releaseAllRegionClaims(*engine, *voice);
        setStreamRequestExecutor(nullptr);
        runPendingStreamRequests(nullptr);
        if (sample)
            sample->freeStreamTables();
        ReaderRig::TearDown();
    }
    // Index-valued mono float frames in regions of 4 blocks; the first
    // region (the preload, `preloadBlocks` blocks) is resident.
    void makeStreamed(int32_t frames, int32_t rate, int32_t preloadBlocks = 4)
    {
        makeSample(1, 32, frames, rate);
        fillFloat([](int32_t, int32_t i) { return i; });
        sample->playback.preloadSize = preloadBlocks * 512 * 4;
        sample->preloadFirstBlock = 0;
        sample->preloadBlockCount = preloadBlocks;
        ASSERT_TRUE(sample->buildRegionTable(4 * 512 * 4));
        const int32_t blocks = sample->blockCount();
        sample->blockPointers = static_cast<std::atomic<const uint8_t*>*>(
            secondGlobalPool()->allocZeroed(uint64_t(blocks) * sizeof(std::atomic<const uint8_t*>)));
        ASSERT_NE(sample->blockPointers, nullptr);
        sample->blockPointerCount = blocks;
        sample->pointPreloadBlocks();
        makeVoice();
    }
    // Serves every queued request (between blocks, like "Disk").
    void serve() { runPendingStreamRequests(nullptr); }

    MemoryDisk disk;
};

TEST_F(StreamedWindows, LookAheadClaimsEachRegionBeforeTheVoiceNeedsIt)
{
    // Ratio 1.5 through 30 regions: "Disk" serves only between blocks, so
    // any region the voice itself had to claim would come out silent.
    makeStreamed(30 * 2048, 66150);
    std::vector<float> streamed;
    for (int32_t block = 0; block < 70; ++block) {
        ASSERT_TRUE(render(512));
        streamed.insert(streamed.end(), channel(0), channel(0) + 512);
        serve();
        // Claims follow the voice: none on a region wholly behind it.
        const int32_t behind = int32_t(voice->stream.position.frame) / 2048 - 1;
        for (int32_t r = 1; r < behind; ++r)
            ASSERT_EQ(sample->regions[r].claimCount.load(), 0) << "region " << r << ", block " << block;
    }
    EXPECT_EQ(engine->streamUnderruns.load(), 0);
    EXPECT_GT(disk.reads, 20);

    // The same voice on the memory sample renders the same bits.
    const std::vector<float> reference = [&] {
        releaseAllRegionClaims(*engine, *voice);
        sample->playback.preloadSize = 0;
        makeVoice();
        std::vector<float> out;
        for (int32_t block = 0; block < 70; ++block) {
            EXPECT_TRUE(render(512));
            out.insert(out.end(), channel(0), channel(0) + 512);
        }
        sample->playback.preloadSize = 4 * 512 * 4;
        return out;
    }();
    ASSERT_EQ(streamed.size(), reference.size());
    EXPECT_EQ(0, std::memcmp(streamed.data(), reference.data(), streamed.size() * sizeof(float)));
}

TEST_F(StreamedWindows, ALookAheadOverASampleWhoseOneRegionIsResidentStandsStill)
{
    // Ten blocks, all in the preload: the one region is resident, so there
    // is nothing to claim ahead and the dry run does not move. A loop over
    // the last blocks and a release on the way: the voice plays the bits
    // of the memory sample.
    makeStreamed(10 * 512, 66150, 10);
    ASSERT_EQ(sample->regionCount, 1);
    ASSERT_TRUE(sample->regions[0].resident);
    setLoop(0, BLoop::kModeUntilRelease, 3000, 1500);
    voice->selectLoop(0, false);
    const auto play = [&] {
        std::vector<float> out;
        for (int32_t block = 0; block < 16; ++block) {
            if (block == 9)
                voice->applyRelease();
            EXPECT_TRUE(render(512));
            out.insert(out.end(), channel(0), channel(0) + 512);
            serve();
        }
        return out;
    };
    const std::vector<float> streamed = play();
    EXPECT_EQ(voice->lookAheadIdle, 1);
    EXPECT_EQ(voice->lookAhead.position.frame, 0) << "the look-ahead never ran";
    EXPECT_EQ(voice->stream.currentLoop, VoiceStreamState::kNoLoop) << "the release let the voice out";
    EXPECT_EQ(sample->regions[0].claimCount.load(), 0);
    EXPECT_EQ(engine->streamUnderruns.load(), 0);
    EXPECT_EQ(disk.reads, 0);
    // The reads' ends are kept as the claims last saw them, as over a
    // sample of several regions, though there is nothing to claim.
    const VoiceStreamState::NeededRange& needed = voice->stream.primary;
    EXPECT_GE(needed.front, 3000);
    EXPECT_EQ(needed.claimedFront, needed.front);
    EXPECT_EQ(needed.claimedBack, needed.back);
    for (const RegionClaim& claim : voice->regionClaims)
        EXPECT_EQ(claim.count, 0);

    releaseAllRegionClaims(*engine, *voice);
    sample->playback.preloadSize = 0;
    makeVoice();
    setLoop(0, BLoop::kModeUntilRelease, 3000, 1500);
    voice->selectLoop(0, false);
    const std::vector<float> reference = play();
    ASSERT_EQ(streamed.size(), reference.size());
    EXPECT_EQ(0, std::memcmp(streamed.data(), reference.data(), streamed.size() * sizeof(float)));

    // A voice in a loop over regions 10 - 13 of a sample that was resident
    // whole; then the sample keeps only its first four blocks: the next
    // look-ahead starts from the voice (not from where it stood) and claims
    // ahead, so only the block of the change comes out short of data.
    releaseAllRegionClaims(*engine, *voice);
    sample->freeStreamTables();
    makeStreamed(30 * 2048, 44100, 120);
    ASSERT_EQ(sample->regionCount, 1);
    setLoop(0, BLoop::kModeUntilRelease, 20480, 8192);
    voice->selectLoop(0, false);
    for (int32_t block = 0; block < 26; ++block)
        ASSERT_TRUE(render(1024));
    ASSERT_EQ(voice->stream.currentLoop, 0);
    ASSERT_EQ(voice->lookAheadIdle, 1);
    sample->freeStreamTables();
    sample->preloadBlockCount = 4;
    sample->playback.preloadSize = 4 * 512 * 4;
    ASSERT_TRUE(sample->buildRegionTable(4 * 512 * 4));
    ASSERT_GT(sample->regionCount, 1);
    const int32_t blocks = sample->blockCount();
    sample->blockPointers = static_cast<std::atomic<const uint8_t*>*>(
        secondGlobalPool()->allocZeroed(uint64_t(blocks) * sizeof(std::atomic<const uint8_t*>)));
    ASSERT_NE(sample->blockPointers, nullptr);
    sample->blockPointerCount = blocks;
    sample->pointPreloadBlocks();
    ASSERT_TRUE(render(1024));
    serve();
    const int64_t first = engine->streamUnderruns.load();
    for (int32_t block = 0; block < 24; ++block) {
        ASSERT_TRUE(render(1024));
        serve();
    }
    EXPECT_EQ(voice->lookAheadIdle, 0);
    EXPECT_EQ(voice->stream.currentLoop, 0);
    EXPECT_EQ(engine->streamUnderruns.load(), first) << "the look-ahead claims ahead again";
}

TEST_F(StreamedWindows, LookAheadTakesAPendingReleaseIntoItsCopyOnly)
{
    // An until-release loop over regions 2 and 3; the voice plays in it
    // while the look-ahead runs a region ahead, wrapping.
    makeStreamed(30 * 2048, 44100);
    setLoop(0, BLoop::kModeUntilRelease, 4096, 4096);
    voice->selectLoop(0, false);
    for (int32_t block = 0; block < 12; ++block) {
        ASSERT_TRUE(render(block < 11 ? 1024 : 512));
        serve();
    }
    ASSERT_EQ(voice->stream.position.frame, 7680) << "in the second pass";
    ASSERT_EQ(voice->stream.currentLoop, 0);
    ASSERT_EQ(voice->lookAhead.currentLoop, 0);

    // The key goes up: the voice's own loop gets its last pass at once; the
    // look-ahead applies the release to its copy at its next run.
    voice->applyRelease();
    EXPECT_EQ(voice->releasePending, 1);
    EXPECT_EQ(voice->stream.loopPasses, 1);
    ASSERT_TRUE(render(256));
    EXPECT_EQ(voice->releasePending, 0);
    EXPECT_TRUE(voice->lookAhead.currentLoop == VoiceStreamState::kNoLoop || voice->lookAhead.loopPasses == 1)
        << "the copy plays its last pass";
    EXPECT_EQ(voice->stream.currentLoop, 0) << "the voice itself is still in its last pass";
    EXPECT_EQ(voice->stream.dryRun, 0);

    // The regions after the loop were claimed in time: no underrun.
    for (int32_t block = 0; block < 8; ++block) {
        serve();
        ASSERT_TRUE(render(1024));
    }
    EXPECT_GT(voice->stream.position.frame, 8192 + 2048);
    EXPECT_EQ(voice->stream.currentLoop, VoiceStreamState::kNoLoop);
    EXPECT_EQ(engine->streamUnderruns.load(), 0);

    // Released while the voice sits on the loop end (its wrap pending): the
    // voice leaves at once while the look-ahead, already a pass further,
    // would play on in the loop. It starts again from the voice, so the
    // underruns stop after the block the voice left in.
    releaseAllRegionClaims(*engine, *voice);
    makeVoice();
    setLoop(0, BLoop::kModeUntilRelease, 4096, 4096);
    voice->selectLoop(0, false);
    for (int32_t block = 0; block < 12; ++block) {
        ASSERT_TRUE(render(1024));
        serve();
    }
    ASSERT_EQ(voice->stream.position.frame, 8192);
    voice->applyRelease();
    const int64_t before = engine->streamUnderruns.load();
    for (int32_t block = 0; block < 2; ++block) {
        ASSERT_TRUE(render(1024));
        serve();
    }
    const int64_t settled = engine->streamUnderruns.load();
    EXPECT_LE(settled - before, 2);
    for (int32_t block = 0; block < 8; ++block) {
        ASSERT_TRUE(render(1024));
        serve();
    }
    EXPECT_EQ(engine->streamUnderruns.load(), settled);
    EXPECT_EQ(voice->stream.currentLoop, VoiceStreamState::kNoLoop);
}

TEST_F(StreamedWindows, ARegionNotYetArrivedIsSilenceAndAnUnderrunWithoutWaiting)
{
    makeStreamed(10 * 2048, 44100);
    // Unity, 1,024 frames a block: the second block ends at the preload's
    // end; "Disk" is held, so the next block finds region 1 missing.
    ASSERT_TRUE(render(1024));
    ASSERT_TRUE(render(1024));
    EXPECT_EQ(engine->streamUnderruns.load(), 0);
    {
        zt::CountAllocations allocations;
        ASSERT_TRUE(render(256)) << "the call returns";
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_GE(engine->streamUnderruns.load(), 1);
    for (int32_t j = 0; j < 256; ++j)
        ASSERT_EQ(out(0, j), 0.0f) << j;
    EXPECT_EQ(voice->stream.position.frame, 2304) << "the voice plays on in time";

    // The data arrives: the window marked silent is filled again at its
    // next use.
    serve();
    ASSERT_TRUE(render(256));
    for (int32_t j = 0; j < 256; ++j)
        ASSERT_EQ(out(0, j), float(2304 + j)) << j;
}

} // namespace
