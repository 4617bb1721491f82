// The files tab's frame on the program's form resource 51 (and its preview
// pane, form 389), shown by the main window's form manager on the headless
// window layer: the separators kept as percentages, the panes arranged
// under them, the separators' drag limits and the preview's requests. The
// files tab's own class belongs to the tab; a view of this test's own calls
// the frame's files operations as the tab does. The navigator is the
// program's own, made by its host control's class.
#include "ui/browser/browser_files_frame.h"
#include "ui/browser/browser_preview.h"
#include "ui/browser/instrument_navigator.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"
#include "app/ui_class_registry.h"

#include "engine/model/engine.h"
#include "engine/samples/sample_pool.h"
#include "engine/settings/preferences.h"

#include "ui/controls/smart_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Form 51's frame without the list frame (5), a plain sub-form as control 1.
constexpr int32_t kFrameWithoutList = 30810;

// Joins the base class's virtual calls to the frame's files operations, so that resizing, initView
// and a separator's mouse events end in the code under test.
class FilesFrameView : public BrowserViewFilesAndDB {
public:
    void computePaneArea() override { computeFilesPaneArea(); }
    void arrangePanes() override { arrangeFilesPanes(); }
    // The offset is passed on as it comes; the limits that the drag test checks are applied inside
    // the frame's operation.
    void onUpperSeparatorMoved(int32_t offset) override { dragFilesUpperSeparator(offset); }
    void onLowerSeparatorMoved(int32_t offset) override { dragFilesLowerSeparator(offset); }
    // Shows or hides the navigator and changes browserViewFiles_InfoVisible along with it.
    void toggle() { toggleFilesNavigator(); }
};

// Takes the engine's place behind the preview pane and records what the pane asks for. Stopping
// does not make it idle: a test sets idle itself and can so hold the pane between a stop and the
// next start for as long as it needs.
class FakePreview : public PreviewEngineOps {
public:
    bool isPreviewIdle(BEngine&) override { return idle; }
    int32_t startPreview(BEngine&, const BPath& file) override
    {
        started = file;
        ++starts;
        // Reports success for whatever file it is given, so tests with this fake do not reach the
        // pane's error box.
        return BSamplePool::kLoaded;
    }
    void stopPreview(BEngine&) override { ++stops; }
    void setPreviewGain(BEngine&, float g) override { gain = g; }
    float previewGain(BEngine&) override { return gain; }
    bool idle = true;
    int32_t starts = 0;
    int32_t stops = 0;
    float gain = 1.0f;
    BPath started;
};

