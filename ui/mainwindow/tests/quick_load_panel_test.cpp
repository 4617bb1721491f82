// The quick-load panel as the program makes it (its class by name after the
// program's class registration, its form resource, the real header beside
// it), over the quick-load trees the quick-load system reads from link
// folders on disk, loading into a real engine; and the one the rack's pane
// hosts, with the quick-load system the program starts on its first tick.
#include "ui/mainwindow/quick_load_panel.h"

#include "ui/mainwindow/header.h"

#include "app/panels/rack_container.h"

#include "ui/quickload/ql_folder_list.h"
#include "ui/quickload/ql_folders_form.h"
#include "ui/quickload/quick_load_data.h"
#include "ui/quickload/quick_load_hooks.h"
#include "ui/quickload/tests/quick_load_test_support.h"

#include "app/browser_names.h"
#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/settings/preferences.h"
#include "platform/registry/registry_store.h"
#include "testsupport/path_test_support.h"
#include "ui/controls/button_menu.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/key_codes.h"
#include "varave/gp/registry.h"

#include "offline_instrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {

using namespace qltest;

constexpr int32_t kQuickLoadPanelX = 10;
constexpr int32_t kQuickLoadPanelY = 300;

class QuickLoadPanelTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        files.setUp();
        if (HasFatalFailure())
            return;
        zt::startProgramServices();
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        gPreferences.showReplaceMultiDialog = false;
        gPreferences.quickloadLocked = false;
        platform::registry::closeStore();
        ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
        queue.start();
        make(true, true, makeProgramPanels);
    }
    void TearDown() override
    {
        dropPanel();
        while (QL::QuickLoadData::isStarted())
            QL::QuickLoadData::stop();
        QL::QuickLoadData::setFolderReadHook(nullptr);
        manager.reset();
        queue.stop();
        QV::GP::closeRegistry();
        platform::registry::closeStore();
        files.tearDown();
        FormManagerTest::TearDown();
    }
    // Starts the quick-load system and waits until the three trees are read.
    void startQuickLoad()
    {
        QL::QuickLoadData::start();
        queue.runUntilLoaded();
    }
    // The panel as the rack container makes it: by class name, from its
    // form resource, built under the edit lock.
    QuickLoadModule& makePanel()
    {
        std::unique_ptr<QV::QGL::Form> made = QV::QGL::createForm(QuickLoadModule::kClassName);
        panel.reset(dynamic_cast<QuickLoadModule*>(made.get()));
        EXPECT_NE(panel, nullptr);
        made.release();
        EditLock lock(manager->editContext());
        EXPECT_TRUE(manager->addForm(*panel, QuickLoadModule::kFormId, true));
        manager->setFormPosition(*panel, kQuickLoadPanelX, kQuickLoadPanelY);
        EXPECT_TRUE(panel->isOpen());
        EXPECT_NE(panel->foldersForm(), nullptr);
        return *panel;
    }
    void dropPanel()
    {
        if (panel && manager)
            manager->removeForm(*panel, true);
        panel.reset();
    }
    // A click on a control of the panel, where the user clicks it.
    void clickOn(int32_t id)
    {
        const QV::QGL::Control* control = panel->QV::QGL::Form::findControl(id);
        ASSERT_NE(control, nullptr) << id;
        const QV::GP::Rect r = panel->toWindow(control->rect());
        qgl_test::click(*manager, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    std::vector<int32_t> tabValues() const
    {
        std::vector<int32_t> out;
        for (int32_t tab = 0; tab < QuickLoadModule::kTabCount; ++tab)
            out.push_back(panel->tabSwitch(tab)->value());
        return out;
    }
    void tick(int32_t ticks = 1)
    {
        for (int32_t i = 0; i < ticks; ++i) {
            clock.advance(40'000);
            manager->tick(40);
        }
    }
    int32_t storedTab()
    {
        int32_t stored = -1;
        QV::GP::readRegistryInt(browsernames::kQuickLoadTypeKey, -1, stored, 0);
        return stored;
    }
    fs::path treeFolder(int32_t kind) const
    {
        return files.base() / browsernames::kQuickLoadTreeFolderNames[kind];
    }
    std::string nameAt(int32_t slot) const
    {
        const BProgram* program = engine->rack().program(slot * BProgramContainer::kPrograms);
        return program && program->name.text() ? std::string(program->name.text()) : std::string();
    }
    // An instrument file named after its instrument, saved from slot 60.
    fs::path saveInstrument(const std::string& name)
    {
        addInstrument(60 * BProgramContainer::kPrograms)->name = BString(name.c_str());
        const fs::path file = temp / (name + ".zqi");
        EXPECT_EQ(engine->savePatchFile(60, diskPath(file), BPath(), 0, false, -1, false, false, nullptr), 0);
        engine->rack().removeBank(60);
        return file;
    }

    QuickLoadFiles files;
    zt::TempDir temp;
    zt::ScopedEnv config{"XDG_CONFIG_HOME", (temp / "config").c_str()};
    TestGuiQueue queue;
    std::unique_ptr<QuickLoadModule> panel;
};

TEST_F(QuickLoadPanelTest, WithoutAStoredTypeItShowsTheInstrumentsAndItsTabsSwitchTheTreeAndAreStored)
{
    startQuickLoad();
    ASSERT_EQ(storedTab(), -1);
    makePanel();
    EXPECT_EQ(panel->currentTab(), QuickLoadModule::kInstruments);
    EXPECT_EQ(panel->foldersForm()->tree(), QL::QuickLoadData::tree(2));
    EXPECT_EQ(tabValues(), (std::vector<int32_t>{0, 0, 1}));
    EXPECT_FALSE(panel->busyLabel()->isVisible());

    // The user's clicks: exactly the chosen tab is on, also when it is
    // clicked again.
    clickOn(QuickLoadModule::kMultisTab);
    EXPECT_EQ(panel->currentTab(), QuickLoadModule::kMultis);
    EXPECT_EQ(panel->foldersForm()->tree(), QL::QuickLoadData::tree(0));
    EXPECT_EQ(tabValues(), (std::vector<int32_t>{1, 0, 0}));
    clickOn(QuickLoadModule::kBanksTab);
    clickOn(QuickLoadModule::kBanksTab);
    EXPECT_EQ(panel->foldersForm()->tree(), QL::QuickLoadData::tree(1));
    EXPECT_EQ(tabValues(), (std::vector<int32_t>{0, 1, 0}));
    // The panel listens to the shown tree only.
    for (int32_t kind = 0; kind < 3; ++kind) {
        const auto heard = QL::QuickLoadData::tree(kind)->listeners();
        EXPECT_EQ(std::count(heard.begin(), heard.end(), panel.get()), kind == 1 ? 1 : 0) << kind;
    }

    // The tab is stored when the panel goes, and the next panel opens on it;
    // the file selector's tree, which has no tab, opens the instruments.
    dropPanel();
    EXPECT_EQ(storedTab(), QuickLoadModule::kBanks);
    makePanel();
    EXPECT_EQ(panel->currentTab(), QuickLoadModule::kBanks);
    EXPECT_EQ(tabValues(), (std::vector<int32_t>{0, 1, 0}));
    dropPanel();
    ASSERT_TRUE(QV::GP::writeRegistryInt(browsernames::kQuickLoadTypeKey, 3, 0));
    makePanel();
    EXPECT_EQ(panel->currentTab(), QuickLoadModule::kInstruments);
}

TEST_F(QuickLoadPanelTest, LockingOnOneTabLocksAllThreeTreesAndTheSwitchFollowsThePreference)
{
    startQuickLoad();
    makePanel();
    clickOn(QuickLoadModule::kBanksTab);
    clickOn(QuickLoadModule::kLock);
    EXPECT_TRUE(gPreferences.quickloadLocked);
    for (int32_t kind = 0; kind < 3; ++kind)
        EXPECT_TRUE(QL::QuickLoadData::tree(kind)->isLocked()) << kind;
    // The shown tree's column no longer takes edits.
    EXPECT_FALSE(panel->foldersForm()->column(0)->isWritable());
    clickOn(QuickLoadModule::kLock);
    for (int32_t kind = 0; kind < 3; ++kind)
        EXPECT_FALSE(QL::QuickLoadData::tree(kind)->isLocked()) << kind;

    // Set elsewhere (the options), the preference shows on the next tick.
    gPreferences.quickloadLocked = true;
    EXPECT_EQ(panel->lockSwitch()->value(), 0);
    tick();
    EXPECT_EQ(panel->lockSwitch()->value(), 1);
    // Trees taken again get the preference's lock.
    dropPanel();
    for (int32_t kind = 0; kind < 3; ++kind)
        QL::QuickLoadData::tree(kind)->setLocked(false);
    makePanel();
    EXPECT_EQ(panel->lockSwitch()->value(), 1);
    for (int32_t kind = 0; kind < 3; ++kind)
        EXPECT_TRUE(QL::QuickLoadData::tree(kind)->isLocked()) << kind;
}

TEST_F(QuickLoadPanelTest, ThreeInstrumentsLoadedWithoutASlotGoIntoSuccessiveFreeSlotsOfThePage)
{
    for (const char* name : { "Alto", "Bass", "Cello" })
        files.link(saveInstrument(name), treeFolder(2) / (std::string(name) + ".zqi.lnk"));
    startQuickLoad();
    addInstrument(1 * BProgramContainer::kPrograms)->name = BString("Taken");
    makePanel();
    QL::QLFolderListControl* column = panel->foldersForm()->column(0);
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->rowCount(), 3);
    // The user selects the three links (a click, then a click with Shift)
    // and presses Enter, which loads the selected links with no slot.
    const QV::GP::Rect r = panel->foldersForm()->toWindow(column->rect());
    const auto rowY = [&](int32_t row) {
        return r.top + column->headerHeight() + row * column->rowHeight() + column->rowHeight() / 2;
    };
    qgl_test::click(*manager, r.left + 40, rowY(0));
    auto press = qgl_test::button(r.left + 40, rowY(2), QV::UIA::kMousePress, 1);
    press.modifiers = QV::UIA::KeyCode::ModShift;
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    auto release = qgl_test::button(r.left + 40, rowY(2), QV::UIA::kMouseRelease, 1);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    EXPECT_EQ(column->selectedRows(), (std::vector<int32_t>{0, 1, 2}));
    // The click gave the panel's focus to the folders form's host, and the
    // folders form's to the column.
    EXPECT_EQ(panel->focusControl(), panel->QV::QGL::Form::findControl(QuickLoadModule::kFolders));
    EXPECT_TRUE(column->isFocused());
    QV::UIA::KeyEventData enter{QV::UIA::KeyCode::Enter, -1, true};
    manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&enter));
    EXPECT_EQ(nameAt(0), "Alto");
    EXPECT_EQ(nameAt(1), "Taken");
    EXPECT_EQ(nameAt(2), "Bass");
    EXPECT_EQ(nameAt(3), "Cello");

    // Into a given slot; a slot's name is its first instrument's, none on
    // the multis tab or for an empty slot.
    std::string name;
    const auto& slotName = panel->foldersForm()->slotNameProvider;
    EXPECT_TRUE(slotName(1, name));
    EXPECT_EQ(name, "Taken");
    EXPECT_FALSE(slotName(4, name));
    panel->foldersForm()->loadHandler({QV::GP::FileName((temp / "Cello.zqi").string())}, 5);
    EXPECT_EQ(nameAt(5), "Cello");

    // On a full page the user is told once, not once for every file.
    for (int32_t slot = 0; slot < 16; ++slot)
        if (nameAt(slot).empty())
            addInstrument(slot * BProgramContainer::kPrograms);
    const std::size_t before = files.presenter->shown().size();
    panel->foldersForm()->loadHandler(
        {QV::GP::FileName((temp / "Alto.zqi").string()), QV::GP::FileName((temp / "Bass.zqi").string())},
        -1);
    const auto shown = files.presenter->shown();
    ASSERT_EQ(shown.size(), before + 1);
    EXPECT_EQ(shown.back().text, "no free instrument slots available!");

    clickOn(QuickLoadModule::kMultisTab);
    EXPECT_FALSE(slotName(1, name));
}

