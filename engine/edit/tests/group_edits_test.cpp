// Adding, finding and removing groups, removing zones, and the group
// settings beside them.

#include "engine/settings/preferences.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

class GroupEditsTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        // Notes each question with the locks held at that moment: the engine's lock count, plus
        // one if the slot is locked. Answers are taken from the front of the queue; with none left
        // the box says ok, so a test queues only the answers that differ.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            questions.emplace_back(text);
            locksWhenAsked.push_back(engine->lockCount() + (engine->rack().slotLockedAt(0) ? 1 : 0));
            if (answers.empty())
                return QV::GP::MessageBoxResult::ok;
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
    }
    void TearDown() override
    {
        // The program is emptied before the base class takes down the engine that owns it.
        program->reset();
        // The replacement captures this fixture, so it must not outlive it.
        QV::GP::setMessageBoxReplacement({});
        // The preferences are global; a solo mode left behind would change the next test.
        gPreferences.soloMode = 0;
        OneEngineTest::TearDown();
    }
    void addGroups(int32_t count)
    {
        for (int32_t g = 0; g < count; ++g)
            ASSERT_GE(program->addGroup(-1, nullptr, true), 0);
    }
    // Gives the zone a range of two keys, lowKey and the one above, so that a zone can be told by
    // its lowKey after its index has moved. The check is EXPECT and not ASSERT because a fatal
    // assertion cannot be used in a function that returns a value.
    int32_t addZone(int32_t group, int16_t lowKey = 0)
    {
        const int32_t index = program->addZone(group, nullptr);
        EXPECT_GE(index, 0);
        program->zone(index)->lowKey = lowKey;
        program->zone(index)->highKey = int16_t(lowKey + 1);
        return index;
    }
    // The group index of each zone in zone order, which shows in one comparison both the zones
    // that are left and the renumbering of their groups.
    std::vector<int32_t> zoneGroups()
    {
        std::vector<int32_t> out;
        for (int32_t z = 0; z < program->zoneCount(); ++z)
            out.push_back(program->zone(z)->groupIndex);
        return out;
    }
    // Names the groups "g0", "g1", ... so that their order shows.
    void nameGroups()
    {
        for (int32_t g = 0; g < program->groupCount(); ++g)
            engine->setGroupName(0, g, "g" + std::to_string(g));
    }
    std::vector<std::string> groupNames()
    {
        std::vector<std::string> out;
        for (int32_t g = 0; g < program->groupCount(); ++g)
            out.push_back(engine->groupName(0, g));
        return out;
    }
    int32_t current() const { return program->editor.activeGroupIdx; }

    BProgram* program = nullptr;
    // Answers for the coming questions, first in, first out; empty means ok.
    std::deque<int> answers;
    std::vector<std::string> questions;
    // One entry for each question, in step with questions; 0 means that nothing was locked while
    // the user was asked.
    std::vector<int32_t> locksWhenAsked;
};

TEST_F(GroupEditsTest, ANewGroupIsEditSelectedWhenEveryGroupWas)
{
    // Instrument numbers count 128 to a slot, so this is slot 5, which holds no instrument.
    EXPECT_EQ(engine->addGroup(5 * 128, -1, false), -1);

    EXPECT_EQ(engine->addGroup(0, -1, false), 0); // no groups: all were selected
    EXPECT_TRUE(program->group(0)->selectedForEdit);
    // The third group argument asks for a channel count of 2, which the new group then carries.
    EXPECT_EQ(engine->addGroup(0, 2, false), 1);
    EXPECT_TRUE(program->group(1)->selectedForEdit);
    EXPECT_EQ(program->group(1)->channelCount, 2);
    EXPECT_EQ(engine->lockCount(), 0);

    // One unflagged group is enough: group 1 is still flagged, yet the new group 2 starts
    // unflagged.
    program->group(0)->selectedForEdit = false;
    EXPECT_EQ(engine->addGroup(0, -1, false), 2);
    EXPECT_FALSE(program->group(2)->selectedForEdit);
}

