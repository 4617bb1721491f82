// The browser container as the program makes it: the main window's form
// manager with the program's panels, form resource 128 from the program's
// resources, on the headless window layer. Two tabs (monitor, automation)
// hold a recording view of this test's own in place of their classes,
// built from their own form resources; the libraries, files and database
// tabs are the program's own.
#include "ui/browser/browser_container.h"
#include "ui/browser/browser_view_files.h"
#include "ui/browser/browser_view_libraries.h"
#include "ui/browser/browser_view_database.h"
#include "ui/browser/browser_view.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"

#include "engine/settings/preferences.h"

#include "ui/controls/multi_state_switch.h"
#include "ui/toolkit/factories.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <new>
#include <utility>
#include <vector>

namespace {

// Stands in for the monitor and automation views and counts the calls it gets, so a test can tell
// a call that never came from one that came twice. The fields are public because the tests read
// them directly.
class TabRecordingView : public BrowserView {
public:
    static QV::QGL::Form* create() { return new (std::nothrow) TabRecordingView; }
    // The base class still runs, since it arranges the panes: one initView must raise both inits
    // and, through the override below, arranges by one.
    void initView() override
    {
        ++inits;
        BrowserView::initView();
    }
    // Counts without calling the base class, so a recording view does no pane layout.
    void arrangePanes() override { ++arranges; }
    // The parameter hides the field of the same name, hence the this-> on the left.
    void setTabActive(bool active) override { this->active = active; }
    bool onMouseMove(int32_t, int32_t, bool, bool) override { return ++moves, true; }
    // The comma operator runs from left to right: the count goes up, the shift state is kept, and
    // the last operand, true, is the result.
    bool onMouseDown(int32_t, int32_t, bool shift, bool) override { return ++downs, downShift = shift, true; }
    bool onMouseUp(int32_t, int32_t, bool, bool) override { return ++ups, true; }

    int32_t inits = 0;
    int32_t arranges = 0;
    bool active = false;
    int32_t moves = 0;
    int32_t downs = 0;
    int32_t ups = 0;
    bool downShift = false;
};

class BrowserContainerTest : public apptest::FormManagerTest {
protected:
    // The recording view stands in for the two tabs' classes in the
    // toolkit's table only, for this test: the program's own registration
    // is made once per process and other suites in it need the real tabs.
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns from that function alone, so it is checked
        // here before the toolkit's table is touched.
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        // replaceFormFactory hands back the factory it displaced. It is kept beside its name so
        // that TearDown can undo the change; the names are string literals, so holding bare
        // pointers to them is enough.
        for (const char* name : kRecordedTabs)
            replaced.push_back({name, QV::QGL::replaceFormFactory(name, &TabRecordingView::create)});
    }
    void TearDown() override
    {
        // The manager goes before the factories are put back, so its forms are gone by the time
        // the names mean the program's classes again. If SetUp stopped early, the list is empty
        // and the loop does nothing.
        manager.reset();
        for (const auto& [name, create] : replaced)
            if (create)
                QV::QGL::replaceFormFactory(name, create);
        FormManagerTest::TearDown();
    }
    static constexpr const char* kRecordedTabs[] = {"BrowserViewMonitor", "BrowserViewAutomation"};
    std::vector<std::pair<const char*, QV::QGL::FormCreateFunction>> replaced;
    // Opens the main window with the given tab stored. The preference must be written before make,
    // because the container takes its first tab from it while it opens. A browser of another class
    // gives a non-fatal failure and null, so callers assert on the pointer before using it.
    BrowserContainerForm* open(int32_t storedTab = 0)
    {
        gPreferences.lastBrowserView = storedTab;
        make(true, true, makeProgramPanels);
        auto* container = dynamic_cast<BrowserContainerForm*>(manager->browser());
        EXPECT_NE(container, nullptr);
        return container;
    }
    // Null for positions 0 to 2, which hold the program's own views; positions 3 and 4 give the
    // recording views.
    static TabRecordingView* view(BrowserContainerForm& container, int32_t position)
    {
        return dynamic_cast<TabRecordingView*>(container.view(position));
    }
    // A mouse event at a point of the browser panel.
    void mouse(BrowserContainerForm& container, int32_t code, int32_t x, int32_t y, int32_t button, int32_t action,
               int32_t modifiers = 0)
    {
        QV::UIA::MouseButtonEventData event;
        // Callers count from the panel's corner, while the manager expects window coordinates, so
        // the panel's position is added.
        event.x = container.x() + x;
        event.y = container.y() + y;
        event.button = button;
        event.action = action;
        event.modifiers = modifiers;
        // The event travels as an integer holding the address of a local, which is valid only
        // during this call.
        manager->handleEvent(code, reinterpret_cast<intptr_t>(&event));
    }
};

