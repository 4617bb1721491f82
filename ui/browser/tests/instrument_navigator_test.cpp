// The instrument navigator as the program makes it: its host control made
// by class name from a form resource, the panel inside it from form 222,
// shown by the main window's form manager with the program's own panels,
// over a real engine whose rack holds instruments built from WAV files.
#include "ui/browser/instrument_navigator.h"

#include "browser_window_support.h"

#include "app/edit_context.h"
#include "app/form_manager.h"
#include "engine/import/foreign_path.h"
#include "engine/import/sample_import_library.h"
#include "engine/import/sample_import_session.h"
#include "engine/model/bank.h"
#include "engine/patchio/foreign_listing.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/settings/preferences.h"
#include "platform/presenter/message_box_presenter.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/drag_drop.h"
#include "platform/window/drag_drop.h"

#include "instrument_builder.h"
#include "offline_instrument.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace navtest {

namespace fs = std::filesystem;

constexpr int32_t kHostForm = 30805;
constexpr int32_t kFormX = 40;
constexpr int32_t kFormY = 120;
constexpr int32_t kPrograms = BProgramContainer::kPrograms;
constexpr uint32_t kSelectedRow = 0xFF3874D8u;

class NavigatorTest : public testing::Test {
protected:
    void SetUp() override
    {
        zt::startProgramServices();
        savedSoloMode_ = gPreferences.soloMode;
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        gPreferences.recentFileCount = 0;
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        qv::platform::setMessageBoxPresenter(presenter);
        window.start();
        if (HasFatalFailure())
            return;
        host = std::make_unique<QV::QGL::Form>();
        host->setResourceManager(window.manager->resourceManager());
        {
            // As the program builds its panels: under the edit lock, which
            // binds every panel made meanwhile to the engine.
            EditLock lock(window.manager->editContext());
            ASSERT_TRUE(window.manager->addForm(*host, kHostForm, true));
        }
        window.manager->setFormPosition(*host, kFormX, kFormY);
        hostControl = dynamic_cast<InstrumentNavigatorSFCtrl*>(host->findControl(1));
        ASSERT_NE(hostControl, nullptr);
        nav = hostControl->navigator();
        ASSERT_NE(nav, nullptr);
        ASSERT_NE(nav->list(), nullptr);
        ASSERT_NE(nav->engine(), nullptr) << "the panel is bound to the program's engine";
        wav = temp / "tone.wav";
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
    }
    void TearDown() override
    {
        if (host && window.manager)
            window.manager->removeForm(*host, true);
        host.reset();
        window.stop();
        qv::platform::setMessageBoxPresenter(nullptr);
        gPreferences.soloMode = savedSoloMode_;
    }
    BEngine& engine() { return *window.engine; }
    void build(int32_t address, const std::string& name)
    {
        zt::InstrumentRecipe recipe;
        recipe.name = name;
        recipe.zones.push_back({wav});
        std::string error;
        ASSERT_NE(zt::buildInstrument(engine(), recipe, address, error), nullptr) << error;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (int32_t row = 0; row < nav->list()->rowCount(); ++row)
            out.push_back(nav->list()->cellText(row, 0));
        return out;
    }
    // The window point of a cell of the list.
    int32_t cellX(int32_t column) const
    {
        const InstNavList& list = *nav->list();
        int32_t x = list.rect().left;
        for (int32_t c = 0; c < column; ++c)
            x += list.columnWidth(c) + list.columnGap();
        return kFormX + x + 4;
    }
    int32_t rowY(int32_t row) const
    {
        const InstNavList& list = *nav->list();
        return kFormY + list.rect().top + list.headerHeight() + row * list.rowHeight() + list.rowHeight() / 2;
    }
    void pressCell(int32_t row, int32_t column, int32_t action = QV::UIA::kMousePress)
    {
        window.mouse(cellX(column), rowY(row), action);
        window.mouse(cellX(column), rowY(row), QV::UIA::kMouseRelease);
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }

    browsertest::MainWindow window;
    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    std::unique_ptr<QV::QGL::Form> host;
    InstrumentNavigatorSFCtrl* hostControl = nullptr;
    InstrumentNavigator* nav = nullptr;
    zt::TempDir temp;
    fs::path wav;
    int32_t savedSoloMode_ = 0;
};

TEST_F(NavigatorTest, RowsFollowTheRackPageByPageAndTheUpperPagesShowThePageButtons)
{
    build(0, "Piano");
    build(3 * kPrograms + 5, "Bank five");
    engine().rack().slot(3)->setKind(BProgramContainer::kBank);
    engine().rack().slot(3)->selectProgram(5, false);
    nav->refresh();
    EXPECT_EQ(names(), (std::vector<std::string>{"Piano", "Bank five"}));
    ASSERT_EQ(nav->list()->rowCount(), 2);
    EXPECT_EQ(nav->list()->rowValue(1), 389u) << "a bank's row is slot × 128 + its current program";

    // Only the first page used: no page buttons, the list at its own top.
    EXPECT_TRUE(nav->upperPagesEmpty());
    EXPECT_FALSE(nav->pageButton(0)->isVisible());
    const int32_t ownTop = nav->list()->rect().top;
    EXPECT_EQ(ownTop, 20);

    build(19 * kPrograms, "Strings");
    nav->refresh();
    EXPECT_FALSE(nav->upperPagesEmpty());
    for (int32_t page = 0; page < 4; ++page)
        EXPECT_TRUE(nav->pageButton(page)->isVisible()) << page;
    EXPECT_EQ(nav->list()->rect().top, nav->pageButton(0)->rect().bottom + 1);
    EXPECT_EQ(nav->list()->rect().bottom, 238) << "the list keeps its bottom margin";
    EXPECT_EQ(nav->pageButton(0)->value(), 1);

    // The second page by its button: the rack's page follows.
    const QV::GP::Rect b = nav->pageButton(1)->rect();
    window.click(kFormX + b.left + 5, kFormY + b.top + 5);
    EXPECT_EQ(nav->shownPage(), 1);
    EXPECT_EQ(engine().guiState.currentPage, 1);
    EXPECT_EQ(names(), std::vector<std::string>{"Strings"});
    EXPECT_EQ(nav->list()->rowValue(0), uint64_t(19 * kPrograms));

    // The page already shown again: nothing happens, not even to a rack
    // page that moved behind the panel's back.
    engine().guiState.currentPage = 2;
    nav->setPage(1);
    EXPECT_EQ(engine().guiState.currentPage, 2);
    EXPECT_EQ(names(), std::vector<std::string>{"Strings"});
    // A refresh follows the rack's page.
    nav->refresh();
    EXPECT_EQ(nav->shownPage(), 2);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(nav->pageButton(2)->value(), 1);
    EXPECT_EQ(nav->pageButton(1)->value(), 0);
}

// The rack left on a later page once its last instrument there is gone,
// or moved to an empty later page: the navigator shows that page's empty
// list, and its buttons must stay to lead back to the instruments.
TEST_F(NavigatorTest, ALaterPageShownKeepsThePageButtonsWhenNoInstrumentIsLeftPastTheFirst)
{
    build(0, "Piano");
    build(19 * kPrograms, "Strings");
    nav->refresh();
    const QV::GP::Rect second = nav->pageButton(1)->rect();
    window.click(kFormX + second.left + 5, kFormY + second.top + 5);
    ASSERT_EQ(engine().guiState.currentPage, 1);

    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "last instrument of the page removed" : "rack moved to an empty page");
        if (removed)
            engine().removeRackSlot(19);
        else
            engine().guiState.currentPage = 2;
        nav->refresh();
        EXPECT_TRUE(nav->upperPagesEmpty());
        EXPECT_TRUE(names().empty());
        for (int32_t page = 0; page < 4; ++page)
            EXPECT_TRUE(nav->pageButton(page)->isVisible()) << page;
        EXPECT_EQ(nav->list()->rect().top, nav->pageButton(0)->rect().bottom + 1);
        const QV::GP::Rect first = nav->pageButton(0)->rect();
        window.click(kFormX + first.left + 5, kFormY + first.top + 5);
        EXPECT_EQ(engine().guiState.currentPage, 0);
        EXPECT_EQ(names(), std::vector<std::string>{"Piano"});
        // Back on the first page the buttons go, as with only it used.
        EXPECT_FALSE(nav->pageButton(0)->isVisible());
        EXPECT_EQ(nav->list()->rect().top, 20);
    }

    // A bank on a later page whose current program is not its first gives
    // that page a row, so the buttons lead to it.
    build(40 * kPrograms + 5, "Bank five");
    engine().rack().slot(40)->setKind(BProgramContainer::kBank);
    engine().rack().slot(40)->selectProgram(5, false);
    nav->refresh();
    EXPECT_FALSE(nav->upperPagesEmpty());
    ASSERT_TRUE(nav->pageButton(2)->isVisible());
    const QV::GP::Rect third = nav->pageButton(2)->rect();
    window.click(kFormX + third.left + 5, kFormY + third.top + 5);
    EXPECT_EQ(names(), std::vector<std::string>{"Bank five"});
}