TEST_F(GroupEditsTest, LookupsByNameAndIndex)
{
    addGroups(3);
    // Two groups share the name, so the lookup has to settle on the lower index, 1. It also minds
    // the case: "pad" finds nothing.
    engine->setGroupName(0, 1, "Pad");
    engine->setGroupName(0, 2, "Pad");
    EXPECT_EQ(engine->groupIndexByName(0, "Pad"), 1);
    EXPECT_EQ(engine->groupIndexByName(0, "pad"), -1);
    EXPECT_EQ(engine->groupIndexByName(3 * 128, "Pad"), -1);
    EXPECT_EQ(engine->groupName(0, 2), "Pad");
    EXPECT_EQ(engine->groupName(0, 3), "<non-existing group>");
    EXPECT_EQ(engine->groupName(7 * 128, 0), "<non-existing group>");
    // For a missing group groupNameText gives an empty text, where groupName gives a visible
    // placeholder.
    EXPECT_STREQ(engine->groupNameText(0, 1).text(), "Pad");
    EXPECT_EQ(engine->groupNameText(0, 3).length(), 0u);

    program->editor.activeGroupIdx = 2;
    // A group is current only if its instrument is too: group 2 of instrument 128 is not, although
    // the index matches.
    engine->rack().setCurrentInstrument(0);
    EXPECT_TRUE(engine->isCurrentGroup(0, 2));
    EXPECT_FALSE(engine->isCurrentGroup(0, 1));
    EXPECT_FALSE(engine->isCurrentGroup(128, 2));
}

TEST_F(GroupEditsTest, ZonesByGroupIndexListsEachGroupsZonesByLowKey)
{
    addGroups(2);
    addZone(1, 60);
    addZone(0, 40);
    addZone(1, 36);
    program->buildZonesByGroupIndex();
    // Each group opens with 100000 plus its index, followed by its zones from the lowest key up.
    // Group 1 holds zone 0 at key 60 and zone 2 at key 36, so it reads 100001, 2, 0.
    EXPECT_EQ(program->zonesByGroupIndex, (std::vector<int32_t>{100000, 1, 100001, 2, 0}));
    // The instrument refresh keeps it current.
    addZone(0, 20);
    engine->refreshInstrument(0);
    EXPECT_EQ(program->zonesByGroupIndex, (std::vector<int32_t>{100000, 3, 1, 100001, 2, 0}));
}

TEST_F(GroupEditsTest, RemoveGroupRefusals)
{
    // The results tell the refusals apart: -1 for an instrument or group that does not exist, -2
    // for the only group, -3 for a group that still has zones.
    EXPECT_EQ(engine->removeGroup(9 * 128, 0), -1);
    addGroups(1);
    EXPECT_EQ(engine->removeGroup(0, 0), -2);
    addGroups(2);
    addZone(1);
    EXPECT_EQ(engine->removeGroup(0, 3), -1);
    EXPECT_EQ(engine->removeGroup(0, 1), -3);
    EXPECT_EQ(program->groupCount(), 3);

    // Group 0 is empty and lies before both the current group and the one with the zone, so both
    // indices drop by one: current from 2 to 1, the zone's group from 1 to 0.
    program->editor.activeGroupIdx = 2;
    EXPECT_EQ(engine->removeGroup(0, 0), 0);
    EXPECT_EQ(program->groupCount(), 2);
    EXPECT_EQ(current(), 1); // the same group, one index lower
    EXPECT_EQ(zoneGroups(), (std::vector<int32_t>{0}));
    // Now the current group itself goes, and the group left at index 0 becomes current.
    EXPECT_EQ(engine->removeGroup(0, 1), 0);
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(engine->lockCount(), 0);
}

