// The program's browser in a real main window on a private Xvfb server: its
// row of tabs where the stand-in's label was, the stored tab shown
// selected; a click with xdotool on another tab selects that one, as xwd
// reads the window back. The window is kept as
// build/artefacts/browser_container.png, with the database tab open first
// as build/artefacts/browser_database_search.png; a multi saved while the
// tab searches for it shows in its results
// (build/artefacts/browser_database_saved_multi.png). Enter in its results
// list loads the result clicked (build/artefacts/browser_database_enter.png).
// With the program's factory attribute definitions its columns stand above
// the scanned results (build/artefacts/browser_database_factory_columns.png).
// A new user's database tab shows its navigator's first row whole
// (build/artefacts/browser_database_navigator.png).
// A result carried onto a "Type" value finds the values there to drop on
// (build/artefacts/browser_database_tagging_drag.png); the header menus
// open at their headers (build/artefacts/browser_database_header_menus.png).
// Ctrl+A and Edit edit every result, the multi-save list naming them all
// (build/artefacts/browser_database_select_all_edit.png). A value put on the
// edited result shows its tick (build/artefacts/browser_database_edit_tick.png).
#include "ui/browser/browser_container.h"
#include "ui/browser/browser_view_database.h"
#include "ui/browser/instrument_navigator.h"

#include "app/program/program_panels.h"
#include "ui/browser/tests/x11_browser_window_test.h"

#include "engine/settings/preferences.h"

#include "ui/controls/drawn_popup_menu.h"
#include "ui/controls/multi_state_switch.h"
#include "ui/browser/browser_attribute_stack.h"
#include "ui/browser/browser_attributes_form.h"
#include "ui/browser/browser_attributes_list.h"
#include "ui/browser/browser_multilist_form.h"
#include "ui/browser/browser_multisave_list.h"
#include "ui/browser/browser_results_list.h"
#include "ui/browser/browser_results_list_form.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"

#include "app/tests/file_dialog_script.h"
#include "ui/browser/model/tests/corpus_test.h"
#include "database/attribute_definitions.h"
#include "database/bg_jobs.h"
#include "database/database.h"
#include "database/database_service.h"
#include "engine/base/gui_calls.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "testsupport/path_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// The tab buttons' plate, and the same under the on state's light shade.
constexpr uint32_t kTabPlate = 0xFF2A3036u;

std::string rgb(uint32_t colour) { return std::to_string(colour & 0xFFFFFF) + "\n"; }

// A point three pixels inside a tab button's top-left corner (clear of the
// caption), in the window.
QV::UIA::Point insideTab(const BrowserContainerForm& container, int32_t position)
{
    const QV::GP::Rect r = container.toWindow(container.tabButton(position)->rect());
    return {r.left + 3, r.top + 3};
}

// The browser's own tabs, no engine behind them.
using X11BrowserTabsTest = browsertest::X11BrowserWindowTest;

TEST_F(X11BrowserTabsTest, TheBrowserShowsItsTabsAndAClickSelectsAnother)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    gPreferences.lastBrowserView = BrowserContainerForm::kDatabase;
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    ASSERT_TRUE(container->isVisible());
    const QV::UIA::Point database = insideTab(*container, BrowserContainerForm::kDatabase);
    const QV::UIA::Point files = insideTab(*container, BrowserContainerForm::kFiles);
    waitUntilShown(*manager, *frame, [&] { return files; }, kTabPlate);
    const uint32_t selected = frame->backBuffer().at(database.x, database.y);
    EXPECT_NE(selected, kTabPlate);
    // The on state lightens the plate in every channel.
    for (const int shift : {0, 8, 16})
        EXPECT_GT((selected >> shift) & 0xFF, (kTabPlate >> shift) & 0xFF) << shift;

    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    EXPECT_EQ(screenPixel(id, database), rgb(selected)) << "the stored tab shows selected";
    EXPECT_EQ(screenPixel(id, files), rgb(kTabPlate));
    // The database tab's search field stands out from the tab's background
    // in the plate colour of the browser's fields, also while it is empty.
    auto* databaseView = dynamic_cast<BrowserViewDatabase*>(container->view(BrowserContainerForm::kDatabase));
    ASSERT_NE(databaseView, nullptr);
    ASSERT_NE(databaseView->searchEdit(), nullptr);
    ASSERT_TRUE(databaseView->searchEdit()->isVisible());
    EXPECT_TRUE(databaseView->searchEdit()->text().empty());
    const QV::GP::Rect search = static_cast<QV::QGL::Form*>(databaseView)->toWindow(databaseView->searchEdit()->rect());
    const int32_t middle = (search.top + search.bottom) / 2;
    EXPECT_EQ(screenPixel(id, {search.left + 20, middle}), rgb(kTabPlate)) << "the field";
    EXPECT_EQ(screenPixel(id, {search.left - 2, middle}), rgb(0x1E2226u)) << "the tab's background beside it";
    keepScreenshot(id, "browser_database_search.png");

    // The user clicks the Files tab.
    const QV::GP::Rect r = container->toWindow(container->tabButton(BrowserContainerForm::kFiles)->rect());
    EXPECT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string((r.left + r.right) / 2) + " " +
                  std::to_string((r.top + r.bottom) / 2) + " click 1")
                  .exitCode,
              0);
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return container->currentTab() == BrowserContainerForm::kFiles;
    })) << "the Files tab shows";
    frame->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    EXPECT_EQ(container->currentTab(), BrowserContainerForm::kFiles);
    EXPECT_EQ(gPreferences.lastBrowserView, BrowserContainerForm::kFiles);
    // The pointer still rests on the clicked tab: its on state under the
    // hover shade, lighter than the selected plate.
    const uint32_t clicked = frame->backBuffer().at(files.x, files.y);
    EXPECT_EQ(screenPixel(id, files), rgb(clicked));
    for (const int shift : {0, 8, 16})
        EXPECT_GT((clicked >> shift) & 0xFF, (selected >> shift) & 0xFF) << shift;
    EXPECT_EQ(screenPixel(id, database), rgb(kTabPlate));
    keepScreenshot(id, "browser_container.png");
}


// A new user's database tab, its separators where a first start puts them:
// the instrument navigator at its bottom shows the first of two rows whole,
// its name drawn (the row was cut a few pixels short of its end).
TEST_F(X11BrowserTabsTest, ANewUsersDatabaseTabShowsTheNavigatorsFirstRowWhole)
{
    gPreferences.lastBrowserView = BrowserContainerForm::kDatabase;
    gPreferences.browserViewDB_Sep1PosY = Preferences{}.browserViewDB_Sep1PosY;
    gPreferences.browserViewDB_Sep2PosY = Preferences{}.browserViewDB_Sep2PosY;
    gPreferences.browserViewDB_InfoVisible = true;
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    for (int32_t slot = 0; slot < 2; ++slot) {
        BProgram* instrument = engine->rack().createInstrument(slot * 128);
        ASSERT_NE(instrument, nullptr);
        instrument->name = ("Row " + std::to_string(slot)).c_str();
    }
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    auto* view = dynamic_cast<BrowserViewDatabase*>(container->view(BrowserContainerForm::kDatabase));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isNavigatorVisible());
    auto* navigator = dynamic_cast<InstrumentNavigator*>(view->navigatorHost()->embeddedForm());
    ASSERT_NE(navigator, nullptr);
    navigator->refresh();
    InstNavList* rows = navigator->list();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), 2);
    const QV::GP::Rect rowsClient = navigator->toWindow(rows->clientRect());
    const int32_t first = rowsClient.top + rows->headerHeight() + rows->scrollOffset().y;
    EXPECT_GE(rowsClient.bottom - first, rows->rowHeight()) << "the first row shows whole";
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{rowsClient.right - 40, first + 2}; },
                   List2ControlEx::kListColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    keepScreenshot(id, "browser_database_navigator.png");
    const int32_t band = std::min(rows->rowHeight(), rowsClient.bottom - first);
    ASSERT_GT(band, 0);
    const int32_t plain = pixelsOf(id, List2ControlEx::kListColour & 0xFFFFFF, rowsClient.left + 2, first, 40, band);
    EXPECT_GE(40 * band - plain, 20) << "the first instrument's name";
}

