// Slices of a zone mapped to new zones: one zone per slice before the last
// marker, clamped keys and velocities, the played range, the slice fades
// (shortened for short slices for the rest of the call, made only with a
// volume fade source), and which of the zone's envelopes come along.

#include "engine/edit/slice_mapping.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/parameters/parameter_name_maps.h"
#include "engine/samples/slice_table.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/edit/tests/parameter_names_scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Maps slices of one sampled zone onto keys and checks the zones that come out. The fixture starts
// from a program with a single zone on a 20000-frame sample. markers() lays slice markers into
// that zone, a test calls one of the engine's mapping methods, and made() and fadePositions() read
// the result. New zones are appended behind those of earlier calls, so their indexes depend on
// what a test has already mapped. The last test asks for free keys instead and changes the key
// range of the source zone from case to case.
class SliceMappingTest : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        // The rate set below turns a fade time into frames (1 ms is 44 at 44100), and the volume
        // and pan are what the mapped zones must have taken over from this zone.
        OneZoneEngineTest::SetUp();
        setUpZone("/s/loop.wav", kSliceFrames);
        engine->sampleRate = 44100.0f;
        zone->zoneVolume = 0.5f;
        zone->zonePan = -0.25f;
    }
    void markers(const std::vector<int32_t>& positions, const std::vector<int32_t>& selected = {})
    {
        // The list gets its length first, because the positions are written into its entries. An
        // ASSERT here leaves this helper but not the test that called it.
        ASSERT_EQ(zone->resizeSliceList(int32_t(positions.size()), kSliceFrames), 0);
        for (size_t i = 0; i < positions.size(); ++i)
            zone->sliceList()->entries()[i].position = positions[i];
        // Flag 4 marks a slice as selected for mapSelectedSlices(). The numbers must lie below
        // positions.size(), as nothing here checks them.
        for (int32_t s : selected)
            zone->sliceList()->entries()[s].flags |= 4;
    }
    // A zone-envelope source of the zone's group on `destination`.
    void envelopeSource(int32_t slot, int32_t destination)
    {
        BParExternalMod* s = group->externalModulators.resetSlot(slot);
        ASSERT_NE(s, nullptr);
        s->sourceType = BParExternalMod::kZoneEnvelope;
        s->targetCount = 1;
        s->targets[0].destination = destination;
    }
    // Target 2 is the volume, and an envelope without a source has a negative extModIdx. The
    // points of all matching envelopes go into one list, so a second volume envelope beside the
    // fade would lengthen it and fail the comparison.
    std::vector<int32_t> fadePositions(const BZone& z) const
    {
        std::vector<int32_t> out;
        for (const BZoneLevelEnv& e : z.envelopes)
            if (e.extModIdx >= 0 && e.target == 2)
                for (int32_t p = 0; p < e.pointCount(); ++p)
                    out.push_back(e.pointData()[p].position);
        return out;
    }
    // Zone 0 is the source zone, so new zone i of the first call sits at 1 + i.
    BZone& made(int32_t i) { return *program->zone(1 + i); }

    static constexpr int32_t kSliceFrames = 20000;
    // The new group takes its model's sources through the group record,
    // which names destinations.
    const ParameterNamesScope names_;
};

