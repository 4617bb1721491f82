// The rack as the program makes it: the main window's form manager with the
// program's panels on the headless window layer, a real engine with
// instruments built from sox tones, and message boxes answered by a script.
// The multi view's file drops into the slots shown at the rows, the walk to
// the next and previous instrument, the switch to the edit view and back
// with single-instrument mode, and the outermost-notice rule; the page
// lists' rows, their drag reordering and the double click that makes a new
// instrument; the header and edit bars.
#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/multi.h"
#include "app/panels/multi_controls.h"
#include "app/engine_dialogs.h"

#include "app/program/program_panels.h"
#include "app/tests/app_test_support.h"

#include "engine/files/file_kinds.h"
#include "engine/files/undo_store.h"
#include "engine/import/foreign_path.h"
#include "engine/import/sample_import_library.h"
#include "engine/import/sample_import_session.h"
#include "engine/patchio/foreign_listing.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_saving.h"

#include "platform/presenter/message_box_presenter.h"

#include "ui/controls/button_menu.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/toolkit_settings.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/file_type.h"
#include "ui/window/window_events.h"

#include "instrument_builder.h"
#include "offline_instrument.h"
#include "path_test_support.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int32_t kSlot = BProgramContainer::kPrograms;

class RackViewTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!zt::haveProgram("sox"))
            GTEST_SKIP() << "sox is not installed";
        zt::startProgramServices();
        // The file groups by which drops are sorted, as the program's start
        // registers them.
        ASSERT_TRUE(QV::GP::registerPredefinedFileTypes());
        registerFileKinds();
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        gPreferences.showReplaceMultiDialog = false;
        gPreferences.z2PMiniView = false;
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        qv::platform::setMessageBoxPresenter(presenter);
        make(true, true, makeProgramPanels);
        manager->quickloadVisible = false;
        manager->requestRelayout(true);
        rack = dynamic_cast<RackContainerForm*>(manager->rack());
        ASSERT_NE(rack, nullptr);
        multi = dynamic_cast<Multi*>(rack->multi());
        ASSERT_NE(multi, nullptr) << "the program's rack hosts the multi view";
        wav = temp.path() / "tone.wav";
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode, 0);
    }
    void TearDown() override
    {
        qv::platform::setMessageBoxPresenter(nullptr);
        FormManagerTest::TearDown();
    }

    BProgram* build(int32_t address, const std::string& name = "Tone", int32_t groups = 1)
    {
        zt::InstrumentRecipe recipe;
        recipe.name = name;
        recipe.zones.push_back({wav});
        std::string error;
        BProgram* program = zt::buildInstrument(*engine, recipe, address, error);
        EXPECT_NE(program, nullptr) << error;
        for (int32_t g = 1; program && g < groups; ++g)
            engine->addGroup(address, -1, false);
        return program;
    }
    // An instrument saved as a file, its slot emptied again.
    fs::path saved(const std::string& name)
    {
        build(63 * kSlot, name);
        const fs::path file = temp.path() / (name + ".zqi");
        EXPECT_EQ(engine->savePatchFile(63, diskPath(file), BPath(), 0, false, -1, false, false, nullptr), 0);
        engine->rack().removeBank(63);
        return file;
    }
    // A rack tall enough for a page of small rows and room below them.
    void tallRack()
    {
        rack->setSize(rack->width(), 1000);
        rack->layout();
        multi->layout();
    }
    // Delivers the queued notices as the tick does.
    void deliver()
    {
        for (int i = 0; i < 20 && manager->editContext().pendingCount() > 0; ++i)
            manager->editContext().deliverPending(true);
    }
    void notifyRack()
    {
        const ChangeRecord whole{-1, 0};
        manager->editContext().queueChange(whole, nullptr);
        deliver();
    }
    std::string nameAt(int32_t address) const
    {
        const BProgram* p = engine->rack().program(address);
        return p && p->name.text() ? p->name.text() : "";
    }
    // A file-list drag of the files to a point of the multi form.
    bool dropFiles(const std::vector<fs::path>& files, int32_t x, int32_t y)
    {
        QV::UIA::FileListClipBoardFormat format;
        for (const fs::path& f : files)
            format.files().push_back(QV::GP::FileName(f.string()));
        auto* object = new QV::UIA::DETAIL::DirectDataObject(format);
        object->addRef();
        QV::UIA::DragDropData drag;
        multi->toWindow(x, y);
        drag.x = x;
        drag.y = y;
        drag.dataObject = object;
        drag.offeredEffects = platform::window::DROPEFFECT_COPY;
        const bool over = multi->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag));
        const bool dropped = over && multi->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag));
        object->release();
        return dropped;
    }
    // The multi form's point inside the row of a slot index on the shown
    // page.
    QV::UIA::Point rowPoint(int32_t slotIndex) const
    {
        const InstList* list = multi->list(multi->currentPage());
        const QV::GP::Rect host = multi->listHost(multi->currentPage())->rect();
        const QV::GP::Rect row = list->rowRect(slotIndex);
        return {host.left + row.left + 20, host.top + row.top - list->scrollOffset().y + 5};
    }
    std::vector<int32_t> order(int32_t page) const
    {
        return {engine->rack().reorderIdx + page * 16, engine->rack().reorderIdx + page * 16 + 16};
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }

    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    RackContainerForm* rack = nullptr;
    Multi* multi = nullptr;
    zt::TempDir temp;
    fs::path wav;
};

// --- The multi view ----------------------------------------------------------------------------------

