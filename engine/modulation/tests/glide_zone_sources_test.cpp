// The glide and zone-envelope sources: the glide's shape by interval and
// mode, the zone envelope's frame clock (segments, loop, release, speed,
// curves, restart requests) and what they tell the output stage.
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone_level_env.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/modulation/mod_sources.h"
#include "engine/modulation/tests/mod_program_probe.h"
#include "engine/modulation/tests/modulator_classes.h"

#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace {

constexpr float kTicksPerSecond = 1378.125f; // 44.1 kHz / 32

// The glide's values over `ticks` ticks, generated a block of 32 at a time.
std::vector<float> glideValues(BGlide& glide, int32_t ticks)
{
    std::vector<float> values(size_t(ticks), -99.0f);
    for (int32_t at = 0; at < ticks; at += 32)
        glide.generate(values.data() + at, std::min(32, ticks - at));
    return values;
}

int32_t nonZero(const std::vector<float>& values)
{
    return int32_t(std::count_if(values.begin(), values.end(), [](float v) { return v != 0.0f; }));
}

TEST(GlideSource, StartsAtTheIntervalAndReachesZeroAfterItsTime)
{
    struct Case {
        float semitones;
        bool fixedTime;
        float first;
        int32_t gliding; // ticks before the value is 0
    } cases[] = {
        {24.0f, true, -1.0f, 138},        // clamped to an octave; 100 ms
        {24.0f, false, -1.0f, 1654},      // 12 × 100 ms
        {7.0f, true, -0.583333f, 138},
        {-5.0f, true, 0.416667f, 138},
        {-5.0f, false, 0.416667f, 690},   // 500 ms: 689.06 ticks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.semitones << (c.fixedTime ? " fixed" : " per semitone"));
        BGlideWithTargets<1> glide;
        glide.setSampleRate(kTicksPerSecond);
        glide.setParameters(c.fixedTime, 100.0f);
        glide.setNoteInterval(c.semitones);
        EXPECT_FALSE(glide.isConstant());
        const std::vector<float> values = glideValues(glide, 2000);
        EXPECT_NEAR(values[0], c.first, 1e-6f);
        EXPECT_EQ(nonZero(values), c.gliding);
        EXPECT_NE(values[size_t(c.gliding - 1)], 0.0f);
        for (int32_t k = 1; k < c.gliding; ++k)
            ASSERT_EQ(values[size_t(k)] > values[size_t(k - 1)], c.semitones > 0) << "tick " << k;
        EXPECT_TRUE(glide.isConstant());
        EXPECT_TRUE(glide.hasEnded());
        EXPECT_EQ(glide.constantValue(), 0.0f);
    }

    // No interval, no time or no rate: no glide and no division by them.
    for (const auto& [semitones, timeMs, rate] : {std::tuple{0.0f, 100.0f, kTicksPerSecond},
                                                 std::tuple{5.0f, 0.0f, kTicksPerSecond},
                                                 std::tuple{5.0f, 100.0f, 0.0f}}) {
        BGlideWithTargets<1> glide;
        glide.setSampleRate(rate);
        glide.setParameters(false, timeMs);
        glide.setNoteInterval(semitones);
        EXPECT_TRUE(glide.isConstant()) << semitones << " " << timeMs << " " << rate;
        EXPECT_EQ(nonZero(glideValues(glide, 64)), 0);
    }
}

// The output stage's buffers, filled with -99 so that a value nobody wrote
// shows.
struct StagePool {
    StagePool()
    {
        for (int32_t b = 0; b < kControlBufferCount; ++b)
            pool->controlBuffers[b] = storage.data() + b * kControlBufferFrames;
    }
    std::unique_ptr<BModBufferManager> pool = std::make_unique<BModBufferManager>();
    std::vector<float> storage = std::vector<float>(kControlBufferCount * kControlBufferFrames, -99.0f);
};

