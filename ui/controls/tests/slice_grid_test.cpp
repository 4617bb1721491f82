// The slice grid over a real engine's zone in grid mode (slices at 0,
// 12,000, 24,000 and 36,000 and the end slice at 48,000, 100 frames a
// pixel): adding with the right button, moving a marker, the region
// selection with Control, the drag-out of "dropFormatSlice" past its
// threshold to a drop target, the end slice without a marker, and a move
// the engine refuses.
#include "sample_view_test_support.h"

#include "ui/controls/slice_grid.h"

#include "app/ui_class_registry.h"

#include "engine/samples/slice_table.h"

#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/frame.h"
#include "ui/window/drag_drop.h"

#include "platform/headless/headless_services.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using sampleviewtest::SampleViewTest;
namespace pw = platform::window;

using sampleviewtest::kBackground;

// A control that takes slice drags and counts the drops that carry one.
class SliceDropTarget : public QV::QGL::Control {
public:
    class Receiver : public QV::UIA::EventTarget {
    public:
        explicit Receiver(SliceDropTarget& owner) : owner_(owner) {}
        bool handleEvent(int32_t code, intptr_t data) override { return owner_.take(code, data); }

    private:
        SliceDropTarget& owner_;
    };
    SliceDropTarget() : receiver(*this) {}
    ~SliceDropTarget() override { QV::UIA::forgetDropTarget(&receiver); }
    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (code == QV::UIA::kDragOverEvent && data) {
            auto& drag = *reinterpret_cast<QV::UIA::DragDropData*>(data);
            if (drag.hasInternalData(SampleEditorDropData::type())) {
                drag.acceptDrop(&receiver, pw::DROPEFFECT_COPY);
                ++overs;
                return true;
            }
        }
        return take(code, data) || Control::handleEvent(code, data);
    }
    bool take(int32_t code, intptr_t data)
    {
        if (code != QV::UIA::kDropEvent || !data)
            return false;
        const auto& drag = *reinterpret_cast<const QV::UIA::DragDropData*>(data);
        drops += drag.hasInternalData(SampleEditorDropData::type()) ? 1 : 0;
        return true;
    }

    Receiver receiver;
    int32_t overs = 0;
    int32_t drops = 0;
};

class SliceGridTest : public SampleViewTest {
protected:
    void SetUp() override
    {
        SampleViewTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        build(48000);
        form->setSize(500, 100);
        zone->gridMode = BZone::kGridModeAuto;
        ASSERT_EQ(zone->resizeSliceList(5, 48000), 0);
        BSliceEntry* e = zone->sliceList()->entries();
        const int32_t positions[5] = {0, 12000, 24000, 36000, 48000};
        for (int32_t i = 0; i < 5; ++i) {
            e[i].position = positions[i];
            e[i].value = float(positions[i]);
        }
        auto made = std::make_unique<SliceGrid>();
        made->setEditOps(&ops);
        bind(made->binding);
        grid = &add(std::move(made), {0, 0, 480, 30});
        heard.onEvent = [this](int32_t, intptr_t data) {
            if (data)
                notices.push_back(*reinterpret_cast<const WaveNotice*>(data));
        };
    }
    std::vector<int32_t> positions() const
    {
        std::vector<int32_t> out;
        const BSliceList& list = *zone->sliceList();
        for (int32_t i = 0; i < list.count(); ++i)
            out.push_back(list.entries()[i].position);
        return out;
    }
    int32_t flags(int32_t slice) const { return zone->sliceList()->entries()[slice].flags; }

    SliceGrid* grid = nullptr;
    std::vector<WaveNotice> notices;
};

TEST_F(SliceGridTest, ARightClickOnTheFirstMarkerAddsAndOnALaterOneRemoves)
{
    move(2, 3);
    ASSERT_EQ(grid->hoveredMarker(), 0);
    EXPECT_TRUE(press(2, 3, graphtest::kRight));
    EXPECT_TRUE(release(2, 3, graphtest::kRight));
    // A slice at 2 × 100 frames, marked as placed by hand.
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 200, 12000, 24000, 36000, 48000}));
    EXPECT_EQ(flags(1) & SliceGrid::kEditedFlag, SliceGrid::kEditedFlag);
    EXPECT_EQ(flags(0) & SliceGrid::kEditedFlag, 0);
    // Marking the new slice and adding it each mark the instrument changed.
    EXPECT_EQ(ops.calls("instrumentChanged"), (std::vector<std::string>{"instrumentChanged 6 0 0", "instrumentChanged 6 0 0"}));
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().kind, SliceGrid::kAddedOrRemovedNotice);
    EXPECT_EQ(notices.back().x, 200);

    move(241, 3);
    ASSERT_EQ(grid->hoveredMarker(), 3);
    EXPECT_TRUE(press(241, 3, graphtest::kRight));
    EXPECT_TRUE(release(241, 3, graphtest::kRight));
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 200, 12000, 36000, 48000}));
    // Below the top strip a right press is not taken.
    EXPECT_FALSE(press(300, 20, graphtest::kRight));
}

