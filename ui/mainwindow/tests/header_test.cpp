// The main header as the program makes it, on a real engine with a scripted
// message box: the file menu built as it opens and its picks, the view
// toggles by key, and the meters on the update tick.
#include "ui/mainwindow/header.h"

#include "app/batch_dialogs.h"
#include "app/engine_dialogs.h"
#include "app/panels/rack_container.h"
#include "app/program/program_panels.h"
#include "app/tests/dialog_script.h"
#include "app/tests/app_test_support.h"
#include "app/tests/file_dialog_script.h"
#include "testsupport/instrument_builder/instrument_builder.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include "engine/import/foreign_path.h"
#include "engine/model/bank.h"

#include "platform/presenter/message_box_presenter.h"

#include "ui/controls/button_menu.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using qv::platform::BoxButton;
using qv::platform::HeadlessPresenter;

// The real operations, with the changes of the rack recorded and the
// meters' readings set by the test.
class RecordingOps : public MainWindowEngineOps {
public:
    // The engine comes as a function rather than a pointer. The fixture's lambda captures the
    // fixture and reads its engine pointer when called, so this object can be built as a plain
    // member before SetUp has run.
    explicit RecordingOps(std::function<BEngine*()> engine) : real(std::move(engine)) {}
    bool takeStatusMessage(std::string& text) override { return real.takeStatusMessage(text); }
    int32_t editedInstrument() override { return real.editedInstrument(); }
    int32_t selectedSlot() override { return real.selectedSlot(); }
    int32_t currentSlot() override { return real.currentSlot(); }
    void selectSlotStep(int32_t direction) override { real.selectSlotStep(direction); }
    int32_t slotKind(int32_t slot, std::string& name) override { return real.slotKind(slot, name); }
    bool instrumentName(int32_t address, std::string& name) override { return real.instrumentName(address, name); }
    bool slotProgramName(int32_t slot, std::string& name) override { return real.slotProgramName(slot, name); }
    // The comma operator records the call first and then forwards it. The 0 from record() is
    // dropped and the real operation's slot number is what the caller gets. Keeping both lets a
    // test check the call list and the rack itself.
    int32_t newInstrument() override { return record("new instrument"), real.newInstrument(); }
    int32_t newBank() override { return record("new bank"), real.newBank(); }
    void clearRack() override { record("clear rack"), real.clearRack(); }
    // Unlike newInstrument, newBank and clearRack, the next three are recorded without being
    // carried out, so a test sees that the header asked for them while the engine stays as it was.
    void restart() override { record("restart"); }
    void resetPlayedMarks() override { record("reset marks"); }
    // The mode becomes part of the recorded text, so purgeSamples(4) is found in calls as "purge
    // 4".
    void purgeSamples(int32_t mode) override { record("purge " + std::to_string(mode)); }
    // The four readings below come from fields the test sets and never from the engine, so a meter
    // test knows the exact figure behind each label.
    int32_t activeVoices() override { return voices; }
    int64_t sampleMemory() override { return memory; }
    float processingLoad() override { return cpu; }
    float streamingLoad() override { return disk; }
    // The flag is taken, not just read: the first call returns true and clears it, and later calls
    // return false until the test sets it again. An extra read between two meter updates would
    // therefore swallow the overload.
    bool takeProcessingOverload() override { return std::exchange(cpuFlag, false); }
    bool takeStreamingOverload() override { return std::exchange(diskFlag, false); }
    float tempo() override { return real.tempo(); }
    void setTempo(float bpm) override { real.setTempo(bpm); }
    float masterTune() override { return real.masterTune(); }
    void setMasterTune(float factor) override { real.setMasterTune(factor); }
    float masterVolume() override { return real.masterVolume(); }
    void setMasterVolume(float gain) override { real.setMasterVolume(gain); }
    bool masterValuesChanged() override { return real.masterValuesChanged(); }
    bool metronomeOn() override { return real.metronomeOn(); }
    void setMetronome(bool on) override { real.setMetronome(on); }
    void setMetronomeVolume(float gain) override { real.setMetronomeVolume(gain); }
    bool referenceToneOn() override { return real.referenceToneOn(); }
    void setReferenceTone(bool on) override { real.setReferenceTone(on); }
    void setReferenceToneVolume(float gain) override { real.setReferenceToneVolume(gain); }
    bool takeBeatBlink() override { return real.takeBeatBlink(); }
    bool externalSync() override { return real.externalSync(); }
    void setExternalSync(bool on) override { real.setExternalSync(on); }
    bool externalClockPresent() override { return real.externalClockPresent(); }
    bool transportRunning() override { return real.transportRunning(); }
    void transportCommand(bool start, bool rewind) override { real.transportCommand(start, rewind); }
    int32_t firstProgram(int32_t slot) override { return real.firstProgram(slot); }
    bool slotSilenced(int32_t slot) override { return real.slotSilenced(slot); }
    void heldNotes(int32_t slot, int32_t (&held)[128]) override { real.heldNotes(slot, held); }
    void keyColours(int32_t slot, uint8_t (&colours)[128]) override { real.keyColours(slot, colours); }
    bool keyTexts(int32_t slot, int32_t note, std::string& name, std::string& range) override
    {
        return real.keyTexts(slot, note, name, range);
    }
    void controllerValues(int32_t slot, float& modulation, float& bend) override
    {
        real.controllerValues(slot, modulation, bend);
    }
    bool queueGuiMidiEvent(int32_t address, int32_t code, int32_t value, bool direct) override
    {
        return real.queueGuiMidiEvent(address, code, value, direct);
    }

    // Returns an int32_t although nobody uses the value; the callers drop it, either through the
    // comma operator or as a plain statement.
    int32_t record(std::string call)
    {
        calls.push_back(std::move(call));
        return 0;
    }
    // Public so that a test can hand &ops.real to the strip when it wants the engine's own figures
    // in place of the fields below.
    EngineMainWindowOps real;
    // In call order. Tests compare the whole list or its last element, and one clears it midway to
    // start counting afresh.
    std::vector<std::string> calls;
    int32_t voices = 0;
    int64_t memory = 0;
    float cpu = 0.0f;
    float disk = 0.0f;
    bool cpuFlag = false;
    bool diskFlag = false;
};

