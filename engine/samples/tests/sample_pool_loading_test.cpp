// The sample pool's loading side: one item per file and preload shared by
// the zones that ask for it, failed requests that leave nothing behind, the
// loaders' hold and a zone's release of its sample. Sample files from sox and
// python3's struct.
#include "engine/memory/pool_mem.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"
#include "sample_file_doubles.h"
#include "sample_file_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {


// Exercises how zones acquire samples from the shared pool and give them back. Each test writes
// small files into a temporary directory, asks the pool for them on behalf of zones, and then
// compares the pool's counters (items, bytes, file opens, acquisitions) with what sharing, failing
// or releasing should have changed. The pool outlives a single request, so the byte, open and
// acquisition counters are compared as differences from a value taken beforehand. Releases are
// made under the pool's exclusive lock.
class SamplePoolLoading : public enginetest::PoolsTest {
protected:
    // The zones point into the pool's items, so they go first, then the items, and the base
    // class's pools last. Left to the destructors, the zones would outlive the pools.
    void TearDown() override
    {
        zones.clear();
        samplePool().releaseAll();
        enginetest::PoolsTest::TearDown();
    }

    // Each zone is allocated on its own, so the references handed out stay valid when the vector
    // grows. The vector has no lock: create zones before starting threads.
    BZone& newZone() { return *zones.emplace_back(std::make_unique<BZone>()); }

    // A 16-bit sine of `frames` frames by sox.
    BPath wav(const char* name, int32_t frames, int32_t channels = 1)
    {
        const std::filesystem::path file = dir / name;
        voicestest::soxSine(file, "-b 16 -c " + std::to_string(channels), frames);
        return diskPath(file);
    }
    BPath fileWith(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path file = dir / name;
        zt::writeFile(file, std::string(bytes.begin(), bytes.end()));
        return diskPath(file);
    }

    // Asks without loops, so a complete record can be enough to answer the request. A null record
    // stands for a plain request, which holds the whole file in memory. The code arrives in error,
    // and the result tells whether the zone got its sample.
    bool acquire(BZone& zone, const BPath& path, PlaybackState* record, int32_t& error, bool headersOnly = false)
    {
        return samplePool().acquireSample(zone, path, record, headersOnly, nullptr, error, nullptr);
    }

    zt::TempDir dir;
    voicestest::TestSampleReader reader;
    std::vector<std::unique_ptr<BZone>> zones;
};

TEST_F(SamplePoolLoading, ZonesShareOneItemPerFileAndPreload)
{
    BSamplePool& pool = samplePool();
    const BPath path = wav("a.wav", 1000);
    const int64_t bytesBefore = pool.loadedBytes();
    const int64_t opensBefore = pool.fileOpens();
    const int64_t acquisitionsBefore = pool.acquisitions();
    int32_t error = -1;

    BZone& first = newZone();
    BZone& second = newZone();
    ASSERT_TRUE(acquire(first, path, nullptr, error));
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(acquire(second, path, nullptr, error));
    ASSERT_NE(first.sample, nullptr);
    EXPECT_EQ(first.sample, second.sample);
    EXPECT_EQ(first.sample->zoneCount(), 2u);
    EXPECT_TRUE(first.sample->audioInMemory());
    // The expected length comes from sox reading the same file, not from the number the test asked
    // for.
    EXPECT_EQ(first.sample->playback.frameCount, voicestest::soxInfo(dir / "a.wav", "-s"));
    // 1,000 mono 16-bit frames, held in whole 512-frame blocks: counted once.
    EXPECT_EQ(first.sample->audio.size(), 2048u);
    EXPECT_EQ(pool.loadedBytes() - bytesBefore, 2048) << "the byte total grows once";
    EXPECT_EQ(pool.fileOpens() - opensBefore, 1);
    EXPECT_EQ(pool.count(), 1);

    // The same file streamed is another item; streamed requests with the
    // same preload share it, another start does not.
    struct Case {
        int32_t size, start;
        int32_t items; // items in the pool afterwards
    };
    // On top of the in-memory item, the first row adds a streamed one (2 items), the second shares
    // it, and the third adds another because its start is 512 (3). The last row has size 0 and so
    // returns to the in-memory item, leaving 3.
    const Case cases[] = {{6144, 0, 2}, {6144, 0, 2}, {6144, 512, 3}, {0, 512, 3}};
    BSamplePoolItem* streamed = nullptr;
    for (const Case& c : cases) {
        PlaybackState request(c.size, c.start);
        BZone& zone = newZone();
        ASSERT_TRUE(acquire(zone, path, &request, error)) << c.size << " " << c.start;
        EXPECT_EQ(pool.count(), c.items) << c.size << " " << c.start;
        EXPECT_EQ(zone.sample->playback.preloadSize, c.size);
        if (c.size == 0) {
            EXPECT_EQ(zone.sample, first.sample) << "sizes 0 match whatever the start";
        } else if (c.start == 0 && streamed) {
            EXPECT_EQ(zone.sample, streamed);
        }
        if (c.size != 0 && c.start == 0)
            streamed = zone.sample;
    }
    ASSERT_NE(streamed, nullptr);
    EXPECT_TRUE(streamed->isStreamed());
    // Two plain requests and four from the table: a request counts as an acquisition even when it
    // is answered with an existing item.
    EXPECT_EQ(pool.acquisitions() - acquisitionsBefore, 6);
}

