// The database tab as the program makes it: the browser container of the
// real main window (the program's own panels on the headless window layer)
// hosts it on form 122, over a content database scanned from the corpus's
// instruments, with the database's job thread running. Ticks are sent by
// hand; every result set is checked against python3's sqlite3 reading of
// the same storage.
#include "ui/browser/browser_view_database.h"

#include "browser_window_support.h"

#include "ui/browser/browser_container.h"
#include "ui/browser/browser_view_files.h"
#include "ui/browser/instrument_navigator.h"
#include "ui/controls/file_list.h"
#include "ui/browser/browser_attribute_stack.h"
#include "ui/browser/browser_results_list.h"
#include "ui/browser/browser_results_list_form.h"
#include "ui/browser/browser_multisave_list.h"
#include "ui/browser/browser_save_forms.h"
#include "ui/browser/browser_attribute_class_form.h"
#include "ui/mainwindow/info_bar.h"

#include "app/form_manager.h"
#include "app/shell_helpers.h"
#include "app/browser_names.h"
#include "database/bg_jobs.h"
#include "database/file_type_proxies.h"
#include "database/scan_folders.h"
#include "engine/settings/content_libraries.h"
#include "engine/settings/content_library.h"
#include "database/tests/job_test_support.h"
#include "engine/base/gui_calls.h"
#include "ui/controls/multi_state_switch.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "varave/gp/registry_key.h"
#include "varave/gp/volumes.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "database/file_scan.h"
#include "platform/presenter/message_box_presenter.h"
#include "testsupport/path_test_support.h"
#include "app/module.h"
#include "ui/toolkit/switch_control.h"
#include "app/tests/file_dialog_script.h"
#include "platform/headless/headless_services.h"
#include "ui/browser/browser_attributes_form.h"
#include "ui/browser/browser_attributes_list.h"
#include "ui/browser/browser_multilist_form.h"
#include "database/database.h"
#include "database/database_service.h"
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/set_containers.h"
#include "ui/toolkit/sub_form_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

using browsertest::T;
using Criterion = QV::DB::Query::Criterion;
namespace q = browsertest::q;
namespace fs = std::filesystem;

const std::vector<std::string> kOwnKinds = {QV::DB::kKindMulti, QV::DB::kKindBank, QV::DB::kKindInstrument};

std::vector<int32_t> resultItems(const QV::DB::Query::Vector::Worker& worker)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < worker.size(); ++i)
        out.push_back(worker.at(i));
    std::sort(out.begin(), out.end());
    return out;
}

class DatabaseTab : public browsertest::CorpusTest {
protected:
    void SetUp() override
    {
        // A reset reopens the program's own store in the user's folder and
        // fills it: one the test made goes with the test, or a later start
        // of the program finds this corpus in it.
        const std::filesystem::path userFolder = QV::DB::userDatabaseFolder().fullPath();
        for (const char* name : {QV::DB::kDataStorageFileName, QV::DB::kOldDataStorageFileName})
            if (!userFolder.empty() && !fs::exists(userFolder / name))
                madeStores_.push_back(userFolder / name);
        CorpusTest::SetUp();
        if (HasFatalFailure())
            return;
        QV::DB::setDatabaseEnabled(true);
        QV::DB::clearDatabaseRequests();
        ASSERT_NE(QV::DB::createDatabaseJobThread(false), nullptr);
        gui = std::make_unique<dbtest::GuiLoop>();
        saved_ = gPreferences;
        gPreferences.browserViewDB_InfoVisible = true;
        gPreferences.enableZDBExport = zdbExport_;
        setTypeSetting(typeSetting_);
        window.start();
        ASSERT_FALSE(HasFatalFailure());
        container = dynamic_cast<BrowserContainerForm*>(window.manager->browser());
        ASSERT_NE(container, nullptr);
        container->selectTab(BrowserContainerForm::kDatabase);
        view = dynamic_cast<BrowserViewDatabase*>(container->view(BrowserContainerForm::kDatabase));
        ASSERT_NE(view, nullptr) << "the database tab hosts its own class";
        ASSERT_TRUE(view->isBuilt());
    }
    void TearDown() override
    {
        if (view)
            settle();
        if (!stopped)
            window.stop();
        view = nullptr;
        QV::DB::destroyDatabaseJobThread();
        gui.reset();
        QV::DB::clearDatabaseRequests();
        QV::DB::setDatabaseEnabled(false);
        gPreferences = saved_;
        CorpusTest::TearDown();
        for (const fs::path& store : madeStores_) {
            std::error_code ignored;
            fs::remove(store, ignored);
        }
    }
    // The stored "dbtypesel" (empty: none).
    static void setTypeSetting(const std::string& text)
    {
        QV::GP::RegistryKey key;
        ASSERT_TRUE(openMakerRegistryKey(key, ZantrelFormManager::preferencesKey(), 0xF));
        if (text.empty())
            key.deleteValue(browsernames::kDbTypeSelectionKey);
        else
            ASSERT_TRUE(key.setString(browsernames::kDbTypeSelectionKey, text));
    }
    static std::string typeSetting()
    {
        QV::GP::RegistryKey key;
        std::string text;
        if (openMakerRegistryKey(key, ZantrelFormManager::preferencesKey(), 0x9))
            key.getString(browsernames::kDbTypeSelectionKey, text);
        return text;
    }
    // Runs the job thread's queue to its end and what it handed to the GUI
    // thread.
    void settle()
    {
        for (int round = 0; round < 50; ++round) {
            if (QV::DB::SerialJobBGThread* thread = QV::DB::databaseJobThread())
                gui->drain(*thread);
            if (InvokeInGuiThread* queue = guiThreadQueue())
                queue->queue().runAll();
            QV::UIA::pumpAsyncEvents();
            if (QV::DB::pendingAsyncQueryCount() == 0 && !QV::DB::hasPendingJobs())
                return;
        }
        ADD_FAILURE() << "the database's jobs do not end";
    }
    void tick(int32_t times = 1)
    {
        for (int32_t i = 0; i < times; ++i)
            view->handleEvent(QV::QGL::kTimerTickEvent, 0);
    }
    // The first tick shows the tab: the stored kind is selected and its
    // reload job applies the type filter.
    void show()
    {
        tick();
        settle();
    }
    void type(const std::string& text) { view->searchEdit()->setText(text.c_str()); }
    // The user clicks the type switch.
    void clickSwitch(int32_t index)
    {
        MultiStateSwitch* control = view->typeSwitch(index);
        const QV::GP::Rect r = view->toWindow(control->rect());
        window.click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        settle();
    }
    std::vector<int32_t> switchValues() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < BrowserViewDatabase::kSwitchCount; ++i)
            out.push_back(view->typeSwitch(i)->value());
        return out;
    }
    std::vector<int32_t> expected(const std::string& query)
    {
        browsertest::Oracle oracle(storage());
        oracle.items(query);
        if (!oracle.ask())
            return {-2};
        return oracle.answer(0);
    }
    std::string count() const { return view->countLabel()->text(); }

    // A job on the database's thread that waits until it is let go.
    struct Gate {
        std::promise<void> release;
        std::shared_future<void> opened = release.get_future().share();
        std::atomic<bool> started{false};
        std::atomic<bool> ran{false};
        void open() { release.set_value(); }
    };
    std::shared_ptr<Gate> queueGate()
    {
        auto gate = std::make_shared<Gate>();
        EXPECT_TRUE(QV::DB::queueBackgroundJob([gate] {
            gate->started = true;
            gate->opened.wait();
            gate->ran = true;
        }));
        return gate;
    }
    // Runs what the job thread handed to the GUI thread until `done`.
    void pumpUntil(const std::function<bool()>& done)
    {
        EXPECT_TRUE(gui->runUntil([&] {
            if (InvokeInGuiThread* queue = guiThreadQueue())
                queue->queue().runAll();
            return done();
        }));
    }
    bool switchesEnabled() const
    {
        for (int32_t i = 0; i < BrowserViewDatabase::kSwitchCount; ++i)
            if (!view->typeSwitch(i)->isEnabled())
                return false;
        return true;
    }

    std::string typeSetting_;
    bool zdbExport_ = false;
    bool stopped = false;
    std::unique_ptr<dbtest::GuiLoop> gui;
    browsertest::MainWindow window;
    BrowserContainerForm* container = nullptr;
    BrowserViewDatabase* view = nullptr;
    Preferences saved_;
    // The program's stores in the user's folder that were not there at SetUp.
    std::vector<fs::path> madeStores_;
};