// Builds the form manager with the program's panels and keeps raw pointers to its header and
// full-size strip. Both belong to the manager's form tree, so they must not be used once the base
// class has torn that down. Tests drive the menu through buildMainMenu() and runMenuPick(),
// without opening a popup.
class MainHeaderTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be looked for here; otherwise the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        zt::startProgramServices();
        // gPreferences is global and outlives a single test, so the values these tests depend on
        // are set again each time. Samples load in the foreground, which lets a test look at the
        // rack directly after a pick.
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        gPreferences.recentFileCount = 0;
        // The count alone is not enough: a test that raises it later would bring back paths left
        // by an earlier test.
        for (auto& path : gPreferences.recentFileNameNr)
            path = BPath();
        // Held by the fixture as well as by the scope object, so a test can queue answers with
        // script() and read the boxes back through shown().
        presenter = std::make_shared<HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        make(true, true, makeProgramPanels);
        header = dynamic_cast<Header*>(manager->header());
        ASSERT_NE(header, nullptr);
        strip = header->controls();
        ASSERT_NE(strip, nullptr);
        ASSERT_NE(strip->fileMenu(), nullptr);
        ASSERT_NE(strip->viewMenu(), nullptr);
        // Set last, once the strip is known to exist. From here on the strip's engine calls go
        // through the recorder.
        strip->setEngineOps(&ops);
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that stopped early, when strip is still null. The
        // pointer to ops has to be withdrawn here because ops is a member of this class and is
        // destroyed before the base class's members.
        if (strip)
            strip->setEngineOps(nullptr);
        scopedPresenter.reset();
        FormManagerTest::TearDown();
    }
    EasyPopupMenuControl& menu() { return strip->fileMenu()->menuControl(); }
    // The labels of the entries under a path.
    std::vector<std::string> labels(const QV::QGL::MenuPath& path)
    {
        // Lists one level without descending into sub-menus. A separator becomes "-", any other
        // entry its label and id, as in "Reset markers=13"; the empty path gives the top level.
        std::vector<std::string> out;
        for (int32_t i = 0; i < menu().childCount(path); ++i) {
            QV::QGL::MenuPath at = path;
            at.push_back(i);
            const QV::QGL::DETAIL::MenuEntry* entry = menu().entryAt(at);
            out.push_back(entry->kind() == QV::QGL::DETAIL::MenuEntry::kSeparator
                              ? "-"
                              : entry->label + "=" + std::to_string(entry->id()));
        }
        return out;
    }
    // The path of the top-level entry with the label.
    QV::QGL::MenuPath topEntry(const std::string& label)
    {
        // The first entry with the label wins. An unknown label is a non-fatal failure, so the
        // test goes on with the empty path, which stands for the menu's top level.
        for (int32_t i = 0; i < menu().childCount({}); ++i)
            if (menu().entryAt({i})->label == label)
                return {i};
        ADD_FAILURE() << label;
        return {};
    }
    // The index is the position within the sub-menu, not the place in the history: with history
    // places 0, 4 and 19 filled, index 1 picks place 4. The menu must have been built before.
    // While an instrument is edited recentMenuPath() is empty, and the index would then address a
    // top-level entry.
    void pickRecent(int32_t index)
    {
        QV::QGL::MenuPath path = strip->recentMenuPath();
        path.push_back(index);
        strip->runMenuPick(path);
    }
    std::string nameAt(int32_t slot) const
    {
        // A rack slot spans kPrograms program addresses, and this reads the first of them. An
        // empty slot and a program without a name both give "".
        const BProgram* program = engine->rack().program(slot * BProgramContainer::kPrograms);
        return program ? std::string(program->name.text()) : std::string();
    }
    void key(int32_t word)
    {
        // The event travels as an address inside an intptr_t and lives on this stack frame, so it
        // is valid only while handleEvent runs. The call goes straight to the header, past the
        // manager's own key routing.
        QV::UIA::KeyEventData event{word, -1, true};
        header->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&event));
    }
    QV::QGL::LabelControl& label(int32_t id)
    {
        return *dynamic_cast<QV::QGL::LabelControl*>(strip->QV::QGL::Form::findControl(id));
    }

    std::shared_ptr<HeadlessPresenter> presenter;
    // An optional, because the presenter is to be installed partway through SetUp and removed at a
    // chosen point of TearDown, before the base class takes its part down.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
    Header* header = nullptr;
    HeaderControls* strip = nullptr;
    RecordingOps ops{[this] { return engine.get(); }};
    zt::TempDir temp;
};

