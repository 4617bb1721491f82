// A zone's slices: the editor's slice level drawing on a zone envelope (the
// new point list around the slice, the curves cut so the rest of the
// envelope keeps its shape, the working-copy path that posts nothing, the
// refusals) and the slice queries of the script built-ins.
#include "engine/model/zone_envelope_slice_level.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Pt {
    int32_t position;
    float level;
    float curve;
};

class ZoneEnvelopeSliceLevel : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        zone = program->zone(0);
        // Slices [0, 1000), [1000, 2000), [2000, 3000).
        ASSERT_EQ(zone->resizeSliceList(4, 3000), 0);
        // Entry i starts at 1000 * i. The fourth entry starts no slice and serves as the end of
        // the third.
        for (int32_t i = 0; i < 4; ++i)
            zone->sliceList()->entries()[i].position = 1000 * i;
    }

    // Goes through setPoints, so the envelope holds the list as that method stores it. The 3 and 7
    // are recognisable values that a rewrite has to carry over, and 7 also keeps the target from
    // being 0, which the slice call refuses. Clearing changed comes last so that the tests can
    // watch it.
    void setEnvelope(BZoneLevelEnv& envelope, const std::vector<Pt>& points)
    {
        std::vector<BZoneEnvPoint> list;
        for (const Pt& p : points)
            list.push_back({p.position, p.level, p.curve});
        ASSERT_TRUE(envelope.setPoints(list.data(), int32_t(list.size())));
        envelope.extModIdx = 3;
        envelope.target = 7;
        envelope.changed = false;
    }

    static std::vector<Pt> pointsOf(const BZoneLevelEnv& envelope)
    {
        std::vector<Pt> out;
        for (int32_t i = 0; i < envelope.pointCount(); ++i) {
            const BZoneEnvPoint& p = envelope.pointData()[i];
            out.push_back({p.position, p.level, p.curve});
        }
        return out;
    }

    static void expectPoints(const BZoneLevelEnv& envelope, const std::vector<Pt>& expected)
    {
        // Works on a copied list, so a mismatch is reported by point index without touching the
        // envelope. Differing sizes end the helper before expected could be read past its end.
        const std::vector<Pt> got = pointsOf(envelope);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].position, expected[i].position) << "point " << i;
            EXPECT_NEAR(got[i].level, expected[i].level, 1e-4) << "point " << i;
            EXPECT_NEAR(got[i].curve, expected[i].curve, 1e-6) << "point " << i;
        }
    }

    BProgram* program = nullptr;
    BZone* zone = nullptr;
};

// Covers a slice with envelope on both sides. Of the four points the one at 1500 lies inside the
// slice and disappears, and points at 968, 1000, 1968 and 2000 are added. The segment cut at 968
// keeps a curve of -0.3 * 968 / 1500, about -0.194, while the ramps and the held part are
// straight.
TEST_F(ZoneEnvelopeSliceLevel, AMiddleSliceGetsItsRampsAndTheRestKeepsItsShape)
{
    BZoneLevelEnv& envelope = zone->envelopes[2];
    // A curved rise over the whole sample, with a point inside the slice.
    setEnvelope(envelope, {{0, 0.0f, -0.3f}, {1500, 0.4f, 0.0f}, {4000, 1.0f, -0.25f}, {6000, 0.2f, 0.0f}});
    BZoneLevelEnv before;
    ASSERT_TRUE(before.assign(envelope));

    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 2, 1234, 0.9f), 1);

    // 0 .. 1500 rose with curve -0.3: cut at 968 it keeps 968 / 1500 of it;
    // at 2000 the segment 1500 .. 4000 has 2000 / 2500 of its way left.
    expectPoints(envelope, {{0, 0.0f, -0.3f * 968.0f / 1500.0f},
                            {968, before.levelAt(968), 0.0f},
                            {1000, 0.9f, 0.0f},
                            {1968, 0.9f, 0.0f},
                            {2000, before.levelAt(2000), 0.0f},
                            {4000, 1.0f, -0.25f},
                            {6000, 0.2f, 0.0f}});
    EXPECT_TRUE(envelope.changed) << "installed by the zone-envelope write";
    EXPECT_EQ(envelope.extModIdx, 3);
    EXPECT_EQ(envelope.target, 7);
    for (int32_t x : {0, 300, 700, 968, 2000, 2600, 3500, 5000})
        EXPECT_NEAR(envelope.levelAt(x), before.levelAt(x), 0.005) << "outside the slice at " << x;
    // 1968 is the last position at full level; from there the envelope runs down to its old level
    // at 2000.
    for (int32_t x : {1000, 1500, 1968})
        EXPECT_FLOAT_EQ(envelope.levelAt(x), 0.9f);
}