TEST_F(RackViewTest, TheRackShowsOneRowPerOccupiedSlotOfThePageAndTheTickRebuildsThem)
{
    build(0, "First");
    build(5 * kSlot, "Sixth");
    notifyRack();
    InstList* list = multi->list(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(multi->resourceId(), Multi::kFormId);
    EXPECT_EQ(list->resourceId(), InstList::kFormId) << "the page list of the program's form 140";
    EXPECT_EQ(list->rowCount(), 2);
    ASSERT_NE(list->header(0), nullptr);
    EXPECT_EQ(list->header(0)->id(), 16) << "a large header takes id j + 16";
    EXPECT_EQ(list->header(5)->formId(), InstHeaderForm::kFormId);
    EXPECT_TRUE(multi->listHost(0)->isVisible());
    EXPECT_FALSE(multi->listHost(1)->isVisible());
    // Rows stack in display order, 2 pixels apart.
    EXPECT_EQ(list->rowRect(0).top, 0);
    EXPECT_EQ(list->rowRect(5).top, list->rowRect(0).bottom + 2);
    EXPECT_EQ(list->totalHeight(), list->rowRect(5).bottom);

    // A slot filled behind the view's back shows on the rack's tick once the
    // engine raises its rack-changed flag.
    build(2 * kSlot, "Third");
    EXPECT_EQ(list->header(2), nullptr);
    engine->setParameterFlag(BBank::kMaxAddress + 1, RackContainerForm::kRackChangedFlag);
    rack->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_NE(list->header(2), nullptr);
    // An emptied slot loses its row.
    engine->rack().removeBank(5);
    notifyRack();
    EXPECT_EQ(list->header(5), nullptr);
    EXPECT_EQ(list->rowCount(), 2);
}

TEST_F(RackViewTest, DroppedFilesLoadIntoTheSlotShownAtTheRowAndTheSlotsAfterIt)
{
    const fs::path a = saved("Alpha");
    const fs::path b = saved("Beta");
    // Page 2 (slots 32 to 47) in reversed display order: the third row shows
    // slot index 13.
    for (int32_t j = 0; j < 16; ++j)
        engine->rack().reorderIdx[32 + j] = 15 - j;
    engine->rack().normalizeRackOrder();
    for (int32_t j : {15, 14, 13})
        build((32 + j) * kSlot, "Row");
    multi->showPage(2);
    notifyRack();
    const QV::UIA::Point third = rowPoint(13);
    int32_t slot = -1;
    ASSERT_TRUE(multi->slotAt(third.x, third.y, slot));
    EXPECT_EQ(slot, 45);
    gPreferences.disableUndo = true;
    ASSERT_TRUE(dropFiles({a, b}, third.x, third.y));
    EXPECT_EQ(nameAt(45 * kSlot), "Alpha");
    EXPECT_EQ(nameAt(46 * kSlot), "Beta") << "the next slot number, not the next row";
    EXPECT_EQ(nameAt(47 * kSlot), "Row");

    // Below the rows: the page's first free slot.
    notifyRack();
    const QV::GP::Rect host = multi->listHost(2)->rect();
    const int32_t below = host.top + multi->list(2)->totalHeight() + 20;
    ASSERT_TRUE(multi->slotAt(host.left + 50, below, slot));
    EXPECT_EQ(slot, -1);
    ASSERT_TRUE(dropFiles({a}, host.left + 50, below));
    EXPECT_EQ(nameAt(32 * kSlot), "Alpha");

    // A full page refuses a drop below its rows (small rows in a tall rack
    // leave room there); outside the list nothing is taken.
    for (int32_t s = 32; s < 48; ++s)
        if (!engine->hasInstrument(s * kSlot))
            build(s * kSlot, "Filler");
    notifyRack();
    multi->setMinimisedForPage(true);
    tallRack();
    const int32_t empty = multi->listHost(2)->rect().top + multi->list(2)->totalHeight() + 20;
    ASSERT_TRUE(multi->slotAt(host.left + 50, empty, slot));
    EXPECT_EQ(slot, -1);
    EXPECT_FALSE(dropFiles({b}, host.left + 50, empty));
    EXPECT_FALSE(dropFiles({b}, 2, 2)) << "the header bar is no drop place";
}

// Files dropped on the rack's last slots take one slot each up to the last:
// those left over are told of once, where they went unloaded without a
// word; the slots at the rack's start are not touched.
TEST_F(RackViewTest, InstrumentsDroppedPastTheRacksLastSlotAreToldOfOnce)
{
    const fs::path a = saved("Alpha");
    const fs::path b = saved("Beta");
    const fs::path c = saved("Gamma");
    for (int32_t s = 48; s < 64; ++s)
        build(s * kSlot, "Row");
    build(0, "First");
    multi->showPage(3);
    notifyRack();
    // Small rows in a tall rack: the page's last rows are in view.
    multi->setMinimisedForPage(true);
    tallRack();
    gPreferences.disableUndo = true;
    const struct {
        std::vector<fs::path> files;
        std::vector<std::string> names;
        std::size_t boxes;
    } cases[] = {{{a, b}, {"Alpha", "Beta"}, 0}, {{a, b, c}, {"Alpha", "Beta"}, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.files.size());
        for (int32_t s : {62, 63})
            build(s * kSlot, "Row");
        notifyRack();
        const std::size_t before = boxTexts().size();
        const QV::UIA::Point row = rowPoint(14);
        ASSERT_TRUE(dropFiles(k.files, row.x, row.y));
        EXPECT_EQ(nameAt(62 * kSlot), k.names[0]);
        EXPECT_EQ(nameAt(63 * kSlot), k.names[1]);
        EXPECT_EQ(nameAt(0), "First") << "no slot at the rack's start is taken";
        const std::vector<std::string> texts = boxTexts();
        ASSERT_EQ(texts.size(), before + k.boxes);
        if (k.boxes > 0)
            EXPECT_EQ(texts.back(), "no free instrument slots available!");
    }
}

// Instruments dropped together whose samples are gone ask once: the drop
// stops after the first file that showed the "Content Missing" dialog,
// whatever the answer, instead of asking again for every file after it.
TEST_F(RackViewTest, ADropOfInstrumentsWithMissingSamplesAsksOnceAndStopsThere)
{
    const fs::path a = saved("Alpha");
    const fs::path b = saved("Beta");
    const fs::path c = saved("Gamma");
    fs::remove(wav);
    auto dialogs = std::make_unique<ZantrelEngineDialogs>();
    int32_t asked = 0;
    int32_t answer = BEngineDialogs::kCancelLoad;
    dialogs->setContentMissingDialog([&](QV::UIA::WindowBase*, const BPath&, SER::UnresolvedFileSet&, const char*) {
        ++asked;
        return answer;
    });
    engine->setEngineDialogs(std::move(dialogs));
    notifyRack();
    const QV::GP::Rect host = multi->listHost(0)->rect();
    const QV::UIA::Point below{host.left + 50, host.top + multi->list(0)->totalHeight() + 20};
    ASSERT_TRUE(dropFiles({a, b, c}, below.x, below.y));
    EXPECT_EQ(asked, 1) << "Abort Loading ends the drop";
    for (int32_t slot = 0; slot < 3; ++slot)
        EXPECT_FALSE(engine->hasInstrument(slot * kSlot)) << slot;

    // Skip Missing loads the first without its samples, and the drop stops
    // there too.
    answer = BEngineDialogs::kContinue;
    notifyRack();
    ASSERT_TRUE(dropFiles({a, b, c}, below.x, below.y));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(nameAt(0), "Alpha");
    EXPECT_FALSE(engine->hasInstrument(kSlot));
    EXPECT_FALSE(engine->hasInstrument(2 * kSlot));
}

// A damaged sample dropped on a row: the sample loader's question is the one
// box the user sees, and the row's instrument comes back with the undo
// steps the user had made on it.
TEST_F(RackViewTest, ADamagedSampleDroppedOnARowSaysWhyOnceAndTheRowKeepsItsInstrumentAndUndoSteps)
{
    gPreferences.disableUndo = false;
    BProgram* kept = build(0, "Kept");
    ASSERT_NE(kept, nullptr);
    engine->startUndoHistory(0);
    engine->instrumentChanged(0, 0, 1, 0);
    engine->setInstrumentChanged(0, true, false);
    ASSERT_EQ(engine->undoStore()->undoStepCount(0), 1);
    const fs::path damaged = temp.path() / "damaged.wav";
    zt::writeFile(damaged, std::string("RIFF but not really"));
    notifyRack();
    const QV::UIA::Point row = rowPoint(0);
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::yes));
    EXPECT_TRUE(dropFiles({damaged}, row.x, row.y));
    const std::vector<std::string> texts = boxTexts();
    ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts.front(), "ERROR: could not load sample (unsupported format)\n\ndamaged.wav\n\nContinue loading?");
    EXPECT_EQ(engine->rack().program(0), kept);
    EXPECT_EQ(engine->undoStore()->undoStepCount(0), 1);
}