TEST_F(SamplePoolLoading, TwoThreadsAskingForOneFileOpenItOnce)
{
    const BPath path = wav("both.wav", 4000, 2);
    BZone& a = newZone();
    BZone& b = newZone();
    const int64_t opensBefore = samplePool().fileOpens();
    int32_t errorA = -1, errorB = -1;
    // Plain variables are enough here: each thread writes its own pair, and they are read only
    // after both joins.
    bool okA = false, okB = false;
    std::thread ta([&] { okA = acquire(a, path, nullptr, errorA); });
    std::thread tb([&] { okB = acquire(b, path, nullptr, errorB); });
    ta.join();
    tb.join();
    EXPECT_TRUE(okA && okB) << errorA << " " << errorB;
    // Whichever thread comes second must find the first one's item; two opens would mean that both
    // had loaded the file.
    EXPECT_EQ(samplePool().fileOpens() - opensBefore, 1);
    EXPECT_EQ(a.sample, b.sample);
    EXPECT_EQ(samplePool().count(), 1);
    // Zero means that no reader or writer still holds the lock once both requests are done.
    EXPECT_EQ(samplePool().lock.state(), 0u);
}

TEST_F(SamplePoolLoading, FailedRequestsAnswerTheirCodeAndLeaveNothingInThePool)
{
    struct Case {
        const char* what;
        BPath path;
        int32_t preload;
        int32_t code;
    };
    const std::vector<uint8_t> garbage(64, 0x5A);
    // Each row fails at a different point: no file, no reader for the extension, a format that may
    // not be streamed, and a file whose contents are broken. The files are written while the table
    // is built, before any memory is measured.
    const Case cases[] = {
        {"missing file", diskPath(dir.path() / "none.wav"), 0, BSamplePool::kMissing},
        {"no reader for .ogg", fileWith("a.ogg", garbage), 0, BSamplePool::kUnsupportedFormat},
        {".snd streamed", fileWith("a.snd", voicestest::sndFile("")), 6144, BSamplePool::kNotAllowed},
        {"WAV with a short format chunk", fileWith("bad.wav", voicestest::pythonBytes(
             "out = build(b'RIFF', b'WAVE', [[b'fmt ', bytes(8)], [b'data', bytes(16)]])\n")),
         0, BSamplePool::kCorrupt},
    };
    BPoolMem* memory = secondGlobalPool();
    for (const Case& c : cases) {
        // Measured afresh for each row, so a leak is reported against the request that caused it.
        const uint64_t inUse = memory->bytesInUse();
        const int64_t total = samplePool().loadedBytes();
        PlaybackState request(c.preload, 0);
        BZone& zone = newZone();
        // Starts at a value that is no expected code, so the request has to write its own answer.
        int32_t error = -1;
        EXPECT_FALSE(acquire(zone, c.path, &request, error)) << c.what;
        EXPECT_EQ(error, c.code) << c.what;
        EXPECT_EQ(zone.sample, nullptr) << c.what;
        EXPECT_EQ(samplePool().count(), 0) << c.what;
        EXPECT_EQ(samplePool().loadedBytes(), total) << c.what;
        EXPECT_EQ(memory->bytesInUse(), inUse) << c.what << ": the failed item went back to the pool memory";
    }
    // The same ".snd" file held in memory loads.
    PlaybackState inMemory(0, 0);
    // Shows that the refusal in the table came from the preload of 6144 and not from the file's
    // contents.
    int32_t error = -1;
    EXPECT_TRUE(acquire(newZone(), fileWith("b.snd", voicestest::sndFile("")), &inMemory, error)) << error;
}

