// Controls and forms: listeners, focus, enabled and visible states, layers,
// sizes and anchors, event routing, hints, timers.
#include "toolkit_test_support.h"

#include "ui/toolkit/scrollable_pane.h"
#include "ui/window/window_events.h"

namespace {

using namespace QV::QGL;
using qgl_test::addLabel;
using qgl_test::TestLabel;
using QV::GP::Rect;
using QV::GP::Region;
using ControlFormTest = qgl_test::ToolkitTest;

// Writes "name:id:code" into a log held by reference, so several listeners can share one log and
// the order between them shows. The log must outlive the listener.
struct Listener : ControlListener {
    explicit Listener(std::vector<std::string>& log, std::string name, bool answer)
        : log(log), name(std::move(name)), answer(answer)
    {
    }
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t) override
    {
        // The event's data argument is ignored. The fixed answer returned below lets a test see
        // how notifyListeners combines results.
        log.push_back(name + ":" + std::to_string(controlId) + ":" + std::to_string(code));
        return answer;
    }
    std::vector<std::string>& log;
    std::string name;
    bool answer;
};

// A region in rectangle form is answered from its bounds, any other by walking its node list.
// Callers compare the result element by element, so node order counts.
std::vector<Rect> rectsOf(const Region& region)
{
    if (region.isRectangleForm())
        return {region.bounds()};
    std::vector<Rect> out;
    for (auto* n = region.firstNode(); n; n = n->next)
        out.push_back(n->rect);
    return out;
}

TEST_F(ControlFormTest, ListenersInOrderOredAndFirstOnly)
{
    std::vector<std::string> log;
    Listener a(log, "a", false), b(log, "b", true), c(log, "c", false);
    TestLabel label;
    label.setId(12);
    label.addListener(&a);
    label.addListener(&b);
    label.addListener(&c);
    label.addListener(&a); // once
    // Only b answers true and c after it answers false, so a true result means the answers are
    // ORed, not that the last one wins.
    EXPECT_TRUE(label.notifyListeners(kValueChangedEvent, 0));
    EXPECT_EQ(log, (std::vector<std::string>{"a:12:100001", "b:12:100001", "c:12:100001"}));
    log.clear();
    // With the third argument true, the round stops at the first listener that answers true: b
    // ends it and c is not called.
    EXPECT_TRUE(label.notifyListeners(kValueChangedEvent, 0, true));
    EXPECT_EQ(log, (std::vector<std::string>{"a:12:100001", "b:12:100001"}));
    log.clear();
    label.removeListener(&b);
    // With b gone nobody answers true, so even the stopping mode runs through a and c and returns
    // false.
    EXPECT_FALSE(label.notifyListeners(kEditStartEvent, 0, true));
    EXPECT_EQ(log, (std::vector<std::string>{"a:12:100004", "c:12:100004"}));
}

TEST_F(ControlFormTest, FocusIsToldOnlyWhenAttached)
{
    std::vector<std::string> log;
    Listener listener(log, "l", false);
    auto loose = std::make_unique<TestLabel>();
    loose->setId(3);
    loose->addListener(&listener);
    // Without a form the call must leave no trace: no focus flag, no event, no dirty flags.
    loose->setFocused(true);
    EXPECT_FALSE(loose->isFocused());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(loose->dirtyFlags(), 0u);

    Form form;
    form.setSize(100, 100);
    // The form takes ownership and returns the same object, so the downcast holds. `loose` is
    // empty from here on, and the listener added earlier stays registered.
    TestLabel* label = static_cast<TestLabel*>(form.addControl(std::move(loose)));
    form.open();
    // Drops whatever adding and opening marked, so the flags checked below come from setFocused
    // alone.
    label->clearDirtyFlags();
    label->setFocused(true);
    EXPECT_TRUE(label->isFocused());
    EXPECT_EQ(label->dirtyFlags(), Control::kAllDirty);
    EXPECT_EQ(log, (std::vector<std::string>{"l:3:100002"}));
}