// Each tab, selected, shows its caption whole: the caption's last column of
// light pixels stays inside its button, in the window and as the X server
// shows it.
TEST_F(X11BrowserTabsTest, EverySelectedTabShowsItsCaptionWhole)
{
    gPreferences.lastBrowserView = BrowserContainerForm::kLibraries;
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    waitUntilShown(*manager, *frame, [&] { return insideTab(*container, BrowserContainerForm::kFiles); }, kTabPlate);
    const auto light = [](uint32_t p) {
        return ((p >> 16) & 0xFF) > 0xB0 && ((p >> 8) & 0xFF) > 0xB0 && (p & 0xFF) > 0xB0;
    };
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    for (int32_t position = 0; position < BrowserContainerForm::kTabCount; ++position) {
        SCOPED_TRACE(position);
        container->selectTab(position);
        frame->update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        const QV::GP::Rect r = container->toWindow(container->tabButton(position)->rect());
        int32_t first = -1, last = -1;
        for (int32_t x = r.left; x < r.right; ++x)
            for (int32_t y = r.top; y < r.bottom; ++y)
                if (light(frame->backBuffer().at(x, y))) {
                    first = first < 0 ? x : first;
                    last = x;
                }
        ASSERT_GE(first, 0) << "no caption";
        EXPECT_GT(first, r.left + 1);
        EXPECT_LT(last, r.right - 2) << "the caption runs into the button's edge: it is cut";
        if (position == BrowserContainerForm::kAutomation) {
            keepScreenshot(id, "browser_tab_automation.png");
            const QV::UIA::Point edge{r.right - 2, (r.top + r.bottom) / 2};
            EXPECT_EQ(screenPixel(id, edge), rgb(frame->backBuffer().at(edge.x, edge.y))) << "the plate at its edge";
        }
    }
}

// The user saves a multi with "addFilesToDB" on while the database tab
// searches for its name: the tab's results show its row at once, drawn in
// the real window (letters in the first row, where nothing was drawn
// before). Kept as build/artefacts/browser_database_saved_multi.png.
// A suite of its own: its content database and job thread stay out of the
// other main-window tests' process.
class X11DatabaseTabTest : public apptest::X11MainWindowTest {};

TEST_F(X11DatabaseTabTest, ASavedMultiShowsInTheDatabaseTabsResults)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    struct ScannedCorpus : browsertest::CorpusTest {
        void TestBody() override {}
    } corpus;
    corpus.SetUp();
    const bool ownQueue = !guiThreadQueue();
    // What this test starts ends with it, also when an assertion stops it.
    struct Started {
        ScannedCorpus& corpus;
        bool ownQueue;
        ~Started()
        {
            setFileDialogBackEndFactory(nullptr);
            setDatabaseUpdateHook(nullptr);
            QV::DB::destroyDatabaseJobThread();
            QV::DB::clearDatabaseRequests();
            QV::DB::setDatabaseEnabled(false);
            destroyGlobalPools();
            if (ownQueue)
                stopGuiThreadQueue();
            corpus.TearDown();
        }
    } started{corpus, ownQueue};
    ASSERT_FALSE(HasFatalFailure());
    apptest::installProgramUiClasses();
    ASSERT_TRUE(enginetest::createTestPools());
    zt::startProgramServices();
    QV::DB::setDatabaseEnabled(true);
    QV::DB::clearDatabaseRequests();
    ASSERT_NE(QV::DB::createDatabaseJobThread(false), nullptr);
    QV::DB::installDatabaseUpdateHook();
    if (ownQueue)
        ASSERT_TRUE(startGuiThreadQueue());
    gPreferences.addFilesToDB = true;
    gPreferences.loadSamplesInBackground = false;
    gPreferences.lastBrowserView = BrowserContainerForm::kDatabase;
    apptest::ScriptedFileDialogs script;
    setFileDialogBackEndFactory([&] { return std::make_unique<apptest::ScriptedBackEnd>(script); });
    {
        BEngine engine;
        ZantrelFormManager manager({}, makeProgramPanels);
        struct Detach {
            BEngine& engine;
            ~Detach() { engine.setFormManager(nullptr); }
        } detach{engine};
        engine.setFormManager(&manager);
        manager.setEngine(&engine);
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
        openMainWindow(manager, frame);
        ASSERT_FALSE(HasFatalFailure());
        auto* container = dynamic_cast<BrowserContainerForm*>(manager.browser());
        ASSERT_NE(container, nullptr);
        auto* view = dynamic_cast<BrowserViewDatabase*>(container->view(BrowserContainerForm::kDatabase));
        ASSERT_NE(view, nullptr);
        // The window's ticks show the tab; what the database's thread hands
        // to the GUI thread runs as the program's loop runs it.
        const auto pumpFor = [&](const std::function<bool()>& done) {
            EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
                if (InvokeInGuiThread* queue = guiThreadQueue())
                    queue->queue().runAll();
                return done() && QV::DB::pendingAsyncQueryCount() == 0 && !QV::DB::hasPendingJobs();
            })) << "the tab's work and the database's queries end";
        };
        waitUntilShown(manager, frame, [&] { return insideTab(*container, BrowserContainerForm::kFiles); },
                       kTabPlate);
        pumpFor([&] { return view->firstShown() && view->shownResult() && view->shownResult()->size() > 0; });
        view->searchEdit()->setText("evening");
        pumpFor([&] { return view->searchText().text == "EVENING"; });
        ASSERT_EQ(view->shownResult()->size(), 0);
        BRWS::BrowserResultsList* list = view->resultsList();
        ASSERT_NE(list, nullptr);
        const QV::GP::Rect client = list->clientRect();
        QV::GP::Rect firstRow{client.left + 2, client.top + list->headerHeight(), client.left + 80,
                              client.top + list->headerHeight() + list->rowHeight()};
        firstRow = list->form()->toWindow(firstRow);
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
        const uint32_t background = frame.backBuffer().at(firstRow.left, firstRow.top) & 0xFFFFFFu;
        const int32_t area = firstRow.width() * firstRow.height();
        EXPECT_EQ(pixelsOf(id, background, firstRow.left, firstRow.top, firstRow.width(), firstRow.height()), area)
            << "no row yet";

        const std::filesystem::path multi = corpus.dir / "sets" / "Evening Set.zqm";
        std::filesystem::create_directories(multi.parent_path());
        script.answer = {diskPath(multi)};
        ASSERT_EQ(view->savePatch(-1, false, false), 0);
        pumpFor([&] { return view->shownResult()->size() == 1; });
        ASSERT_EQ(view->shownResult()->size(), 1);
        EXPECT_EQ(view->countLabel()->text(), "1 results");
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        EXPECT_GT(area - pixelsOf(id, background, firstRow.left, firstRow.top, firstRow.width(), firstRow.height()),
                  20)
            << "the multi's name drawn in the first row";
        keepScreenshot(id, "browser_database_saved_multi.png");
    }
}

