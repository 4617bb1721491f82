// The panels' load and save commands against a real engine and real patch
// files: where files land, what is asked, what the slot keeps, what the
// user is told, and saves through the (scripted) save dialog.
#include "app_test_support.h"
#include "testsupport/path_test_support.h"

#include "app/engine_dialogs.h"
#include "app/file_dialog.h"
#include "app/picture_cache.h"
#include "app/rex_library_binding.h"
#include "app/tests/file_dialog_script.h"
#include "app/tests/missing_dialog_script.h"

#include "database/patch_inspection.h"
#include "engine/settings/content_libraries.h"
#include "engine/edit/undo_history.h"
#include "engine/files/undo_store.h"
#include "engine/files/patch_header.h"
#include "engine/import/foreign_path.h"
#include "engine/import/sample_import_library.h"
#include "engine/import/sample_import_session.h"
#include "engine/patchio/foreign_listing.h"
#include "engine/midi/engine_events.h"
#include "engine/midi/midi_event_dispatch.h"
#include "engine/model/bank.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/rex_library.h"
#include "engine/samples/tests/sample_file_fixtures.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/patch_saving.h"
#include "engine/patchio/records/snapshot_records.h"
#include "engine/patchio/snapshot_files.h"
#include "engine/patchio/snapshot_identity.h"
#include "engine/patchio/textpatch/tests/z2_test_support.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_controls.h"
#include "engine/script/script_variable.h"
#include "engine/serialisation/file_check.h"

#include "platform/presenter/message_box_presenter.h"

#include "ui/toolkit/picture_manager.h"

#include "instrument_builder.h"
#include "offline_instrument.h"
#include <functional>
#include <optional>

namespace {

using apptest::ScriptedBackEnd;
using apptest::ScriptedFileDialogs;
using qv::platform::BoxButton;
using qv::platform::HeadlessPresenter;

class ModuleFilesTest : public apptest::FormManagerTest {
protected:
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        zt::startProgramServices();
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        presenter = std::make_shared<HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        setFileDialogBackEndFactory([this] { return std::make_unique<ScriptedBackEnd>(script); });
        make();
        panelOwned = std::make_unique<apptest::RecordingPanel>("header");
        apptest::buildBound(manager->editContext(), panel());
        ASSERT_EQ(panel().engine(), engine.get());
        // A real instrument file, saved by the engine's saver.
        BProgram* program = addInstrument(20 * BProgramContainer::kPrograms);
        ASSERT_NE(program, nullptr);
        program->name = BString("Saved piano");
        program->instrumentAuthor = BString("Ada");
        saved = diskPath(temp / "Saved piano.zqi");
        ASSERT_EQ(engine->savePatchFile(20, saved, BPath(), 0, false, -1, false, false, nullptr), 0);
        engine->rack().removeBank(20);
    }
    void TearDown() override
    {
        panelOwned.reset(); // before the form manager and its edit context
        setFileDialogBackEndFactory(nullptr);
        scopedPresenter.reset();
        FormManagerTest::TearDown();
    }
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }
    int32_t occupiedSlots() const
    {
        int32_t count = 0;
        for (int32_t slot = 0; slot < BBank::kSlotCount; ++slot)
            if (const BProgramContainer* c = engine->rack().slot(slot); c && c->kind() != BProgramContainer::kEmpty)
                ++count;
        return count;
    }
    std::string authorAt(int32_t slot) const
    {
        const BProgram* program = engine->rack().program(slot * BProgramContainer::kPrograms);
        return program ? std::string(program->instrumentAuthor.text()) : std::string();
    }
    std::string nameAt(int32_t slot) const
    {
        const BProgram* program = engine->rack().program(slot * BProgramContainer::kPrograms);
        return program ? std::string(program->name.text()) : std::string();
    }

    // Instruments "Alpha", "Beta" and "Gamma" saved as .zqi files in a new
    // folder `name` under the test's folder, with `Delta.txt` beside them
    // (not an instrument) when `withText`; the rack is left as it was.
    std::filesystem::path folderOfThree(const char* name, bool withText)
    {
        const auto folder = temp / name;
        std::filesystem::create_directories(folder);
        for (const char* instrument : {"Alpha", "Beta", "Gamma"}) {
            addInstrument(30 * BProgramContainer::kPrograms);
            EXPECT_EQ(engine->savePatchFile(30, diskPath(folder / (std::string(instrument) + ".zqi")), BPath(), 0,
                                            false, -1, false, false, nullptr),
                      0);
            engine->rack().removeBank(30);
        }
        if (withText)
            zt::writeFile(folder / "Delta.txt", std::string("not an instrument"));
        return folder;
    }

    // An instrument at slot × 128 with one zone that plays a sox tone
    // written to `wav`; null when either fails.
    BProgram* toneInstrument(const std::filesystem::path& wav, int32_t slot)
    {
        if (zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 440").exitCode != 0)
            return nullptr;
        zt::InstrumentRecipe recipe;
        recipe.zones.push_back({wav});
        std::string error;
        BProgram* program = zt::buildInstrument(*engine, recipe, slot * BProgramContainer::kPrograms, error);
        EXPECT_NE(program, nullptr) << error;
        return program;
    }

    std::shared_ptr<HeadlessPresenter> presenter;
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
    ScriptedFileDialogs script;
    std::unique_ptr<apptest::RecordingPanel> panelOwned;
    apptest::RecordingPanel& panel() { return *panelOwned; }
    zt::TempDir temp;
    BPath saved;
};

TEST_F(ModuleFilesTest, RefusalsAndAFullPageChangeNothing)
{
    EXPECT_FALSE(panel().loadFilesIntoSlot({saved}, 64));
    EXPECT_FALSE(panel().loadFilesIntoSlot({}, 0));
    EXPECT_TRUE(presenter->shown().empty());

    for (int32_t slot = 0; slot < 16; ++slot)
        addInstrument(slot * BProgramContainer::kPrograms);
    EXPECT_EQ(panel().firstFreeSlotOfPage(), -1);
    EXPECT_FALSE(panel().loadFilesIntoSlot({saved}, -1));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"no free instrument slots available!"});
    EXPECT_EQ(occupiedSlots(), 16);
    EXPECT_EQ(nameAt(16), "");
    // The next page has room.
    engine->guiState.currentPage = 1;
    EXPECT_EQ(panel().firstFreeSlotOfPage(), 16);
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, -1));
    EXPECT_EQ(nameAt(16), "Saved piano");
}

TEST_F(ModuleFilesTest, ReplacingKeepsTheSlotsChannelAndHeaderAndAsksOnlyForUnsavedChanges)
{
    addInstrument(3 * BProgramContainer::kPrograms);
    engine->rack().midiChannel[3] = 5;
    engine->rack().slot(3)->smallRackUnit = true;
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, 3));
    EXPECT_TRUE(presenter->shown().empty());
    EXPECT_EQ(nameAt(3), "Saved piano");
    EXPECT_EQ(engine->rack().midiChannel[3], 5);
    EXPECT_TRUE(engine->rack().slot(3)->smallRackUnit);

    // Unsaved changes: "No" keeps the instrument as it was.
    engine->rack().program(3 * BProgramContainer::kPrograms)->unsavedChanges = true;
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    EXPECT_FALSE(panel().loadFilesIntoSlot({saved}, 3));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Really replace? (changes will be lost)"});
    EXPECT_EQ(nameAt(3), "Saved piano");
    EXPECT_TRUE(engine->rack().program(3 * BProgramContainer::kPrograms)->unsavedChanges);
}

TEST_F(ModuleFilesTest, ReplacingOneSlotLeavesTheNotesOfTheOtherSlotsSounding)
{
    // A performer drops another instrument, or a sample, on one slot while a
    // pad holds on the next: only the replaced slot's voices may end.
    struct RecordingVoices final : BVoiceControl {
        void startFastRelease(int32_t slot) noexcept override { slots.push_back(slot); }
        void freeVoices(int32_t slot) noexcept override { slots.push_back(slot); }
        void killAllVoices(int32_t slot) noexcept override { slots.push_back(slot); }
        void dropPendingEvents(int32_t slot) noexcept override { slots.push_back(slot); }
        std::vector<int32_t> slots;
    };
    const auto sample = temp / "pad.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + sample.string() + "' synth 0.02 sine 300").exitCode, 0)
        << "sox makes the sample";
    const struct {
        const char* what;
        BPath file;
        const char* name;
    } drops[] = {{"an instrument file", saved, "Saved piano"}, {"a sample", diskPath(sample), "pad"}};
    addInstrument(2 * BProgramContainer::kPrograms);
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.what);
        addInstrument(3 * BProgramContainer::kPrograms);
        RecordingVoices voices;
        BVoiceControl* before = engine->voiceControl();
        engine->setVoiceControl(&voices);
        const bool loaded = panel().loadFilesIntoSlot({drop.file}, 3);
        engine->setVoiceControl(before);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(nameAt(3), drop.name);
        EXPECT_FALSE(voices.slots.empty()) << "the replaced slot's own voices end";
        for (const int32_t slot : voices.slots)
            EXPECT_EQ(slot, 3) << "a voice control call reached other slots than the replaced one";
        engine->rack().removeBank(3);
    }
}

