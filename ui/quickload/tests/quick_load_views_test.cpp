// The quick-load data and the three popups on the headless window layer,
// the GUI thread's queue drained by hand.
#include "quick_load_test_support.h"

#include "ui/quickload/quick_load_data.h"
#include "ui/quickload/quick_load_views.h"

#include "engine/base/gui_calls.h"
#include "engine/settings/preferences.h"
#include "ui/toolkit/tests/toolkit_window_support.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace qltest;
using QV::QGL::MenuPath;

// The labels of the entries at a menu path, sub-menus ending in "/".
std::vector<std::string> labels(const EasyPopupMenuControl& popup, const MenuPath& path)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < popup.childCount(path); ++i) {
        MenuPath at = path;
        at.push_back(i);
        const QV::QGL::DETAIL::MenuEntry* entry = popup.entryAt(at);
        out.push_back(entry->label + (entry->kind() == QV::QGL::DETAIL::MenuEntry::kSubMenu ? "/" : ""));
    }
    return out;
}

class QuickLoadViewsTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        files.setUp();
        if (HasFatalFailure())
            return;
        queue.start();
    }
    void TearDown() override
    {
        views.reset();
        while (QL::QuickLoadData::isStarted())
            QL::QuickLoadData::stop();
        QL::QuickLoadData::setFolderReadHook(nullptr);
        queue.stop();
        files.tearDown();
        ToolkitWindowTest::TearDown();
    }
    void startWithViews()
    {
        QL::QuickLoadData::start();
        views = std::make_unique<QuickLoadViews>(nullptr);
        views->init();
    }
    EasyPopupMenuControl& popup(int32_t index) { return *views->popup(index); }

    QuickLoadFiles files;
    TestGuiQueue queue;
    std::unique_ptr<QuickLoadViews> views;
};

TEST_F(QuickLoadViewsTest, AFirstStartMakesTheFoldersAndEmptyPopups)
{
    ASSERT_FALSE(fs::exists(files.base()));
    const bool locked = gPreferences.quickloadLocked;
    gPreferences.quickloadLocked = true;
    startWithViews();
    gPreferences.quickloadLocked = locked;
    for (int32_t kind = 0; kind < 3; ++kind)
        EXPECT_TRUE(QL::QuickLoadData::tree(kind)->isLocked());
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(labels(popup(i), {}), std::vector<std::string>{"loading..."});
        EXPECT_EQ(popup(i).id(), QuickLoadViews::kPopupIds[std::size_t(i)]);
        EXPECT_EQ(views->chosenItem(i, {0}), nullptr);
    }
    EXPECT_EQ(QuickLoadViews::kPopupIds, (std::array<int32_t, 3>{110002, 110001, 110000}));
    ASSERT_NO_FATAL_FAILURE(queue.runUntilLoaded());
    EXPECT_EQ(files.filesBelow(files.base()), (std::vector<std::string>{"Bank/", "Instr/", "Multi/"}));
    EXPECT_TRUE(labels(popup(1), {}).empty());
    EXPECT_TRUE(labels(popup(2), {}).empty());
    EXPECT_EQ(labels(popup(0), {}), std::vector<std::string>{"Quickload Instruments/"});
    EXPECT_TRUE(labels(popup(0), {0}).empty());
    EXPECT_EQ(views->chosenItem(0, {0}), nullptr);
    EXPECT_EQ(views->popup(3), nullptr);
    EXPECT_EQ(views->chosenItem(3, {0}), nullptr);
}