TEST_F(SliceMappingTest, EachSliceBeforeTheLastMarkerBecomesAZoneOfTheNewGroup)
{
    markers({100, 1100, 1300, 19000});
    // An assignment is low key, top edge, high key, bottom edge and slice. The edges count down
    // from velocity 127: {40, 27, 41, 127} gives a high velocity of 127 - 27 = 100 and a low one
    // of 127 - 127 = 0, raised to 1. Keys are held to 0..127, so -5..200 covers them all.
    const std::vector<SliceAssignment> assignments = {
        {-5, 0, 200, 127, 0}, {40, 27, 41, 127, 1}, {50, 127, 50, 127, 2}, {60, 0, 60, 127, 3}};
    ASSERT_EQ(engine->mapSlicesToZones(0, 0, 1.0f, 7, assignments), 0);

    ASSERT_EQ(program->groupCount(), 2);
    EXPECT_EQ(program->group(1)->name, "slices mapped");
    ASSERT_EQ(program->zoneCount(), 4) << "slice 3 has no end marker";
    struct Expected {
        int16_t lowKey, highKey, lowVelocity, highVelocity;
        int32_t start, end;
    };
    // The end is kept relative to the sample's end: a slice that stops at 1100 of 20000 frames has
    // a sampleEnd of -18900.
    const Expected expected[] = {{0, 127, 1, 127, 100, 1100 - kSliceFrames},
                                 {40, 41, 1, 100, 1100, 1300 - kSliceFrames},
                                 {50, 50, 1, 1, 1300, 19000 - kSliceFrames}};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BZone& z = made(i);
        EXPECT_EQ(z.groupIndex, 1);
        EXPECT_EQ(z.sample, sample);
        EXPECT_EQ(z.lowKey, expected[i].lowKey);
        EXPECT_EQ(z.rootKey, expected[i].lowKey);
        EXPECT_EQ(z.highKey, expected[i].highKey);
        EXPECT_EQ(z.lowVelocity, expected[i].lowVelocity);
        EXPECT_EQ(z.highVelocity, expected[i].highVelocity);
        EXPECT_EQ(z.sampleStart, expected[i].start);
        EXPECT_EQ(z.sampleEnd, expected[i].end);
        EXPECT_FLOAT_EQ(z.zoneVolume, 0.5f);
        EXPECT_FLOAT_EQ(z.zonePan, -0.25f);
    }
    // 1 ms at 44.1 kHz: 44 frames in, 264 out; the 200-frame slice fades
    // over 100 each, and so does the slice after it.
    EXPECT_EQ(fadePositions(made(0)), (std::vector<int32_t>{0, 100, 144, 836, 1100}));
    // 44 + 264 = 308 frames do not fit into 200, so both fades become 100. The fade out would then
    // begin at 1200, where the fade in ends; its point is expected 32 frames later, at 1232.
    EXPECT_EQ(fadePositions(made(1)), (std::vector<int32_t>{0, 1100, 1200, 1232, 1300}));
    // This slice has 17700 frames, room for the full fades, and still gets the shortened ones:
    // 1300 + 100 = 1400 and 19000 - 100 = 18900.
    EXPECT_EQ(fadePositions(made(2)), (std::vector<int32_t>{0, 1300, 1400, 18900, 19000}));
    const BZoneLevelEnv& fade = made(0).envelopes[0];
    // The fade's extModIdx is looked up among the sources of the new group, not those of the
    // source zone's group.
    const BParExternalMod* source = program->group(1)->externalModulators.slot(fade.extModIdx);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->sourceType, BParExternalMod::kZoneEnvelope);
    EXPECT_FLOAT_EQ(fade.pointData()[2].level, 1.0f);
    EXPECT_FLOAT_EQ(fade.pointData()[1].curve, 0.25f);
    EXPECT_EQ(group->zoneCount, 1) << "the source zone stays where it was";
}

TEST_F(SliceMappingTest, NoFadeTimeFadesOnlyThroughAVolumeSourceThatExists)
{
    markers({0, 5000, 10000});
    ASSERT_EQ(engine->mapSlicesToZones(0, 0, 0.0f, 0, {{60, 0, 60, 127, 0}}), 0);
    EXPECT_TRUE(fadePositions(made(0)).empty());

    // Source 6 drives the volume and source 7 the pan. Both go into the sliced zone's group before
    // the second call, whose new group takes them over.
    envelopeSource(6, 2);
    envelopeSource(7, 3);
    BZoneLevelEnv& volume = zone->envelopes[2];
    BZoneLevelEnv& pan = zone->envelopes[4];
    const BZoneEnvPoint points[] = {{0, 0.5f, 0.0f}, {4000, 0.1f, 0.0f}};
    ASSERT_TRUE(volume.setPoints(points, 2));
    volume.extModIdx = 6;
    volume.target = 2;
    ASSERT_TRUE(pan.setPoints(points, 2));
    pan.extModIdx = 7;
    pan.target = 3;
    ASSERT_EQ(engine->mapSlicesToZones(0, 0, 0.0f, 0, {{61, 0, 61, 127, 1}}), 0);
    // made(0) is still the zone of the first call, so the new one is taken from the end.
    const BZone& z = *program->zone(program->zoneCount() - 1);
    EXPECT_EQ(z.groupIndex, 2);
    // 5000 + 32 = 5032 and 10000 - 192 = 9808. The old volume point at 4000 is not in the list.
    EXPECT_EQ(fadePositions(z), (std::vector<int32_t>{0, 5000, 5032, 9808, 10000})) << "32 in, 192 out";
    EXPECT_EQ(z.envelopes[4].pointCount(), 2) << "the pan envelope comes along";
    EXPECT_EQ(z.envelopes[4].target, 3);
    EXPECT_EQ(z.envelopes[2].extModIdx, -1) << "the volume envelope does not";
}