TEST_F(ControlFormTest, EnabledAndVisibleInvalidateOnlyOnChange)
{
    Form form;
    form.setSize(200, 100);
    TestLabel* label = addLabel(form, 1, {10, 10, 50, 30});
    form.open();
    // Opening leaves the form in need of a repaint; validating gives the clean state that the
    // no-change calls below are measured against.
    form.validate();
    EXPECT_FALSE(form.needsRepaint());
    label->setEnabled(true);
    label->setVisible(true);
    Region region;
    form.collectUpdateRegion(region);
    EXPECT_TRUE(region.isEmpty());
    EXPECT_FALSE(form.needsRepaint());

    // Flags add up until the form is validated: 4 | 8 = 12.
    label->invalidate(4);
    label->invalidate(8);
    EXPECT_EQ(label->dirtyFlags(), 12u);
    form.validate();

    // Hiding: the control no longer paints, its rectangle is marked in the
    // form.
    label->setVisible(false);
    EXPECT_TRUE(form.needsRepaint());
    form.collectUpdateRegion(region);
    EXPECT_EQ(rectsOf(region), (std::vector<Rect>{{10, 10, 50, 30}}));
    form.validate();
    // Emptied by hand, so that the rectangle collected for hiding cannot pass for one added by
    // disabling the hidden label.
    region.clear();
    label->setEnabled(false);
    form.collectUpdateRegion(region);
    EXPECT_TRUE(region.isEmpty()); // hidden controls add nothing
    // The region is still empty here, so the rectangle collected next comes from showing the
    // label, which is still disabled.
    label->setVisible(true);
    form.collectUpdateRegion(region);
    EXPECT_EQ(rectsOf(region), (std::vector<Rect>{{10, 10, 50, 30}}));
}

// A scrolled form repaints a control that only changed its looks at the
// control's place in the view, and its whole view for what may move
// anything: a scroll, a control hidden.
TEST_F(ControlFormTest, AScrolledFormRepaintsAChangedControlAloneAndItsWholeViewForAScroll)
{
    ScrollableForm pane;
    pane.setSize(100, 100);
    // With both scrollbars off the view is the full 100 x 100, which the whole-view rectangle
    // below relies on.
    pane.setVerticalScrollbarPolicy(DETAIL::ScrollablePane::kNever);
    pane.setHorizontalScrollbarPolicy(DETAIL::ScrollablePane::kNever);
    pane.setContentSize(100, 400);
    // These content coordinates equal the place in the view where the lower label lands after the
    // scroll. A repaint that forgot the scroll offset would therefore mark this spot for the wrong
    // label.
    TestLabel* top = addLabel(pane, 1, {10, 30, 60, 50});
    TestLabel* low = addLabel(pane, 2, {10, 280, 60, 300});
    pane.open();
    // A negative offset moves the content up: the top label's 30..50 becomes -220..-200, out of
    // the view, and the lower label's 280..300 becomes 30..50.
    pane.scrollTo({0, -250});
    pane.validate();

    Region region;
    low->invalidate();
    pane.collectUpdateRegion(region);
    EXPECT_EQ(rectsOf(region), (std::vector<Rect>{{10, 30, 60, 50}})); // content 280 at view 30
    pane.validate();
    region.clear();
    top->invalidate(); // scrolled out of the view
    pane.collectUpdateRegion(region);
    EXPECT_TRUE(region.isEmpty());
    pane.validate();

    const std::vector<Rect> whole{{0, 0, 100, 100}};
    // Scrolling runs first and leaves the lower label at 40..60, still in view, so the second
    // round hides a control that was really showing.
    for (bool scroll : {true, false}) {
        region.clear();
        if (scroll)
            pane.scrollTo({0, -240});
        else
            low->setVisible(false);
        pane.collectUpdateRegion(region);
        EXPECT_EQ(rectsOf(region), whole) << (scroll ? "scroll" : "hide");
        pane.validate();
    }
}

TEST_F(ControlFormTest, LayersZeroToSevenAndAboveAsSix)
{
    struct Case {
        int32_t layer, drawn;
    };
    // Layers 0 to 7 are kept as they are. Anything above draws as 6, so a huge number does not put
    // a control on top of layer 7.
    for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{7, 7}, Case{8, 6}, Case{9, 6}, Case{1000, 6}}) {
        TestLabel label;
        label.setLayer(c.layer);
        EXPECT_EQ(label.drawLayer(), c.drawn) << c.layer;
    }
    // The press goes to the topmost control: layer first, then the one added last.
    Form form;
    form.setSize(100, 100);
    TestLabel* low = addLabel(form, 1, {0, 0, 50, 50}, 7);
    TestLabel* nine = addLabel(form, 2, {0, 0, 50, 50}, 9); // drawn as 6: below layer 7
    TestLabel* later = addLabel(form, 3, {0, 0, 50, 50}, 7);
    form.open();
    // All three labels cover the point. The two in layer 7 beat the one drawn as 6, and of those
    // two the later added wins.
    EXPECT_EQ(form.controlAt(5, 5, true), later);
    later->setEnabled(false);
    // The last argument decides whether disabled controls are passed over: true finds the next one
    // below, false still finds the disabled one.
    EXPECT_EQ(form.controlAt(5, 5, true), low);
    EXPECT_EQ(form.controlAt(5, 5, false), later);
    low->setVisible(false);
    EXPECT_EQ(form.controlAt(5, 5, true), nine);
    QV::UIA::MouseButtonEventData press{5, 5, 0, 1, QV::UIA::kMousePress};
    // The record travels as an address in the event's integer argument, so it must live until
    // handleEvent returns. The result is true because a control was hit; the press at 70, 70 meets
    // none and gives false.
    EXPECT_TRUE(form.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press)));
    EXPECT_EQ(nine->events, (std::vector<int32_t>{QV::UIA::kMouseButtonEvent}));
    EXPECT_TRUE(low->events.empty());
    EXPECT_TRUE(later->events.empty());
    QV::UIA::MouseButtonEventData outside{70, 70, 0, 1, QV::UIA::kMousePress};
    EXPECT_FALSE(form.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&outside)));
}