TEST(DatabaseTabSearchText, WordsAndQuotedPhrasesBecomeTokensWithoutOperators)
{
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"pad", {"pad"}},
        {"\"warm pad\" keys", {"warm pad", "keys"}},
        {"\"warm pad keys", {"\"warm", "pad", "keys"}},
        {"   ", {}},
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"x AND y OR 'z'", {"x", "AND", "y", "OR", "'z'"}},
        {"say \"a b\"", {"say", "a b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserViewDatabase::searchTokens(c.text), c.tokens) << c.text;

    BRWS::SearchTextHolder holder;
    BrowserViewDatabase::parseSearchText(holder, "   ");
    EXPECT_EQ(holder.subQuery.type, QV::DB::Query::kNone) << "spaces only restrict nothing";
    BrowserViewDatabase::parseSearchText(holder, "\"WARM PAD\" KEYS TOO");
    // ((t1 and t2) and t3), each a text criterion.
    const Criterion& root = holder.subQuery;
    ASSERT_EQ(root.type, QV::DB::Query::kAll);
    ASSERT_EQ(root.children->size(), 2u);
    EXPECT_EQ(root.children->at(1).type, QV::DB::Query::kFullText);
    EXPECT_EQ(root.children->at(1).searchText, "TOO");
    const Criterion& inner = root.children->at(0);
    ASSERT_EQ(inner.type, QV::DB::Query::kAll);
    EXPECT_EQ(inner.children->at(0).searchText, "WARM PAD");
    EXPECT_EQ(inner.children->at(1).searchText, "KEYS");
}

TEST_F(DatabaseTab, OpeningShowsInitializingAndTheFirstShowSelectsTheDefaultKind)
{
    EXPECT_EQ(count(), "initializing");
    EXPECT_EQ(view->currentKind(), -1);
    EXPECT_EQ(view->searchEdit()->text(), "") << "the resource's text is emptied";
    EXPECT_EQ(view->stateLabel()->text(), "");
    show();
    EXPECT_TRUE(view->firstShown());
    EXPECT_EQ(view->currentKind(), 0);
    EXPECT_EQ(switchValues(), (std::vector<int32_t>{1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(view->kindFilter().mode, "Sound");
    EXPECT_EQ(view->kindFilter().kinds, std::vector<std::string>{"Instrument"});
    EXPECT_TRUE(view->typeFilterActive());
    EXPECT_EQ(view->busyCount(), 0);
    const std::vector<int32_t> all = expected(q::anyAttr(kOwnKinds));
    EXPECT_EQ(resultItems(*view->shownResult()), all);
    EXPECT_EQ(all.size(), browsertest::corpus().size()) << "the fixture's own answer";
    EXPECT_EQ(count(), std::to_string(all.size()) + " results");
    ASSERT_NE(view->resultsStack(), nullptr) << "control 3 makes the results stack";
    ASSERT_NE(view->resultsList(), nullptr);
    EXPECT_EQ(view->resultsList()->rowCount(), int32_t(all.size())) << "the results list shows the rows";
}

TEST_F(DatabaseTab, ATypedWordIsSearchedInUpperCaseTwoTicksAfterTypingStops)
{
    show();
    type("pa");
    tick(); // sees the change
    type("pad");
    tick(); // sees another change: the counter starts again
    tick(2);
    EXPECT_EQ(view->searchText().text, "") << "not yet searched";
    tick();
    EXPECT_EQ(view->searchText().text, "PAD");
    EXPECT_EQ(view->searchText().subQuery.type, QV::DB::Query::kFullText);
    EXPECT_EQ(view->searchText().subQuery.searchText, "PAD");
    const std::vector<int32_t> found = expected(q::all({q::anyAttr(kOwnKinds), q::text("PAD")}));
    EXPECT_EQ(resultItems(*view->shownResult()), found);
    EXPECT_EQ(found, sortedItems({"Choir", "Glass", "Drone"}));
    EXPECT_EQ(count(), "3 results");

    // A phrase and a word: both must match.
    type("\"glass pad\" quorvane");
    tick(4);
    EXPECT_EQ(view->searchText().text, "\"GLASS PAD\" QUORVANE");
    EXPECT_EQ(resultItems(*view->shownResult()),
              expected(q::all({q::anyAttr(kOwnKinds), q::all({q::text("GLASS PAD"), q::text("QUORVANE")})})));
    EXPECT_EQ(count(), "1 results") << "no singular form";

    // Quotes and SQL-looking words are searched as text.
    type("a' OR '1'='1");
    tick(4);
    EXPECT_EQ(resultItems(*view->shownResult()), sortedItems({"Choir"}));
    type("nothing-has-this");
    tick(4);
    EXPECT_EQ(view->shownResult()->size(), 0);
    EXPECT_EQ(count(), "") << "no rows empty the label";
    type("   ");
    tick(4);
    EXPECT_EQ(view->searchText().subQuery.type, QV::DB::Query::kNone);
    EXPECT_EQ(view->shownResult()->size(), int32_t(browsertest::corpus().size()));
}

TEST_F(DatabaseTab, TheTypeSwitchesPickTheKindAndTheLastCannotGoOff)
{
    show();
    // Bank off: kind 0 stays, two types.
    clickSwitch(1);
    EXPECT_EQ(switchValues(), (std::vector<int32_t>{1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(view->currentKind(), 0);
    ASSERT_EQ(view->typeFilter().type, QV::DB::Query::kAny);
    std::vector<std::string> types;
    for (const Criterion& c : *view->typeFilter().children)
        types.push_back(c.attribute);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{QV::DB::kKindInstrument, QV::DB::kKindMulti}));
    EXPECT_EQ(resultItems(*view->shownResult()),
              expected(q::anyAttr({QV::DB::kKindMulti, QV::DB::kKindInstrument})));

    // Preset on: the other kind's switches go off, kind 2.
    clickSwitch(5);
    EXPECT_EQ(switchValues(), (std::vector<int32_t>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(view->currentKind(), 2);
    EXPECT_EQ(view->kindFilter().mode, "ZantrelPreset");
    EXPECT_EQ(view->kindFilter().kinds, std::vector<std::string>{"ZantrelPreset"});
    EXPECT_EQ(view->shownResult()->size(), 0) << "the corpus holds no presets";
    EXPECT_EQ(resultItems(*view->shownResult()), expected(q::anyAttr({QV::DB::kKindPreset})));

    // The last switch on cannot go off.
    clickSwitch(5);
    EXPECT_EQ(switchValues(), (std::vector<int32_t>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(view->currentKind(), 2);

    // Closing stores the kind and the switches.
    view->close();
    EXPECT_EQ(typeSetting(), "1 2 0 0 0 0 0 1 ");
    EXPECT_FALSE(view->canQuery());
}

struct StoredCase {
    const char* text;
    int32_t kind;
    std::vector<int32_t> switches;
};
const StoredCase kStoredCases[] = {
    {"1 3 0 0 0 1 0 0 ", 3, {0, 0, 0, 1, 0, 0}},
    {"2 3 0 0 0 1 0 0 ", -1, {1, 1, 1, 0, 0, 0}},       // a later version changes nothing
    {"1 7 1 1 1 0 0 0 ", 0, {1, 1, 1, 0, 0, 0}},        // a kind outside the table: the defaults
    {"1 -1 0 0 0 0 1 0 ", 0, {1, 1, 1, 0, 0, 0}},
    {"1 1 0 0 0 0 1 0 ", 1, {0, 0, 0, 0, 1, 0}},
    {"1 1 0 0 ", -1, {0, 0, 1, 0, 0, 0}},               // cut short: the values read stay
    {"", 0, {1, 1, 1, 0, 0, 0}},                        // none stored
};

TEST_F(DatabaseTab, WhileJobsRunTheResultsWaitAndComeBackAfterTheLast)
{
    show();
    const std::shared_ptr<QV::DB::Query::Vector::Worker> before = view->shownResult();
    ASSERT_EQ(before->size(), int32_t(browsertest::corpus().size()));

    auto first = queueGate();
    auto second = queueGate();
    EXPECT_EQ(view->busyCount(), 2);
    EXPECT_EQ(count(), "loading");
    EXPECT_EQ(view->shownResult()->size(), 0) << "the list empties while the work runs";
    EXPECT_FALSE(switchesEnabled());
    EXPECT_FALSE(view->searchEdit()->isEnabled());
    first->open();
    // The job thread may report finished jobs in one batch: the first's end
    // may come alone or with the second's, never before the second ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    pumpUntil([&] { return first->ran && std::chrono::steady_clock::now() > until; });
    EXPECT_GE(view->busyCount(), 1);
    EXPECT_EQ(count(), "loading") << "still busy with the second";
    EXPECT_EQ(view->shownResult()->size(), 0);
    second->open();
    pumpUntil([&] { return view->busyCount() == 0; });
    EXPECT_EQ(view->shownResult(), before) << "the old results come back without a new query";
    EXPECT_EQ(count(), "10 results");
    EXPECT_TRUE(switchesEnabled());
    EXPECT_TRUE(view->searchEdit()->isEnabled());

    // A result that arrives meanwhile stays.
    auto third = queueGate();
    view->searchText().subQuery = Criterion::fullText("PAD");
    view->rebuildQuery(false);
    const std::shared_ptr<QV::DB::Query::Vector::Worker> during = view->shownResult();
    EXPECT_EQ(resultItems(*during), sortedItems({"Choir", "Glass", "Drone"}));
    third->open();
    pumpUntil([&] { return view->busyCount() == 0; });
    EXPECT_EQ(view->shownResult(), during);
}

TEST_F(DatabaseTab, AKindChangeDuringAnotherJobIsAppliedWhenItsReloadEnds)
{
    show();
    auto update = queueGate();
    // The switches are disabled while busy; the stored setting after an
    // update selects a kind the same way.
    view->typeSwitch(5)->setValue(1);
    view->typeSwitchClicked(BrowserViewDatabase::kPresetSwitch);
    EXPECT_EQ(view->currentKind(), 2);
    EXPECT_EQ(view->busyCount(), 2) << "the reload waits behind the running job";
    update->open();
    settle();
    EXPECT_EQ(view->busyCount(), 0);
    ASSERT_EQ(view->typeFilter().type, QV::DB::Query::kAny);
    ASSERT_EQ(view->typeFilter().children->size(), 1u);
    EXPECT_EQ(view->typeFilter().children->at(0).attribute, QV::DB::kKindPreset);
    EXPECT_EQ(resultItems(*view->shownResult()), expected(q::anyAttr({QV::DB::kKindPreset})));
    EXPECT_EQ(count(), "");
}

// The program's shutdown deletes the tab while its request jobs are queued
// or wait for their part on the GUI thread: the tab releases them and the
// deletion ends; the closure left in the GUI queue does nothing.
TEST_F(DatabaseTab, DeletingTheTabWithRequestJobsWaitingForTheGuiEnds)
{
    show();
    auto gate = queueGate();
    QV::DB::requestLibraryCacheImport();
    QV::DB::requestLibraryCacheImport();
    tick();
    EXPECT_FALSE(QV::DB::libraryCacheImportRequested()) << "the tick takes the request";
    EXPECT_EQ(view->pendingJobs(), 1);
    // The request job starts once the gate opens, posts its closure and
    // waits; a second request is queued behind it.
    QV::DB::requestLibraryCacheImport();
    tick();
    EXPECT_EQ(view->pendingJobs(), 2);
    gate->open();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(view->pendingJobs(), 2) << "nothing ran the GUI part yet";
    auto stop = std::async(std::launch::deferred, [this] { window.stop(); });
    stop.get();
    stopped = true;
    view = nullptr;
    // Whatever the job thread left for the GUI thread runs without effect.
    if (InvokeInGuiThread* queue = guiThreadQueue())
        queue->queue().runAll();
    gui->drain(*QV::DB::databaseJobThread());
    EXPECT_TRUE(gate->ran);
}

// At exit the database's thread stops before the windows go: a kind reload
// still queued behind a long job is dropped unrun, and the tab's deletion
// must not wait for it.
TEST_F(DatabaseTab, AJobTheStoppedThreadDroppedIsNotWaitedForAtExit)
{
    show();
    auto gate = queueGate();
    view->typeSwitch(5)->setValue(1);
    view->typeSwitchClicked(BrowserViewDatabase::kPresetSwitch);
    EXPECT_EQ(view->pendingJobs(), 1) << "the reload waits behind the running job";
    // The gate's job runs before the thread stops (on a busy machine the
    // thread may not have taken it yet), so that only the reload is dropped.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gate->started && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!gate->started) {
        gate->open();
        FAIL() << "the job thread took no job in 10 s";
    }
    std::thread opener([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate->open();
    });
    QV::DB::destroyDatabaseJobThread();
    opener.join();
    EXPECT_TRUE(gate->ran);
    ASSERT_EQ(view->pendingJobs(), 0) << "the dropped reload no longer counts";
    window.stop();
    stopped = true;
    view = nullptr;
}

// The pixels of a window rectangle.
std::vector<uint32_t> pixelsIn(browsertest::MainWindow& window, const QV::GP::Rect& r)
{
    window.shownAt(0, 0);
    std::vector<uint32_t> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            out.push_back(window.frame->backBuffer().at(x, y));
    return out;
}

TEST_F(DatabaseTab, TheWindowShowsTheCountAndTheSwitchedOnKind)
{
    show();
    type("nothing-has-this");
    tick(4);
    ASSERT_EQ(count(), "");
    const QV::GP::Rect label = view->toWindow(view->countLabel()->rect());
    const std::vector<uint32_t> empty = pixelsIn(window, label);
    type("pad");
    tick(4);
    ASSERT_EQ(count(), "3 results");
    const std::vector<uint32_t> counted = pixelsIn(window, label);
    int32_t changed = 0;
    for (std::size_t i = 0; i < empty.size(); ++i)
        changed += empty[i] != counted[i];
    EXPECT_GT(changed, 10) << "the count's text is drawn in label 24";
    EXPECT_TRUE(window.saveScreenshot("database_tab.png"));
    // Both stacks take their hosts' sizes, so that their lists are drawn.
    for (const int32_t id : {BrowserViewDatabase::kResultsHost, BrowserViewDatabase::kAttributesHost}) {
        auto* host = dynamic_cast<QV::QGL::SubFormControl*>(static_cast<QV::QGL::Form*>(view)->findControl(id));
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->embeddedForm(), nullptr);
        EXPECT_EQ(host->embeddedForm()->width(), host->rect().width()) << id;
        EXPECT_EQ(host->embeddedForm()->height(), host->rect().height()) << id;
    }

    const QV::GP::Rect preset = view->toWindow(view->typeSwitch(5)->rect());
    const std::vector<uint32_t> off = pixelsIn(window, preset);
    clickSwitch(5);
    ASSERT_EQ(view->typeSwitch(5)->value(), 1);
    const std::vector<uint32_t> on = pixelsIn(window, preset);
    EXPECT_NE(on, off) << "the switched-on Preset switch looks different";
    const QV::GP::Rect multi = view->toWindow(view->typeSwitch(0)->rect());
    EXPECT_TRUE(window.saveScreenshot("database_tab_presets.png", multi.left - 8, multi.top - 30, 330,
                                      label.bottom - multi.top + 40));
}

TEST_F(DatabaseTab, TheSelectionNamesThePreviewedFileAndEnablesEditOnlyWhenWritable)
{
    show();
    view->selectionManager().selectOnly(item("Grand"));
    const fs::path file = dir / "scan" / "Grand.zqi";
    std::string location;
    ASSERT_TRUE(BrowserViewDatabase::itemLocation(item("Grand"), location));
    EXPECT_EQ(location, file.string());
    EXPECT_EQ(view->previewRecord().kind, 17) << "an instrument's file kind";
    EXPECT_EQ(view->previewRecord().path, BPath::fromFileName(QV::GP::FileName(file.string())));
    // The main window's info bar describes the selected instrument's file.
    auto* bar = dynamic_cast<InfoBar*>(window.manager->infoBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->fileInfo(), nullptr);
    EXPECT_EQ(bar->fileInfo()->title()->text(), "Grand.zqi");
    EXPECT_EQ(bar->fileInfo()->line(0)->text(), "Format: Instrument");
    QV::QGL::Control* edit = static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kEditSwitch);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isEnabled());
    view->selectionManager().setItems({});
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(view->previewRecord().path, BPath());
    EXPECT_EQ(bar->fileInfo()->title()->text(), "nothing selected");
    EXPECT_FALSE(BrowserViewDatabase::itemLocation(-1, location));
}

TEST_F(DatabaseTab, AnUpdateOnAReadOnlyDatabaseShowsTheMessageAndQueuesNothing)
{
    show();
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    qv::platform::setMessageBoxPresenter(presenter);
    // A database that is switched off counts as read-only.
    QV::DB::setDatabaseEnabled(false);
    QV::DB::requestDatabaseUpdate();
    QV::DB::requestDatabaseReset();
    tick();
    EXPECT_FALSE(QV::DB::databaseUpdateRequested());
    EXPECT_FALSE(QV::DB::databaseResetRequested());
    EXPECT_EQ(view->pendingJobs(), 0);
    EXPECT_EQ(view->busyCount(), 0) << "no job was queued";
    const auto shown = presenter->shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, BrowserViewDatabase::kReadOnlyMessage);
    EXPECT_EQ(shown[0].title, "Quorvane");
    EXPECT_FALSE(view->beginTagging()) << "no tagging on a read-only store";
    QV::DB::setDatabaseEnabled(true);
    EXPECT_TRUE(view->beginTagging());
    EXPECT_TRUE(view->tagging());
    view->drag({});
    EXPECT_FALSE(view->tagging()) << "the next drag clears the tagging";
    qv::platform::setMessageBoxPresenter(nullptr);
}

TEST_F(DatabaseTab, LoadingPutsInstrumentsIntoTheRackAndAMultiWinsWhereverItStands)
{
    show();
    BEngine& engine = *window.engine;
    constexpr int32_t kPrograms = BProgramContainer::kPrograms;
    EXPECT_FALSE(view->load({})) << "nothing to load";
    ASSERT_TRUE(view->load({item("Grand")}));
    ASSERT_TRUE(engine.hasInstrument(0));
    EXPECT_EQ(std::string(engine.rack().program(0)->name.text()), "Grand");

    // A multi of that rack, found by a scan of its folder.
    const fs::path multi = dir / "scan" / "set.zqm";
    ASSERT_EQ(engine.savePatchFile(-1, diskPath(multi.string()), BPath(), 0, false, -1, false, false, nullptr), 0);
    {
        QV::DB::SearchFilesJob job(nullptr, false);
        ASSERT_TRUE(job.start());
        for (int steps = 0; job.step() && steps < 1000; ++steps) {
        }
    }
    const int32_t multiItem = db().itemForEntry(
        db().findValueEntry(db().keyForPath("URL"), QV::DB::PropertyValue(multi.string())));
    ASSERT_GE(multiItem, 0);
    ASSERT_TRUE(db().itemHasAttribute(multiItem, QV::DB::kKindMulti));
    EXPECT_EQ(BrowserViewDatabase::itemFilePath(multiItem).kind, 51);

    for (const std::vector<int32_t>& order : {std::vector<int32_t>{multiItem, item("Rhodes"), item("Sub")},
                                              std::vector<int32_t>{item("Rhodes"), item("Sub"), multiItem}}) {
        engine.rack().removeBank(0);
        engine.rack().removeBank(1);
        ASSERT_FALSE(engine.hasInstrument(0));
        EXPECT_TRUE(view->load(order));
        ASSERT_TRUE(engine.hasInstrument(0));
        EXPECT_EQ(std::string(engine.rack().program(0)->name.text()), "Grand") << "the multi's instrument";
        EXPECT_FALSE(engine.hasInstrument(1 * kPrograms)) << "the instruments are not loaded";
    }
}

// A multi saved through the save command, with "addFilesToDB" on, is in
// the shown results at once: the save searches the tab again.
TEST_F(DatabaseTab, ASavedMultiShowsInTheResultsAtOnce)
{
    gPreferences.addFilesToDB = true;
    // The program's start installs the save's way into the database.
    QV::DB::installDatabaseUpdateHook();
    show();
    const int32_t before = view->shownResult()->size();
    ASSERT_EQ(before, int32_t(browsertest::corpus().size()));
    apptest::ScriptedFileDialogs script;
    setFileDialogBackEndFactory([&] { return std::make_unique<apptest::ScriptedBackEnd>(script); });
    const fs::path multi = dir / "saved" / "Evening Set.zqm";
    fs::create_directories(multi.parent_path());
    script.answer = {diskPath(multi.string())};
    const int32_t result = view->savePatch(-1, false, false);
    setFileDialogBackEndFactory(nullptr);
    setDatabaseUpdateHook(nullptr);
    ASSERT_EQ(result, 0);
    settle();
    ASSERT_EQ(view->shownResult()->size(), before + 1);
    EXPECT_EQ(count(), std::to_string(before + 1) + " results");
    const int32_t saved = db().itemForEntry(
        db().findValueEntry(db().keyForPath("URL"), QV::DB::PropertyValue(multi.string())));
    ASSERT_GE(saved, 0);
    const std::vector<int32_t> shown = resultItems(*view->shownResult());
    EXPECT_NE(std::find(shown.begin(), shown.end(), saved), shown.end());
}

// A database job (here the one a save starts) empties the results while it
// runs and selects their rows again after it. Meanwhile the info bar goes on
// describing the file the user chose last: the selected row while this tab
// shows, the Files tab's row while that one does.
TEST_F(DatabaseTab, AJobLeavesTheInfoBarOnTheFileChosenLast)
{
    gPreferences.addFilesToDB = true;
    QV::DB::installDatabaseUpdateHook();
    show();
    auto* bar = dynamic_cast<InfoBar*>(window.manager->infoBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->fileInfo(), nullptr);
    const auto described = [&] { return bar->fileInfo()->title()->text(); };
    apptest::ScriptedFileDialogs script;
    setFileDialogBackEndFactory([&] { return std::make_unique<apptest::ScriptedBackEnd>(script); });
    const auto saveMulti = [&](const std::string& name) {
        const fs::path multi = dir / "saved" / name;
        fs::create_directories(multi.parent_path());
        script.answer = {diskPath(multi.string())};
        EXPECT_EQ(view->savePatch(-1, false, false), 0);
        settle();
    };

    BRWS::BrowserResultsList& results = *view->resultsList();
    const int32_t row = results.worker()->indexOf(item("Grand"));
    ASSERT_GE(row, 0);
    results.ensureRowVisible(row);
    const QV::GP::Rect r = results.form()->toWindow(results.rect());
    window.click(r.left + 30, r.top + results.headerHeight() + row * results.rowHeight()
                                  + results.scrollOffset().y + results.rowHeight() / 2);
    settle();
    ASSERT_EQ(described(), "Grand.zqi");
    saveMulti("First.zqm");
    EXPECT_EQ(view->selectionManager().items(), std::vector<int32_t>{item("Grand")}) << "selected again";
    EXPECT_EQ(described(), "Grand.zqi");

    // The user goes to the Files tab and presses another instrument's row.
    container->selectTab(BrowserContainerForm::kFiles);
    auto* files = dynamic_cast<BrowserViewFiles*>(container->view(BrowserContainerForm::kFiles));
    ASSERT_NE(files, nullptr);
    // The platform's volume list, as the program's start makes it.
    ASSERT_TRUE(QV::GP::initVolumes());
    struct Volumes {
        ~Volumes() { QV::GP::exitVolumes(); }
    } volumes;
    gPreferences.lastBrowserPathFiles[std::size_t(files->currentSlot())] = diskFolderPath(dir / "scan");
    files->initView();
    // The tab lists the folder on the browser's own job thread.
    if (QV::DB::SerialJobBGThread* thread = QV::DB::SerialJobBGThread::browserInstance()) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> listed = done->get_future();
        thread->push([done] { done->set_value(); });
        ASSERT_EQ(listed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    }
    settle();
    FileList& list = *files->list();
    int32_t upright = -1;
    for (int32_t i = 0; i < list.rowCount(); ++i)
        if (list.cellText(i, 1) == "Upright.zqi")
            upright = i;
    ASSERT_GE(upright, 0);
    QV::UIA::MouseButtonEventData press;
    press.x = list.rect().left + list.columnWidth(0) + 20;
    press.y = list.rect().top + list.headerHeight() + list.scrollOffset().y + upright * list.rowHeight()
              + list.rowHeight() / 2;
    press.button = QV::UIA::MouseButton::Left;
    press.action = QV::UIA::kMousePress;
    list.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    settle();
    ASSERT_EQ(described(), "Upright.zqi");
    saveMulti("Second.zqm");
    EXPECT_EQ(view->selectionManager().items(), std::vector<int32_t>{item("Grand")});
    EXPECT_EQ(described(), "Upright.zqi") << "the hidden tab's rows coming back do not describe their file";
    setFileDialogBackEndFactory(nullptr);
    setDatabaseUpdateHook(nullptr);
}

TEST_F(DatabaseTab, EditThenCancelRewritesNothingAndSaveWritesTheChangesIntoStoreAndFile)
{
    show();
    const fs::path file = dir / "scan" / "Grand.zqi";
    const std::string original = zt::readTextFile(file);
    // The user selects the item's row; the list reports it to the selection.
    BRWS::BrowserResultsList* list = view->resultsList();
    ASSERT_NE(list, nullptr);
    const int32_t row = list->worker()->indexOf(item("Grand"));
    ASSERT_GE(row, 0);
    list->setRowSelected(row, true);
    view->selectionManager().selectOnly(item("Grand"));
    MultiStateSwitch* edit = dynamic_cast<MultiStateSwitch*>(
        static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kEditSwitch));
    ASSERT_NE(edit, nullptr);
    auto* cancel = static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kCancelSwitch);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isVisible()) << "hidden outside editing";
    const auto clickControl = [&](QV::QGL::Control* control) {
        const QV::GP::Rect r = view->toWindow(control->rect());
        window.click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        settle();
    };

    clickControl(edit);
    ASSERT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSaveOneShown);
    EXPECT_EQ(view->resultsStack()->state(), BRWS::BrowserResultsListStackForm::kSingleShown)
        << "one item: the single item's editor";
    EXPECT_EQ(edit->text(), "Save");
    EXPECT_FALSE(switchesEnabled());
    EXPECT_FALSE(view->searchEdit()->isVisible());
    EXPECT_FALSE(view->countLabel()->isVisible());
    ASSERT_TRUE(cancel->isVisible());
    view->selectionManager().setAttribute(T(".Cold"), true);
    clickControl(cancel);
    EXPECT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSearchShown);
    EXPECT_EQ(view->resultsStack()->state(), BRWS::BrowserResultsListStackForm::kResultsShown);
    EXPECT_EQ(edit->text(), "Edit");
    EXPECT_TRUE(switchesEnabled());
    EXPECT_TRUE(view->searchEdit()->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_FALSE(db().itemHasAttribute(item("Grand"), T(".Cold"))) << "cancel writes nothing";
    EXPECT_EQ(zt::readTextFile(file), original) << "no file is rewritten";
    EXPECT_EQ(count(), "10 results") << "the query ran again";
    EXPECT_EQ(edit->value(), 0);
    // The user selects the row again.
    list->setRowSelected(list->worker()->indexOf(item("Grand")), true);
    view->selectionManager().selectOnly(item("Grand"));
    EXPECT_TRUE(edit->isEnabled());

    clickControl(edit);
    ASSERT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSaveOneShown);
    view->selectionManager().setAttribute(T(".Cold"), true);
    clickControl(edit);
    EXPECT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSearchShown);
    EXPECT_TRUE(db().itemHasAttribute(item("Grand"), T(".Cold"))) << "save writes the store";
    EXPECT_NE(zt::readTextFile(file), original) << "and the file carries the change";
    browsertest::Oracle oracle(storage());
    oracle.items(q::attr(T(".Cold")));
    ASSERT_TRUE(oracle.ask());
    EXPECT_EQ(oracle.answer(0), std::vector<int32_t>{item("Grand")}) << "committed to the storage";
}

