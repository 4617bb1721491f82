// Scrollable panes (clamping, redraws, bar policies, the wheel, thumbs, arrow
// buttons, scrollable forms), lists (cells under points, row data, selection,
// what listeners may do, ensure-visible, the resource part) and trees.
#include "control_bytes_support.h"
#include "toolkit_test_support.h"

#include "ui/toolkit/list_control.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/tree_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

namespace {

using namespace QV::QGL;
using qgl_test::Recorder;

// A pane that counts its lay-outs and redraws.
class CountingPane : public DETAIL::ScrollablePane {
public:
    void layout() override { ++layouts; }
    void paneRedraw() override { ++redraws; }
    using ScrollablePane::handlePaneEvent;
    int32_t layouts = 0;
    int32_t redraws = 0;
};

class ListControlsTest : public qgl_test::ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        ASSERT_TRUE(resources.open(900, 900));
        form->setResourceManager(&resources);
        form->setSize(400, 300);
        form->open();
    }
    void TearDown() override
    {
        form.reset();
        ToolkitTest::TearDown();
    }
    void press(int32_t x, int32_t y, int32_t modifiers = 0)
    {
        QV::UIA::MouseButtonEventData m{x, y, modifiers, QV::UIA::MouseButton::Left, QV::UIA::kMousePress};
        form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
        m.action = QV::UIA::kMouseRelease;
        form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
    }
    // 3 rows of 16 pixels, columns of 50 and 70 with a gap of 2, no
    // header, no margins.
    ListControl2* addList(const Rect& rect = {0, 0, 300, 200})
    {
        auto list = std::make_unique<ListControl2>();
        list->setRect(rect);
        list->setMargins(0, 0, 0, 0);
        list->setHeaderHidden(true);
        list->setColumnCount(2);
        list->setColumnWidth(0, 50);
        list->setColumnWidth(1, 70);
        list->setRowHeight(16);
        for (int i = 0; i < 3; ++i) {
            const int32_t row = list->addRow();
            list->setCellText(row, 0, "row " + std::to_string(i));
            list->setCellText(row, 1, "second " + std::to_string(i));
        }
        auto* added = static_cast<ListControl2*>(form->addControl(std::move(list)));
        added->addListener(&heard);
        return added;
    }

    ResourceManager resources;
    std::unique_ptr<Form> form = std::make_unique<Form>();
    Recorder heard;
};

// --- Panes -------------------------------------------------------------------------------

TEST_F(ListControlsTest, PaneClampsScrollsAndRedrawsOnlyOnChange)
{
    CountingPane pane;
    pane.setMargins(0, 0, 0, 0);
    pane.setVerticalScrollbarPolicy(DETAIL::ScrollablePane::kNever);
    pane.setHorizontalScrollbarPolicy(DETAIL::ScrollablePane::kNever);
    pane.setViewRect({0, 0, 300, 200});
    pane.setContentSize(300, 1000);
    const struct {
        PanePoint asked;
        bool noClamp;
        PanePoint landed;
    } cases[] = {
        {{0, -900}, false, {0, -800}},
        {{0, -900}, true, {0, -900}},
        {{0, 50}, false, {0, 0}},
        {{-40, -100}, false, {0, -100}}, // the width fits: x stays 0
    };
    for (const auto& c : cases) {
        pane.scrollTo(c.asked, c.noClamp);
        EXPECT_EQ(pane.scrollOffset(), c.landed) << c.asked.y << (c.noClamp ? " no clamp" : "");
    }
    const int32_t redraws = pane.redraws;
    const int32_t layouts = pane.layouts;
    EXPECT_FALSE(pane.scrollTo({0, -100}));
    EXPECT_TRUE(pane.scrollTo({0, -200}));
    EXPECT_FALSE(pane.scrollTo({0, -200}));
    EXPECT_EQ(pane.redraws, redraws + 1);
    EXPECT_EQ(pane.layouts, layouts + 1);
    // Content that fits clamps to 0.
    pane.setContentSize(200, 150);
    EXPECT_EQ(pane.scrollOffset(), (PanePoint{0, 0}));
    EXPECT_FALSE(pane.scrollBy(0, -50));

    // The wheel scrolls a step per notch (Shift: sideways); mode 0 not.
    pane.setContentSize(600, 1000);
    QV::UIA::WheelEventData wheel{10, 10, 0, -120, 1};
    EXPECT_TRUE(pane.handlePaneEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&wheel)));
    EXPECT_EQ(pane.scrollOffset(), (PanePoint{0, -DETAIL::ScrollablePane::kWheelStep}));
    wheel.modifiers = QV::UIA::KeyCode::ModShift;
    pane.handlePaneEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&wheel));
    EXPECT_EQ(pane.scrollOffset().x, -DETAIL::ScrollablePane::kWheelStep);
    // Ctrl leaves the wheel to the content (a zoom there), in either mode.
    wheel.modifiers = QV::UIA::KeyCode::ModCtrl;
    EXPECT_FALSE(pane.handlePaneEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&wheel)));
    EXPECT_EQ(pane.scrollOffset(), (PanePoint{-DETAIL::ScrollablePane::kWheelStep, -DETAIL::ScrollablePane::kWheelStep}));
    wheel.modifiers = QV::UIA::KeyCode::ModShift;
    pane.setWheelMode(0);
    EXPECT_FALSE(pane.handlePaneEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&wheel)));
}