// A file that cannot be loaded into an occupied slot leaves the slot's
// instruments where they were, whichever way the load fails.
TEST_F(ModuleFilesTest, AFileThatCannotBeLoadedKeepsTheSlotsInstrumentsAndSaysWhy)
{
    zt::writeFile(temp / "broken.zqi", std::string("not a patch at all"));
    zt::writeFile(temp / "broken.zqb", std::string("not a bank at all"));
    zt::writeFile(temp / "broken.wav", std::string("not a sound at all"));
    zt::writeFile(temp / "broken.sf2", std::string("not a sound font at all"));
    const char* unreadable = "could not be loaded.\n\nThe file format is not supported or corrupt.";
    const auto error = qv::platform::BoxIcon::error;
    struct Case {
        const char* file;
        std::string message;
        qv::platform::BoxIcon icon;
    } cases[] = {
        {"missing.zqi", "File not found. Please make sure that external drives are connected!", error},
        {"broken.zqi", std::string("\"broken.zqi\" ") + unreadable, error},
        {"broken.zqb", std::string("\"broken.zqb\" ") + unreadable, error},
        // The sample loader says why; the command has nothing to add.
        {"broken.wav", "ERROR: could not load sample (unsupported format)\n\nbroken.wav\n\nContinue loading?",
         qv::platform::BoxIcon::question},
        {"broken.sf2", std::string("\"broken.sf2\" ") + unreadable, error},
    };
    // A bank of two programs, the second one current.
    BProgram* first = addInstrument(2 * BProgramContainer::kPrograms);
    BProgram* second = addInstrument(2 * BProgramContainer::kPrograms + 3);
    ASSERT_TRUE(first && second);
    first->name = BString("Warm pad");
    second->name = BString("Bright pad");
    BProgramContainer* bank = engine->rack().slot(2);
    bank->setKind(BProgramContainer::kBank);
    bank->selectProgram(3, false);
    engine->rack().midiChannel[2] = 5;
    const std::vector<int16_t> programs = bank->programList;
    panel().subscribeUpdates(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::size_t before = presenter->shown().size();
        EXPECT_FALSE(panel().loadFilesIntoSlot({diskPath(temp / c.file)}, 2));
        ASSERT_EQ(presenter->shown().size(), before + 1) << "one box for the one failure";
        EXPECT_EQ(presenter->shown().back().text, c.message);
        EXPECT_EQ(presenter->shown().back().icon, c.icon);
        ASSERT_EQ(engine->rack().slot(2)->kind(), BProgramContainer::kBank);
        EXPECT_EQ(engine->rack().slot(2)->programList, programs);
        EXPECT_EQ(engine->rack().program(2 * BProgramContainer::kPrograms), first);
        EXPECT_EQ(engine->rack().program(2 * BProgramContainer::kPrograms + 3), second);
        EXPECT_EQ(engine->slotCurrentProgram(2), 3);
        EXPECT_EQ(engine->rack().midiChannel[2], 5);
        EXPECT_EQ(occupiedSlots(), 1);
    }
    // The box is shown with the instruments back in the slot: the program's
    // loop runs while it is open, and the rack takes the load's notices then.
    class SlotAtBox : public qv::platform::MessageBoxPresenter {
    public:
        explicit SlotAtBox(const BBank& rack) : rack_(rack) {}
        std::optional<BoxButton> present(const qv::platform::MessageBoxRequest&) override
        {
            kind = rack_.slot(2)->kind();
            return BoxButton::ok;
        }
        int32_t kind = -1;

    private:
        const BBank& rack_;
    };
    auto atBox = std::make_shared<SlotAtBox>(engine->rack());
    {
        qv::platform::ScopedMessageBoxPresenter boxes(atBox);
        EXPECT_FALSE(panel().loadFilesIntoSlot({diskPath(temp / "broken.zqi")}, 2));
    }
    EXPECT_EQ(atBox->kind, BProgramContainer::kBank) << "the bank was back before the box";
    EXPECT_EQ(nameAt(2), "Warm pad");
    // The load's notices: the whole rack (no sender), then the slot (the panel).
    manager->editContext().deliverPending(true);
    ASSERT_GE(panel().notices.size(), 1u);
    EXPECT_EQ(panel().notices.front().first, (ChangeRecord{-1, 0}));
    // A good file still takes the slot's place.
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, 2));
    EXPECT_EQ(engine->rack().slot(2)->kind(), BProgramContainer::kSingle);
    EXPECT_EQ(engine->rack().slot(2)->programList, std::vector<int16_t>{0});
    EXPECT_EQ(authorAt(2), "Ada");
    EXPECT_EQ(engine->rack().midiChannel[2], 5);
}

// The instruments a failed load puts back keep their undo steps: the user
// can still undo what was done to them before the drop. A load that
// succeeds leaves the new instrument a history of its own, none of the old
// steps.
TEST_F(ModuleFilesTest, AFailedLoadKeepsTheUndoStepsOfTheSlotsInstruments)
{
    gPreferences.disableUndo = false;
    zt::writeFile(temp / "broken.zqi", std::string("not a patch at all"));
    zt::writeFile(temp / "damaged.wav", std::string("not a sound at all"));
    const int32_t firstAddress = 2 * BProgramContainer::kPrograms;
    const int32_t secondAddress = firstAddress + 3;
    BProgram* first = addInstrument(firstAddress);
    BProgram* second = addInstrument(secondAddress);
    ASSERT_TRUE(first && second);
    engine->rack().slot(2)->setKind(BProgramContainer::kBank);
    BUndoStore& store = *engine->undoStore();
    for (const int32_t address : {firstAddress, secondAddress}) {
        engine->rack().program(address)->instrumentAuthor = BString("Before");
        engine->startUndoHistory(address);
        engine->rack().program(address)->instrumentAuthor = BString("After");
        engine->instrumentChanged(address, UndoStepKind::kValueChanged, 1, 0);
        ASSERT_EQ(store.undoStepCount(address), 1);
        // Saved, so that no question about unsaved changes comes first.
        engine->setInstrumentChanged(address, true, false);
    }
    // Missing, unreadable, and a sample whose failed instrument had
    // started a history of its own at the slot's first address.
    for (const char* file : {"missing.zqi", "broken.zqi", "damaged.wav"}) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(panel().loadFilesIntoSlot({diskPath(temp / file)}, 2));
        ASSERT_EQ(engine->rack().program(secondAddress), second);
        for (const int32_t address : {firstAddress, secondAddress}) {
            EXPECT_EQ(store.undoStepCount(address), 1) << address;
            EXPECT_EQ(store.undoPosition(address), 1) << address;
        }
    }
    ASSERT_TRUE(engine->stepUndoHistory(secondAddress, -1));
    EXPECT_EQ(std::string(engine->rack().program(secondAddress)->instrumentAuthor.text()), "Before");

    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes)); // the undone edit is unsaved
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, 2));
    EXPECT_EQ(authorAt(2), "Ada");
    EXPECT_EQ(store.undoStepCount(firstAddress), 0);
    EXPECT_FALSE(store.hasHistory(secondAddress));
    // Nothing of the old histories stays on disk.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(store.folder().toText(false, BPath::kNativeStyle)))
        files += entry.path().filename().string().find("Undo") == 0 ? 1 : 0;
    EXPECT_EQ(files, store.hasHistory(firstAddress) ? 1u : 0u);
}

// An instrument file renamed to a bank or a multi is not what its name
// says: the user is told it cannot be loaded, whichever generation wrote
// it, and the rack keeps what the load did not replace.
TEST_F(ModuleFilesTest, AnInstrumentFileNamedAsABankOrAMultiIsRefusedAsCorrupt)
{
    const std::string olderInstrument =
        "<?xml version=\"1.0\"?>\n"
        "<Z2_Container index=\"0\" name=\"bank\" type=\"single_program\" version=\"0.50\">\n"
        "<Parameters/>\n<Polyphony/>\n<Programs>\n<Z2_Program index=\"0\" name=\"piano\" version=\"0.80\">\n"
        "<Parameters/>\n<Scripts/>\n<Polyphony/>\n<ProgramInsertFX/>\n<ProgramSendFX/>\n<Groups/>\n<Zones/>\n"
        "</Z2_Program>\n</Programs>\n</Z2_Container>\n";
    const struct {
        const char* generation;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"current", zt::readFile(saved.toText(false, BPath::kNativeStyle))},
        {"second", z2test::patchFile(olderInstrument)},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.generation);
        const std::size_t before = presenter->shown().size();
        zt::writeFile(temp / "Wrong.zqb", file.bytes);
        zt::writeFile(temp / "Wrong.zqm", file.bytes);
        EXPECT_FALSE(panel().loadFilesIntoSlot({diskPath(temp / "Wrong.zqb")}, 2));
        ASSERT_EQ(presenter->shown().size(), before + 1);
        EXPECT_EQ(presenter->shown().back().text, "This patch is corrupt and cannot be loaded.");
        EXPECT_EQ(occupiedSlots(), 0);

        addInstrument(5 * BProgramContainer::kPrograms);
        presenter->script(HeadlessPresenter::Action::press(BoxButton::no)); // merge
        EXPECT_FALSE(panel().loadMulti(diskPath(temp / "Wrong.zqm")));
        ASSERT_EQ(presenter->shown().size(), before + 3); // the question, then the refusal
        EXPECT_EQ(presenter->shown().back().text, "This patch is corrupt and cannot be loaded.");
        EXPECT_EQ(occupiedSlots(), 1);
        engine->rack().removeBank(5);
    }
}

// Another sampler's file named by its own path, as the load dialog or a
// drop gives it, goes to the import library: an SFZ file holds its
// instrument as a listed object, so the user is told how to reach it rather
// than that the file type is unknown, and the rack stays as it was.
TEST_F(ModuleFilesTest, AnotherSamplersFileIsHandedToTheImportLibrary)
{
    setSampleImportLibraryPath(MORVEX64_LIBRARY_PATH);
    LoadSampleImportLibrary();
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << MORVEX64_LIBRARY_PATH;
    std::filesystem::create_directories(temp / "sfz");
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + (temp / "sfz" / "tone.wav").string() +
                             "' synth 0.05 sine 440")
                  .exitCode,
              0);
    zt::writeFile(temp / "sfz" / "Tone.sfz", std::string("<region> sample=tone.wav key=60\n"));

    const bool loaded = panel().loadFilesIntoSlot({diskPath(temp / "sfz" / "Tone.sfz")}, -1);
    UnloadSampleImportLibrary();
    setSampleImportLibraryPath("");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"This object is not directly loadable, since it acts\n"
                                                   "as a container to other objects.\n\n"
                                                   "In order to load this object, please use batch conversion!\n"
                                                   "In order to access the object's content, please\n"
                                                   "double-click on it"});
    EXPECT_EQ(occupiedSlots(), 0);
}

// A SoundFont or SFZ file that the import library cannot read, as a drop
// gives it: the user is told that it could not be loaded, not that its
// type is unknown, and nothing is loaded.
TEST_F(ModuleFilesTest, ADamagedFileOfAnotherSamplerIsReportedAsUnreadable)
{
    setSampleImportLibraryPath(MORVEX64_LIBRARY_PATH);
    LoadSampleImportLibrary();
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << MORVEX64_LIBRARY_PATH;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Cut.sf2", std::string("RIFF\x10\x00\x00\x00sfbkLIST", 16)},
        {"Empty.sf2", std::string()},
        {"Notes.sf2", std::string("not a bank at all")},
        {"Nothing.sfz", std::string("// no region here\n")},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        zt::writeFile(temp / name, bytes);
        const std::size_t before = presenter->shown().size();
        EXPECT_FALSE(panel().loadFilesIntoSlot({diskPath(temp / name)}, -1));
        ASSERT_EQ(presenter->shown().size(), before + 1);
        EXPECT_EQ(presenter->shown().back().text,
                  "\"" + name + "\" could not be loaded.\n\nThe file format is not supported or corrupt.");
        EXPECT_EQ(occupiedSlots(), 0);
    }
    UnloadSampleImportLibrary();
    setSampleImportLibraryPath("");
}

// A sample that an SFZ file names but that is not on disk, loaded from the
// file's listing in the files tab: the user is told that the file was not
// found, not that it is damaged.
TEST_F(ModuleFilesTest, AMissingSampleListedByAnSfzFileIsReportedAsNotFound)
{
    setSampleImportLibraryPath(MORVEX64_LIBRARY_PATH);
    LoadSampleImportLibrary();
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << MORVEX64_LIBRARY_PATH;
    zt::writeFile(temp / "Gone.sfz", std::string("<region> sample=Samples/gone.wav key=60\n"));
    MorvexWrapperData file;
    ASSERT_TRUE(diskPath(temp / "Gone.sfz").isForeignSamplerFile(file));
    BPath source;
    source.setForeignPath(file);
    std::vector<ForeignListEntry> entries(1);
    ASSERT_EQ(listForeignFolderContents(*engine, source, entries.data(), 1), 1);
    const bool loaded = panel().loadFilesIntoSlot({entries[0].path}, -1);
    UnloadSampleImportLibrary();
    setSampleImportLibraryPath("");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(boxTexts(),
              std::vector<std::string>{"File not found. Please make sure that external drives are connected!"});
    EXPECT_EQ(occupiedSlots(), 0);
}