// A second start reads nothing again and starts no second thread; the
// matching second stop tears down. A stop while the thread reads asks it to
// end, waits for it and frees the trees; nothing is then told loaded.
TEST_F(QuickLoadViewsTest, StartsPairWithStopsAndAStopEndsAReading)
{
    for (const char* sub : {"Instr/a", "Instr/b", "Multi/m"})
        fs::create_directories(files.base() / sub);
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> reads;
    bool released = false;
    QL::QuickLoadData::setFolderReadHook([&](int32_t kind, const QV::GP::FileName& directory) {
        std::unique_lock hold(lock);
        reads.push_back(std::to_string(kind) + " " + directory.fullPath().substr(files.base().string().size()));
        changed.notify_all();
        // Held in the multis' sub-folder until the stop asks.
        if (kind == 0 && reads.size() == 2)
            changed.wait(hold, [&] { return released || QL::QuickLoadData::abortRequested(); });
    });
    QL::QuickLoadData::start();
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return reads.size() == 2; }));
    }
    QL::Tree* multis = QL::QuickLoadData::tree(0);
    QL::QuickLoadData::start();
    EXPECT_EQ(QL::QuickLoadData::tree(0), multis);
    EXPECT_EQ(quickLoadThreads(), 1);
    QL::QuickLoadData::stop();
    EXPECT_EQ(QL::QuickLoadData::tree(0), multis);

    // The listeners hear the trees go, never loaded.
    struct Heard : QL::TreeListener {
        void treeLoaded(QL::Tree&) override { ++loaded; }
        void treeDestroyed(QL::Tree&) override { ++destroyed; }
        int32_t loaded = 0;
        int32_t destroyed = 0;
    } heard;
    for (int32_t kind = 0; kind < 3; ++kind)
        QL::QuickLoadData::tree(kind)->addListener(&heard);
    std::thread wake([&] {
        // The stop blocks this test's thread; the hook sees its abort.
        for (int i = 0; i < 6000 && !QL::QuickLoadData::abortRequested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard hold(lock);
        released = true;
        changed.notify_all();
    });
    QL::QuickLoadData::stop();
    wake.join();
    EXPECT_FALSE(QL::QuickLoadData::isStarted());
    EXPECT_EQ(QL::QuickLoadData::tree(0), nullptr);
    EXPECT_EQ(heard.destroyed, 3);
    guiThreadQueue()->queue().runAll();
    EXPECT_EQ(heard.loaded, 0);
    EXPECT_EQ(quickLoadThreads(), 0);
    // The multis stopped in their sub-folder; the other two trees read only
    // their top level.
    EXPECT_EQ(reads, (std::vector<std::string>{"0 /Multi/", "0 /Multi/m/", "1 /Bank/", "2 /Instr/"}));
}

