// Voices played through the headless render harness, from note to freed
// voice: a voice streamed from disk renders exactly what the same sample in
// memory renders, its look-ahead claiming each region before the voice gets
// there; with the "Disk" thread held the voice underruns into silence
// without waiting and plays on once the data is there; a compressed twin
// renders what its PCM source renders; a released note fades and its voice
// is freed with its claims given back; a sample released while "Disk" serves
// its regions waits for them. The samples are sox's.

#include "counting_executor.h"
#include "engine/samples/tests/sample_file_doubles.h"
#include "engine/streaming/tests/voice_render_harness.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/sample_services.h"
#include "engine/streaming/stream_region.h"
#include "engine/streaming/stream_request_execute.h"
#include "engine/streaming/streaming_engine.h"
#include "engine/voices/key_zone_table.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_start.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kStreamingVoiceRate = 44100;
constexpr int32_t kStreamingVoiceSeconds = 10;
constexpr int32_t kFrames = kStreamingVoiceRate * kStreamingVoiceSeconds;
constexpr int32_t kStreamingVoiceBlock = 512;
// 40 blocks of 2,048 bytes (16-bit stereo): the preload and every region.
constexpr int32_t kStreamingVoicePreloadBytes = 40 * 512 * 4;

// The "Disk" thread's executor with a test hook that holds the thread: while
// held, a request waits inside the executor (bounded, so a broken test ends)
// before it is read.
class HeldDiskExecutor final : public BStreamRequestExecutor {
public:
    void execute(StreamRegion& region) noexcept override
    {
        executions_.fetch_add(1);
        {
            std::unique_lock lock(mutex_);
            waiting_ = held_;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(60), [this] { return !held_; });
            waiting_ = false;
        }
        reads_.execute(region);
    }
    void hold()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void let()
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Whether the thread waits in the hook now, after up to `ms`.
    bool waitsHeld(int32_t ms)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return waiting_; });
    }
    int32_t reads() const { return reads_.reads.load(); }
    // Every request the thread carried out or began to.
    int32_t executions() const { return executions_.load(); }

private:
    std::atomic<int32_t> executions_{0};
    voicestest::CountingExecutor reads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool waiting_ = false;
};

class StreamingVoiceTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        if (zt::runCommand("command -v sox").exitCode != 0)
            GTEST_SKIP() << "sox makes the sample files";
        wav = dir / "voice.wav";
        const zt::CommandResult made =
            zt::runCommand("sox -q -D -n -r 44100 -c 2 -b 16 -t wavpcm '" + wav.string() +
                           "' synth 10 sine 440 sine 661 gain -3");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        engine->setSampleRate(kStreamingVoiceRate);
        reader = std::make_unique<voicestest::TestSampleReader>();
        setStreamRequestExecutor(&disk);
        takeSampleMissing();
        ASSERT_TRUE(BStreamingEngine::instance().startStreamingThread());
    }
    void TearDown() override
    {
        disk.let();
        harness.reset();
        for (BProgram* p : programs)
            p->reset();
        for (BSamplePoolItem* s : samples)
            if (s->isStreamed())
                runPendingStreamRequests(s);
        BStreamingEngine::instance().stopStreamingThread();
        for (BSamplePoolItem* s : samples) {
            if (s->isStreamed()) {
                runPendingStreamRequests(s);
                for (int32_t r = 0; r < s->regionCount; ++r)
                    EXPECT_EQ(s->regions[r].claimCount.load(), 0) << "region " << r << " still claimed";
            }
            BSamplePoolItem::destroy(s);
        }
        setStreamRequestExecutor(nullptr);
        reader.reset();
        takeSampleMissing();
        OneEngineTest::TearDown();
    }

    // The file at `path` as a sample, of `kind`, whole in memory or (with
    // `streamed`) streamed from disk after its preload.
    BSamplePoolItem* loadSample(const std::filesystem::path& path, int32_t kind, bool streamed)
    {
        BSamplePoolItem* sample = BSamplePoolItem::create(BPath(path.string().c_str()));
        EXPECT_NE(sample, nullptr);
        if (!sample)
            return nullptr;
        samples.push_back(sample);
        sample->fileKind = kind;
        sample->playback.preloadSize = streamed ? kStreamingVoicePreloadBytes : 0;
        sample->playback.preloadStart = 0;
        BFile file;
        EXPECT_EQ(file.open(BPath(path.string().c_str()), false, false), BFileBase::kOk);
        EXPECT_EQ(sample->loadData(file), 0);
        EXPECT_EQ(sample->isStreamed(), streamed);
        return sample;
    }
    // Instrument `address`: one group (from disk when the sample streams)
    // with one zone over every key and velocity, root key 60.
    BProgram* instrument(int32_t address, BSamplePoolItem* sample)
    {
        BProgram* program = engine->rack().createInstrument(address);
        EXPECT_NE(program, nullptr);
        if (!program)
            return nullptr;
        programs.push_back(program);
        EXPECT_EQ(program->addGroup(-1, nullptr, false), 0);
        EXPECT_EQ(program->addZone(0, nullptr), 0);
        BZone& zone = *program->zone(0);
        zone.lowKey = 0;
        zone.highKey = 127;
        zone.lowVelocity = 0;
        zone.highVelocity = 127;
        zone.rootKey = 60;
        zone.attachSample(sample);
        if (sample->isStreamed())
            program->group(0)->sourceMode.type = BParSrcMode::kStreaming;
        EXPECT_TRUE(buildKeyZoneTable(*program));
        return program;
    }
    // One note of instrument `address` on key 60 rendered in blocks of 512
    // until its voice is gone (at most `frames`); `afterBlock` runs after
    // each block. The block loop allocates nothing. The left channel.
    std::vector<float> play(int32_t address, int32_t frames,
                            const std::function<void(voicestest::VoiceRenderHarness&)>& afterBlock = {})
    {
        harness.reset();
        harness = std::make_unique<voicestest::VoiceRenderHarness>(*engine, 2, frames);
        EXPECT_NE(harness->noteOn(address, 60, 127), nullptr);
        int64_t allocations = 0;
        do {
            zt::CountAllocations counter;
            harness->renderBlock(kStreamingVoiceBlock);
            allocations += counter.count();
            if (afterBlock)
                afterBlock(*harness);
        } while (harness->activeVoices() > 0 && harness->renderedFrames() < frames);
        EXPECT_EQ(allocations, 0) << "the render path allocated";
        return harness->outputCopy(0);
    }
    // Waits (at most 30 s) until every region a voice claims holds its data:
    // a "Disk" thread that keeps up with real time. What the voices see: the
    // block pointers, which the "Disk" thread publishes first to last, so the
    // region's last one stands for all.
    bool claimedRegionsArrived(const BSample& sample)
    {
        const auto arrived = [&sample](const StreamRegion& r) {
            return sample.blockData(r.firstBlock + r.blockCount - 1, BSample::kPlaybackAccess) != nullptr;
        };
        for (int i = 0; i < 30000; ++i) {
            bool all = true;
            for (int32_t r = 0; r < sample.regionCount && all; ++r)
                all = sample.regions[r].claimCount.load() == 0 || sample.regions[r].resident
                      || arrived(sample.regions[r]);
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    zt::TempDir dir;
    std::filesystem::path wav;
    std::unique_ptr<voicestest::TestSampleReader> reader;
    HeldDiskExecutor disk;
    std::vector<BSamplePoolItem*> samples;
    std::vector<BProgram*> programs;
    std::unique_ptr<voicestest::VoiceRenderHarness> harness;
};


// Output frames that differ between two renders (the first few reported).
int32_t mismatches(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0, size_t to = SIZE_MAX)
{
    int32_t count = 0;
    to = std::min({to, a.size(), b.size()});
    for (size_t i = from; i < to; ++i)
        if (a[i] != b[i] && count++ < 5)
            ADD_FAILURE() << "frame " << i << ": " << a[i] << " against " << b[i];
    return count;
}

double energy(const std::vector<float>& v, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min(to, v.size()); ++i)
        e += double(v[i]) * double(v[i]);
    return e;
}

// The region of `sample` holding sample frame `frame`, or -1.
int32_t regionOfFrame(const BSample& sample, int32_t frame)
{
    const int32_t block = frame / kStreamingVoiceBlock;
    for (int32_t r = 0; r < sample.regionCount; ++r)
        if (block >= sample.regions[r].firstBlock && block < sample.regions[r].firstBlock + sample.regions[r].blockCount)
            return r;
    return -1;
}

