// The waveform overview and density image of a zone whose stereo 16-bit
// sample is in memory, read through the engine's own sample services.
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_peak_cache.h"
#include "engine/samples/sample_services.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Reads waveform overviews and density images of one zone's sample through the engine and checks
// them against a ramp whose extremes can be worked out by hand. The setup installs the sample
// services, attaches an in-memory sample to zone 0 and fills it; each test then builds a request
// and reads low and high pairs per column. Results pass through several stores: finished answers,
// peak blocks per sample, and density images. Changing frames directly tells none of them, so
// tests that alter data clear the frame cache or change a caller tag to get fresh results.
class SampleOverviews : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        installSampleServices();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        sample = BSamplePoolItem::create(BPath("/nowhere/overview.wav"));
        program->zone(0)->purgedShared = true;
        program->zone(0)->attachSample(sample);
        ASSERT_EQ(sample->createAudio(2, 16, 44100.0, 1024), 0);
        // Left: a rising ramp from -0.5; right: the negated ramp.
        for (int32_t f = 0; f < 1024; ++f) {
            // The ramp runs from -16384 to -16384 + 32 * 1023 = 16352 and crosses zero at frame
            // 512.
            frame(f, 0) = int16_t(-16384 + 32 * f);
            frame(f, 1) = int16_t(16384 - 32 * f);
        }
    }
    void TearDown() override
    {
        // The reset comes first because zone 0 is still attached to the sample destroyed next.
        program->reset();
        BSamplePoolItem::destroy(sample);
        clearSampleFrameCache();
        installSampleServices(false);
        OneEngineTest::TearDown();
    }
    // Channels are interleaved, so f must stay within 0 to 1023 and c must be 0 or 1.
    int16_t& frame(int32_t f, int32_t c) { return static_cast<int16_t*>(sample->audio.data())[2 * f + c]; }
    BWaveformOverviewRequest request(int32_t columns, int32_t perColumn, bool merge, std::vector<float>& out)
    {
        // Two channels of low and high per column, with channel 0's columns first: channel 1's
        // pair for column c starts at (columns + c) * 2. The filler 99 shows pairs that were never
        // written. The request points into this vector, so it must outlive the read and not be
        // resized before it.
        out.assign(size_t(columns) * 2 * 2, 99.0f);
        BWaveformOverviewRequest r;
        r.callerTag = 7;
        r.address = 0;
        r.zone = 0;
        r.columns = columns;
        r.framesPerColumn = perColumn;
        r.merge = merge;
        r.pairs = out.data();
        return r;
    }

    BProgram* program = nullptr;
    BSamplePoolItem* sample = nullptr;
};

TEST_F(SampleOverviews, ColumnsHoldEachChannelsExtremes)
{
    struct Case {
        const char* name;
        int32_t columns, perColumn;
    };
    // With -1 the engine picks the frames per column itself, 1024 / 4 = 256, and reports them in
    // usedFramesPerColumn.
    for (const Case& c : {Case{"frame by frame", 16, 64}, Case{"from the peak blocks", 4, 256},
                          Case{"the whole sample spread", 4, -1}}) {
        std::vector<float> pairs;
        BWaveformOverviewRequest r = request(c.columns, c.perColumn, false, pairs);
        r.callerTag = c.columns * 1000 + c.perColumn; // a request of its own
        ASSERT_EQ(engine->readWaveformOverview(r), 0) << c.name;
        const int32_t per = r.usedFramesPerColumn;
        EXPECT_EQ(per, 1024 / c.columns) << c.name;
        EXPECT_EQ(r.channelsDone, 2);
        for (int32_t col = 0; col < c.columns; ++col) {
            // Column 1 of 4 covers frames 256 to 511, so its low is -8192 / 32768 = -0.25 and its
            // high -32 / 32768. The right channel is the negated ramp, so low and high trade
            // places there.
            const float leftLow = float(-16384 + 32 * col * per) / 32768.0f;
            const float leftHigh = float(-16384 + 32 * ((col + 1) * per - 1)) / 32768.0f;
            EXPECT_NEAR(pairs[size_t(col) * 2], leftLow, 1e-4) << c.name << " column " << col;
            EXPECT_NEAR(pairs[size_t(col) * 2 + 1], leftHigh, 1e-4) << c.name << " column " << col;
            const float* right = pairs.data() + (size_t(c.columns) + size_t(col)) * 2;
            EXPECT_NEAR(right[0], -leftHigh, 1e-4) << c.name << " column " << col;
            EXPECT_NEAR(right[1], -leftLow, 1e-4) << c.name << " column " << col;
        }
    }
    // A column past the sample's end is (0, 0).
    std::vector<float> pairs;
    BWaveformOverviewRequest r = request(2, 64, false, pairs);
    // Column 1 starts at frame 1000 + 64 = 1064, beyond the last frame, 1023.
    r.firstFrame = 1000;
    ASSERT_EQ(engine->readWaveformOverview(r), 0);
    EXPECT_EQ(pairs[2], 0.0f);
    EXPECT_EQ(pairs[3], 0.0f);
}

