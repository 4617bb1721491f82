// Overview caches beside samples and inside sample files, as python3's
// struct module writes them.
#include "engine/samples/sample_overview_cache.h"

#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "sample_writer_test_support.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks which stored overviews the reader accepts and which it refuses, then that building a
// sample's overview uses an accepted one. A python3 script fills a temporary directory with the
// samples and caches, and the tests read them by name. The file tests call the reader directly
// with an offset and a frame count; the last one goes through a sample whose own audio is silent.
// The caches that are accepted all carry the values below, so one list serves as the expected
// result throughout.
const std::vector<int16_t> kCachedValues = { -100, 200, -32768, 32767, 5, 6, -7, 8 };

class OverviewCacheFiles : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so a missing python3 or a failing
    // script shows up as a failure and not as a list of absent files.
    void SetUp() override
    {
        ASSERT_TRUE(zt::haveProgram("python3"));
        // Both paths go in single quotes so that spaces in them survive the shell; a path holding
        // a single quote would break the command.
        const auto made = zt::runCommand("python3 '"
            + (zt::testDataDir() / "overview_cache_files.py").string() + "' '" + dir.path().string() + "'");
        ASSERT_EQ(made.exitCode, 0);
    }
    BPath sample(const std::string& name) const { return posixPath((dir / name).string()); }

    zt::TempDir dir;
};

TEST_F(OverviewCacheFiles, ReadsOnlyAFreshMatchingWholeCache)
{
    struct Case {
        const char* sample;
        int64_t frames;
        bool read;
    };
    // A point covers 128 frames and a partial one counts: 200 and 256 frames both need 2 points,
    // 257 need 3. That is why little.WAV is accepted in the first row and refused further down.
    const Case cases[] = {
        { "little.WAV", 256, true }, // stored "wav" beside ".WAV"
        { "big.wav", 200, true }, // big-endian; 200 frames need 2 points too
        { "plain", 256, true }, // version 256 beside a name without extension
        { "empty-ext", 256, true }, // an empty stored extension, no extension
        { "stale.wav", 256, false }, // older than its sample
        { "plain.wav", 256, false }, // version 256 beside a name with extension
        { "empty-ext-beside.wav", 256, false },
        { "other-ext.aif", 256, false },
        { "version300.wav", 256, false },
        { "header27.wav", 256, false },
        { "extension-cut.wav", 256, false },
        { "short-values.wav", 256, false },
        { "zero-entries.wav", 0, false },
        { "wrong-magic.wav", 256, false },
        { "many-channels.wav", 128, false },
        { "huge-count.wav", 256, false }, // counts beyond the file's bytes
        { "wrong-points.wav", 256, false }, // one point for a 256-frame sample
        { "little.WAV", 257, false }, // the sample grew a point
        { "no-cache-here.wav", 256, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        BSampleOverview overview;
        // Filled beforehand so that a refusal has to empty the list; stale values left by a failed
        // read would be caught below.
        overview.minMax = { 1, 2 };
        EXPECT_EQ(readSampleOverview(overview, sample(c.sample), 0, c.frames), c.read);
        if (!c.read) {
            EXPECT_TRUE(overview.minMax.empty());
            continue;
        }
        EXPECT_EQ(overview.bits, 16);
        EXPECT_EQ(overview.channels, 2);
        EXPECT_EQ(overview.points, 2);
        EXPECT_EQ(overview.sampleRate, 44100);
        EXPECT_EQ(overview.framesPerPoint, 128);
        // 2 points times 2 channels times a minimum and a maximum make the 8 values.
        EXPECT_EQ(overview.minMax, kCachedValues);
    }
}

TEST_F(OverviewCacheFiles, BothByteOrdersReadEqualAndSayWhichTheyWere)
{
    BSampleOverview little, big;
    SampleOverviewFileInfo littleInfo, bigInfo;
    ASSERT_TRUE(readSampleOverview(little, sample("little.WAV"), 0, 256, &littleInfo));
    ASSERT_TRUE(readSampleOverview(big, sample("big.wav"), 0, 256, &bigInfo));
    EXPECT_EQ(little.minMax, big.minMax);
    EXPECT_FALSE(littleInfo.swapped);
    EXPECT_TRUE(bigInfo.swapped);
    EXPECT_EQ(bigInfo.version, 272u);
    EXPECT_EQ(bigInfo.sourceExtension, "wav");
}

TEST_F(OverviewCacheFiles, AnOverviewInsideTheSampleFileIsReadAtItsOffset)
{
    BSampleOverview overview;
    // The third argument is the byte offset of the overview in the file; one byte further on, the
    // same data is refused.
    ASSERT_TRUE(readSampleOverview(overview, sample("inside.wav"), 100, 256));
    EXPECT_EQ(overview.minMax, kCachedValues);
    // Its own age and extension do not matter; its size still does.
    EXPECT_FALSE(readSampleOverview(overview, sample("inside.wav"), 101, 256));
    // 127 frames need one point while the stored overview has two, so too many points is refused
    // just like too few.
    EXPECT_FALSE(readSampleOverview(overview, sample("inside.wav"), 100, 127));
}

class OverviewFromCacheTest : public enginetest::PoolsTest { };

TEST_F(OverviewFromCacheTest, TheSampleOverviewComesFromAUsableCache)
{
    zt::TempDir dir;
    ASSERT_EQ(zt::runCommand("python3 '" + (zt::testDataDir() / "overview_cache_files.py").string() + "' '"
                  + dir.path().string() + "'")
                  .exitCode,
        0);
    writertest::TableServices services;
    // The data is silence: values other than 0 can only come from the cache.
    for (const auto& [name, channels, fromCache] :
        { std::tuple { "little.WAV", 2, true }, { "stale.wav", 2, false }, { "little.WAV", 1, false } }) {
        SCOPED_TRACE(name);
        auto s = writertest::makeSample(posixPath((dir / name).string()), 2, 44100, channels, 256);
        services.add(*s, std::vector<float>(size_t(256) * size_t(channels), 0.0f));
        BSampleOverview overview;
        // The build succeeds in every row, because a refused cache leads to an overview computed
        // from the audio.
        ASSERT_EQ(s->buildOverview(overview, true), 0);
        EXPECT_EQ(overview.channels, channels);
        if (fromCache)
            EXPECT_EQ(overview.minMax, kCachedValues);
        else
            EXPECT_EQ(overview.minMax, std::vector<int16_t>(size_t(channels) * 4, 0));
    }
}

} // namespace