TEST_F(MainHeaderTest, TheFileMenuFollowsTheHistoryTheRackAndTheEditState)
{
    // Labels, ids and the recorded sub-menu paths describe the menu as last built. A change to the
    // history, the rack or the edit state shows after the next buildMainMenu().
    strip->buildMainMenu();
    EXPECT_EQ(labels(strip->recentMenuPath()), std::vector<std::string>{"no history available!=-1"});
    // The rack is still empty, so there is nothing to save and the entry is disabled.
    EXPECT_FALSE(menu().entryAt(topEntry("Save as..."))->enabled);
    EXPECT_EQ(menu().entryAt(topEntry("Save as..."))->id(), -1);
    EXPECT_EQ(labels(topEntry("Global purge")),
              (std::vector<std::string>{"Reset markers=13", "Update sample pool=14", "-", "Purge all samples=15",
                                        "Reload all samples=16"}));
    // The placeholder can be picked like any entry, but its id of -1 leads to no action: no
    // operation is recorded and slot 0 stays empty.
    pickRecent(0);
    EXPECT_TRUE(ops.calls.empty());
    EXPECT_EQ(nameAt(0), "");

    // A count beyond the history is kept to it; unset paths are left out.
    gPreferences.recentFileCount = 25;
    // Places 0, 4 and 19 are filled and the rest stay empty. Place 19 shows that the limit on the
    // count still reaches the twentieth entry.
    gPreferences.recentFileNameNr[0] = diskPath(temp / "a.zqi");
    gPreferences.recentFileNameNr[19] = diskPath(temp / "sets" / "Live.ZQM");
    // A preset of a SoundFont bank, loaded from the files tab, by its name.
    MorvexWrapperData preset;
    preset.typeCode = 243;
    preset.sourcePath = (temp / "GM.sf2").string();
    // This text becomes the menu label, where a plain file is listed by its file name; "GM.sf2"
    // does not appear.
    preset.displayName = "Flute TB";
    gPreferences.recentFileNameNr[4].setForeignPath(preset);
    BProgram* piano = addInstrument(2 * BProgramContainer::kPrograms);
    piano->name = BString("Piano");
    strip->buildMainMenu();
    // The ids are places in the history and keep their gaps: the second line has id 4, not 1, so a
    // pick still finds the right path when empty places were skipped.
    EXPECT_EQ(labels(strip->recentMenuPath()), (std::vector<std::string>{"a.zqi=0", "Flute TB=4", "Live.ZQM=19"}));
    EXPECT_TRUE(menu().entryAt(topEntry("Save as..."))->enabled);
    // The number in the label counts from 1, so slot 2 reads "#3".
    EXPECT_EQ(labels(topEntry("Save as...")), std::vector<std::string>{"Instrument #3 - Piano=102"});
    // A negative count is treated as an empty history although three paths are still set.
    gPreferences.recentFileCount = -4;
    strip->buildMainMenu();
    EXPECT_EQ(labels(strip->recentMenuPath()), std::vector<std::string>{"no history available!=-1"});

    engine->setCurrentInstrument(2 * BProgramContainer::kPrograms);
    strip->buildMainMenu();
    // The ids hold the program address on top of a base. A slot has 128 addresses, so slot 2
    // starts at 256: 1000 + 256 = 1256 for saving the instrument and 10000 + 256 = 10256 for
    // saving it as the default.
    EXPECT_EQ(labels({}), (std::vector<std::string>{"Save edited instrument - \"Piano\" as...=1256",
                                                    "Save as default instrument=10256", "-", "Save multi as...=5"}));
    // The shorter menu of the edit state has no history sub-menu, and the path kept from the
    // previous build must be emptied with it, or it would point at an unrelated entry.
    EXPECT_TRUE(strip->recentMenuPath().empty());
}

TEST_F(MainHeaderTest, ARecentMultiReplacesTheRackAndARecentInstrumentTakesTheFirstFreeSlotOfThePage)
{
    // Slot 20 is filled just to produce the two files. The multi is written while this is the
    // rack's one instrument, so loading it later must bring the piano back at slot 20 and nothing
    // else.
    BProgram* saved = addInstrument(20 * BProgramContainer::kPrograms);
    saved->name = BString("Recent piano");
    const BPath instrument = diskPath(temp / "Recent piano.zqi");
    ASSERT_EQ(engine->savePatchFile(20, instrument, BPath(), 0, false, -1, false, false, nullptr), 0);
    const BPath multi = diskPath(temp / "X.ZQM");
    // Slot -1 stands for the whole rack, where the call above names slot 20.
    ASSERT_EQ(engine->savePatchFile(-1, multi, BPath(), 0, false, -1, false, false, nullptr), 0);
    // Emptied so that a later find in slot 20 can only come from the multi file.
    engine->rack().removeBank(20);
    gPreferences.recentFileNameNr[0] = instrument;
    gPreferences.recentFileNameNr[1] = multi;
    gPreferences.recentFileCount = 2;
    // With the question switched off, picking the multi replaces the rack without a scripted
    // answer.
    gPreferences.showReplaceMultiDialog = false;

    // Page 1 (slots 16 .. 31) with its first slot taken.
    engine->guiState.currentPage = 1;
    addInstrument(16 * BProgramContainer::kPrograms)->name = BString("Taken");
    strip->buildMainMenu();
    pickRecent(0);
    // The search for a free slot starts at the current page, not at slot 0: slots 0 to 15 are
    // empty, 16 is taken, so 17 is the first match.
    EXPECT_EQ(nameAt(17), "Recent piano");
    EXPECT_EQ(nameAt(16), "Taken");

    strip->buildMainMenu();
    pickRecent(1);
    EXPECT_EQ(nameAt(20), "Recent piano");
    // The two slots filled before are empty again, which tells a replaced rack from a merged one.
    EXPECT_EQ(nameAt(16), "");
    EXPECT_EQ(nameAt(17), "");
}

// What the user loads and saves through the file menu is what "Load
// recent..." offers next, newest first, and a pick there loads it again.
TEST_F(MainHeaderTest, FilesLoadedAndSavedThroughTheMenuAreOfferedUnderLoadRecent)
{
    // The file is prepared through the engine, not through the menu. The history is then wiped, so
    // whatever the menu lists afterwards comes from the load and the save made below.
    addInstrument(30 * BProgramContainer::kPrograms)->name = BString("Strings");
    const BPath strings = diskPath(temp / "Strings.zqi");
    ASSERT_EQ(engine->savePatchFile(30, strings, BPath(), 0, false, -1, false, false, nullptr), 0);
    engine->rack().removeBank(30);
    gPreferences.recentFileCount = 0;
    for (auto& path : gPreferences.recentFileNameNr)
        path = BPath();
    apptest::ScriptedFileDialogs files;
    // The factory captures the local script by reference, so it has to be taken out again before
    // this function ends.
    setFileDialogBackEndFactory([&files] { return std::make_unique<apptest::ScriptedBackEnd>(files); });

    // The answer is what the next file dialog returns, so it must be in place before the pick that
    // opens the dialog.
    files.answer = {strings};
    strip->buildMainMenu();
    strip->runMenuPick(topEntry("Load..."));
    ASSERT_EQ(nameAt(0), "Strings");
    strip->buildMainMenu();
    EXPECT_EQ(labels(strip->recentMenuPath()), std::vector<std::string>{"Strings.zqi=0"});

    // Saved under another name through "Save as...": that file comes first.
    files.answer = {diskPath(temp / "Strings copy.zqi")};
    QV::QGL::MenuPath saveFirst = topEntry("Save as...");
    // Child 0 is the entry for the first filled slot; here slot 0 is the only one filled.
    saveFirst.push_back(0);
    strip->runMenuPick(saveFirst);
    ASSERT_TRUE(std::filesystem::exists(temp / "Strings copy.zqi"));
    strip->buildMainMenu();
    // The newer file moves in at place 0 and pushes the earlier one from 0 to 1, so ids change
    // between two builds.
    EXPECT_EQ(labels(strip->recentMenuPath()), (std::vector<std::string>{"Strings copy.zqi=0", "Strings.zqi=1"}));

    // Place 1 now holds the original file. Slot 0 is still occupied, so the load goes to slot 1.
    pickRecent(1);
    EXPECT_EQ(nameAt(1), "Strings");
    setFileDialogBackEndFactory(nullptr);
}