TEST_F(GroupEditsTest, RemovingAZoneRenumbersStartCriteriaAndTheMasterZone)
{
    addGroups(2);
    // Zones 0 to 3 go to group 0 and zone 4 to group 1, with low keys 0, 10, 20, 30 and 40.
    for (int32_t z = 0; z < 5; ++z)
        addZone(z == 4 ? 1 : 0, int16_t(10 * z));
    // Criterion 0 points past the zone to be removed, criterion 1 at that zone itself, and
    // criterion 2 holds a number that must not be taken for a zone.
    BParStartCriteria* criteria = program->group(1)->startCriteria;
    criteria[0].mode = BParStartCriteria::kSliceTrigger;
    criteria[0].sliceZoneIdx = 4;
    criteria[0].sliceZoneSliceIdx = 7;
    criteria[1].mode = BParStartCriteria::kSliceTrigger;
    criteria[1].sliceZoneIdx = 3;
    criteria[1].sliceZoneSliceIdx = 2;
    criteria[2].mode = BParStartCriteria::kOnKey;
    criteria[2].sliceZoneIdx = 4; // not a slice trigger: not a zone
    program->editor.masterZoneIdx = 4;
    // Overviews are cached by zone index, so a removal has to drop those whose index now means
    // another zone.
    engine->zoneOverviewCache.store(0, 4, {0.0f, 1.0f});

    // Without zone 3, references to zone 4 become 3 and keep their slice, while a reference to
    // zone 3 loses both zone and slice and reads -1.
    EXPECT_EQ(engine->removeZone(0, 3, true), 0);
    EXPECT_FALSE(engine->zoneOverviewCache.holds(0, 4)) << "zone 4 is now zone 3: its overview goes";
    // Stored for the next removal, which must leave it alone.
    engine->zoneOverviewCache.store(0, 2, {0.0f, 1.0f});
    ASSERT_EQ(program->zoneCount(), 4);
    EXPECT_EQ(program->zone(3)->lowKey, 40);
    EXPECT_EQ(criteria[0].sliceZoneIdx, 3);
    EXPECT_EQ(criteria[0].sliceZoneSliceIdx, 7);
    EXPECT_EQ(criteria[1].sliceZoneIdx, -1);
    EXPECT_EQ(criteria[1].sliceZoneSliceIdx, -1);
    EXPECT_EQ(criteria[2].sliceZoneIdx, 4);
    EXPECT_EQ(program->editor.masterZoneIdx, 3);

    // Removing the current zone leaves none; the group left empty plays
    // no channels.
    program->group(1)->channelCount = 8;
    engine->updateVoiceCapacity(1, true, true);
    const int32_t buffersBefore = engine->blockBuffers.size();
    // Zone 3 is both the master zone and the last zone of group 1.
    engine->removeZone(0, 3, false);
    EXPECT_LT(engine->blockBuffers.size(), buffersBefore) << "no voice plays eight channels any more";
    EXPECT_TRUE(engine->zoneOverviewCache.holds(0, 2)) << "an earlier zone keeps its index";
    EXPECT_EQ(program->editor.masterZoneIdx, -1);
    EXPECT_EQ(program->group(1)->zoneCount, 0);
    EXPECT_EQ(program->group(1)->channelCount, 0);
    EXPECT_EQ(engine->lockCount(), 0);
}

TEST_F(GroupEditsTest, RemovingEmptyGroupsKeepsTheCurrentGroup)
{
    addGroups(5);
    nameGroups();
    // Groups 1 and 3 stay empty. Without them the current group moves from index 4 to 2, and the
    // zones from groups 0, 2, 4 to 0, 1, 2.
    for (int32_t g : {0, 2, 4})
        addZone(g);
    program->editor.activeGroupIdx = 4;
    engine->removeEmptyGroups(0);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"g0", "g2", "g4"}));
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(zoneGroups(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(engine->instrumentDisplayCache.clearCount(), 1u) << "the current group's index changed";
    // The new empty group lies behind the current one, so its purge moves no index the display
    // depends on.
    addGroups(1);
    engine->removeEmptyGroups(0);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(engine->instrumentDisplayCache.clearCount(), 1u) << "the same index: the display stays";

    // All empty: exactly the current group stays.
    program->reset();
    addGroups(4);
    nameGroups();
    program->editor.activeGroupIdx = 2;
    engine->removeEmptyGroups(0);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"g2"}));
    EXPECT_EQ(current(), 0);
}