TEST_F(ListControlsTest, PaneBarsFollowTheirPoliciesAndThumbsDrag)
{
    CountingPane pane;
    pane.setViewRect({0, 0, 300, 200});
    pane.setContentSize(280, 1000);
    EXPECT_EQ(pane.margins(), (std::array<int32_t, 4>{3, 3, 3, 3}));
    const struct {
        int32_t vertical;
        int32_t horizontal;
        bool vShown;
        bool hShown;
    } cases[] = {
        {DETAIL::ScrollablePane::kNever, DETAIL::ScrollablePane::kNever, false, false},
        {DETAIL::ScrollablePane::kWhenNeeded, DETAIL::ScrollablePane::kWhenNeeded, true, false},
        {DETAIL::ScrollablePane::kAlways, DETAIL::ScrollablePane::kAlways, true, true},
        {DETAIL::ScrollablePane::kNever, DETAIL::ScrollablePane::kAlways, false, true},
    };
    for (const auto& c : cases) {
        pane.setVerticalScrollbarPolicy(c.vertical);
        pane.setHorizontalScrollbarPolicy(c.horizontal);
        EXPECT_EQ(pane.verticalBarShown(), c.vShown) << c.vertical << c.horizontal;
        EXPECT_EQ(pane.horizontalBarShown(), c.hShown) << c.vertical << c.horizontal;
        const Rect client = pane.clientRect();
        EXPECT_EQ(client.right, 297 - (c.vShown ? pane.scrollbarThickness() : 0));
        EXPECT_EQ(client.bottom, 197 - (c.hShown ? pane.scrollbarThickness() : 0));
    }
    // Content that fits shows no bar when needed only.
    pane.setVerticalScrollbarPolicy(DETAIL::ScrollablePane::kWhenNeeded);
    pane.setHorizontalScrollbarPolicy(DETAIL::ScrollablePane::kWhenNeeded);
    pane.setContentSize(100, 100);
    EXPECT_FALSE(pane.verticalBarShown());
    // Dragging the thumb to the track's end scrolls to the content's end.
    pane.setContentSize(100, 1000);
    ASSERT_TRUE(pane.verticalBarShown());
    QV::UIA::MouseButtonEventData grab{290, 8, 0, 1, QV::UIA::kMousePress};
    EXPECT_TRUE(pane.handlePaneEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&grab)));
    EXPECT_TRUE(pane.isDragTracking());
    QV::UIA::MouseEventData move{290, 400, 0};
    pane.handlePaneEvent(QV::UIA::kMouseDragMoveEvent, reinterpret_cast<intptr_t>(&move));
    EXPECT_EQ(pane.scrollOffset().y, pane.lowestOffset().y);
    grab.action = QV::UIA::kMouseRelease;
    pane.handlePaneEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&grab));
    EXPECT_FALSE(pane.isDragTracking());
}