TEST_F(MainHeaderTest, TheRackCommandsAskFirstAndDecliningChangesNothing)
{
    addInstrument(0)->name = BString("Kept");
    strip->buildMainMenu();
    // The answer is queued beforehand because the box is shown and answered inside runMenuPick().
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    strip->runMenuPick(topEntry("Reset multi"));
    EXPECT_TRUE(ops.calls.empty());
    EXPECT_EQ(nameAt(0), "Kept");
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    strip->runMenuPick(topEntry("Reset multi"));
    // The declined attempt left no trace, so the one call in the list belongs to the accepted one.
    EXPECT_EQ(ops.calls, std::vector<std::string>{"clear rack"});
    EXPECT_EQ(nameAt(0), "");

    // The purge sub-menu's entries run the pool operations by mode.
    ops.calls.clear();
    QV::QGL::MenuPath purge = topEntry("Global purge");
    // The pairs give the position in the sub-menu and the expected call. Position 2 is left out
    // because it is the separator; position 3, "Purge all samples", must arrive as mode 4.
    for (const auto& [index, call] : std::vector<std::pair<int32_t, std::string>>{
             {0, "reset marks"}, {1, "purge 2"}, {3, "purge 4"}, {4, "purge 5"}}) {
        QV::QGL::MenuPath at = purge;
        at.push_back(index);
        strip->runMenuPick(at);
        EXPECT_EQ(ops.calls.back(), call);
    }
    std::vector<std::string> asked;
    for (const auto& box : presenter->shown())
        asked.push_back(box.text);
    // Two copies of the same question, one for the declined reset and one for the accepted. The
    // four purge picks added no box, so they run without asking.
    EXPECT_EQ(asked, std::vector<std::string>(2, "Erase Multi (i.e. discard all Instruments)?"));

    // The edited instrument 3 saved as the default: id 10003, which asks
    // the default question before any dialog.
    ASSERT_NE(addInstrument(3), nullptr);
    // This is a program address, not a slot: address 3 lies within slot 0. The default entry's id
    // is then 10000 + 3.
    engine->setCurrentInstrument(3);
    strip->buildMainMenu();
    const QV::QGL::MenuPath asDefault = topEntry("Save as default instrument");
    EXPECT_EQ(menu().entryAt(asDefault)->id(), 10003);
    presenter->script(HeadlessPresenter::Action::press(BoxButton::cancel));
    strip->runMenuPick(asDefault);
    EXPECT_EQ(presenter->shown().back().text, "Do you wish to set your current patch as default?");
    // Cancelling the question ends the command before a dialog is opened.
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(MainHeaderTest, ACollectIntoItsOwnSourceIsRefusedOnceTheRackWasEmptied)
{
    std::filesystem::create_directories(temp / "src" / "inner");
    BPath source = diskPath(temp / "src");
    source.markAsFolder();
    BPath inner = diskPath(temp / "src" / "inner");
    inner.markAsFolder();
    // The dialog gets both folders from the preferences; the test never enters a path. The
    // destination lies directly below the source, the case that has to be refused.
    gPreferences.batchCollectSrcPath = source;
    gPreferences.batchCollectDstPath = inner;
    addInstrument(0)->name = BString("Discarded");
    strip->buildMainMenu();
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    apptest::DialogScript<ResourceFormDialog> script;
    std::string title;
    // The step is queued before the pick and runs while the dialog is up. The title is copied out
    // there, so it can be compared after runMenuPick() has returned.
    script.then([&](ResourceFormDialog& dialog) {
        title = backend.windows().getWindowText(dialog.getHandle());
        // Clicks go to the middle of the control's rectangle: edges at 10 and 50 give 30.
        const QV::GP::Rect at = dialog.form().findControl(BatchCollectDialog::kConvertId)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    });
    strip->runMenuPick(topEntry("Collect samples/Batch compress"));
    EXPECT_EQ(title, "Collect samples / Batch compress");
    // The rack is cleared on the first "yes", before the paths are compared, so the refusal does
    // not bring the discarded instrument back.
    EXPECT_EQ(ops.calls, std::vector<std::string>{"clear rack"});
    EXPECT_EQ(nameAt(0), "");
    ASSERT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown()[0].text, "Erase Multi (i.e. discard all Instruments)?");
    EXPECT_EQ(presenter->shown()[1].text, "The destination path may not be a subpath of the source path!");
    // Nothing was collected into the destination.
    EXPECT_TRUE(std::filesystem::is_empty(temp / "src" / "inner"));
}

