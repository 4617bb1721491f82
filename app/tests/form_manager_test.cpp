// The main window's form manager: construction and opening, busy phases,
// rack changes and teardown; the window layout and its stored values; the
// tick, events, the computer keyboard, locating files for engine threads,
// loading by kind, hints and help tags.
#include "app_test_support.h"

#include "app/shell_helpers.h"

#include "database/bg_jobs.h"

#include "engine/midi/engine_request_table.h"
#include "engine/model/process_state.h"
#include "engine/streaming/background_loader.h"

#include "platform/presenter/message_box_presenter.h"

#include "ui/toolkit/font.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/hint_window.h"
#include "ui/toolkit/toolkit_settings.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/menu.h"

#include "varave/gp/library.h"
#include "varave/gp/registry_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

using apptest::FormManagerTest;
using QV::UIA::KeyCode;

// Every stored layout value removed: the next manager sees a first start.
void clearStoredLayout()
{
    QV::GP::RegistryKey key;
    // When the key cannot be opened the helper returns without a failure, so a test may start
    // where nothing was ever stored.
    if (!openMakerRegistryKey(key, ZantrelFormManager::preferencesKey(), 0xF))
        return;
    // Teardown writes the layout back to this key, so a name missing from this list would let one
    // manager's value reach the start of the next.
    for (const char* name : {"outputsVisible", "insertsVisible", "masterVisible", "keyboardVisible",
                             "quickloadVisible", "showBrowser", "showInfoBar", "browserWidth", "totalGUIHeight"})
        key.deleteValue(name);
}

// The fatal assertions end only this helper, not the test that calls it. The test runs on after a
// failed write, though it is marked as failed.
void storeLayoutInt(const char* name, int32_t value)
{
    QV::GP::RegistryKey key;
    ASSERT_TRUE(openMakerRegistryKey(key, ZantrelFormManager::preferencesKey(), 0xF));
    ASSERT_TRUE(key.setInt(name, value));
}

// Gives each test a cleared layout and a headless message box presenter. No manager exists after
// set-up: a test builds one itself, usually with make(), once its stored values and hooks are in
// place.
class ZantrelFormManagerTest : public FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        // Must come before a test builds its manager, because the constructor already reads the
        // stored values.
        clearStoredLayout();
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
    }
    void TearDown() override
    {
        // The base class goes first, while the headless presenter is still installed, so a message
        // box raised during its teardown does not reach the presenter the test found.
        FormManagerTest::TearDown();
        scopedPresenter.reset();
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }
    // The notices waiting in the edit context, oldest first.
    std::vector<int32_t> pendingIds()
    {
        // The listener is bound and subscribed before the delivery, since notices handed out
        // earlier would pass it by. Delivery empties the queue, so a second call returns only what
        // was queued after the first.
        apptest::RecordingPanel listener;
        apptest::buildBound(manager->editContext(), listener);
        listener.subscribeUpdates(4);
        manager->editContext().deliverPending(true);
        std::vector<int32_t> ids;
        for (const auto& [record, channel] : listener.notices)
            ids.push_back(record.id);
        return ids;
    }
    // Shared with the scoped presenter below, so that a test can script the answers and read the
    // boxes shown.
    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
};

// --- Construction, open, busy, teardown ---------------------------------------------------------

TEST_F(ZantrelFormManagerTest, ConstructionSwitchesHintsOnAndSetsTheToolkitWideValues)
{
    // Both settings start at the opposite of the expected value (1 against 0, 0 against 1), so the
    // checks below pass only if building the manager wrote them.
    QV::QGL::toolkitSettings().pressDropsFocus = 1;
    QV::QGL::toolkitSettings().newFormManagerFlags = 0;
    make(true, false);
    EXPECT_TRUE(manager->hintsOn());
    EXPECT_EQ(QV::QGL::toolkitSettings().pressDropsFocus, 0);
    EXPECT_EQ(QV::QGL::toolkitSettings().newFormManagerFlags, 1u);
    EXPECT_NE(QV::DB::SerialJobBGThread::browserInstance(), nullptr);
    EXPECT_EQ(manager->toolkitFormManager(), static_cast<QV::QGL::FormManager*>(manager.get()));
    EXPECT_EQ(manager->nativeWindow(0), nullptr);
    EXPECT_EQ(manager->mainMenu(0), 0);
}

TEST_F(ZantrelFormManagerTest, OpenConfiguresTheFontsAndAddsThePanelsInOrderUnderTheEditLock)
{
    make();
    EXPECT_TRUE(manager->isOpened());
    ASSERT_TRUE(manager->fontsSetUp());
    QV::QGL::Font* f49 = resources.fonts().acquire(49);
    QV::QGL::Font* f26 = resources.fonts().acquire(26);
    QV::QGL::Font* f15 = resources.fonts().acquire(15);
    ASSERT_TRUE(f49 && f26 && f15);
    EXPECT_EQ(f49->styleA(), 3);
    EXPECT_EQ(f49->size(), 12);
    EXPECT_EQ(f49->kind(), 2);
    EXPECT_EQ(f49->rendering(), 1);
    EXPECT_EQ(f49->colour(0), 0xFF181818u);
    EXPECT_EQ(f49->colour(2), 0xFFF8F8F8u);
    EXPECT_EQ(f26->colour(0), 0xFFFFFFFFu);
    EXPECT_EQ(f26->colour(1), 0xFF000000u);
    EXPECT_EQ(f26->colour(2), 0u);
    EXPECT_EQ(f15->colour(3), 0xFFFAFAFAu);
    // Gives back the three fonts acquired above, one release for each acquire.
    for (int32_t id : {49, 26, 15})
        resources.fonts().release(id);
    // The order matters as well as the set: formAt(0) has to be the header and formAt(4) the
    // status bar.
    const std::vector<QV::QGL::Form*> expected = {manager->header(), manager->browser(), manager->rack(),
                                                  manager->infoBar(), manager->statusBar()};
    ASSERT_EQ(manager->formCount(), 5);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(manager->formAt(i), expected[std::size_t(i)]) << i;
        EXPECT_EQ(static_cast<Module*>(manager->formAt(i))->editContext(), &manager->editContext()) << i;
    }
    EXPECT_EQ(manager->header()->resourceId(), 52);
    EXPECT_EQ(manager->statusBar()->resourceId(), 49);
    EXPECT_EQ(manager->browser()->lastRefreshedTab(), 5); // every tab
    EXPECT_EQ(manager->hintLabel().fontId(), ZantrelFormManager::kHintFontId);
    EXPECT_EQ(QV::QGL::toolkitSettings().newTextEditByte, 0);
}