TEST_F(StreamingVoiceTest, ADiskVoiceAtRatioOneAndAHalfRendersWhatTheMemorySampleRenders)
{
    // 44.1 kHz played at 29.4 kHz: ratio 1.5, 294,000 output frames.
    engine->setSampleRate(29400.0);
    BSamplePoolItem* memory = loadSample(wav, BSample::kKindWav, false);
    BSamplePoolItem* streamed = loadSample(wav, BSample::kKindWav, true);
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(streamed->regionCount, 10);
    instrument(0, memory);
    instrument(1, streamed);
    const int32_t capacity = 300000;

    const std::vector<float> reference = play(0, capacity);
    EXPECT_EQ(harness->voicesFinished(), 1) << "the memory voice plays to the sample's end";
    const int32_t referenceFrames = harness->renderedFrames();
    EXPECT_NEAR(referenceFrames, 294000, kStreamingVoiceBlock);
    ASSERT_GT(energy(reference, 0, size_t(referenceFrames)), 1000.0) << "the reference is not silence";

    // Per region: the block after which a claim on it was first seen, and
    // the block after which the voice's position first lay in it.
    std::vector<int32_t> claimedAfter(size_t(streamed->regionCount), -1);
    std::vector<int32_t> reachedAfter(size_t(streamed->regionCount), -1);
    int32_t block = 0;
    const int64_t underrunsBefore = engine->streamUnderruns.load();
    const std::vector<float> fromDisk = play(1, capacity, [&](voicestest::VoiceRenderHarness&) {
        for (int32_t r = 0; r < streamed->regionCount; ++r)
            if (claimedAfter[size_t(r)] < 0 && streamed->regions[r].claimCount.load() > 0)
                claimedAfter[size_t(r)] = block;
        if (const BVoice* voice = engine->voicePool.inUseHead()) {
            const int32_t r = regionOfFrame(*streamed, voice->stream.position.frame);
            if (r >= 0 && reachedAfter[size_t(r)] < 0)
                reachedAfter[size_t(r)] = block;
        }
        ++block;
        // A "Disk" thread that keeps up: what is claimed arrives before the
        // next block, as it would within a real-time block's time.
        ASSERT_TRUE(claimedRegionsArrived(*streamed));
    });
    EXPECT_EQ(harness->voicesFinished(), 1);
    EXPECT_EQ(harness->renderedFrames(), referenceFrames);
    EXPECT_EQ(mismatches(fromDisk, reference), 0);
    EXPECT_EQ(engine->streamUnderruns.load(), underrunsBefore) << "no block waited for data";
    for (int32_t r = 0; r < streamed->regionCount; ++r) {
        if (streamed->regions[r].resident)
            continue;
        ASSERT_GE(reachedAfter[size_t(r)], 0) << "the voice plays through region " << r;
        EXPECT_GE(claimedAfter[size_t(r)], 0) << "region " << r;
        EXPECT_LT(claimedAfter[size_t(r)], reachedAfter[size_t(r)])
            << "region " << r << " is claimed before the voice reaches it";
    }
}

TEST_F(StreamingVoiceTest, WithDiskHeldTheVoiceUnderrunsIntoSilenceAndPlaysOnWhenTheDataComes)
{
    BSamplePoolItem* memory = loadSample(wav, BSample::kKindWav, false);
    BSamplePoolItem* streamed = loadSample(wav, BSample::kKindWav, true);
    ASSERT_FALSE(HasFailure());
    instrument(0, memory);
    instrument(1, streamed);
    const int32_t preloadFrames = kStreamingVoicePreloadBytes / 4;
    const int32_t capacity = 4 * preloadFrames;
    const std::vector<float> reference = play(0, capacity);
    ASSERT_EQ(harness->renderedFrames(), capacity);

    // "Disk" held from the note on: the preload plays, then the voice runs
    // out of data. Each block still returns at once.
    disk.hold();
    const int64_t underrunsBefore = engine->streamUnderruns.load();
    const int32_t letAt = 2 * preloadFrames;
    int32_t arrivedAt = -1;
    const std::vector<float> out = play(1, capacity, [&](voicestest::VoiceRenderHarness& h) {
        if (h.renderedFrames() == letAt) {
            EXPECT_TRUE(disk.waitsHeld(5000)) << "the \"Disk\" thread was held while the voice rendered";
            EXPECT_GT(engine->streamUnderruns.load(), underrunsBefore) << "an underrun is counted";
            disk.let();
            arrivedAt = h.renderedFrames();
        }
        // From the let on, a "Disk" thread that keeps up.
        if (arrivedAt >= 0) {
            ASSERT_TRUE(claimedRegionsArrived(*streamed));
        }
    });
    ASSERT_EQ(arrivedAt, letAt);
    EXPECT_EQ(mismatches(out, reference, 0, size_t(preloadFrames)), 0) << "the preload plays";
    // One whole block inside the held stretch is silent.
    const size_t silentBlock = size_t(preloadFrames + 4 * kStreamingVoiceBlock);
    EXPECT_EQ(energy(out, silentBlock, silentBlock + kStreamingVoiceBlock), 0.0);
    EXPECT_GT(energy(reference, silentBlock, silentBlock + kStreamingVoiceBlock), 0.0);
    // Play resumes with the data, in step with the memory voice.
    EXPECT_EQ(mismatches(out, reference, size_t(letAt), size_t(capacity)), 0);
}