// A click on a row of the database tab's results hands the results list
// the keys through the forms around it: Enter then loads the clicked
// instrument into the rack (build/artefacts/browser_database_enter.png).
TEST_F(X11DatabaseTabTest, EnterLoadsTheResultClickedInTheDatabaseTab)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("xdotool"))
        GTEST_SKIP() << "sox or xdotool is not installed";
    struct ScannedCorpus : browsertest::CorpusTest {
        void TestBody() override {}
    } corpus;
    corpus.SetUp();
    const bool ownQueue = !guiThreadQueue();
    struct Started {
        ScannedCorpus& corpus;
        bool ownQueue;
        ~Started()
        {
            QV::DB::destroyDatabaseJobThread();
            QV::DB::clearDatabaseRequests();
            QV::DB::setDatabaseEnabled(false);
            destroyGlobalPools();
            if (ownQueue)
                stopGuiThreadQueue();
            corpus.TearDown();
        }
    } started{corpus, ownQueue};
    ASSERT_FALSE(HasFatalFailure());
    apptest::installProgramUiClasses();
    ASSERT_TRUE(enginetest::createTestPools());
    zt::startProgramServices();
    QV::DB::setDatabaseEnabled(true);
    QV::DB::clearDatabaseRequests();
    ASSERT_NE(QV::DB::createDatabaseJobThread(false), nullptr);
    if (ownQueue)
        ASSERT_TRUE(startGuiThreadQueue());
    gPreferences.loadSamplesInBackground = false;
    gPreferences.lastBrowserView = BrowserContainerForm::kDatabase;
    gPreferences.useKBForMIDI = false;
    {
        BEngine engine;
        ZantrelFormManager manager({}, makeProgramPanels);
        struct Detach {
            BEngine& engine;
            ~Detach() { engine.setFormManager(nullptr); }
        } detach{engine};
        engine.setFormManager(&manager);
        manager.setEngine(&engine);
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
        openMainWindow(manager, frame);
        ASSERT_FALSE(HasFatalFailure());
        auto* container = dynamic_cast<BrowserContainerForm*>(manager.browser());
        ASSERT_NE(container, nullptr);
        auto* view = dynamic_cast<BrowserViewDatabase*>(container->view(BrowserContainerForm::kDatabase));
        ASSERT_NE(view, nullptr);
        const auto pumpFor = [&](const std::function<bool()>& done) {
            EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
                if (InvokeInGuiThread* queue = guiThreadQueue())
                    queue->queue().runAll();
                return done() && QV::DB::pendingAsyncQueryCount() == 0 && !QV::DB::hasPendingJobs();
            })) << "the tab's work and the database's queries end";
        };
        waitUntilShown(manager, frame, [&] { return insideTab(*container, BrowserContainerForm::kFiles); },
                       kTabPlate);
        pumpFor([&] { return view->firstShown() && view->shownResult() && view->shownResult()->size() > 1; });
        BRWS::BrowserResultsList* list = view->resultsList();
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->rowCount(), 1);
        const std::string name = list->cellText(1, 0);
        ASSERT_FALSE(name.empty());
        const QV::GP::Rect client = list->form()->toWindow(list->clientRect());
        const QV::UIA::Point second{client.left + 20,
                                    client.top + list->headerHeight() + list->rowHeight() + list->rowHeight() / 2};
        const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
        ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(second.x) + " " +
                      std::to_string(second.y) + " click 1")
                      .exitCode,
                  0);
        pumpFor([&] { return list->isRowSelected(1); });
        ASSERT_TRUE(list->isRowSelected(1)) << "the click selects the second result";
        EXPECT_EQ(engine.rack().program(0), nullptr);
        EXPECT_EQ(run("xdotool key Return").exitCode, 0);
        pumpFor([&] { return engine.rack().program(0) != nullptr; });
        BProgram* loaded = engine.rack().program(0);
        ASSERT_NE(loaded, nullptr) << "Enter loads the selected result into the first slot";
        EXPECT_EQ(std::string(loaded->name.text()), name);
        // The clicked result stays selected on screen: its row stands out
        // from the first one.
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 4);
        const QV::UIA::Point first{second.x, second.y - list->rowHeight()};
        EXPECT_EQ(screenPixel(id, second), rgb(frame.backBuffer().at(second.x, second.y)));
        EXPECT_NE(screenPixel(id, second), screenPixel(id, first));
        keepScreenshot(id, "browser_database_enter.png");
    }
}

// The program's own factory attribute definitions, read from the folder
// where the program looks for them, over a scanned content database: the
// tab's columns are "Type", "Bank" and "Timbre", the "Type" header is drawn
// above the results, and the results list every scanned instrument, their
// rows drawn in the real window. Kept as
// build/artefacts/browser_database_factory_columns.png.
TEST_F(X11DatabaseTabTest, TheFactoryColumnsStandAboveTheScannedResults)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    struct ScannedCorpus : browsertest::CorpusTest {
        void TestBody() override {}
    } corpus;
    const std::filesystem::path definitions
        = std::filesystem::path(QV::DB::factoryDatabaseFolder().fullPath()) / QV::DB::kDefaultDefinitionsFile;
    corpus.factoryText = zt::readTextFile(definitions);
    ASSERT_FALSE(corpus.factoryText.empty()) << "no factory definitions where the program looks: " << definitions;
    corpus.SetUp();
    const bool ownQueue = !guiThreadQueue();
    struct Started {
        ScannedCorpus& corpus;
        bool ownQueue;
        ~Started()
        {
            QV::DB::destroyDatabaseJobThread();
            QV::DB::clearDatabaseRequests();
            QV::DB::setDatabaseEnabled(false);
            destroyGlobalPools();
            if (ownQueue)
                stopGuiThreadQueue();
            corpus.TearDown();
        }
    } started{corpus, ownQueue};
    ASSERT_FALSE(HasFatalFailure());
    apptest::installProgramUiClasses();
    ASSERT_TRUE(enginetest::createTestPools());
    zt::startProgramServices();
    QV::DB::setDatabaseEnabled(true);
    QV::DB::clearDatabaseRequests();
    ASSERT_NE(QV::DB::createDatabaseJobThread(false), nullptr);
    if (ownQueue)
        ASSERT_TRUE(startGuiThreadQueue());
    gPreferences.loadSamplesInBackground = false;
    gPreferences.lastBrowserView = BrowserContainerForm::kDatabase;
    {
        BEngine engine;
        ZantrelFormManager manager({}, makeProgramPanels);
        struct Detach {
            BEngine& engine;
            ~Detach() { engine.setFormManager(nullptr); }
        } detach{engine};
        engine.setFormManager(&manager);
        manager.setEngine(&engine);
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
        openMainWindow(manager, frame);
        ASSERT_FALSE(HasFatalFailure());
        auto* container = dynamic_cast<BrowserContainerForm*>(manager.browser());
        ASSERT_NE(container, nullptr);
        auto* view = dynamic_cast<BrowserViewDatabase*>(container->view(BrowserContainerForm::kDatabase));
        ASSERT_NE(view, nullptr);
        const auto pumpFor = [&](const std::function<bool()>& done) {
            EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
                if (InvokeInGuiThread* queue = guiThreadQueue())
                    queue->queue().runAll();
                return done() && QV::DB::pendingAsyncQueryCount() == 0 && !QV::DB::hasPendingJobs();
            })) << "the tab's work and the database's queries end";
        };
        waitUntilShown(manager, frame, [&] { return insideTab(*container, BrowserContainerForm::kFiles); },
                       kTabPlate);
        const int32_t scanned = int32_t(browsertest::corpus().size());
        pumpFor([&] { return view->firstShown() && view->shownResult() && view->shownResult()->size() == scanned; });

        ASSERT_NE(view->attributesStack(), nullptr);
        BRWS::BrowserAttributesForm* search = view->attributesStack()->searchForm();
        ASSERT_NE(search, nullptr);
        std::vector<std::string> headers;
        for (int32_t i = 0; i < search->columnCount(); ++i) {
            BRWS::BrowserMultilistForm* column = search->columnForm(i);
            ASSERT_TRUE(column && column->headerSwitch()) << "column " << i;
            headers.push_back(column->headerSwitch()->text());
        }
        ASSERT_EQ(headers, (std::vector<std::string>{"Type", "Bank", "Timbre"}));
        ASSERT_EQ(view->shownResult()->size(), scanned) << "every scanned instrument is a result";
        EXPECT_EQ(view->countLabel()->text(), std::to_string(scanned) + " results");

        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
        // Letters against a rectangle's ground: its pixels of another colour
        // than the one at its top-left corner.
        const auto drawn = [&](QV::GP::Rect r) {
            const uint32_t ground = frame.backBuffer().at(r.left, r.top) & 0xFFFFFFu;
            return r.width() * r.height() - pixelsOf(id, ground, r.left, r.top, r.width(), r.height());
        };
        BRWS::BrowserMultilistForm* type = search->columnForm(0);
        const QV::GP::Rect header = type->toWindow(type->headerSwitch()->rect());
        EXPECT_GT(drawn({header.left + 1, header.top + 1, header.left + 40, header.bottom - 1}), 10)
            << "the \"Type\" header";
        BRWS::BrowserResultsList* list = view->resultsList();
        ASSERT_NE(list, nullptr);
        const QV::GP::Rect client = list->clientRect();
        for (int32_t row = 0; row < 3; ++row) {
            const int32_t top = client.top + list->headerHeight() + row * list->rowHeight();
            const QV::GP::Rect cell = list->form()->toWindow(QV::GP::Rect{client.left + 2, top, client.left + 80,
                                                                          top + list->rowHeight()});
            EXPECT_GT(drawn(cell), 20) << "the name in row " << row;
        }
        keepScreenshot(id, "browser_database_factory_columns.png");
    }
}