TEST_F(ZantrelFormManagerTest, ABusyPhaseInTheMultiViewHidesUntilTheLastLeaveAndThenRunsRackChangedOnce)
{
    make();
    manager->setRackViewMode(2);
    // Empties the queue of whatever opening left there, so that the later checks see only the
    // notices of the busy phase.
    manager->editContext().deliverPending(true);
    // Busy phases nest by counting. The count runs 1, 2, 1, 0 through this test, and the forms
    // stay hidden until it is back at 0.
    manager->setBusy(true);
    manager->setBusy(true);
    EXPECT_FALSE(manager->header()->isVisible());
    EXPECT_FALSE(manager->rack()->isVisible());
    manager->setBusy(false);
    EXPECT_FALSE(manager->rack()->isVisible());
    // The first leave brings the count from 2 to 1, so the rack change must not have been queued
    // yet.
    EXPECT_EQ(manager->editContext().pendingCount(), 0u);
    manager->setBusy(false);
    EXPECT_TRUE(manager->header()->isVisible());
    EXPECT_TRUE(manager->rack()->isVisible());
    // Two enters and two leaves give a single rack notice, id -1, because only the leave that
    // reaches 0 runs the rack change.
    EXPECT_EQ(pendingIds(), std::vector<int32_t>{-1});
}

TEST_F(ZantrelFormManagerTest, ABusyPhaseInTheNormalViewHidesNothingAndStillRunsRackChanged)
{
    make();
    manager->setBusy(true);
    EXPECT_TRUE(manager->header()->isVisible());
    EXPECT_TRUE(manager->rack()->isVisible());
    // The phase is counted in the normal view too; only the hiding depends on the view mode.
    EXPECT_EQ(manager->editContext().busyCount(), 1);
    manager->setBusy(false);
    EXPECT_EQ(pendingIds(), std::vector<int32_t>{-1});
}

TEST_F(ZantrelFormManagerTest, RackChangedQueuesTheRackThenEachOccupiedSlotOnce)
{
    make();
    // An instrument's address is its slot times 128 plus its place in the slot, so 3 * 128 = 384
    // is the first place of slot 3. It is added before slot 0 to show that the notices follow slot
    // order, not the order of adding.
    addInstrument(3 * 128);
    addInstrument(0);
    engine->guiState.rackChanged = true;
    manager->refreshViews();
    // The repeated refresh must add nothing: each id is expected once although refreshViews() ran
    // twice.
    manager->refreshViews();
    EXPECT_FALSE(engine->guiState.rackChanged.load());
    EXPECT_EQ(pendingIds(), (std::vector<int32_t>{-1, 0, 3 * 128}));
    EXPECT_EQ(engine->guiState.instrument(0).mark, 1);
}

TEST_F(ZantrelFormManagerTest, TeardownBeforeTheFirstTickReleasesNoQuickLoad)
{
    make();
    manager.reset();
    // Quick load is started by the first tick, so a manager that never ticked has nothing to
    // release and must make no call.
    EXPECT_TRUE(calls.empty());
    // Teardown also takes the manager out of the engine, which lives on and is used by the next
    // make().
    EXPECT_EQ(engine->formManager(), nullptr);
    make();
    manager->tick(40);
    // The second tick must not start quick load again; one start is expected after both.
    manager->tick(40);
    EXPECT_EQ(calls, std::vector<std::string>{"quick-load start"});
    manager.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"quick-load start", "quick-load menus", "quick-load release"}));
}

// The program lets go of the engine before its manager goes: what the first
// tick started is released all the same.
TEST_F(ZantrelFormManagerTest, AStartedQuickLoadIsReleasedAfterTheEngineWasLetGo)
{
    make();
    manager->tick(40);
    // Cuts the tie to the engine while the manager lives on. The release must therefore depend on
    // what the first tick started, not on an engine still being attached.
    manager->releaseEngine();
    manager.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"quick-load start", "quick-load menus", "quick-load release"}));
}

// --- Layout ---------------------------------------------------------------------------------------

TEST_F(ZantrelFormManagerTest, AFirstStartShowsTheBrowserAndTheInfoBarAtTheDefaultSizes)
{
    make(false);
    EXPECT_EQ(manager->browserWidth, 326);
    EXPECT_EQ(manager->totalGUIHeight, 640);
    EXPECT_TRUE(manager->showBrowser);
    EXPECT_TRUE(manager->showInfoBar);
    EXPECT_TRUE(manager->insertsVisible);
    EXPECT_FALSE(manager->outputsVisible || manager->masterVisible || manager->keyboardVisible ||
                 manager->quickloadVisible);
    EXPECT_TRUE(manager->browser()->isVisible());
    EXPECT_TRUE(manager->infoBar()->isVisible());
    // Without an engine the rack is one panel wide.
    EXPECT_EQ(manager->rackWidth(), 633);
    // The browser and the rack side by side: 326 + 633 = 959.
    EXPECT_EQ(manager->computedWidth(), 959);
    EXPECT_EQ(manager->computedHeight(), 640);
}

TEST_F(ZantrelFormManagerTest, StoredBrowserWidthsAreClampedWhenRead)
{
    // The accepted range is 326 to 549: 1000 comes down to 549, 100 goes up to 326 and 400 is
    // kept.
    for (const auto& [stored, read] : {std::pair{1000, 549}, {100, 326}, {400, 400}}) {
        storeLayoutInt("browserWidth", stored);
        // The manager is built directly and not opened, which shows that the width is read and
        // clamped in construction.
        manager.reset(new apptest::TestFormManager(hooks, makeStandInPanels));
        EXPECT_EQ(manager->browserWidth, read) << stored;
        // The manager goes before the next round stores its number, since a layout written at
        // teardown would otherwise replace it.
        manager.reset();
    }
}