// A purge that takes the current group, empty and the only one flagged for
// edits, left no group flagged: a turned group knob changed nothing. The new
// current group takes the flag; flags the purge left alone stay as they are.
TEST_F(GroupEditsTest, PurgingTheOnlyEditedGroupLeavesTheNewCurrentOneEdited)
{
    // flagged lists the groups marked for edits before the purge; left and flagsLeft run in
    // parallel and describe the groups after it.
    struct Case {
        const char* what;
        int32_t current;
        std::vector<int32_t> flagged;
        std::vector<std::string> left;
        std::vector<bool> flagsLeft;
    };
    // Groups 1 and 3 are always the empty ones. In the first two cases each flagged group goes, so
    // g0, the new current group, takes the flag. In the third g2 keeps its flag and moves to index
    // 1, and g0 gets none.
    const Case cases[] = {
        {"the empty current group alone", 3, {3}, {"g0", "g2"}, {true, false}},
        {"the empty current group and an empty one", 1, {1, 3}, {"g0", "g2"}, {true, false}},
        {"an edited group that stays", 3, {2, 3}, {"g0", "g2"}, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one instrument, so each starts from an emptied one.
        program->reset();
        addGroups(4);
        nameGroups();
        for (int32_t g : {0, 2})
            addZone(g);
        // Flags are cleared first because new groups can come flagged.
        for (int32_t g = 0; g < 4; ++g)
            program->group(g)->selectedForEdit = false;
        for (int32_t g : c.flagged)
            program->group(g)->selectedForEdit = true;
        program->editor.activeGroupIdx = c.current;
        engine->removeEmptyGroups(0);
        ASSERT_EQ(groupNames(), c.left);
        std::vector<bool> flags;
        for (int32_t g = 0; g < program->groupCount(); ++g)
            flags.push_back(program->group(g)->selectedForEdit);
        EXPECT_EQ(flags, c.flagsLeft) << "current group " << current();
    }
}

TEST_F(GroupEditsTest, RemovingSelectedGroupsAsksFirstAndKeepsOneGroup)
{
    addGroups(4);
    nameGroups();
    for (int32_t g : {0, 1, 3})
        addZone(g);
    program->editor.activeGroupIdx = 1;
    for (int32_t g = 0; g < program->groupCount(); ++g)
        program->group(g)->selectedInGroupEditor = true;

    // Every group selected: all but the current one go, after the question.
    answers = {QV::GP::MessageBoxResult::cancel};
    // Group -1 stands for the selection, and false lets the question be asked. After cancel
    // nothing may have changed, the selection included, since the next call relies on it.
    engine->removeGroups(0, false, -1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "The group(s) you are trying to remove contain(s) zones.\n"
                            "Really remove group(s) and associated zone(s)?");
    // The question comes before the engine is locked; a box waiting for the user would otherwise
    // hold the lock as long as it is open.
    EXPECT_EQ(locksWhenAsked[0], 0);
    EXPECT_EQ(program->groupCount(), 4);
    EXPECT_EQ(program->zoneCount(), 3);

    // The answer queue is empty by now, so this question is answered ok. Group 1 stays as the
    // current one, and its zone now belongs to group 0.
    engine->removeGroups(0, false, -1);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"g1"}));
    EXPECT_EQ(zoneGroups(), (std::vector<int32_t>{0}));
    EXPECT_EQ(current(), 0);
    EXPECT_EQ(engine->lockCount(), 0);

    // One named group without the question: its zones go, the last group
    // stays.
    engine->removeGroups(0, true, 0);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(program->groupCount(), 1);
    EXPECT_EQ(program->zoneCount(), 0);
}