TEST_F(RackViewTest, AMultiDropLoadsOnlyTheMultiBanksGiveWayToInstrumentsAndSamplesMakeOneInstrument)
{
    const fs::path a = saved("Alpha");
    build(0, "InMulti");
    const fs::path multiFile = temp.path() / "set.zqm";
    ASSERT_EQ(SavePatch(*engine, -1, -1, diskPath(multiFile), BPath(), 0, false, true, -1, false, false, nullptr),
              0);
    engine->rack().removeBank(0);
    notifyRack();
    const QV::GP::Rect host = multi->listHost(0)->rect();
    ASSERT_TRUE(dropFiles({a, multiFile}, host.left + 50, host.top + 10));
    EXPECT_EQ(nameAt(0), "InMulti") << "the multi alone loads";
    EXPECT_FALSE(engine->hasInstrument(kSlot));

    // A bank beside an instrument: only the instrument loads (the bank file
    // is never opened, so it need hold nothing).
    const fs::path bank = temp.path() / "kit.zqb";
    zt::writeFile(bank, "not read");
    notifyRack();
    ASSERT_TRUE(dropFiles({bank, a}, host.left + 50, multi->list(0)->totalHeight() + host.top + 20));
    EXPECT_EQ(nameAt(kSlot), "Alpha");
    EXPECT_EQ(engine->rack().slot(2)->kind(), BProgramContainer::kEmpty);
    EXPECT_TRUE(boxTexts().empty()) << "nothing was reported";

    // Audio files alone: one instrument of all of them in the target slot.
    const fs::path second = temp.path() / "second.wav";
    fs::copy_file(wav, second);
    notifyRack();
    ASSERT_TRUE(dropFiles({wav, second}, host.left + 50, multi->list(0)->totalHeight() + host.top + 20));
    const BProgram* made = engine->rack().program(2 * kSlot);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->zoneCount(), 2);
    EXPECT_EQ(engine->rack().slot(3)->kind(), BProgramContainer::kEmpty);

    // One audio file: its zone plays on the options' default root key.
    gPreferences.defaultRootKey = 48;
    notifyRack();
    ASSERT_TRUE(dropFiles({wav}, host.left + 50, multi->list(0)->totalHeight() + host.top + 20));
    const BProgram* single = engine->rack().program(3 * kSlot);
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(single->zoneCount(), 1);
    EXPECT_EQ(single->zone(0)->rootKey, 48);
}