TEST_F(ZantrelFormManagerTest, TheHeightFollowsTheVisibleSectionsAndItsLimits)
{
    make(false, false);
    manager->outputsVisible = manager->insertsVisible = manager->masterVisible = manager->keyboardVisible = true;
    manager->showInfoBar = true;
    // With these sections showing, the lower limit is 852 and the upper one 1200: 700 is raised to
    // 852, 1500 is cut to 1200 and 900 passes unchanged.
    for (const auto& [stored, height] : {std::pair{700, 852}, {1500, 1200}, {900, 900}}) {
        manager->totalGUIHeight = stored;
        manager->computeWindowSize();
        EXPECT_EQ(manager->computedHeight(), height) << stored;
    }
    // The stored value itself is not clamped.
    EXPECT_EQ(manager->totalGUIHeight, 900);
    // Fewer visible sections lower the limit: with only the inserts left, a height of 100 is
    // raised to 640 and no longer to 852.
    manager->outputsVisible = manager->masterVisible = manager->keyboardVisible = manager->showInfoBar = false;
    manager->totalGUIHeight = 100;
    manager->computeWindowSize();
    EXPECT_EQ(manager->computedHeight(), 640);
}

TEST_F(ZantrelFormManagerTest, TheRackWidthTakesTheWidestInstrumentOfThePageAndNeverLessThanAPanel)
{
    make();
    // A panel, the multi view's margins (8 on either side, the rack form's
    // width less a panel) and the page lists' scroll bar (15); empty slots
    // count a panel each.
    constexpr int32_t kMargin = 16 + 15;
    EXPECT_EQ(manager->rackWidth(), 633 + kMargin);
    EXPECT_EQ(manager->rackWidth(), 664) << "as wide as the sections' forms";
    BProgram* narrow = addInstrument(0);
    // A script view of 100 is narrower than a panel, so the rack keeps 633 + 31 = 664. The index
    // on the next line picks which of the program's script widths counts.
    narrow->scriptUiWidths[0] = 100;
    narrow->editor.perfViewScriptIdx = 0;
    EXPECT_EQ(manager->rackWidth(), 633 + kMargin);
    BProgram* wide = addInstrument(5 * 128);
    // The margin is taken off first because the rack adds it again: 1369 + 31 = 1400.
    wide->scriptUiWidths[2] = 1400 - kMargin;
    wide->editor.perfViewScriptIdx = 2;
    EXPECT_EQ(manager->rackWidth(), 1400);
    manager->computeWindowSize();
    // The default browser and this rack would need 326 + 1400 = 1726, but the window stops at
    // 1600.
    EXPECT_EQ(manager->computedWidth(), 1600);
    // A fixed rack width leaves the instruments out of the calculation, so the wide one has no
    // effect until it is switched off again.
    manager->setFixedRackWidth(true);
    EXPECT_EQ(manager->rackWidth(), 633 + kMargin);
    manager->setFixedRackWidth(false);
    // Only the current page is measured. The wide instrument sits in slot 5 on page 0, so turning
    // to page 1 brings the width back to that of empty slots.
    engine->guiState.currentPage = 1; // slots 16 .. 31 are empty
    EXPECT_EQ(manager->rackWidth(), 633 + kMargin);
}

TEST_F(ZantrelFormManagerTest, TheMultiViewSelectsTheOnlyInstrumentsSlotOrMarksSeveral)
{
    make();
    addInstrument(7 * 128);
    engine->guiState.selectInstrument(7 * 128);
    EXPECT_TRUE(manager->setRackViewMode(2));
    // The selection changes its form with the view: the address 7 * 128 = 896 becomes slot 7, and
    // the selected address is cleared to -1.
    EXPECT_EQ(engine->guiState.currentSlot, 7);
    EXPECT_EQ(engine->guiState.selectedAddress, -1);
    EXPECT_FALSE(manager->showsSeveralInstruments());
    EXPECT_TRUE(manager->isMultiView());
    EXPECT_FALSE(manager->header()->isVisible());
    addInstrument(9 * 128);
    // Setting the mode it already has is not ignored. The second instrument was added after the
    // first switch, and this call counts the instruments again.
    manager->setRackViewMode(2);
    EXPECT_TRUE(manager->showsSeveralInstruments());
    manager->setRackViewMode(1);
    EXPECT_FALSE(manager->showsSeveralInstruments());
    EXPECT_TRUE(manager->header()->isVisible());
    // One rebuild for each of the three setRackViewMode() calls, the repeated one included.
    EXPECT_EQ(manager->rack()->rebuilds(), 3);
}

// A rack container that counts its refreshes.
class CountingRack : public RackContainerPanel {
public:
    // Only counts and does not call the base class, so this rack rebuilds nothing when refreshed.
    void refresh() override { ++refreshes; }
    int32_t refreshes = 0;
};

TEST_F(ZantrelFormManagerTest, TheMiniViewHidesTheSidePanelsAndAnUnchangedValueDoesNothing)
{
    // The fixture's members are set up by hand here because the counting rack has to be among the
    // panels when the manager is built. Resources and engine are handed over before open().
    engine = std::make_unique<BEngine>();
    CountingRack* rack = nullptr;
    manager.reset(new apptest::TestFormManager(hooks, [&] {
        MainPanels panels = makeStandInPanels();
        // The panels own the rack. The raw pointer is kept only to read the count and is valid as
        // long as the manager is.
        panels.rack.reset(rack = new CountingRack);
        return panels;
    }));
    manager->setResourceManager(&resources);
    manager->setEngine(engine.get());
    manager->open();
    // Opening may refresh the rack itself, so the checks compare with the count reached here and
    // not with 0.
    const int32_t before = rack->refreshes;
    manager->setMiniView(false);
    EXPECT_EQ(rack->refreshes, before);
    manager->setMiniView(true);
    EXPECT_GT(rack->refreshes, before);
    EXPECT_FALSE(manager->browser()->isVisible());
    EXPECT_FALSE(manager->statusBar()->isVisible());
    EXPECT_FALSE(manager->infoBar()->isVisible());
    EXPECT_TRUE(manager->header()->miniView());
    EXPECT_TRUE(rack->miniView());
    // The info bar cannot come back in the mini view, and hints go off.
    manager->setInfoBarShown(true);
    // The request is turned down, not put off: the setting reads false while the mini view is on.
    EXPECT_FALSE(manager->showInfoBar);
    EXPECT_FALSE(manager->hintsOn());
    manager->setMiniView(false);
    // Leaving the mini view does not bring the info bar back, because the setting was left at
    // false. It takes a new request, which switches the hints on again too.
    EXPECT_FALSE(manager->infoBar()->isVisible());
    manager->setInfoBarShown(true);
    EXPECT_TRUE(manager->infoBar()->isVisible());
    EXPECT_TRUE(manager->hintsOn());
}