TEST_F(ModuleFilesTest, ASavedInstrumentReloadsEqualAndSaveQuestionsCanCancel)
{
    // As default, then Cancel at the question: no dialog, -1.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::cancel));
    EXPECT_EQ(panel().savePatch(-1, false, true), -1);
    EXPECT_TRUE(script.runs.empty());

    // Never saved: quick save opens the save dialog.
    addInstrument(0)->instrumentAuthor = BString("Ada");
    script.answer = {diskPath(temp / "copy.zqi")};
    EXPECT_EQ(panel().quickSave(0, 0), 0);
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].kind, kSaveInstrumentDialog);
    EXPECT_TRUE(script.runs[0].saveOptions);
    EXPECT_EQ(gPreferences.lastSavePath, script.answer[0]);
    ASSERT_TRUE(panel().loadFilesIntoSlot({diskPath(temp / "copy.zqi")}, 9));
    EXPECT_EQ(authorAt(9), "Ada");

    // Loaded from its file: quick save writes it there, without a dialog.
    const auto copy = temp / "copy.zqi";
    std::filesystem::last_write_time(copy, std::filesystem::file_time_type{});
    EXPECT_EQ(panel().quickSave(9, 0), 0);
    EXPECT_EQ(script.runs.size(), 1u);
    EXPECT_NE(std::filesystem::last_write_time(copy), std::filesystem::file_time_type{});

    // A program address of a single-instrument slot saves the slot.
    script.answer = {diskPath(temp / "again.zqi")};
    EXPECT_EQ(panel().savePatch(9 * BProgramContainer::kPrograms, true, false), 0);
    EXPECT_EQ(script.runs.back().kind, kSaveInstrumentDialog);
    ASSERT_TRUE(panel().loadFilesIntoSlot({diskPath(temp / "again.zqi")}, 10));
    EXPECT_EQ(authorAt(10), "Ada");

    // Cancelled dialog: -1, nothing written.
    script.answer.clear();
    EXPECT_EQ(panel().savePatch(0, false, false), -1);
}

// Both save commands have the files tab scan again once the file is
// written, so a new instrument shows in the folder the tab lists; a save
// that was cancelled or failed leaves the tab as it was.
TEST_F(ModuleFilesTest, TheFilesTabIsScannedAgainAfterEachSave)
{
    BrowserContainerPanel* browser = manager->browser();
    ASSERT_NE(browser, nullptr);
    addInstrument(0);
    script.answer = {diskPath(temp / "new.zqi")};
    ASSERT_EQ(panel().savePatch(0, false, false), 0);
    EXPECT_EQ(browser->filesRescans(), 1) << "saved through the dialog";
    ASSERT_TRUE(panel().loadFilesIntoSlot({diskPath(temp / "new.zqi")}, 2));
    ASSERT_EQ(panel().quickSave(2, 0), 0);
    EXPECT_EQ(browser->filesRescans(), 2) << "quick saved to its own file";

    script.answer.clear();
    EXPECT_EQ(panel().savePatch(0, false, false), -1);
    zt::writeFile(temp / "plain", std::string("x"));
    script.answer = {diskPath(temp / "plain" / "Other.zqi")};
    EXPECT_LT(panel().savePatch(0, false, false), 0);
    EXPECT_EQ(browser->filesRescans(), 2) << "cancelled, then failed";
}

// "Save as default instrument" writes a copy: the edited instrument keeps
// its name, its file and its unsaved mark, so the next quick save still
// goes to the user's own file and the default stays as it was saved.
TEST_F(ModuleFilesTest, SavingAsDefaultWritesACopyAndTheInstrumentKeepsItsOwnFile)
{
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, 3));
    BProgram* edited = engine->rack().program(3 * BProgramContainer::kPrograms);
    ASSERT_NE(edited, nullptr);
    edited->instrumentAuthor = BString("Bea");
    engine->setInstrumentChanged(3, false, true, false);
    const auto defaultFile
        = std::filesystem::path(defaultDataFolder().toText(false, BPath::kPosix)) / "zantrel_def.zqi";
    const BPath defaultPath = diskPath(defaultFile);

    presenter->script(HeadlessPresenter::Action::press(BoxButton::ok));
    script.answer = {defaultPath};
    ASSERT_EQ(panel().savePatch(3 * BProgramContainer::kPrograms, true, true), 0);
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].startPath.toText(false, BPath::kNativeStyle), "zantrel_def.zqi")
        << "the dialog proposes the default file";
    EXPECT_EQ(nameAt(3), "Saved piano");
    EXPECT_EQ(edited->path.toText(false, BPath::kPosix), saved.toText(false, BPath::kPosix));
    EXPECT_TRUE(engine->rack().slot(3)->hasUnsavedChanges()) << "the edit is not saved to the user's file";

    // The default file holds the edit, whole.
    ASSERT_TRUE(panel().loadFilesIntoSlot({defaultPath}, 5));
    EXPECT_EQ(authorAt(5), "Bea");
    const auto defaultBytes = zt::readFile(defaultFile);

    // Quick save writes the user's file, not the default.
    EXPECT_EQ(panel().quickSave(3, 0), 0);
    EXPECT_EQ(script.runs.size(), 1u) << "no dialog: the instrument still has its own file";
    EXPECT_EQ(zt::readFile(defaultFile), defaultBytes);
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, 6));
    EXPECT_EQ(authorAt(6), "Bea");
    EXPECT_EQ(nameAt(6), "Saved piano");

    // The multi's default likewise: the multi keeps its name and its file.
    script.answer = {diskPath(temp / "My Multi.zqm")};
    ASSERT_EQ(panel().savePatch(-1, false, false), 0);
    const auto defaultMulti = defaultFile.parent_path() / "zantrel_def.zqm";
    presenter->script(HeadlessPresenter::Action::press(BoxButton::ok));
    script.answer = {diskPath(defaultMulti)};
    ASSERT_EQ(panel().savePatch(-1, false, true), 0);
    EXPECT_TRUE(std::filesystem::exists(defaultMulti));
    EXPECT_EQ(std::string(engine->rack().name.text()), "My Multi");
    script.answer.clear();
    EXPECT_EQ(panel().savePatch(-1, false, false), -1);
    EXPECT_EQ(script.runs.back().startPath.toText(false, BPath::kNativeStyle), "My Multi.zqm");
    EXPECT_EQ(script.runs.back().startFolder.toText(false, BPath::kPosix).rfind(temp.path().string(), 0), 0u);
}

// A live rig saved as a multi with "Save multi as..." and loaded back into
// an emptied rack: every slot comes back with its instrument, channel,
// output, volume, pan, tune, voice limit, mute, solo and aux sends, and the
// output strips with their volumes.
TEST_F(ModuleFilesTest, ALiveRigSavedAsAMultiComesBackAsItWasSet)
{
    const auto folder = folderOfThree("rig", false);
    ASSERT_FALSE(HasFailure());
    struct Slot {
        int32_t slot;
        const char* file;
        int32_t channel;
        float volume, pan, tune;
        int32_t voices;
        bool mute, solo;
        float aux0, aux3;
    } slots[] = {{0, "Alpha", 1, 0.25f, -0.5f, 1.0594631f, 12, false, false, 0.5f, 0.0f},
                 {3, "Beta", 19, 0.75f, 0.25f, 0.5f, 64, true, false, 0.0f, 1.0f},
                 {7, "Gamma", 0, 0.5f, 1.0f, 2.0f, 1, false, true, 0.125f, 0.25f}};
    gPreferences.soloMode = 1; // several solos may stand
    for (const Slot& s : slots) {
        ASSERT_TRUE(panel().loadFilesIntoSlot({diskPath(folder / (std::string(s.file) + ".zqi"))}, s.slot));
        engine->setSlotMidiChannel(s.slot, s.channel);
        BProgram* program = engine->rack().program(s.slot * BProgramContainer::kPrograms);
        ASSERT_NE(program, nullptr);
        program->volume = s.volume;
        program->pan = s.pan;
        program->tune = s.tune;
        engine->setVoiceLimit(s.slot, false, s.voices);
        engine->setSlotMute(s.slot, s.mute);
        engine->setSlotSolo(s.slot, s.solo);
        engine->rack().auxSends[s.slot][0] = s.aux0;
        engine->rack().auxSends[s.slot][3] = s.aux3;
    }
    // A strip of its own for slot 3, as the header's "Create new" makes it.
    const BOutputConfiguration& outputs = engine->rack().outputs;
    int32_t strip = 0;
    while (strip < BOutputConfiguration::kStrips && outputs.strips[strip].numChannels > 0)
        ++strip;
    ASSERT_LT(strip, BOutputConfiguration::kStrips);
    engine->addOutputChannel(strip - 1, 2);
    ASSERT_EQ(outputs.strips[strip].numChannels, 2);
    engine->setOutputName(strip, "Keys");
    engine->setOutputVolume(strip, 0.5f);
    engine->setOutputVolume(0, 0.75f);
    engine->setSlotOutput(3, strip);
    ASSERT_EQ(engine->rack().slot(3)->outputStrip, strip);

    const BPath multi = diskPath(temp / "Live rig.zqm");
    script.answer = {multi};
    ASSERT_EQ(panel().savePatch(-1, false, false), 0);
    engine->clearRack();
    ASSERT_EQ(occupiedSlots(), 0);
    gPreferences.showReplaceMultiDialog = false;
    ASSERT_TRUE(panel().loadMulti(multi));
    EXPECT_TRUE(presenter->shown().empty()) << (presenter->shown().empty() ? "" : presenter->shown()[0].text);

    EXPECT_EQ(occupiedSlots(), 3);
    for (const Slot& s : slots) {
        SCOPED_TRACE(s.file);
        EXPECT_EQ(nameAt(s.slot), s.file);
        const BProgram* program = engine->rack().program(s.slot * BProgramContainer::kPrograms);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(engine->rack().midiChannel[s.slot], s.channel);
        EXPECT_FLOAT_EQ(program->volume, s.volume);
        EXPECT_FLOAT_EQ(program->pan, s.pan);
        EXPECT_FLOAT_EQ(program->tune, s.tune);
        EXPECT_EQ(program->voiceLimits[0].maxNumVoices, s.voices);
        EXPECT_EQ(engine->rack().mute[s.slot], s.mute);
        EXPECT_EQ(engine->rack().solo[s.slot], s.solo);
        EXPECT_FLOAT_EQ(engine->rack().auxSends[s.slot][0], s.aux0);
        EXPECT_FLOAT_EQ(engine->rack().auxSends[s.slot][3], s.aux3);
    }
    EXPECT_TRUE(engine->rack().effectiveMute[0]) << "slot 7 is soloed";
    EXPECT_FALSE(engine->rack().effectiveMute[7]);
    // The load put a new rack in place of the emptied one.
    const BOutputConfiguration& loaded = engine->rack().outputs;
    EXPECT_STREQ(loaded.strips[strip].name.text(), "Keys");
    EXPECT_FLOAT_EQ(loaded.strips[strip].volume, 0.5f);
    EXPECT_FLOAT_EQ(loaded.strips[0].volume, 0.75f);
    EXPECT_EQ(engine->rack().slot(3)->outputStrip, strip);
    EXPECT_EQ(engine->rack().slot(0)->outputStrip, 0);
}