TEST_F(QuickLoadPanelTest, OnTheMultisTabTheFirstFileReplacesTheRack)
{
    addInstrument(7 * BProgramContainer::kPrograms)->name = BString("In the multi");
    const fs::path multi = temp / "Set.zqm";
    ASSERT_EQ(engine->savePatchFile(-1, diskPath(multi), BPath(), 0, false, -1, false, false, nullptr), 0);
    engine->rack().removeBank(7);
    addInstrument(0)->name = BString("Before");
    const fs::path other = saveInstrument("Other");
    startQuickLoad();
    makePanel();
    clickOn(QuickLoadModule::kMultisTab);
    panel->foldersForm()->loadHandler(
        {QV::GP::FileName(multi.string()), QV::GP::FileName(other.string())}, 3);
    EXPECT_EQ(nameAt(7), "In the multi");
    EXPECT_EQ(nameAt(0), "");
    EXPECT_EQ(nameAt(3), "");
}

TEST_F(QuickLoadPanelTest, TheBusyIndicatorTurnsWhileTheShownTreeIsReadAndGoesWhenItIsLoaded)
{
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
    QL::QuickLoadData::setFolderReadHook([&](int32_t kind, const QV::GP::FileName&) {
        if (kind != 2)
            return;
        std::unique_lock hold(lock);
        reached = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released || QL::QuickLoadData::abortRequested(); });
    });
    // Made before the quick-load system started: no trees yet.
    makePanel();
    EXPECT_EQ(panel->tree(2), nullptr);
    EXPECT_TRUE(panel->busyLabel()->isVisible());
    QL::QuickLoadData::start();
    {
        std::unique_lock hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return reached; }));
    }
    // What the rack container does when the quick-load views are made.
    panel->reloadTrees();
    EXPECT_EQ(panel->foldersForm()->tree(), QL::QuickLoadData::tree(2));
    EXPECT_TRUE(panel->busyLabel()->isVisible());
    // One frame every second tick, round the picture's eight.
    std::vector<int32_t> frames;
    for (int32_t i = 0; i < 4; ++i) {
        tick();
        frames.push_back(panel->busyLabel()->frame());
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 7, 7, 6}));
    {
        std::lock_guard hold(lock);
        released = true;
    }
    changed.notify_all();
    queue.runUntilLoaded();
    EXPECT_FALSE(panel->busyLabel()->isVisible());
}

