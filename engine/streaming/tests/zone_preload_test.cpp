// The preload region of a zone: size per channel from the instrument or the
// global override, the start modulation range before and after the zone's
// start, reverse zones, and the 6,144-byte granule.
#include "engine/streaming/zone_preload.h"

#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/samples/playback_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Holds one program with one group and one zone, both at index 0, which the tests change in place
// before each computation. The two override settings are global, so they are saved before a test
// and put back after it.
class ZonePreloadTest : public enginetest::PoolsTest {
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        gPreferences.numCPUsInUse = 2;
        savedOverride = gPreferences.overrideInstDFD;
        savedOverrideSize = gPreferences.overrideInstPreloadSize;
        engine = std::make_unique<BEngine>();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        group = program->group(0);
        zone = program->zone(0);
        memorySample = BSamplePoolItem::create(BPath("kept.wav"));
        ASSERT_NE(memorySample, nullptr);
    }
    void TearDown() override
    {
        // The zone may still point at memorySample, so the link is cut before the sample is
        // destroyed.
        zone->sample = nullptr;
        BSamplePoolItem::destroy(memorySample);
        gPreferences.overrideInstDFD = savedOverride;
        gPreferences.overrideInstPreloadSize = savedOverrideSize;
        engine.reset();
        PoolsTest::TearDown();
    }

    std::unique_ptr<BEngine> engine;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
    BZone* zone = nullptr;
    BSamplePoolItem* memorySample = nullptr;
    bool savedOverride = false;
    int32_t savedOverrideSize = 0;
};

TEST_F(ZonePreloadTest, SizeAndStartFollowTheZoneAndItsGroup)
{
    struct Case {
        const char* name;
        int32_t sourceMode;
        bool reverse;
        int32_t sampleStart, sampleEnd, modRange;
        bool memorySampleAttached;
        int32_t bits, channels, frames;
        int32_t perChannel; // the instrument's; negative: the global override of that size
        int32_t start, size;
    };
    constexpr int32_t disk = BParSrcMode::kStreaming;
    constexpr int32_t sampler = BParSrcMode::kSampler;
    // The range inside the sample moves the start to 5,000 - 1,000 = 4,000 and needs 122,880 + 2 x
    // 1,000 x 4 = 130,880 bytes, which rounds up to 22 granules, 135,168. Three 8-bit channels of
    // 1,000 bytes need 3,000 and get one granule. The sampler case keeps its start of 500 despite
    // a range of 300, because the start moves back only when there is something to preload.
    const Case cases[] = {
        {"stereo 24-bit without modulation stays 122,880", disk, false, 0, 0, 0, false, 24, 2, 100000, 61440, 0,
         122880},
        {"a group that does not play from disk preloads nothing", sampler, false, 500, 0, 300, false, 16, 2, 100000,
         61440, 500, 0},
        {"reverse: negative size, start from the end", disk, true, 0, -1000, 0, false, 16, 1, 100000, 61440, 1000,
         -61440},
        // 122,880 - 900 x 4 + 2 x 1,000 x 4 = 127,280 -> 129,024 (without
        // the shrink it would be 135,168).
        {"start minus range below 0 shrinks before rounding", disk, false, 100, 0, 1000, false, 16, 2, 100000, 61440,
         0, 129024},
        {"range inside the sample", disk, false, 5000, 0, 1000, false, 16, 2, 100000, 61440, 4000, 135168},
        {"the global override replaces the instrument's size", disk, false, 0, 0, 0, false, 16, 1, 100000, -10000, 0,
         12288},
        {"the instrument's size, rounded up", disk, false, 0, 0, 0, false, 8, 3, 100000, 1000, 0, 6144},
        // Unset range, sample kept in memory: the whole sample (1,000 frames).
        // 61,440 - 800 x 2 + 2,000 x 2 = 63,840 -> 67,584.
        {"unset range covers a memory sample", disk, false, 200, 0, -1, true, 16, 1, 1000, 61440, 0, 67584},
        {"unset range with a negative frame count stops unrounded", disk, false, 200, 0, -1, true, 16, 1, -5, 10000,
         200, 10000},
        {"unset range without a memory sample is 0", disk, false, 200, 0, -1, false, 16, 1, 1000, 10000, 200, 12288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one group, zone and program, so each pass writes all the settings the
        // computation reads from them.
        group->sourceMode.type = c.sourceMode;
        group->reverse = c.reverse;
        zone->sampleStart = c.sampleStart;
        zone->sampleEnd = c.sampleEnd;
        zone->sampleStartModRange = c.modRange;
        zone->sample = c.memorySampleAttached ? memorySample : nullptr;
        // The sign picks the source: -10,000 puts 10,000 in the override and 61,440 in the
        // program, so reading the wrong one would give 61,440 instead of 12,288.
        gPreferences.overrideInstDFD = c.perChannel < 0;
        gPreferences.overrideInstPreloadSize = -c.perChannel;
        program->dfdChannelPreloadSize = c.perChannel < 0 ? 61440 : c.perChannel;

        // No case expects a size of 61,440 or a start of 7, so a value left unwritten fails the
        // checks below.
        PlaybackState state(61440, 7); // standalone: its own numbers
        state.program = program;
        state.zone = zone;
        ZonePreload::computeStartAndSize(state, c.bits, c.channels, c.frames);
        EXPECT_TRUE(state.regionComputed);
        EXPECT_EQ(state.preloadStart, c.start);
        EXPECT_EQ(state.preloadSize, c.size);
    }
}

TEST_F(ZonePreloadTest, StateWithoutZoneIsLeftAloneAndHugeSizesStayMultiples)
{
    // Without a zone the call returns before it writes anything, so 4,096 and 3 must survive.
    // 4,096 is not a multiple of the granule, so a stray rounding would show too.
    PlaybackState unbound(4096, 3);
    ZonePreload::computeStartAndSize(unbound, 16, 2, 1000);
    EXPECT_EQ(unbound.preloadSize, 4096);
    EXPECT_EQ(unbound.preloadStart, 3);
    EXPECT_FALSE(unbound.regionComputed);

    // 8 channels of 32 bits with a range of 2^30 frames: far beyond int32.
    group->sourceMode.type = BParSrcMode::kStreaming;
    // A forward zone takes its start from sampleStart, so sampleEnd needs no value here.
    group->reverse = false;
    zone->sampleStart = 0;
    zone->sampleStartModRange = 1 << 30;
    PlaybackState state(0, 0);
    state.program = program;
    state.zone = zone;
    ZonePreload::computeStartAndSize(state, 32, 8, 1 << 30);
    // At 32 bytes a frame, cutting off the part before the sample still leaves about 2^35 bytes
    // added, so the size is capped. A wrapped int32 could be negative or no multiple; the capped
    // value passes both checks only while kMaxSize is itself a multiple of the granule.
    EXPECT_GT(state.preloadSize, 0);
    EXPECT_EQ(state.preloadSize % ZonePreload::kGranuleBytes, 0);

    // An exact multiple stays as it is, one byte more takes a whole further granule, and 0 does
    // not become one.
    EXPECT_EQ(ZonePreload::roundUpToGranule(6144), 6144);
    EXPECT_EQ(ZonePreload::roundUpToGranule(6145), 12288);
    EXPECT_EQ(ZonePreload::roundUpToGranule(1), 6144);
    EXPECT_EQ(ZonePreload::roundUpToGranule(0), 0);
}

} // namespace