TEST_F(ZantrelFormManagerTest, ThePanelsArePlacedAroundTheRack)
{
    make(false);
    manager->layoutForms(nullptr);
    // The expected places are worked out from the manager's own sizes, so the test checks how the
    // panels fit together and does not depend on the height of each form.
    const int32_t w = manager->computedWidth();
    const int32_t h = manager->computedHeight();
    const int32_t r = manager->rackWidth();
    HeaderPanel& header = *manager->header();
    EXPECT_EQ(header.width(), w);
    EXPECT_FALSE(header.browserHidden());
    // The header's left value is the browser's width plus 101, here 427. With the browser hidden,
    // only the 101 is left.
    EXPECT_EQ(header.leftValue(), 326 + 101);
    // Measured against the 664 of a rack with an engine. There is no engine here, the rack is 633
    // wide, and the value is -31.
    EXPECT_EQ(header.rackExtraValue(), r - 664);
    EXPECT_EQ(manager->browser()->x(), 0);
    EXPECT_EQ(manager->browser()->y(), header.height());
    // The browser fills what the rack leaves of the width: 959 - 633 = 326.
    EXPECT_EQ(manager->browser()->width(), w - r);
    EXPECT_EQ(manager->statusBar()->y(), h - manager->statusBar()->height());
    EXPECT_EQ(manager->infoBar()->y(), h - manager->infoBar()->height() - manager->statusBar()->height());
    EXPECT_EQ(manager->rack()->x(), w - r);
    // The rack gets the height that remains between the header above and the info and status bars
    // below.
    EXPECT_EQ(manager->rack()->height(),
              h - header.height() - manager->infoBar()->height() - manager->statusBar()->height());
    manager->showBrowser = false;
    manager->relayout(true);
    EXPECT_TRUE(header.browserHidden());
    EXPECT_EQ(header.leftValue(), 101);
    // Without the browser the window is just as wide as the rack, so the rack starts at the left
    // edge.
    EXPECT_EQ(manager->rack()->x(), 0);
}

// Another program reads the stored values: sqlite3 on the user hive.
TEST_F(ZantrelFormManagerTest, TeardownStoresTheLayoutInTheUserHive)
{
    if (!zt::haveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    make(false);
    manager->browserWidth = 411;
    manager->totalGUIHeight = 1234; // stored as it stands
    manager->keyboardVisible = true;
    manager.reset();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Has to stand before the next line, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(config, nullptr);
    const std::string hive = std::string(config) + "/Quorvane/registry-user.sqlite";
    // Finds the preferences key by its lower-case name under its parent and returns the value's
    // type and bytes. sqlite3 separates columns with a bar and ends the row with a line feed,
    // hence the form of the strings below.
    auto value = [&](const char* fold) {
        return zt::runCommand("sqlite3 '" + hive + "' \"SELECT type, hex(data) FROM entries WHERE fold='" + fold +
                              "' AND key=(SELECT id FROM keys WHERE fold=lower('" +
                              ZantrelFormManager::preferencesKey() + "') AND parent=(SELECT id FROM keys WHERE " +
                              "fold='quorvane'))\"")
            .output;
    };
    // The bytes are stored lowest first: 411 is 0x19B and reads 9B010000, and 1234 is 0x4D2 and
    // reads D2040000. The switches are stored as whole integers, 1 or 0.
    EXPECT_EQ(value("browserwidth"), "4|9B010000\n");
    EXPECT_EQ(value("totalguiheight"), "4|D2040000\n");
    EXPECT_EQ(value("keyboardvisible"), "4|01000000\n");
    EXPECT_EQ(value("quickloadvisible"), "4|00000000\n");
}

// --- Tick and events ---------------------------------------------------------------------------------

QV::UIA::KeyEventData key(int32_t code, int32_t modifiers = 0, bool first = true)
{
    // The first field holds the code joined with the modifiers, the second the bare code. The last
    // is true for a fresh press and false for the repeats of a held key.
    return {code | modifiers, code, first};
}

class ComputerKeyboardTest : public ZantrelFormManagerTest {
protected:
    void SetUp() override
    {
        ZantrelFormManagerTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // asked for here before going on to make().
        if (HasFatalFailure())
            return;
        make();
        gPreferences.useKBForMIDI = true;
        gPreferences.kbForMIDIVelo = 100;
    }
    // The event carries the address of this function's own copy, which exists only until
    // handleEvent() returns.
    bool down(QV::UIA::KeyEventData k) { return manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&k)); }
    bool up(QV::UIA::KeyEventData k) { return manager->handleEvent(QV::UIA::kKeyUpEvent, reinterpret_cast<intptr_t>(&k)); }
    // What the audio thread's block start takes from the engine's table of
    // user-interface MIDI events.
    struct Sent {
        int32_t channel, note, velocity, target;
    };
    // Draining takes the events out of the table, so each call returns just what was sent since
    // the last one. Tests also call it to throw away events they do not check. A velocity of 0
    // marks the end of a note.
    std::vector<Sent> notes()
    {
        std::vector<Sent> sent;
        engine->guiMidiEvents.drain([&](const GuiMidiEvent& e) {
            sent.push_back({e.channel, e.key.load(), e.value, e.target});
        });
        return sent;
    }
};