// The program's way: the rack's pane is built with the main window, before
// the quick-load system starts on the form manager's first tick; the views
// made then hand the panel its trees. Its indicator turns on the panel's
// own timer (one frame every second tick, so once per tick of the window)
// until the shown tree is read; the pane's panel fills the pane; a click in
// a column and Enter reach the column through the rack.
TEST_F(QuickLoadPanelTest, InTheRacksPaneThePanelTakesTheTreesOnTheFirstTickAndItsColumnsTakeKeys)
{
    for (const char* name : {"Alto", "Bass"})
        files.link(saveInstrument(name), treeFolder(2) / (std::string(name) + ".zqi.lnk"));
    manager.reset();
    installQuickLoadHooks(hooks);
    make(true, true, makeProgramPanels);
    auto* rack = dynamic_cast<RackContainerForm*>(manager->rack());
    ASSERT_NE(rack, nullptr);
    manager->quickloadVisible = true;
    manager->requestRelayout(true);
    auto* pane = dynamic_cast<QuickLoadModule*>(rack->quickLoadForm());
    ASSERT_NE(pane, nullptr);
    const QV::QGL::SubFormControl* host = rack->section(RackContainerForm::kQuickLoadId);
    ASSERT_TRUE(host->isVisible());
    EXPECT_EQ(host->rect().width(), rack->width());
    EXPECT_EQ(pane->width(), host->rect().width());
    EXPECT_EQ(pane->height(), host->rect().height());
    const QV::QGL::Control* foldersHost = pane->QV::QGL::Form::findControl(QuickLoadModule::kFolders);
    EXPECT_EQ(pane->foldersForm()->width(), foldersHost->width()) << "the folders form fills its host";
    EXPECT_EQ(foldersHost->rect().right, pane->width());
    EXPECT_EQ(pane->tree(2), nullptr);
    EXPECT_TRUE(pane->busyLabel()->isVisible());

    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    QL::QuickLoadData::setFolderReadHook([&](int32_t kind, const QV::GP::FileName&) {
        if (kind != 2)
            return;
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return released || QL::QuickLoadData::abortRequested(); });
    });
    tick();
    ASSERT_TRUE(manager->quickLoadStarted());
    EXPECT_EQ(pane->tree(2), QL::QuickLoadData::tree(2));
    EXPECT_EQ(pane->foldersForm()->tree(), QL::QuickLoadData::tree(2));
    EXPECT_TRUE(pane->busyLabel()->isVisible());
    int32_t turns = 0;
    for (int32_t i = 0, frame = pane->busyLabel()->frame(); i < 8; ++i) {
        tick();
        turns += pane->busyLabel()->frame() != frame;
        frame = pane->busyLabel()->frame();
    }
    EXPECT_EQ(turns, 4);
    {
        std::lock_guard hold(lock);
        released = true;
    }
    changed.notify_all();
    queue.runUntilLoaded();
    EXPECT_FALSE(pane->busyLabel()->isVisible());
    // The column shows the read folder on the folders form's next tick.
    tick();

    QL::QLFolderListControl* column = pane->foldersForm()->column(0);
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->rowCount(), 2);
    const QV::GP::Rect r = pane->foldersForm()->toWindow(column->rect());
    const auto rowY = [&](int32_t row) {
        return r.top + column->headerHeight() + row * column->rowHeight() + column->rowHeight() / 2;
    };
    ASSERT_TRUE(host->takesFocus());
    qgl_test::click(*manager, r.left + 40, rowY(1));
    EXPECT_EQ(rack->focusControl(), host) << "the pane keeps the rack's focus";
    ASSERT_TRUE(column->isFocused());
    QV::UIA::KeyEventData up{QV::UIA::KeyCode::Up, -1, true};
    manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&up));
    EXPECT_EQ(column->selectedRows(), (std::vector<int32_t>{0}));
    QV::UIA::KeyEventData enter{QV::UIA::KeyCode::Enter, -1, true};
    manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&enter));
    EXPECT_EQ(nameAt(0), "Alto");
    EXPECT_EQ(nameAt(1), "");
}