// The program's factory attribute definitions over a scanned content
// database, the database tab shown in the real main window with its first
// results: the set-up of the tests below, taken down in the reverse order.
class X11FactoryDatabaseTab : public X11DatabaseTabTest {
protected:
    struct ScannedCorpus : browsertest::CorpusTest {
        void TestBody() override {}
    };
    void openTab()
    {
        const std::filesystem::path definitions = std::filesystem::path(QV::DB::factoryDatabaseFolder().fullPath())
            / QV::DB::kDefaultDefinitionsFile;
        corpus.factoryText = zt::readTextFile(definitions);
        ASSERT_FALSE(corpus.factoryText.empty()) << definitions;
        corpus.SetUp();
        corpusUp = true;
        ASSERT_FALSE(HasFatalFailure());
        ownQueue = !guiThreadQueue();
        apptest::installProgramUiClasses();
        ASSERT_TRUE(enginetest::createTestPools());
        zt::startProgramServices();
        QV::DB::setDatabaseEnabled(true);
        QV::DB::clearDatabaseRequests();
        ASSERT_NE(QV::DB::createDatabaseJobThread(false), nullptr);
        if (ownQueue)
            ASSERT_TRUE(startGuiThreadQueue());
        gPreferences.loadSamplesInBackground = false;
        gPreferences.lastBrowserView = BrowserContainerForm::kDatabase;
        engine = std::make_unique<BEngine>();
        manager = std::make_unique<ZantrelFormManager>(FormManagerHooks{}, makeProgramPanels);
        engine->setFormManager(manager.get());
        manager->setEngine(engine.get());
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        openMainWindow(*manager, *frame);
        ASSERT_FALSE(HasFatalFailure());
        auto* container = dynamic_cast<BrowserContainerForm*>(manager->browser());
        ASSERT_NE(container, nullptr);
        view = dynamic_cast<BrowserViewDatabase*>(container->view(BrowserContainerForm::kDatabase));
        ASSERT_NE(view, nullptr);
        waitUntilShown(*manager, *frame, [&] { return insideTab(*container, BrowserContainerForm::kFiles); },
                       kTabPlate);
        const int32_t scanned = int32_t(browsertest::corpus().size());
        pumpFor([&] { return view->firstShown() && view->shownResult() && view->shownResult()->size() == scanned; });
        ASSERT_EQ(view->shownResult()->size(), scanned);
        id = std::to_string(backend.nativeWindow(frame->getHandle()));
    }
    void TearDown() override
    {
        frame.reset();
        if (engine)
            engine->setFormManager(nullptr);
        manager.reset();
        engine.reset();
        QV::DB::destroyDatabaseJobThread();
        QV::DB::clearDatabaseRequests();
        QV::DB::setDatabaseEnabled(false);
        destroyGlobalPools();
        if (ownQueue)
            stopGuiThreadQueue();
        if (corpusUp)
            corpus.TearDown();
        X11DatabaseTabTest::TearDown();
    }
    // The window's loop with what the database's thread hands to the GUI
    // thread, until `done` and the database's work are through.
    void pumpFor(const std::function<bool()>& done)
    {
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
            if (InvokeInGuiThread* queue = guiThreadQueue())
                queue->queue().runAll();
            return done() && QV::DB::pendingAsyncQueryCount() == 0 && !QV::DB::hasPendingJobs();
        })) << "the tab's work and the database's queries end";
    }
    void redraw()
    {
        frame->update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    }
    // xdotool's words that move the pointer to a point of the window.
    std::string moveTo(QV::UIA::Point at) const
    {
        return "mousemove --window " + id + " " + std::to_string(at.x) + " " + std::to_string(at.y) + " ";
    }

    ScannedCorpus corpus;
    bool corpusUp = false;
    bool ownQueue = false;
    std::unique_ptr<BEngine> engine;
    std::unique_ptr<ZantrelFormManager> manager;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
    BrowserViewDatabase* view = nullptr;
    std::string id;
};

// A result row dragged with the mouse onto a value of the "Type" column:
// while the row is carried the column shows every value to drop on (no
// busy page), as xwd reads the window in the middle of the drag (kept as
// build/artefacts/browser_database_tagging_drag.png), and the drop puts the
// value on the row's instrument.
TEST_F(X11FactoryDatabaseTab, AResultDraggedOntoATypeValueIsTaggedWithIt)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("xdotool"))
        GTEST_SKIP() << "sox or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openTab());
    BRWS::BrowserResultsList* list = view->resultsList();
    ASSERT_NE(list, nullptr);
    const QV::GP::Rect client = list->form()->toWindow(list->clientRect());
    const QV::UIA::Point row0{client.left + 20, client.top + list->headerHeight() + list->rowHeight() / 2};
    BRWS::BrowserMultilistForm* type = view->attributesStack()->searchForm()->columnForm(0);
    ASSERT_TRUE(type && type->headerSwitch());
    ASSERT_EQ(type->headerSwitch()->text(), "Type");
    BRWS::BrowserAttributesListControl* values = type->scrollForm()->list(0);
    ASSERT_NE(values, nullptr);
    QV::GP::Rect firstValue{values->rect().left, values->rect().top, values->rect().right,
                            values->rect().top + values->rowHeight()};
    type->scrollForm()->controlsToWindow(firstValue.left, firstValue.top);
    type->scrollForm()->controlsToWindow(firstValue.right, firstValue.bottom);
    redraw();
    const uint32_t ground = frame->backBuffer().at(firstValue.right - 3, firstValue.top + 1) & 0xFFFFFFu;
    // The second value's row, beside the one the row is dropped on (which
    // shows the drop's highlight).
    const QV::GP::Rect secondValue{firstValue.left, firstValue.bottom, firstValue.right,
                                   firstValue.bottom + firstValue.height()};
    const int32_t area = secondValue.width() * secondValue.height();

    const int32_t item = view->shownResult()->at(0);
    QV::DB::Database& store = QV::DB::Database::instance();
    const std::vector<std::string> before = store.itemAttributes(item);
    const QV::UIA::Point onValue{firstValue.left + 30, (firstValue.top + firstValue.bottom) / 2};
    // The user presses on the first result, carries it onto the first
    // "Type" value and rests there; xwd reads the window meanwhile. The
    // program's loop runs the drag all along, without the test's own
    // hand-over of the database's results.
    std::atomic<bool> released{false};
    std::atomic<int32_t> groundDuring{-1};
    std::thread user([&] {
        run("xdotool " + moveTo(row0) + "mousedown 1 sleep 0.4 " + moveTo({row0.x, row0.y + 12}) + "sleep 0.3 "
            + moveTo({onValue.x, onValue.y + 6}) + "sleep 0.3 " + moveTo(onValue) + "sleep 1");
        groundDuring
            = pixelsOf(id, ground, secondValue.left, secondValue.top, secondValue.width(), secondValue.height());
        keepScreenshot(id, "browser_database_tagging_drag.png");
        run("xdotool mouseup 1");
        released = true;
    });
    EXPECT_TRUE(uia_test::pumpUntil(
        *session.application, backend, [&] { return released.load(); }, 500))
        << "the user's clicks end";
    user.join();
    pumpFor([&] { return view->busyCount() == 0; });
    EXPECT_GT(groundDuring.load(), area / 2) << "the list's ground under the value, not the busy page";
    EXPECT_LT(groundDuring.load(), area - 10) << "the second value's name drawn there";
    EXPECT_TRUE(view->tagging()) << "the carried result began the tagging";
    EXPECT_NE(store.itemAttributes(item), before) << "the drop put the value on the instrument";
    EXPECT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSearchShown);
}