// A row dragged in the rack moves in the navigator too: both walk the
// page's positions and show the slot each one holds. Moving the third slot
// to the top gives an order that differs from its own inverse.
TEST_F(NavigatorTest, RowsShowTheRackOrderAfterARowMoves)
{
    for (const char* name : {"A", "B", "C", "D"})
        build(int32_t(name[0] - 'A') * kPrograms, name);
    build(17 * kPrograms, "Q");
    build(18 * kPrograms, "R");
    // As the rack's row drag stores it: slot 2 before position 0 of page
    // 0, slot 1 of page 1 after the last row.
    engine().rack().moveChannelOrderEntry(0, 2, 0);
    engine().rack().moveChannelOrderEntry(1, 1, 16);
    nav->refresh();
    EXPECT_EQ(names(), (std::vector<std::string>{"C", "A", "B", "D"}));
    ASSERT_EQ(nav->list()->rowCount(), 4);
    EXPECT_EQ(nav->list()->rowValue(0), uint64_t(2 * kPrograms));
    nav->setPage(1);
    EXPECT_EQ(names(), (std::vector<std::string>{"R", "Q"}));
}

TEST_F(NavigatorTest, MuteShowsSilenceAndSoloFollowsSoloMode)
{
    for (int32_t slot = 0; slot < 4; ++slot)
        build(slot * kPrograms, "Slot " + std::to_string(slot + 1));
    for (const int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        gPreferences.soloMode = mode;
        for (int32_t slot = 0; slot < 4; ++slot) {
            engine().setSlotSolo(slot, false);
            engine().setSlotMute(slot, false);
        }
        engine().setSlotSolo(1, true);
        nav->refresh();
        ASSERT_EQ(nav->list()->rowCount(), 4);
        EXPECT_EQ(nav->list()->cellState(3, 2), 1) << "slot 4 silenced under slot 2's solo";
        EXPECT_EQ(nav->list()->cellState(1, 1), 1);

        // The M cell shows silence: pressing it asks for no mute, which
        // leaves slot 4 silenced.
        pressCell(3, 2);
        EXPECT_FALSE(engine().rack().mute[3]);
        EXPECT_TRUE(engine().rack().effectiveMute[3]);
        // A press on a silent slot that is not soloed mutes it for real.
        engine().setSlotSolo(1, false);
        nav->refresh();
        EXPECT_EQ(nav->list()->cellState(3, 2), 0);
        pressCell(3, 2);
        EXPECT_TRUE(engine().rack().mute[3]);
        engine().setSlotMute(3, false);
        engine().setSlotSolo(1, true);

        pressCell(3, 1);
        EXPECT_TRUE(engine().rack().solo[3]);
        EXPECT_EQ(engine().rack().solo[1], mode != 0) << "the other solo goes unless soloMode is set";
        nav->refresh();
        EXPECT_EQ(nav->list()->cellState(3, 1), 1);
        EXPECT_EQ(nav->list()->cellState(1, 2), mode != 0 ? 0 : 1);
    }
}