// The user types into the single item's fields and clicks Save straight
// away, the typing not yet ended by Enter: what each field shows is saved.
TEST_F(DatabaseTab, TextTypedIntoTheItemsFieldsIsSavedWithoutEnter)
{
    show();
    const fs::path file = dir / "scan" / "Grand.zqi";
    const std::string original = zt::readTextFile(file);
    BRWS::BrowserResultsList* list = view->resultsList();
    ASSERT_NE(list, nullptr);
    const int32_t row = list->worker()->indexOf(item("Grand"));
    ASSERT_GE(row, 0);
    list->setRowSelected(row, true);
    view->selectionManager().selectOnly(item("Grand"));
    QV::QGL::Control* edit = static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kEditSwitch);
    ASSERT_NE(edit, nullptr);
    const auto clickAt = [&](QV::QGL::Control* control) {
        const QV::GP::Rect r = control->form()->toWindow(control->rect());
        window.click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    clickAt(edit);
    settle();
    ASSERT_EQ(view->resultsStack()->state(), BRWS::BrowserResultsListStackForm::kSingleShown);
    BRWS::BrowserSingleSaveForm* single = view->resultsStack()->singleSaveForm();
    ASSERT_NE(single, nullptr);
    QV::QGL::TextEditControl* author = single->textField(BRWS::BrowserSingleSaveForm::kAuthorId);
    ASSERT_NE(author, nullptr);
    clickAt(author);
    ASSERT_TRUE(author->isEditing()) << "a click starts typing";
    for (const char* typed : {"Z", "e", "d"})
        window.manager->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(typed));
    const std::string typed = author->editText();
    ASSERT_EQ(typed, author->text() + "Zed") << "typed after the shown author";
    clickAt(edit);
    settle();
    ASSERT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSearchShown);
    const int32_t entry = db().itemEntryForKey(item("Grand"), db().keyForPath("Author"));
    ASSERT_GE(entry, 0) << "the item has an author";
    const QV::DB::PropertyValue stored = db().entryValue(entry);
    EXPECT_EQ(stored.kind() == QV::DB::PropertyValue::kText ? stored.text() : std::string(), typed)
        << "the store has the typed author";
    EXPECT_NE(zt::readTextFile(file), original) << "and the file is saved again";
}