// Items of another sampler's file dragged from the files tab together (the
// samples an SFZ file lists, as a SoundFont's presets are) load one at a
// time into a slot each, not the first alone.
TEST_F(RackViewTest, ItemsOfAnotherSamplersFileDroppedTogetherTakeASlotEach)
{
    setSampleImportLibraryPath(MORVEX64_LIBRARY_PATH);
    LoadSampleImportLibrary();
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << MORVEX64_LIBRARY_PATH;
    for (const char* name : {"low.wav", "high.wav"})
        fs::copy_file(wav, temp.path() / name);
    const fs::path sfz = temp.path() / "Pair.sfz";
    zt::writeFile(sfz, std::string("<region> sample=low.wav lokey=0 hikey=59\n<region> sample=high.wav lokey=60\n"));
    MorvexWrapperData file;
    ASSERT_TRUE(diskPath(sfz).isForeignSamplerFile(file));
    BPath source;
    source.setForeignPath(file);
    std::vector<ForeignListEntry> entries(2);
    ASSERT_EQ(listForeignFolderContents(*engine, source, entries.data(), 2), 2);
    std::vector<BrowserDragPath> records;
    for (const ForeignListEntry& entry : entries)
        records.push_back({entry.path, 7});
    BrowserListDropData payload(BrowserListDropData::kFromFiles);
    payload.setPaths({&records[0], &records[1]});
    platform::window::ComPtr<platform::window::DataObject> items(
        new QV::UIA::DETAIL::DirectDataObject(QV::UIA::InternalClipBoardFormat(&payload, nullptr)));
    QV::UIA::DragDropData drag;
    const QV::GP::Rect host = multi->listHost(0)->rect();
    drag.x = host.left + 50;
    drag.y = host.top + 20;
    multi->toWindow(drag.x, drag.y);
    drag.dataObject = items.get();
    drag.offeredEffects = platform::window::DROPEFFECT_COPY;
    notifyRack();
    ASSERT_TRUE(multi->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag)));
    ASSERT_TRUE(multi->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag)));
    UnloadSampleImportLibrary();
    setSampleImportLibraryPath("");
    EXPECT_EQ(nameAt(0), "low");
    EXPECT_EQ(nameAt(kSlot), "high");
    EXPECT_TRUE(boxTexts().empty());
}

TEST_F(RackViewTest, TheNextAndPreviousInstrumentFollowTheDisplayOrderAcrossPages)
{
    build(3 * kSlot, "Three");
    build(20 * kSlot, "Twenty");
    engine->setCurrentInstrument(3 * kSlot);
    engine->guiState.selectedSlot = 3;
    multi->showPage(0);
    multi->editAdjacentInstrument(true);
    EXPECT_EQ(engine->rack().currentInstrument(), 20 * kSlot);
    EXPECT_EQ(multi->currentPage(), 1);
    EXPECT_EQ(engine->guiState.currentPage, 1);
    // The edited slot's selection (the navigator's row, the keys' target)
    // goes along; no selection stays none.
    EXPECT_EQ(engine->guiState.selectedSlot, 20);
    engine->guiState.selectedSlot = -1;
    multi->editAdjacentInstrument(true);
    EXPECT_EQ(engine->rack().currentInstrument(), 3 * kSlot);
    EXPECT_EQ(engine->guiState.selectedSlot, -1);
    // Back from 3 the walk wraps through page 3 and reaches 20.
    engine->setCurrentInstrument(3 * kSlot);
    multi->showPage(0);
    multi->editAdjacentInstrument(false);
    EXPECT_EQ(engine->rack().currentInstrument(), 20 * kSlot);
    EXPECT_EQ(multi->currentPage(), 1);
    // Alone in the rack, or with nothing edited, nothing changes.
    engine->rack().removeBank(3);
    multi->editAdjacentInstrument(true);
    EXPECT_EQ(engine->rack().currentInstrument(), 20 * kSlot);
    engine->setCurrentInstrument(-1);
    multi->editAdjacentInstrument(true);
    EXPECT_EQ(engine->rack().currentInstrument(), -1);
}

// The orange frame marks the rack's selected slot: when the selection
// moves on or ends (the navigator ends editing with none), the header
// that had it loses it at its next refresh.
TEST_F(RackViewTest, TheSelectionFrameFollowsTheSelectedSlot)
{
    build(0, "One");
    build(1 * kSlot, "Two");
    notifyRack();
    InstList* list = multi->list(0);
    ASSERT_TRUE(list && list->header(0) && list->header(1));
    InstHeaderBase* one = list->header(0)->panel();
    InstHeaderBase* two = list->header(1)->panel();
    ASSERT_TRUE(one && two);
    const auto select = [&](int32_t slot) {
        engine->guiState.selectedSlot = slot;
        for (const int32_t address : {0, kSlot}) {
            const ChangeRecord record{address, 0};
            manager->editContext().queueChange(record, nullptr);
        }
        deliver();
    };
    select(1);
    EXPECT_FALSE(one->frameVisible());
    EXPECT_TRUE(two->frameVisible());
    select(0);
    EXPECT_TRUE(one->frameVisible());
    EXPECT_FALSE(two->frameVisible());
    select(-1);
    EXPECT_FALSE(one->frameVisible()) << "no selection, no frame";
    EXPECT_FALSE(two->frameVisible());
}