// A list's header row is a content inset: it stays put while the rows scroll
// under it. The thumb shows the share of the rows the view has room for
// below it, and a press on the track pages by that room, not by the header
// too (a one-row view of two rows showed a thumb filling its track).
TEST_F(ListControlsTest, AThumbAndATrackPageCountOnlyTheRoomBetweenTheContentInsets)
{
    CountingPane pane;
    pane.setMargins(0, 0, 0, 0);
    pane.setVerticalScrollbarPolicy(DETAIL::ScrollablePane::kAlways);
    pane.setHorizontalScrollbarPolicy(DETAIL::ScrollablePane::kAlways);
    pane.setViewRect({0, 0, 300, 250});
    const int32_t t = pane.scrollbarThickness();
    // Room for 200 of 1000 rows' pixels under a header of 50 - t, and for
    // 200 of 800 columns' pixels right of an inset of 100 - t: the thumbs
    // are a fifth of the vertical track and a quarter of the horizontal one.
    pane.setContentInsets(100 - t, 50 - t, 0, 0);
    pane.setContentSize(800, 1000);
    const int32_t vThumb = (250 - t) / 5;
    const int32_t hThumb = (300 - t) / 4;
    const auto press = [&](int32_t x, int32_t y) {
        QV::UIA::MouseButtonEventData m{x, y, 0, 1, QV::UIA::kMousePress};
        EXPECT_TRUE(pane.handlePaneEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m)));
        const bool held = pane.isDragTracking();
        m.action = QV::UIA::kMouseRelease;
        pane.handlePaneEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
        return held;
    };
    const int32_t barX = 300 - t / 2;
    const int32_t barY = 250 - t / 2;
    EXPECT_TRUE(press(barX, vThumb - 3)) << "the vertical thumb's end";
    EXPECT_TRUE(press(hThumb - 3, barY)) << "the horizontal thumb's end";
    EXPECT_EQ(pane.scrollOffset(), (PanePoint{0, 0}));
    // Just past the thumbs' ends the tracks page by the room, no more.
    EXPECT_FALSE(press(barX, vThumb + 3));
    EXPECT_EQ(pane.scrollOffset().y, -200) << "a page is the rows' room";
    EXPECT_FALSE(press(hThumb + 3, barY));
    EXPECT_EQ(pane.scrollOffset().x, -200) << "a page is the columns' room";
}