TEST_F(NavigatorTest, PressesSelectSlotsAndSwitchOrEndEditing)
{
    build(0, "One");
    build(1 * kPrograms, "Two");
    engine().setCurrentInstrument(-1);
    engine().guiState.selectedSlot = -1;
    nav->refresh();

    pressCell(1, 0);
    EXPECT_EQ(engine().guiState.selectedSlot, 1);
    EXPECT_EQ(engine().rack().currentInstrument(), -1) << "a press without editing only selects";

    window.mouse(cellX(0), rowY(0), QV::UIA::kMouseDoubleClick);
    EXPECT_EQ(engine().rack().currentInstrument(), 0);
    EXPECT_EQ(engine().guiState.selectedSlot, 0);
    nav->refresh();
    EXPECT_TRUE(nav->list()->isRowSelected(0));

    pressCell(1, 0);
    EXPECT_EQ(engine().rack().currentInstrument(), kPrograms) << "a press on another row edits that one";
    pressCell(1, 0);
    EXPECT_EQ(engine().rack().currentInstrument(), -1) << "a press on the edited row ends editing";
    EXPECT_EQ(engine().guiState.selectedSlot, -1);
}

// The tabs may give the navigator room for one row only: when another
// instrument becomes the edited one (the edit bar's arrows, the rack), the
// list scrolls to its row, which it shows selected; between such changes
// the user's own scrolling stays.
TEST_F(NavigatorTest, TheListScrollsToTheRowOfANewlyEditedInstrument)
{
    build(0, "One");
    build(1 * kPrograms, "Two");
    build(2 * kPrograms, "Three");
    engine().guiState.selectedSlot = -1;
    engine().setCurrentInstrument(0);
    const InstNavList& list = *nav->list();
    const auto room = [&] {
        return list.clientRect().height() - list.contentInsets()[1] - list.contentInsets()[3];
    };
    // Room for a row and a half, about what the files tab leaves it.
    const QV::GP::Rect r = hostControl->rect();
    hostControl->setRect({r.left, r.top, r.right, r.bottom - room() + list.rowHeight() * 3 / 2});
    ASSERT_EQ(room(), list.rowHeight() * 3 / 2);
    nav->refresh();
    ASSERT_EQ(list.rowCount(), 3);
    const auto visible = [&](int32_t row) {
        const int32_t top = row * list.rowHeight() + list.scrollOffset().y;
        return top >= 0 && top + list.rowHeight() <= room();
    };
    ASSERT_TRUE(visible(0));
    ASSERT_FALSE(visible(2)) << "the list shows less than its rows";
    engine().setCurrentInstrument(2 * kPrograms);
    nav->refresh();
    EXPECT_TRUE(list.isRowSelected(2));
    EXPECT_TRUE(visible(2)) << "the edited instrument's row is shown";
    // Scrolled away by the user, the list stays where it was put while the
    // edited instrument stays the same.
    nav->list()->scrollTo({0, 0});
    nav->refresh();
    EXPECT_TRUE(visible(0));
    engine().setCurrentInstrument(1 * kPrograms);
    nav->refresh();
    EXPECT_TRUE(visible(1));
}

// The wheel moves the list by pixels that are no whole number of rows:
// it comes to rest with a whole row at its top, or at its end.
TEST_F(NavigatorTest, TheWheelLeavesAWholeRowAtTheListsTop)
{
    for (int32_t slot = 0; slot < 8; ++slot)
        build(slot * kPrograms, "Instrument " + std::to_string(slot + 1));
    const InstNavList& list = *nav->list();
    const int32_t h = list.rowHeight();
    const auto room = [&] {
        return list.clientRect().height() - list.contentInsets()[1] - list.contentInsets()[3];
    };
    const QV::GP::Rect r = hostControl->rect();
    hostControl->setRect({r.left, r.top, r.right, r.bottom - room() + h * 7 / 2});
    nav->refresh();
    ASSERT_EQ(list.rowCount(), 8);
    ASSERT_NE(QV::QGL::DETAIL::ScrollablePane::kWheelStep % h, 0) << "the fault needs a step of part of a row";
    const auto wheel = [&](int32_t delta) {
        QV::UIA::WheelEventData event;
        event.x = cellX(0);
        event.y = rowY(1);
        event.delta = delta;
        window.manager->handleEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&event));
        return list.scrollOffset().y;
    };
    const int32_t end = list.lowestOffset().y;
    ASSERT_LT(end, -3 * h) << "room to scroll three rows";
    EXPECT_EQ(wheel(-120), -3 * h) << "three rows down";
    EXPECT_EQ(wheel(-120), end) << "the last row at the bottom";
    const int32_t up = wheel(120);
    EXPECT_EQ(up % h, 0) << up;
    EXPECT_GT(up, end);
    EXPECT_EQ(wheel(120), 0);
}