// A new value typed into the "(Create new ...)" row of the edit page and
// saved at once with Save, no Enter first: the item carries it.
TEST_F(DatabaseTab, ANewValueTypedOnTheEditPageIsSavedWithoutEnter)
{
    show();
    BRWS::BrowserResultsList* results = view->resultsList();
    ASSERT_NE(results, nullptr);
    results->setRowSelected(results->worker()->indexOf(item("Grand")), true);
    view->selectionManager().selectOnly(item("Grand"));
    QV::QGL::Control* edit = static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kEditSwitch);
    ASSERT_NE(edit, nullptr);
    const auto clickAt = [&](QV::GP::Rect r) { window.click((r.left + r.right) / 2, (r.top + r.bottom) / 2); };
    clickAt(view->toWindow(edit->rect()));
    settle();
    ASSERT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSaveOneShown);
    BRWS::BrowserSaveAttributesForm* page = view->attributesStack()->saveForm()->saveAttributesForm();
    ASSERT_NE(page, nullptr);
    BRWS::BrowserAttributeClassForm* classes = view->attributesStack()->saveForm()->classForm();
    ASSERT_NE(classes, nullptr);
    // The first set the user can add a value to.
    BRWS::BrowserMultilistForm* column = nullptr;
    BRWS::BrowserAttributesListControl* values = nullptr;
    for (int32_t set = 0; !values && set < classes->setList()->rowCount(); ++set) {
        classes->selectSetRow(set);
        column = page->columnForm(0);
        if (column)
            for (BRWS::BrowserAttributesListControl* list : column->scrollForm()->lists())
                if (list && list->rowCount() > 0 && list->rowItem(list->rowCount() - 1)->isCreateNewRow())
                    values = list;
    }
    ASSERT_NE(values, nullptr) << "a set of the edit page ends with the create-new row";
    // The user scrolls the page to its end, the list in view.
    page->scrollTo(page->lowestOffset());
    const int32_t row = values->rowCount() - 1;
    values->ensureRowVisible(row);
    QV::GP::Rect cell = values->clientRect();
    cell.top += row * values->rowHeight() + values->scrollOffset().y;
    cell.bottom = cell.top + values->rowHeight();
    column->scrollForm()->controlsToWindow(cell.left, cell.top);
    column->scrollForm()->controlsToWindow(cell.right, cell.bottom);
    clickAt(cell);
    ASSERT_TRUE(values->isEditing()) << "the click starts typing the new value";
    for (const char* typed : {"Q", "w", "e", "r", "t", "y"})
        window.manager->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(typed));
    clickAt(view->toWindow(edit->rect()));
    settle();
    ASSERT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSearchShown);
    type("Qwerty");
    tick(4);
    settle();
    EXPECT_EQ(count(), "1 results") << "the item carries the typed value";
    EXPECT_EQ(resultItems(*view->resultsList()->worker()), std::vector<int32_t>{item("Grand")});
}