TEST_F(ModuleFilesTest, AMultiReplacesWithoutAskingWhenTheQuestionIsOff)
{
    addInstrument(0);
    const BPath multi = diskPath(temp / "set.zqm");
    ASSERT_EQ(engine->savePatchFile(-1, multi, BPath(), 0, false, -1, false, false, nullptr), 0);
    gPreferences.showReplaceMultiDialog = false;
    EXPECT_TRUE(panel().loadMulti(multi));
    EXPECT_TRUE(presenter->shown().empty());
    EXPECT_EQ(occupiedSlots(), 1);

    gPreferences.showReplaceMultiDialog = true;
    presenter->script(HeadlessPresenter::Action::press(BoxButton::cancel));
    EXPECT_FALSE(panel().loadMulti(multi));
    EXPECT_EQ(boxTexts(),
              std::vector<std::string>{"Replace Multi (pressing \"No\" will merge in the new instruments)?"});
    EXPECT_FALSE(panel().loadMulti(diskPath(temp / "gone.zqm")));

    // An empty rack has nothing to replace or merge with: the multi loads
    // without the question.
    engine->clearRack();
    const std::size_t asked = presenter->shown().size();
    EXPECT_TRUE(panel().loadMulti(multi));
    EXPECT_EQ(presenter->shown().size(), asked);
    EXPECT_EQ(occupiedSlots(), 1);
}

// A multi from the file menu, its recent files or a drop takes the place of
// an edited rack only when the user says so, with the replace question on
// or off; merging keeps the edited instruments and asks nothing more.
TEST_F(ModuleFilesTest, AMultiAsksBeforeAnEditedRackGivesWay)
{
    addInstrument(0)->name = BString("Multi piano");
    const BPath multi = diskPath(temp / "set.zqm");
    ASSERT_EQ(engine->savePatchFile(-1, multi, BPath(), 0, false, -1, false, false, nullptr), 0);
    BProgram* edited = engine->rack().program(0);
    edited->name = BString("Edited piano");
    edited->unsavedChanges = true;
    const std::string changesLost = "Really replace? (changes will be lost)";
    const std::string replaceOrMerge = "Replace Multi (pressing \"No\" will merge in the new instruments)?";

    gPreferences.showReplaceMultiDialog = false;
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    EXPECT_FALSE(panel().loadMulti(multi));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{changesLost});
    EXPECT_EQ(nameAt(0), "Edited piano");
    EXPECT_TRUE(engine->rack().program(0)->unsavedChanges);

    gPreferences.showReplaceMultiDialog = true;
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    EXPECT_FALSE(panel().loadMulti(multi));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{changesLost, replaceOrMerge, changesLost}));
    EXPECT_EQ(nameAt(0), "Edited piano");
    EXPECT_EQ(occupiedSlots(), 1);

    // Merging puts the multi beside the edited instrument.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    EXPECT_TRUE(panel().loadMulti(multi));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{changesLost, replaceOrMerge, changesLost, replaceOrMerge}));
    EXPECT_EQ(nameAt(0), "Edited piano");
    EXPECT_EQ(occupiedSlots(), 2);

    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    EXPECT_TRUE(panel().loadMulti(multi));
    EXPECT_EQ(presenter->shown().size(), 6u);
    EXPECT_EQ(nameAt(0), "Multi piano");
    EXPECT_EQ(occupiedSlots(), 1);
}

// A multi's script slot comes back from its file running: the loaded
// script is compiled and initialised, its knob declared, and the value its
// persistent knob had when the multi was saved is its value again, and
// stays its value when the script is applied again.
TEST_F(ModuleFilesTest, ALoadedMultisScriptRunsWithTheValueItsFileKept)
{
    addInstrument(0);
    const char* source = "on init\ndeclare ui_knob $trans (-12, 12, 1)\nmake_persistent($trans)\nend on\n";
    engine->setScriptSource(-1, 0, source, true);
    // The knob's control record in the multi's first script slot, null
    // while no compiled script declares it.
    const auto knob = [&]() -> BScriptParser::UIControl* {
        ScriptProcessor* p = engine->rack().multiScripts[0].get();
        const int32_t index = p ? p->findSymbol("$trans") : -1;
        if (index < BScriptParser::VariableBase::kFirstUserIndex)
            return nullptr;
        const BScriptParser::VariableBase* variable =
            p->resolveVariable(index - BScriptParser::VariableBase::kFirstUserIndex);
        int32_t list = 0;
        int32_t row = 0;
        if (!variable || !p->controlTables().locate(*variable, list, row))
            return nullptr;
        return p->controlTables().record(list, row);
    };
    ASSERT_NE(knob(), nullptr) << "the applied script runs";
    EXPECT_EQ(knob()->head.value, -12);
    knob()->head.value = 5;
    const BPath multi = diskPath(temp / "scripted.zqm");
    ASSERT_EQ(engine->savePatchFile(-1, multi, BPath(), 0, false, -1, false, false, nullptr), 0);
    engine->clearRack();
    ASSERT_EQ(knob(), nullptr);

    gPreferences.showReplaceMultiDialog = false;
    ASSERT_TRUE(panel().loadMulti(multi));
    ASSERT_STREQ(engine->rack().multiScriptSlots[0].sourceText.text(), source);
    ASSERT_NE(knob(), nullptr) << "the loaded script is compiled";
    EXPECT_EQ(knob()->head.value, 5) << "the stored value";
    // Applied again, the script starts over and keeps the running value.
    knob()->head.value = 7;
    engine->setScriptSource(-1, 0, source, true);
    ASSERT_NE(knob(), nullptr);
    EXPECT_EQ(knob()->head.value, 7) << "kept on a re-apply";
}

// The file menu's "Save multi as...": a new multi proposes its name; once
// saved, the multi carries the file's name (as a loaded one does) and the
// next save proposes that file in its folder. A save that cannot be
// written leaves the name as it was.
TEST_F(ModuleFilesTest, ASavedMultiTakesTheFilesNameAndTheNextSaveProposesIt)
{
    addInstrument(0);
    engine->setMultiName("New (default)");
    script.answer = {diskPath(temp / "My Multi.zqm")};
    EXPECT_EQ(panel().savePatch(-1, false, false), 0);
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].kind, kSaveMultiDialog);
    EXPECT_EQ(script.runs[0].startPath.toText(false, BPath::kNativeStyle), "New (default).zqm");
    EXPECT_TRUE(std::filesystem::exists(temp / "My Multi.zqm"));
    EXPECT_EQ(std::string(engine->rack().name.text()), "My Multi");

    script.answer.clear();
    EXPECT_EQ(panel().savePatch(-1, false, false), -1);
    ASSERT_EQ(script.runs.size(), 2u);
    EXPECT_EQ(script.runs[1].startPath.toText(false, BPath::kNativeStyle), "My Multi.zqm");
    std::string folder = script.runs[1].startFolder.toText(false, BPath::kNativeStyle);
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    EXPECT_EQ(folder, temp.path().string());

    // A "folder" that is a file: the save fails and the name stays.
    zt::writeFile(temp / "plain", std::string("x"));
    script.answer = {diskPath(temp / "plain" / "Other.zqm")};
    EXPECT_LT(panel().savePatch(-1, false, false), 0);
    EXPECT_EQ(std::string(engine->rack().name.text()), "My Multi");
}

// A multi, a bank or an instrument saved under a name with letters beyond
// ASCII takes that name as typed: the multi bar and the slot header show
// it, the next save proposes it, and it reads the same after a load. So do
// names with letters outside Western scripts or with ":" and "?": the next
// save proposed "Strings_ Legato_ ___" and wrote a file of that name.
TEST_F(ModuleFilesTest, ANameWithLettersBeyondAsciiIsKeptAsTyped)
{
    const std::string names[] = {"S\u00e4tze \u20ac Lieder #1", "Strings: Legato? \u30d4\u30a2\u30ce"};
    const int32_t bank = engine->newBank();
    ASSERT_GE(bank, 0);
    addInstrument(bank * BProgramContainer::kPrograms);
    const int32_t single = bank + 1;
    addInstrument(single * BProgramContainer::kPrograms);
    const auto slotName = [&](int32_t slot) {
        const BString& text = engine->rack().slot(slot)->name;
        return std::string(text.text() ? text.text() : "");
    };
    struct Case {
        int32_t slot;
        const char* extension;
        std::function<std::string()> shown;
    } cases[] = {{-1, ".zqm", [&] { return std::string(engine->rack().name.text()); }},
                 {bank, ".zqb", [&] { return slotName(bank); }},
                 {single, ".zqi", [&] { return nameAt(single); }}};
    for (const std::string& name : names)
        for (const Case& c : cases) {
            SCOPED_TRACE(name + c.extension);
            const std::string file = name + c.extension;
            script.answer = {diskPath(temp / file)};
            ASSERT_EQ(panel().savePatch(c.slot, false, false), 0);
            EXPECT_EQ(c.shown(), name) << "after the save";
            script.answer.clear();
            const std::size_t runs = script.runs.size();
            EXPECT_EQ(panel().savePatch(c.slot, false, false), -1);
            ASSERT_EQ(script.runs.size(), runs + 1);
            EXPECT_EQ(script.runs.back().startPath.toText(false, BPath::kNativeStyle), file);
        }
    gPreferences.showReplaceMultiDialog = false;
    for (const std::string& name : names) {
        ASSERT_TRUE(panel().loadMulti(diskPath(temp / (name + ".zqm"))));
        EXPECT_EQ(std::string(engine->rack().name.text()), name) << "after the load";
    }
}

// A bank's save proposes the file it was saved to or loaded from, in its
// folder, as a multi's does.
TEST_F(ModuleFilesTest, ASavedOrLoadedBankProposesItsOwnFileAtTheNextSave)
{
    const int32_t bank = engine->newBank();
    ASSERT_GE(bank, 0);
    addInstrument(bank * BProgramContainer::kPrograms + 1);
    script.answer = {diskPath(temp / "Strings.zqb")};
    ASSERT_EQ(panel().savePatch(bank, false, false), 0);
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].kind, kSaveBankDialog);
    ASSERT_TRUE(std::filesystem::exists(temp / "Strings.zqb"));
    const auto proposed = [&](std::size_t run) {
        std::string folder = script.runs[run].startFolder.toText(false, BPath::kNativeStyle);
        if (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return std::pair{script.runs[run].startPath.toText(false, BPath::kNativeStyle), folder};
    };

    script.answer.clear();
    EXPECT_EQ(panel().savePatch(bank, false, false), -1);
    ASSERT_EQ(script.runs.size(), 2u);
    EXPECT_EQ(proposed(1), std::pair(std::string("Strings.zqb"), temp.path().string())) << "after the save";

    ASSERT_TRUE(panel().loadFilesIntoSlot({diskPath(temp / "Strings.zqb")}, 5));
    ASSERT_EQ(engine->rack().slot(5)->kind(), BProgramContainer::kBank);
    EXPECT_EQ(panel().savePatch(5, false, false), -1);
    ASSERT_EQ(script.runs.size(), 3u);
    EXPECT_EQ(proposed(2), std::pair(std::string("Strings.zqb"), temp.path().string())) << "after the load";
}