TEST_F(BrowserContainerTest, TheStoredTabIsHeldToTheFivePositionsAndOnlyItsHostIsShown)
{
    struct Case {
        int32_t stored;
        int32_t selected;
    };
    // 7 lies past the last position and becomes 4, -2 lies before the first and becomes 0, and 1
    // is in range and stays.
    for (const Case c : {Case{7, 4}, Case{-2, 0}, Case{1, 1}}) {
        BrowserContainerForm* container = open(c.stored);
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->currentTab(), c.selected) << c.stored;
        // The corrected position is also written back to the preference, so an out-of-range value
        // does not stay stored.
        EXPECT_EQ(gPreferences.lastBrowserView, c.selected) << c.stored;
        for (int32_t i = 0; i < BrowserContainerForm::kTabCount; ++i) {
            ASSERT_NE(container->tabButton(i), nullptr) << i;
            ASSERT_NE(container->host(i), nullptr) << i;
            EXPECT_EQ(container->host(i)->isVisible(), i == c.selected) << c.stored << " tab " << i;
            EXPECT_EQ(container->host(i)->isEnabled(), i == c.selected) << c.stored << " tab " << i;
            EXPECT_EQ(container->tabButton(i)->value(), i == c.selected ? 1 : 0) << c.stored << " tab " << i;
        }
        // Both are dropped, the manager before the engine, so the next case opens a new window
        // from its own stored value.
        manager.reset();
        engine.reset();
    }
}