TEST_F(ComputerKeyboardTest, ZPlaysTheOctaveItsModifiersChoose)
{
    addInstrument(2 * 128);
    // Slot channels are counted from 1 and the events' channels from 0, so channel 7 arrives as 6.
    engine->setSlotMidiChannel(2, 7);
    engine->guiState.selectInstrument(2 * 128);
    struct Case {
        int32_t modifiers;
        int32_t note;
    };
    // Z alone plays 36. Shift moves it two octaves up, 36 + 24 = 60, and Shift with Control two
    // octaves down, 36 - 24 = 12.
    for (const Case c : {Case{0, 36}, {KeyCode::ModShift, 60}, {KeyCode::ModShift | KeyCode::ModCtrl, 12}}) {
        EXPECT_TRUE(down(key('Z', c.modifiers)));
        EXPECT_TRUE(up(key('Z', c.modifiers)));
        const auto sent = notes();
        ASSERT_EQ(sent.size(), 2u) << c.note;
        EXPECT_EQ(sent[0].channel, 6) << "the slot's MIDI channel 7";
        EXPECT_EQ(sent[0].target, -1) << "to whatever listens on it";
        EXPECT_EQ(sent[0].note, c.note);
        EXPECT_EQ(sent[0].velocity, 100);
        EXPECT_EQ(sent[1].note, c.note);
        EXPECT_EQ(sent[1].velocity, 0);
    }
    // Control alone is a shortcut: not handled, and its release neither.
    EXPECT_FALSE(down(key('Z', KeyCode::ModCtrl)));
    EXPECT_FALSE(up(key('Z', KeyCode::ModCtrl)));
    EXPECT_TRUE(notes().empty());
    // A held key sends one note: the repeats are consumed.
    EXPECT_TRUE(down(key('S')));
    EXPECT_TRUE(down(key('S', 0, false)));
    EXPECT_TRUE(down(key('S', 0, false)));
    EXPECT_EQ(notes().size(), 1u);
    // Keys outside the table are consumed silently.
    EXPECT_TRUE(down(key('F')));
    EXPECT_TRUE(down(key('1')));
    EXPECT_TRUE(notes().empty());
    // The second key of an index plays the same note.
    EXPECT_TRUE(down(key(',')));
    EXPECT_EQ(notes().at(0).note, 36 + 12);
}

TEST_F(ComputerKeyboardTest, AReleaseNeverPressedSendsNothingAndTheVelocityStaysANote)
{
    addInstrument(0);
    // The release is consumed, since the key belongs to the keyboard, but no note was started and
    // so none is ended.
    EXPECT_TRUE(up(key('M')));
    EXPECT_TRUE(notes().empty());
    // Velocities are kept within 1 to 127. The lower limit is 1 because a note sent with 0 would
    // end a note instead of starting one: 0 and -3 become 1, and 500 becomes 127.
    for (const auto& [stored, sent] : {std::pair{0, 1}, {500, 127}, {-3, 1}}) {
        gPreferences.kbForMIDIVelo = stored;
        EXPECT_TRUE(down(key('M')));
        EXPECT_EQ(notes().at(0).velocity, sent) << stored;
    }
    gPreferences.useKBForMIDI = false;
    // With the preference off the key is reported as not handled, which leaves it to others.
    EXPECT_FALSE(down(key('M')));
}

TEST_F(ComputerKeyboardTest, KeysStillHeldWhenTheWindowLosesTheKeysEndTheirNotes)
{
    // A dialog or another window taking the keys gets the releases: the
    // notes still sounding end then, each once, and a later release of the
    // same key plays nothing new.
    addInstrument(0);
    ASSERT_GT(manager->formCount(), 0);
    QV::QGL::Form* modal = manager->formAt(0);
    // The two ways of losing the keys: a form of the manager becomes modal, or the window loses
    // the focus. Both must have the same effect.
    const auto takeKeys = [&](bool byModalForm) {
        if (byModalForm)
            manager->setModalForm(modal, true);
        else
            manager->handleEvent(QV::UIA::kFocusLostEvent, 0);
    };
    for (const bool byModalForm : {false, true}) {
        EXPECT_TRUE(down(key('Z')));
        EXPECT_TRUE(down(key('X', KeyCode::ModShift)));
        EXPECT_TRUE(down(key('C')));
        EXPECT_TRUE(up(key('C')));
        // Three presses and one release. C has ended already, so only Z and X are still sounding
        // when the keys are taken.
        EXPECT_EQ(notes().size(), 4u);
        takeKeys(byModalForm);
        auto sent = notes();
        ASSERT_EQ(sent.size(), 2u) << byModalForm;
        // The order in which the notes are ended is not fixed, so they are sorted by pitch before
        // the checks: Z is 36, and X with Shift is 60 + 2 = 62.
        std::sort(sent.begin(), sent.end(), [](const Sent& a, const Sent& b) { return a.note < b.note; });
        EXPECT_EQ(sent[0].note, 36);
        EXPECT_EQ(sent[0].velocity, 0);
        EXPECT_EQ(sent[1].note, 62);
        EXPECT_EQ(sent[1].velocity, 0);
        takeKeys(byModalForm);
        EXPECT_TRUE(notes().empty()) << "nothing is left sounding";
        // The form stops being modal before the late releases are sent, so that they reach the
        // keyboard code, and the manager is left as it was found.
        if (byModalForm)
            manager->setModalForm(modal, false);
        EXPECT_TRUE(up(key('Z')));
        EXPECT_TRUE(up(key('X', KeyCode::ModShift)));
        // Accepts either no event or further note ends; only a velocity above 0 would be a new
        // note.
        for (const Sent& s : notes())
            EXPECT_EQ(s.velocity, 0) << "a late release never plays";
    }
}

TEST_F(ComputerKeyboardTest, TheTargetIsTheSelectedInstrumentElseTheSlotElseTheFirstProgram)
{
    // Each slot on a MIDI channel of its own, so that the channel tells the
    // target.
    EXPECT_FALSE(down(key('Z'))); // nothing to play
    // Place 3 of slot 4, address 515. The only program need not be the first of its slot to be
    // found.
    addInstrument(4 * 128 + 3);
    engine->setSlotMidiChannel(4, 5);
    addInstrument(9 * 128);
    engine->setSlotMidiChannel(9, 10);
    EXPECT_TRUE(down(key('Z')));
    EXPECT_EQ(notes().at(0).channel, 4) << "the first program";
    // The choices are added from weakest to strongest and none is taken back, so each step shows
    // the new one winning over those before it.
    engine->guiState.selectedSlot = 9;
    EXPECT_TRUE(down(key('Z')));
    EXPECT_EQ(notes().at(0).channel, 9) << "the selected slot";
    engine->guiState.selectInstrument(4 * 128 + 3);
    EXPECT_TRUE(down(key('Z')));
    EXPECT_EQ(notes().at(0).channel, 4) << "the selected instrument";
    // The editor's current entry being flagged keeps the keys for it.
    engine->guiState.instrument(4 * 128 + 3).currentEntry = 0;
    engine->guiState.instrument(4 * 128 + 3).currentEntryFlag = true;
    // The instrument is still selected and could play; it is the flag on the current entry that
    // makes the manager leave the key alone.
    EXPECT_FALSE(down(key('Z')));
}