// Arrow buttons (style 2) sit at both ends of each bar, square, the track
// between them; a press on one scrolls a step towards its end, held to the
// content. Style 0 has none, and the track spans the bar.
TEST_F(ListControlsTest, PaneArrowButtonsEndTheBarsAndScrollAStep)
{
    CountingPane pane;
    pane.setMargins(0, 0, 0, 0);
    pane.setVerticalScrollbarPolicy(DETAIL::ScrollablePane::kAlways);
    pane.setHorizontalScrollbarPolicy(DETAIL::ScrollablePane::kAlways);
    pane.setViewRect({0, 0, 300, 200});
    pane.setContentSize(1000, 1000);
    EXPECT_TRUE(pane.upButton().isEmpty());
    EXPECT_TRUE(pane.rightButton().isEmpty());
    pane.setScrollbarButtonStyle(DETAIL::ScrollablePane::kArrowButtons);
    const int32_t t = pane.scrollbarThickness();
    EXPECT_EQ(pane.upButton(), (Rect{300 - t, 0, 300, t}));
    EXPECT_EQ(pane.downButton(), (Rect{300 - t, 200 - 2 * t, 300, 200 - t}));
    EXPECT_EQ(pane.leftButton(), (Rect{0, 200 - t, t, 200}));
    EXPECT_EQ(pane.rightButton(), (Rect{300 - 2 * t, 200 - t, 300 - t, 200}));

    constexpr int32_t step = DETAIL::ScrollablePane::kArrowStep;
    const auto pressOn = [&](const Rect& r) {
        QV::UIA::MouseButtonEventData m{(r.left + r.right) / 2, (r.top + r.bottom) / 2, 0, QV::UIA::MouseButton::Left,
                                        QV::UIA::kMousePress};
        return pane.handlePaneEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
    };
    const struct {
        const char* what;
        Rect button;
        PanePoint landed;
    } presses[] = {
        {"up at the top", pane.upButton(), {0, 0}},
        {"down", pane.downButton(), {0, -step}},
        {"down again", pane.downButton(), {0, -2 * step}},
        {"up", pane.upButton(), {0, -step}},
        {"right", pane.rightButton(), {-step, -step}},
        {"left", pane.leftButton(), {0, -step}},
        {"left at the start", pane.leftButton(), {0, -step}},
    };
    for (const auto& p : presses) {
        EXPECT_TRUE(pressOn(p.button)) << p.what;
        EXPECT_EQ(pane.scrollOffset(), p.landed) << p.what;
    }
    EXPECT_FALSE(pane.isDragTracking()) << "a button is no thumb";
    // The thumb dragged to the track's end, short of the down button, still
    // reaches the content's end.
    pane.scrollTo({0, 0});
    QV::UIA::MouseButtonEventData grab{300 - t / 2, t + 2, 0, QV::UIA::MouseButton::Left, QV::UIA::kMousePress};
    ASSERT_TRUE(pane.handlePaneEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&grab)));
    ASSERT_TRUE(pane.isDragTracking()) << "the thumb starts below the up button";
    QV::UIA::MouseEventData move{300 - t / 2, 200, 0};
    pane.handlePaneEvent(QV::UIA::kMouseDragMoveEvent, reinterpret_cast<intptr_t>(&move));
    EXPECT_EQ(pane.scrollOffset().y, pane.lowestOffset().y);
    grab.action = QV::UIA::kMouseRelease;
    pane.handlePaneEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&grab));
}

TEST_F(ListControlsTest, ScrollableFormShiftsItsControlsByTheOffset)
{
    auto pane = std::make_unique<ScrollableForm>();
    pane->setSize(100, 100);
    pane->setVerticalScrollbarPolicy(DETAIL::ScrollablePane::kNever);
    pane->setContentSize(100, 400);
    auto* label = qgl_test::addLabel(*pane, 5, {10, 300, 60, 320});
    pane->open();
    pane->scrollTo({0, -250});
    EXPECT_EQ(pane->scrollOffset().y, -250);
    // A press at view (20, 60) lands on content (20, 310).
    QV::UIA::MouseButtonEventData m{20, 60, 0, 1, QV::UIA::kMousePress};
    EXPECT_TRUE(pane->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m)));
    ASSERT_FALSE(label->events.empty());
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(100, 100, true));
    picture.fill(0xFF000000u);
    pane->draw(picture);
    EXPECT_EQ(picture.at(10, 50), 0xFF8090A0u); // the label's frame at 300 - 250
    pane->validate();
    label->invalidate();
    QV::GP::Region region;
    pane->collectUpdateRegion(region);
    EXPECT_TRUE(region.rectIn({10, 50, 60, 70}) != QV::GP::Region::kOutside);
    pane->close();
}

// The bars' pictures are taken while the form is open, as its controls'
// are: closing gives them back, opening again takes them once more, and a
// form destroyed open leaves no use behind.
TEST_F(ListControlsTest, AScrollableFormHoldsItsBarPicturesOnlyWhileOpen)
{
    PictureEntry& thumb = *resources.pictures().entry(448);
    PictureEntry& track = *resources.pictures().entry(353);
    const uint32_t thumbBefore = thumb.useCount();
    const uint32_t trackBefore = track.useCount();
    auto pane = std::make_unique<ScrollableForm>();
    pane->setResourceManager(&resources);
    pane->setSize(100, 100);
    pane->setVerticalThumbPicture(448);
    pane->setVerticalTrackPicture(353);
    for (int32_t round = 0; round < 3; ++round) {
        pane->open();
        EXPECT_EQ(thumb.useCount(), thumbBefore + 1) << round;
        EXPECT_EQ(track.useCount(), trackBefore + 1) << round;
        pane->close();
        EXPECT_EQ(thumb.useCount(), thumbBefore) << round;
        EXPECT_EQ(track.useCount(), trackBefore) << round;
    }
    pane->open();
    pane.reset();
    EXPECT_EQ(thumb.useCount(), thumbBefore);
    EXPECT_EQ(track.useCount(), trackBefore);
}