// The program's start opens the tab while the database's own start jobs
// still run: "Readonly Database" stands only until the database is up, then
// the label shows the store as it is (writable: no text).
TEST_F(DatabaseTab, TheStateLabelFollowsTheDatabaseOnceItsStartEnds)
{
    show();
    view->close();
    QV::DB::setDatabaseEnabled(false);
    static_cast<QV::QGL::Form*>(view)->open();
    ASSERT_NE(view->stateLabel(), nullptr);
    EXPECT_EQ(view->stateLabel()->text(), "Readonly Database") << "not up yet";
    QV::DB::setDatabaseEnabled(true);
    tick();
    EXPECT_EQ(view->stateLabel()->text(), "") << "a writable store once it is up";
    EXPECT_FALSE(QV::DB::isDatabaseReadOnly());
}

class StoredDatabaseTab : public DatabaseTab, public testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        typeSetting_ = kStoredCases[GetParam()].text;
        DatabaseTab::SetUp();
    }
};

TEST_P(StoredDatabaseTab, TheStoredTypeSettingIsAppliedAtTheFirstShow)
{
    const StoredCase& c = kStoredCases[GetParam()];
    show();
    EXPECT_EQ(view->currentKind(), c.kind) << c.text;
    EXPECT_EQ(switchValues(), c.switches) << c.text;
    if (c.kind == 3) {
        EXPECT_EQ(view->kindFilter().kinds, std::vector<std::string>{"ZantrelGroup"});
        EXPECT_EQ(resultItems(*view->shownResult()), expected(q::anyAttr({QV::DB::kKindGroup})));
    }
}