TEST_F(ComputerKeyboardTest, AKeyHeldWhileAnotherInstrumentIsChosenEndsItsNoteWhereItPlayed)
{
    // Playing with one hand and clicking another instrument with the other:
    // the releases still reach the instrument the notes went to, so that
    // none of them is left hanging, and the next key plays the new choice.
    addInstrument(4 * 128);
    engine->setSlotMidiChannel(4, 5);
    addInstrument(9 * 128);
    engine->setSlotMidiChannel(9, 10);
    // The notes are ended once by releasing the keys and once by the window losing the focus. In
    // both cases they have to go to the instrument that was chosen when they began.
    for (const bool byRelease : {true, false}) {
        engine->guiState.selectInstrument(4 * 128);
        EXPECT_TRUE(down(key('Z')));
        EXPECT_TRUE(down(key('X')));
        EXPECT_EQ(notes().size(), 2u);
        engine->guiState.selectInstrument(9 * 128);
        if (byRelease) {
            EXPECT_TRUE(up(key('Z')));
            EXPECT_TRUE(up(key('X')));
        } else {
            manager->handleEvent(QV::UIA::kFocusLostEvent, 0);
        }
        const auto sent = notes();
        ASSERT_EQ(sent.size(), 2u) << byRelease;
        for (const Sent& s : sent) {
            EXPECT_EQ(s.velocity, 0);
            // The release uses the target kept from the press. Looking it up again would give
            // channel 9, and the notes on channel 4 would go on sounding.
            EXPECT_EQ(s.channel, 4) << "the first instrument's channel 5, where the note plays";
        }
        if (!byRelease) {
            // After a focus loss the keys are still down for the user, so their releases follow
            // later. Whatever they send is drained here, and the next check starts with an empty
            // table.
            EXPECT_TRUE(up(key('Z')));
            EXPECT_TRUE(up(key('X')));
            notes();
        }
        EXPECT_TRUE(down(key('C')));
        EXPECT_TRUE(up(key('C')));
        const auto next = notes();
        ASSERT_EQ(next.size(), 2u);
        EXPECT_EQ(next[0].channel, 9) << "a new key plays the instrument chosen now";
        EXPECT_EQ(next[1].channel, 9);
    }
}

TEST_F(ZantrelFormManagerTest, CommandsReachTheDialogsAndDropsWaitForAProgressDialog)
{
    make();
    for (int32_t command : {30001, 31001, 30003, 31150}) {
        // The command travels as a pointer to an integer, so it needs a variable of its own to
        // point at.
        int32_t word = command;
        EXPECT_TRUE(manager->handleEvent(QV::UIA::kCommandEvent, reinterpret_cast<intptr_t>(&word))) << command;
    }
    // All four commands are handled, but only three of them show up in the counters: two for the
    // options and one for the about box.
    EXPECT_EQ(manager->options, 2);
    EXPECT_EQ(manager->abouts, 1);
    QV::UIA::DragDropData drag;
    raiseModalDialogCount();
    // While a modal dialog is counted, the drag is consumed before it reaches a form. Once the
    // count is lowered again, the same empty drag is not handled.
    EXPECT_TRUE(manager->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag)));
    lowerModalDialogCount();
    EXPECT_FALSE(manager->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag)));
    // A pointer event clears the info bar's file.
    engine->guiState.infoBarItem = 12;
    QV::UIA::MouseEventData at{5, 6, 0};
    manager->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&at));
    EXPECT_EQ(engine->guiState.infoBarItem.load(), -1);
    EXPECT_EQ(manager->lastPointerPosition(), (QV::UIA::Point{5, 6}));
    // The options request waits for the tick.
    manager->requestOptionsDialog();
    EXPECT_EQ(manager->options, 2);
    manager->tick(40);
    // The request only leaves a mark, and the tick acts on it, which is why the counter moves from
    // 2 to 3 only here.
    EXPECT_EQ(manager->options, 3);
    EXPECT_EQ(gPreferences.idxCurOptionPane, 2);
}

TEST_F(ZantrelFormManagerTest, ASizeEventOfAMinimisedWindowHidesEveryFormAndTheNextShowsThem)
{
    make();
    int32_t restored = 0;
    // The same event with the same value is sent twice in this test. The manager has no native
    // window at this point and hides its forms; the second time a frame is open and the panels
    // come back.
    manager->handleEvent(QV::UIA::kSizeEvent, reinterpret_cast<intptr_t>(&restored));
    for (int32_t i = 0; i < manager->formCount(); ++i)
        EXPECT_FALSE(manager->formAt(i)->isVisible()) << i;
    EXPECT_TRUE(manager->wholeWindowMarked());
    QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, manager.get());
    QV::UIA::WindowDescription description;
    description.flags = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven;
    description.right = 959;
    description.bottom = 640;
    ASSERT_TRUE(frame.open(description));
    manager->handleEvent(QV::UIA::kSizeEvent, reinterpret_cast<intptr_t>(&restored));
    for (Module* panel : {static_cast<Module*>(manager->header()), static_cast<Module*>(manager->rack()),
                          static_cast<Module*>(manager->browser()), static_cast<Module*>(manager->statusBar())})
        EXPECT_TRUE(panel->isVisible());
    EXPECT_NE(manager->nativeWindow(0), nullptr);
    // The frame is a local and is destroyed before the manager, which belongs to the fixture, so
    // the manager must let go of it first.
    manager->setHostingFrame(nullptr);
}