TEST_F(SliceGridTest, PressingAndReleasingAtOneXMovesTheSliceThereUnmarked)
{
    move(121, 3);
    ASSERT_EQ(grid->hoveredMarker(), 1);
    EXPECT_TRUE(press(121, 3));
    EXPECT_EQ(grid->mode(), SliceGrid::kDragging);
    EXPECT_TRUE(release(121, 3));
    EXPECT_EQ(positions()[1], 12100);
    EXPECT_EQ(flags(1) & SliceGrid::kEditedFlag, 0);
    EXPECT_EQ(grid->mode(), SliceGrid::kNormal);

    // A drag to another x moves it live, then finally, and marks it.
    move(121, 3);
    EXPECT_TRUE(press(121, 3));
    move(150, 3);
    EXPECT_EQ(positions()[1], 15000);
    EXPECT_TRUE(release(160, 3));
    EXPECT_EQ(positions()[1], 16000);
    EXPECT_EQ(flags(1) & SliceGrid::kEditedFlag, SliceGrid::kEditedFlag);
    EXPECT_EQ(ops.calls("moveSlice"), (std::vector<std::string>{"moveSlice 1 12100 0", "moveSlice 1 15000 1",
                                                                "moveSlice 1 16000 0"}));
}

TEST_F(SliceGridTest, AMarkerDragWhoseMouseIsTakenIsStoredWhereItWasAndMarked)
{
    // A menu or a dialog taking the mouse mid-drag: the slice is stored
    // final where the drag had moved it, marked placed by hand with the
    // instrument changed, and later moves over the grid move nothing.
    move(121, 3);
    ASSERT_TRUE(press(121, 3));
    move(150, 3);
    ops.log.clear();
    form->releaseCapture();
    EXPECT_EQ(grid->mode(), SliceGrid::kNormal);
    EXPECT_EQ(ops.calls("moveSlice"), (std::vector<std::string>{"moveSlice 1 15000 0"}));
    EXPECT_EQ(ops.calls("instrumentChanged"), (std::vector<std::string>{"instrumentChanged 6 0 0"}));
    EXPECT_EQ(flags(1) & SliceGrid::kEditedFlag, SliceGrid::kEditedFlag);
    move(200, 3);
    EXPECT_EQ(positions()[1], 15000);
}

TEST_F(SliceGridTest, AnEngineRefusalLeavesTheTableAndStillRedrawsAndNotifies)
{
    // Slice 1 pushed within 32 frames of slice 2: the engine keeps the gap.
    move(121, 3);
    EXPECT_TRUE(press(121, 3));
    notices.clear();
    EXPECT_TRUE(release(240, 3));
    EXPECT_EQ(positions()[1], 24000 - 32);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front().kind, SliceGrid::kMovedNotice);
    EXPECT_EQ(notices.front().value, 1);
    // The first slice cannot be removed: the table stays, the notice comes.
    grid->setMode(SliceGrid::kRemove);
    move(1, 3);
    notices.clear();
    EXPECT_TRUE(press(1, 3));
    EXPECT_EQ(positions().front(), 0);
    EXPECT_EQ(positions().size(), 5u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, SliceGrid::kAddedOrRemovedNotice);
}

TEST_F(SliceGridTest, TheEndSliceHasNoMarkerAndCannotBeHovered)
{
    grid->setRect({0, 0, 490, 30});
    EXPECT_EQ(grid->markerAt(480, 3), -1);
    EXPECT_EQ(grid->markerAt(360, 3), 3);
    EXPECT_EQ(grid->markerAt(360, 8), -1) << "below the hit rows";
    const auto picture = render(kBackground);
    // Markers are lines down to the bottom less 11 rows, topped by a flag.
    EXPECT_NE(picture->at(360, 10), kBackground);
    EXPECT_EQ(picture->at(480, 10), kBackground);
    EXPECT_EQ(picture->at(364, 0), picture->at(360, 10)) << "the flag's top row is 5 pixels wide";
    EXPECT_EQ(picture->at(365, 0), kBackground);
}