TEST_F(RackViewTest, TheEditViewSwitchesSingleInstrumentModeOffAndLeavingItSwitchesItOnAgain)
{
    build(0, "Solo");
    notifyRack();
    engine->guiState.selectedSlot = 0;
    manager->setMiniView(true);
    ASSERT_TRUE(multi->singleInstrumentMode());
    EXPECT_TRUE(multi->list(0)->singleRowMode());
    engine->setCurrentInstrument(0);
    notifyRack();
    EXPECT_TRUE(multi->editMode());
    EXPECT_FALSE(multi->singleInstrumentMode());
    EXPECT_FALSE(manager->miniView());
    EXPECT_TRUE(multi->rememberedSingleInstrumentMode());
    EXPECT_TRUE(multi->editBarHost()->isVisible());
    EXPECT_FALSE(multi->headerBarHost()->isVisible());
    EXPECT_FALSE(multi->listHost(0)->isVisible());

    engine->setCurrentInstrument(-1);
    notifyRack();
    EXPECT_FALSE(multi->editMode());
    EXPECT_TRUE(manager->miniView());
    EXPECT_TRUE(multi->singleInstrumentMode());
    EXPECT_FALSE(multi->rememberedSingleInstrumentMode());
    EXPECT_TRUE(multi->listHost(0)->isVisible());
}

TEST_F(RackViewTest, OnlyTheOutermostNoticeSwitchesViewsAndShowPageKeepsToFourPages)
{
    build(0, "Edited");
    notifyRack();
    engine->setCurrentInstrument(0);
    // A notice for the rack arriving while another is delivered.
    const ChangeRecord other{0, 0};
    const ChangeRecord whole{-1, 0};
    multi->onChange(other, Multi::kSwitchChannel);
    multi->onChange(whole, Multi::kSwitchChannel);
    EXPECT_FALSE(multi->editMode()) << "a nested notice does not switch views";
    multi->onChange(whole, Multi::kEndChannel);
    multi->onChange(other, Multi::kEndChannel);
    EXPECT_EQ(multi->noticeDepth(), 0);
    multi->onChange(whole, Multi::kSwitchChannel);
    EXPECT_TRUE(multi->editMode());
    multi->onChange(whole, Multi::kEndChannel);

    engine->setCurrentInstrument(-1);
    notifyRack();
    multi->showPage(2);
    multi->showPage(4);
    multi->showPage(-1);
    EXPECT_EQ(multi->currentPage(), 2);
    EXPECT_EQ(engine->guiState.currentPage, 2);
}

// --- The page lists ------------------------------------------------------------------------------------

TEST_F(RackViewTest, DraggingARowMovesItsSlotInTheDisplayOrderWhichStaysAPermutation)
{
    for (int32_t j = 0; j < 8; ++j)
        build(j * kSlot, "Row" + std::to_string(j));
    notifyRack();
    InstList* list = multi->list(0);
    const auto drag = [&](int32_t fromPosition, int32_t beforePosition, int32_t dy) {
        const std::vector<int32_t> now = order(0);
        const int32_t slot = int32_t(std::find(now.begin(), now.end(), fromPosition) - now.begin());
        const int32_t target = int32_t(std::find(now.begin(), now.end(), beforePosition) - now.begin());
        const QV::GP::Rect from = list->rowRect(slot);
        auto press = qgl_test::button(300, from.top + 5, QV::UIA::kMousePress);
        list->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        QV::UIA::MouseEventData move{300, from.top + 5 + dy, 0};
        list->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
        // The old place closes over the ticks before the drop counts.
        for (int i = 0; i < 8; ++i)
            list->handleEvent(QV::QGL::kTimerTickEvent, 0);
        const int32_t y = list->rowRect(target).top + 2;
        QV::UIA::MouseEventData over{300, y, 0};
        list->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&over));
        auto release = qgl_test::button(300, y, QV::UIA::kMouseRelease);
        list->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
        for (int i = 0; i < 8; ++i)
            list->handleEvent(QV::QGL::kTimerTickEvent, 0);
        return slot;
    };
    const auto isPermutation = [&] {
        std::vector<int32_t> sorted = order(0);
        std::sort(sorted.begin(), sorted.end());
        for (int32_t i = 0; i < 16; ++i)
            if (sorted[std::size_t(i)] != i)
                return false;
        return true;
    };
    const int32_t moved = drag(2, 5, 8);
    EXPECT_EQ(order(0)[std::size_t(moved)], 4) << "before position 5 is position 4";
    EXPECT_TRUE(isPermutation());
    const int32_t back = drag(5, 2, -8);
    EXPECT_EQ(order(0)[std::size_t(back)], 2);
    EXPECT_TRUE(isPermutation());
    EXPECT_EQ(list->draggedSlot(), InstList::kIdle);

    // Under 5 pixels nothing moves.
    const std::vector<int32_t> before = order(0);
    drag(1, 6, 4);
    EXPECT_EQ(order(0), before);
    // Out of range: ignored.
    list->moveRow(16, 0);
    list->moveRow(0, 17);
    EXPECT_EQ(order(0), before);

    // An order read from a file that repeats positions is repaired before
    // the rows use it.
    std::fill(engine->rack().reorderIdx, engine->rack().reorderIdx + 16, 3);
    engine->rack().reorderIdx[4] = 40;
    list->layoutRows();
    EXPECT_TRUE(isPermutation());
}