TEST_F(MainHeaderTest, BatchResaveWarnsEmptiesTheRackAndResavesThePatchesOfTheChosenFolder)
{
    namespace fs = std::filesystem;
    // The program's engine dialogs run the re-save behind their progress
    // dialog; the folder comes from the scripted file dialog.
    auto dialogs = std::make_unique<ZantrelEngineDialogs>();
    // Has to come before the move below, after which this pointer is null. The local name also
    // hides the fixture's own dialogs for the rest of the test.
    dialogs->setResourceManager(&resources);
    engine->setEngineDialogs(std::move(dialogs));
    apptest::ScriptedFileDialogs folders;
    setFileDialogBackEndFactory([&folders] { return std::make_unique<apptest::ScriptedBackEnd>(folders); });
    fs::create_directories(temp / "base" / "inner");
    addInstrument(20 * BProgramContainer::kPrograms)->name = BString("Resaved");
    // The patch sits one level below the folder that will be chosen, so the last part passes only
    // if the re-save goes into sub-folders.
    const fs::path file = temp / "base" / "inner" / "Resaved.zqi";
    ASSERT_EQ(engine->savePatchFile(20, diskPath(file), BPath(), 0, false, -1, false, false, nullptr), 0);
    // Moved two hours back so that a rewrite gives a clearly later time, even where the file
    // system stores times coarsely. The value is then read back, since it may have been rounded
    // when stored.
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(2));
    const fs::file_time_type aged = fs::last_write_time(file);
    const std::string warning =
        "WARNING: using this tool will affect and alter multiple patches at once!\nYou should only use it if you "
        "know exactly what you are doing!!\nAll currently loaded Instruments will be discarded.\n\nReally proceed?";

    // Declined: the rack stays and no folder is asked for.
    strip->buildMainMenu();
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    strip->runMenuPick(topEntry("Batch re-save"));
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, warning);
    EXPECT_TRUE(ops.calls.empty());
    EXPECT_EQ(nameAt(20), "Resaved");
    // No file dialog was run, so the warning comes before the folder question.
    EXPECT_TRUE(folders.runs.empty());

    // Accepted, then no folder chosen: the rack was emptied, nothing saved.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    strip->runMenuPick(topEntry("Batch re-save"));
    // The answer list is still empty, which acts as a cancelled folder dialog. The rack is gone
    // all the same, because it is cleared before the folder is asked for.
    EXPECT_EQ(ops.calls, std::vector<std::string>{"clear rack"});
    EXPECT_EQ(nameAt(20), "");
    ASSERT_EQ(folders.runs.size(), 1u);
    EXPECT_EQ(folders.runs[0].kind, kLocateFolderDialog);
    // The prompt text travels in the start path; it is not an actual folder.
    EXPECT_EQ(folders.runs[0].startPath.toText(false, BPath::kNativeStyle), "choose base folder");
    EXPECT_EQ(fs::last_write_time(file), aged);

    // With the base folder chosen, the patches below it are written again.
    folders.answer = {diskPath(temp / "base")};
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    strip->runMenuPick(topEntry("Batch re-save"));
    EXPECT_EQ(folders.runs.size(), 2u);
    EXPECT_GT(fs::last_write_time(file), aged);
    // Three warnings for three picks; the re-save itself raised no further message box.
    EXPECT_EQ(presenter->shown().size(), 3u);
    setFileDialogBackEndFactory(nullptr);
}

TEST_F(MainHeaderTest, TheMetersShowTheEngineAndTheCpuTurnsRedAtAFullLoadWithoutTheFlag)
{
    // The normal colour is read before the first tick, while nothing is overloaded, and serves as
    // the reference for both labels.
    const uint32_t plain = label(HeaderControls::kCpu).textColour();
    ASSERT_NE(plain, HeaderMeters::kOverloadColour);
    ops.voices = 7;
    ops.memory = 2 * 1048576;
    // The two loads use different scales: the processor's is already a percentage, the disk's a
    // fraction, so 100.0 shows as "100%" and 0.25 as "25%". The memory of 2 * 1048576 bytes shows
    // as "2.00 MB".
    ops.cpu = 100.0f;
    ops.disk = 0.25f;
    manager->tick(40);
    EXPECT_EQ(label(HeaderControls::kVoices).text(), "7");
    EXPECT_EQ(label(HeaderControls::kMemory).text(), "2.00 MB");
    EXPECT_EQ(label(HeaderControls::kCpu).text(), "100%");
    EXPECT_EQ(label(HeaderControls::kDisk).text(), "25%");
    // cpuFlag is still false, so the load of 100 is enough on its own to change the colour.
    EXPECT_EQ(label(HeaderControls::kCpu).textColour(), HeaderMeters::kOverloadColour);
    EXPECT_EQ(label(HeaderControls::kDisk).textColour(), plain);

    // The meters other than the voices run on every fourth tick; the disk
    // flag marks the disk label.
    ops.cpu = 42.0f;
    // The disk load stays at 0.25, so a red disk label can come from this flag alone.
    ops.diskFlag = true;
    ops.voices = 3;
    // The first tick refreshed everything. Ticks two to four move the voices but leave the
    // processor at "100%", and the fifth brings "42%".
    for (int32_t i = 0; i < 3; ++i)
        manager->tick(40);
    EXPECT_EQ(label(HeaderControls::kVoices).text(), "3");
    EXPECT_EQ(label(HeaderControls::kCpu).text(), "100%");
    manager->tick(40);
    EXPECT_EQ(label(HeaderControls::kCpu).text(), "42%");
    EXPECT_EQ(label(HeaderControls::kCpu).textColour(), plain);
    EXPECT_EQ(label(HeaderControls::kDisk).textColour(), HeaderMeters::kOverloadColour);
}