TEST_F(StreamingVoiceTest, ACompressedTwinRendersWhatItsPcmSourceRenders)
{
    BSamplePoolItem* pcm = loadSample(wav, BSample::kKindWav, false);
    ASSERT_FALSE(HasFailure());
    const std::filesystem::path qcw = dir / "voice.qcw";
    // The writer reads the frames through the sample services' reader.
    installSampleServices();
    const int32_t written = writeCompressedSample(*pcm, BPath(qcw.string().c_str()));
    installSampleServices(false);
    ASSERT_EQ(written, 0);
    instrument(0, pcm);
    struct Case {
        const char* what;
        float engineRate;
        bool streamed;
    };
    const Case cases[] = {
        {"unity from memory", 44100.0f, false},
        {"ratio 0.75 from memory", 58800.0f, false},
        {"ratio 1.5 from disk", 29400.0f, true},
    };
    int32_t address = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->setSampleRate(c.engineRate);
        BSamplePoolItem* twin = loadSample(qcw, BSample::kKindCompressed, c.streamed);
        ASSERT_NE(twin, nullptr);
        ASSERT_TRUE(twin->audioInMemory());
        ASSERT_EQ(twin->playback.frameCount, pcm->playback.frameCount);
        instrument(address, twin);
        const int32_t capacity = 2 * kFrames;
        const std::vector<float> reference = play(0, capacity);
        const int32_t frames = harness->renderedFrames();
        const std::vector<float> out = play(address, capacity, [&](voicestest::VoiceRenderHarness&) {
            ASSERT_TRUE(claimedRegionsArrived(*twin));
        });
        EXPECT_EQ(harness->renderedFrames(), frames);
        EXPECT_EQ(mismatches(out, reference), 0);
        ++address;
    }
}

TEST_F(StreamingVoiceTest, AReleasedNoteFadesAndItsVoiceIsFreedWithItsClaims)
{
    BSamplePoolItem* memory = loadSample(wav, BSample::kKindWav, false);
    BSamplePoolItem* streamed = loadSample(wav, BSample::kKindWav, true);
    ASSERT_FALSE(HasFailure());
    instrument(0, memory);
    instrument(1, streamed);
    const int32_t capacity = 3 * kStreamingVoiceRate;
    const std::vector<float> reference = play(0, capacity);

    // Released after one second with a 10 ms fade: 441 ramp frames.
    const int32_t releaseAt = 86 * kStreamingVoiceBlock;
    BNoteRecord* note = nullptr;
    harness.reset();
    const int32_t notesBefore = engine->eventPools.b.inUseCount();
    harness = std::make_unique<voicestest::VoiceRenderHarness>(*engine, 2, capacity);
    note = harness->noteOn(1, 60, 127);
    ASSERT_NE(note, nullptr);
    while (harness->renderedFrames() < releaseAt) {
        harness->renderBlock(kStreamingVoiceBlock);
        ASSERT_TRUE(claimedRegionsArrived(*streamed));
    }
    ASSERT_EQ(harness->activeVoices(), 1);
    BVoice* voice = note->voices;
    ASSERT_NE(voice, nullptr);
    int32_t claims = 0;
    for (int32_t r = 0; r < streamed->regionCount; ++r)
        claims += streamed->regions[r].claimCount.load();
    EXPECT_GT(claims, 0) << "the playing voice holds regions";
    harness->release(*note, 10.0f);
    {
        zt::CountAllocations allocations;
        while (harness->activeVoices() > 0 && harness->renderedFrames() < capacity)
            harness->renderBlock(kStreamingVoiceBlock);
        EXPECT_EQ(allocations.count(), 0);
    }
    EXPECT_EQ(harness->activeVoices(), 0);
    EXPECT_EQ(harness->voicesFinished(), 1);
    EXPECT_EQ(harness->renderedFrames(), releaseAt + kStreamingVoiceBlock) << "a 441-frame fade ends in its block";
    EXPECT_EQ(engine->eventPools.b.inUseCount(), notesBefore) << "the note went back to its pool";
    for (int32_t r = 0; r < streamed->regionCount; ++r)
        EXPECT_EQ(streamed->regions[r].claimCount.load(), 0) << "region " << r << " given back";

    const std::vector<float> out = harness->outputCopy(0);
    EXPECT_EQ(mismatches(out, reference, 0, size_t(releaseAt)), 0) << "before the release it plays on";
    for (int32_t j = 0; j < kStreamingVoiceBlock; ++j) {
        const float gain = j < 441 ? 1.0f - float(j) / 440.0f : 0.0f;
        EXPECT_NEAR(out[size_t(releaseAt + j)], reference[size_t(releaseAt + j)] * gain, 1e-5f) << "frame " << j;
    }
}