TEST_F(ControlFormTest, EventsFollowCaptureFocusAndHover)
{
    Form form;
    form.setSize(100, 100);
    TestLabel* left = addLabel(form, 1, {0, 0, 40, 40});
    TestLabel* right = addLabel(form, 2, {50, 0, 90, 40});
    right->setTakesFocus(true);
    form.open();
    QV::UIA::MouseEventData move{10, 10, 0};
    form.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    move.x = 60;
    form.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    // The second move lies over the right label, so the left one gets only the leave, not another
    // move.
    EXPECT_EQ(left->events, (std::vector<int32_t>{QV::UIA::kMouseEnterEvent, QV::UIA::kMouseMoveEvent,
                                                  QV::UIA::kMouseLeaveEvent}));
    // A press focuses a control that takes focus; keys go to it.
    QV::UIA::MouseButtonEventData press{60, 10, 0, 1, QV::UIA::kMousePress};
    form.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    EXPECT_EQ(form.focusControl(), right);
    EXPECT_TRUE(right->isFocused());
    QV::UIA::KeyEventData key{'A'};
    form.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&key));
    EXPECT_EQ(right->events.back(), QV::UIA::kKeyDownEvent);
    // The capturing control gets the mouse wherever it is.
    ASSERT_TRUE(left->captureMouse());
    EXPECT_TRUE(left->hasCapture());
    EXPECT_FALSE(right->hasCapture());
    // The point 80, 80 lies below both labels, which end at 40, so only the capture can bring this
    // release to the left one.
    QV::UIA::MouseButtonEventData release{80, 80, 0, 1, QV::UIA::kMouseRelease};
    form.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    EXPECT_EQ(left->events.back(), QV::UIA::kMouseButtonEvent);
    // Hiding drops the capture; deactivating the form ends the tracking.
    left->setVisible(false);
    EXPECT_EQ(form.capturingControl(), nullptr);
    right->captureMouse();
    form.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    form.setActive(false);
    EXPECT_EQ(form.capturingControl(), nullptr);
    TestLabel loose;
    EXPECT_FALSE(loose.captureMouse());
}

TEST_F(ControlFormTest, SizesAreClampedAndChildrenFollowTheirAnchors)
{
    Form form;
    form.setMinimumSize(true, 100, 80);
    // Both sides are raised to the minimum, and the resulting 100 x 80 is the starting size for
    // the anchor cases below.
    form.setSize(50, 20);
    EXPECT_EQ(form.width(), 100);
    EXPECT_EQ(form.height(), 80);
    // The anchor's low hex digit rules the horizontal axis, the high one the vertical: 1 stretches
    // the far edge, 2 moves both edges, 3 moves both by half the growth. The form grows by 50 and
    // 40, so 0x21 takes right from 30 to 80, top from 10 to 50 and bottom from 20 to 60.
    struct Case {
        uint32_t anchor;
        Rect before, after;
    };
    // Resized from 100 x 80 to 150 x 120.
    const Case cases[] = {
        {0x00, {10, 10, 30, 20}, {10, 10, 30, 20}},
        {0x01, {10, 10, 30, 20}, {10, 10, 80, 20}},   // stretch right
        {0x02, {10, 10, 30, 20}, {60, 10, 80, 20}},   // move right
        {0x03, {40, 10, 60, 20}, {65, 10, 85, 20}},   // stay centred
        {0x10, {10, 10, 30, 20}, {10, 10, 30, 60}},   // stretch bottom
        {0x20, {10, 10, 30, 20}, {10, 50, 30, 60}},   // move down
        {0x30, {10, 30, 30, 50}, {10, 50, 30, 70}},   // centred vertically
        {0x21, {10, 10, 30, 20}, {10, 50, 80, 60}},
    };
    // The labels must be in place before the resize, since they are adjusted by the change in
    // size. The index serves as id to find them again.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        addLabel(form, int32_t(i), cases[i].before)->setAnchor(cases[i].anchor);
    form.setSize(150, 120);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(form.findControl(int32_t(i))->rect(), cases[i].after) << "anchor " << std::hex << cases[i].anchor;
    // The minimum has to be lifted first, or 50 x 20 would be raised to 100 x 80 again.
    form.setMinimumSize(false, 0, 0);
    form.setSize(50, 20);
    EXPECT_EQ(form.width(), 50);
    int32_t x = 5, y = 6;
    form.setPosition(100, 200);
    // Converts in place by adding the form's position: 5 + 100 and 6 + 200.
    form.toWindow(x, y);
    EXPECT_EQ(x, 105);
    EXPECT_EQ(y, 206);
}