// The slice begins at the first point, so there is nothing to ramp from and that point's level is
// replaced. Only the end is cut: 1000 .. 2000 is half of the first segment and takes half of its
// curve.
TEST_F(ZoneEnvelopeSliceLevel, TheFirstSliceTakesTheFirstPointAndTheCurveAtItsEnd)
{
    BZoneLevelEnv& envelope = zone->envelopes[0];
    setEnvelope(envelope, {{0, 1.0f, 0.3f}, {2000, 0.0f, 0.0f}, {1010 + 2000, 0.5f, 0.0f}});
    BZoneLevelEnv before;
    ASSERT_TRUE(before.assign(envelope));

    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, 0, 0.25f), 1);

    expectPoints(envelope, {{0, 0.25f, 0.3f},
                            {968, 0.25f, 0.0f},
                            {1000, before.levelAt(1000), 0.3f * 0.5f},
                            {2000, 0.0f, 0.0f},
                            {3010, 0.5f, 0.0f}});
    for (int32_t x : {1000, 1400, 1800, 2500})
        EXPECT_NEAR(envelope.levelAt(x), before.levelAt(x), 0.005) << x;
}

TEST_F(ZoneEnvelopeSliceLevel, AnAlreadyShapedSliceChangesTwoValuesOfTheWorkingCopyAndPostsNothing)
{
    BZoneLevelEnv& envelope = zone->envelopes[1];
    const std::vector<Pt> shaped = {{0, 0.5f, 0.0f}, {968, 0.5f, 0.0f}, {1000, 0.1f, 0.0f},
                                    {1968, 0.1f, 0.0f}, {2000, 0.5f, 0.0f}, {3000, 0.5f, 0.0f}};
    setEnvelope(envelope, shaped);
    // The slice call edits the working copy only while that copy belongs to the envelope asked
    // for. The key is asserted so that a copy that failed to load does not pass for an edit that
    // was not made.
    engine->loadEnvelopeWorkingCopy(0, 0, 1);
    ASSERT_EQ(engine->zoneLevelEnvKey.slot, 1);
    const BZoneEnvPoint* installed = envelope.pointData();

    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 1, 1999, 0.8f), 1);

    std::vector<Pt> edited = shaped;
    edited[2].level = edited[3].level = 0.8f;
    expectPoints(engine->zoneLevelEnv, edited);
    EXPECT_TRUE(engine->zoneLevelEnv.changed);
    EXPECT_EQ(envelope.pointData(), installed) << "no job installed new points";
    EXPECT_FALSE(envelope.changed);
    expectPoints(envelope, shaped);

    // A working copy that is not this envelope's (here another one's, of
    // the same shape) is left alone: the zone's own envelope is rewritten
    // instead.
    engine->invalidateEnvelopeWorkingCopy();
    // With the working copy invalidated, the same request goes to the zone's own envelope: its
    // changed flag rises, which it did not do for the edit of the copy.
    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 1, 1500, 0.6f), 1);
    EXPECT_TRUE(envelope.changed);
    EXPECT_FLOAT_EQ(envelope.levelAt(1500), 0.6f);
    EXPECT_FLOAT_EQ(envelope.levelAt(500), 0.5f);
    EXPECT_FLOAT_EQ(envelope.levelAt(2500), 0.5f);
}