// The output stage of every target count takes an ended glide as the
// constant 0: one run of each program, on the destination's base value.
TEST(GlideSource, EveryTargetCountRendersTheConstantZero)
{
    StagePool stage;
    BModBufferManager* pool = stage.pool.get();
    uint32_t stamp = 1;
    auto check = [&](auto type) {
        using Glide = typename decltype(type)::type;
        Glide glide;
        glide.setSampleRate(kTicksPerSecond);
        glide.setParameters(true, 50.0f);
        glide.setNoteInterval(0.0f);
        BContModTarget& last = glide.targets[Glide::kTargetCount - 1];
        last.destination = 24;
        last.intensity = 1.0f;
        modtest::giveProgram(last, [](ModProgram& p) {
            p.setBlock(p.makeAssign(ModProgram::kOut,
                                    p.makeBinary(p.makeRegisterRead(ModProgram::kIn),
                                                 p.makeRegisterRead(ModProgram::kSignal), '+')),
                       'm');
        });
        BModRenderArgs args;
        args.pool = pool;
        args.stamp = stamp = nextModStamp(stamp);
        args.count = 4;
        args.signalIsConstant = glide.isConstant();
        pool->nextBuffer = 0;
        glide.render(args);
        const BModOutputSlot* slot = findModBuffer(*pool, 24 * 16, args.stamp);
        ASSERT_NE(slot, nullptr) << Glide::kTargetCount;
        EXPECT_TRUE(slot->inUse) << Glide::kTargetCount;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(slot->buffer[k], 0.0f) << Glide::kTargetCount;
    };
    modtest::visitFamily<BGlideWithTargets>(check);
}

// --- The zone envelope -----------------------------------------------------------

// The points live on the global object pool.
class ZoneEnvelopeSource : public enginetest::PoolsTest {
protected:
    void TearDown() override
    {
        record.setPoints(nullptr, 0);
        PoolsTest::TearDown();
    }
    void points(std::initializer_list<BZoneEnvPoint> list)
    {
        ASSERT_TRUE(record.setPoints(list.begin(), int32_t(list.size())));
    }
    // Starts the source at `frame` on the record, running `rate` frames per
    // frame in blocks of `frames`.
    void start(int32_t frame, float rate = 1.0f, int32_t frames = 32)
    {
        source.envelope = &record;
        source.rate = rate;
        source.frames = frames;
        source.start(frame);
    }
    // One block: its values for `ticks` ticks (the rest of `out` untouched).
    std::vector<float> block(int32_t ticks = 1)
    {
        std::vector<float> out(size_t(ticks), -99.0f);
        source.generate(out.data(), ticks);
        return out;
    }

    BZoneLevelEnv record;
    BZEnvModWithTargets<1> source;
};