// One program of a bank saved to a file of its own: that program's edits
// are on disk, its neighbours' are not, and quitting still asks for them.
TEST_F(ModuleFilesTest, SavingOneProgramOfABankKeepsTheOtherProgramsUnsavedMarks)
{
    const int32_t bank = engine->newBank();
    ASSERT_GE(bank, 0);
    BProgram* first = addInstrument(bank * BProgramContainer::kPrograms + 1);
    BProgram* second = addInstrument(bank * BProgramContainer::kPrograms + 2);
    ASSERT_TRUE(first && second);
    engine->rack().slot(bank)->bankChanged = false;
    first->unsavedChanges = second->unsavedChanges = true;

    script.answer = {diskPath(temp / "First.zqi")};
    ASSERT_EQ(panel().savePatch(bank * BProgramContainer::kPrograms + 1, true, false), 0);
    ASSERT_TRUE(std::filesystem::exists(temp / "First.zqi"));
    EXPECT_FALSE(first->unsavedChanges) << "the saved program";
    EXPECT_TRUE(second->unsavedChanges) << "the program that was not saved";
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    EXPECT_FALSE(manager->confirmQuit());
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Really quit? (changes will be lost)"});
}

// The program's loop runs while a box is open: the panels take their
// notices then, before the save is over.
class DeliveringPresenter : public qv::platform::MessageBoxPresenter {
public:
    explicit DeliveringPresenter(EditContext& context) : context_(context) {}
    std::optional<BoxButton> present(const qv::platform::MessageBoxRequest&) override
    {
        context_.deliverPending(true);
        return BoxButton::ok;
    }

private:
    EditContext& context_;
};

TEST_F(ModuleFilesTest, AFailedSaveShowsTheNameTheMultiKeptAgain)
{
    addInstrument(0);
    engine->setMultiName("Kept");
    std::vector<std::string> shownNames;
    panel().subscribeUpdates(0);
    panel().onNotice = [&](const ChangeRecord& record, int32_t) {
        if (record == ChangeRecord{-1, 0})
            shownNames.emplace_back(engine->rack().name.text() ? engine->rack().name.text() : "");
    };
    auto delivering = std::make_shared<DeliveringPresenter>(manager->editContext());
    qv::platform::ScopedMessageBoxPresenter boxes(delivering);
    // Samples into a "folder" that is a file: the sample writer's box opens
    // while the multi carries the chosen name.
    zt::writeFile(temp / "plain", std::string("x"));
    ASSERT_NE(toneInstrument(temp / "tone.wav", 1), nullptr);
    script.answer = {diskPath(temp / "plain" / "Other.zqm")};
    script.onRun = [](CustomFileDialog& dialog) { dialog.setSaveMode(1); };
    EXPECT_LT(panel().savePatch(-1, false, false), 0);
    EXPECT_EQ(std::string(engine->rack().name.text()), "Kept");
    manager->editContext().deliverPending(true);
    ASSERT_FALSE(shownNames.empty());
    EXPECT_EQ(shownNames.back(), "Kept") << "the panels last saw the name of the failed save";
}

// One failure, one box: when the sample writer has said why the save
// failed, the save command adds no message of its own; a failure nobody
// reported gets the save command's message.
TEST_F(ModuleFilesTest, AFailedSaveWithSamplesShowsOneErrorBox)
{
    ASSERT_NE(toneInstrument(temp / "tone.wav", 1), nullptr);
    zt::writeFile(temp / "plain", std::string("x"));
    script.answer = {diskPath(temp / "plain" / "Tone.zqi")};
    script.onRun = [](CustomFileDialog& dialog) { dialog.setSaveMode(1); };
    EXPECT_LT(panel().savePatch(1, false, false), 0);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{kSamplesNotWrittenMessage});

    script.answer = {diskPath(temp / "plain" / "Tone.zqi")};
    script.onRun = [](CustomFileDialog& dialog) { dialog.setSaveMode(0); };
    EXPECT_LT(panel().savePatch(1, false, false), 0);
    ASSERT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown()[1].text.rfind("It was not possible to save this file in this location.", 0), 0u);
}

// The snapshot file layer as the loads see it: every snapshot names one
// instrument file, and each application is recorded.
class RecordedSnapshots : public SnapshotFileServices {
public:
    bool readSnapshotFile(BEngine&, const BPath&, BSnapshotMetaData& metadata) override
    {
        metadata.instrumentPath = instrument;
        return !instrument.isEmpty();
    }
    int32_t loadSnapshotFile(BEngine&, const BPath& path, int32_t address) override
    {
        applied.emplace_back(path, address);
        return 0;
    }
    BPath instrument;
    std::vector<std::pair<BPath, int32_t>> applied;
};

TEST_F(ModuleFilesTest, ASnapshotLoadsItsInstrumentIntoTheFirstFreeSlotAskingForAMovedOne)
{
    RecordedSnapshots snapshots;
    setSnapshotFileServices(&snapshots);
    auto dialogs = std::make_unique<ZantrelEngineDialogs>();
    BPath askedFolder;
    std::vector<SER::UnresolvedFile> asked;
    BPath replacement;
    dialogs->setContentMissingDialog([&](QV::UIA::WindowBase*, const BPath& folder, SER::UnresolvedFileSet& missing,
                                         const char* library) {
        EXPECT_EQ(library, nullptr);
        askedFolder = folder;
        for (auto& [path, entry] : missing) {
            asked.push_back(entry);
            entry.newPath = replacement;
        }
        return replacement.isEmpty() ? BEngineDialogs::kCancelLoad : ZantrelEngineDialogs::kContentLocated;
    });
    engine->setEngineDialogs(std::move(dialogs));
    const BPath snapshot = diskPath(temp / "bright.zqsn");
    zt::writeFile(temp / "bright.zqsn", std::string("snapshot"));

    // The instrument is where the snapshot says: slot 1, the first free one.
    addInstrument(0);
    snapshots.instrument = saved;
    ASSERT_TRUE(panel().loadSnapshot(snapshot));
    EXPECT_EQ(nameAt(1), "Saved piano");
    ASSERT_EQ(snapshots.applied.size(), 1u);
    EXPECT_EQ(snapshots.applied[0].first, snapshot);
    EXPECT_EQ(snapshots.applied[0].second, 1 * BProgramContainer::kPrograms);
    EXPECT_TRUE(asked.empty());

    // Moved: the content-missing dialog is asked from the old folder with a
    // fresh entry, and its answer is loaded.
    snapshots.instrument = diskPath(temp / "old" / "Saved piano.zqi");
    replacement = saved;
    ASSERT_TRUE(panel().loadSnapshot(snapshot));
    EXPECT_EQ(nameAt(2), "Saved piano");
    EXPECT_EQ(askedFolder.toText(false, BPath::kNativeStyle), (temp / "old").string() + "/");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].newPath.isEmpty());
    EXPECT_EQ(asked[0].time, SER::kNoTime);
    EXPECT_EQ(asked[0].state, SER::kFileMissing);

    // Not found, or no free slot: false, nothing applied, no message.
    replacement = BPath();
    EXPECT_FALSE(panel().loadSnapshot(snapshot));
    for (int32_t slot = 3; slot < 16; ++slot)
        addInstrument(slot * BProgramContainer::kPrograms);
    snapshots.instrument = saved;
    EXPECT_FALSE(panel().loadSnapshot(snapshot));
    EXPECT_EQ(snapshots.applied.size(), 2u);
    EXPECT_TRUE(presenter->shown().empty());
    setSnapshotFileServices(nullptr);
}

// Files under the snapshot extension that the snapshot reader passes over
// without a word (a text, a snapshot cut short): the user who opened one
// is told, and nothing is loaded.
TEST_F(ModuleFilesTest, ASnapshotFileThatCannotBeReadSaysSo)
{
    installSnapshotFiles();
    zt::writeFile(temp / "junk.zqsn", std::string("not a snapshot\n"));
    std::string whole(4096, '\0');
    whole.replace(0, 4, "QVZ4");
    zt::writeFile(temp / "short.zqsn", whole.substr(0, 40));
    for (const char* name : {"junk", "short"}) {
        SCOPED_TRACE(name);
        const std::size_t before = presenter->shown().size();
        presenter->script(HeadlessPresenter::Action::press(BoxButton::ok));
        EXPECT_FALSE(panel().loadSnapshot(diskPath(temp / (std::string(name) + ".zqsn"))));
        ASSERT_EQ(presenter->shown().size(), before + 1);
        EXPECT_EQ(boxTexts().back(), "Snapshot \"" + std::string(name) + "\" could not be read.");
        EXPECT_EQ(engine->rack().program(0), nullptr) << "no instrument loaded";
    }
    setSnapshotFileServices(nullptr);
}

TEST_F(ModuleFilesTest, AQuickLoadEntryLoadsAtTheAddressAndTellsEveryPanelAtOnce)
{
    panel().subscribeUpdates(0);
    manager->editContext().setCurrentSender(&panel());
    panel().loadQuickLoadLeaf(saved, 5 * BProgramContainer::kPrograms);
    EXPECT_EQ(nameAt(5), "Saved piano");
    // Delivered without waiting for the tick, to the calling panel too.
    ASSERT_EQ(panel().notices.size(), 2u);
    EXPECT_EQ(panel().notices[0].first, (ChangeRecord{5 * BProgramContainer::kPrograms, 0}));
    EXPECT_EQ(panel().notices[1].first, (ChangeRecord{-1, 0}));
    EXPECT_TRUE(presenter->shown().empty());

    zt::writeFile(temp / "broken.zqi", std::string("not a patch at all"));
    panel().loadQuickLoadLeaf(diskPath(temp / "broken.zqi"), 6 * BProgramContainer::kPrograms);
    panel().loadQuickLoadLeaf(diskPath(temp / "gone.zqi"), 6 * BProgramContainer::kPrograms);
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{
                              "\"broken.zqi\" could not be loaded.\n\nThe file format is not supported or corrupt.",
                              "File was not found. Please check if your database is up to date"}));
    EXPECT_EQ(engine->rack().currentInstrument(), -1);
    EXPECT_EQ(panel().notices.size(), 4u); // a file that is not there tells nobody

    // An edited instrument is replaced only when the user says so.
    BProgram* edited = engine->rack().program(5 * BProgramContainer::kPrograms);
    ASSERT_NE(edited, nullptr);
    edited->name = BString("Edited piano");
    edited->unsavedChanges = true;
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    panel().loadQuickLoadLeaf(saved, 5 * BProgramContainer::kPrograms);
    EXPECT_EQ(boxTexts().back(), "Really replace? (changes will be lost)");
    EXPECT_EQ(nameAt(5), "Edited piano");
    EXPECT_EQ(panel().notices.size(), 4u);
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    panel().loadQuickLoadLeaf(saved, 5 * BProgramContainer::kPrograms);
    EXPECT_EQ(nameAt(5), "Saved piano");
    EXPECT_EQ(presenter->shown().size(), 4u);
}

// A multi picked from the multi bar's quick-load menu (no address) takes the
// whole rack's place: with an edited instrument in the rack it asks first.
// An instrument picked there goes to a free slot and replaces nothing.
TEST_F(ModuleFilesTest, AQuickLoadMultiAsksBeforeAnEditedRackGivesWay)
{
    BProgram* kept = addInstrument(2 * BProgramContainer::kPrograms);
    ASSERT_NE(kept, nullptr);
    kept->name = BString("Multi piano");
    const BPath multiFile = diskPath(temp / "Set.zqm");
    ASSERT_EQ(engine->savePatchFile(-1, multiFile, BPath(), 0, false, -1, false, false, nullptr), 0);
    BProgram* edited = engine->rack().program(2 * BProgramContainer::kPrograms);
    ASSERT_NE(edited, nullptr);
    edited->name = BString("Edited piano");
    edited->unsavedChanges = true;

    panel().loadQuickLoadLeaf(saved, -1);
    EXPECT_TRUE(presenter->shown().empty()) << "an instrument lands in a free slot";
    EXPECT_EQ(nameAt(0), "Saved piano");
    EXPECT_EQ(nameAt(2), "Edited piano");

    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    panel().loadQuickLoadLeaf(multiFile, -1);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Really replace? (changes will be lost)"});
    EXPECT_EQ(nameAt(2), "Edited piano");
    EXPECT_EQ(nameAt(0), "Saved piano");
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    panel().loadQuickLoadLeaf(multiFile, -1);
    EXPECT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(nameAt(2), "Multi piano");
    EXPECT_EQ(nameAt(0), "");
}