TEST_F(ZantrelFormManagerTest, OneTimeNoticesShowOncePerRun)
{
    make();
    engine->guiState.sampleRateChanged = true;
    manager->tick(40);
    // Raised a second time to show that the tick lowers the flag again but shows no second box.
    engine->guiState.sampleRateChanged = true;
    manager->tick(40);
    EXPECT_FALSE(engine->guiState.sampleRateChanged.load());
    raiseSampleMissing();
    manager->tick(40);
    manager->tick(40);
    EXPECT_TRUE(processState().sampleMissing.load()); // not cleared here
    // This flag belongs to the process state and the tick leaves it up, so the test lowers it for
    // whatever runs afterwards.
    processState().sampleMissing = false;
    BBackgroundLoader::instance().raiseMemoryExhausted();
    manager->tick(40);
    // Unlike the missing sample, this condition is cleared by the tick that reports it.
    EXPECT_FALSE(BBackgroundLoader::instance().memoryExhausted());
    manager->tick(40);
    // Seven ticks and four raised conditions give three boxes, one for each kind of notice, in the
    // order they were raised.
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                              "please close and re-start Zantrel after a sample rate change",
                              "A sample has disappeared. Please make sure that all external drives are connected",
                              kBackgroundLoadingWarning}));
}

TEST_F(ZantrelFormManagerTest, TheTickDoesNothingWhileBusyAndRunsRackChangedWhenFlagged)
{
    make();
    manager->editContext().deliverPending(true);
    manager->editContext().setBusy(true);
    engine->guiState.rackChanged = true;
    manager->tick(40);
    EXPECT_TRUE(engine->guiState.rackChanged.load());
    // A tick during a busy phase does not count as the first one, so the work tied to the first
    // tick still lies ahead.
    EXPECT_FALSE(manager->firstTickDone());
    manager->editContext().setBusy(false);
    engine->guiState.keyMarkers[5] = 1;
    manager->tick(40);
    EXPECT_FALSE(engine->guiState.rackChanged.load());
    EXPECT_TRUE(manager->firstTickDone());
    // The working tick also resets the key markers.
    EXPECT_EQ(engine->guiState.keyMarkers[5], 0);
    // Its notice waits for the next tick's delivery.
    EXPECT_EQ(manager->editContext().pendingCount(), 1u);
}

TEST_F(ZantrelFormManagerTest, LocatingFromAWorkerRunsThereBeforeTheFirstTickAndOnTheTickAfter)
{
    make();
    zt::TempDir dir;
    BPath start;
    // Neither of the two folders exists, so the dialog cannot start where the sample used to be.
    start.setText((dir / "gone" / "deeper" / "kick.wav").string(), BPath::kNativeStyle);
    BPath answer;
    answer.setText((dir / "found.wav").string(), BPath::kNativeStyle);
    dialogAnswer = answer;
    std::thread::id dialogThread;
    hooks.fileDialog = nullptr;
    BPath result;
    // Before the first tick no GUI thread is known, so the dialog runs on the worker itself. That
    // is why join() can follow at once without a single tick.
    std::thread before([&] { result = manager->locateSample(start); });
    before.join();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, 27);
    EXPECT_EQ(dialogs[0].name, "kick.wav");
    BPath existing;
    existing.setText(dir.path().string(), BPath::kNativeStyle);
    existing.markAsFolder();
    // The start folder is the nearest one that exists: from gone/deeper the search climbs to the
    // temporary directory.
    EXPECT_EQ(dialogs[0].start.toText(false, BPath::kNativeStyle), existing.toText(false, BPath::kNativeStyle));
    EXPECT_TRUE(result == answer);

    manager->tick(40); // the GUI thread is known from now on
    std::atomic<bool> done{false};
    std::thread after([&] {
        result = manager->locateFolder(start);
        done = true;
    });
    // The worker now waits for the GUI thread, which is this one, so it has to keep ticking.
    // Calling join() first would leave both waiting for each other.
    while (true) {
        {
            // The guard ends with the inner block, before the tick. The tick runs the dialog on
            // this thread, where holding the lock could block the recording of it.
            std::lock_guard guard(dialogLock);
            if (dialogs.size() == 2)
                break;
        }
        manager->tick(40);
        std::this_thread::yield();
    }
    // The result is read only after join(), which makes the worker's write visible here.
    after.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(dialogs[1].kind, 33);
    EXPECT_TRUE(result == answer);
    (void)dialogThread;

    // Cancelled: the empty path.
    dialogAnswer.clear();
    std::thread cancelled([&] { result = manager->locateSample(start); });
    while (true) {
        {
            std::lock_guard guard(dialogLock);
            if (dialogs.size() == 3)
                break;
        }
        manager->tick(40);
        std::this_thread::yield();
    }
    cancelled.join();
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(ZantrelFormManagerTest, TeardownWakesAWorkerThatWaitsForADialog)
{
    make();
    // Without this tick the worker would run the dialog itself and there would be no wait to end.
    manager->tick(40);
    BPath start("a.wav");
    // Starts with some text, so that the empty path at the end can only come from locateSample().
    BPath result("not yet");
    std::atomic<bool> waiting{false};
    std::thread worker([&] {
        // Set just before the call, so the main thread knows only that the request is about to be
        // made. An engine let go before or during the wait must end in an empty path.
        waiting = true;
        result = manager->locateSample(start);
    });
    while (!waiting.load())
        std::this_thread::yield();
    manager->releaseEngine();
    worker.join();
    EXPECT_TRUE(result.isEmpty());
}

TEST_F(ZantrelFormManagerTest, QuittingAsksOnlyWhenSomethingChanged)
{
    make();
    EXPECT_TRUE(manager->confirmQuit());
    EXPECT_TRUE(presenter->shown().empty());
    addInstrument(0)->unsavedChanges = true;
    // Enter takes the default button, so a hasty key press keeps the program open.
    presenter->script(qv::platform::HeadlessPresenter::Action::enter()); // No is the default
    EXPECT_FALSE(manager->confirmQuit());
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::yes));
    EXPECT_TRUE(manager->confirmQuit());
    // Three questions were asked but only two boxes shown, because nothing had changed at the
    // first.
    ASSERT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown()[0].text, "Really quit? (changes will be lost)");
    EXPECT_EQ(presenter->shown()[0].icon, qv::platform::BoxIcon::question);
}