TEST_F(QuickLoadViewsTest, PopupsFollowTheirTrees)
{
    files.touch(files.dir / "Piano.zqi");
    files.touch(files.dir / "organ.zqi");
    files.touch(files.dir / "Live.zqm");
    files.link(files.dir / "Piano.zqi", files.base() / "Instr/Keys/Piano.zqi.lnk");
    files.link(files.dir / "organ.zqi", files.base() / "Instr/organ.zqi.lnk");
    files.link(files.dir / "Live.zqm", files.base() / "Multi/Live.zqm.lnk");
    fs::create_directories(files.base() / "Multi/Sets");
    startWithViews();
    ASSERT_NO_FATAL_FAILURE(queue.runUntilLoaded());
    EXPECT_EQ(labels(popup(2), {}), (std::vector<std::string>{"Keys/", "organ.zqi"}));
    EXPECT_EQ(labels(popup(2), {0}), std::vector<std::string>{"Piano.zqi"});
    // The instruments' sub-menu sorts among the multis' folders.
    EXPECT_EQ(labels(popup(0), {}), (std::vector<std::string>{"Quickload Instruments/", "Sets/", "Live.zqm"}));
    EXPECT_EQ(labels(popup(0), {0}), (std::vector<std::string>{"Keys/", "organ.zqi"}));

    // Entries carry their leaf; sub-menus none.
    QL::Leaf* piano = views->chosenItem(2, {0, 0});
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(piano->target().fullPath(), (files.dir / "Piano.zqi").string());
    EXPECT_EQ(views->chosenItem(2, {0}), nullptr);
    EXPECT_EQ(views->chosenItem(0, {0, 0, 0}), piano);

    // An addition goes to the end of its sub-menu, in both popups that show
    // the tree; a rename sorts it in.
    QL::Tree& instruments = *QL::QuickLoadData::tree(2);
    files.touch(files.dir / "Bass.zqi");
    const QL::LeafRef bass = instruments.addLeaf(instruments.root(), "Bass.zqi",
                                                 QV::GP::FileName((files.dir / "Bass.zqi").string()));
    ASSERT_TRUE(bass);
    EXPECT_EQ(labels(popup(2), {}), (std::vector<std::string>{"Keys/", "organ.zqi", "Bass.zqi"}));
    EXPECT_EQ(labels(popup(0), {0}), (std::vector<std::string>{"Keys/", "organ.zqi", "Bass.zqi"}));
    EXPECT_TRUE(fs::exists(files.base() / "Instr/Bass.zqi.lnk"));
    ASSERT_TRUE(instruments.renameItem(instruments.root(), bass, "Alto.zqi"));
    EXPECT_EQ(labels(popup(2), {}), (std::vector<std::string>{"Keys/", "Alto.zqi", "organ.zqi"}));
    EXPECT_EQ(labels(popup(0), {0}), (std::vector<std::string>{"Keys/", "Alto.zqi", "organ.zqi"}));
    EXPECT_EQ(views->chosenItem(2, {1}), bass.get());

    // A folder moved: both sub-menus sorted afresh, the paths below it
    // recorded anew.
    const QL::NodeRef keys(QL::asFolder(instruments.root()->list()[0]));
    const QL::NodeRef pads = instruments.addFolder(instruments.root(), "Pads");
    ASSERT_TRUE(instruments.moveItem(instruments.root(), pads, keys));
    EXPECT_EQ(labels(popup(2), {}), (std::vector<std::string>{"Pads/", "Alto.zqi", "organ.zqi"}));
    EXPECT_EQ(labels(popup(2), {0, 0}), std::vector<std::string>{"Piano.zqi"});
    instruments.addLeaf(keys, "Alto.zqi", QV::GP::FileName((files.dir / "Bass.zqi").string()));
    EXPECT_EQ(labels(popup(2), {0, 0}), (std::vector<std::string>{"Piano.zqi", "Alto.zqi"}));

    // Removing a folder takes its entries out before its leaves go.
    instruments.removeItem(instruments.root(), pads);
    EXPECT_EQ(labels(popup(2), {}), (std::vector<std::string>{"Alto.zqi", "organ.zqi"}));
    EXPECT_EQ(labels(popup(0), {0}), (std::vector<std::string>{"Alto.zqi", "organ.zqi"}));

    // Moves in and out of the multis' top level reach popup 0's top level.
    QL::Tree& multis = *QL::QuickLoadData::tree(0);
    ASSERT_TRUE(multis.moveItem(multis.root(), files.folderChild(multis.root(), "Sets"),
                                files.child(multis.root(), "Live.zqm")));
    EXPECT_EQ(labels(popup(0), {}), (std::vector<std::string>{"Quickload Instruments/", "Sets/"}));
    EXPECT_EQ(labels(popup(0), {1}), std::vector<std::string>{"Live.zqm"});
}