TEST_F(SliceMappingTest, SelectedSlicesAndKeyListsChooseTheSlices)
{
    EXPECT_EQ(engine->mapSelectedSlices(0, 0, 1.0f, {{}}), -1) << "no slices";
    EXPECT_EQ(program->groupCount(), 1) << "nothing changed";

    markers({0, 1000, 2000, 3000, 4000}, {1, 3});
    // Two slices are selected and pair with the assignments in order: slice 1 with keys 10..12,
    // slice 3 with 20..22. The third assignment makes no zone.
    ASSERT_EQ(engine->mapSelectedSlices(0, 0, 1.0f, {{10, 0, 12, 63}, {20, 64, 22, 127}, {30, 0, 30, 127}}), 0);
    ASSERT_EQ(program->zoneCount(), 3);
    EXPECT_EQ(made(0).sampleStart, 1000);
    EXPECT_EQ(made(0).lowKey, 10);
    EXPECT_EQ(made(0).lowVelocity, 64);
    EXPECT_EQ(made(1).sampleStart, 3000);
    EXPECT_EQ(made(1).highVelocity, 63);

    // Keys pair with slices from the first on, selected or not: 60 with slice 0, 62 with slice 1,
    // which starts at frame 1000.
    ASSERT_EQ(engine->mapSlicesToKeys(0, 0, 1.0f, 3, {60, 62}), 0);
    ASSERT_EQ(program->zoneCount(), 5);
    EXPECT_EQ(program->zone(3)->lowKey, 60);
    EXPECT_EQ(program->zone(4)->highKey, 62);
    EXPECT_EQ(program->zone(4)->sampleStart, 1000);
    EXPECT_EQ(program->zone(4)->lowVelocity, 1);
    EXPECT_EQ(program->zone(4)->highVelocity, 127);
}

} // namespace

namespace {

TEST_F(SliceMappingTest, FreeSliceKeysRunTogetherClearOfEveryZoneAndMoveZonesOnlyWhenAsked)
{
    markers({0, 5000, 10000, 15000}); // three slices
    struct Case {
        int16_t low, root, high;
        int32_t firstKey;
        bool search, move, askMovable;
        std::vector<int16_t> keys;
        bool movable;
        int16_t lowAfter;
    };
    // Three slices need three adjacent keys. Above 0..123 the search finds 124, 125 and 126; above
    // 0..124 it has just 125 and 126, since it leaves out 127. Where a move is asked for, the low
    // key goes from 0 to 3 and frees 0, 1 and 2, as long as the root key leaves room.
    const Case cases[] = {
        // The sliced zone's own keys are taken: the lowest free run below it.
        {10, 60, 80, 36, true, false, true, {0, 1, 2}, false, 10},
        {0, 60, 80, 36, true, false, true, {81, 82, 83}, false, 0},
        // The last key is below 127.
        {0, 0, 123, 36, true, false, true, {124, 125, 126}, false, 0},
        {0, 0, 124, 36, true, false, true, {}, false, 0},
        // No room: the keys below the root key could make it; moving makes it.
        {0, 60, 127, 36, true, false, true, {}, true, 0},
        {0, 60, 127, 36, true, false, false, {}, false, 0},
        {0, 60, 127, 36, true, true, false, {0, 1, 2}, false, 3},
        {0, 0, 127, 36, true, false, true, {}, false, 0},
        {0, 0, 127, 36, true, true, false, {}, false, 0},
        // Without the search the keys start at the first key, zones or not.
        {0, 60, 127, 36, false, false, true, {36, 37, 38}, false, 0},
        {0, 60, 127, 125, false, false, true, {125, 126, 127}, false, 0},
        {0, 60, 127, 126, false, false, true, {}, false, 0},
    };
    for (const Case& c : cases) {
        // Set anew for each case, since a call that moves zones changes the low key.
        zone->lowKey = c.low;
        zone->rootKey = c.root;
        zone->highKey = c.high;
        // Starts as the opposite of the expected answer, so a call that never writes the flag
        // fails.
        bool movable = !c.movable;
        const std::vector<int16_t> keys =
            engine->findFreeSliceKeys(0, 0, c.firstKey, c.search, c.move, c.askMovable ? &movable : nullptr);
        const std::string where = std::to_string(c.low) + ".." + std::to_string(c.high) + " root "
                                  + std::to_string(c.root) + (c.search ? " search" : "") + (c.move ? " move" : "");
        EXPECT_EQ(keys, c.keys) << where;
        if (c.askMovable)
            EXPECT_EQ(movable, c.movable) << where;
        EXPECT_EQ(zone->lowKey, c.lowAfter) << where;
        EXPECT_EQ(zone->highKey, c.high) << where;
    }
}

} // namespace