TEST_F(NavigatorTest, DropsFillFreeSlotsOfThePageAndSamplesBecomeOneInstrument)
{
    // Three instrument files onto a page with two free slots.
    build(0, "Source");
    std::vector<fs::path> files;
    for (const char* name : {"a.zqi", "b.zqi", "c.zqi"}) {
        files.push_back(temp / name);
        ASSERT_EQ(engine().savePatchFile(0, diskPath(files.back().string()), BPath(), 0, false, -1, false,
                                         false, nullptr),
                  0);
    }
    for (int32_t slot = 1; slot < 14; ++slot)
        build(slot * kPrograms, "Filler");
    std::vector<BrowserDragPath> records;
    for (const fs::path& file : files)
        records.push_back({diskPath(file.string()), BrowserDragPath::kInstrumentFile});
    std::vector<const BrowserDragPath*> pointers;
    for (const BrowserDragPath& record : records)
        pointers.push_back(&record);
    BrowserListDropData payload(BrowserListDropData::kFromFiles);
    payload.setPaths(pointers);
    browsertest::Drag drag(payload);
    EXPECT_TRUE(nav->acceptDrop(drag.data, true));
    EXPECT_FALSE(engine().hasInstrument(14 * kPrograms)) << "the probe loads nothing";
    EXPECT_TRUE(nav->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag.data)));
    EXPECT_TRUE(engine().hasInstrument(14 * kPrograms));
    EXPECT_TRUE(engine().hasInstrument(15 * kPrograms));
    EXPECT_FALSE(engine().hasInstrument(16 * kPrograms)) << "nothing spills to the next page";
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Sorry, no free programs available!"});

    // Five samples onto a page with room: one instrument of five zones.
    engine().rack().removeBank(3);
    std::vector<BrowserDragPath> samples;
    for (int32_t i = 0; i < 5; ++i) {
        const fs::path sample = temp / ("s" + std::to_string(i) + ".wav");
        fs::copy_file(wav, sample);
        samples.push_back({diskPath(sample.string()), 2});
    }
    std::vector<const BrowserDragPath*> samplePointers;
    for (const BrowserDragPath& record : samples)
        samplePointers.push_back(&record);
    payload.setPaths(samplePointers);
    browsertest::Drag sampleDrag(payload);
    EXPECT_TRUE(nav->acceptDrop(sampleDrag.data, false));
    const BProgram* built = engine().rack().program(3 * kPrograms);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->zoneCount(), 5);
    EXPECT_FALSE(engine().hasInstrument(16 * kPrograms));

    // Something else is no drop.
    QV::UIA::DragDropData plain;
    EXPECT_FALSE(nav->acceptDrop(plain, true));
}