TEST_F(ModuleFilesTest, TheHeaderArrowsStepThroughTheFolderKeepingTheSlotsChannelAndMute)
{
    const auto folder = folderOfThree("set", true);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(panel().loadFilesIntoSlot({diskPath(folder / "Beta.zqi")}, 2));
    engine->rack().midiChannel[2] = 5;
    const int32_t address = 2 * BProgramContainer::kPrograms;
    struct Step {
        int32_t direction;
        const char* name;
    } steps[] = {{1, "Gamma"}, {1, "Alpha"}, {0, "Gamma"}, {0, "Beta"}};
    for (const Step& step : steps) {
        manager->stepInstrument(address, step.direction);
        EXPECT_EQ(nameAt(2), step.name);
        EXPECT_EQ(engine->rack().midiChannel[2], 5);
    }
    EXPECT_TRUE(manager->editContext().hasPending({address, 0}));
    EXPECT_TRUE(presenter->shown().empty());

    // Browsing a muted or soloed slot keeps it so: the next sound is
    // heard (or kept silent) as the slot was set.
    engine->rack().mute[2] = true;
    manager->stepInstrument(address, 1);
    EXPECT_EQ(nameAt(2), "Gamma");
    EXPECT_TRUE(engine->rack().mute[2]);
    EXPECT_TRUE(engine->rack().effectiveMute[2]);
    engine->rack().mute[2] = false;
    engine->rack().solo[2] = true;
    ASSERT_TRUE(panel().loadFilesIntoSlot({diskPath(folder / "Alpha.zqi")}, 4));
    engine->rack().updateSlotMuteStates();
    manager->stepInstrument(address, 0);
    EXPECT_EQ(nameAt(2), "Beta");
    EXPECT_TRUE(engine->rack().solo[2]);
    EXPECT_FALSE(engine->rack().effectiveMute[2]);
    EXPECT_TRUE(engine->rack().effectiveMute[4]);
    engine->rack().solo[2] = false;
    engine->rack().removeBank(4);
    engine->rack().updateSlotMuteStates();

    // An edited instrument is not stepped away from unasked: No keeps it
    // and its edits, Yes steps on.
    engine->rack().program(address)->unsavedChanges = true;
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    manager->stepInstrument(address, 1);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Really replace? (changes will be lost)"});
    EXPECT_EQ(presenter->shown().back().icon, qv::platform::BoxIcon::question);
    EXPECT_EQ(presenter->shown().back().buttons.at(presenter->shown().back().defaultButton), BoxButton::no);
    EXPECT_EQ(nameAt(2), "Beta");
    EXPECT_TRUE(engine->rack().program(address)->unsavedChanges);
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    manager->stepInstrument(address, 1);
    EXPECT_EQ(nameAt(2), "Gamma");
    EXPECT_FALSE(engine->rack().program(address)->unsavedChanges);
    EXPECT_EQ(presenter->shown().size(), 2u);

    // Alone in its folder: nothing to step to, the instrument stays.
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, 3));
    manager->stepInstrument(3 * BProgramContainer::kPrograms, 1);
    EXPECT_EQ(nameAt(3), "Saved piano");
}

// Renamed in its header, the instrument's name names no file: the arrows
// step on from the file it was loaded from, and a step onto a broken file
// brings that file back instead of leaving the slot empty, and says why.
TEST_F(ModuleFilesTest, TheHeaderArrowsOfARenamedInstrumentStepFromTheFileItCameFrom)
{
    const auto folder = folderOfThree("renamed", false);
    ASSERT_FALSE(HasFailure());
    const int32_t address = 2 * BProgramContainer::kPrograms;
    const auto rename = [&](const char* name) {
        engine->setInstrumentName(address, name);
        engine->setInstrumentChanged(address, true, true);
        presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    };
    ASSERT_TRUE(panel().loadFilesIntoSlot({diskPath(folder / "Beta.zqi")}, 2));
    rename("Zulu");
    manager->stepInstrument(address, 1);
    EXPECT_EQ(nameAt(2), "Gamma");
    rename("Aardvark");
    manager->stepInstrument(address, 0);
    EXPECT_EQ(nameAt(2), "Beta");

    // The user is told which file stopped the step, or the arrow would seem
    // to do nothing.
    zt::writeFile(folder / "Gamma.zqi", std::string("not a patch at all"));
    rename("Zulu");
    const std::size_t before = presenter->shown().size();
    manager->stepInstrument(address, 1);
    EXPECT_EQ(nameAt(2), "Beta");
    ASSERT_EQ(presenter->shown().size(), before + 2); // the question, then the failure
    EXPECT_EQ(presenter->shown().back().text,
              "\"Gamma.zqi\" could not be loaded.\n\nThe file format is not supported or corrupt.");
    EXPECT_EQ(presenter->shown().back().icon, qv::platform::BoxIcon::error);
}

// An instrument loaded from one folder and saved under its own name into
// another: the next quick save writes the new copy, not the file it was
// loaded from, and the header's arrows step through the new folder.
TEST_F(ModuleFilesTest, AnInstrumentSavedIntoAnotherFolderIsQuickSavedAndSteppedThere)
{
    const auto other = temp / "other";
    std::filesystem::create_directories(other);
    addInstrument(30 * BProgramContainer::kPrograms)->name = BString("Alto");
    ASSERT_EQ(engine->savePatchFile(30, diskPath(other / "Alto.zqi"), BPath(), 0, false, -1, false, false, nullptr), 0);
    engine->rack().removeBank(30);

    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, 1));
    ASSERT_EQ(authorAt(1), "Ada");
    const BPath copy = diskPath(other / "Saved piano.zqi");
    script.answer = {copy};
    ASSERT_EQ(panel().savePatch(1, false, false), 0);
    ASSERT_TRUE(std::filesystem::exists(other / "Saved piano.zqi"));
    // With samples or without, as the dialog last had it.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    engine->rack().program(BProgramContainer::kPrograms)->instrumentAuthor = BString("Bea");
    const std::size_t dialogs = script.runs.size();
    EXPECT_EQ(panel().quickSave(1, 0), 0);
    EXPECT_EQ(script.runs.size(), dialogs) << "no dialog for a saved instrument";
    ASSERT_TRUE(panel().loadFilesIntoSlot({copy}, 5));
    EXPECT_EQ(authorAt(5), "Bea") << "the quick save went to the copy";
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, 6));
    EXPECT_EQ(authorAt(6), "Ada") << "the file it was loaded from stays as it was";

    manager->stepInstrument(BProgramContainer::kPrograms, 1);
    EXPECT_EQ(nameAt(1), "Alto") << "the arrows step through the folder it was saved to";
}

TEST_F(ModuleFilesTest, TheSaveDialogFollowsTheSamplesTheInstrumentPlays)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    const auto wav = temp / "tone.wav";
    BProgram* program = toneInstrument(wav, 4);
    ASSERT_NE(program, nullptr);
    BSample& sample = *program->zone(0)->sample;
    FileDialogOptions seen;
    script.onRun = [&](CustomFileDialog& dialog) { seen = dialog.options(); };

    // Plain samples on disk: every mode is open.
    EXPECT_EQ(panel().savePatch(4, false, false), -1);
    EXPECT_FALSE(seen.patchOnlyDisabled || seen.samplesDisabled || seen.compressSamples);

    // Volatile samples must go along; with "Patch Only" remembered, the user
    // is told why.
    sample.isVolatile = true;
    gPreferences.saveDlgMode = 0;
    EXPECT_EQ(panel().savePatch(4, false, false), -1);
    EXPECT_TRUE(seen.patchOnlyDisabled);
    EXPECT_EQ(seen.saveMode, 1);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"You must save your patch with samples because\n"
                                                   "it contains volatile samples from an import or destructive edit."});
    // A quick save of such an instrument goes through the dialog.
    program->instrumentAuthor = BString("Ada");
    engine->rack().slot(4)->saveSettings.hasBeenSaved = true;
    const std::size_t runs = script.runs.size();
    EXPECT_EQ(panel().quickSave(4, 0), -1);
    EXPECT_EQ(script.runs.size(), runs + 1);
    sample.isVolatile = false;

    // A sample whose file is gone cannot be written along: Patch Only, and
    // the saver is asked for it whatever the dialog reports.
    std::filesystem::remove(wav);
    gPreferences.saveDlgMode = 2;
    script.answer = {diskPath(temp / "refs.zqi")};
    script.onRun = [&](CustomFileDialog& dialog) {
        seen = dialog.options();
        dialog.setSaveMode(2);
    };
    EXPECT_EQ(panel().savePatch(4, false, false), 0);
    EXPECT_TRUE(seen.samplesDisabled);
    EXPECT_EQ(seen.saveMode, 0);
    EXPECT_TRUE(std::filesystem::exists(temp / "refs.zqi"));
    EXPECT_EQ(engine->rack().slot(4)->saveSettings.origSaveMode, 0); // saved as the patch alone

    // A volatile sample whose file is gone (a load that skipped it): the
    // patch alone is still open, and nobody is told to save the samples.
    sample.isVolatile = true;
    gPreferences.saveDlgMode = 0;
    const std::size_t boxes = boxTexts().size();
    EXPECT_EQ(panel().savePatch(4, false, false), 0);
    EXPECT_TRUE(seen.patchOnlyEnabled());
    EXPECT_FALSE(seen.patchWithSamplesEnabled() || seen.monolithEnabled());
    EXPECT_EQ(seen.saveMode, 0);
    EXPECT_EQ(boxTexts().size(), boxes);
}

TEST_F(ModuleFilesTest, SampleQueriesCoverTheirTarget)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    const auto wav = temp / "tone.wav";
    BProgram* program = toneInstrument(wav, 7);
    ASSERT_NE(program, nullptr);
    program->zone(0)->sample->isVolatile = true;
    addInstrument(8 * BProgramContainer::kPrograms);
    struct Case {
        int32_t target;
        bool isAddress;
        int32_t group;
        bool flagged;
    } cases[] = {
        {-1, false, -1, true},
        {7, false, -1, true},
        {8, false, -1, false},
        {7 * BProgramContainer::kPrograms, true, -1, true},
        {7 * BProgramContainer::kPrograms, true, 0, true},
        {7 * BProgramContainer::kPrograms, true, 1, false},
        {8 * BProgramContainer::kPrograms, true, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.isAddress << " " << c.group);
        EXPECT_EQ(engine->hasFlaggedSamples(c.target, c.isAddress, c.group), c.flagged);
    }
    EXPECT_FALSE(engine->hasUnavailableSamples(-1));
    EXPECT_FALSE(engine->usesCompressedSamples(-1));
    std::filesystem::remove(wav);
    EXPECT_TRUE(engine->hasUnavailableSamples(7));
    EXPECT_TRUE(engine->hasUnavailableSamples(-1));
    EXPECT_FALSE(engine->hasUnavailableSamples(8));
}