TEST_F(ListControlsTest, AHoveredSwitchOfAScrollableFormLosesItsHoverWhereverThePointerGoes)
{
    // The pointer leaving the window is reported at a point outside the
    // view; a move onto the scroll bar lies outside it too.
    const struct {
        int32_t code;
        QV::UIA::MouseEventData at;
    } exits[] = {
        {QV::UIA::kMouseLeaveEvent, {-5, 40, 0}},
        {QV::UIA::kMouseLeaveEvent, {30, 40, 0}},
        {QV::UIA::kMouseMoveEvent, {95, 40, 0}}, // on the bar
    };
    for (const auto& exit : exits) {
        ScrollableForm pane;
        pane.setSize(100, 100);
        pane.setVerticalScrollbarPolicy(DETAIL::ScrollablePane::kAlways);
        pane.setContentSize(100, 400);
        auto owned = std::make_unique<SwitchControl>();
        SwitchControl* button = owned.get();
        button->setRect({10, 30, 60, 50});
        pane.addControl(std::move(owned));
        pane.open();
        QV::UIA::MouseEventData on{20, 40, 0};
        pane.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&on));
        ASSERT_EQ(button->hoverCount(), 1);
        QV::UIA::MouseEventData at = exit.at;
        pane.handleEvent(exit.code, reinterpret_cast<intptr_t>(&at));
        EXPECT_EQ(button->hoverCount(), 0) << exit.code << " at " << at.x;
        pane.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&on));
        EXPECT_EQ(button->hoverCount(), 1) << "coming back hovers it again";
        pane.close();
    }
}

// Rows of switches scrolled by the wheel under a pointer at rest: the hover
// moves to the switch now under the pointer instead of staying on the one
// that scrolled away from it.
TEST_F(ListControlsTest, AWheelScrollMovesTheHoverToTheSwitchNowUnderThePointer)
{
    ScrollableForm pane;
    pane.setSize(100, 100);
    pane.setVerticalScrollbarPolicy(DETAIL::ScrollablePane::kAlways);
    pane.setContentSize(100, 400);
    std::vector<SwitchControl*> rows;
    for (int32_t i = 0; i < 8; ++i) {
        auto owned = std::make_unique<SwitchControl>();
        owned->setRect({10, i * 48, 60, i * 48 + 40});
        rows.push_back(owned.get());
        pane.addControl(std::move(owned));
    }
    pane.open();
    QV::UIA::MouseEventData on{20, 20, 0};
    pane.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&on));
    ASSERT_EQ(rows[0]->hoverCount(), 1);
    // One notch towards the user scrolls one row's height of 48 pixels.
    QV::UIA::WheelEventData wheel;
    wheel.x = 20;
    wheel.y = 20;
    wheel.delta = -120;
    ASSERT_TRUE(pane.handleEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&wheel)));
    ASSERT_EQ(pane.scrollOffset().y, -48);
    EXPECT_EQ(rows[0]->hoverCount(), 0) << "the row that scrolled away keeps its hover look";
    EXPECT_EQ(rows[1]->hoverCount(), 1) << "the row now under the pointer";
    // Scrolled to the gap between two rows: nothing is hovered.
    wheel.delta = -55;
    pane.handleEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&wheel));
    ASSERT_EQ(pane.scrollOffset().y, -70);
    EXPECT_EQ(rows[1]->hoverCount(), 0);
    EXPECT_EQ(rows[0]->hoverCount() + rows[2]->hoverCount(), 0);
    pane.close();
}