// The fixture owns the view and the manager only shows it, so the view has to be taken out of the
// manager before it is destroyed. closeView keeps that order, both for TearDown and for tests that
// open several views in a loop.
class BrowserFilesFrameTest : public apptest::FormManagerTest {
protected:
    void TearDown() override
    {
        // Harmless after a test that has already closed its view, since closeView checks the
        // pointers and resetting an empty one does nothing.
        closeView();
        FormManagerTest::TearDown();
    }
    // The view on form 51, opened in the main window, then at the size.
    FilesFrameView& openView(int32_t width, int32_t height, bool openManager = true)
    {
        // openManager false leaves the main forms closed. Preferences that matter on opening have
        // to be set before this call.
        make(true, openManager, makeProgramPanels);
        view = std::make_unique<FilesFrameView>();
        // Needed before addForm, which builds the view from a form resource given by its number.
        view->setResourceManager(&resources);
        // Held until the function returns, so adding the form and giving it its size both happen
        // under the edit context's lock.
        EditLock lock(manager->editContext());
        EXPECT_TRUE(manager->addForm(*view, BrowserView::kFilesForm, true));
        view->setSize(width, height);
        return *view;
    }
    void closeView()
    {
        // Removing the form also stores the separators in the preferences. The view is destroyed
        // after that, then the manager, and the engine last.
        if (view && manager)
            manager->removeForm(*view, true);
        view.reset();
        manager.reset();
        engine.reset();
    }
    QV::QGL::Control& control(int32_t id)
    {
        QV::QGL::Control* c = view->QV::QGL::Form::findControl(id);
        EXPECT_NE(c, nullptr) << id;
        return *c;
    }
    int32_t top(int32_t id) { return control(id).rect().top; }
    // A drag of the separator by dy pixels, as the mouse makes it.
    void drag(int32_t id, int32_t dy)
    {
        // Sends press, move and release straight to the separator instead of through the manager,
        // so no hit test takes part and the pointer may go far outside the view.
        QV::QGL::Control& separator = control(id);
        const int32_t x = separator.rect().left + 10;
        // Grips the separator 2 pixels below its top edge. The move keeps that grip, so the
        // distance asked for is exactly dy.
        const int32_t y = separator.rect().top + 2;
        QV::UIA::MouseButtonEventData press{x, y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMousePress};
        separator.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        QV::UIA::MouseEventData move{x, y + dy, 0};
        // One move carries the whole distance, so the limits must hold for a single large jump and
        // not just for small steps.
        separator.handleEvent(QV::UIA::kMouseDragMoveEvent, reinterpret_cast<intptr_t>(&move));
        QV::UIA::MouseButtonEventData release{x, y + dy, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
        // Ends the drag, so that the next call starts from a new press.
        separator.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    }
    BrowserPreviewSubForm& preview()
    {
        // A frame may have no preview host, so the host is checked before it is asked for its
        // pane.
        BrowserPreviewSubForm* pane = view->previewHost() ? view->previewHost()->preview() : nullptr;
        EXPECT_NE(pane, nullptr);
        return *pane;
    }

    std::unique_ptr<FilesFrameView> view;
};

TEST_F(BrowserFilesFrameTest, StoredPercentagesOutsideOneToNinetyNineOrTooCloseTakeThirtyAndSixtyPercent)
{
    struct Case {
        int32_t upper;
        int32_t lower;
        int32_t upperTop;
        int32_t lowerTop;
    };
    // A view 500 high: 30 % is 150, 60 % is 300, 50 % 250, 80 % 400.
    for (const Case c : {Case{0, 100, 150, 300}, Case{50, 80, 250, 400}, Case{50, 55, 250, 300},
                         Case{50, 95, 250, 300}, Case{100, 0, 150, 300}}) {
        gPreferences.browserViewFiles_InfoVisible = true;
        gPreferences.browserViewFiles_Sep1PosY = c.upper;
        gPreferences.browserViewFiles_Sep2PosY = c.lower;
        FilesFrameView& v = openView(326, 500);
        // 0 and 100 are outside 1 to 99, so the upper share becomes 30 and the lower 60. With 50
        // and 55 the tops would be 250 and 275, too close together; with 95 the lower would be at
        // 475, just 25 above the bottom. Both times only the lower falls back, to 300.
        v.restoreSeparators();
        EXPECT_EQ(top(BrowserViewFilesAndDB::kUpperSeparator), c.upperTop) << c.upper << " " << c.lower;
        EXPECT_EQ(top(BrowserViewFilesAndDB::kLowerSeparator), c.lowerTop) << c.upper << " " << c.lower;
        // Closing writes the separators back to the preferences, which is why each pass sets them
        // afresh before it opens the view.
        closeView();
    }
}

TEST_F(BrowserFilesFrameTest, ClosingStoresTheSeparatorsAsRoundedPercentagesOfTheHeight)
{
    FilesFrameView& v = openView(326, 410);
    QV::QGL::Control& upper = control(BrowserViewFilesAndDB::kUpperSeparator);
    QV::QGL::Control& lower = control(BrowserViewFilesAndDB::kLowerSeparator);
    // The rectangles are set directly, so the percentages are worked out from known tops and not
    // from what the layout chose.
    upper.setRect({upper.rect().left, 123, upper.rect().right, 129});
    lower.setRect({lower.rect().left, 291, lower.rect().right, 297});
    // Read before the main window goes: its own files tab stores its
    // separators when it closes.
    manager->removeForm(v, true);
    // The sum is cut to a whole number after 0.5 is added: 30.5 gives 30 and 71.47 gives 71, while
    // 291 / 410 without the 0.5 would be cut to 70.
    EXPECT_EQ(gPreferences.browserViewFiles_Sep1PosY, 30) << "123 / 410 x 100 + 0.5 = 30.5";
    EXPECT_EQ(gPreferences.browserViewFiles_Sep2PosY, 71) << "291 / 410 x 100 + 0.5 = 71.47";
    // The form is already out of the manager. Dropping the view here keeps TearDown from removing
    // it a second time.
    view.reset();
}

TEST_F(BrowserFilesFrameTest, ResizingBeforeTheMainFormsAreOpenMovesNothing)
{
    FilesFrameView& v = openView(326, 510, false);
    // Held as values, not references, so they still show the old places after the resize.
    const QV::GP::Rect upper = control(BrowserViewFilesAndDB::kUpperSeparator).rect();
    const QV::GP::Rect label = control(BrowserView::kStretchLabel).rect();
    // Narrower limits and a new width would both show here if the layout ran: the label would
    // stretch and the separators would be moved.
    v.setSize(500, 300);
    EXPECT_EQ(control(BrowserViewFilesAndDB::kUpperSeparator).rect(), upper);
    EXPECT_EQ(control(BrowserView::kStretchLabel).rect(), label);
}

TEST_F(BrowserFilesFrameTest, TheFrameFollowsTheViewAndShowingTheNavigatorInAShortViewMakesRoom)
{
    gPreferences.browserViewFiles_InfoVisible = false;
    // Separators stored low, as a view of the window's height keeps them,
    // leave this short view's navigator too little room.
    gPreferences.browserViewFiles_Sep1PosY = 50;
    gPreferences.browserViewFiles_Sep2PosY = 80;
    // In 300 pixels the stored shares put the separators at 150 and 240, before the preview's room
    // at the bottom is taken off.
    FilesFrameView& v = openView(400, 300);
    v.initView();
    ASSERT_NE(v.navigatorHost(), nullptr);
    EXPECT_FALSE(v.isNavigatorVisible());
    // The pane area: 8 from the left, 5 from the right, above the preview.
    const int32_t paneBottom = 300 - v.previewReserve();
    EXPECT_EQ(v.paneArea(), (QV::GP::Rect{8, v.paneTop(), 395, paneBottom}));
    // The label ends at 290 in a form 326 wide, so a margin of 36 is kept: at 400 it ends at 364.
    EXPECT_EQ(control(BrowserView::kStretchLabel).rect().right, 400 - (326 - 290));
    EXPECT_EQ(control(BrowserViewFilesAndDB::kPreviewHost).rect().top, paneBottom + 1);
    // Without the navigator the list reaches the pane's bottom.
    EXPECT_EQ(control(BrowserViewFilesAndDB::kListFrame).rect().bottom, paneBottom);
    // The list frame reaches 2 pixels past the pane area on both sides, 391 wide in all, as does
    // the navigator's host below at 6 to 397.
    EXPECT_EQ(control(BrowserViewFilesAndDB::kListFrame).rect().width(), 395 - 8 + 4);

    v.toggle();
    EXPECT_TRUE(gPreferences.browserViewFiles_InfoVisible);
    EXPECT_TRUE(v.isNavigatorVisible());
    const int32_t upperTop = top(BrowserViewFilesAndDB::kUpperSeparator);
    // Counted up from the pane's bottom: 6 for the upper separator, 64 for the list, and 64 for
    // the lower separator and the navigator together. The navigator itself is therefore 64 - 6 =
    // 58 high here.
    EXPECT_EQ(upperTop, paneBottom - 6 - 128);
    EXPECT_EQ(top(BrowserViewFilesAndDB::kLowerSeparator), upperTop + 6 + 64);
    EXPECT_EQ(control(BrowserViewFilesAndDB::kNavigatorHost).rect(),
              (QV::GP::Rect{6, upperTop + 6 + 64 + 6, 397, paneBottom}));
    // The list ends where the lower separator starts, no longer at the pane's bottom.
    EXPECT_EQ(control(BrowserViewFilesAndDB::kListFrame).rect().bottom, upperTop + 6 + 64);
}

TEST_F(BrowserFilesFrameTest, DraggedSeparatorsStopSixtyFourFromTheirNeighbours)
{
    gPreferences.browserViewFiles_InfoVisible = true;
    gPreferences.browserViewFiles_Sep1PosY = 40;
    gPreferences.browserViewFiles_Sep2PosY = 70;
    FilesFrameView& v = openView(326, 600);
    v.initView();
    ASSERT_TRUE(v.isNavigatorVisible());
    // The tree starts 2 pixels below the pane's top, and its minimum is measured from there.
    const int32_t treeTop = v.paneTop() + 2;
    // 500 pixels either way is more than this view allows, so the separator ends on its limit
    // whatever its starting place.
    drag(BrowserViewFilesAndDB::kUpperSeparator, -500);
    EXPECT_EQ(top(BrowserViewFilesAndDB::kUpperSeparator), treeTop + 64);
    drag(BrowserViewFilesAndDB::kUpperSeparator, 500);
    // The separator is 6 high, so its lower edge is top + 6. It stops with 64 left for the list
    // and does not push the lower separator along.
    EXPECT_EQ(top(BrowserViewFilesAndDB::kUpperSeparator) + 6, top(BrowserViewFilesAndDB::kLowerSeparator) - 64);
    const int32_t lowerTop = top(BrowserViewFilesAndDB::kLowerSeparator);
    drag(BrowserViewFilesAndDB::kLowerSeparator, 500);
    EXPECT_EQ(top(BrowserViewFilesAndDB::kLowerSeparator) + 6, v.paneArea().bottom - 64);
    // Shows that the lower separator really moved; the check before it would also pass if it had
    // been standing on its limit from the start.
    EXPECT_GT(top(BrowserViewFilesAndDB::kLowerSeparator), lowerTop);

    // With the navigator hidden the upper one stops above the pane's bottom.
    v.toggle();
    ASSERT_FALSE(v.isNavigatorVisible());
    drag(BrowserViewFilesAndDB::kUpperSeparator, 500);
    // With the navigator gone the list reaches down to the pane's bottom, so the 64 pixels are now
    // measured from there.
    EXPECT_EQ(top(BrowserViewFilesAndDB::kUpperSeparator) + 6, v.paneArea().bottom - 64);
}

// Separators restored at shares that leave the navigator less room than a
// drag may (a share stored in a taller window) give it that room back: its
// list shows its first row whole. Where the list's own minimum needs the
// room, the list keeps it.
TEST_F(BrowserFilesFrameTest, RestoredSeparatorsLeaveTheNavigatorRoomForARowUnlessTheListNeedsIt)
{
    struct Case {
        int32_t height;
        int32_t upperShare;
        int32_t lowerShare;
        // True where the navigator must get its full 64 pixels, false where the list's minimum
        // takes them.
        bool navigatorMinimum;
    };
    // A lower share may reach 64 above the view's bottom, which lies below
    // the pane's (the preview's room).
    for (const Case c : {Case{500, 40, 87, true}, Case{300, 40, 78, true}, Case{300, 55, 78, false}}) {
        // The lower shares stay just inside the limit: 87 % of 500 is 435, 65 above the bottom,
        // and 78 % of 300 is 234, 66 above it. They are thus used as stored and not replaced by 60
        // %.
        gPreferences.browserViewFiles_InfoVisible = true;
        gPreferences.browserViewFiles_Sep1PosY = c.upperShare;
        gPreferences.browserViewFiles_Sep2PosY = c.lowerShare;
        FilesFrameView& v = openView(326, c.height);
        v.initView();
        v.restoreSeparators();
        // The checks follow this call because the layout, not the stored share, has the last word
        // on the lower separator.
        v.arrangePanes();
        ASSERT_TRUE(v.isNavigatorVisible());
        const QV::GP::Rect host = control(BrowserViewFilesAndDB::kNavigatorHost).rect();
        const QV::GP::Rect lower = control(BrowserViewFilesAndDB::kLowerSeparator).rect();
        const QV::GP::Rect list = control(BrowserViewFilesAndDB::kListFrame).rect();
        // The upper separator stays on its share, at 200, 120 and 165, so any room for the
        // navigator comes from moving the lower one.
        EXPECT_EQ(top(BrowserViewFilesAndDB::kUpperSeparator), c.height * c.upperShare / 100);
        EXPECT_EQ(host.bottom, v.paneArea().bottom) << c.height << " " << c.lowerShare;
        EXPECT_EQ(host.top, lower.bottom);
        EXPECT_EQ(list.bottom, lower.top);
        EXPECT_GE(list.height(), 64) << "the list's minimum";
        // At 120 the upper separator ends at 126 and the list needs to reach only 190, so the
        // lower one can move up. At 165 it ends at 171 and the list needs to reach 235, which
        // leaves the navigator less than 64.
        if (c.navigatorMinimum) {
            EXPECT_EQ(host.height(), 64) << c.height << " " << c.lowerShare;
            auto* navigator = dynamic_cast<InstrumentNavigator*>(v.navigatorHost()->embeddedForm());
            ASSERT_NE(navigator, nullptr);
            const InstNavList* rows = navigator->list();
            ASSERT_NE(rows, nullptr);
            // The header takes part of the list's client area, so what remains below it has to
            // hold one full row.
            EXPECT_GE(rows->clientRect().height() - rows->headerHeight(), rows->rowHeight()) << "a whole row shows";
        } else {
            EXPECT_LT(host.height(), 64) << "the list's minimum wins";
        }
        closeView();
    }
}

TEST_F(BrowserFilesFrameTest, TheVolumeKnobIsTheCubeRootOfThePreviewGain)
{
    make(true, true, makeProgramPanels);
    // Set between making the engine and opening the view, because the knob takes its first value
    // from the engine's gain while the form opens. openView does both steps at once and leaves no
    // room for this.
    engine->setPreviewVolume(0.125f);
    view = std::make_unique<FilesFrameView>();
    view->setResourceManager(&resources);
    {
        EditLock lock(manager->editContext());
        ASSERT_TRUE(manager->addForm(*view, BrowserView::kFilesForm, true));
    }
    SmartControl* knob = preview().volumeKnob();
    ASSERT_NE(knob, nullptr);
    EXPECT_NEAR(knob->value(), 0.5f, 1e-3f) << "a gain of 0.125 shows the knob at 0.5";
    // Puts the gain back to 1, so that 0.125 at the end can come only from the knob.
    engine->setPreviewVolume(1.0f);
    knob->setValue(0.5f);
    // The event is handed to the pane directly after the value is set. The gain is the cube of the
    // knob's value: 0.5 x 0.5 x 0.5 = 0.125.
    EXPECT_TRUE(preview().onControlEvent(BrowserPreviewSubForm::kVolumeKnob, QV::QGL::kValueChangedEvent, 0));
    EXPECT_NEAR(engine->previewGain, 0.125f, 1e-4f);
}

TEST_F(BrowserFilesFrameTest, AFormWithoutAListFrameOrWithAnotherClassAtTheNavigatorsPlaceIsAccepted)
{
    make(true, true, makeProgramPanels);
    view = std::make_unique<FilesFrameView>();
    view->setResourceManager(&resources);
    {
        EditLock lock(manager->editContext());
        ASSERT_TRUE(manager->addForm(*view, kFrameWithoutList, true));
    }
    EXPECT_EQ(view->listFrame(), nullptr);
    // The control's class decides, not its number: a plain sub-form at this place yields null
    // instead of a navigator host.
    EXPECT_EQ(view->navigatorHost(), nullptr) << "control 1 is no navigator host";
    EXPECT_FALSE(view->isNavigatorVisible());
    ASSERT_NE(view->upperSeparator(), nullptr);
    view->setSize(326, 400);
    view->initView();
    // Sizing and initView have to get by without the list and the navigator; the top frame must
    // still end where the separator starts.
    EXPECT_EQ(view->topFrame()->rect().bottom, view->upperSeparator()->rect().top);
}

TEST_F(BrowserFilesFrameTest, PlayStopsARunningPreviewAndAStartWaitsUntilThePreviewIsIdle)
{
    openView(326, 510);
    BrowserPreviewSubForm& pane = preview();
    FakePreview fake;
    // The pane keeps using this pointer until it is given another, so it is set back to null at
    // the end, before the local fake goes.
    pane.setEngineOps(&fake);
    QV::QGL::SwitchControl* play = pane.playSwitch();
    ASSERT_NE(play, nullptr);

    // A preview plays: the switch shows it; a click on it asks for a stop.
    fake.idle = false;
    // The pane acts on the timer tick: it compares the switch with the engine's state there and
    // works off its request. The test sends the ticks itself, so each step can be checked alone.
    pane.handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(play->value(), 1);
    const int32_t x = play->rect().left + 3;
    const int32_t y = play->rect().top + 3;
    QV::UIA::MouseButtonEventData press{x, y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMousePress};
    QV::UIA::MouseButtonEventData release{x, y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
    play->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    play->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    // The click has only left a request; the engine hears of it on the next tick. The switch stood
    // at 1, so the click means stop and not start.
    EXPECT_EQ(pane.request(), BrowserPreviewSubForm::kStopRequest);
    pane.handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(fake.stops, 1);
    EXPECT_EQ(pane.request(), BrowserPreviewSubForm::kNoRequest);

    // Another file chosen with auto-preview on while one still plays: the
    // running one is stopped first, the new one starts once it is idle.
    const BPath next("/samples/next.wav");
    // The file is set before the request, since a start plays whatever file is pending at the
    // tick.
    pane.setPendingFile(&next);
    pane.setRequest(BrowserPreviewSubForm::kStartRequest);
    pane.handleEvent(QV::QGL::kTimerTickEvent, 0);
    // The fake is still busy after the stop, so the tick asks for a second stop, starts nothing
    // and keeps the start request for a later tick.
    EXPECT_EQ(fake.stops, 2);
    EXPECT_EQ(fake.starts, 0);
    EXPECT_EQ(pane.request(), BrowserPreviewSubForm::kStartRequest);
    fake.idle = true;
    pane.handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(fake.starts, 1);
    EXPECT_TRUE(fake.started.equals(next, false));
    EXPECT_EQ(pane.request(), BrowserPreviewSubForm::kNoRequest);
    // The fake stays idle even after a start, and the switch follows the engine's state, so it
    // reads 0.
    EXPECT_EQ(play->value(), 0);
    pane.setEngineOps(nullptr);
}

TEST_F(BrowserFilesFrameTest, AFileThePreviewCannotPlaySaysWhyInABox)
{
    openView(326, 510);
    BrowserPreviewSubForm& pane = preview();
    zt::TempDir dir;
    // One byte value repeated, with no header at all. The stream is a temporary and closes at the
    // end of the statement, so the file is complete before the pane opens it.
    std::ofstream(dir / "noise.wav", std::ios::binary) << std::string(4096, '\x5a');
    // A header cut short inside its format chunk.
    std::ofstream(dir / "cut.wav", std::ios::binary) << std::string("RIFF\x24\x10\0\0WAVEfmt \x10\0\0\0\x01\0", 22);
    std::vector<std::string> boxes;
    // Records the text and answers at once, so no box waits for a user while the tests run.
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int buttons, int, int icon, const char*) {
        boxes.emplace_back(text);
        EXPECT_EQ(buttons, QV::GP::MessageBoxButtons::ok);
        EXPECT_EQ(icon, QV::GP::MessageBoxIcon::error);
        return QV::GP::MessageBoxResult::ok;
    });
    // The first two files exist but cannot be read as samples and share one reason. The third is
    // not created, which has to give a reason of its own.
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"noise.wav", "The file is damaged or is not a sample this program reads."},
        {"cut.wav", "The file is damaged or is not a sample this program reads."},
        {"gone.wav", "The file was not found."},
    };
    for (const auto& c : cases) {
        const BPath file = diskPath(dir / c.name);
        pane.setPendingFile(&file);
        pane.setRequest(BrowserPreviewSubForm::kStartRequest);
        pane.handleEvent(QV::QGL::kTimerTickEvent, 0);
        // c is a reference into the array, so &c - cases is its index: the first case expects one
        // box, the third three. It is a fatal check because back() needs a list that is not empty.
        ASSERT_EQ(boxes.size(), size_t(&c - cases + 1)) << c.name;
        EXPECT_EQ(boxes.back(), std::string("Could not play \"") + c.name + "\".\n" + c.reason);
        // The request is dropped after a failure; if it stayed, the next tick would try again and
        // open another box.
        EXPECT_EQ(pane.request(), BrowserPreviewSubForm::kNoRequest);
        EXPECT_TRUE(engine->isPreviewFree()) << c.name;
        EXPECT_EQ(pane.playSwitch()->value(), 0) << c.name;
    }
    // The replacement refers to the local list of boxes, so it is taken out before that list goes.
    QV::GP::setMessageBoxReplacement({});
    pane.setPendingFile(nullptr);
}

TEST_F(BrowserFilesFrameTest, TheAutoPreviewSwitchKeepsItsPreference)
{
    // Set before the view opens, because the switch takes its first value from the preference.
    gPreferences.browserAutoPreviewEnabled = false;
    openView(326, 510);
    QV::QGL::SwitchControl* autoPreview = preview().autoPreviewSwitch();
    ASSERT_NE(autoPreview, nullptr);
    EXPECT_EQ(autoPreview->value(), 0);
    autoPreview->setValue(1);
    // The handler reads the switch's new value and stores it in the preference, so the value has
    // to be set before the event is sent.
    preview().onControlEvent(BrowserPreviewSubForm::kAutoPreviewSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(gPreferences.browserAutoPreviewEnabled);
}

} // namespace