// A stroke as the editor draws it: the first slice, the envelope read
// (which loads the working copy), the first slice again (an edit of that
// copy), then the second and third slices, the first again, and the commit
// at the release. Every slice keeps its last level, and a read in between
// shows the second one.
TEST_F(ZoneEnvelopeSliceLevel, AStrokeOverTwoSlicesKeepsBothThroughTheWorkingCopyAndTheCommit)
{
    BZoneLevelEnv& envelope = zone->envelopes[0];
    setEnvelope(envelope, {{0, 0.0f, 0.0f}, {3000, 0.0f, 0.0f}});
    // No working copy of this envelope is loaded yet, and two points at 0 and 3000 do not have the
    // shape of a drawn slice, so this first call has to build new points.
    ASSERT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, 500, 0.4f), 1);
    EXPECT_FLOAT_EQ(engine->evaluateZoneEnvelope(0, 0, 0, 500.0, nullptr), 0.4f);
    // Position 600 is in the same slice as 500, which now has its points, so this is a change of
    // levels and lands in the working copy. The 0.7 is not yet in the zone's envelope.
    ASSERT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, 600, 0.7f), 1);
    ASSERT_TRUE(engine->zoneLevelEnv.changed) << "the working copy took the second level";
    // The second slice needs new points while the working copy still holds the uncommitted 0.7.
    // Building them from the zone's stored envelope alone would lose that level.
    ASSERT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, 1500, 0.3f), 1);
    EXPECT_FLOAT_EQ(engine->evaluateZoneEnvelope(0, 0, 0, 1500.0, nullptr), 0.3f) << "the editor shows the slice";
    // Back over the first slice before any read.
    ASSERT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, 2500, 0.2f), 1);
    ASSERT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, 500, 0.9f), 1);
    // The levels are read from the zone's envelope after the commit, not from the working copy.
    // The first slice was drawn with 0.4, 0.7 and 0.9 in turn, and 0.9 has to remain.
    engine->commitEnvelopeWorkingCopy(0);
    EXPECT_FLOAT_EQ(envelope.levelAt(500), 0.9f);
    EXPECT_FLOAT_EQ(envelope.levelAt(1500), 0.3f);
    EXPECT_FLOAT_EQ(envelope.levelAt(2500), 0.2f);
}

// The wrong address, zone and slots, an envelope without points, a target of 0 and a missing slice
// list each give -1. A position outside the slices gives 0. The final checks show that none of
// these calls touched the points or the changed flag.
TEST_F(ZoneEnvelopeSliceLevel, NoZoneEnvelopeSlicesPointsOrTargetRefusesAndNoSliceChangesNothing)
{
    BZoneLevelEnv& envelope = zone->envelopes[0];
    const std::vector<Pt> points = {{0, 0.5f, 0.0f}, {3000, 0.5f, 0.0f}};
    setEnvelope(envelope, points);
    struct Refused {
        int32_t address, zone, envelope;
    };
    for (const Refused r : {Refused{128, 0, 0}, Refused{0, 1, 0}, Refused{0, 0, 16}, Refused{0, 0, -1}})
        EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, r.address, r.zone, r.envelope, 500, 1.0f), -1)
            << r.address << " " << r.zone << " " << r.envelope;
    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 5, 500, 1.0f), -1) << "no points";

    for (int32_t position : {-1, 3000, 5000})
        EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, position, 1.0f), 0) << position;
    envelope.target = 0;
    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, 500, 1.0f), -1) << "no target";
    // Positions and points are valid here, so the target is the single reason for the refusal.
    envelope.target = 7;
    ASSERT_EQ(zone->resizeSliceList(0, 0), 0);
    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, 500, 1.0f), -1) << "no slice data";
    expectPoints(envelope, points);
    EXPECT_FALSE(envelope.changed);
}

} // namespace

namespace {

// The slice queries of the script built-ins, on slices starting at 0,
// 12,000 and 36,000 frames of a one-second 48 kHz sample (end 48,000).
class ZoneSliceQueries : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(kAddress);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
        zone = program->zone(0);
        sample.playback.sampleRate = 48000;
        sample.playback.frameCount = 48000;
        // Set directly and not through attachSample, so the zone is not linked into the sample's
        // list and no audio is loaded. The queries need the rate and the frame count, not the
        // audio.
        zone->sample = &sample;
        zone->measureNum = 4;
        zone->measureDenom = 4;
        zone->tempoScaling = 1.0f;
        ASSERT_EQ(zone->resizeSliceList(4, 48000), 0);
        const int32_t starts[] = {0, 12000, 36000, 48000};
        for (int32_t i = 0; i < 4; ++i)
            zone->sliceList()->entries()[i].position = starts[i];
        // Only entry 1 gets flag bits, so entry 0 can show the answer for a slice without flags.
        zone->sliceList()->entries()[1].flags = 0x5;
    }
    // The sample is a member of this fixture and not of the engine. The zone has to let go of it
    // before the base class tears the engine down, so that nothing there follows the pointer.
    void TearDown() override
    {
        zone->sample = nullptr;
        OneEngineTest::TearDown();
    }

    // The queries are static and find the zone by this address and an index. A value other than 0
    // shows that the address is really used.
    static constexpr int32_t kAddress = 3 * 128;
    BProgram* program = nullptr;
    BZone* zone = nullptr;
    BSamplePoolItem sample{BPath("slices.wav")};
};

