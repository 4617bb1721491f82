// The header's quick-load lists as the program runs them: the form manager
// with the real quick-load hooks over link files of the test's own, the
// file menu's "New instrument from list" and "New instrument bank from
// list" copied from the quick-load popups, and a rack slot's list popup
// loading its pick into that slot.
#include "ui/mainwindow/header.h"

#include "ui/quickload/quick_load_hooks.h"
#include "ui/quickload/quick_load_views.h"
#include "ui/quickload/tests/quick_load_test_support.h"

#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"
#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"

#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "testsupport/path_test_support.h"

#include "ui/controls/button_menu.h"

#include "instrument_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qltest;

class HeaderListsTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        files.setUp();
        if (HasFatalFailure())
            return;
        queue.start();
        zt::startProgramServices();
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        gPreferences.recentFileCount = 0;
        hooks = {};
        installQuickLoadHooks(hooks);
        make(true, true, makeProgramPanels);
        // The trees are read on the manager's first tick.
        ASSERT_NO_FATAL_FAILURE(saveInstrument(files.dir / "Quick piano.zqi", "Quick piano", false));
        ASSERT_NO_FATAL_FAILURE(saveInstrument(files.dir / "Strings.zqb", "Strings", true));
        files.link(files.dir / "Quick piano.zqi", files.base() / "Instr/Quick piano.zqi.lnk");
        files.link(files.dir / "Quick piano.zqi", files.base() / "Instr/Keys/Quick piano.zqi.lnk");
        files.link(files.dir / "Strings.zqb", files.base() / "Bank/Strings.zqb.lnk");
        header = dynamic_cast<Header*>(manager->header());
        ASSERT_NE(header, nullptr);
        strip = header->controls();
        ASSERT_NE(strip, nullptr);
        ASSERT_NE(strip->fileMenu(), nullptr);
    }
    void TearDown() override
    {
        manager.reset();
        queue.stop();
        files.tearDown();
        FormManagerTest::TearDown();
    }
    // A one-zone instrument, or a bank holding it, saved as `file`.
    void saveInstrument(const fs::path& file, const std::string& name, bool bank)
    {
        const fs::path wav = files.dir / "tone.wav";
        if (!fs::exists(wav))
            ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode,
                      0);
        zt::InstrumentRecipe recipe;
        recipe.name = name;
        recipe.zones.push_back({wav});
        std::string error;
        ASSERT_NE(zt::buildInstrument(*engine, recipe, 40 * BProgramContainer::kPrograms, error), nullptr) << error;
        if (bank)
            engine->rack().slot(40)->setKind(BProgramContainer::kBank);
        ASSERT_EQ(engine->savePatchFile(40, diskPath(file), BPath(), 0, false, -1, false, false, nullptr), 0);
        engine->rack().removeBank(40);
    }
    void loadTrees()
    {
        ASSERT_NO_FATAL_FAILURE(queue.runUntilLoaded([&] { manager->tick(40); }));
        views = quickLoadViews(*manager);
        ASSERT_NE(views, nullptr);
        // The banks tree is read before the instruments tree.
        ASSERT_TRUE(QL::QuickLoadData::tree(1)->isLoaded());
    }
    // The labels below a path of a menu, sub-menus' entries indented.
    static std::vector<std::string> tree(const QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path,
                                         const std::string& indent = "")
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < menu.childCount(path); ++i) {
            QV::QGL::MenuPath at = path;
            at.push_back(i);
            const QV::QGL::DETAIL::MenuEntry& entry = *menu.entryAt(at);
            out.push_back(indent + entry.label);
            if (entry.kind() == QV::QGL::DETAIL::MenuEntry::kSubMenu)
                for (std::string& line : tree(menu, at, indent + "  "))
                    out.push_back(std::move(line));
        }
        return out;
    }
    EasyPopupMenuControl& menu() { return strip->fileMenu()->menuControl(); }
    std::vector<std::string> topLabels() { return tree(menu(), {}); }
    std::string nameAt(int32_t slot) const
    {
        const BProgram* program = engine->rack().program(slot * BProgramContainer::kPrograms);
        return program ? std::string(program->name.text()) : std::string();
    }

    QuickLoadFiles files;
    TestGuiQueue queue;
    Header* header = nullptr;
    HeaderControls* strip = nullptr;
    QuickLoadViews* views = nullptr;
};