TEST_F(ControlFormTest, RemovingAControlDeletesIt)
{
    Form form;
    form.setSize(100, 100);
    TestLabel* label = addLabel(form, 4, {1, 1, 9, 9});
    form.open();
    label->captureMouse();
    form.setFocusControl(label);
    form.addTimer(label, 1, 40);
    // Deletes the label, so `label` dangles from here on and the checks below ask the form only.
    // Capture, focus and timer all referred to it and must go with it.
    EXPECT_TRUE(form.removeControl(4));
    EXPECT_EQ(form.findControl(4), nullptr);
    EXPECT_EQ(form.capturingControl(), nullptr);
    EXPECT_EQ(form.focusControl(), nullptr);
    EXPECT_EQ(form.timerCount(), 0u);
    form.runTimers(100); // no tick reaches the deleted control (ASan)
    EXPECT_FALSE(form.removeControl(4));
}

TEST_F(ControlFormTest, OpenOnceThenReopen)
{
    struct Counting : Form {
        void open() override
        {
            // Asked before Form::open, while a first opening can still be told from a later one.
            if (!wasOpened())
                ++builds;
            Form::open();
        }
        int builds = 0;
    } form;
    TestLabel* label = addLabel(form, 1, {0, 0, 5, 5});
    EXPECT_FALSE(label->isAttached());
    form.open();
    form.open();
    EXPECT_TRUE(label->isAttached());
    EXPECT_EQ(form.builds, 1);
    form.close();
    EXPECT_FALSE(label->isAttached());
    EXPECT_FALSE(form.isOpen());
    // Closing detached the label but kept it, and the form still counts as opened before, so
    // reopening attaches the same label without another build.
    form.open();
    EXPECT_TRUE(label->isAttached());
    EXPECT_EQ(form.builds, 1);
    EXPECT_EQ(form.resourceId(), -1);
}

TEST_F(ControlFormTest, HintRequestsAnswerWithTheTopmostControlsHint)
{
    Form form;
    form.setSize(100, 100);
    addLabel(form, 1, {0, 0, 50, 50})->setHintKey("LOWER");
    addLabel(form, 2, {0, 0, 20, 20}, 3)->setHintKey("UPPER");
    addLabel(form, 3, {0, 0, 10, 10}, 5); // no hint: the one below answers
    form.open();
    // The point lies in all three labels. The request starts unanswered with an empty text, and
    // the form fills in both.
    HintRequest request{5, 5, false, {}};
    EXPECT_TRUE(form.handleEvent(kHintRequestEvent, reinterpret_cast<intptr_t>(&request)));
    EXPECT_TRUE(request.answered);
    EXPECT_EQ(request.text, "UPPER");
    HintRequest lower{30, 30, false, {}};
    EXPECT_TRUE(form.handleEvent(kHintRequestEvent, reinterpret_cast<intptr_t>(&lower)));
    EXPECT_EQ(lower.text, "LOWER");
    HintRequest none{80, 80, false, {}};
    EXPECT_FALSE(form.handleEvent(kHintRequestEvent, reinterpret_cast<intptr_t>(&none)));
    EXPECT_FALSE(none.answered);
}

TEST_F(ControlFormTest, TimersTickTheirControlsByPeriod)
{
    Form form;
    form.setSize(100, 100);
    TestLabel* a = addLabel(form, 1, {0, 0, 5, 5});
    TestLabel* b = addLabel(form, 2, {5, 0, 9, 5});
    form.open();
    form.addTimer(a, 7, 40);
    form.addTimer(b, 8, 100);
    // The same control and id replace the timer instead of adding one, so the count stays at two.
    form.addTimer(b, 8, 120); // the same timer: a new period
    EXPECT_EQ(form.timerCount(), 2u);
    auto ticks = [](const TestLabel* label) {
        return std::count(label->events.begin(), label->events.end(), kTimerTickEvent);
    };
    // Six runs of 40 make 240: six periods of 40 for a, two of 120 for b.
    for (int i = 0; i < 6; ++i)
        form.runTimers(40);
    EXPECT_EQ(ticks(a), 6);
    EXPECT_EQ(ticks(b), 2);
    form.removeTimer(a, 7);
    // 1000 spans more than eight of b's periods, yet its count goes only from 2 to 3: missed ticks
    // are not made up. The count of a stays at 6, as its timer was removed.
    form.runTimers(1000); // a late run ticks once
    EXPECT_EQ(ticks(a), 6);
    EXPECT_EQ(ticks(b), 3);
    form.close();
    EXPECT_EQ(form.timerCount(), 0u);
}

} // namespace