TEST_F(RackViewTest, ADragReleasedOutsideTheListStillEndsThere)
{
    for (int32_t j = 0; j < 3; ++j)
        build(j * kSlot, "Row" + std::to_string(j));
    notifyRack();
    InstList* list = multi->list(0);
    // Through the window, as the pointer goes: a press on the first row, a
    // move down, and the release above the list, over the header bar.
    const QV::GP::Rect row = list->toWindow(list->rowRect(0));
    auto press = qgl_test::button(row.left + 300, row.top + 5, QV::UIA::kMousePress);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    ASSERT_EQ(list->draggedSlot(), InstList::kArmed);
    qgl_test::moveTo(*manager, row.left + 300, row.top + 30);
    ASSERT_EQ(list->draggedSlot(), 0);
    EXPECT_TRUE(list->rowDragged(0));
    const QV::GP::Rect bar = multi->toWindow(multi->headerBarHost()->rect());
    qgl_test::moveTo(*manager, bar.left + 30, bar.top + 10);
    auto release = qgl_test::button(bar.left + 30, bar.top + 10, QV::UIA::kMouseRelease);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    EXPECT_EQ(list->draggedSlot(), InstList::kIdle);
    for (int i = 0; i < 8; ++i)
        list->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_FALSE(list->rowDragged(0)) << "the row shows again";
    EXPECT_TRUE(list->header(0)->isVisible());
}

TEST_F(RackViewTest, OneRowOrSingleRowModeNeverDragsAndADoubleClickBelowTheRowsMakesAnInstrument)
{
    build(0, "Only");
    notifyRack();
    InstList* list = multi->list(0);
    const QV::GP::Rect row = list->rowRect(0);
    auto press = qgl_test::button(300, row.top + 5, QV::UIA::kMousePress);
    list->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    QV::UIA::MouseEventData move{300, row.top + 40, 0};
    list->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    EXPECT_LT(list->draggedSlot(), 0) << "one row never drags";
    auto release = qgl_test::button(300, row.top + 40, QV::UIA::kMouseRelease);
    list->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));

    build(kSlot, "Second");
    notifyRack();
    list->setSingleRowMode(true);
    list->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    list->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    EXPECT_LT(list->draggedSlot(), 0) << "single-row mode never drags";
    list->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    list->setSingleRowMode(false);

    // A double click below the rows of a full page 3: the first free slot
    // from there on wraps to page 0, which then shows.
    for (int32_t s = 48; s < 64; ++s)
        build(s * kSlot, "Filler");
    multi->showPage(3);
    notifyRack();
    multi->setMinimisedForPage(true);
    tallRack();
    InstList* last = multi->list(3);
    auto onRow = qgl_test::button(300, last->rowRect(1).top + 3, QV::UIA::kMouseDoubleClick);
    last->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&onRow));
    EXPECT_FALSE(engine->hasInstrument(2 * kSlot)) << "a double click on a row makes nothing";
    auto empty = qgl_test::button(300, last->totalHeight() + 10, QV::UIA::kMouseDoubleClick);
    last->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&empty));
    EXPECT_TRUE(engine->hasInstrument(2 * kSlot));
    EXPECT_EQ(nameAt(2 * kSlot), "New (default)");
    deliver();
    EXPECT_EQ(multi->currentPage(), 0);
}

TEST_F(RackViewTest, SingleRowModeShowsTheSelectedSlotAloneAndMinimisingKeepsTheLargeHeader)
{
    build(0, "A");
    build(4 * kSlot, "B");
    notifyRack();
    InstList* list = multi->list(0);
    engine->guiState.selectedSlot = 4;
    list->setSingleRowMode(true);
    list->rebuildRows(manager->editContext());
    list->layoutRows();
    EXPECT_FALSE(list->header(0)->isVisible());
    EXPECT_TRUE(list->header(4)->isVisible());
    EXPECT_EQ(list->header(4)->rect().top, 0);
    EXPECT_EQ(list->totalHeight(), list->header(4)->rect().height());
    EXPECT_EQ(list->contentSize().y, list->header(4)->rect().height());
    list->setSingleRowMode(false);

    InstHeaderBaseSFC* large = list->header(4);
    ASSERT_EQ(large->id(), 4 + 16);
    multi->setMinimisedForPage(true);
    ASSERT_NE(list->header(4), nullptr);
    EXPECT_EQ(list->header(4)->id(), 4) << "the small header";
    EXPECT_EQ(list->header(4)->formId(), InstHeaderSmall::kFormId);
    EXPECT_FALSE(large->isVisible()) << "the large one waits hidden";
    multi->setMinimisedForPage(false);
    EXPECT_EQ(list->header(4), large) << "the same large header control comes back";
    EXPECT_TRUE(large->isVisible());
}

// --- The bars ------------------------------------------------------------------------------------------