// Ctrl+A in the results and then Edit, as the user types and clicks them:
// the attributes edit every result, and the multi-save list names them all
// in the window (kept as build/artefacts/browser_database_select_all_edit.png).
TEST_F(X11FactoryDatabaseTab, CtrlAAndEditEditEveryResult)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("xdotool"))
        GTEST_SKIP() << "sox or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openTab());
    BRWS::BrowserResultsList* list = view->resultsList();
    ASSERT_NE(list, nullptr);
    const QV::GP::Rect client = list->form()->toWindow(list->clientRect());
    const QV::UIA::Point row0{client.left + 20, client.top + list->headerHeight() + list->rowHeight() / 2};
    auto* edit = static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kEditSwitch);
    ASSERT_NE(edit, nullptr);
    const QV::GP::Rect e = view->toWindow(edit->rect());
    const QV::UIA::Point onEdit{(e.left + e.right) / 2, (e.top + e.bottom) / 2};
    std::atomic<bool> done{false};
    std::thread user([&] {
        run("xdotool " + moveTo(row0) + "click 1 sleep 0.4 key ctrl+a sleep 0.4 " + moveTo(onEdit)
            + "click 1 sleep 0.6");
        done = true;
    });
    EXPECT_TRUE(uia_test::pumpUntil(
        *session.application, backend, [&] { return done.load(); }, 500))
        << "the user's clicks end";
    user.join();
    pumpFor([] { return true; });
    const int32_t all = view->shownResult()->size();
    ASSERT_GT(all, 2);
    EXPECT_EQ(view->selectionManager().itemCount(), all) << "every result is edited";
    EXPECT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSaveSeveralShown);
    ASSERT_EQ(view->resultsStack()->state(), BRWS::BrowserResultsListStackForm::kMultiShown);
    BRWS::BrowserMultisaveList* names = view->resultsStack()->multisaveList();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->rowCount(), all);
    redraw();
    // The second name's row as the screen shows it: drawn, and apart from
    // the list's ground below the last row.
    const QV::GP::Rect shown = names->form()->toWindow(names->clientRect());
    const QV::UIA::Point second{shown.left + 2, shown.top + names->headerHeight() + names->rowHeight() + 8};
    ASSERT_LT(second.y, frame->backBuffer().height());
    EXPECT_EQ(screenPixel(id, second), rgb(frame->backBuffer().at(second.x, second.y)));
    keepScreenshot(id, "browser_database_select_all_edit.png");
}

// A result clicked, Edit, and a click on the first "Type" value of the edit
// page scrolled to its end: the value's row shows its tick mark at its
// right end, inside the list as the screen shows it (kept as
// build/artefacts/browser_database_edit_tick.png).
TEST_F(X11FactoryDatabaseTab, AValuePutOnTheEditedResultShowsItsTick)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("xdotool"))
        GTEST_SKIP() << "sox or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openTab());
    BRWS::BrowserResultsList* list = view->resultsList();
    ASSERT_NE(list, nullptr);
    const QV::GP::Rect client = list->form()->toWindow(list->clientRect());
    const QV::UIA::Point row0{client.left + 20, client.top + list->headerHeight() + list->rowHeight() / 2};
    auto* edit = static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kEditSwitch);
    ASSERT_NE(edit, nullptr);
    const QV::GP::Rect e = view->toWindow(edit->rect());
    std::atomic<bool> done{false};
    std::thread user([&] {
        run("xdotool " + moveTo(row0) + "click 1 sleep 0.4 "
            + moveTo({(e.left + e.right) / 2, (e.top + e.bottom) / 2}) + "click 1 sleep 0.6");
        done = true;
    });
    EXPECT_TRUE(uia_test::pumpUntil(
        *session.application, backend, [&] { return done.load(); }, 500))
        << "the user's clicks end";
    user.join();
    pumpFor([] { return true; });
    ASSERT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSaveOneShown);
    BRWS::BrowserSaveAttributesForm* page = view->attributesStack()->saveForm()->saveAttributesForm();
    ASSERT_NE(page, nullptr);
    BRWS::BrowserMultilistForm* type = page->columnForm(0);
    ASSERT_TRUE(type && type->headerSwitch());
    ASSERT_EQ(type->headerSwitch()->text(), "Type");
    BRWS::BrowserAttributesListControl* values = type->scrollForm()->list(0);
    ASSERT_TRUE(values && values->rowCount() > 0);
    // The user scrolls the page to its end, the whole list in view.
    page->scrollTo(page->lowestOffset());
    redraw();
    // The list's rows as the screen shows them, without its vertical bar.
    QV::GP::Rect shown = values->clientRect();
    shown.right -= values->contentInsets()[2];
    type->scrollForm()->controlsToWindow(shown.left, shown.top);
    type->scrollForm()->controlsToWindow(shown.right, shown.bottom);
    const QV::GP::Rect firstValue{shown.left, shown.top, shown.right, shown.top + values->rowHeight()};
    done = false;
    std::thread tagger([&] {
        run("xdotool " + moveTo({firstValue.left + 20, (firstValue.top + firstValue.bottom) / 2})
            + "click 1 sleep 0.6");
        done = true;
    });
    EXPECT_TRUE(uia_test::pumpUntil(
        *session.application, backend, [&] { return done.load(); }, 500))
        << "the tagging clicks end";
    tagger.join();
    pumpFor([] { return true; });
    ASSERT_EQ(values->rowItem(0)->tickState(), BRWS::BrowserTickedListItem::kTickedHere)
        << "the value is on the edited result";
    redraw();
    // The tick's light square in the last 14 pixels of the row.
    EXPECT_GE(pixelsOf(id, 0xE6E6E6u, firstValue.right - 14, firstValue.top, 14, firstValue.height()), 20)
        << "the tick mark at the row's right end";
    keepScreenshot(id, "browser_database_edit_tick.png");
}