TEST_F(SamplePoolLoading, AKnownHeaderWithHeadersOnlyOpensNoFile)
{
    // The file does not even exist: the record says everything.
    PlaybackState record(0, 0);
    // 500 frames of 2 channels at 2 bytes each give the 2,000 data bytes expected below.
    record.describe(2, 44100, 2, 500, 44, 0, 60, 1.0f, 0, -1);
    record.setDataBlock(secondGlobalPool()->alloc(64)); // a reader's extra block
    BZone& zone = newZone();
    int32_t error = -1;
    const int64_t opens = samplePool().fileOpens();
    ASSERT_TRUE(acquire(zone, diskPath(dir.path() / "later.wav"), &record, error, true)) << error;
    EXPECT_EQ(samplePool().fileOpens(), opens);
    EXPECT_EQ(zone.sample->playback.frameCount, 500);
    EXPECT_EQ(zone.sample->playback.dataSize, 2000);
    EXPECT_FALSE(zone.sample->audioInMemory());
    EXPECT_EQ(record.dataBlock(), nullptr) << "the request's extra block goes back after it";

    // Without the record (or wanting loops) the file is read.
    BLoop loops[kLoopsPerZone];
    const BPath path = wav("loops.wav", 300);
    // The record is passed again, but loops are wanted too and only the file can supply them,
    // hence exactly one more open.
    ASSERT_TRUE(samplePool().acquireSample(newZone(), path, &record, true, loops, error, nullptr)) << error;
    EXPECT_EQ(samplePool().fileOpens(), opens + 1);
}

TEST_F(SamplePoolLoading, OnlyTheLastOfNestedHoldsPurgesUnusedSamples)
{
    BSamplePool& pool = samplePool();
    const BPath kept = wav("kept.wav", 600);
    const BPath dropped = wav("dropped.wav", 600);
    const BPath playing = wav("playing.wav", 600);
    BZone& keeper = newZone();
    BZone& leaver = newZone();
    BZone& player = newZone();
    int32_t error = -1;
    ASSERT_TRUE(acquire(keeper, kept, nullptr, error));
    ASSERT_TRUE(acquire(leaver, dropped, nullptr, error));
    ASSERT_TRUE(acquire(player, playing, nullptr, error));
    // Set by hand in place of a playing voice; a sample with users must survive the purge even
    // with no zone left.
    player.sample->userCount = 1; // a voice still plays it

    // Holds are counted, so two of them need two releases before anything is purged.
    holdSamplePool(true);
    holdSamplePool(true);
    EXPECT_EQ(pool.holdCount(), 2);
    {
        // The inner scope gives the lock back before the holds are released and the purge runs.
        BRWLock::ScopedLock held(pool.lock, BRWLock::ScopedLock::kExclusive);
        for (BZone* zone : {&leaver, &player}) {
            // Releasing takes the zone off the sample; the caller then clears the zone's own
            // pointer, as the sample may be gone from the next purge on.
            zone->releaseSample(*zone->sample);
            zone->sample = nullptr;
        }
    }
    EXPECT_EQ(pool.count(), 3) << "held: nothing unused goes";
    holdSamplePool(false);
    EXPECT_EQ(pool.count(), 3) << "the first release does not purge";
    holdSamplePool(false);
    EXPECT_EQ(pool.holdCount(), 0);
    // Of the three, one still has its zone and one its voice; only the sample with neither goes,
    // which makes 3 into 2.
    EXPECT_EQ(pool.count(), 2) << "the last release purges the sample without zones";
    std::vector<std::string> left;
    // The count alone would not tell which sample went, so the remaining paths are searched for
    // the dropped name.
    pool.forEachInSet([&](const BSamplePoolItem& s) { left.push_back(s.path.toText(false, BPath::kPosix)); });
    for (const std::string& p : left)
        EXPECT_EQ(p.find("dropped"), std::string::npos) << p;
}

TEST_F(SamplePoolLoading, ReleasingTheLastZoneDeletesTheSampleUnlessAVoicePlaysIt)
{
    BSamplePool& pool = samplePool();
    const BPath path = wav("one.wav", 600);
    // The number of voices is also the number of items expected after the release. With 1 the
    // sample stays in the pool and the second round acquires that same item; with 0 the release
    // deletes it.
    for (const int32_t voices : {1, 0}) {
        BZone& zone = newZone();
        int32_t error = -1;
        ASSERT_TRUE(acquire(zone, path, nullptr, error));
        // Kept apart because the zone's pointer is cleared below while the sample may still be
        // needed.
        BSamplePoolItem* sample = zone.sample;
        sample->userCount = voices;
        // Held to the end of the round, so the next round's request starts with the lock free.
        BRWLock::ScopedLock held(pool.lock, BRWLock::ScopedLock::kExclusive);
        zone.releaseSample(*sample);
        zone.sample = nullptr;
        EXPECT_EQ(pool.count(), voices) << voices << " voices";
        EXPECT_FALSE(zone.isLinked());
        // In the round without voices the sample has already been deleted, so it must not be
        // touched here.
        if (voices != 0)
            sample->userCount = 0; // the voice ends; the next round reuses it
    }
}

} // namespace