// Result rows dragged with the mouse onto the targets that take them: the
// instrument navigator loads a kind-0 drag's instrument into the rack, and
// the attribute lists take presets, groups and result files for tagging.
TEST_F(DatabaseTab, ResultRowsDragOntoTheNavigatorAndTheAttributeLists)
{
    namespace pw = platform::window;
    using platform::headless::DragInput;
    show();
    auto& drags = window.backend.headlessDragDrop();
    BRWS::BrowserResultsList& list = *view->resultsList();
    const QV::GP::Rect listRect = list.form()->toWindow(list.rect());
    const QV::UIA::Point row0{listRect.left + 30, listRect.top + list.headerHeight() + list.rowHeight() / 2};
    const QV::GP::Rect navigator = view->toWindow(view->navigatorHost()->rect());
    const QV::UIA::Point onNavigator{(navigator.left + navigator.right) / 2, (navigator.top + navigator.bottom) / 2};
    BRWS::BrowserAttributesForm& attributes = *view->attributesStack()->searchForm();
    const QV::GP::Rect column = attributes.toWindow(attributes.columnControl(0)->rect());
    const QV::UIA::Point onAttributes{column.left + 20, column.bottom - 10};
    // The press, the list's drag delay and a move start the drag, which
    // runs the script.
    const auto dragRow = [&](QV::UIA::Point to) {
        drags.script({{DragInput::Kind::Move, {to.x, to.y}, pw::MK_LBUTTON}, {DragInput::Kind::Release, {}, 0}});
        window.mouse(row0.x, row0.y, QV::UIA::kMousePress);
        window.clock.advance(300'000);
        QV::UIA::MouseEventData move{row0.x, row0.y + 8, pw::MK_LBUTTON};
        window.manager->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
        window.mouse(row0.x, row0.y + 8, QV::UIA::kMouseRelease);
        settle();
    };

    const int32_t first = view->shownResult()->at(0);
    std::string file;
    ASSERT_TRUE(BrowserViewDatabase::itemLocation(first, file));
    BEngine& engine = *window.engine;
    ASSERT_FALSE(engine.hasInstrument(0));
    dragRow(onNavigator);
    EXPECT_EQ(drags.inputsLeft(), 0u) << "the row's drag ran";
    const BrowserListDropData& carried = view->listDragData();
    EXPECT_EQ(carried.kind(), BrowserListDropData::kFromDatabase);
    ASSERT_EQ(carried.paths().size(), 1u);
    EXPECT_EQ(carried.paths()[0]->path, BPath::fromFileName(QV::GP::FileName(file)));
    EXPECT_EQ(carried.paths()[0]->fileKind, BrowserDragPath::kInstrumentFile);
    ASSERT_TRUE(engine.hasInstrument(0)) << "the navigator loads the dragged instrument";
    EXPECT_EQ(fs::path(file).stem().string(), std::string(engine.rack().program(0)->name.text()));

    // Over the attribute lists a drag of result items begins tagging; the
    // drag's end lets the lists cascade again and the query run again.
    const std::string original = zt::readTextFile(file);
    dragRow(onAttributes);
    EXPECT_TRUE(view->tagging()) << "the attribute list asked to tag";
    EXPECT_EQ(zt::readTextFile(file), original) << "nothing was dropped: no file is saved";
    drags.script({{DragInput::Kind::Escape, {}, 0}});
    view->drag({first});
    EXPECT_FALSE(view->tagging()) << "the next drag clears the flag";

    // A copy with changed attributes of the selection saves the files.
    view->selectionManager().selectOnly(first);
    view->selectionManager().setAttribute(T(".Cold"), true);
    view->selectionManager().applyChanges();
    drags.script({{DragInput::Kind::Move, {onNavigator.x, onNavigator.y}, pw::MK_LBUTTON},
                  {DragInput::Kind::Release, {}, 0}});
    view->drag({first});
    EXPECT_NE(zt::readTextFile(file), original) << "the copy saved the changed file";

    // Presets and groups: their own formats, the first preset's file and
    // every group's file, which the attribute lists take too.
    const int32_t second = view->shownResult()->at(1);
    std::string secondFile;
    ASSERT_TRUE(BrowserViewDatabase::itemLocation(second, secondFile));
    for (const int32_t kind : {2, 3}) {
        view->selectKind(kind);
        settle();
        drags.script({{DragInput::Kind::Move, {onAttributes.x, onAttributes.y}, pw::MK_LBUTTON},
                      {DragInput::Kind::Release, {}, 0}});
        view->drag({first, second});
        EXPECT_TRUE(view->tagging()) << kind;
    }
    ASSERT_NE(view->presetDragData(), nullptr);
    EXPECT_EQ(view->presetDragData()->typeId(), gDropFormatIds[5]);
    EXPECT_EQ(view->presetDragData()->path, BPath::fromFileName(QV::GP::FileName(file))) << "the first's file";
    ASSERT_NE(view->groupDragData(), nullptr);
    EXPECT_EQ(view->groupDragData()->typeId(), gDropFormatIds[6]);
    EXPECT_EQ(view->groupDragData()->paths, (std::vector<BPath>{BPath::fromFileName(QV::GP::FileName(file)),
                                                                 BPath::fromFileName(QV::GP::FileName(secondFile))}));
}

// A result row dropped on a value of an attribute list puts that value on
// the row's item, and the lists stay on screen through the drag: the
// queries the tagging start runs wait for the drag's end.
TEST_F(DatabaseTab, AResultRowDroppedOnAnAttributeValueTagsItsItem)
{
    namespace pw = platform::window;
    using platform::headless::DragInput;
    show();
    auto& drags = window.backend.headlessDragDrop();
    BRWS::BrowserResultsList& list = *view->resultsList();
    const QV::GP::Rect listRect = list.form()->toWindow(list.rect());
    const QV::UIA::Point row0{listRect.left + 30, listRect.top + list.headerHeight() + list.rowHeight() / 2};
    BRWS::BrowserMultilistForm* column = view->attributesStack()->searchForm()->columnForm(0);
    ASSERT_NE(column, nullptr);
    BRWS::BrowserAttributesListControl* values = column->scrollForm()->list(0);
    ASSERT_NE(values, nullptr);
    ASSERT_GT(values->rowCount(), 0) << "the first column offers values";
    QV::UIA::Point onValue{values->rect().left + 20, values->rect().top + values->rowHeight() / 2};
    column->scrollForm()->controlsToWindow(onValue.x, onValue.y);

    const int32_t first = view->shownResult()->at(0);
    // The first column's values are property values: the drop gives the
    // item the row's value.
    QV::DB::Database& store = QV::DB::Database::instance();
    const std::vector<int32_t> before = store.itemEntries(first);
    drags.script({{DragInput::Kind::Move, {onValue.x, onValue.y}, pw::MK_LBUTTON},
                  {DragInput::Kind::Move, {onValue.x, onValue.y + 1}, pw::MK_LBUTTON},
                  {DragInput::Kind::Release, {}, 0}});
    window.mouse(row0.x, row0.y, QV::UIA::kMousePress);
    window.clock.advance(300'000);
    QV::UIA::MouseEventData move{row0.x, row0.y + 8, pw::MK_LBUTTON};
    window.manager->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    window.mouse(row0.x, row0.y + 8, QV::UIA::kMouseRelease);
    settle();
    EXPECT_EQ(drags.inputsLeft(), 0u) << "the row's drag ran";
    EXPECT_TRUE(view->tagging());
    EXPECT_NE(store.itemEntries(first), before) << "the drop tagged the item";
    EXPECT_EQ(view->busyCount(), 0);
    EXPECT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSearchShown);
    EXPECT_EQ(resultItems(*view->shownResult()), expected(q::anyAttr(kOwnKinds))) << "the query ran again";
}

// A column shown from the results header menu before the sorted column:
// the sort indicator moves on with the sorted column, also while the query
// that the showing started still runs.
TEST_F(DatabaseTab, AColumnShownBeforeTheSortedOneLeavesTheIndicatorOnTheSortedColumn)
{
    show();
    BRWS::BrowserResultsList& list = *view->resultsList();
    list.setSort(list.positionOfColumn(BRWS::kNameColumn), 1);
    settle();
    ASSERT_EQ(list.sortIndicator(list.positionOfColumn(BRWS::kNameColumn)), BRWS::BrowserResultsList::kSortedDescending);
    QV::QGL::PopupMenu menu;
    list.fillColumnMenu(menu, {5, -5});
    list.toggleColumn(BRWS::kPathColumn);
    ASSERT_EQ(list.positionOfColumn(BRWS::kPathColumn), 0) << "where the menu was opened";
    const int32_t name = list.positionOfColumn(BRWS::kNameColumn);
    ASSERT_EQ(name, 1);
    EXPECT_EQ(list.sortIndicator(name), BRWS::BrowserResultsList::kSortedDescending);
    EXPECT_EQ(list.sortIndicator(0), BRWS::BrowserResultsList::kNotSorted) << "not on \"Path\"";
    settle();
    EXPECT_EQ(list.sortIndicator(name), BRWS::BrowserResultsList::kSortedDescending);
    ASSERT_EQ(view->sortOrder()->size(), 1u);
    EXPECT_TRUE(view->sortOrder()->front().descending) << "still by name, descending";
}

// Editing re-reads the "Info" values the selected items carry, and leaving
// it with Save or Cancel keeps the row selected, so that Edit stays usable.
TEST_F(DatabaseTab, EditingRereadsTheInfoValuesAndKeepsTheSelection)
{
    show();
    auto* info = dynamic_cast<BRWS::InfoSetContainer*>(
        view->setContainers().findContainer(BRWS::SetContainers::kInfoContainerId));
    ASSERT_NE(info, nullptr);
    BRWS::PropertyVariantContainer* vendor = nullptr;
    for (BRWS::PropertyVariantContainer* property : info->allValues())
        if (property && property->definition()->property == "Vendor")
            vendor = property;
    ASSERT_NE(vendor, nullptr);
    const auto lists = [&](const std::string& text) {
        const int32_t entry = db().findValueEntry(db().keyForPath("Vendor"), QV::DB::PropertyValue(text));
        const auto& values = vendor->allValues();
        return entry >= 0 && std::find(values.begin(), values.end(), QV::DB::Property{entry}) != values.end();
    };
    db().setItemValue(item("Grand"), db().keyForPath("Vendor"), QV::DB::PropertyValue(std::string("Newco")));
    ASSERT_FALSE(lists("Newco")) << "read before the change";

    BRWS::BrowserResultsList& list = *view->resultsList();
    QV::QGL::Control* edit = static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kEditSwitch);
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "Save" : "Cancel");
        const QV::GP::Rect r = list.form()->toWindow(list.rect());
        const int32_t row = list.worker()->indexOf(item("Grand"));
        ASSERT_GE(row, 0);
        list.ensureRowVisible(row);
        window.click(r.left + 30, r.top + list.headerHeight() + row * list.rowHeight() + list.scrollOffset().y
                                      + list.rowHeight() / 2);
        settle();
        ASSERT_EQ(view->selectionManager().items(), std::vector<int32_t>{item("Grand")});
        ASSERT_TRUE(edit->isEnabled());
        view->edit();
        EXPECT_TRUE(lists("Newco")) << "the selected item's vendor is read again";
        if (save)
            view->leaveEditMode(true);
        else
            view->leaveEditMode(false);
        settle();
        EXPECT_EQ(list.selectedItems(), std::vector<int32_t>{item("Grand")});
        EXPECT_EQ(view->selectionManager().items(), std::vector<int32_t>{item("Grand")});
        EXPECT_TRUE(edit->isEnabled()) << "Edit stays usable";
    }
}

// Ctrl+A in the results selects every row for editing too: the multi-save
// list names them all, and Save gives all of them the change, not only the
// row that was clicked before.
TEST_F(DatabaseTab, CtrlAThenEditEditsAndSavesEveryResult)
{
    show();
    BRWS::BrowserResultsList& list = *view->resultsList();
    const QV::GP::Rect r = list.form()->toWindow(list.rect());
    const int32_t row = list.worker()->indexOf(item("Grand"));
    ASSERT_GE(row, 0);
    list.ensureRowVisible(row);
    window.click(r.left + 30, r.top + list.headerHeight() + row * list.rowHeight() + list.scrollOffset().y
                                  + list.rowHeight() / 2);
    settle();
    ASSERT_EQ(view->selectionManager().items(), std::vector<int32_t>{item("Grand")});
    QV::UIA::KeyEventData key;
    key.key = 'A' | QV::UIA::KeyCode::ModCtrl;
    key.firstPress = true;
    window.manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&key));
    const std::vector<int32_t> all = list.selectedItems();
    ASSERT_EQ(int32_t(all.size()), list.worker()->size());
    ASSERT_GT(all.size(), 2u);

    view->edit();
    EXPECT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSaveSeveralShown);
    ASSERT_EQ(view->resultsStack()->state(), BRWS::BrowserResultsListStackForm::kMultiShown);
    EXPECT_EQ(view->resultsStack()->multisaveList()->rowCount(), int32_t(all.size()));
    view->selectionManager().setAttribute(T(".Cold"), true);
    view->leaveEditMode(true);
    settle();
    for (const int32_t each : all)
        EXPECT_TRUE(db().itemHasAttribute(each, T(".Cold"))) << each;
}