// A scrollable form's thumb held and let go outside the form (over another
// control of the window, or off it) ends the drag: the release reaches the
// form however far the pointer went, and later moves scroll nothing.
Form* makeTallScrollableForm()
{
    auto* pane = new ScrollableForm;
    pane->setVerticalScrollbarPolicy(DETAIL::ScrollablePane::kAlways);
    pane->setContentSize(80, 400);
    return pane;
}

TEST_F(ListControlsTest, AScrollableFormsThumbLetGoOutsideItEndsItsDrag)
{
    registerFormFactory("TallScrollable", &makeTallScrollableForm);
    auto sub = std::make_unique<SubFormControl>();
    sub->setFormClassName("TallScrollable");
    sub->setRect({0, 0, 100, 100});
    auto* host = static_cast<SubFormControl*>(form->addControl(std::move(sub)));
    auto* pane = dynamic_cast<ScrollableForm*>(host->embeddedForm());
    ASSERT_NE(pane, nullptr);
    pane->setSize(100, 100);
    ASSERT_TRUE(pane->verticalBarShown());
    // The thumb's middle column, its top rows while the view is at the top.
    const int32_t x = 100 - pane->margins()[2] - pane->scrollbarThickness() / 2;
    const int32_t top = 6;
    const auto button = [&](int32_t action, int32_t atX, int32_t atY) {
        QV::UIA::MouseButtonEventData m{atX, atY, 0, QV::UIA::MouseButton::Left, action};
        form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
    };
    const auto move = [&](int32_t atX, int32_t atY) {
        QV::UIA::MouseEventData m{atX, atY, 0};
        form->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&m));
    };
    const PanePoint letGos[] = {{300, 250}, {-40, 500}};
    for (const PanePoint& letGo : letGos) {
        pane->scrollTo({0, 0});
        button(QV::UIA::kMousePress, x, top);
        ASSERT_TRUE(pane->isDragTracking());
        move(x, top + 30);
        const int32_t dragged = pane->scrollOffset().y;
        EXPECT_LT(dragged, 0) << "the held thumb scrolls";
        button(QV::UIA::kMouseRelease, letGo.x, letGo.y);
        EXPECT_FALSE(pane->isDragTracking()) << letGo.x;
        move(x, top + 60);
        EXPECT_EQ(pane->scrollOffset().y, dragged) << "a move after the release scrolls nothing";
        EXPECT_EQ(form->capturingControl(), nullptr) << "the window's mouse is free again";
    }
}

// --- Lists ----------------------------------------------------------------------------------