// An instrument file the loader cannot read, dropped on the navigator, is
// named to the user with why; without a word the drop would seem to do
// nothing. The files after it still load.
TEST_F(NavigatorTest, ADroppedFileThatCannotBeLoadedIsReported)
{
    build(0, "Source");
    const fs::path good = temp / "good.zqi";
    ASSERT_EQ(engine().savePatchFile(0, diskPath(good.string()), BPath(), 0, false, -1, false, false, nullptr), 0);
    zt::writeFile(temp / "broken.zqi", std::string("not a patch at all"));
    std::vector<BrowserDragPath> records{{diskPath((temp / "broken.zqi").string()), BrowserDragPath::kInstrumentFile},
                                         {diskPath(good.string()), BrowserDragPath::kInstrumentFile}};
    std::vector<const BrowserDragPath*> pointers{&records[0], &records[1]};
    BrowserListDropData payload(BrowserListDropData::kFromFiles);
    payload.setPaths(pointers);
    browsertest::Drag drag(payload);
    EXPECT_TRUE(nav->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag.data)));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{
                              "\"broken.zqi\" could not be loaded.\n\nThe file format is not supported or corrupt."});
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown().front().icon, qv::platform::BoxIcon::error);
    EXPECT_TRUE(engine().hasInstrument(1 * kPrograms)) << "the good file took the free slot";
    EXPECT_FALSE(engine().hasInstrument(2 * kPrograms));

    // Samples none of which can be read leave no empty instrument behind:
    // one the sample loader says why it cannot read (its question is the
    // one box), one gone from the disk since it was listed.
    zt::writeFile(temp / "noise.wav", std::string("RIFF but not really"));
    for (const char* sample : {"noise.wav", "gone.wav"}) {
        SCOPED_TRACE(sample);
        std::vector<BrowserDragPath> samples{{diskPath((temp / sample).string()), 2}};
        std::vector<const BrowserDragPath*> samplePointers{&samples[0]};
        payload.setPaths(samplePointers);
        browsertest::Drag sampleDrag(payload);
        const std::size_t before = presenter->shown().size();
        EXPECT_TRUE(nav->acceptDrop(sampleDrag.data, false));
        EXPECT_FALSE(engine().hasInstrument(2 * kPrograms));
        ASSERT_EQ(presenter->shown().size(), before + 1);
        EXPECT_NE(presenter->shown().back().text.find(sample), std::string::npos) << presenter->shown().back().text;
    }
}