TEST_F(ZoneSliceQueries, CountsStartsAndFlags)
{
    // Four entries give 3 slices. The two failures differ: an unknown zone answers 0, and a known
    // zone without slice data answers -1, as checked further down.
    EXPECT_EQ(BZone::sliceCountMinusOne(*engine, kAddress, 0), 3);
    EXPECT_EQ(BZone::sliceCountMinusOne(*engine, kAddress, 1), 0) << "no such zone";
    // 12,000 frames at 48 kHz are a quarter of a second. Entry 3 is the closing one, and its start
    // is the end of the sample, 48,000 frames or one second.
    EXPECT_EQ(BZone::sliceStartMicros(*engine, kAddress, 0, 1), 250'000);
    EXPECT_EQ(BZone::sliceStartMicros(*engine, kAddress, 0, 3), 1'000'000);
    for (int32_t slice : {-1, 4})
        EXPECT_EQ(BZone::sliceStartMicros(*engine, kAddress, 0, slice), 0) << slice;

    struct Flag {
        int32_t slice, bits;
        bool expected;
    };
    // One shared bit is enough. Entry 1 has 0x5: 0x3 shares bit 0 with it and matches, though its
    // other bit is not set, and 0xA shares none. A slice index outside the list answers false.
    for (const Flag f : {Flag{1, 0x4, true}, Flag{1, 0x3, true}, Flag{1, 0xA, false}, Flag{0, 0x5, false},
                         Flag{9, 0x5, false}})
        EXPECT_EQ(BZone::sliceHasFlag(*engine, kAddress, 0, f.slice, f.bits), f.expected) << f.slice << " " << f.bits;

    // A refused resize does not leave the old list in place: afterwards the zone has no slice
    // data, and the queries fall back to -1 and 0.
    ASSERT_EQ(zone->resizeSliceList(-1, 0), kHeapRefused);
    EXPECT_EQ(BZone::sliceCountMinusOne(*engine, kAddress, 0), -1) << "no slice data";
    EXPECT_EQ(BZone::sliceStartMicros(*engine, kAddress, 0, 1), 0);
}

TEST_F(ZoneSliceQueries, LengthsFollowTheTempoOrTheSliceModesSpeed)
{
    // The zone plays one 4/4 bar in a second: 240 bpm; at the rack's 120 the
    // half-second slice lasts twice as long.
    ASSERT_DOUBLE_EQ(zone->tempoBpm(), 240.0);
    // The rack's tempo is in thousandths of a beat per minute. Slice 1 runs from 12,000 to 36,000,
    // so 0.5 s at the zone's 240 bpm becomes 0.5 * 240 / 120 = 1 s.
    engine->rack().tempo = 120000;
    EXPECT_EQ(BZone::sliceLengthMicros(*engine, kAddress, 0, 1), 1'000'000);
    EXPECT_EQ(BZone::sliceMachineLengthMicros(*engine, kAddress, 0, 1), 0) << "not in the slice mode";
    EXPECT_EQ(BZone::sliceLengthMicros(*engine, kAddress, 0, 3), 0) << "the last entry has no length";

    BGroup* group = program->group(0);
    // In this mode the tempo no longer counts and the speed divides the plain length: slice 1
    // gives 0.5 s / 2 = 250,000 and slice 2, a quarter of a second long, gives 125,000. The rack's
    // tempo is still 120 here.
    group->sourceMode.type = BParSrcMode::kSliceMachine;
    group->sourceMode.speed = 2.0f;
    EXPECT_EQ(BZone::sliceLengthMicros(*engine, kAddress, 0, 1), 250'000);
    EXPECT_EQ(BZone::sliceMachineLengthMicros(*engine, kAddress, 0, 2), 125'000);
    // A speed of 0 would divide by zero, so it has to answer a length of 0.
    group->sourceMode.speed = 0.0f;
    EXPECT_EQ(BZone::sliceMachineLengthMicros(*engine, kAddress, 0, 1), 0);
}

} // namespace