// The memory meter shows what the samples take: an instrument loaded twice
// shares its samples, so the second copy adds nothing to the figure.
TEST_F(MainHeaderTest, TheMemoryMeterCountsASampleSharedByTwoInstrumentsOnce)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    const std::string wav = (temp / "tone.wav").string();
    // 44100 samples at 44100 Hz make one second of mono sound.
    ASSERT_EQ(zt::runCommand("sox -n -r 44100 -b 16 -c 1 '" + wav + "' synth 44100s sine 440 vol 0.5").exitCode, 0);
    zt::InstrumentRecipe recipe;
    recipe.name = "Tone";
    recipe.zones.push_back({wav, 60});
    std::string error;
    ASSERT_NE(zt::buildInstrument(*engine, recipe, 40 * BProgramContainer::kPrograms, error), nullptr) << error;
    const BPath file = diskPath(temp / "Tone.zqi");
    ASSERT_EQ(engine->savePatchFile(40, file, BPath(), 0, false, -1, false, false, nullptr), 0);
    engine->rack().removeBank(40);
    // The recorder would report its own memory field, so the strip gets the real operations here.
    // TearDown withdraws this pointer as it does the usual one.
    strip->setEngineOps(&ops.real);
    const auto shown = [&] {
        // The memory label is refreshed on one tick in four, so any four ticks in a row include a
        // refresh.
        for (int32_t i = 0; i < 4; ++i)
            manager->tick(40);
        return label(HeaderControls::kMemory).text();
    };

    ASSERT_TRUE(strip->loadFilesIntoSlot({file}, 0));
    const int64_t one = engine->sampleMemory(3, true, 0);
    // Needed for the comparisons below to mean something: with a size of 0, one copy and two
    // copies would look the same.
    ASSERT_GT(one, 0);
    const std::string single = shown();
    EXPECT_EQ(ops.real.sampleMemory(), one);
    ASSERT_TRUE(strip->loadFilesIntoSlot({file}, 1));
    // Asked for the second slot by itself, the engine reports the full size again. The total must
    // still be one and not twice that, so it cannot be a sum over the instruments.
    EXPECT_EQ(engine->sampleMemory(3, true, BProgramContainer::kPrograms), one) << "each copy plays the sample";
    EXPECT_EQ(ops.real.sampleMemory(), one);
    EXPECT_EQ(shown(), single);
    engine->removeRackSlot(0);
    EXPECT_EQ(ops.real.sampleMemory(), one) << "the other copy still plays the sample";
    engine->removeRackSlot(1);
    // The memory is given back with the last instrument that uses the sample, not with the first
    // one removed.
    EXPECT_EQ(ops.real.sampleMemory(), 0);
}

TEST_F(MainHeaderTest, TheFunctionKeysToggleThePanelsAndAltOrAModifierOnF1ToF4DoesNothing)
{
    // A key word is a key code with modifier bits added on top. F2 is kF1 + 1, and Ctrl+F9 is
    // 0x20000000 | 65545; letters use their capital's character code.
    constexpr int32_t kShift = 0x10000000, kCtrl = 0x20000000, kAlt = 0x40000000, kF1 = 65537;
    // A pointer to member lets the table name the flag that a key should turn over in the manager.
    struct Case {
        int32_t word;
        bool ZantrelFormManager::*flag; // null: no flag changes
    };
    // The order matters, since the flags are not reset between cases. Ctrl+F shows the quick-load
    // panel, and F2 or F3 pressed after it would hide that panel as well as toggling their own.
    const Case cases[] = {
        {kF1 + 1, &ZantrelFormManager::outputsVisible},
        {kF1 + 2, &ZantrelFormManager::keyboardVisible},
        {kF1 + 3, &ZantrelFormManager::masterVisible},
        {kCtrl | (kF1 + 8), &ZantrelFormManager::showInfoBar},
        {kF1 + 8, &ZantrelFormManager::showInfoBar},
        {kCtrl | 'I', &ZantrelFormManager::showInfoBar},
        {kCtrl | 'F', &ZantrelFormManager::quickloadVisible},
        {kF1, &ZantrelFormManager::showBrowser},
        {kCtrl | kF1, nullptr},
        {kShift | (kF1 + 2), nullptr},
        {kAlt | (kF1 + 2), nullptr},
        {kAlt | kCtrl | 'I', nullptr},
    };
    // Every key is checked against all six flags, so one that changes a second panel by mistake is
    // caught too.
    bool ZantrelFormManager::*all[] = {&ZantrelFormManager::outputsVisible,  &ZantrelFormManager::keyboardVisible,
                                       &ZantrelFormManager::masterVisible,   &ZantrelFormManager::showInfoBar,
                                       &ZantrelFormManager::quickloadVisible, &ZantrelFormManager::showBrowser};
    // With the quick-load panel hidden, F2 and F3 toggle their panel alone.
    manager->quickloadVisible = false;
    for (const Case& c : cases) {
        std::vector<bool> before;
        for (auto flag : all)
            before.push_back((*manager).*flag);
        key(c.word);
        for (std::size_t i = 0; i < std::size(all); ++i) {
            // A null flag equals none of the six, so for those cases every flag must keep its
            // value.
            const bool toggled = all[i] == c.flag;
            // vector<bool> hands out proxy objects; the cast makes both arms of the choice a plain
            // bool.
            EXPECT_EQ((*manager).*all[i], toggled ? !before[i] : bool(before[i])) << std::hex << c.word << " " << i;
        }
    }
}

// The view menu names F2, F3 and Ctrl+F beside its entries, and the keys do
// what the entries do: the outputs or the keyboard take the place of a shown
// quick-load panel, which hides them; while an instrument is edited, which
// hides that panel, they toggle their own, and Ctrl+F rests, the Quickload
// entry being unavailable.
TEST_F(MainHeaderTest, TheViewKeysDoWhatTheirMenuEntriesDo)
{
    constexpr int32_t kCtrl = 0x20000000, kF1 = 65537;
    auto* rack = dynamic_cast<RackContainerForm*>(manager->rack());
    ASSERT_NE(rack, nullptr);
    // Asks the section itself, because a flag and what is on screen can differ: the quick-load
    // flag may be set while editing hides the panel.
    const auto shown = [&](int32_t section) { return rack->section(section)->isVisible(); };
    struct Case {
        int32_t word;
        int32_t section;
        bool ZantrelFormManager::*flag;
    };
    for (const Case& c : {Case{kF1 + 1, RackContainerForm::kOutputId, &ZantrelFormManager::outputsVisible},
                          Case{kF1 + 2, RackContainerForm::kKeyboardId, &ZantrelFormManager::keyboardVisible}}) {
        SCOPED_TRACE(c.word);
        manager->quickloadVisible = true;
        (*manager).*c.flag = false;
        // Setting the flags does not move anything by itself; the layout has to run before the
        // starting state can be checked.
        manager->requestRelayout(true);
        ASSERT_TRUE(shown(RackContainerForm::kQuickLoadId));
        key(c.word);
        EXPECT_FALSE(manager->quickloadVisible);
        EXPECT_TRUE((*manager).*c.flag);
        EXPECT_FALSE(shown(RackContainerForm::kQuickLoadId));
        EXPECT_TRUE(shown(c.section));
    }

    // While an instrument is edited the quick-load panel is hidden: F3 hides
    // the keyboard in sight.
    addInstrument(0);
    // Address 0 is now the edited instrument. Both flags are set, yet the keyboard is the one in
    // sight, which decides what F3 does.
    engine->setCurrentInstrument(0);
    manager->quickloadVisible = true;
    manager->keyboardVisible = true;
    manager->requestRelayout(true);
    ASSERT_TRUE(shown(RackContainerForm::kKeyboardId));
    key(kF1 + 2);
    EXPECT_FALSE(manager->keyboardVisible);
    EXPECT_FALSE(shown(RackContainerForm::kKeyboardId));
    EXPECT_TRUE(manager->quickloadVisible) << "the panel comes back when the editing ends";

    manager->quickloadVisible = false;
    key(kCtrl | 'F');
    EXPECT_FALSE(manager->quickloadVisible) << "the panel stays as it was for the end of the editing";
    // With -1 no instrument is edited any more, and the same key works again.
    engine->setCurrentInstrument(-1);
    key(kCtrl | 'F');
    EXPECT_TRUE(manager->quickloadVisible);
}