TEST_F(BrowserContainerTest, TheFormsTabsCarryTheirCaptionsAndTheModulesTabIsHidden)
{
    BrowserContainerForm* container = open();
    ASSERT_NE(container, nullptr);
    const char* captions[] = {"Libraries", "Files", "Database", "Expert", "Automation"};
    for (int32_t i = 0; i < BrowserContainerForm::kTabCount; ++i) {
        EXPECT_EQ(container->tabButton(i)->text(), captions[i]);
        EXPECT_EQ(container->tabButton(i)->stateFont(6), 142) << i;
        // A host covers the whole panel, the button strip included, so the hosts lie on top of one
        // another and visibility alone tells them apart.
        EXPECT_EQ(container->host(i)->rect(), (QV::GP::Rect{0, 0, container->width(), container->height()})) << i;
    }
    for (const int32_t id : {BrowserContainerForm::kModulesButton, BrowserContainerForm::kModulesHost}) {
        // The qualified call uses the toolkit form's own lookup by id, whatever the container's
        // class declares under that name.
        const QV::QGL::Control* control = container->QV::QGL::Form::findControl(id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_FALSE(control->isVisible()) << id;
        EXPECT_FALSE(control->isEnabled()) << id;
    }
    // At the form's own width the buttons keep their resource rectangles
    // (the pixel between two buttons is part of the running edge); the last
    // ends at the form's margin, each starts a pixel after the one before.
    container->setSize(400, container->height());
    // Going to 400 first makes this a real change of size, so the rectangles below come from the
    // resize code and must return exactly to their resource values.
    container->setSize(326, container->height());
    EXPECT_EQ(container->tabButton(1)->rect(), (QV::GP::Rect{67, 4, 115, 24}));
    EXPECT_EQ(container->tabButton(3)->rect(), (QV::GP::Rect{181, 4, 241, 24}));
    EXPECT_EQ(container->tabButton(4)->rect().right, container->width() - 1);
    // Starts at 1 because button 0 has no left neighbour. Button 3 ends at 241, so button 4 must
    // start at 242; button 1 starts at 67, so button 0 must end at 66.
    for (int32_t i = 1; i < BrowserContainerForm::kTabCount; ++i)
        EXPECT_EQ(container->tabButton(i)->rect().left, container->tabButton(i - 1)->rect().right + 1) << i;
}

TEST_F(BrowserContainerTest, ATabIsInitialisedOnceBySelectionAndAgainOnlyByItsOwnRefresh)
{
    BrowserContainerForm* container = open(3);
    ASSERT_NE(container, nullptr);
    TabRecordingView* monitor = view(*container, 3);
    TabRecordingView* automation = view(*container, 4);
    // Both casts succeed only if the replaced factories were used for these two tabs.
    ASSERT_TRUE(monitor && automation);
    EXPECT_NE(dynamic_cast<BrowserViewLibraries*>(container->view(0)), nullptr)
        << "the libraries tab hosts its own class";
    EXPECT_NE(dynamic_cast<BrowserViewFiles*>(container->view(1)), nullptr) << "the files tab hosts its own class";
    EXPECT_NE(dynamic_cast<BrowserViewDatabase*>(container->view(2)), nullptr) << "the database tab hosts its own class";
    // The selection initialised the stored tab, the form manager's refresh
    // after opening the rest.
    EXPECT_EQ(monitor->inits, 1);
    EXPECT_EQ(automation->inits, 1);
    EXPECT_EQ(monitor->arranges, 1) << "initView arranges the panes";
    for (int32_t i = 0; i < BrowserContainerForm::kTabCount; ++i)
        EXPECT_TRUE(container->isInitialised(i)) << i;

    // None of the next four calls may initialise a tab again: not selecting it, not selecting it
    // twice, not the general run with -1, and not preparing the display.
    container->selectTab(4);
    container->selectTab(4);
    container->initTabs(-1);
    container->prepareDisplay();
    EXPECT_EQ(monitor->inits, 1);
    EXPECT_EQ(automation->inits, 1);
    EXPECT_TRUE(automation->active);
    EXPECT_FALSE(monitor->active);
    // A position instead of -1 forces that one tab, even though it is already initialised.
    container->initTabs(3);
    EXPECT_EQ(monitor->inits, 2) << "a tab's own refresh initialises it again";
    // refreshTab does the same for tab 4 and leaves the monitor's count at 2.
    container->refreshTab(4);
    EXPECT_EQ(automation->inits, 2);
    EXPECT_EQ(monitor->inits, 2);
}

TEST_F(BrowserContainerTest, AClickOnATabButtonSelectsItAndStoresIt)
{
    BrowserContainerForm* container = open(0);
    ASSERT_NE(container, nullptr);
    const QV::GP::Rect r = container->tabButton(1)->rect();
    // The middle of the button, well away from its edges: the rectangle 67, 4, 115, 24 would give
    // 91, 14.
    const int32_t x = (r.left + r.right) / 2;
    const int32_t y = (r.top + r.bottom) / 2;
    mouse(*container, QV::UIA::kMouseButtonEvent, x, y, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    mouse(*container, QV::UIA::kMouseButtonEvent, x, y, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    EXPECT_EQ(container->currentTab(), 1);
    EXPECT_EQ(gPreferences.lastBrowserView, 1);
    EXPECT_TRUE(container->host(1)->isVisible());
    EXPECT_FALSE(container->host(0)->isVisible());
    // A second click on the current tab keeps it selected.
    mouse(*container, QV::UIA::kMouseButtonEvent, x, y, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    mouse(*container, QV::UIA::kMouseButtonEvent, x, y, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    // A plain two-state switch would fall back to 0 on the second click; a tab button has to stay
    // at 1.
    EXPECT_EQ(container->tabButton(1)->value(), 1);
    mouse(*container, QV::UIA::kMouseMoveEvent, x, y, 0, 0);
    EXPECT_EQ(container->tabButton(1)->hoverCount(), 1);
    // 200 pixels further down is far below the button strip, so the hover has to end.
    mouse(*container, QV::UIA::kMouseMoveEvent, x, y + 200, 0, 0);
    EXPECT_EQ(container->tabButton(1)->hoverCount(), 0) << "the pointer left the tab";
}

TEST_F(BrowserContainerTest, OnlyLeftButtonEventsAndPlainMovesReachTheViewsMouseHandlers)
{
    BrowserContainerForm* container = open(4);
    ASSERT_NE(container, nullptr);
    TabRecordingView* automation = view(*container, 4);
    ASSERT_NE(automation, nullptr);
    // A point of the view that no control of form 130 covers: below its
    // range edits.
    const int32_t x = container->width() / 2;
    const int32_t y = container->height() - 8;
    // A control under the pointer would take the events before the view's handlers. x + 8 is the
    // rightmost point the test uses.
    ASSERT_EQ(static_cast<QV::QGL::Form*>(automation)->controlAt(x + 8, y, true), nullptr);
    mouse(*container, QV::UIA::kMouseButtonEvent, x, y, QV::UIA::MouseButton::Right, QV::UIA::kMousePress);
    EXPECT_EQ(automation->downs, 0) << "a right press is not routed";
    mouse(*container, QV::UIA::kMouseButtonEvent, x, y, QV::UIA::MouseButton::Left, QV::UIA::kMousePress,
          QV::UIA::KeyCode::ModShift);
    EXPECT_EQ(automation->downs, 1);
    EXPECT_TRUE(automation->downShift);
    mouse(*container, QV::UIA::kMouseDragMoveEvent, x + 5, y, QV::UIA::MouseButton::Left, 0);
    EXPECT_EQ(automation->moves, 0) << "a move with the button held is not routed";
    // The release is routed although the pointer has moved 5 pixels since the press and the drag
    // move itself was not.
    mouse(*container, QV::UIA::kMouseButtonEvent, x + 5, y, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease);
    EXPECT_EQ(automation->ups, 1);
    mouse(*container, QV::UIA::kMouseMoveEvent, x + 8, y, 0, 0);
    EXPECT_EQ(automation->moves, 1);
    // A hidden tab hears nothing.
    TabRecordingView* monitor = view(*container, 3);
    ASSERT_NE(monitor, nullptr);
    // The monitor's host covers the same area as the automation's, so it is being hidden, not its
    // position, that keeps this press from it.
    mouse(*container, QV::UIA::kMouseButtonEvent, x, y, QV::UIA::MouseButton::Left, QV::UIA::kMousePress);
    EXPECT_EQ(monitor->downs, 0);
}

} // namespace