TEST_F(HeaderListsTest, TheFileMenuCopiesTheListsAndAPickLoadsIntoANewInstrumentOrBank)
{
    // Before the quick-load system started there are no lists to offer.
    strip->buildMainMenu();
    EXPECT_TRUE(strip->instrumentListMenuPath().empty());
    EXPECT_TRUE(strip->bankListMenuPath().empty());
    const std::vector<std::string> without = topLabels();
    EXPECT_EQ(std::count(without.begin(), without.end(), "New instrument from list"), 0);

    ASSERT_NO_FATAL_FAILURE(loadTrees());
    strip->buildMainMenu();
    ASSERT_FALSE(strip->instrumentListMenuPath().empty());
    ASSERT_FALSE(strip->bankListMenuPath().empty());
    const int32_t instruments = strip->instrumentListMenuPath()[0];
    const int32_t banks = strip->bankListMenuPath()[0];
    EXPECT_EQ(menu().entryAt({instruments})->label, "New instrument from list");
    EXPECT_EQ(menu().entryAt({banks})->label, "New instrument bank from list");
    // Sub-menu entries carry -1; the lists sit between two separators.
    EXPECT_EQ(menu().entryAt({instruments})->id(), -1);
    EXPECT_EQ(menu().entryAt({banks})->id(), -1);
    EXPECT_EQ(banks, instruments + 1);
    EXPECT_EQ(menu().entryAt({instruments - 1})->kind(), QV::QGL::DETAIL::MenuEntry::kSeparator);
    EXPECT_EQ(menu().entryAt({banks + 1})->kind(), QV::QGL::DETAIL::MenuEntry::kSeparator);
    EXPECT_EQ(menu().entryAt({banks + 2})->label, "Save as...");
    // The copies hold the popups' entries, folders with theirs.
    const std::vector<std::string> instrumentList = tree(menu(), strip->instrumentListMenuPath());
    EXPECT_EQ(instrumentList, (std::vector<std::string>{"Keys", "  Quick piano.zqi", "Quick piano.zqi"}));
    EXPECT_EQ(instrumentList, tree(*views->popup(Header::kInstrumentListPopup), {}));
    EXPECT_EQ(tree(menu(), strip->bankListMenuPath()), std::vector<std::string>{"Strings.zqb"});

    // The folder's entry: a new instrument in the first free slot, loaded.
    engine->rack().createInstrument(0)->name = BString("Taken");
    QV::QGL::MenuPath nested = strip->instrumentListMenuPath();
    nested.insert(nested.end(), {0, 0});
    strip->runMenuPick(nested);
    EXPECT_EQ(nameAt(0), "Taken");
    EXPECT_EQ(nameAt(1), "Quick piano");
    EXPECT_NE(engine->rack().program(BProgramContainer::kPrograms)->zoneCount(), 0);

    // A bank pick: a new bank, and the bank file loaded into it.
    strip->buildMainMenu();
    QV::QGL::MenuPath bankEntry = strip->bankListMenuPath();
    bankEntry.push_back(0);
    strip->runMenuPick(bankEntry);
    EXPECT_EQ(engine->rack().slot(2)->kind(), BProgramContainer::kBank);
    EXPECT_EQ(nameAt(2), "Strings");
    EXPECT_TRUE(files.presenter->shown().empty());

    // A pick on the folder itself loads nothing.
    strip->buildMainMenu();
    QV::QGL::MenuPath folder = strip->instrumentListMenuPath();
    folder.push_back(0);
    strip->runMenuPick(folder);
    EXPECT_EQ(nameAt(3), "");

    // With the rack full nothing is loaded over another instrument: the
    // user is told there is no free slot.
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
        if (!engine->rack().program(slot * BProgramContainer::kPrograms))
            engine->rack().createInstrument(slot * BProgramContainer::kPrograms)->name = BString("Filler");
    strip->buildMainMenu();
    QV::QGL::MenuPath top = strip->instrumentListMenuPath();
    top.push_back(1);
    strip->runMenuPick(top);
    ASSERT_EQ(files.presenter->shown().size(), 1u);
    EXPECT_EQ(files.presenter->shown()[0].text, "no free instrument slots available!");
    EXPECT_EQ(nameAt(0), "Taken");
    EXPECT_EQ(nameAt(1), "Quick piano");
}