TEST_F(ListControlsTest, CellAtCountsWidthsGapsAndRows)
{
    auto* list = addList();
    const struct {
        PanePoint at;
        ListCell cell;
    } cases[] = {
        {{55, 20}, {1, 1}},  {{200, 5}, {0, -1}}, {{10, 60}, {-1, 0}}, {{51, 5}, {0, -1}}, // the gap
        {{0, 0}, {0, 0}},    {{121, 47}, {2, 1}}, {{122, 47}, {2, -1}}, {{-1, -1}, {-1, -1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list->cellAt(c.at), c.cell) << c.at.x << "," << c.at.y;
    EXPECT_EQ(list->contentExtent(), (PanePoint{122, 48}));
    EXPECT_EQ(list->cellRect(1, 1), (Rect{52, 16, 122, 32}));
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->columnWidth(9), 80); // the default for a column it does not have
}

TEST_F(ListControlsTest, RowDataPointerIsNullWithoutData)
{
    auto* list = addList();
    int anchor = 0;
    const int32_t with = list->addRow(reinterpret_cast<uintptr_t>(&anchor));
    EXPECT_EQ(list->rowDataPointer(0), nullptr);
    EXPECT_EQ(list->rowDataPointer(with), &anchor);
    EXPECT_EQ(list->rowDataPointer(99), nullptr);
    list->setRowValue(1, 0x1234);
    EXPECT_EQ(list->rowValue(1), 0x1234u);
    EXPECT_NE(list->rowDataPointer(1), nullptr);
}

TEST_F(ListControlsTest, EnsureVisibleScrollsTheRowIntoView)
{
    auto* list = addList({0, 0, 300, 100});
    for (int i = 0; i < 50; ++i)
        list->addRow();
    list->ensureRowVisible(40);
    const Rect client = list->clientRect();
    const int32_t top = 40 * 16 + list->scrollOffset().y;
    EXPECT_GE(top, 0);
    EXPECT_LE(top + 16, client.height());
    EXPECT_EQ(top + 16, client.height()); // the least scroll: the row at the bottom
    list->ensureRowVisible(2);
    EXPECT_EQ(list->scrollOffset().y, -32);
    list->ensureRowVisible(0);
    EXPECT_EQ(list->scrollOffset().y, 0);
}

TEST_F(ListControlsTest, ClicksSelectByModeAndListenersMayClearTheList)
{
    auto* list = addList();
    for (int i = 0; i < 5; ++i)
        list->addRow();
    list->setSelectionMode(DETAIL::ListControlDefImpl::kSelectSeveral);
    press(10, 8);                               // row 0
    press(10, 40, QV::UIA::KeyCode::ModShift);  // rows 0 to 2
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{0, 1, 2}));
    press(10, 24, QV::UIA::KeyCode::ModCtrl);   // row 1 toggled off
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{0, 2}));
    press(10, 72);
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{4}));
    list->setSelectionMode(DETAIL::ListControlDefImpl::kSelectOne);
    list->selectRow(6);
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{6}));
    // A press tells the cell; a listener that clears the list on the first
    // notification leaves nothing stale behind.
    struct Clearer : ControlListener {
        ListControl2* list;
        int32_t heard = 0;
        bool onControlEvent(int32_t, int32_t, intptr_t) override
        {
            ++heard;
            list->clearRows();
            return true;
        }
    } clearer;
    clearer.list = list;
    list->addListener(&clearer);
    heard.codes.clear();
    press(60, 40, QV::UIA::KeyCode::ModShift);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_GE(clearer.heard, 2); // deselected 6, selected 2, pressed
    EXPECT_EQ(heard.codes.back(), kCellPressedEvent);
}

TEST_F(ListControlsTest, ListsPaintOnlyTheirPageAndTruncateTexts)
{
    auto* list = addList({0, 0, 200, 100});
    list->setFont(1);
    list->setHeaderHidden(false);
    list->setHeaderText(0, "Name");
    list->setCellText(0, 1, std::string(200, 'W'));
    QV::UIA::Picture picture;
    ASSERT_TRUE(picture.resize(400, 300, true));
    picture.fill(0xFF000000u);
    form->draw(picture);
    // A text too long for its cell ends with the truncation text inside the
    // cell: nothing is drawn in the gap after the column.
    bool inkInCell = false;
    for (int32_t x = 52; x < 122; ++x)
        for (int32_t y = 18; y < 34; ++y)
            inkInCell |= picture.at(x, y) != 0xFF202020u;
    EXPECT_TRUE(inkInCell);
    for (int32_t y = 18; y < 34; ++y)
        EXPECT_EQ(picture.at(123, y), 0xFF202020u) << y;
}