TEST_F(GroupEditsTest, RemovingTheOnlyEditedGroupLeavesTheNewCurrentOneEdited)
{
    // As the group editor leaves it after a click on a name: only the
    // current group is flagged for edits; a second one is selected too.
    struct Case {
        const char* what;
        int32_t current;
        std::vector<int32_t> selected;
        std::vector<std::string> left;
        int32_t nowCurrent;
    };
    // The current group goes along with the selected ones even if it is not selected itself: with
    // group 2 current and group 0 selected, g1 and g3 are left. In each case index 0 becomes
    // current.
    const Case cases[] = {
        {"the current group alone", 2, {}, {"g0", "g1", "g3"}, 0},
        {"the current group and a later one", 1, {3}, {"g0", "g2"}, 0},
        {"a group before the current one", 2, {0}, {"g1", "g3"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program->reset();
        addGroups(4);
        nameGroups();
        for (int32_t g = 0; g < 4; ++g) {
            addZone(g);
            // Only the group about to be removed is flagged, so afterwards a flag can only come
            // from the removal.
            program->group(g)->selectedForEdit = g == c.current;
        }
        program->editor.activeGroupIdx = c.current;
        for (int32_t g : c.selected)
            program->group(g)->selectedInGroupEditor = true;
        engine->removeGroups(0, true, -1);
        ASSERT_EQ(groupNames(), c.left);
        EXPECT_EQ(current(), c.nowCurrent);
        for (int32_t g = 0; g < program->groupCount(); ++g)
            EXPECT_EQ(program->group(g)->selectedForEdit, g == c.nowCurrent) << "group " << g;
    }
}

TEST_F(GroupEditsTest, RemovingSelectedZonesDeselectsTheRest)
{
    addGroups(1);
    for (int32_t z = 0; z < 4; ++z)
        addZone(0, int16_t(10 * z));
    // Clears selections that adding may have left, so that exactly zones 1 and 3 are removed.
    engine->deselectAllZones(0);
    program->zone(1)->editorState.selected = true;
    program->zone(3)->editorState.selected = true;
    engine->removeSelectedZones(0);
    ASSERT_EQ(program->zoneCount(), 2);
    // The low keys 0 and 20 show that the former zones 0 and 2 are the ones left.
    EXPECT_EQ(program->zone(0)->lowKey, 0);
    EXPECT_EQ(program->zone(1)->lowKey, 20);
    EXPECT_EQ(program->editor.masterZoneIdx, -1);
}

TEST_F(GroupEditsTest, MuteSoloAndRouting)
{
    addGroups(6);
    engine->setGroupSolo(0, 5, true);
    // The second solo takes over from the first: group 5 is no longer soloed. The other groups
    // become silent through effectiveMute, which is kept apart from the user's own muted flag.
    engine->setGroupSolo(0, 2, true);
    EXPECT_TRUE(program->group(2)->soloed);
    EXPECT_FALSE(program->group(5)->soloed);
    EXPECT_TRUE(program->group(0)->effectiveMute);
    EXPECT_FALSE(program->group(2)->effectiveMute);

    // With the solo gone, effectiveMute follows muted again, so only group 3 is silent.
    engine->setGroupSolo(0, 2, false);
    engine->setGroupMute(0, 3, true);
    EXPECT_TRUE(program->group(3)->muted);
    EXPECT_TRUE(program->group(3)->effectiveMute);
    EXPECT_FALSE(program->group(0)->effectiveMute);

    engine->setGroupSoloMode(0, true);
    EXPECT_TRUE(program->groupSolo);

    program->channelCount = 4;
    // Routing is kept in one table per channel count, and the edit goes to the table for the
    // instrument's own count, here 4. The call gives 1 before 3, whereas get takes them the other
    // way round.
    engine->setGroupChannelRouting(0, 1, 1, 3, 9);
    EXPECT_EQ(program->group(1)->routing.forChannels(4)->get(3, 1), 9);
    // No table belongs to a count of 0, so the edit must leave the tables for 1 to 16 channels
    // untouched.
    program->channelCount = 0;
    engine->setGroupChannelRouting(0, 1, 1, 2, 7);
    for (int32_t n = 1; n <= 16; ++n)
        EXPECT_NE(program->group(1)->routing.forChannels(n)->get(2, 1), 7);
}

} // namespace

namespace {

TEST_F(GroupEditsTest, MovingAZoneCarriesTheChannelCountAndRefusesAnotherLayout)
{
    addGroups(3);
    const int32_t z = addZone(0);
    addZone(2);
    program->group(0)->channelCount = 2;
    program->group(2)->channelCount = 1;

    // The zone comes from a group of two channels and group 2 plays one. As that group already has
    // a zone, its layout is fixed and the move is refused without a change.
    EXPECT_EQ(engine->moveZoneToGroup(0, z, 2), -1); // a mono group with zones
    EXPECT_EQ(program->zone(z)->groupIndex, 0);
    EXPECT_EQ(program->group(2)->zoneCount, 1);

    // Group 1 has no zones, so it takes over the two channels and the zone becomes its reference.
    // Group 0, now empty, falls back to no channels.
    EXPECT_EQ(engine->moveZoneToGroup(0, z, 1), 0);
    EXPECT_EQ(program->zone(z)->groupIndex, 1);
    EXPECT_EQ(program->group(1)->channelCount, 2);
    EXPECT_EQ(program->group(1)->zoneCount, 1);
    EXPECT_EQ(program->group(1)->referenceZoneIdx, z);
    EXPECT_TRUE(program->zone(z)->isReferenceZone);
    EXPECT_EQ(program->group(0)->zoneCount, 0);
    EXPECT_EQ(program->group(0)->channelCount, 0);

    // The emptied group can take a layout again: its count goes from 0 to 2.
    EXPECT_EQ(engine->moveZoneToGroup(0, z, 0), 0);
    EXPECT_EQ(program->group(0)->channelCount, 2);
    EXPECT_EQ(program->group(1)->channelCount, 0);
    EXPECT_EQ(engine->moveZoneToGroup(0, z, 7), -1);
    EXPECT_EQ(engine->lockCount(), 0);
}

TEST_F(GroupEditsTest, CopyingGroupSettingsGivesTheSettingsAndNoZones)
{
    addGroups(2);
    BGroup& source = *program->group(0);
    source.name = "Strings";
    source.volume = 0.25f;
    source.sourceMode.type = BParSrcMode::kTimeMachine;
    // Ten zones in the source and one in the target show which side loses zones: 11 before the
    // copy, 10 after it, so only the target's own zone goes.
    for (int32_t z = 0; z < 10; ++z)
        addZone(0, int16_t(z));
    addZone(1, 90);

    ASSERT_TRUE(engine->copyGroupSettings(0, 0, 1));
    // The target is looked up only after the copy, so the checks read the group that is in the
    // program then.
    const BGroup& target = *program->group(1);
    EXPECT_NE(&target, &source);
    EXPECT_EQ(target.name, "Strings");
    EXPECT_EQ(target.volume, 0.25f);
    EXPECT_EQ(target.sourceMode.type, BParSrcMode::kTimeMachine);
    EXPECT_EQ(target.zoneCount, 0);
    EXPECT_EQ(program->zoneCount(), 10);
    EXPECT_EQ(source.zoneCount, 10);
    // Refused are a copy of a group onto itself and one to a group that does not exist.
    EXPECT_FALSE(engine->copyGroupSettings(0, 0, 0));
    EXPECT_FALSE(engine->copyGroupSettings(0, 0, 5));
    EXPECT_EQ(engine->lockCount(), 0);
}

} // namespace

namespace {

// A pass of moves under the move index flags the same reference zones as
// the moves one by one, starting from a loaded instrument's flags where a
// group has two reference zones, also into a group added during the pass.
TEST_F(GroupEditsTest, MovesUnderTheMoveIndexFlagTheReferenceZonesAsWithoutIt)
{
    // A second instrument, so that both runs begin with the same fresh state.
    BProgram* other = engine->rack().createInstrument(1);
    ASSERT_NE(other, nullptr);
    // Zone 2 stays in group 1 throughout; zone 5 leaves group 1 as its
    // reference zone before zone 4 moves in.
    const std::vector<std::array<int32_t, 2>> moves{{0, 1}, {3, 2}, {5, 1}, {1, 0}, {4, 2},
                                                    {3, 3}, {0, 3}, {5, 0}, {4, 1}};
    using State = std::vector<std::array<int32_t, 3>>;
    // Runs the same setup and moves on either instrument, with or without the index, and returns
    // the state as plain numbers to compare.
    const auto run = [&moves](BProgram& p, bool indexed) {
        for (int32_t g = 0; g < 3; ++g)
            EXPECT_GE(p.addGroup(-1, nullptr, true), 0);
        for (int32_t group : {0, 1, 1, 2, 0, 1})
            EXPECT_GE(p.addZone(group, nullptr), 0);
        // As read from a file: two reference zones in group 1, none in 2.
        for (int32_t z = 0; z < p.zoneCount(); ++z)
            p.zone(z)->isReferenceZone = z == 1 || z == 2 || z == 4;
        // The optional lets one code path serve both runs and sets the index's lifetime: made
        // after the flags are in place, ended before the state is read.
        std::optional<BProgram::ZoneMoveIndex> index;
        if (indexed)
            index.emplace(p);
        for (const auto& [zone, group] : moves) {
            // A target equal to the group count asks for the next new group, which is added while
            // the index is in use.
            if (group == p.groupCount())
                EXPECT_GE(p.addGroup(-1, nullptr, true), 0);
            p.setZoneGroup(zone, group);
        }
        index.reset();
        // First a row per zone with its group, its reference flag and a filler 0, then a row per
        // group with its index, reference zone and zone count.
        State out;
        for (int32_t z = 0; z < p.zoneCount(); ++z)
            out.push_back({p.zone(z)->groupIndex, p.zone(z)->isReferenceZone ? 1 : 0, 0});
        for (int32_t g = 0; g < p.groupCount(); ++g)
            out.push_back({g, p.group(g)->referenceZoneIdx, p.group(g)->zoneCount});
        return out;
    };
    const State plain = run(*program, false);
    const State indexed = run(*other, true);
    EXPECT_EQ(indexed, plain);
    // Zone 2's flag from the file went at the first move into group 1.
    EXPECT_EQ(plain, (State{{3, 1, 0}, {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 5, 2}, {1, 4, 2}, {2, -1, 0}, {3, 0, 2}}));
    // TearDown empties only the fixture's own instrument, so this one is emptied here.
    other->reset();
}

} // namespace