TEST_F(SampleOverviews, AnIdenticalRequestIsAnsweredFromTheCache)
{
    std::vector<float> first, second, third;
    BWaveformOverviewRequest a = request(8, 128, false, first);
    ASSERT_EQ(engine->readWaveformOverview(a), 0);
    // The sample changes behind the cache's back: only a new request sees it.
    for (int32_t f = 0; f < 1024; ++f)
        frame(f, 0) = 0;
    // This drops the peak blocks but not finished answers, so the second request still gets the
    // old result while the third has to read the zeroed frames.
    clearSampleFrameCache();
    BWaveformOverviewRequest b = request(8, 128, false, second);
    ASSERT_EQ(engine->readWaveformOverview(b), 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(b.channelsDone, 2);
    BWaveformOverviewRequest c = request(8, 128, false, third);
    // The second tag takes part in the match, so this otherwise equal request counts as new.
    c.callerTag2 = 1;
    ASSERT_EQ(engine->readWaveformOverview(c), 0);
    EXPECT_NE(third, first);
}

TEST_F(SampleOverviews, NewViewsOfASampleReuseItsPeakBlocksUntilItsDataChanges)
{
    std::vector<float> pairs;
    // The build counter runs on across tests, so only differences from here mean anything.
    const uint64_t before = samplePeakBlockBuilds();
    // Scrolled and zoomed views, all from the peak blocks.
    const struct {
        int32_t columns, perColumn, first;
    } views[] = {{4, 256, 0}, {2, 256, 512}, {8, 128, 0}, {3, 300, 100}};
    for (const auto& v : views) {
        BWaveformOverviewRequest r = request(v.columns, v.perColumn, false, pairs);
        r.firstFrame = v.first;
        ASSERT_EQ(engine->readWaveformOverview(r), 0);
        // The first column starts at the 128-frame block holding its first frame. A view from
        // frame 100 therefore begins at block 0 and shows -0.5, not frame 100's own value of about
        // -0.4.
        EXPECT_NEAR(pairs[0], float(-16384 + 32 * (v.first / 128 * 128)) / 32768.0f, 1e-4) << v.first;
    }
    EXPECT_EQ(samplePeakBlockBuilds() - before, 1u);

    // The data changes in place and the edit layer says so: built again,
    // and the view shows the new data.
    for (int32_t f = 0; f < 1024; ++f)
        frame(f, 0) = 8192;
    clearSampleFrameCache();
    BWaveformOverviewRequest r = request(4, 256, false, pairs);
    // The first view above asked for the same columns and frames; without a new tag its stored
    // answer would come back and nothing would be rebuilt.
    r.callerTag = 99;
    ASSERT_EQ(engine->readWaveformOverview(r), 0);
    EXPECT_EQ(samplePeakBlockBuilds() - before, 2u);
    EXPECT_NEAR(pairs[0], 0.25f, 1e-4);
    EXPECT_NEAR(pairs[1], 0.25f, 1e-4);
}

TEST_F(SampleOverviews, TheMergeFlagPutsBothChannelsIntoChannelZero)
{
    std::vector<float> pairs;
    BWaveformOverviewRequest r = request(2, 512, true, pairs);
    ASSERT_EQ(engine->readWaveformOverview(r), 0);
    // Column 0: left -0.5 .. about 0, right about 0 .. 0.5.
    EXPECT_NEAR(pairs[0], -0.5f, 1e-4);
    EXPECT_NEAR(pairs[1], 0.5f, 1e-4);
    // With two columns the right channel's pairs start at index 4. Its column 0 falls from 16384
    // to 32, so only the pair at index 0 takes in both channels.
    EXPECT_NEAR(pairs[4], 32.0f / 32768.0f, 1e-4) << "the right channel's own pair stays";
    EXPECT_NEAR(pairs[5], 0.5f, 1e-4);

    ASSERT_EQ(program->addZone(0, nullptr), 1);
    // The new zone never gets a sample, and the read must report that as a failure.
    r.zone = 1;
    EXPECT_EQ(engine->readWaveformOverview(r), -1) << "a zone without a sample";
}

TEST_F(SampleOverviews, DensityColumnsPeakAtOneAndAreKept)
{
    // Both channels equal (a rising ramp): each column's frames average to
    // their own values.
    for (int32_t f = 0; f < 1024; ++f)
        frame(f, 1) = frame(f, 0);
    const float* image = nullptr;
    ASSERT_EQ(engine->readWaveformDensity(0, 0, 4, 8, &image), 0);
    ASSERT_NE(image, nullptr);
    for (int32_t col = 0; col < 4; ++col) {
        float largest = 0.0f;
        // The image is stored column by column, 8 rows each. Each column is scaled by its own
        // peak, so its largest value is 1.
        for (int32_t y = 0; y < 8; ++y)
            largest = std::max(largest, image[col * 8 + y]);
        EXPECT_FLOAT_EQ(largest, 1.0f) << col;
    }
    // The centre row is crossed by every frame of every column.
    EXPECT_FLOAT_EQ(image[0 * 8 + 4], 1.0f);
    // The first column (-0.5 .. -0.25) never reaches the top rows.
    EXPECT_EQ(image[0 * 8 + 7], 0.0f);
    const float* again = nullptr;
    ASSERT_EQ(engine->readWaveformDensity(0, 0, 4, 8, &again), 0);
    // The same address means the stored image was handed out again, not rebuilt.
    EXPECT_EQ(again, image) << "kept while nothing changed";
    engine->waveformDensityCache.markAllDirty();
    ASSERT_EQ(engine->readWaveformDensity(0, 0, 4, 8, &again), 0);
    // After the cache is marked dirty, only the presence of an image is checked; its address may
    // differ or not.
    ASSERT_NE(again, nullptr);
}

} // namespace