TEST_F(ListControlsTest, ListResourceRoundTripsAndCheckedCounts)
{
    ListControl list;
    list.setColumnCount(3);
    list.setHeaderText(0, "Name", 120);
    list.setHeaderText(2, "Size", 40);
    list.setCellKind(1, DETAIL::ListControlDefImpl::kIconCell);
    list.setRowHeight(18);
    list.setColumnGap(4);
    list.setSelectionMode(DETAIL::ListControlDefImpl::kSelectSeveral);
    list.setFont(1);
    list.setIconPicture(353);
    list.setTruncationTexts("…", ".");
    qgl_test::expectResourceRoundTrip(list);
    // A column count past the bytes there are reads nothing.
    std::vector<uint8_t> bytes = qgl_test::writtenBytes(list);
    qgl_test::put32(bytes, qgl_test::partAt(bytes, "LIST") + 12, 0x7FFFFFFF);
    ListControl copy;
    EXPECT_FALSE(qgl_test::readBytes(copy, bytes));
    EXPECT_EQ(copy.columnCount(), 0);

    // Found by fuzzing (form_resource): a row height taller than any window
    // is refused, before its header's height passes the 32-bit range.
    ListControl bare;
    bare.setRowHeight(18);
    const std::vector<uint8_t> written = qgl_test::writtenBytes(bare);
    const std::size_t height = qgl_test::partAt(written, "LIST") + 16; // after a column count of 0
    ASSERT_EQ(written.at(height), 18);
    for (const auto& [rowHeight, read] : {std::pair{32767u, true}, {32768u, false}, {0x7FFFFFFEu, false}}) {
        bytes = written;
        qgl_test::put32(bytes, height, rowHeight);
        ListControl tall;
        EXPECT_EQ(qgl_test::readBytes(tall, bytes), read) << rowHeight;
        EXPECT_EQ(tall.rowHeight(), read ? int32_t(rowHeight) : 16) << rowHeight;
        EXPECT_EQ(tall.headerHeight(), read ? int32_t(rowHeight) + 2 : 18) << rowHeight;
    }
    bare.setRowHeight(INT32_MAX);
    EXPECT_EQ(bare.rowHeight(), DETAIL::ListControlDefImpl::kMaxRowHeight) << "a caller's height is held to it";

    ListControl texts;
    texts.setColumnCount(2);
    texts.setSelectionMode(DETAIL::ListControlDefImpl::kSelectSeveral);
    for (int i = 0; i < 3; ++i) {
        texts.addRow();
        texts.setCellText(i, 0, "a" + std::to_string(i));
        texts.setCellText(i, 1, "b" + std::to_string(i));
    }
    texts.setCellIcon(1, 0, 4);
    texts.setRowDone(2, true);
    texts.selectRow(0, false);
    texts.selectRow(2, false);
    EXPECT_EQ(texts.selectedRowTexts(), (std::vector<std::vector<std::string>>{{"a0", "b0"}, {"a2", "b2"}}));
    EXPECT_EQ(texts.rowIcon(1, 0), 4);
    EXPECT_TRUE(texts.isRowDone(2));
    EXPECT_EQ(texts.rowAtPoint({5, 40}), 2);
}

// --- Trees ------------------------------------------------------------------------------------

TEST_F(ListControlsTest, TreesExpandCollapseAndSelect)
{
    auto tree = std::make_unique<TreeControl>();
    tree->setRect({0, 0, 200, 200});
    tree->setMargins(0, 0, 0, 0);
    auto* t = static_cast<TreeControl*>(form->addControl(std::move(tree)));
    t->addListener(&heard);
    TreeNode* bank = t->addNode(nullptr, "Bank", 1);
    TreeNode* patch = t->addNode(bank, "Patch", 2);
    t->addNode(nullptr, "Other", 3);
    EXPECT_EQ(t->visibleRowCount(), 2);
    t->setExpanded(bank, true);
    EXPECT_EQ(t->visibleRowCount(), 3);
    EXPECT_EQ(t->nodeAtRow(1), patch);
    // Collapsing hides the selection in it: the branch is selected, and the
    // listeners are told so.
    t->selectNode(patch);
    t->setExpanded(bank, false);
    EXPECT_EQ(t->selectedNode(), bank);
    EXPECT_EQ(heard.data_.back(), reinterpret_cast<intptr_t>(bank));
    // Selecting a hidden node expands its parents; a press on a row selects
    // it, on the expander toggles.
    t->selectNode(patch, false);
    EXPECT_TRUE(bank->expanded);
    press(40, 40); // row 2: "Other"
    EXPECT_EQ(t->selectedNode()->data, 3u);
    EXPECT_EQ(heard.data_.back(), reinterpret_cast<intptr_t>(t->selectedNode()));
    press(5, 8); // the expander of "Bank"
    EXPECT_FALSE(bank->expanded);
    t->removeNode(bank);
    EXPECT_EQ(t->visibleRowCount(), 1);
    qgl_test::expectResourceRoundTrip(TreeControl{});
}

} // namespace