TEST_F(ModuleFilesTest, ALibraryFolderIsTakenOnlyWhereItsInstrumentsNameTheLibrary)
{
    // The folder located for the product's own library is stored in the
    // settings, where a later test's factory library would find it.
    apptest::StoredFactoryFolderKept kept;
    scanContentLibraries(1);
    // As the program's start installs it with the content database: headers
    // are read inside sound containers.
    QV::DB::installPatchFileInfoReader();
    const auto folderPath = [](const std::filesystem::path& folder) {
        BPath path = diskPath(folder);
        path.markAsFolder();
        return path;
    };
    // An instrument of user library `code`, saved below `folder`.
    const auto saveLibraryInstrument = [&](const std::filesystem::path& file, uint32_t code) {
        std::filesystem::create_directories(file.parent_path());
        BProgram* program = addInstrument(40 * BProgramContainer::kPrograms);
        program->loadingFlags |= kPatchFlagUserLibrarySubId;
        program->fingerPrint = code << 16;
        ASSERT_EQ(engine->savePatchFile(40, diskPath(file), BPath(), 0, false, -1, false, false, nullptr), 0);
        engine->rack().removeBank(40);
    };
    EXPECT_FALSE(locateLibraryFolder(*manager, 0x4321, 0)); // not registered
    EXPECT_TRUE(script.runs.empty());

    // The product's own library: a folder chooser, and the folder is taken.
    const auto chosen = temp / "factory content";
    std::filesystem::create_directories(chosen);
    script.answer = {folderPath(chosen)};
    ASSERT_TRUE(locateLibraryFolder(*manager, 0, 0));
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].kind, kLocateFolderDialog);
    EXPECT_EQ(findContentLibrary(0, 0)->contentFolder(), folderPath(chosen));
    EXPECT_EQ(manager->browser()->lastRefreshedTab(), 0);

    // A user library: the picked folder must hold an instrument (searched
    // below it too) whose header names the library's sub-id.
    const uint32_t code = 8766;
    const auto registered = temp / "registered";
    std::filesystem::create_directories(registered);
    ASSERT_TRUE(addLegacyLibrary(code << 16, 'S', folderPath(registered)));
    saveLibraryInstrument(temp / "other" / "deep" / "Other.zqi", code + 1);
    saveLibraryInstrument(temp / "right" / "deep" / "Right.zqi", code);
    zt::writeFile(temp / "plain" / "notes.txt", std::string("no instrument"));
    struct Case {
        const char* folder;
        bool located;
        const char* contentFolder;
    } cases[] = {
        {"plain", false, "registered"},
        {"other", false, "registered"},
        {"right", true, "right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        script.answer = {folderPath(temp / c.folder)};
        EXPECT_EQ(locateLibraryFolder(*manager, kLegacyContentLibraryId, code), c.located);
        EXPECT_EQ(findContentLibrary(kLegacyContentLibraryId, code)->contentFolder(),
                  folderPath(temp / c.contentFolder));
    }
    uint32_t word = 0;
    EXPECT_TRUE(findLibraryWord(folderPath(temp / "right"), word));
    EXPECT_EQ(word, code << 16);
    releaseContentLibraries(0);
    setPatchFileInfoReader(nullptr);
}

TEST_F(ModuleFilesTest, ALibraryWhoseFolderIsGoneIsSoughtFromTheNearestFolderStillThere)
{
    apptest::StoredLibraryListKept libraryList; // "Strings", registered below
    scanContentLibraries(1);
    auto dialogs = std::make_unique<ZantrelEngineDialogs>();
    std::vector<BPath> askedFrom;
    BPath answer;
    dialogs->setContentMissingDialog([&](QV::UIA::WindowBase*, const BPath& folder, SER::UnresolvedFileSet& missing,
                                         const char* library) {
        EXPECT_STREQ(library, "Strings");
        askedFrom.push_back(folder);
        for (auto& [path, entry] : missing)
            entry.newPath = answer;
        return answer.isEmpty() ? 0 : ZantrelEngineDialogs::kContentLocated;
    });
    engine->setEngineDialogs(std::move(dialogs));
    const auto folderPath = [](const std::filesystem::path& folder) {
        BPath path = diskPath(folder);
        path.markAsFolder();
        return path;
    };
    // The library's folder, and the two above it, are gone: the search
    // starts where the disk still has a folder.
    const auto kept = temp / "Sounds";
    const auto gone = kept / "Libraries" / "Strings";
    std::filesystem::create_directories(gone);
    zt::writeFile(gone / "Strings_info.zqx", std::string("x"));
    ASSERT_TRUE(registerContentLibrary(0x456, "Strings", folderPath(gone), true));
    std::filesystem::remove_all(kept / "Libraries");

    EXPECT_FALSE(locateLibraryFolder(*manager, 0x456, 0)); // the user cancels
    ASSERT_EQ(askedFrom.size(), 1u);
    EXPECT_EQ(askedFrom[0], folderPath(kept));

    // The user finds the moved description: its folder becomes the library's.
    const auto moved = kept / "Strings 2";
    std::filesystem::create_directories(moved);
    zt::writeFile(moved / "Strings_info.zqx", std::string("x"));
    answer = diskPath(moved / "Strings_info.zqx");
    EXPECT_TRUE(locateLibraryFolder(*manager, 0x456, 0));
    ASSERT_EQ(askedFrom.size(), 2u);
    EXPECT_EQ(findContentLibrary(0x456, 0)->contentFolder(), folderPath(moved));
    EXPECT_EQ(manager->browser()->lastRefreshedTab(), 0);
    releaseContentLibraries(0);
}

TEST_F(ModuleFilesTest, DroppedSamplesBecomeOneInstrumentNamedAfterTheFirst)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    std::vector<BPath> files;
    for (const char* name : {"kick.wav", "snare.wav", "hat.wav"}) {
        const auto file = temp / name;
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + file.string() + "' synth 0.02 sine 300").exitCode, 0);
        files.push_back(diskPath(file));
    }
    ASSERT_TRUE(panel().loadFilesIntoSlot(files, 6));
    const BProgram* program = engine->rack().program(6 * BProgramContainer::kPrograms);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(nameAt(6), "kick + 2 others");
    // It plays into the channels of the slot's output.
    EXPECT_GT(program->channelCount, 0);
    ASSERT_EQ(program->groupCount(), 1);
    EXPECT_EQ(program->group(0)->name, "3 samples");
    ASSERT_EQ(program->zoneCount(), 3);
    // Side by side from key 12, each rooted on its lowest key, and played
    // at every velocity: a note of velocity 0..0 zones would stay silent.
    for (int32_t z = 0; z < 3; ++z) {
        SCOPED_TRACE(z);
        const BZone* zone = program->zone(z);
        ASSERT_NE(zone->sample, nullptr);
        EXPECT_EQ(zone->lowKey, 12 + 36 * z);
        EXPECT_EQ(zone->highKey, 47 + 36 * z);
        EXPECT_EQ(zone->rootKey, 12 + 36 * z);
        EXPECT_EQ(zone->lowVelocity, 1);
        EXPECT_EQ(zone->highVelocity, 127);
        EXPECT_EQ(zone->sample->path, files[std::size_t(z)]);
    }
    // Saved where the samples are, by default.
    BPath suggested;
    engine->instrumentFilePath(suggested, 6 * BProgramContainer::kPrograms, true);
    EXPECT_EQ(suggested.toText(false, BPath::kNativeStyle), (temp / "kick + 2 others.zqi").string());

    // One sample plays from key 12 to 119 at every velocity; a file that
    // cannot be read takes no keys, and a drop of nothing readable leaves
    // no instrument and says so.
    ASSERT_TRUE(panel().loadFilesIntoSlot({files[1]}, 7));
    EXPECT_EQ(nameAt(7), "snare");
    const BZone* single = engine->rack().program(7 * BProgramContainer::kPrograms)->zone(0);
    EXPECT_EQ(single->lowKey, 12);
    EXPECT_EQ(single->highKey, 119);
    EXPECT_EQ(single->lowVelocity, 1);
    EXPECT_EQ(single->highVelocity, 127);
    zt::writeFile(temp / "noise.wav", std::string("RIFF but not really"));
    const BPath noise = diskPath(temp / "noise.wav");
    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes)); // go on loading
    ASSERT_TRUE(panel().loadFilesIntoSlot({files[0], noise}, 8));
    ASSERT_NE(engine->rack().program(8 * BProgramContainer::kPrograms), nullptr);
    EXPECT_EQ(engine->rack().program(8 * BProgramContainer::kPrograms)->zoneCount(), 1);
    EXPECT_FALSE(panel().loadFilesIntoSlot({noise}, 9));
    EXPECT_EQ(engine->rack().program(9 * BProgramContainer::kPrograms), nullptr);
    // The sample loader names the file it could not read, and why, each
    // time; the command adds no box of its own to that.
    const std::vector<std::string> texts = boxTexts();
    ASSERT_EQ(texts.size(), 2u);
    for (const std::string& text : texts) {
        EXPECT_EQ(text.find("ERROR: could not load sample ("), 0u) << text;
        EXPECT_NE(text.find("noise.wav"), std::string::npos) << text;
    }
}

// The sample loader asks whether to go on after a file it cannot read:
// "No" stops the drop there, and the slot keeps the instrument it had, as
// when a patch load is stopped; "Yes" goes on with the other files.
TEST_F(ModuleFilesTest, AnsweringNotToGoOnAfterAnUnreadableSampleStopsTheDrop)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    const auto tone = temp / "tone.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + tone.string() + "' synth 0.02 sine 300").exitCode, 0);
    zt::writeFile(temp / "noise.wav", std::string("RIFF but not really"));
    const std::vector<BPath> drop{diskPath(temp / "noise.wav"), diskPath(tone)};
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, 5));

    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    EXPECT_FALSE(panel().loadFilesIntoSlot(drop, 5));
    EXPECT_EQ(authorAt(5), "Ada") << "the slot's instrument is back";
    EXPECT_EQ(presenter->shown().size(), 1u) << "nothing after the question";

    presenter->script(HeadlessPresenter::Action::press(BoxButton::yes));
    ASSERT_TRUE(panel().loadFilesIntoSlot(drop, 5));
    ASSERT_NE(engine->rack().program(5 * BProgramContainer::kPrograms), nullptr);
    EXPECT_EQ(engine->rack().program(5 * BProgramContainer::kPrograms)->zoneCount(), 1);
    EXPECT_EQ(presenter->shown().size(), 2u);
}