TEST_F(SliceGridTest, ControlOnASelectedRegionDeselectsItAndTheNoticeCarriesMinusOne)
{
    grid->showSelection = true;
    EXPECT_TRUE(press(60, 15));
    EXPECT_TRUE(release(60, 15));
    EXPECT_EQ(flags(0) & SliceGrid::kSelectedFlag, SliceGrid::kSelectedFlag);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back().kind, SliceGrid::kRegionNotice);
    EXPECT_EQ(notices.back().value, 0);
    EXPECT_TRUE(press(60, 15, graphtest::kLeft, graphtest::kCtrl));
    EXPECT_TRUE(release(60, 15));
    EXPECT_EQ(flags(0) & SliceGrid::kSelectedFlag, 0);
    EXPECT_EQ(notices.back().kind, SliceGrid::kRegionNotice);
    EXPECT_EQ(notices.back().value, -1);
    // Shift extends the selection from region 0 to region 2.
    EXPECT_TRUE(press(60, 15));
    EXPECT_TRUE(release(60, 15));
    EXPECT_TRUE(press(300, 15, graphtest::kLeft, graphtest::kShift));
    EXPECT_TRUE(release(300, 15));
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(flags(i) & SliceGrid::kSelectedFlag, SliceGrid::kSelectedFlag) << i;
    const auto picture = render(kBackground);
    EXPECT_NE(picture->at(200, 15), kBackground) << "selected regions are filled";
    EXPECT_EQ(picture->at(400, 15), kBackground);
}

// The lock and remove buttons act on markers only: a press between
// markers still picks the slice, so that it can be dragged out.
TEST_F(SliceGridTest, WithTheLockOrRemoveButtonDownARegionPressStillSelectsTheSlice)
{
    grid->showSelection = true;
    for (const int32_t mode : {int32_t(SliceGrid::kToggleEdited), int32_t(SliceGrid::kRemove)}) {
        SCOPED_TRACE(mode);
        zone->sliceList()->entries()[1].flags = 0;
        grid->setMode(mode);
        move(180, 15);
        EXPECT_TRUE(press(180, 15));
        EXPECT_TRUE(grid->dragOutArmed());
        EXPECT_TRUE(release(180, 15));
        EXPECT_EQ(flags(1) & SliceGrid::kSelectedFlag, SliceGrid::kSelectedFlag);
        EXPECT_EQ(flags(1) & SliceGrid::kEditedFlag, 0) << "no marker was pressed";
        EXPECT_EQ(positions().size(), 5u) << "no marker was removed";
    }
}

TEST_F(SliceGridTest, ARegionDragStartsBeyondFivePixelsAndReachesADropTarget)
{
    registerDropFormats();
    ASSERT_NE(SampleEditorDropData::type(), 0);
    grid->showSelection = true;
    auto target = std::make_unique<SliceDropTarget>();
    target->setRect({0, 40, 480, 80});
    SliceDropTarget& drop = static_cast<SliceDropTarget&>(*form->addControl(std::move(target)));
    QV::QGL::FormManager manager;
    manager.setResourceManager(&resources);
    manager.addForm(*form, -1, true);
    QV::QGL::Window<QV::UIA::PopupWindow> frame(nullptr, &manager);
    ASSERT_TRUE(qgl_test::openDropFrame(frame, backend, 480, 300));
    backend.headlessDragDrop().script({{platform::headless::DragInput::Kind::Move, {100, 60}, pw::MK_LBUTTON},
                                       {platform::headless::DragInput::Kind::Release, {}, 0}});

    EXPECT_TRUE(press(60, 15));
    EXPECT_TRUE(grid->dragOutArmed());
    move(65, 15);
    move(60, 20);
    EXPECT_TRUE(grid->dragOutArmed()) << "5 pixels start no drag";
    EXPECT_EQ(drop.drops, 0);
    move(66, 15);
    EXPECT_FALSE(grid->dragOutArmed());
    EXPECT_EQ(drop.overs, 1);
    EXPECT_EQ(drop.drops, 1);
    release(66, 15);
    manager.removeForm(*form, false);
}

} // namespace