TEST_F(QuickLoadPanelTest, HidingClearsTheQuickLoadFlagAndTheHeadersViewMenuFollowsOnItsNextTick)
{
    auto* header = dynamic_cast<Header*>(manager->header());
    ASSERT_NE(header, nullptr);
    QV::QGL::PopupMenu& view = header->controls()->viewMenu()->model();
    manager->quickloadVisible = true;
    tick();
    ASSERT_EQ(view.itemState(HeaderControls::kViewQuickload), header_keys::kShownState);
    makePanel();
    clickOn(QuickLoadModule::kHide);
    EXPECT_FALSE(manager->quickloadVisible);
    EXPECT_EQ(view.itemState(HeaderControls::kViewQuickload), header_keys::kShownState);
    tick();
    EXPECT_EQ(view.itemState(HeaderControls::kViewQuickload), header_keys::kHiddenState);
}

TEST_F(QuickLoadPanelTest, NewColumnsTakeThePanelsLayoutAndTheFoldersFormFillsThePanel)
{
    fs::create_directories(treeFolder(2) / "Strings");
    files.link(saveInstrument("Viola"), treeFolder(2) / "Strings" / "Viola.zqi.lnk");
    startQuickLoad();
    makePanel();
    QL::QLFolderListControl* column = panel->foldersForm()->column(0);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->columnWidth(QL::QLFolderListControl::kIconColumn), 16) << "the icon strip's frames";
    EXPECT_EQ(column->textColour(), QuickLoadModule::kColumnTextColour);
    EXPECT_EQ(column->arrowPictureId(), QuickLoadModule::kFolderArrowPicture);
    EXPECT_EQ(column->arrowWidth, QuickLoadModule::kFolderArrowWidth);
    // The nine-pixel arrow in the middle of an 18-pixel row.
    EXPECT_EQ(column->arrowTop, (column->rowHeight() - 9) / 2);
    EXPECT_TRUE(panel->foldersForm()->autoColumnWidth);

    // The folders form fills its host, which stretches with the panel.
    const QV::QGL::Control* host = panel->QV::QGL::Form::findControl(QuickLoadModule::kFolders);
    EXPECT_EQ(panel->foldersForm()->width(), host->width());
    EXPECT_EQ(panel->foldersForm()->height(), host->height());
    panel->setSize(panel->width() + 100, panel->height() + 40);
    EXPECT_EQ(panel->foldersForm()->width(), host->width());
    EXPECT_EQ(panel->foldersForm()->height(), panel->height() - host->rect().top);
}

} // namespace