// The header menus of the tab open where they were asked for, as the X
// server places their windows: the menu of the last attribute column, the
// columns scrolled to their end, at that column's header; the results
// header's menu over "Bank", whose "Vendor" then shows where "Bank" was (in
// the window: build/artefacts/browser_database_header_menus.png).
TEST_F(X11FactoryDatabaseTab, TheHeaderMenusOpenAtTheirHeadersAndShowAColumnThere)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("xdotool"))
        GTEST_SKIP() << "sox or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openTab());
    // Result columns by their ids.
    constexpr int32_t kNameColumn = 0;
    constexpr int32_t kVendorColumn = 1;
    constexpr int32_t kBankColumn = 3;
    constexpr int32_t kTempoColumn = 8;
    // The window's place on the screen and the one of a menu's window.
    const auto screenOf = [&](const std::string& window) {
        const std::string out = run("xdotool getwindowgeometry " + window).output;
        QV::UIA::Point at{-1, -1};
        const std::size_t position = out.find("Position: ");
        if (position != std::string::npos)
            std::sscanf(out.c_str() + position, "Position: %d,%d", &at.x, &at.y);
        return at;
    };
    const QV::UIA::Point window = screenOf(id);
    ASSERT_GE(window.x, 0);
    const auto openedMenu = [&](EasyPopupMenuControl& menu) {
        uia_test::pumpUntil(*session.application, backend,
                            [&] { return menu.isOpen() && menu.levelWindow(0) != nullptr; });
        EXPECT_TRUE(menu.isOpen());
        QV::QGL::DETAIL::MenuLevelWindow* level = menu.levelWindow(0);
        return level ? std::to_string(backend.nativeWindow(level->getHandle())) : std::string();
    };

    BRWS::BrowserAttributesForm& search = *view->attributesStack()->searchForm();
    const int32_t last = search.columnCount() - 1;
    ASSERT_GE(last, 1);
    search.scrollToColumn(*search.columnControl(last));
    pumpFor([&] { return search.scrollOffset().x == search.lowestOffset().x; });
    ASSERT_LT(search.scrollOffset().x, 0) << "the columns are scrolled";
    BRWS::BrowserMultilistForm& column = *search.columnForm(last);
    const QV::GP::Rect header = column.toWindow(column.headerSwitch()->rect());
    ASSERT_EQ(run("xdotool " + moveTo({header.left + 20, header.top + 4}) + "click 3").exitCode, 0);
    const std::string columnMenu = openedMenu(search.popupMenu());
    ASSERT_FALSE(columnMenu.empty());
    const QV::UIA::Point placed = screenOf(columnMenu);
    EXPECT_LE(std::abs(placed.x - (window.x + header.left - 4)), 2) << "at the header, not off to the left";
    EXPECT_LE(std::abs(placed.y - (window.y + header.top - 4)), 2);
    EXPECT_EQ(run("xdotool key Escape").exitCode, 0);
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return !search.popupMenu().isOpen();
    })) << "the search field's menu closes";

    BRWS::BrowserResultsList& list = *view->resultsList();
    ASSERT_EQ(list.columnCount(), 2);
    ASSERT_EQ(list.columnAtPosition(1), kBankColumn);
    const QV::GP::Rect client = list.form()->toWindow(list.clientRect());
    const int32_t headerY = client.top + list.headerHeight() / 2;
    EasyPopupMenuControl& menu = view->resultsStack()->resultsForm()->popupMenu();
    // The user opens the header menu at x and clicks the entry of that
    // title.
    const auto showFromMenu = [&](int32_t x, const std::string& title) {
        ASSERT_EQ(run("xdotool " + moveTo({x, headerY}) + "click 3").exitCode, 0);
        const std::string menuWindow = openedMenu(menu);
        ASSERT_FALSE(menuWindow.empty());
        const QV::QGL::DETAIL::StandardMenuControl& level = *menu.levels()[0];
        int32_t row = -1;
        for (int32_t r = 0; r < level.rowCount(); ++r)
            if (level.entry(r) && level.entry(r)->label.rfind(title, 0) == 0)
                row = r;
        ASSERT_GE(row, 0) << title;
        const int32_t count = list.columnCount();
        ASSERT_EQ(run("xdotool mousemove --window " + menuWindow + " 20 "
                      + std::to_string(level.rowTop(row) + QV::QGL::DETAIL::StandardMenuControl::kRowHeight / 2)
                      + " click 1")
                      .exitCode,
                  0);
        pumpFor([&] { return list.columnCount() == count + 1 && view->busyCount() == 0; });
        ASSERT_EQ(list.columnCount(), count + 1) << title;
    };
    // The left edge of a display position in the window.
    const auto leftOf = [&](int32_t position) {
        int32_t x = client.left;
        for (int32_t p = 0; p < position; ++p)
            x += list.columnWidth(p) + list.columnGap();
        return x;
    };

    // Sorted by "Name", "Tempo" shown from the menu over "Name": it stands
    // first, and the sort indicator moves on with "Name".
    list.setSort(0, 0);
    pumpFor([&] { return view->busyCount() == 0; });
    ASSERT_EQ(list.sortList(), std::vector<int32_t>{0});
    ASSERT_NO_FATAL_FAILURE(showFromMenu(client.left + 10, "Tempo"));
    EXPECT_EQ(list.columnAtPosition(0), kTempoColumn) << "where the menu was opened";
    EXPECT_EQ(list.columnAtPosition(1), kNameColumn);
    redraw();
    // The indicator's pixels in a header cell, right of its title.
    const auto indicatorPixels = [&](int32_t left, int32_t right) {
        return pixelsOf(id, BRWS::BrowserResultsList::kIndicatorColour & 0xFFFFFFu, left + 45, client.top + 2,
                        right - left - 45, list.headerHeight() - 4);
    };
    EXPECT_GT(indicatorPixels(leftOf(1), leftOf(2)), 3) << "the indicator on \"Name\"";

    // "Vendor" from the menu over "Bank": where "Bank" was, though it comes
    // before "Bank" in the list's order.
    ASSERT_EQ(list.columnAtPosition(2), kBankColumn);
    ASSERT_NO_FATAL_FAILURE(showFromMenu(leftOf(2) + 10, "Vendor"));
    EXPECT_EQ(list.columnAtPosition(2), kVendorColumn) << "where the menu was opened";
    EXPECT_EQ(list.columnAtPosition(3), kBankColumn);
    redraw();
    // "Vendor" drawn in the header where "Bank" stood.
    const QV::GP::Rect title{leftOf(2) + 2, client.top + 2, leftOf(2) + 45, client.top + list.headerHeight() - 2};
    const uint32_t plate = frame->backBuffer().at(title.left, title.top) & 0xFFFFFFu;
    EXPECT_GT(title.width() * title.height() - pixelsOf(id, plate, title.left, title.top, title.width(), title.height()),
              10);
    keepScreenshot(id, "browser_database_header_menus.png");
}