// A sample released while the "Disk" thread is about to carry out a read of
// one of its regions, and others wait in the pending list (their queued
// counts back at 0): the release waits for the request under way, carries
// out the waiting ones as unloads, and only then gives the region table
// back. No stream buffer is left behind, and nothing more is read.
TEST_F(StreamingVoiceTest, ASampleReleasedWhileTheDiskThreadServesItsRegionsWaitsForThem)
{
    BSamplePoolItem* streamed = loadSample(wav, BSample::kKindWav, true);
    ASSERT_FALSE(HasFailure());
    instrument(0, streamed);
    const double heldBefore = streamingStatistics().bytesHeld.load();
    disk.hold();
    harness = std::make_unique<voicestest::VoiceRenderHarness>(*engine, 2, 8 * kBlock);
    ASSERT_NE(harness->noteOn(0, 60, 127), nullptr);
    for (int32_t b = 0; b < 4; ++b)
        harness->renderBlock(kBlock);
    ASSERT_TRUE(disk.waitsHeld(5000)) << "the \"Disk\" thread holds a claimed region's request";
    int32_t claimed = 0;
    for (int32_t r = 0; r < streamed->regionCount; ++r)
        claimed += streamed->regions[r].claimCount.load() > 0 ? 1 : 0;
    ASSERT_GT(claimed, 0);
    const int64_t readsBefore = streamingStatistics().reads.load();

    // The voice still holds its claims: the release gives them back.
    std::thread release([streamed] { streamed->releaseAudio(); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (streamed->audioInMemory() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_FALSE(streamed->audioInMemory()) << "the release hides the data first";
    // It waits for the render passes, then takes the voice's claims before
    // it waits for the request under way: only then may "Disk" go on. The
    // table stays until that request ends.
    const auto claimsLeft = [streamed] {
        int32_t left = 0;
        for (int32_t r = 0; r < streamed->regionCount; ++r)
            left += !streamed->regions[r].resident && streamed->regions[r].claimCount.load() > 0 ? 1 : 0;
        return left;
    };
    while (claimsLeft() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    EXPECT_EQ(claimsLeft(), 0) << "the release gives the claims back before it waits";
    disk.let();
    release.join();

    EXPECT_EQ(streamed->regions, nullptr);
    EXPECT_EQ(streamed->blockPointers, nullptr);
    {
        QV::GP::ScopedCriticalSection quiet(streamRequestLock());
        EXPECT_EQ(pendingStreamRequestCount(), 0);
        EXPECT_EQ(streamingStatistics().bytesHeld.load(), heldBefore) << "every stream buffer went back";
        EXPECT_EQ(streamingStatistics().reads.load(), readsBefore) << "the held request found no claim left";
    }
    harness.reset(); // the voice ends: its claims went with the table
}

// A voice played while the "Disk" thread is held inside its first request,
// so that every other request waits: the voice moves on through regions it
// never got (leaving each one) and is freed holding claims. The free cancels
// the reads it still waited for, and with the render switch on every leave
// cancels too: once "Disk" goes on, cancelled requests are dropped unread
// and uncounted, the others are carried out as frees of nothing, and the
// request under way finds no claim left and reads nothing.
TEST_F(StreamingVoiceTest, CancelledRequestsOfAFreedVoiceAreDroppedUnread)
{
    int32_t address = 0;
    for (const bool renderSwitch : {false, true}) {
        SCOPED_TRACE(renderSwitch ? "render switch on" : "render switch off");
        BSamplePoolItem* streamed = loadSample(wav, BSample::kKindWav, true);
        ASSERT_FALSE(HasFailure());
        instrument(address, streamed);
        engine->setRenderSwitch(renderSwitch);
        engine->injectPendingEvents(); // as the block start copies it
        disk.hold();
        const int32_t capacity = 3 * kStreamingVoiceRate;
        harness = std::make_unique<voicestest::VoiceRenderHarness>(*engine, 2, capacity);
        BNoteRecord* note = harness->noteOn(address, 60, 127);
        ASSERT_NE(note, nullptr);
        std::vector<bool> everClaimed(size_t(streamed->regionCount), false);
        const auto claimed = [&] {
            int32_t now = 0, ever = 0;
            for (int32_t r = 0; r < streamed->regionCount; ++r) {
                if (streamed->regions[r].claimCount.load() > 0) {
                    everClaimed[size_t(r)] = true;
                    ++now;
                }
                ever += everClaimed[size_t(r)] ? 1 : 0;
            }
            return std::pair{now, ever};
        };
        // "Disk" takes the first claimed region's request and is held in it
        // before the voice goes on (else a leave could still find that
        // request queued and queue nothing of its own).
        while (claimed().first == 0 && harness->renderedFrames() < capacity)
            harness->renderBlock(kStreamingVoiceBlock);
        ASSERT_TRUE(disk.waitsHeld(30000)) << "the \"Disk\" thread holds the first request";
        // The voice underruns past the regions "Disk" does not serve.
        while ((claimed().first == 0 || claimed().second < 3) && harness->renderedFrames() < capacity)
            harness->renderBlock(kStreamingVoiceBlock);
        const auto [held, ever] = claimed();
        ASSERT_GE(held, 1);
        ASSERT_GE(ever, 3);
        const int32_t executionsBefore = disk.executions();
        const int64_t countedBefore = engine->streamRequestCount(false);
        const int32_t left = ever - held; // each leave queued a request

        harness->release(*note, 1.0f);
        {
            zt::CountAllocations allocations;
            while (harness->activeVoices() > 0 && harness->renderedFrames() < capacity)
                harness->renderBlock(kStreamingVoiceBlock);
            EXPECT_EQ(allocations.count(), 0) << "the cancels allocate nothing";
        }
        ASSERT_EQ(harness->activeVoices(), 0);
        EXPECT_EQ(claimed().first, 0);

        disk.let();
        runPendingStreamRequests(streamed); // waits until "Disk" has let go of the lock
        {
            QV::GP::ScopedCriticalSection quiet(streamRequestLock());
            EXPECT_EQ(pendingStreamRequestCount(), 0);
            const int32_t carriedOut = renderSwitch ? 0 : left;
            EXPECT_EQ(disk.executions() - executionsBefore, carriedOut)
                << "the held request and the uncancelled leaves only";
            EXPECT_EQ(engine->streamRequestCount(false) - countedBefore, 1 + carriedOut);
            EXPECT_EQ(disk.reads(), 0);
            for (int32_t r = 0; r < streamed->regionCount; ++r) {
                if (!streamed->regions[r].resident) {
                    EXPECT_EQ(streamed->regions[r].data, nullptr) << "region " << r;
                }
            }
        }
        harness.reset();
        ++address;
    }
    engine->setRenderSwitch(false);
    engine->injectPendingEvents();
}

// A disk group's zone edited in the sample editor, as the user does it: the
// sample is loaded as an instrument's reader loads it, a range is silenced
// (a new file), then the edit is undone. At every step the sample streams
// and has no start-modulation range of its own, so a note's start offset
// past the preload is not applied: the note starts at the zone's start. And
// the frames played from disk are those of the file the zone plays now.
TEST_F(StreamingVoiceTest, AnEditedDiskSampleStreamsItsNewFramesAndKeepsItsStartOffsetLimit)
{
    installSampleServices();
    enginetest::WindowlessFormManager manager;
    engine->setFormManager(&manager);
    std::vector<std::string> boxes;
    QV::GP::setMessageBoxReplacement([&boxes](std::string_view text, int, int, int, const char*) {
        boxes.emplace_back(text);
        return QV::GP::MessageBoxResult::ok;
    });
    struct Restore {
        BEngine& engine;
        ~Restore()
        {
            QV::GP::setMessageBoxReplacement({});
            engine.setFormManager(nullptr);
            installSampleServices(false);
        }
    } restore{*engine};

    // One second of silence, then three of a tone: 176,400 frames.
    const std::filesystem::path file = dir / "late.wav";
    const zt::CommandResult made = zt::runCommand("sox -q -D -n -r 44100 -c 2 -b 16 -t wavpcm '" + file.string() +
                                                  "' synth 3 sine 440 gain -3 pad 1 0");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    BProgram* program = engine->rack().createInstrument(0);
    ASSERT_NE(program, nullptr);
    programs.push_back(program);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    ASSERT_EQ(program->addZone(0, nullptr), 0);
    program->group(0)->sourceMode.type = BParSrcMode::kStreaming;
    BZone* zone = program->zone(0);
    zone->lowKey = 0;
    zone->highKey = 127;
    zone->lowVelocity = 0;
    zone->highVelocity = 127;
    zone->rootKey = 60;
    ASSERT_EQ(SER::treeServices().loadZoneSample(*program, *zone, diskPath(file), nullptr, false), 0);
    ASSERT_TRUE(buildKeyZoneTable(*program));

    // 1.5 s: 66,150 frames, past the preload of 61,440 bytes a channel.
    const int32_t offsetMicros = 1500000;
    const int32_t total = 176400;
    const auto render = [&](int32_t micros) {
        harness.reset();
        harness = std::make_unique<voicestest::VoiceRenderHarness>(*engine, 2, total + 4096);
        BNoteRecord* note = harness->noteOn(0, 60, 127);
        EXPECT_NE(note, nullptr);
        if (!note)
            return std::vector<float>();
        engine->eventPools.noteScripts.write(*note).sampleStartOffset = micros;
        do {
            harness->renderBlock(kStreamingVoiceBlock);
            const BZone* z = program->zone(0);
            if (!z || !z->sample || !claimedRegionsArrived(*z->sample)) {
                ADD_FAILURE() << "the claimed regions did not arrive";
                break;
            }
        } while (harness->activeVoices() > 0 && harness->renderedFrames() < total + 4096);
        return harness->outputCopy(0);
    };
    const auto check = [&](const char* step, bool silenced) {
        SCOPED_TRACE(step);
        zone = program->zone(0);
        ASSERT_NE(zone->sample, nullptr);
        EXPECT_TRUE(zone->sample->isStreamed()) << "the disk group's sample streams";
        EXPECT_EQ(zoneStartModRange(*zone), 0);
        const std::vector<float> offset = render(offsetMicros);
        ASSERT_GT(offset.size(), size_t(44100));
        EXPECT_EQ(energy(offset, 0, 44000), 0.0) << "the offset past the preload is not applied";
        const std::vector<float> whole = render(0);
        ASSERT_GT(whole.size(), size_t(132300));
        EXPECT_GT(energy(whole, 50000, 80000), 100.0) << "the tone before the edited range";
        if (silenced)
            EXPECT_EQ(energy(whole, 90000, 130000), 0.0) << "the silenced frames, from disk";
        else
            EXPECT_GT(energy(whole, 90000, 130000), 100.0) << "the tone, from disk";
    };

    check("as loaded", false);
    zone = program->zone(0);
    zone->editorState.selectionStart = 88200;
    zone->editorState.selectionLength = 44100;
    ASSERT_EQ(engine->processSampleRange(0, 0, 2), 0);
    ASSERT_NE(program->zone(0)->sampleEditHistory, nullptr) << (boxes.empty() ? std::string() : boxes.back());
    check("silenced from 2 s to 3 s", true);
    engine->stepZoneEditHistory(0, 0, -1);
    check("the edit undone", false);
    engine->stepZoneEditHistory(0, 0, 1);
    check("the edit redone", true);
    harness.reset();
    EXPECT_TRUE(boxes.empty());
}

} // namespace
