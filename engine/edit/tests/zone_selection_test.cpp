// The mapping editor's zone selection, arrow-key navigation and nudging, and
// the automatic crossfades of overlapping zones.

#include "engine/settings/preferences.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Lays out small key and velocity maps, runs the engine's selection, movement and crossfade
// operations on them, and reads the results straight from the zones and the program's editor
// state. Tests describe zones as ranges, and makeZones turns these into groups and zones whose
// indexes follow the order of the list. The selection, the master zone, the active group and the
// group flags persist between calls, so a test clears or sets them before a step that depends on
// them. The crossfade tests reuse the same fixture and add a compact view of a zone's four fades.
struct ZoneRange {
    int16_t lowKey, highKey, lowVelocity = 1, highVelocity = 127;
    int32_t group = 0;
};

class ZoneMapTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        // The group checks after selectOnlyZone depend on this preference: choosing a zone then
        // also activates and selects its group.
        gPreferences.mapEditAutoSelectGroups = true;
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        // The program belongs to the engine's rack, so it is emptied while the base fixture still
        // holds the engine.
        program->reset();
        OneEngineTest::TearDown();
    }
    // Groups come first because a zone names its group by index. The new groups must be numbered
    // from 0, so the program has to be without groups on entry; call program->reset() before a
    // second use.
    void makeZones(int32_t groups, const std::vector<ZoneRange>& ranges)
    {
        for (int32_t g = 0; g < groups; ++g)
            ASSERT_EQ(program->addGroup(-1, nullptr, true), g);
        for (const ZoneRange& r : ranges) {
            const int32_t index = program->addZone(r.group, nullptr);
            ASSERT_GE(index, 0);
            BZone& z = *program->zone(index);
            z.lowKey = r.lowKey;
            z.highKey = r.highKey;
            z.lowVelocity = r.lowVelocity;
            z.highVelocity = r.highVelocity;
        }
        // Tests start without a selection and without a master zone, whatever adding the zones
        // left behind.
        engine->deselectAllZones(0);
    }
    BZone& zone(int32_t i) { return *program->zone(i); }
    std::vector<bool> selection()
    {
        std::vector<bool> out;
        for (int32_t z = 0; z < program->zoneCount(); ++z)
            out.push_back(zone(z).editorState.selected);
        return out;
    }
    // The index of the master zone, or -1 when there is none.
    int32_t master() const { return program->editor.masterZoneIdx; }

    BProgram* program = nullptr;
};

TEST_F(ZoneMapTest, SelectAllWithOwnGroupsOnlySelectsTheVisibleZones)
{
    makeZones(3, {{0, 10, 1, 127, 1}, {20, 30, 1, 127, 2}, {40, 50, 1, 127, 1}});
    for (int32_t g = 0; g < 3; ++g)
        program->group(g)->selectedForEdit = false;
    // Group 0 is active but owns no zone: the three zones lie in groups 1, 2 and 1. With every
    // group's flag cleared, the own-groups filter lets nothing through.
    program->editor.activeGroupIdx = 0;
    program->storedEditor.mapOwnGroupsOnly = true;

    // No zone of the active or a selected group: none selected, zone 0 master.
    engine->selectAllZones(0);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(master(), 0);

    // Drops master 0 from the previous step, so that the master of 1 below must come from the new
    // selection.
    engine->deselectAllZones(0);
    program->group(2)->selectedForEdit = true;
    engine->selectAllZones(0);
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(master(), 1);

    // With the filter off the group flags no longer matter: zones of the unselected group 1 are
    // taken too.
    program->storedEditor.mapOwnGroupsOnly = false;
    engine->deselectAllZones(0);
    engine->selectAllZones(0);
    EXPECT_EQ(selection(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(master(), 0);
}

TEST_F(ZoneMapTest, SelectOnlyAndToggleKeepTheMasterZoneAndActivateTheGroup)
{
    makeZones(2, {{0, 10}, {20, 30, 1, 127, 1}, {40, 50}});
    // Two loops of the zone get a mode, and selecting the zone must point the editor at the
    // lower-numbered one, loop 2 rather than 4.
    zone(1).loops[2].mode = 3;
    zone(1).loops[4].mode = 4;
    for (int32_t g = 0; g < 2; ++g)
        program->group(g)->selectedForEdit = g == 0;

    // Zone 1 lies in group 1 while group 0 is the selected one, so this has to move the group
    // selection as well as the zone selection.
    engine->selectOnlyZone(0, 1);
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(master(), 1);
    EXPECT_EQ(zone(1).editorState.selectedLoopIdx, 2);
    EXPECT_EQ(program->editor.activeGroupIdx, 1);
    EXPECT_TRUE(program->group(1)->selectedForEdit);
    EXPECT_FALSE(program->group(0)->selectedForEdit);

    // Adding a zone by toggling leaves the existing master in place; zone 2 is selected but does
    // not take over.
    engine->toggleZoneSelection(0, 2);
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(master(), 1);
    // Toggling off the master leaves none.
    engine->toggleZoneSelection(0, 1);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(master(), -1);
    // A zone toggled on without a master becomes it.
    engine->toggleZoneSelection(0, 0);
    EXPECT_EQ(master(), 0);
}

TEST_F(ZoneMapTest, ArrowRightTakesTheNearestHigherLowKeyThenTheNearestVelocityCentre)
{
    // The reference is zone 0 with low key 60 and velocity centre (40 + 80) / 2 = 60. Low key 66
    // beats 70, which leaves zones 2, 3 and 4 at distances 50, 0 and 5 from that centre, so zone 3
    // wins. Zone 1 would be chosen if velocity were compared before keys.
    makeZones(1, {{60, 64, 40, 80},
                  {70, 75, 1, 127},   // farther in keys
                  {66, 69, 1, 20},    // centre 10: far from 60
                  {66, 69, 50, 70},   // centre 60: the reference's
                  {66, 69, 55, 75},   // centre 65
                  {50, 59, 40, 80}}); // lower keys
    engine->selectOnlyZone(0, 0);
    EXPECT_TRUE(engine->selectNeighbourZone(0, false, +1, 0));
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_EQ(master(), 3);

    engine->selectOnlyZone(0, 0);
    // The second argument extends the selection: zone 5 is added, and both zone 0 and its role as
    // master are kept.
    EXPECT_TRUE(engine->selectNeighbourZone(0, true, -1, 0));
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false, false, false, true}));
    EXPECT_EQ(master(), 0);

    // Nothing lies below in keys from the lowest zone, nor without a master.
    engine->selectOnlyZone(0, 5);
    // A move without a target answers false and leaves the master where it was.
    EXPECT_FALSE(engine->selectNeighbourZone(0, false, -1, 0));
    EXPECT_EQ(master(), 5);
    engine->deselectAllZones(0);
    EXPECT_FALSE(engine->selectNeighbourZone(0, false, +1, 0));
}

