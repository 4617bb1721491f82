// The zone list beside the zone map's list view, on a real instrument of
// two groups: clicks on group markers and zone rows, and what it ignores.
#include "mapping_views_support.h"

#include "engine/model/engine.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"

#include <gtest/gtest.h>

namespace {

using QV::UIA::kMousePress;
using QV::UIA::kMouseRelease;
constexpr int32_t kListButton = 1;
constexpr int32_t kListShift = QV::UIA::KeyCode::ModShift;
// Rows 13 pixels apart: group 0, zones 0 .. 2, group 1, zone 3.
constexpr int32_t kPitch = ZoneMap::kListRowHeight + 2;

class ZoneListTest : public mappingtest::MappingViewsTest {
protected:
    void SetUp() override
    {
        MappingViewsTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NE(build({{10, 20, 1, 127}, {30, 40, 1, 127}, {50, 60, 1, 127}, {70, 80, 1, 127}}), nullptr);
        ASSERT_EQ(engine->addGroup(0, -1, false), 1);
        ASSERT_GE(engine->moveZoneToGroup(0, 3, 1), 0);
        engine->refreshInstrument(0);
        engine->deselectAllZones(0);
        list = &addView<ZoneList>("ZoneList", {0, 0, 120, 140});
        list->bind(this, &engineOf, &instrumentOf);
        list->setRowHeight(ZoneMap::kListRowHeight);
        list->addListener(&heard);
    }
    void click(int32_t row, int32_t x = 40, int32_t modifiers = 0)
    {
        press(x, row * kPitch + 5, kListButton, kMousePress, modifiers);
        press(x, row * kPitch + 5, kListButton, kMouseRelease, modifiers);
    }
    std::vector<bool> selection() const
    {
        std::vector<bool> selected;
        for (int32_t z = 0; z < program->zoneCount(); ++z)
            selected.push_back(program->zone(z)->editorState.selected);
        return selected;
    }

    ZoneList* list = nullptr;
    controlstest::NoticeRecorder<ZoneListNotice> heard;
};

TEST_F(ZoneListTest, ZoneRowsSelectAloneByCtrlOrByRangeToTheCurrentZone)
{
    click(1);
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false, false}));
    click(5, 40, QV::UIA::KeyCode::ModCtrl);
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false, true}));
    // Shift from zone 2 back to the current zone 3 (the group row between
    // is skipped): the range's last zone becomes current.
    engine->selectOnlyZone(0, 2);
    program->zone(0)->editorState.selected = true;
    click(5, 40, kListShift);
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(program->editor.masterZoneIdx, 3);
    // Shift on the current zone itself: a range of one, still current, the
    // other selections kept.
    click(5, 40, kListShift);
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(program->editor.masterZoneIdx, 3);
    EXPECT_EQ(heard.notices.size(), 4u);
}

TEST_F(ZoneListTest, GroupMarkersFoldGroupsAndTheRestIsIgnored)
{
    click(0, 4);
    EXPECT_FALSE(program->group(0)->zonesVisibleInMapListView);
    EXPECT_TRUE(program->group(1)->zonesVisibleInMapListView);
    ASSERT_EQ(heard.notices.size(), 1u);
    // Rows now: group 0, group 1, zone 3. Shift on group 1's marker folds
    // every group to its new state.
    click(1, 4, kListShift);
    EXPECT_FALSE(program->group(0)->zonesVisibleInMapListView);
    EXPECT_FALSE(program->group(1)->zonesVisibleInMapListView);
    click(1, 4, kListShift);
    EXPECT_TRUE(program->group(0)->zonesVisibleInMapListView);
    EXPECT_TRUE(program->group(1)->zonesVisibleInMapListView);
    const std::size_t told = heard.notices.size();
    // The group's name, below the last row, and a list of row height 0.
    click(0, 40);
    click(7);
    EXPECT_TRUE(program->group(0)->zonesVisibleInMapListView);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false, false}));
    list->setRowHeight(0);
    click(1);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(heard.notices.size(), told);
    auto picture = std::make_unique<QV::UIA::Picture>();
    ASSERT_TRUE(picture->resize(120, 140, true));
    picture->fill(0);
    list->draw(*picture);
    EXPECT_EQ(picture->at(60, 5), 0u) << "row height 0 draws nothing";
    list->setRowHeight(ZoneMap::kListRowHeight);
    engine->selectOnlyZone(0, 0);
    list->draw(*picture);
    EXPECT_EQ(picture->at(60, 5), ZoneList::kGroupRowColour);
    EXPECT_EQ(picture->at(110, kPitch + 5), ZoneList::kSelectedRowColour);
    EXPECT_EQ(picture->at(110, 2 * kPitch + 5), ZoneList::kZoneRowColour);
}

} // namespace