// The user makes a set of their own as a new user would: a right click on
// the first column's header, "New User Set" in its menu, the name typed into
// the header of the column that comes at the end, and Return. The column
// shows the new user set by its name, in the window (kept as
// build/artefacts/browser_database_new_user_set.png), and the content
// database has it.
TEST_F(X11FactoryDatabaseTab, NewUserSetFromAColumnsMenuIsNamedInTheNewColumnsHeader)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("xdotool"))
        GTEST_SKIP() << "sox or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openTab());
    BRWS::BrowserAttributesForm& search = *view->attributesStack()->searchForm();
    const int32_t before = search.columnCount();
    ASSERT_GE(before, 1);
    BRWS::BrowserMultilistForm& first = *search.columnForm(0);
    const QV::GP::Rect header = first.toWindow(first.headerSwitch()->rect());
    ASSERT_EQ(run("xdotool " + moveTo({header.left + 20, header.top + 4}) + "click 3").exitCode, 0);
    EasyPopupMenuControl& menu = search.popupMenu();
    uia_test::pumpUntil(*session.application, backend,
                        [&] { return menu.isOpen() && menu.levelWindow(0) != nullptr; });
    ASSERT_TRUE(menu.isOpen());
    const QV::QGL::DETAIL::StandardMenuControl& level = *menu.levels()[0];
    int32_t row = -1;
    for (int32_t r = 0; r < level.rowCount(); ++r)
        if (level.entry(r) && level.entry(r)->label == BRWS::BrowserAttributesFormBase::kNewUserSetText)
            row = r;
    ASSERT_GE(row, 0) << "the menu offers a new user set";
    const std::string menuWindow = std::to_string(backend.nativeWindow(menu.levelWindow(0)->getHandle()));
    const auto userDoes = [&](const std::string& words) {
        std::atomic<bool> done{false};
        std::thread user([&] {
            run("xdotool " + words);
            done = true;
        });
        EXPECT_TRUE(uia_test::pumpUntil(
            *session.application, backend, [&] { return done.load(); }, 500))
            << "the user's clicks end";
        user.join();
        pumpFor([&] { return view->busyCount() == 0; });
    };
    userDoes("mousemove --window " + menuWindow + " 20 "
             + std::to_string(level.rowTop(row) + QV::QGL::DETAIL::StandardMenuControl::kRowHeight / 2)
             + " click 1 sleep 0.8");
    ASSERT_EQ(search.columnCount(), before + 1) << "a column for the new set";
    BRWS::BrowserMultilistForm& made = *search.columnForm(before);
    // The column waiting for the name is in view, its header open.
    const QV::GP::Rect placed = search.columnControl(before)->rect();
    EXPECT_GE(placed.left + search.scrollOffset().x, 0);
    EXPECT_LE(placed.right + search.scrollOffset().x, search.clientRect().width()) << "scrolled into view";
    EXPECT_TRUE(made.headerEdit()->isVisible());
    userDoes("type --delay 60 Favourites");
    userDoes("sleep 0.3 key Return sleep 0.5");
    ASSERT_NE(made.container(), nullptr) << "the typed name made the set";
    EXPECT_EQ(made.container()->name, "Favourites");
    EXPECT_EQ(made.container()->user, 1);
    EXPECT_EQ(made.headerSwitch()->text(), "Favourites");
    EXPECT_TRUE(made.headerSwitch()->isVisible());
    EXPECT_FALSE(made.headerEdit()->isVisible());
    std::vector<QV::DB::AttributeSetDefinition> sets;
    QV::DB::collectSetsForContext(QV::DB::AttributeContext{"Sound", {}, {}}, false, sets);
    EXPECT_TRUE(std::any_of(sets.begin(), sets.end(), [](const QV::DB::AttributeSetDefinition& set) {
        return set.key == "Favourites" && set.user;
    })) << "the content database keeps the user set";
    search.scrollToColumn(*search.columnControl(before));
    pumpFor([&] { return search.scrollOffset().x == search.lowestOffset().x; });
    redraw();
    // The name's letters on the header's plate, as the screen shows them.
    const QV::GP::Rect shown = made.toWindow(made.headerSwitch()->rect());
    const uint32_t plate = frame->backBuffer().at(shown.right - 2, shown.top + 1) & 0xFFFFFFu;
    const int32_t width = std::min(60, shown.width() - 4);
    const auto plateLeft = pixelsOf(id, plate, shown.left + 2, shown.top + 1, width, shown.height() - 2);
    EXPECT_GT(width * (shown.height() - 2) - plateLeft, 10)
        << "\"Favourites\" drawn in the header";
    keepScreenshot(id, "browser_database_new_user_set.png");
}

// A user set on the edit page: the user clicks a result and Edit, picks
// the user set "Texture" from the page's set list, clicks its
// "(Create new ...)" row and types a value with Return. The set holds the
// value, shown ticked on the edited result in the window (kept as
// build/artefacts/browser_database_user_set_value.png).
TEST_F(X11FactoryDatabaseTab, AValueTypedIntoAUserSetOnTheEditPageIsAddedAndPutOnTheResult)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("xdotool"))
        GTEST_SKIP() << "sox or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openTab());
    BRWS::AttributeSetContainer* texture = view->setContainers().createUserSet(BRWS::kSetContainerKind, "Texture");
    ASSERT_NE(texture, nullptr);
    BRWS::BrowserResultsList* list = view->resultsList();
    ASSERT_NE(list, nullptr);
    const QV::GP::Rect client = list->form()->toWindow(list->clientRect());
    const QV::UIA::Point row0{client.left + 20, client.top + list->headerHeight() + list->rowHeight() / 2};
    auto* edit = static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kEditSwitch);
    ASSERT_NE(edit, nullptr);
    const QV::GP::Rect e = view->toWindow(edit->rect());
    const auto userDoes = [&](const std::string& words) {
        std::atomic<bool> done{false};
        std::thread user([&] {
            run("xdotool " + words);
            done = true;
        });
        EXPECT_TRUE(uia_test::pumpUntil(
            *session.application, backend, [&] { return done.load(); }, 500))
            << "the user's clicks end";
        user.join();
        pumpFor([] { return true; });
    };
    userDoes(moveTo(row0) + "click 1 sleep 0.4 " + moveTo({(e.left + e.right) / 2, (e.top + e.bottom) / 2})
             + "click 1 sleep 0.6");
    ASSERT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSaveOneShown);
    BRWS::BrowserSaveAttributesBGForm& saveForm = *view->attributesStack()->saveForm();
    BRWS::BrowserAttributeClassList& sets = *saveForm.classForm()->setList();
    int32_t row = -1;
    for (int32_t r = 0; r < sets.rowCount(); ++r)
        if (sets.itemAt(r) && sets.itemAt(r)->text() == "Texture")
            row = r;
    ASSERT_GE(row, 0) << "the edit page lists the user set";
    sets.ensureRowVisible(row);
    redraw();
    const QV::GP::Rect setRows = sets.form()->toWindow(sets.clientRect());
    const int32_t rowY = setRows.top + row * sets.rowHeight() + sets.scrollOffset().y + sets.rowHeight() / 2;
    userDoes(moveTo({setRows.left + 20, rowY}) + "click 1 sleep 0.6");
    BRWS::BrowserSaveAttributesForm& page = *saveForm.saveAttributesForm();
    BRWS::BrowserMultilistForm* column = page.columnForm(0);
    ASSERT_TRUE(column && column->container() == texture) << "the user set shown for editing";
    BRWS::BrowserAttributesListControl* values = column->scrollForm()->list(0);
    ASSERT_EQ(values->rowCount(), 1);
    ASSERT_TRUE(values->rowItem(0)->isCreateNewRow());
    QV::GP::Rect shown = values->clientRect();
    column->scrollForm()->controlsToWindow(shown.left, shown.top);
    column->scrollForm()->controlsToWindow(shown.right, shown.bottom);
    userDoes(moveTo({shown.left + 20, shown.top + values->rowHeight() / 2})
             + "click 1 sleep 0.6 type --delay 60 Rough");
    userDoes("key Return sleep 0.5");
    ASSERT_EQ(browsertest::texts(texture->shownValues()), std::vector<std::string>{"Rough"})
        << "the set holds the typed value";
    ASSERT_EQ(values->rowCount(), 2);
    EXPECT_EQ(values->rowItem(0)->text(), "Rough");
    EXPECT_EQ(values->rowItem(0)->tickState(), BRWS::BrowserTickedListItem::kTickedHere)
        << "the new value is on the edited result";
    EXPECT_TRUE(values->rowItem(1)->isCreateNewRow());
    // The user scrolls the page to its end, the whole list in view.
    page.scrollTo(page.lowestOffset());
    redraw();
    shown = values->clientRect();
    shown.right -= values->contentInsets()[2];
    column->scrollForm()->controlsToWindow(shown.left, shown.top);
    column->scrollForm()->controlsToWindow(shown.right, shown.bottom);
    // The tick's light square in the last 14 pixels of the value's row.
    EXPECT_GE(pixelsOf(id, 0xE6E6E6u, shown.right - 14, shown.top, 14, values->rowHeight()), 20)
        << "the tick mark at the row's right end";
    keepScreenshot(id, "browser_database_user_set_value.png");
}