TEST_F(ZoneMapTest, MovingAndStretchingStopAtTheEdges)
{
    struct Case {
        const char* what;
        ZoneRange start;
        bool stretch;
        int16_t keyStep, velocityStep;
        ZoneRange expected;
    };
    // A move shortens the step so that the range keeps its size: keys 120 to 125 can rise by 2 of
    // the 12, and velocities 100 to 120 by 7. Downwards, keys stop at 0 but velocities at 1, so 5
    // to 9 falls by 4. A stretch moves the upper edges alone and stops them at the lower ones, as
    // in 63 - 12 held at 60.
    const Case cases[] = {
        {"keys up", {60, 64, 10, 20}, false, 1, 0, {61, 65, 10, 20}},
        {"velocity down from 1", {60, 64, 1, 20}, false, 0, -1, {60, 64, 1, 20}},
        {"keys left from 0", {0, 4, 10, 20}, false, -1, 0, {0, 4, 10, 20}},
        {"stretch down to one key", {60, 61, 10, 20}, true, -1, 0, {60, 60, 10, 20}},
        {"stretch down at one key", {60, 60, 10, 20}, true, -1, 0, {60, 60, 10, 20}},
        {"stretch up", {60, 61, 10, 20}, true, 1, 1, {60, 62, 10, 21}},
        {"large step up stops at 127", {120, 125, 100, 120}, false, 12, 12, {122, 127, 107, 127}},
        {"large step down stops at 0 and 1", {3, 8, 5, 9}, false, -12, -12, {0, 5, 1, 5}},
        {"large stretch down never inverts", {60, 63, 10, 20}, true, -12, -30, {60, 60, 10, 10}},
    };
    // Placeholder ranges; each case writes its own values over them. Zone 1 is there to show that
    // an unselected zone is not moved.
    makeZones(1, {{0, 0}, {0, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BZone& z = zone(0);
        z.lowKey = c.start.lowKey;
        z.highKey = c.start.highKey;
        z.lowVelocity = c.start.lowVelocity;
        z.highVelocity = c.start.highVelocity;
        zone(1).lowKey = 30;
        zone(1).highKey = 40;
        engine->selectOnlyZone(0, 0);
        engine->moveSelectedZones(0, c.stretch, c.keyStep, c.velocityStep);
        EXPECT_EQ(z.lowKey, c.expected.lowKey);
        EXPECT_EQ(z.highKey, c.expected.highKey);
        EXPECT_EQ(z.lowVelocity, c.expected.lowVelocity);
        EXPECT_EQ(z.highVelocity, c.expected.highVelocity);
        // The unselected zone stays.
        EXPECT_EQ(zone(1).lowKey, 30);
        EXPECT_EQ(zone(1).highKey, 40);
    }
}

// --- Crossfades --------------------------------------------------------------

struct Fades {
    int16_t lowKey, highKey, lowVelocity, highVelocity;
    // Compares all four fades at once, so an unexpected fade on the other axis fails a test too.
    bool operator==(const Fades&) const = default;
};

class ZoneCrossfadeTest : public ZoneMapTest {
protected:
    Fades fades(int32_t i)
    {
        const BZone& z = zone(i);
        return {z.fadeLowKey, z.fadeHighKey, z.fadeLowVelo, z.fadeHighVelo};
    }
};

TEST_F(ZoneCrossfadeTest, OverlapsOnTheKeyAxis)
{
    struct Case {
        const char* what;
        std::vector<ZoneRange> zones;
        bool bothSides;
        std::vector<Fades> expected; // chosen zone 0 first
    };
    // A fade is as long as the overlap with both end keys counted: 44 to 48 is 48 - 44 + 1 = 5. A
    // chosen zone lying wholly inside another gets a low fade over its full width, 55 - 50 + 1 =
    // 6. In the last case the overlaps give 46 - 40 + 1 = 7 and 49 - 44 + 1 = 6, which together
    // exceed the 10 keys of the zone and are evened out to 5 each.
    const Case cases[] = {
        {"two overlapping zones, both sides", {{36, 48}, {44, 60}}, true, {{0, 5, 0, 0}, {5, 0, 0, 0}}},
        {"one side changes only the chosen zone", {{36, 48}, {44, 60}}, false, {{0, 5, 0, 0}, {0, 0, 0, 0}}},
        {"a zone inside the chosen one", {{36, 60}, {40, 50}}, true, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"the chosen zone inside another", {{50, 55}, {40, 60}}, false, {{6, 0, 0, 0}, {0, 0, 0, 0}}},
        {"touching zones", {{48, 59}, {60, 72}}, true, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"overlap in keys, not in velocities", {{36, 48, 1, 60}, {44, 60, 61, 127}}, true,
         {{0, 0, 0, 0}, {0, 0, 0, 0}}},
        {"fades of 7 and 6 in a width of 10 balance to 5 and 5", {{40, 49}, {30, 46}, {44, 60}}, false,
         {{5, 5, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's groups and zones; makeZones would otherwise get a group
        // index other than 0 and stop.
        program->reset();
        makeZones(1, c.zones);
        engine->autoCrossfadeZones(0, 0, false, c.bothSides);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(fades(int32_t(i)), c.expected[i]) << "zone " << i;
    }
}

TEST_F(ZoneCrossfadeTest, VelocityAxisAndOtherGroupsOnlyWhenSelectedOrActive)
{
    makeZones(3, {{36, 60, 1, 64, 0}, {36, 60, 50, 127, 1}});
    // The third argument picks the velocity axis and the fourth fades the neighbour as well.
    // Velocities 50 to 64 overlap, giving 64 - 50 + 1 = 15 on each side.
    engine->autoCrossfadeZones(0, 0, true, true);
    EXPECT_EQ(fades(0), (Fades{0, 0, 0, 15}));
    EXPECT_EQ(fades(1), (Fades{0, 0, 15, 0}));

    program->storedEditor.mapOwnGroupsOnly = true;
    program->editor.activeGroupIdx = 2;
    // Zone 1's group 1 is neither active nor selected, so it no longer counts as a neighbour. The
    // 0 shows that the chosen zone's old fade of 15 is replaced, not kept.
    engine->autoCrossfadeZones(0, 0, true, false);
    EXPECT_EQ(fades(0), (Fades{0, 0, 0, 0}));
    // This filter reads selectedInGroupEditor, whereas the select-all test sets selectedForEdit;
    // the two flags are separate.
    program->group(1)->selectedInGroupEditor = true;
    engine->autoCrossfadeZones(0, 0, true, false);
    EXPECT_EQ(fades(0), (Fades{0, 0, 0, 15}));
    // With the flag off again, being the active group must be enough by itself to bring zone 1
    // back in.
    program->group(1)->selectedInGroupEditor = false;
    program->editor.activeGroupIdx = 1;
    engine->autoCrossfadeZones(0, 0, true, false);
    EXPECT_EQ(fades(0), (Fades{0, 0, 0, 15}));

    engine->clearZoneCrossfade(0, 0, false);
    EXPECT_EQ(fades(0), (Fades{0, 0, 0, 0}));
    zone(1).fadeLowKey = 3;
    zone(1).fadeHighKey = 4;
    // The last argument runs opposite to autoCrossfadeZones: true here clears the key fades. The
    // velocity fade of 15 that stays dates from the first, two-sided call, since the one-sided
    // calls left zone 1 untouched.
    engine->clearZoneCrossfade(0, 1, true);
    EXPECT_EQ(fades(1), (Fades{0, 0, 15, 0}));
}

} // namespace