// Ctrl+Shift+S saves what the file menu's "Save as..." entry of the same
// slot saves: a selected bank as a bank, whole, and an edited instrument
// of that bank alone.
TEST_F(MainHeaderTest, CtrlShiftSSavesTheSelectedBankWholeAndAnEditedInstrumentAlone)
{
    constexpr int32_t kShift = 0x10000000, kCtrl = 0x20000000;
    // newBank() returns the slot it took, or a negative number if it got none. The bank's
    // instruments sit at consecutive addresses from that slot's first one.
    const int32_t bank = engine->newBank();
    ASSERT_GE(bank, 0);
    const int32_t first = bank * BProgramContainer::kPrograms;
    addInstrument(first)->name = BString("Low");
    addInstrument(first + 1)->name = BString("High");
    // The selected slot decides what is saved while nothing is edited. It stays selected for both
    // cases, so the second shows that an edited instrument takes precedence.
    engine->guiState.selectedSlot = bank;
    apptest::ScriptedFileDialogs files;
    setFileDialogBackEndFactory([&files] { return std::make_unique<apptest::ScriptedBackEnd>(files); });

    struct Case {
        int32_t edited;
        const char* file;
        int32_t kind;
    };
    for (const Case& c : {Case{-1, "Both.zqb", kSaveBankDialog}, Case{first + 1, "High.zqi", kSaveInstrumentDialog}}) {
        SCOPED_TRACE(c.file);
        engine->rack().setCurrentInstrument(c.edited);
        // Emptied for each case, so the count of one below refers to this key press alone.
        files.runs.clear();
        files.answer = {diskPath(temp / c.file)};
        key(kCtrl | kShift | 'S');
        ASSERT_EQ(files.runs.size(), 1u);
        EXPECT_EQ(files.runs[0].kind, c.kind);
        EXPECT_TRUE(std::filesystem::exists(temp / c.file));
    }
    setFileDialogBackEndFactory(nullptr);

    // The bank's file holds both instruments.
    engine->rack().setCurrentInstrument(-1);
    // The bank leaves the rack and its file is loaded into another slot, so the names checked
    // below can only come from the file. Editing is ended first, as the edited instrument is part
    // of that bank.
    engine->rack().removeBank(bank);
    const int32_t loaded = 10;
    ASSERT_TRUE(strip->loadFilesIntoSlot({diskPath(temp / "Both.zqb")}, loaded));
    ASSERT_EQ(engine->rack().slot(loaded)->kind(), BProgramContainer::kBank);
    EXPECT_EQ(nameAt(loaded), "Low");
    const BProgram* high = engine->rack().program(loaded * BProgramContainer::kPrograms + 1);
    ASSERT_NE(high, nullptr);
    EXPECT_STREQ(high->name.text(), "High");
}