TEST_F(RackViewTest, TheEditBarNamesOneSeveralOrAllEditedGroupsAndHandlesUndoKeysAndEsc)
{
    BProgram* program = build(0, "Groups", 3);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->groupCount(), 3);
    notifyRack();
    engine->setCurrentInstrument(0);
    notifyRack();
    ASSERT_TRUE(multi->editMode());
    MultiControlsEditForm* bar = multi->editBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->groupsLabel(), nullptr);
    const auto mark = [&](std::vector<bool> marks) {
        for (int32_t g = 0; g < program->groupCount(); ++g)
            program->group(g)->selectedForEdit = marks[std::size_t(g)];
        bar->rebuildGroupMenu();
    };
    mark({true, true, false});
    EXPECT_EQ(bar->groupsLabel()->text(), "Multiple");
    EXPECT_EQ(bar->groupsLabel()->fontId(), MultiControlsEditForm::kSeveralFont);
    EXPECT_EQ(bar->editAllSwitch()->value(), 0);
    mark({true, true, true});
    EXPECT_EQ(bar->groupsLabel()->text(), "All");
    EXPECT_EQ(bar->editAllSwitch()->value(), 1);
    mark({true, false, false});
    EXPECT_EQ(bar->groupsLabel()->text(), "Group");
    EXPECT_EQ(bar->groupsLabel()->fontId(), MultiControlsEditForm::kOneFont);
    EXPECT_EQ(bar->groupMenu()->model().itemCount(), 3);
    // One group, marked: "Group" with edit-all on; two of two: "All".
    for (const auto& [groups, label] : {std::pair{1, "Group"}, std::pair{2, "All"}}) {
        BProgram* other = build(kSlot, "Fewer", groups);
        ASSERT_NE(other, nullptr);
        for (int32_t g = 0; g < other->groupCount(); ++g)
            other->group(g)->selectedForEdit = true;
        engine->setCurrentInstrument(kSlot);
        bar->rebuildGroupMenu();
        EXPECT_EQ(bar->groupsLabel()->text(), label) << groups;
        EXPECT_EQ(bar->editAllSwitch()->value(), 1) << groups;
    }
    // An instrument without groups: the button names none, not the group
    // of the instrument edited before.
    ASSERT_FALSE(bar->groupMenu()->text().empty());
    engine->rack().removeInstrument(kSlot);
    BProgram* bare = engine->rack().createInstrument(kSlot);
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(bare->groupCount(), 0);
    engine->setCurrentInstrument(kSlot);
    bar->rebuildGroupMenu();
    EXPECT_EQ(bar->groupMenu()->text(), "");
    EXPECT_EQ(bar->groupMenu()->model().itemCount(), 0);
    EXPECT_EQ(bar->editAllSwitch()->value(), 0);
    engine->setCurrentInstrument(0);
    bar->setEditAllGroups(true);
    EXPECT_TRUE(program->group(2)->selectedForEdit);
    bar->selectEditedGroup(1);
    EXPECT_EQ(program->editor.activeGroupIdx, 1);
    EXPECT_FALSE(program->group(0)->selectedForEdit);

    // Ctrl+Z with undo switched off offers to switch it on and undoes
    // nothing.
    gPreferences.disableUndo = true;
    presenter->script({qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no)});
    const std::size_t boxes = presenter->shown().size();
    manager->editContext().deliverPending(true);
    QV::UIA::KeyEventData z{QV::UIA::KeyCode::ModCtrl | 'Z', -1, true};
    EXPECT_TRUE(bar->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&z)));
    ASSERT_EQ(presenter->shown().size(), boxes + 1);
    EXPECT_EQ(presenter->shown().back().text, MultiControlsEditForm::kUndoOffer);
    EXPECT_EQ(manager->editContext().pendingCount(), 0u);
    EXPECT_EQ(manager->options, 0) << "No opens nothing";
    // Yes opens the options dialog at its handling page, whatever page was
    // seen last.
    gPreferences.idxCurOptionPane = 1;
    presenter->script({qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::yes)});
    EXPECT_TRUE(bar->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&z)));
    EXPECT_EQ(manager->options, 1);
    EXPECT_EQ(gPreferences.idxCurOptionPane, 2);
    // The redo list that chose nothing queues nothing.
    bar->stepUndo(0);
    EXPECT_EQ(manager->editContext().pendingCount(), 0u);

    // Undo turned on from that offer: the wide buttons still standing undo and redo.
    gPreferences.disableUndo = false;
    engine->startUndoHistory(0);
    const std::string before = program->group(0)->name;
    program->group(0)->name = "Renamed";
    engine->instrumentChanged(0, 0, 0, 0);
    bar->onControlEvent(MultiControlsEditForm::kWideUndo, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(engine->rack().program(0)->group(0)->name, before);
    bar->onControlEvent(MultiControlsEditForm::kWideRedo, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(engine->rack().program(0)->group(0)->name, "Renamed");
    program = engine->rack().program(0);
    // The options' notice for everything (as their undo switch sends it)
    // swaps the wide buttons for the small ones at once, and back.
    for (const bool off : {false, true}) {
        gPreferences.disableUndo = off;
        manager->editContext().queueChange({-1, 0}, nullptr);
        deliver();
        SCOPED_TRACE(off);
        for (const int32_t id : {MultiControlsEditForm::kWideUndo, MultiControlsEditForm::kWideRedo}) {
            EXPECT_EQ(bar->findControl(id)->isVisible(), off) << id;
            EXPECT_EQ(bar->findControl(id)->isEnabled(), off) << id;
        }
        EXPECT_EQ(bar->findControl(MultiControlsEditForm::kUndo)->isEnabled(), !off);
    }

    // Esc while a popup menu is open stays in the edit view; without one it
    // ends editing.
    QV::QGL::PopupMenu menu;
    QV::QGL::toolkitSettings().openPopupMenu = &menu;
    QV::UIA::KeyEventData esc{QV::UIA::KeyCode::Esc, -1, true};
    bar->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&esc));
    QV::QGL::toolkitSettings().openPopupMenu = nullptr;
    deliver();
    EXPECT_EQ(engine->rack().currentInstrument(), 0);
    EXPECT_TRUE(multi->editMode());
    // The user's Esc comes through the window's form manager, which gives
    // keys to its top-level forms; the rack passes it down to the bar.
    manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&esc), 0);
    deliver();
    EXPECT_EQ(engine->rack().currentInstrument(), -1);
    EXPECT_FALSE(multi->editMode());
}