// An instrument made from dropped samples exists nowhere on disk until it is
// saved: quitting, or dropping other files on its slot, asks before it is
// lost, as for any edit. Saving it leaves nothing to ask about.
TEST_F(ModuleFilesTest, AnInstrumentMadeFromDroppedSamplesIsUnsavedUntilItIsSaved)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    std::vector<BPath> files;
    for (const char* name : {"Tone_C3.wav", "Tone_E3.wav"}) {
        const auto file = temp / name;
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + file.string() + "' synth 0.02 sine 300").exitCode, 0);
        files.push_back(diskPath(file));
    }
    ASSERT_TRUE(panel().loadFilesIntoSlot(files, 6));
    const int32_t address = 6 * BProgramContainer::kPrograms;
    ASSERT_NE(engine->rack().program(address), nullptr);
    EXPECT_TRUE(engine->rack().program(address)->unsavedChanges);

    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    EXPECT_FALSE(manager->confirmQuit());
    presenter->script(HeadlessPresenter::Action::press(BoxButton::no));
    EXPECT_FALSE(panel().loadFilesIntoSlot({saved}, 6));
    EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Really quit? (changes will be lost)",
                                                    "Really replace? (changes will be lost)"}));
    EXPECT_EQ(nameAt(6), "Tone_C3 + 1 others");

    ASSERT_EQ(engine->savePatchFile(6, diskPath(temp / "Tones.zqi"), BPath(), 0, false, -1, false, false, nullptr), 0);
    EXPECT_FALSE(engine->rack().program(address)->unsavedChanges);
    EXPECT_TRUE(manager->confirmQuit());
    EXPECT_EQ(presenter->shown().size(), 2u) << "nothing more was asked";
}

// A REX loop is a sample file: opened alone it becomes an instrument of its
// slices while the loop library is there, and without the library the user
// is told the format is not supported, not that the file type is unknown.
TEST_F(ModuleFilesTest, ARexLoopLoadsAsASlicedInstrumentAndWithoutTheLibraryIsUnsupported)
{
    const auto loop = temp / "groove.rx2";
    zt::writeFile(loop, voicestest::stubRexFile(1, {400, 400, 400}));
    const BPath path = diskPath(loop);

    ASSERT_FALSE(RexLibrary::instance().isLoaded());
    EXPECT_FALSE(panel().loadFilesIntoSlot({path}, 3));
    EXPECT_EQ(engine->rack().program(3 * BProgramContainer::kPrograms), nullptr);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"ERROR: could not load sample (unsupported format feature)\n\n"
                                                    "groove.rx2\n\nContinue loading?"});

    zt::TempDir helper;
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "rex_stub_good.so",
                               helper / "REX Shared Library 64.so");
    ASSERT_EQ(loadRexLibraryFrom(helper.path().string()), kRexOk);
    const bool loaded = panel().loadFilesIntoSlot({path}, 4);
    unloadRexLibrary();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(nameAt(4), "groove");
    const BProgram* program = engine->rack().program(4 * BProgramContainer::kPrograms);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->zoneCount(), 1);
    ASSERT_NE(program->zone(0)->sample, nullptr);
    EXPECT_EQ(program->zone(0)->sample->path, path);
    EXPECT_EQ(program->zone(0)->sample->playback.frameCount, 1200);
    // The three slices' starts and the loop's end.
    EXPECT_EQ(BZone::sliceCountMinusOne(*engine, 4 * BProgramContainer::kPrograms, 0), 3);
}

// A 2 x 2 uncompressed 32-bit Targa picture.
std::vector<uint8_t> slotPictureBytes()
{
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;  // true colour
    bytes[12] = 2; // width
    bytes[14] = 2; // height
    bytes[16] = 32;
    bytes[17] = 8; // alpha bits
    bytes.resize(18 + 2 * 2 * 4, 0x80);
    return bytes;
}

TEST_F(ModuleFilesTest, ReplacingASlotGivesBackThePicturesTheCacheHeldForThePanel)
{
    // The panel draws with the main window's resources, as it does when the
    // form manager shows it.
    panel().setResourceManager(&resources);
    QV::QGL::PictureManager* pictures = panel().pictureManager();
    ASSERT_NE(pictures, nullptr);
    createPictureCache();
    zt::writeFile(temp / "icon.tga", slotPictureBytes());
    BPath icon = diskPath(temp / "icon.tga");
    icon.markAsFile();
    const int32_t id = pictureCache()->acquire(icon, *pictures, false);
    ASSERT_GE(id, PictureCache::kFirstId);
    const auto uses = [&] {
        const QV::QGL::PictureEntry* entry = pictures->entry(uint32_t(id));
        return entry ? entry->useCount() : 0u;
    };
    ASSERT_EQ(uses(), 1u);
    // A load into a free slot empties nothing and keeps them.
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, -1));
    EXPECT_EQ(uses(), 1u);
    // Emptying a given slot gives them back.
    ASSERT_TRUE(panel().loadFilesIntoSlot({saved}, 0));
    EXPECT_EQ(uses(), 0u);
    deletePictureCache();
}

// A sample whose folder moved: loading its instrument shows the
// missing-samples dialog, the user locates the file by hand, and the
// instrument loads with the sample from its new place.
TEST_F(ModuleFilesTest, ASampleLocatedInTheMissingSamplesDialogLoadsFromItsNewPlace)
{
    if (!zt::haveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    std::filesystem::create_directories(temp / "old");
    ASSERT_NE(toneInstrument(temp / "old" / "tone.wav", 21), nullptr);
    const BPath file = diskPath(temp / "Tone.zqi");
    ASSERT_EQ(engine->savePatchFile(21, file, BPath(), 0, false, -1, false, false, nullptr), 0);
    engine->rack().removeBank(21);
    std::filesystem::rename(temp / "old", temp / "new");
    auto dialogs = std::make_unique<ZantrelEngineDialogs>();
    dialogs->setContentMissingDialog([this](QV::UIA::WindowBase* parent, const BPath& folder,
                                            SER::UnresolvedFileSet& missing, const char* library) {
        return runMissingSamplesDialog(&resources, parent, folder, missing, library);
    });
    engine->setEngineDialogs(std::move(dialogs));
    const BPath moved = diskPath(temp / "new" / "tone.wav");
    script.answer = {moved};
    apptest::MissingDialogScript missingDialog;
    std::vector<std::pair<std::string, std::string>> listed;
    missingDialog.then([&](MissingSamplesDialog& dialog) {
        listed = dialog.form().rows();
        dialog.form().locateFiles();
    });
    ASSERT_TRUE(panel().loadFilesIntoSlot({file}, 4));
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"tone.wav", (temp / "old").string() + "/"}}));
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].kind, kLocateSampleDialog);
    const BProgram* program = engine->rack().program(4 * BProgramContainer::kPrograms);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->zoneCount(), 1);
    ASSERT_NE(program->zone(0)->sample, nullptr);
    EXPECT_EQ(program->zone(0)->sample->path, moved);
}

// Banks in a saved multi come back as banks: an empty one stays, and one
// holding a single program does not turn into a plain instrument.
TEST_F(ModuleFilesTest, BanksInASavedMultiKeepTheirKindEmptyOrNot)
{
    addInstrument(0);
    const int32_t empty = engine->newBank();
    const int32_t holding = engine->newBank();
    ASSERT_EQ(empty, 1);
    ASSERT_EQ(holding, 2);
    addInstrument(holding * BProgramContainer::kPrograms + 3)->name = BString("In the bank");
    const BPath multi = diskPath(temp / "banks.zqm");
    ASSERT_EQ(engine->savePatchFile(-1, multi, BPath(), 0, false, -1, false, false, nullptr), 0);
    gPreferences.showReplaceMultiDialog = false;
    ASSERT_TRUE(panel().loadMulti(multi));
    const BBank& rack = engine->rack();
    EXPECT_EQ(rack.slot(0)->kind(), BProgramContainer::kSingle);
    EXPECT_EQ(rack.slot(empty)->kind(), BProgramContainer::kBank);
    EXPECT_EQ(rack.slot(empty)->programCount(), 0);
    EXPECT_EQ(rack.slot(holding)->kind(), BProgramContainer::kBank);
    ASSERT_NE(rack.program(holding * BProgramContainer::kPrograms + 3), nullptr);
    EXPECT_STREQ(rack.program(holding * BProgramContainer::kPrograms + 3)->name.text(), "In the bank");
    EXPECT_EQ(occupiedSlots(), 3);
}

// A bank whose places were filled, saved as a bank file and loaded into
// another slot keeps each program at its place, and a MIDI program change
// on the slot's channel switches the bank to the program at that place; a
// change to an empty place or on another channel leaves it playing.
TEST_F(ModuleFilesTest, ALoadedBankSwitchesProgramsOnMidiProgramChanges)
{
    const int32_t bank = engine->newBank();
    ASSERT_GE(bank, 0);
    const int32_t places[] = {0, 5, 127};
    const auto label = [](int32_t place) { return "Place " + std::to_string(place); };
    for (int32_t place : places)
        addInstrument(bank * BProgramContainer::kPrograms + place)->name = BString(label(place).c_str());
    const BPath file = diskPath(temp / "Places.zqb");
    ASSERT_EQ(engine->savePatchFile(bank, file, BPath(), 0, false, -1, false, false, nullptr), 0);
    engine->clearRack();
    ASSERT_TRUE(panel().loadFilesIntoSlot({file}, 9));
    const BProgramContainer* loaded = engine->rack().slot(9);
    ASSERT_EQ(loaded->kind(), BProgramContainer::kBank);
    ASSERT_EQ(loaded->programCount(), 3);
    for (int32_t place : places) {
        const BProgram* program = engine->rack().program(9 * BProgramContainer::kPrograms + place);
        ASSERT_NE(program, nullptr) << place;
        EXPECT_EQ(std::string(program->name.text()), label(place));
    }
    engine->setSlotMidiChannel(9, 4); // channel 4 of port A: the events' channel 3
    struct Change {
        int32_t channel, program, playing;
    } const changes[] = {{3, 5, 5}, {3, 127, 127}, {3, 9, 127}, {2, 0, 127}, {3, 0, 0}};
    for (const Change& c : changes) {
        BEngineEvent event;
        event.kind = 0xC0;
        event.data1 = c.program;
        event.channel = c.channel;
        ASSERT_TRUE(dispatchMidiEvent(*engine, event));
        EXPECT_EQ(engine->slotCurrentProgram(9), c.playing) << "change to " << c.program << " on " << c.channel;
    }
}

// The time-stretch voice limits of the instrument options are the
// instrument's: saved with it and back after it is loaded again, into a
// rack whose new instruments start at other limits.
TEST_F(ModuleFilesTest, TheTimeStretchVoiceLimitsComeBackWithTheSavedInstrument)
{
    BProgram* program = addInstrument(5 * BProgramContainer::kPrograms);
    ASSERT_NE(program, nullptr);
    const int32_t address = 5 * BProgramContainer::kPrograms;
    const int32_t fresh[2] = {engine->timeStretchVoiceLimit(address, 0), engine->timeStretchVoiceLimit(address, 1)};
    ASSERT_TRUE(engine->setTimeStretchVoiceLimit(address, 0, 40));
    ASSERT_TRUE(engine->setTimeStretchVoiceLimit(address, 1, 12));
    ASSERT_NE(fresh[0], 40);
    ASSERT_NE(fresh[1], 12);
    const BPath file = diskPath(temp / "Limits.zqi");
    ASSERT_EQ(engine->savePatchFile(5, file, BPath(), 0, false, -1, false, false, nullptr), 0);
    engine->rack().removeBank(5);

    ASSERT_TRUE(panel().loadFilesIntoSlot({file}, 6));
    const int32_t loaded = 6 * BProgramContainer::kPrograms;
    ASSERT_NE(engine->rack().program(loaded), nullptr);
    EXPECT_EQ(engine->timeStretchVoiceLimit(loaded, 0), 40) << "standard mode";
    EXPECT_EQ(engine->timeStretchVoiceLimit(loaded, 1), 12) << "HQ mode";
}

} // namespace