TEST_F(ZoneEnvelopeSource, AStraightSegmentGivesOneValuePer32Frames)
{
    points({{0, 0.0f, 0.0f}, {3200, 1.0f, 0.0f}});
    start(0);
    for (int32_t k = 0; k <= 100; ++k)
        ASSERT_NEAR(block()[0], float(k) / 100.0f, 1e-6f) << "output " << k;

    // Twice the rate ends after 1,600 frames.
    start(0, 2.0f);
    for (int32_t k = 0; k < 50; ++k) {
        ASSERT_FALSE(source.isConstant()) << k;
        block();
    }
    EXPECT_EQ(source.position, 3200);
    EXPECT_FLOAT_EQ(block()[0], 1.0f) << "frame 1,600 reads the last point";
    EXPECT_TRUE(source.isConstant());
    EXPECT_TRUE(source.hasEnded());

    // A speed buffer of 0.5 per 32 frames: half as fast.
    const float half[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    start(0, 1.0f, 256);
    source.speedBuffer = half;
    std::vector<float> values = block(8);
    for (int32_t k = 0; k < 8; ++k)
        EXPECT_NEAR(values[size_t(k)], float(k) / 200.0f, 1e-6f) << k;
    EXPECT_EQ(source.position, 128);
}

TEST_F(ZoneEnvelopeSource, CurvedSegmentsFollowTheFastExponential)
{
    // Rising with curvature 0.5, falling with 0.3. The values were computed
    // in single precision by python3 with the same fast exponential.
    points({{0, 0.0f, 0.5f}, {3200, 1.0f, 0.3f}, {6400, 0.2f, 0.0f}});
    const std::pair<int32_t, float> expected[] = {
        {0, 0.0f},           {10, 0.000408836902f}, {50, 0.0180145185f}, {99, 0.921639502f},
        {100, 1.0f},         {101, 0.962829828f},   {150, 0.266447604f}, {199, 0.200313866f},
        {200, 0.2f},         {250, 0.2f},
    };
    start(0);
    int32_t output = 0;
    for (const auto& [k, level] : expected) {
        float value = 0.0f;
        while (output <= k) {
            value = block()[0];
            ++output;
        }
        EXPECT_NEAR(value, level, 1e-6f) << "output " << k;
    }
}

TEST_F(ZoneEnvelopeSource, PositionsHoldMirrorAndLoop)
{
    // After the last point its level holds.
    points({{0, 0.0f, 0.0f}, {1000, 0.6f, 0.0f}});
    start(0);
    std::vector<float> values;
    for (int32_t k = 0; k < 40; ++k)
        values.push_back(block()[0]);
    for (int32_t k = 32; k < 40; ++k) // frames 1,024 on
        EXPECT_FLOAT_EQ(values[size_t(k)], 0.6f) << k;
    EXPECT_TRUE(source.isConstant());
    EXPECT_FLOAT_EQ(source.constantValue(), 0.6f);

    // A reversed voice ending at 5,000 starts at 1,000 from its end.
    source.endFrame = 5000;
    source.start(1000);
    EXPECT_EQ(source.position, 4000);
    BEnvelopePosition at;
    at.stage = 4500;
    source.seek(at);
    EXPECT_EQ(source.position, 500);
    source.endFrame = 0;

    // A loop of 300 from 200 without release point: 520 wraps to 220.
    points({{0, 0.0f, 0.0f}, {400, 0.5f, 0.0f}, {10000, 1.0f, 0.0f}});
    record.loopActive = true;
    record.loopStart = 200;
    record.loopLength = 300;
    start(520, 1.0f, 1);
    block();
    EXPECT_EQ(source.position, 221) << "wrapped to 220, then one frame on";

    // With a release point the release jumps there and the loop stops.
    record.cachedIndex = 1;
    start(300);
    source.release(0);
    EXPECT_EQ(source.position, 400);
    EXPECT_EQ(source.segment, 1);
    source.frames = 32;
    for (int32_t k = 0; k < 10; ++k)
        block();
    EXPECT_EQ(source.position, 720);

    // A stored release index outside the points counts as none.
    record.cachedIndex = 7;
    start(300);
    source.release(0);
    EXPECT_EQ(source.position, 300);
    for (int32_t k = 0; k < 8; ++k)
        block();
    EXPECT_EQ(source.position, 256) << "still looping: 524 went back to 224";
}

TEST_F(ZoneEnvelopeSource, RestartRequestsSearchAgainAndClearTheByte)
{
    points({{0, 0.0f, 0.0f}, {100, 1.0f, 0.0f}});
    start(200);
    EXPECT_EQ(source.segment, 1);
    EXPECT_TRUE(source.isConstant());
    record.changed = true;
    EXPECT_FALSE(source.isConstant()) << "a restart request is pending";
    source.position = 50;
    const float value = block()[0];
    EXPECT_FALSE(record.changed);
    EXPECT_EQ(source.segment, 0);
    EXPECT_NEAR(value, 0.5f, 1e-6f);
    EXPECT_FALSE(source.becameConstant()) << "the segment changed in this block";
}

TEST_F(ZoneEnvelopeSource, QueriesAfterTheBlock)
{
    struct Case {
        float second;
        bool constant;
    } cases[] = {{0.5005f, true}, {0.502f, false}};
    for (const Case& c : cases) {
        points({{0, 0.5f, 0.0f}, {10000, c.second, 0.0f}});
        start(0);
        block();
        EXPECT_EQ(source.becameConstant(), c.constant) << c.second;
        EXPECT_FLOAT_EQ(source.constantValue(), 0.5f);
    }

    // Silent once released when every later level is below -0.999, unless
    // a loop runs.
    points({{0, 1.0f, 0.0f}, {100, -1.0f, 0.0f}, {200, -1.0f, 0.0f}});
    start(150);
    EXPECT_FALSE(source.isSilentAfterRelease()) << "not released";
    source.release(0);
    EXPECT_TRUE(source.isSilentAfterRelease());
    record.loopActive = true;
    record.loopLength = 50;
    EXPECT_FALSE(source.isSilentAfterRelease());
    record.loopActive = false;
    start(50);
    source.release(0);
    EXPECT_FALSE(source.isSilentAfterRelease()) << "the first segment starts at 1";

    // Without an envelope or outside the points: constant, at 0.
    BZEnvModWithTargets<1> empty;
    empty.start(0);
    EXPECT_TRUE(empty.isConstant());
    EXPECT_TRUE(empty.becameConstant());
    EXPECT_EQ(empty.constantValue(), 0.0f);
    EXPECT_FALSE(empty.isSilentAfterRelease());
}

TEST_F(ZoneEnvelopeSource, BlocksOfAnyLengthFillEveryTick)
{
    points({{0, 0.0f, 0.0f}, {3200, 1.0f, 0.0f}});
    start(0, 1.0f, 48);
    // 48 frames: values at frames 0 and 32; the next block's first value
    // comes 16 frames in, so its second tick repeats it.
    std::vector<float> first = block(2);
    EXPECT_NEAR(first[0], 0.0f, 1e-6f);
    EXPECT_NEAR(first[1], 0.01f, 1e-6f);
    std::vector<float> second = block(2);
    EXPECT_NEAR(second[0], 0.02f, 1e-6f);
    EXPECT_EQ(second[1], second[0]);
    EXPECT_EQ(source.position, 96);
}

// At rest the output stage fills a fresh buffer by one run with $signal at
// the envelope's level.
TEST_F(ZoneEnvelopeSource, AtRestTheStageRunsOnceOnTheLevel)
{
    points({{0, 0.7f, 0.0f}});
    start(0);
    ASSERT_TRUE(source.isConstant());
    source.targets[0].destination = 24;
    source.targets[0].intensity = 1.0f;
    modtest::giveProgram(source.targets[0], [](ModProgram& p) {
        ModPStatement* list = p.makeAssign(ModProgram::kOut, p.makeRegisterRead(ModProgram::kSignal));
        list = p.appendStatement(
            list, p.makeAssign(ModProgram::kA,
                               p.makeBinary(p.makeRegisterRead(ModProgram::kA), p.makeConstant(1.0f), '+')));
        p.setBlock(list, 'm');
    });
    StagePool stage;
    BModBufferManager* pool = stage.pool.get();
    BModRenderArgs args;
    args.pool = pool;
    args.count = 4;
    args.signalIsConstant = true;
    source.render(args);
    const BModOutputSlot* slot = findModBuffer(*pool, 24 * 16, args.stamp);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->inUse);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(slot->buffer[k], 0.7f);
    EXPECT_EQ(source.targets[0].program()->modProgram()->registerValue(ModProgram::kA), 1.0f);
}

TEST_F(ZoneEnvelopeSource, GenerateAllocatesNothing)
{
    BGlideWithTargets<1> glide;
    glide.setSampleRate(kTicksPerSecond);
    glide.setParameters(true, 100.0f);
    glide.setNoteInterval(12.0f);
    points({{0, 0.0f, 0.4f}, {640, 1.0f, -0.2f}, {1280, 0.0f, 0.0f}});
    record.loopActive = true;
    record.loopStart = 100;
    record.loopLength = 1000;
    BZEnvModWithTargets<1> zone;
    zone.envelope = &record;
    zone.frames = 1000;
    zone.start(0);
    float out[32];
    zt::CountAllocations allocations;
    for (int k = 0; k < 8; ++k) {
        glide.generate(out, 32);
        zone.generate(out, 32);
    }
    zone.release(0);
    zone.generate(out, 32);
    EXPECT_EQ(allocations.count(), 0);
}

} // namespace