// A quick right click on a value of a user set's search column, as a mouse
// gives it, opens "Delete User Attribute" at the pointer, and the entry
// deletes the value (kept as
// build/artefacts/browser_database_user_set_menu.png).
TEST_F(X11FactoryDatabaseTab, AQuickRightClickOnAUserSetsValueOffersItsDeletion)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("xdotool"))
        GTEST_SKIP() << "sox or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openTab());
    BRWS::SetContainers& sets = view->setContainers();
    BRWS::AttributeSetContainer* texture = sets.createUserSet(BRWS::kSetContainerKind, "Texture");
    ASSERT_NE(texture, nullptr);
    // The value on the first result, so that the search column offers it.
    const int32_t item = view->shownResult()->at(0);
    ASSERT_TRUE(sets.addUserValue(texture, "Rough"));
    QV::DB::Database::instance().addItemAttribute(item, "Rough");
    BRWS::BrowserAttributesForm& search = *view->attributesStack()->searchForm();
    search.columnForm(0)->showContainer(texture->id());
    pumpFor([&] { return view->busyCount() == 0; });
    BRWS::BrowserMultilistForm& column = *search.columnForm(0);
    ASSERT_EQ(column.container(), texture);
    BRWS::BrowserAttributesListControl* values = column.scrollForm()->list(0);
    ASSERT_EQ(values->rowCount(), 1);
    QV::GP::Rect shown = values->clientRect();
    column.scrollForm()->controlsToWindow(shown.left, shown.top);
    std::atomic<bool> done{false};
    std::thread user([&] {
        run("xdotool " + moveTo({shown.left + 20, shown.top + values->rowHeight() / 2}) + "click 3 sleep 0.8");
        done = true;
    });
    EXPECT_TRUE(uia_test::pumpUntil(
        *session.application, backend, [&] { return done.load(); }, 500))
        << "the user's clicks end";
    user.join();
    pumpFor([] { return true; });
    ASSERT_TRUE(values->menu().isOpen()) << "the menu at the pointer";
    EasyPopupMenuControl& menu = values->menu();
    uia_test::pumpUntil(*session.application, backend, [&] { return menu.levelWindow(0) != nullptr; });
    ASSERT_NE(menu.levelWindow(0), nullptr);
    redraw();
    // The menu's window where the pointer was.
    const QV::UIA::Point window = [&] {
        const std::string out = run("xdotool getwindowgeometry " + id).output;
        QV::UIA::Point at{-1, -1};
        if (const std::size_t p = out.find("Position: "); p != std::string::npos)
            std::sscanf(out.c_str() + p, "Position: %d,%d", &at.x, &at.y);
        return at;
    }();
    const std::string menuWindow = std::to_string(backend.nativeWindow(menu.levelWindow(0)->getHandle()));
    const std::string geometry = run("xdotool getwindowgeometry " + menuWindow).output;
    QV::UIA::Point placed{-1, -1};
    if (const std::size_t p = geometry.find("Position: "); p != std::string::npos)
        std::sscanf(geometry.c_str() + p, "Position: %d,%d", &placed.x, &placed.y);
    EXPECT_LE(std::abs(placed.x - (window.x + shown.left + 20 - 4)), 2) << "at the pointer";
    // The entry's row drawn (not the black of a window still unpainted).
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 10);
    const int32_t entryHeight = QV::QGL::DETAIL::StandardMenuControl::kRowHeight - 4;
    const int32_t ground =
        int32_t(pixelsOf(menuWindow, 0x000000u, 4, menu.levels()[0]->rowTop(0) + 2, 100, entryHeight));
    EXPECT_LT(ground, 100 * entryHeight / 2) << "\"Delete User Attribute\" shows in the menu's window";
    keepScreenshot(id, "browser_database_user_set_menu.png");
    keepScreenshot(menuWindow, "browser_database_user_set_menu_entry.png");
    done = false;
    std::thread chooser([&] {
        run("xdotool mousemove --window " + menuWindow + " 20 "
            + std::to_string(menu.levels()[0]->rowTop(0) + QV::QGL::DETAIL::StandardMenuControl::kRowHeight / 2)
            + " click 1 sleep 0.5");
        done = true;
    });
    EXPECT_TRUE(uia_test::pumpUntil(
        *session.application, backend, [&] { return done.load(); }, 500))
        << "the chooser's clicks end";
    chooser.join();
    pumpFor([&] { return view->busyCount() == 0; });
    EXPECT_TRUE(browsertest::texts(texture->shownValues()).empty()) << "the value deleted from the set";
}

// A quick left click on a value of a search column ticks it and runs a
// search, whose busy page is shown while the button is still down; a click
// on the next value then ticks that one (no drag of the first value was left
// hanging on the pointer to take the click as its drop). Kept as
// build/artefacts/browser_database_second_tick.png.
TEST_F(X11FactoryDatabaseTab, AClickOnAValueAfterAQuickClickTicksIt)
{
    if (!zt::haveProgram("sox") || !zt::haveProgram("xdotool"))
        GTEST_SKIP() << "sox or xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(openTab());
    // A user set of two values, both on the first result, in the first
    // search column.
    BRWS::SetContainers& sets = view->setContainers();
    BRWS::AttributeSetContainer* texture = sets.createUserSet(BRWS::kSetContainerKind, "Texture");
    ASSERT_NE(texture, nullptr);
    const int32_t item = view->shownResult()->at(0);
    for (const char* value : {"Rough", "Smooth"}) {
        ASSERT_TRUE(sets.addUserValue(texture, value));
        QV::DB::Database::instance().addItemAttribute(item, value);
    }
    BRWS::BrowserAttributesForm& search = *view->attributesStack()->searchForm();
    search.columnForm(0)->showContainer(texture->id());
    pumpFor([&] { return view->busyCount() == 0; });
    BRWS::BrowserMultilistForm& column = *search.columnForm(0);
    ASSERT_EQ(column.container(), texture);
    BRWS::BrowserAttributesListControl* values = column.scrollForm()->list(0);
    ASSERT_EQ(values->rowCount(), 2);
    redraw();
    QV::GP::Rect shown = values->clientRect();
    column.scrollForm()->controlsToWindow(shown.left, shown.top);
    const int32_t rowHeight = values->rowHeight();
    const QV::UIA::Point first{shown.left + 20, shown.top + rowHeight / 2};
    const QV::UIA::Point second{shown.left + 20, shown.top + rowHeight + rowHeight / 2};
    std::atomic<bool> done{false};
    std::thread user([&] {
        run("xdotool " + moveTo(first) + "click 1 sleep 0.8 " + moveTo({second.x, second.y + 2}) + "sleep 0.3 "
            + moveTo(second) + "sleep 0.3 click 1 sleep 0.8");
        done = true;
    });
    EXPECT_TRUE(uia_test::pumpUntil(
        *session.application, backend, [&] { return done.load(); }, 500))
        << "the user's clicks end";
    user.join();
    pumpFor([&] { return view->busyCount() == 0; });
    ASSERT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSearchShown);
    ASSERT_GE(values->rowCount(), 2);
    EXPECT_TRUE(values->isRowSelected(1)) << "the second click ticks the value under it";
    EXPECT_FALSE(values->isRowSelected(0)) << "a plain click ticks that value alone";
    EXPECT_FALSE(values->hasCapture()) << "no press is left held";
    redraw();
    keepScreenshot(id, "browser_database_second_tick.png");
}

} // namespace
