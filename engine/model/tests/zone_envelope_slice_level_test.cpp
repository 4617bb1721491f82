// The editor's slice level drawing on a zone envelope: the new point list
// around the slice, the curves cut so the rest of the envelope keeps its
// shape, the working-copy path that posts nothing, and the refusals.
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
        // Four entries make three slices: a slice ends where the next entry starts, and the fourth
        // entry at 3000 only closes the third. Position 3000 itself therefore belongs to no slice.
        for (int32_t i = 0; i < 4; ++i)
            zone->sliceList()->entries()[i].position = 1000 * i;
    }

    // Fills the envelope and gives extModIdx and target values that a test can recognise
    // afterwards. The target has to be non-zero because the slice call refuses an envelope whose
    // target is 0. changed is cleared last, so a true seen later comes from the call under test.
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

    // Compares the whole point list. The sizes are asserted first because the loop indexes
    // expected by the size of got. Positions must match exactly, while levels and curves get a
    // tolerance for float arithmetic.
    static void expectPoints(const BZoneLevelEnv& envelope, const std::vector<Pt>& expected)
    {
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

// Position 1234 lies in [1000, 2000). The inner point at 1500 is dropped and four points take its
// place, so 4 points become 7. Both ramps are 32 frames long: 968 to 1000 leads into the slice,
// and 1968 to 2000 leads out of it, still inside the slice.
TEST_F(ZoneEnvelopeSliceLevel, AMiddleSliceGetsItsRampsAndTheRestKeepsItsShape)
{
    BZoneLevelEnv& envelope = zone->envelopes[2];
    // A curved rise over the whole sample, with a point inside the slice.
    setEnvelope(envelope, {{0, 0.0f, -0.3f}, {1500, 0.4f, 0.0f}, {4000, 1.0f, -0.25f}, {6000, 0.2f, 0.0f}});
    // The call rewrites the envelope in place, so the old shape has to be copied first; the
    // expected levels at the cuts and the comparison outside the slice are read from this copy.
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
    // Samples between the points too, where a wrongly cut curve would show although the point
    // levels are right.
    for (int32_t x : {0, 300, 700, 968, 2000, 2600, 3500, 5000})
        EXPECT_NEAR(envelope.levelAt(x), before.levelAt(x), 0.005) << "outside the slice at " << x;
    for (int32_t x : {1000, 1500, 1968})
        EXPECT_FLOAT_EQ(envelope.levelAt(x), 0.9f);
}

// A slice starting at 0 has no room for a ramp before it, so the point at 0 takes the new level
// and keeps its curve. The cut at 1000 falls halfway through 0 .. 2000, so the rest of that
// segment gets half the curve, 0.15.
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

// The envelope already has the points that a drawn middle slice needs, so the edit comes down to
// the levels of points 2 and 3, at 1000 and 1968. Position 1999 is on the closing ramp and still
// counts as slice 1.
TEST_F(ZoneEnvelopeSliceLevel, AnAlreadyShapedSliceChangesTwoValuesOfTheWorkingCopyAndPostsNothing)
{
    BZoneLevelEnv& envelope = zone->envelopes[1];
    const std::vector<Pt> shaped = {{0, 0.5f, 0.0f}, {968, 0.5f, 0.0f}, {1000, 0.1f, 0.0f},
                                    {1968, 0.1f, 0.0f}, {2000, 0.5f, 0.0f}, {3000, 0.5f, 0.0f}};
    setEnvelope(envelope, shaped);
    ASSERT_TRUE(engine->zoneLevelEnv.assign(envelope));
    engine->zoneLevelEnv.changed = false;
    // Setting the same number of points can keep the array, so the pointer alone proves little;
    // the changed flag and the point values are checked beside it.
    const BZoneEnvPoint* installed = envelope.pointData();

    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 1, 1999, 0.8f), 1);

    std::vector<Pt> edited = shaped;
    edited[2].level = edited[3].level = 0.8f;
    expectPoints(engine->zoneLevelEnv, edited);
    EXPECT_TRUE(engine->zoneLevelEnv.changed);
    EXPECT_EQ(envelope.pointData(), installed) << "no job installed new points";
    EXPECT_FALSE(envelope.changed);
    expectPoints(envelope, shaped);

    // A working copy of another envelope is left alone: the zone's own
    // envelope is rewritten instead.
    ASSERT_TRUE(engine->zoneLevelEnv.setPoints(nullptr, 0));
    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 1, 1500, 0.6f), 1);
    EXPECT_TRUE(envelope.changed);
    EXPECT_FLOAT_EQ(envelope.levelAt(1500), 0.6f);
    EXPECT_FLOAT_EQ(envelope.levelAt(500), 0.5f);
    EXPECT_FLOAT_EQ(envelope.levelAt(2500), 0.5f);
}

// Two answers are told apart: -1 when the request cannot apply to this envelope at all, and 0 when
// the envelope is fine but the position is in no slice.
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

    // -1 is before the first slice, and 3000 is the end of the last one, which is exclusive.
    for (int32_t position : {-1, 3000, 5000})
        EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, position, 1.0f), 0) << position;
    envelope.target = 0;
    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, 500, 1.0f), -1) << "no target";
    // Restored so that the next refusal can only come from the missing slice data.
    envelope.target = 7;
    ASSERT_EQ(zone->resizeSliceList(0, 0), 0);
    EXPECT_EQ(setZoneEnvelopeSliceLevel(*engine, 0, 0, 0, 500, 1.0f), -1) << "no slice data";
    expectPoints(envelope, points);
    EXPECT_FALSE(envelope.changed);
}

} // namespace