// The user searches by a ticked value, then takes that value off every
// item that carried it. The value leaves the list, and with it its tick:
// the search must no longer ask for it, or the results stay empty with
// nothing ticked to untick (the clear switch cannot help either).
TEST_F(DatabaseTab, AValueTakenOffEveryItemStopsFilteringTheResults)
{
    show();
    const std::vector<int32_t> all = expected(q::anyAttr(kOwnKinds));
    // The search form's lists, found again after each change: saving
    // rebuilds them.
    const auto lists = [&] {
        std::vector<BRWS::BrowserAttributesListControl*> out;
        BRWS::BrowserAttributesForm* form = view->attributesStack()->searchForm();
        for (int32_t c = 0; c < form->columnCount(); ++c)
            for (int32_t l = 0; l < form->columnForm(c)->scrollForm()->listCount(); ++l)
                out.push_back(form->columnForm(c)->scrollForm()->list(l));
        return out;
    };
    BRWS::BrowserAttributesListControl* values = nullptr;
    int32_t airy = -1;
    for (BRWS::BrowserAttributesListControl* each : lists())
        for (int32_t row = 0; row < each->rowCount() && airy < 0; ++row)
            if (each->cellText(row, 0) == T(".Airy")) {
                values = each;
                airy = row;
            }
    ASSERT_GE(airy, 0) << "a list offers the value";
    values->setTick(airy, true);
    settle();
    const std::vector<int32_t> carriers = sortedItems({"Choir", "Glass", "Drone"});
    ASSERT_EQ(resultItems(*view->shownResult()), carriers);

    BRWS::BrowserResultsList& list = *view->resultsList();
    for (const int32_t each : carriers)
        list.setRowSelected(list.worker()->indexOf(each), true);
    view->selectionManager().setItems(carriers);
    view->edit();
    view->selectionManager().setAttribute(T(".Airy"), false);
    view->leaveEditMode(true);
    settle();
    for (const int32_t each : carriers)
        ASSERT_FALSE(db().itemHasAttribute(each, T(".Airy"))) << each;
    for (BRWS::BrowserAttributesListControl* each : lists())
        EXPECT_TRUE(each->tickedCaptions().empty()) << "the value and its tick are gone";
    EXPECT_EQ(resultItems(*view->shownResult()), all) << "nothing ticked filters nothing";
    EXPECT_EQ(count(), std::to_string(all.size()) + " results");
}

// The user searches by a ticked value, then deletes from the database every
// item that carried it: the value leaves the lists with its tick, and the
// search no longer asks for it.
TEST_F(DatabaseTab, AValueOnlyDeletedItemsCarriedLeavesTheListsAndTheSearch)
{
    show();
    const auto offering = [&](const std::string& value) {
        std::vector<std::pair<BRWS::BrowserAttributesListControl*, int32_t>> out;
        BRWS::BrowserAttributesForm* form = view->attributesStack()->searchForm();
        for (int32_t c = 0; c < form->columnCount(); ++c)
            for (int32_t l = 0; l < form->columnForm(c)->scrollForm()->listCount(); ++l) {
                BRWS::BrowserAttributesListControl* list = form->columnForm(c)->scrollForm()->list(l);
                for (int32_t row = 0; row < list->rowCount(); ++row)
                    if (list->cellText(row, 0) == value)
                        out.emplace_back(list, row);
            }
        return out;
    };
    const auto airy = offering(T(".Airy"));
    ASSERT_EQ(airy.size(), 1u);
    airy[0].first->setTick(airy[0].second, true);
    settle();
    const std::vector<int32_t> carriers = sortedItems({"Choir", "Glass", "Drone"});
    ASSERT_EQ(resultItems(*view->shownResult()), carriers);

    BRWS::BrowserResultsList& list = *view->resultsList();
    for (const int32_t each : carriers)
        list.setRowSelected(list.worker()->indexOf(each), true);
    view->resultsStack()->resultsForm()->deleteSelection(false);
    settle();
    EXPECT_TRUE(offering(T(".Airy")).empty()) << "no item left carries the value";
    EXPECT_EQ(resultItems(*view->shownResult()),
              sortedItems({"Grand", "Rhodes", "Sweep", "Sub", "Fingers", "Upright", "Pluck"}));
}

// The navigator's own close button hides it, as the tab's toggle does; the
// toggle shows it again.
TEST_F(DatabaseTab, TheNavigatorsCloseButtonHidesItAndTheToggleBringsItBack)
{
    show();
    QV::QGL::SubFormControl* host = view->navigatorHost();
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->isVisible());
    auto* navigator = dynamic_cast<InstrumentNavigatorSFCtrl*>(host)->navigator();
    ASSERT_NE(navigator, nullptr);
    QV::QGL::Control* close = static_cast<QV::QGL::Form*>(navigator)->findControl(InstrumentNavigator::kCloseButton);
    ASSERT_NE(close, nullptr);
    const auto clickControl = [&](QV::QGL::Form& form, QV::QGL::Control& control) {
        const QV::GP::Rect r = form.toWindow(control.rect());
        window.click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        tick();
    };
    clickControl(*navigator, *close);
    EXPECT_FALSE(host->isVisible());
    EXPECT_FALSE(gPreferences.browserViewDB_InfoVisible);

    QV::QGL::Control* toggle = static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewFilesAndDB::kNavigatorToggle);
    ASSERT_NE(toggle, nullptr);
    clickControl(*view, *toggle);
    tick(2);
    EXPECT_TRUE(host->isVisible()) << "and it stays shown";
    EXPECT_TRUE(gPreferences.browserViewDB_InfoVisible);
}

// The options' Update and Reset and Scan reach the tab as requests: each
// runs its job on the GUI thread with the modal progress dialog while the
// job thread waits, then the results follow the store.
TEST_F(DatabaseTab, UpdateAndResetRequestsScanThroughTheProgressDialog)
{
    show();
    ASSERT_EQ(count(), "10 results");
    fs::copy_file(dir / "scan" / "Grand.zqi", dir / "scan" / "Spinet.zqi");
    const auto carryOut = [&] {
        tick();
        EXPECT_EQ(view->pendingJobs(), 1) << "the request's job waits for its GUI part";
        pumpUntil([&] { return view->pendingJobs() == 0 && view->busyCount() == 0; });
        settle();
    };
    QV::DB::requestDatabaseUpdate();
    carryOut();
    EXPECT_FALSE(QV::DB::databaseUpdateRequested());
    EXPECT_EQ(count(), "11 results") << "the update found the new file";
    EXPECT_EQ(resultItems(*view->shownResult()), expected(q::anyAttr(kOwnKinds)));

    // Reset: the store starts empty and the full scan fills it again; the
    // results put aside before do not come back.
    const std::shared_ptr<QV::DB::Query::Vector::Worker> before = view->shownResult();
    QV::DB::requestDatabaseReset();
    carryOut();
    EXPECT_FALSE(QV::DB::databaseResetRequested());
    EXPECT_NE(view->shownResult(), before);
    EXPECT_EQ(count(), "11 results");
    EXPECT_EQ(view->currentKind(), 0) << "the stored kind is selected again";

    // The libraries' cache import runs its dialog too; a corrupt notice
    // for a store that is sound says nothing.
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::setMessageBoxPresenter(presenter);
    QV::DB::requestLibraryCacheImport();
    QV::DB::requestCorruptDatabaseNotice();
    carryOut();
    EXPECT_FALSE(QV::DB::libraryCacheImportRequested());
    EXPECT_FALSE(QV::DB::corruptDatabaseNoticeRequested());
    EXPECT_EQ(count(), "11 results");
    EXPECT_TRUE(presenter->shown().empty());
    qv::platform::setMessageBoxPresenter(nullptr);
}

// A store whose file is damaged opens read-only as corrupt. Reset and Scan,
// the one way back to a working database, builds it anew instead of being
// refused as a read-only store; an update still is refused.
TEST_F(DatabaseTab, ResetAndScanRebuildsACorruptStore)
{
    show();
    const std::string store = (dir / "zantreldb2_56").string();
    QV::DB::closeDefinitions();
    std::ofstream(store, std::ios::binary | std::ios::trunc) << "SQLite format 3" << std::string(5000, '\x7f');
    QV::DB::startDefinitions("Zantrel", store, factory().string() + "/", user().string() + "/", false, false);
    ASSERT_TRUE(QV::DB::isDatabaseCorrupt());
    // As at the program's start: the tab sees the store come up.
    QV::DB::setDatabaseEnabled(false);
    tick();
    QV::DB::setDatabaseEnabled(true);
    tick();
    EXPECT_EQ(view->stateLabel()->text(), "Corrupt Database");

    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    qv::platform::setMessageBoxPresenter(presenter);
    QV::DB::requestDatabaseUpdate();
    tick();
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, BrowserViewDatabase::kReadOnlyMessage);

    // While another instance holds the lock of the files a reset deletes
    // (python3 takes it here), the reset is refused as well.
    const fs::path own = QV::DB::userDatabaseFolder().fullPath();
    fs::create_directories(own);
    const fs::path held = dir / "held";
    std::FILE* holder = ::popen(("python3 -c 'import fcntl, sys\nf = open(sys.argv[1], \"a\")\n"
                                 "fcntl.flock(f, fcntl.LOCK_EX)\nopen(sys.argv[2], \"w\").close()\n"
                                 "sys.stdin.read()' '" + (own / "zantreldb2_56Lock").string() + "' '"
                                 + held.string() + "'")
                                    .c_str(),
                                "w");
    ASSERT_NE(holder, nullptr);
    for (int i = 0; i < 200 && !fs::exists(held); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(held)) << "the other instance holds the lock";
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    QV::DB::requestDatabaseReset();
    tick();
    ::pclose(holder);
    EXPECT_EQ(view->pendingJobs(), 0);
    ASSERT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown()[1].text, BrowserViewDatabase::kReadOnlyMessage);
    EXPECT_TRUE(QV::DB::isDatabaseCorrupt());

    QV::DB::requestDatabaseReset();
    tick();
    EXPECT_EQ(view->pendingJobs(), 1) << "the reset's job waits for its GUI part";
    pumpUntil([&] { return view->pendingJobs() == 0 && view->busyCount() == 0; });
    settle();
    EXPECT_EQ(presenter->shown().size(), 2u) << "no read-only message for the reset";
    EXPECT_FALSE(QV::DB::isDatabaseCorrupt());
    EXPECT_FALSE(QV::DB::isDatabaseReadOnly());
    EXPECT_EQ(view->stateLabel()->text(), "") << "the label follows the new store";
    EXPECT_EQ(count(), "10 results") << "the full scan filled the new store";
    qv::platform::setMessageBoxPresenter(nullptr);
}