// Removing a folder empties it item by item before it goes itself; the
// popups showing it are filled again once, when next asked for, not once
// for every item inside it (which held the program up for seconds with a
// few thousand of them). What they show is what filling at once showed.
TEST_F(QuickLoadViewsTest, AFolderRemovedWithAllItHoldsFillsEachPopupOnce)
{
    files.touch(files.dir / "Piano.zqi");
    files.touch(files.dir / "organ.zqi");
    constexpr int32_t kFolders = 40;
    for (int32_t i = 0; i < kFolders; ++i)
        files.link(files.dir / "Piano.zqi", files.base() / "Instr/Big" / ("F" + std::to_string(i)) / "Piano.zqi.lnk");
    files.link(files.dir / "organ.zqi", files.base() / "Instr/organ.zqi.lnk");
    startWithViews();
    ASSERT_NO_FATAL_FAILURE(queue.runUntilLoaded());
    ASSERT_EQ(labels(popup(2), {}), (std::vector<std::string>{"Big/", "organ.zqi"}));
    ASSERT_EQ(labels(popup(2), {0}).size(), std::size_t(kFolders));
    ASSERT_EQ(labels(popup(0), {0}), (std::vector<std::string>{"Big/", "organ.zqi"}));
    const int32_t before[] = {views->popupListener(0)->refills(), views->popupListener(2)->refills()};

    QL::Tree& instruments = *QL::QuickLoadData::tree(2);
    const QL::ItemRef big = files.child(instruments.root(), "Big");
    instruments.removeItem(instruments.root(), big);
    // An addition right after goes to the end of what the removal left.
    ASSERT_TRUE(instruments.addFolder(instruments.root(), "Pads"));
    EXPECT_EQ(labels(popup(2), {}), (std::vector<std::string>{"organ.zqi", "Pads/"}));
    EXPECT_EQ(labels(popup(0), {0}), (std::vector<std::string>{"organ.zqi", "Pads/"}));
    EXPECT_EQ(views->chosenItem(2, {0}), files.child(instruments.root(), "organ.zqi").get());
    EXPECT_EQ(views->popupListener(0)->refills() - before[0], 1);
    EXPECT_EQ(views->popupListener(2)->refills() - before[1], 1);
}

TEST_F(QuickLoadViewsTest, AMultisItemNamedLikeTheInstrumentsKeepsThemOutOfPopupZero)
{
    fs::create_directories(files.base() / "Multi/Quickload Instruments");
    files.touch(files.dir / "Piano.zqi");
    files.link(files.dir / "Piano.zqi", files.base() / "Instr/Piano.zqi.lnk");
    startWithViews();
    ASSERT_NO_FATAL_FAILURE(queue.runUntilLoaded());
    EXPECT_EQ(labels(popup(0), {}), std::vector<std::string>{"Quickload Instruments/"});
    EXPECT_TRUE(labels(popup(0), {0}).empty());
    EXPECT_EQ(labels(popup(2), {}), std::vector<std::string>{"Piano.zqi"});
    // What the instruments tree gains later stays out of it too.
    QL::Tree& instruments = *QL::QuickLoadData::tree(2);
    instruments.addFolder(instruments.root(), "Strings");
    EXPECT_EQ(labels(popup(0), {}), std::vector<std::string>{"Quickload Instruments/"});
    EXPECT_EQ(labels(popup(2), {}), (std::vector<std::string>{"Piano.zqi", "Strings/"}));
}

// Views made after the trees were loaded fill at once.
TEST_F(QuickLoadViewsTest, ViewsOfLoadedTreesFillAtOnce)
{
    files.touch(files.dir / "b.zqb");
    files.link(files.dir / "b.zqb", files.base() / "Bank/b.zqb.lnk");
    startWithViews();
    ASSERT_NO_FATAL_FAILURE(queue.runUntilLoaded());
    QuickLoadViews late(nullptr);
    late.init();
    EXPECT_EQ(labels(*late.popup(1), {}), std::vector<std::string>{"b.zqb"});
    EXPECT_EQ(labels(*late.popup(0), {}), std::vector<std::string>{"Quickload Instruments/"});
    // Short texts are widened.
    QL::Tree& banks = *QL::QuickLoadData::tree(1);
    banks.addFolder(banks.root(), "A");
    EXPECT_EQ(labels(*late.popup(1), {}), (std::vector<std::string>{"b.zqb", "A    /"}));
}

} // namespace