TEST_F(MainHeaderTest, TheViewMenuFollowsTheFlagsOnTheTickALogoOpensTheAboutAndTheSwitchTogglesCompactMode)
{
    QV::QGL::PopupMenu& view = strip->viewMenu()->model();
    ASSERT_EQ(view.itemCount(), 6);
    EXPECT_EQ(view.item(HeaderControls::kViewQuickload)->text, "Quickload (Ctrl+F)");
    manager->quickloadVisible = true;
    // The check marks are brought up to date on the tick, not when a flag changes, so each change
    // here is followed by one.
    manager->tick(40);
    EXPECT_EQ(view.itemState(HeaderControls::kViewQuickload), 1);
    manager->quickloadVisible = false;
    manager->tick(40);
    // State 1 goes with a shown panel and 2 with a hidden one. Hidden is not the same as disabled,
    // which happens only once an instrument is edited.
    EXPECT_EQ(view.itemState(HeaderControls::kViewQuickload), 2);
    EXPECT_FALSE(view.item(HeaderControls::kViewQuickload)->disabled);
    addInstrument(0);
    engine->setCurrentInstrument(0);
    manager->tick(40);
    EXPECT_TRUE(view.item(HeaderControls::kViewQuickload)->disabled);

    // Picking "Keyboard" while the quick-load panel shows replaces it (no
    // instrument edited: editing hides the panel).
    engine->setCurrentInstrument(-1);
    manager->quickloadVisible = true;
    manager->keyboardVisible = false;
    strip->runViewEntry(HeaderControls::kViewKeyboard, true);
    EXPECT_FALSE(manager->quickloadVisible);
    EXPECT_TRUE(manager->keyboardVisible);

    for (const int32_t logo : {int32_t(Header::kProductLogo), int32_t(Header::kMakerLogo)}) {
        // The control's rectangle is relative to the header, while the click is given in window
        // coordinates.
        const QV::GP::Rect at = header->toWindow(header->QV::QGL::Form::findControl(logo)->rect());
        const int32_t before = manager->abouts;
        qgl_test::click(*manager, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        EXPECT_EQ(manager->abouts, before + 1) << logo;
    }

    // The compact-mode switch: off is compact mode, on again the full strip.
    const auto clickSwitch = [&] {
        // Looked up again for each click, since switching the mode may lay the header out
        // differently.
        const QV::GP::Rect at = header->toWindow(header->QV::QGL::Form::findControl(Header::kCompactSwitch)->rect());
        qgl_test::click(*manager, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    };
    clickSwitch();
    EXPECT_TRUE(manager->miniView());
    EXPECT_TRUE(strip->inactive());
    clickSwitch();
    EXPECT_FALSE(manager->miniView());
    EXPECT_FALSE(strip->inactive());
}

TEST_F(MainHeaderTest, TheLogosTakeTheNarrowPictureWhileTheBrowserIsHiddenOrInCompactMode)
{
    // A control that is not found gives -1, so the comparison fails with a readable value instead
    // of following a null pointer.
    const auto pictures = [&] {
        const QV::QGL::Form& form = *header;
        const auto* product = dynamic_cast<const QV::QGL::SwitchControl*>(form.findControl(Header::kProductLogo));
        const auto* second = dynamic_cast<const QV::QGL::LabelControl*>(form.findControl(Header::kSecondLogo));
        return std::pair{product ? product->pictureId() : -1, second ? second->pictureId() : -1};
    };
    // The form manager's layout tells the header whether the browser shows.
    manager->showBrowser = true;
    manager->relayout(true);
    EXPECT_EQ(pictures(), (std::pair{304, 33}));
    manager->showBrowser = false;
    manager->relayout(true);
    EXPECT_EQ(pictures(), (std::pair{669, 669}));
    // Back to the wide pictures first, so that the change after this is due to compact mode and
    // not to the hidden browser.
    manager->showBrowser = true;
    manager->relayout(true);
    ASSERT_EQ(pictures(), (std::pair{304, 33}));
    // Entering compact mode changes the pictures without a relayout call from the test.
    manager->setMiniView(true);
    EXPECT_EQ(pictures(), (std::pair{669, 669}));
    manager->setMiniView(false);
    manager->relayout(true);
    EXPECT_EQ(pictures(), (std::pair{304, 33}));
}

TEST_F(MainHeaderTest, TheCompactStripOffersTheCurrentSlotsFileMenuAndStepsOverFilledSlots)
{
    HeaderControlsMini* compact = header->compactControls();
    ASSERT_NE(compact, nullptr);
    ASSERT_NE(compact->fileMenu(), nullptr);
    // The compact strip keeps its own pointer to the operations. TearDown clears the full strip's
    // alone, so this test has to withdraw this one itself before it ends.
    compact->setEngineOps(&ops);
    manager->setMiniView(true);
    EXPECT_FALSE(header->stripControl()->isVisible());
    EXPECT_TRUE(header->compactStripControl()->isVisible());
    EXPECT_TRUE(strip->inactive());
    EXPECT_FALSE(compact->inactive());

    EasyPopupMenuControl& fileMenu = compact->fileMenu()->menuControl();
    const auto topLabels = [&] {
        std::vector<std::string> out;
        for (int32_t i = 0; i < fileMenu.childCount({}); ++i)
            out.push_back(fileMenu.entryAt({i})->label + "=" + std::to_string(fileMenu.entryAt({i})->id()));
        return out;
    };
    compact->buildFileMenu();
    // With the current slot empty there is nothing to save, and loading is all that is offered.
    EXPECT_EQ(topLabels(), std::vector<std::string>{"Load...=3"});

    // Next and previous: none filled selects 0; one filled stays; two wrap
    // over the 64 slots.
    const auto step = [&](int32_t id) {
        // The event goes directly to the strip's handler, without a mouse click. The result is
        // read from the engine, so the step must really have changed the current slot.
        compact->onControlEvent(id, 100001, 0);
        return engine->currentRackSlot();
    };
    EXPECT_EQ(step(HeaderControlsMini::kNext), 0);
    addInstrument(3 * BProgramContainer::kPrograms)->name = BString("Three");
    EXPECT_EQ(step(HeaderControlsMini::kNext), 3);
    EXPECT_EQ(step(HeaderControlsMini::kNext), 3);
    EXPECT_EQ(step(HeaderControlsMini::kPrevious), 3);
    addInstrument(60 * BProgramContainer::kPrograms)->name = BString("Sixty");
    // Going back from 3 finds nothing in slots 2 to 0, wraps to 63 and stops at 60. The next step
    // forward passes 63 and comes round to 3.
    EXPECT_EQ(step(HeaderControlsMini::kPrevious), 60);
    EXPECT_EQ(step(HeaderControlsMini::kNext), 3);
    EXPECT_EQ(step(HeaderControlsMini::kPrevious), 60);
    compact->buildFileMenu();
    // Slot 60 starts at address 60 * 128 = 7680, which gives 8680 and 17680. The "=0" is the
    // separator, as this lambda prints its empty label and id as they are.
    EXPECT_EQ(topLabels(), (std::vector<std::string>{"Save instrument - \"Sixty\" as...=8680",
                                                     "Save as default instrument=17680", "=0", "Save multi as...=5"}));

    // "Keyboard" replaces a shown quick-load panel, else toggles.
    manager->quickloadVisible = true;
    manager->keyboardVisible = false;
    compact->runViewEntry(0);
    EXPECT_FALSE(manager->quickloadVisible);
    EXPECT_TRUE(manager->keyboardVisible);
    // The quick-load panel is hidden by now, so the same entry just turns the keyboard off.
    compact->runViewEntry(0);
    EXPECT_FALSE(manager->keyboardVisible);
    compact->runViewEntry(1);
    EXPECT_TRUE(manager->quickloadVisible);

    // Leaving compact mode must swap both strips back, and the hidden one has to become inactive
    // again.
    manager->setMiniView(false);
    EXPECT_TRUE(header->stripControl()->isVisible());
    EXPECT_FALSE(header->compactStripControl()->isVisible());
    EXPECT_TRUE(compact->inactive());
    compact->setEngineOps(nullptr);
}

} // namespace