TEST_F(HeaderListsTest, ASlotsListPopupLoadsItsPickIntoThatSlotOnce)
{
    // Before the quick-load system started there is no list to show, and
    // nothing stays pending.
    EXPECT_FALSE(header->popupInstrumentList({120, 90}, 3 * BProgramContainer::kPrograms));
    EXPECT_EQ(header->pendingListTarget(), -1);
    ASSERT_NO_FATAL_FAILURE(loadTrees());
    EasyPopupMenuControl& instruments = *views->popup(Header::kInstrumentListPopup);
    ASSERT_TRUE(header->popupInstrumentList({120, 90}, 7 * BProgramContainer::kPrograms));
    EXPECT_EQ(header->pendingListTarget(), 7 * BProgramContainer::kPrograms);
    ASSERT_TRUE(instruments.isOpen());
    ASSERT_EQ(instruments.entryAt({1})->label, "Quick piano.zqi");
    ASSERT_TRUE(instruments.pick(0, 1));
    EXPECT_EQ(nameAt(7), "Quick piano");
    EXPECT_EQ(header->pendingListTarget(), -1);

    // A pick reported with no target pending loads nothing anywhere.
    const QV::QGL::MenuPath entry{1};
    header->onControlEvent(Header::kInstrumentListId, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&entry));
    int32_t filled = 0;
    for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
        filled += engine->rack().program(slot * BProgramContainer::kPrograms) != nullptr;
    EXPECT_EQ(filled, 1);

    // The banks popup for slot 9.
    ASSERT_TRUE(header->popupBankList({120, 90}, 9 * BProgramContainer::kPrograms));
    EasyPopupMenuControl& banks = *views->popup(Header::kBankListPopup);
    ASSERT_TRUE(banks.isOpen());
    ASSERT_TRUE(banks.pick(0, 0));
    EXPECT_EQ(engine->rack().slot(9)->kind(), BProgramContainer::kBank);
    EXPECT_EQ(nameAt(9), "Strings");
    EXPECT_TRUE(files.presenter->shown().empty());
}

// The quick-load switch of an instrument's and of a bank's rack header, as
// the user clicks it: the slot's list opens beside the switch and its pick
// replaces what the slot holds.
TEST_F(HeaderListsTest, ARackHeadersQuickLoadSwitchOpensTheListForItsSlot)
{
    ASSERT_NO_FATAL_FAILURE(loadTrees());
    auto* rack = dynamic_cast<RackContainerForm*>(manager->rack());
    ASSERT_NE(rack, nullptr);
    auto* multi = dynamic_cast<Multi*>(rack->multi());
    ASSERT_NE(multi, nullptr);
    ASSERT_NO_FATAL_FAILURE(saveInstrument(files.dir / "Old.zqi", "Old", false));
    zt::InstrumentRecipe recipe;
    recipe.name = "Old";
    recipe.zones.push_back({files.dir / "tone.wav"});
    std::string error;
    ASSERT_NE(zt::buildInstrument(*engine, recipe, 5 * BProgramContainer::kPrograms, error), nullptr) << error;
    ASSERT_NE(zt::buildInstrument(*engine, recipe, 6 * BProgramContainer::kPrograms, error), nullptr) << error;
    engine->rack().slot(6)->setKind(BProgramContainer::kBank);
    const ChangeRecord whole{-1, 0};
    manager->editContext().queueChange(whole, nullptr);
    for (int i = 0; i < 20 && manager->editContext().pendingCount() > 0; ++i)
        manager->editContext().deliverPending(true);
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 2);

    const struct {
        int32_t popup;
        QV::QGL::MenuPath pick;
        int32_t slot;
        const char* loaded;
    } cases[] = {{Header::kInstrumentListPopup, {1}, 5, "Quick piano"}, {Header::kBankListPopup, {0}, 6, "Strings"}};
    for (const auto& c : cases) {
        ASSERT_NE(list->header(c.slot), nullptr) << c.slot;
        InstHeaderBase* row = list->header(c.slot)->panel();
        ASSERT_NE(row, nullptr) << c.slot;
        ASSERT_EQ(row->instrumentAddress() / BProgramContainer::kPrograms, c.slot);
        QV::QGL::Control* button = static_cast<QV::QGL::Form*>(row)->findControl(InstHeaderBase::kQuickLoadSwitch);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        const QV::GP::Rect at = row->toWindow(button->rect());
        qgl_test::click(*manager, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        EasyPopupMenuControl& popup = *views->popup(c.popup);
        ASSERT_TRUE(popup.isOpen()) << "the slot's list opens at the click, slot " << c.slot;
        EXPECT_EQ(header->pendingListTarget(), c.slot * BProgramContainer::kPrograms);
        ASSERT_TRUE(popup.pick(0, c.pick.back()));
        EXPECT_EQ(nameAt(c.slot), c.loaded);
        EXPECT_EQ(engine->rack().slot(c.slot)->kind(),
                  c.popup == Header::kBankListPopup ? BProgramContainer::kBank : BProgramContainer::kSingle);
    }
    EXPECT_TRUE(files.presenter->shown().empty());
}

} // namespace