// Items of another sampler's file dropped from the files tab (the samples
// an SFZ file lists, as a SoundFont's presets are) are converted into a free
// slot each, not built into one empty instrument.
TEST_F(NavigatorTest, ItemsOfAnotherSamplersFileLoadIntoAFreeSlotEach)
{
    setSampleImportLibraryPath(MORVEX64_LIBRARY_PATH);
    LoadSampleImportLibrary();
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << MORVEX64_LIBRARY_PATH;
    for (const char* name : {"low.wav", "high.wav"})
        fs::copy_file(wav, temp / name);
    const fs::path sfz = temp / "Pair.sfz";
    zt::writeFile(sfz, std::string("<region> sample=low.wav lokey=0 hikey=59\n<region> sample=high.wav lokey=60\n"));
    MorvexWrapperData file;
    ASSERT_TRUE(diskPath(sfz.string()).isForeignSamplerFile(file));
    BPath source;
    source.setForeignPath(file);
    std::vector<ForeignListEntry> entries(2);
    ASSERT_EQ(listForeignFolderContents(engine(), source, entries.data(), 2), 2);
    std::vector<BrowserDragPath> records;
    for (const ForeignListEntry& entry : entries)
        records.push_back({entry.path, 7});
    BrowserListDropData payload(BrowserListDropData::kFromFiles);
    payload.setPaths({&records[0], &records[1]});
    browsertest::Drag drag(payload);
    build(0, "Taken");
    EXPECT_TRUE(nav->acceptDrop(drag.data, false));
    UnloadSampleImportLibrary();
    setSampleImportLibraryPath("");
    for (const auto& [slot, name] : {std::pair{1, "low"}, {2, "high"}}) {
        const BProgram* loaded = engine().rack().program(slot * kPrograms);
        ASSERT_NE(loaded, nullptr) << name;
        EXPECT_EQ(std::string(loaded->name.text() ? loaded->name.text() : ""), name);
        EXPECT_EQ(loaded->zoneCount(), 1) << name;
    }
    EXPECT_FALSE(engine().hasInstrument(3 * kPrograms));
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(NavigatorTest, TheMainWindowDrawsTheRowsWithTheSoloAndMuteTemplates)
{
    build(0, "Piano");
    build(1 * kPrograms, "Strings");
    build(2 * kPrograms, "Choir");
    engine().setSlotSolo(1, true);
    engine().setCurrentInstrument(2 * kPrograms);
    nav->refresh();
    ASSERT_EQ(names(), (std::vector<std::string>{"Piano", "Strings", "Choir"}));
    ASSERT_TRUE(window.saveScreenshot("instrument_navigator.png", kFormX, kFormY, 300, 240));

    // The edited instrument's row in the selection colour, the others not.
    EXPECT_EQ(window.shownAt(cellX(0) + 60, rowY(2)), kSelectedRow);
    EXPECT_NE(window.shownAt(cellX(0) + 60, rowY(0)), kSelectedRow);
    // The S cell of the soloed slot shows the template's on frame, the
    // other S cells its off frame; the M cells of the silenced slots the
    // same on frame.
    const uint32_t soloOn = window.shownAt(cellX(1) + 4, rowY(1));
    const uint32_t soloOff = window.shownAt(cellX(1) + 4, rowY(0));
    EXPECT_NE(soloOn, soloOff);
    EXPECT_EQ(window.shownAt(cellX(2) + 4, rowY(0)), soloOn) << "Piano is silenced under the solo";
    EXPECT_EQ(window.shownAt(cellX(2) + 4, rowY(1)), soloOff);
    // The M column shows whole left of the scroll bar: its cells' right
    // edges look as the S cells' do.
    const InstNavList& list = *nav->list();
    const auto nearRight = [&](int32_t column) {
        return kFormX + list.clientRect().left + list.contentInsets()[0] + list.cellRect(0, column).right - 2;
    };
    EXPECT_LE(nearRight(2) + 2, kFormX + list.clientRect().right);
    EXPECT_EQ(window.shownAt(nearRight(2), rowY(0)), window.shownAt(nearRight(1), rowY(1)));
    EXPECT_EQ(window.shownAt(nearRight(2), rowY(1)), window.shownAt(nearRight(1), rowY(0)));
    // The title label's text colour somewhere on its caption row.
    bool title = false;
    for (int32_t x = kFormX + 4; x < kFormX + 140 && !title; ++x)
        for (int32_t y = kFormY + 4; y < kFormY + 16 && !title; ++y)
            title = window.shownAt(x, y) == 0xffe6e6e6u;
    EXPECT_TRUE(title) << "the title \"Instrument Navigator\" is drawn";

    // Choir dragged to the top of the rack: its row, still the edited one,
    // is drawn first, and the soloed Strings' row last.
    engine().rack().moveChannelOrderEntry(0, 2, 0);
    nav->refresh();
    ASSERT_EQ(names(), (std::vector<std::string>{"Choir", "Piano", "Strings"}));
    ASSERT_TRUE(window.saveScreenshot("instrument_navigator_moved.png", kFormX, kFormY, 300, 240));
    EXPECT_EQ(window.shownAt(cellX(0) + 60, rowY(0)), kSelectedRow);
    EXPECT_NE(window.shownAt(cellX(0) + 60, rowY(2)), kSelectedRow);
    EXPECT_EQ(window.shownAt(cellX(1) + 4, rowY(2)), soloOn);
    EXPECT_EQ(window.shownAt(cellX(1) + 4, rowY(0)), soloOff);
}

TEST_F(NavigatorTest, TheCloseButtonRequestsOrCallsItsHandlerAndHidingClearsTheRequest)
{
    ASSERT_NE(nav->QV::QGL::Form::findControl(InstrumentNavigator::kCloseButton), nullptr);
    const QV::GP::Rect close = nav->QV::QGL::Form::findControl(InstrumentNavigator::kCloseButton)->rect();
    window.click(kFormX + close.left + 4, kFormY + close.top + 4);
    EXPECT_TRUE(nav->closeRequested());
    hostControl->setVisible(false);
    EXPECT_FALSE(nav->closeRequested());
    EXPECT_FALSE(hostControl->isEnabled());
    hostControl->setVisible(true);

    int calls = 0;
    nav->setCloseHandler([](void* owner) { ++*static_cast<int*>(owner); }, &calls);
    window.click(kFormX + close.left + 4, kFormY + close.top + 4);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(nav->closeRequested());
}

} // namespace navtest