// The edit bar's undo and redo give the instrument a state its file may not
// hold: after either, the instrument counts as changed, so quitting (or
// closing its slot) asks before that state is lost. Saved first, so the
// instrument starts with nothing unsaved.
TEST_F(RackViewTest, AnUndoOrRedoFromTheEditBarLeavesTheInstrumentChangedSoQuittingAsks)
{
    gPreferences.disableUndo = false;
    ASSERT_NE(build(0, "Piano"), nullptr);
    notifyRack();
    engine->setCurrentInstrument(0);
    notifyRack();
    MultiControlsEditForm* bar = multi->editBar();
    ASSERT_NE(bar, nullptr);
    engine->startUndoHistory(0);
    engine->rack().program(0)->group(0)->name = "Renamed";
    engine->instrumentChanged(0, 0, 0, 0);
    const fs::path file = temp.path() / "Piano.zqi";
    for (const auto& [id, name] :
         {std::pair{MultiControlsEditForm::kUndo, "undo"}, std::pair{MultiControlsEditForm::kRedo, "redo"}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(engine->savePatchFile(0, diskPath(file), BPath(), 0, false, -1, false, false, nullptr), 0);
        ASSERT_FALSE(engine->rack().program(0)->unsavedChanges) << "the save leaves nothing unsaved";
        const std::string before = engine->rack().program(0)->group(0)->name;
        bar->onControlEvent(id, QV::QGL::kValueChangedEvent, 0);
        ASSERT_NE(engine->rack().program(0)->group(0)->name, before) << "the step was taken";
        EXPECT_TRUE(engine->rack().program(0)->unsavedChanges);
        const std::size_t boxes = presenter->shown().size();
        presenter->script(qv::platform::HeadlessPresenter::Action::enter()); // No is the default
        EXPECT_FALSE(manager->confirmQuit());
        ASSERT_EQ(presenter->shown().size(), boxes + 1);
        EXPECT_EQ(presenter->shown().back().text, "Really quit? (changes will be lost)");
    }
}

TEST_F(RackViewTest, ThePageButtonsShowTheirPageAndThePreviousMultiWithoutOneDoesNothing)
{
    MultiControlsNonEditForm* bar = multi->headerBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->pageSwitch(2), nullptr);
    bar->onControlEvent(17, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(multi->currentPage(), 2);
    EXPECT_EQ(engine->guiState.currentPage, 2) << "slots 32 to 47";
    EXPECT_TRUE(multi->listHost(2)->isVisible());
    EXPECT_FALSE(multi->listHost(0)->isVisible());
    for (int32_t page = 0; page < 4; ++page) {
        EXPECT_EQ(bar->pageSwitch(page)->value(), page == 2 ? 1 : 0) << page;
        EXPECT_EQ(bar->pageSwitch(page)->fontId(), page == 2 ? 15 : 64) << page;
    }
    deliver();
    ASSERT_TRUE(engine->rack().saveSettings.path.isEmpty());
    bar->loadAdjacentMulti(false);
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_EQ(manager->editContext().pendingCount(), 0u);
}

// Two multis saved side by side in one folder: with the second one in the
// rack, "<" loads the first and ">" the second again.
TEST_F(RackViewTest, ThePreviousAndNextMultiButtonsLoadTheFolderNeighbours)
{
    MultiControlsNonEditForm* bar = multi->headerBar();
    ASSERT_NE(bar, nullptr);
    for (const std::string name : {"Alpha", "Beta"}) {
        if (engine->rack().program(0))
            engine->rack().removeInstrument(0);
        build(0, name + " tone");
        engine->setMultiName(name.c_str());
        ASSERT_EQ(engine->savePatchFile(-1, diskPath(temp.path() / (name + ".zqm")), BPath(), 0, false, -1, false,
                                        false, nullptr),
                  0);
    }
    notifyRack();
    const auto shown = [&] {
        const BProgram* p = engine->rack().program(0);
        return std::string(engine->rack().name.text() ? engine->rack().name.text() : "") + "/" +
               (p && p->name.text() ? p->name.text() : "");
    };
    ASSERT_EQ(shown(), "Beta/Beta tone");
    bar->onControlEvent(MultiControlsNonEditForm::kPreviousMulti, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(shown(), "Alpha/Alpha tone");
    EXPECT_TRUE(boxTexts().empty());
    EXPECT_TRUE(manager->editContext().hasPending({-1, 0}));
    // The loaded multi lives in that folder too: ">" goes back.
    bar->onControlEvent(MultiControlsNonEditForm::kNextMulti, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(shown(), "Beta/Beta tone");
}

// The small-headers switch "m" shows the page as the slots are, so that a
// page whose headers are all small (as a loaded multi may have them) is made
// large again by one click.
TEST_F(RackViewTest, TheSmallHeadersSwitchShowsThePageAsItIsAndOneClickUndoesIt)
{
    build(0, "A");
    build(3 * kSlot, "B");
    engine->rack().slot(0)->smallRackUnit = true;
    notifyRack();
    MultiControlsNonEditForm* bar = multi->headerBar();
    ASSERT_NE(bar, nullptr);
    auto* small = dynamic_cast<QV::QGL::SwitchControl*>(bar->findControl(MultiControlsNonEditForm::kSmallHeaders));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->value(), 0) << "one header of the page is large";

    engine->rack().slot(3)->smallRackUnit = true;
    notifyRack();
    EXPECT_EQ(small->value(), 1);
    EXPECT_EQ(small->fontId(), 15);

    small->setValue(0); // the user's click
    bar->onControlEvent(MultiControlsNonEditForm::kSmallHeaders, QV::QGL::kValueChangedEvent, 0);
    notifyRack();
    EXPECT_FALSE(engine->rack().slot(0)->smallRackUnit);
    EXPECT_FALSE(engine->rack().slot(3)->smallRackUnit);
    EXPECT_EQ(small->value(), 0);
    EXPECT_EQ(small->fontId(), 64);
}

} // namespace