// Adding a library asks for the libraries' cache import, which takes in the
// factory library as well: without a pre-built database of its own there is
// nothing to import and nothing to report; once it ships one, it is read
// (a broken one is reported).
TEST_F(DatabaseTab, TheCacheImportPassesOverAFactoryLibraryWithoutAPrebuiltDatabase)
{
    show();
    const fs::path factoryFolder = dir / "factory-library";
    fs::create_directories(factoryFolder);
    ASSERT_TRUE(registerContentLibrary(kFactoryContentLibraryId, kFactoryLibraryName,
                                       BPath::fromFileName(QV::GP::FileName(factoryFolder.string() + "/")), false));
    ASSERT_NE(findContentLibrary(kFactoryContentLibraryId, 0), nullptr);
    const auto folders = gPreferences.searchDBFolders;
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::setMessageBoxPresenter(presenter);
    const auto carryOut = [&] {
        QV::DB::requestLibraryCacheImport();
        tick();
        pumpUntil([&] { return view->pendingJobs() == 0 && view->busyCount() == 0; });
        settle();
    };
    carryOut();
    std::vector<std::string> texts;
    for (const auto& box : presenter->shown())
        texts.push_back(box.text);
    EXPECT_EQ(texts, std::vector<std::string>{});
    EXPECT_EQ(gPreferences.searchDBFolders.size(), folders.size()) << "no database folder added for nothing";

    fs::create_directories(factoryFolder / "Info");
    std::ofstream(factoryFolder / "Info" / "db.cache") << "not a database export";
    carryOut();
    texts.clear();
    for (const auto& box : presenter->shown())
        texts.push_back(box.text);
    EXPECT_EQ(texts, std::vector<std::string>{"The import of the pre-built patch database for library \"Zantrel 5\" "
                                              "failed.\n"});
    qv::platform::setMessageBoxPresenter(nullptr);
    gPreferences.searchDBFolders = folders;
    releaseContentLibraries(0);
}

// Closing the tab while attributes are edited stores no layouts and no
// type setting: the editing's state is no search state.
TEST_F(DatabaseTab, ClosingWhileEditingStoresNothing)
{
    show();
    setTypeSetting("");
    view->selectionManager().selectOnly(item("Grand"));
    view->edit();
    ASSERT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSaveOneShown);
    view->close();
    EXPECT_EQ(typeSetting(), "");
    EXPECT_FALSE(view->canQuery());
}

// Another program holds the database's instance lock (an flock on the lock
// storage, taken here by python3): this instance opens the store read-only,
// and an update is refused with the message, queuing nothing.
TEST_F(DatabaseTab, AnotherInstancesLockMakesTheStoreReadOnlyForTheTab)
{
    show();
    const std::string store = (dir / "zantreldb2_56").string();
    const fs::path held = dir / "held";
    QV::DB::closeDefinitions();
    std::FILE* holder = ::popen(("python3 -c 'import fcntl, sys\nf = open(sys.argv[1], \"a\")\n"
                                 "fcntl.flock(f, fcntl.LOCK_EX)\nopen(sys.argv[2], \"w\").close()\n"
                                 "sys.stdin.read()' '" + store + "Lock' '" + held.string() + "'")
                                    .c_str(),
                                "w");
    ASSERT_NE(holder, nullptr);
    for (int i = 0; i < 200 && !fs::exists(held); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(fs::exists(held)) << "the other instance holds the lock";
    QV::DB::startDefinitions("Zantrel", store, factory().string() + "/", user().string() + "/", false, false);
    EXPECT_TRUE(db().isReadOnly());
    EXPECT_TRUE(QV::DB::anotherInstanceWritesDatabase());

    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    qv::platform::setMessageBoxPresenter(presenter);
    QV::DB::requestDatabaseUpdate();
    tick();
    EXPECT_EQ(view->pendingJobs(), 0);
    EXPECT_EQ(view->busyCount(), 0) << "no job was queued";
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, BrowserViewDatabase::kReadOnlyMessage);
    qv::platform::setMessageBoxPresenter(nullptr);
    view->selectionManager().selectOnly(item("Grand"));
    EXPECT_FALSE(static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kEditSwitch)->isEnabled())
        << "nothing to edit in a read-only store";
    QV::DB::closeDefinitions();
    ::pclose(holder);
    QV::DB::startDefinitions("Zantrel", store, factory().string() + "/", user().string() + "/", false, false);
    EXPECT_FALSE(db().isReadOnly()) << "the lock went with the other instance";
}

class ExportingDatabaseTab : public DatabaseTab {
protected:
    void SetUp() override
    {
        zdbExport_ = true;
        DatabaseTab::SetUp();
    }
};

// With "enableZDBExport" switch 22 reads "ZDB" and writes the shown results
// into a dump the user names, which xmllint reads (the dump's own round
// trip through the import is the exporter's test); in editing it is
// Cancel.
TEST_F(ExportingDatabaseTab, TheHiddenSwitchExportsTheShownResultsAsADump)
{
    show();
    auto* zdb = dynamic_cast<QV::QGL::SwitchControl*>(
        static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewDatabase::kCancelSwitch));
    ASSERT_NE(zdb, nullptr);
    ASSERT_TRUE(zdb->isVisible());
    EXPECT_EQ(zdb->text(), "ZDB");
    apptest::ScriptedFileDialogs script;
    setFileDialogBackEndFactory([&] { return std::make_unique<apptest::ScriptedBackEnd>(script); });
    const auto clickZdb = [&] {
        const QV::GP::Rect r = view->toWindow(zdb->rect());
        window.click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        settle();
    };
    type("pad");
    tick(4);
    ASSERT_EQ(view->shownResult()->size(), 3);

    clickZdb(); // cancelled
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].kind, 13);
    EXPECT_EQ(script.runs[0].startPath, BPath("database cache"));
    const fs::path dump = dir / "export" / "pads.vdb";
    fs::create_directories(dump.parent_path());
    script.answer = {BPath::fromFileName(QV::GP::FileName(dump.string()))};
    clickZdb();
    setFileDialogBackEndFactory(nullptr);
    ASSERT_TRUE(fs::exists(dump)) << "the dump is written where the user said";
    EXPECT_EQ(zt::runCommand("xmllint --noout '" + dump.string() + "' 2>&1").exitCode, 0);
    const std::string text = zt::readTextFile(dump);
    // One item per shown result, each with its sound record.
    std::size_t items = 0;
    for (std::size_t at = text.find("<item>"); at != std::string::npos; at = text.find("<item>", at + 1))
        ++items;
    EXPECT_EQ(items, 3u);
    for (const char* name : {"Choir", "Glass", "Drone"})
        EXPECT_NE(text.find("<name>" + std::string(name) + "</name>"), std::string::npos) << name;
    EXPECT_EQ(text.find("<name>Grand</name>"), std::string::npos) << "only the shown results";

    view->selectionManager().selectOnly(view->shownResult()->at(0));
    view->edit();
    EXPECT_EQ(zdb->text(), "Cancel");
    clickZdb();
    EXPECT_EQ(view->attributesStack()->state(), BRWS::BrowserAttributesStackForm::kSearchShown);
    EXPECT_EQ(zdb->text(), "ZDB");
    EXPECT_EQ(script.runs.size(), 2u) << "Cancel exports nothing";
}

INSTANTIATE_TEST_SUITE_P(Settings, StoredDatabaseTab, testing::Range(0, int(std::size(kStoredCases))));

// The program reaches the tab only through its window: the window's ticks
// and the user's click and keys, nothing sent to the tab by hand.
TEST_F(DatabaseTab, TheWindowsTicksAndTheUsersKeysReachTheTab)
{
    const auto windowTicks = [&](int32_t times) {
        for (int32_t i = 0; i < times; ++i) {
            window.clock.advance(50'000);
            window.shownAt(0, 0);
            settle();
        }
    };
    windowTicks(3);
    EXPECT_TRUE(view->firstShown()) << "the window's tick shows the tab";
    EXPECT_EQ(count(), "10 results");
    const QV::GP::Rect r = view->toWindow(view->searchEdit()->rect());
    window.click(r.left + 20, (r.top + r.bottom) / 2);
    EXPECT_TRUE(view->searchEdit()->isEditing()) << "a click starts typing";
    for (const char* typed : {"p", "a", "d"})
        window.manager->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(typed));
    EXPECT_EQ(view->searchEdit()->editText(), "pad");
    windowTicks(4);
    EXPECT_EQ(count(), "3 results");
}

} // namespace