TEST_F(ZantrelFormManagerTest, LoadFileRoutesByKindAndAnswersWhetherItWasRouted)
{
    std::vector<std::pair<std::string, int32_t>> loads;
    // Stands in for the real loading: it notes the extension and the address and fails. loadFile()
    // still answers true below, since it reports whether the file was routed, not whether it
    // loaded.
    hooks.loadCommand = [&](const BPath& path, int32_t address, bool) {
        loads.push_back({path.extensionUpper(), address});
        return -1; // every load fails
    };
    make();
    zt::TempDir dir;
    auto file = [&](const char* name) {
        zt::writeFile(dir / name, "not a patch");
        BPath p;
        p.setText((dir / name).string(), BPath::kNativeStyle);
        return p;
    };
    EXPECT_TRUE(manager->loadFile(file("broken.zqm")));
    addInstrument(0);
    EXPECT_TRUE(manager->loadFile(file("one.zqi")));
    EXPECT_FALSE(manager->loadFile(file("notes.txt")));
    BPath missing;
    missing.setText((dir / "missing.zqi").string(), BPath::kNativeStyle);
    EXPECT_FALSE(manager->loadFile(missing));
    // A ZQM file goes without a slot, as -1. The ZQI file takes the first free slot: slot 0 is
    // occupied, so it is slot 1, address 128. The text file and the missing one never reached the
    // hook.
    EXPECT_EQ(loads, (std::vector<std::pair<std::string, int32_t>>{{"ZQM", -1}, {"ZQI", 128}}));
    manager->editContext().setBusy(true);
    EXPECT_FALSE(manager->loadFile(file("two.zqi")));
    manager->editContext().setBusy(false);
    // Slot 0 holds the instrument and the other 63 become banks, so no slot is free and the file
    // cannot be routed. The loop after the check makes them empty again.
    for (int32_t slot = 1; slot < 64; ++slot)
        engine->rack().slot(slot)->setKind(BProgramContainer::kBank);
    EXPECT_FALSE(manager->loadFile(file("three.zqi")));
    for (int32_t slot = 1; slot < 64; ++slot)
        engine->rack().slot(slot)->setKind(BProgramContainer::kEmpty);
    // Here the load's own result is returned, unlike loadFile(), so the hook's -1 comes through.
    EXPECT_EQ(manager->loadIntoSlot(file("four.zqi"), 5 * 128 + 7, true), -1);
}

TEST_F(ZantrelFormManagerTest, WithoutLoadCommandsTheLoaderLoadsAndReportsFailure)
{
    make();
    zt::TempDir dir;
    zt::writeFile(dir / "broken.zqi", "not a patch");
    BPath path;
    path.setText((dir / "broken.zqi").string(), BPath::kNativeStyle);
    // With no load command hooked in, the file is really read, and its text is no patch. The
    // failure has the same value, -1, as one from a hook.
    EXPECT_EQ(manager->loadIntoSlot(path, 0, true), -1);
}

TEST_F(ZantrelFormManagerTest, AHintStartsInsideTheWindowAndFitsItsText)
{
    make();
    const std::string text = "Cutoff 1200 Hz";
    // The point lies 20 px left of the window and the size is too small for the text. The left
    // edge is moved to 0, and the label grows to the text's width plus 12 and one line plus 2.
    manager->showHintAt({-20, 40}, {10, 5}, text);
    QV::QGL::LabelControl& label = manager->hintLabel();
    // Without a font the line height would be 0 and the size checks below would say nothing.
    ASSERT_GT(label.lineHeight(), 0);
    EXPECT_EQ(label.rect().left, 0);
    EXPECT_EQ(label.rect().top, 40);
    EXPECT_EQ(label.height(), label.lineHeight() + 2);
    EXPECT_EQ(label.width(), label.textWidth(text) + 12);
    EXPECT_EQ(label.text(), text);
    // A size larger than the text needs is kept as given, 500 by 60.
    manager->showHintAt({30, 40}, {500, 60}, text);
    EXPECT_EQ(label.rect().left, 30);
    EXPECT_EQ(label.width(), 500);
    EXPECT_EQ(label.height(), 60);
    manager->hideHint();
    EXPECT_EQ(manager->hintControl(), nullptr);
}

TEST_F(ZantrelFormManagerTest, AHelpTagShowsItsTranslationInTheInfoBarAndHintsOffEmptyIt)
{
    // The language is set for the whole process, so this part runs in a child process, and the
    // checks after it still see no translation. The child reports through its exit code, 0 when
    // both conditions held.
    EXPECT_EXIT(
        {
            QV::GP::setLanguage(nullptr, "DEU");
            make(false);
            manager->showHelpTag("HELP_VOLUME");
            const bool shown = manager->infoBar()->helpText() == "Lautst\xC3\xA4rke des Instruments";
            manager->setHintsOn(false);
            const bool emptied = manager->infoBar()->helpText().empty();
            std::exit(shown && emptied ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    make(false);
    manager->showHelpTag("HELP_VOLUME");
    // Without a translation the tag itself is shown.
    EXPECT_EQ(manager->infoBar()->helpText(), "HELP_VOLUME");
    manager->infoBar()->setVisible(false);
    manager->showHelpTag("OTHER");
    // While the info bar is hidden a new tag is ignored, and the earlier text stays.
    EXPECT_EQ(manager->infoBar()->helpText(), "HELP_VOLUME");
}

TEST_F(ZantrelFormManagerTest, TheOutputFlagsAndTheStatusTextFollowTheEngine)
{
    make();
    manager->outputConfigurationChanged();
    EXPECT_TRUE(manager->outputFlag(0));
    EXPECT_TRUE(manager->takeSecondOutputFlag());
    // Taking the flag clears it, so one configuration change is reported once.
    EXPECT_FALSE(manager->takeSecondOutputFlag());
    engine->setStatusMessage("loading");
    manager->refreshAfterResize(0, 0);
    // The buffer starts with other text, so the empty string below proves that a message was
    // written into it. The refresh has left an empty message in the place of the one set above.
    char status[256] = "unread";
    EXPECT_TRUE(engine->takeStatusMessage(status, sizeof status));
    EXPECT_STREQ(status, "");
    manager->setDialogParent(true);
    EXPECT_TRUE(manager->dialogParentDetached());
    manager->refreshBrowser();
    EXPECT_EQ(manager->browser()->lastRefreshedTab(), 0);
}

} // namespace
