// The panels' load and save commands against a real engine and real patch
// files: where files land, what is asked, what the slot keeps, what the
// user is told, and saves through the (scripted) save dialog.
#include "app_test_support.h"

#include "app/file_dialog.h"
#include "app/tests/file_dialog_script.h"

#include "engine/model/bank.h"
#include "engine/patchio/patch_loading.h"

#include "platform/presenter/message_box_presenter.h"

#include "offline_instrument.h"

namespace {

using apptest::ScriptedBackEnd;
using apptest::ScriptedFileDialogs;
using qv::platform::BoxButton;
using qv::platform::HeadlessPresenter;

BPath filePath(const std::filesystem::path& file)
{
    BPath path;
    path.setText(file.string(), BPath::kNativeStyle);
    return path;
}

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
        qv::platform::setMessageBoxPresenter(presenter);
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
        saved = filePath(temp / "Saved piano.zqi");
        ASSERT_EQ(engine->savePatchFile(20, saved, BPath(), 0, false, -1, false, false, nullptr), 0);
        engine->rack().removeBank(20);
    }
    void TearDown() override
    {
        panelOwned.reset(); // before the form manager and its edit context
        setFileDialogBackEndFactory(nullptr);
        qv::platform::setMessageBoxPresenter(nullptr);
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

    std::shared_ptr<HeadlessPresenter> presenter;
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

TEST_F(ModuleFilesTest, AGivenSlotIsEmptiedBeforeItsFileIsExaminedAndFailuresSayWhy)
{
    zt::writeFile(temp / "broken.zqi", std::string("not a patch at all"));
    zt::writeFile(temp / "notes.txt", std::string("plain text"));
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.zqi", "File not found. Please make sure that external drives are connected!"},
        {"broken.zqi", "\"broken.zqi\" could not be loaded.\n\nThe file format is not supported or corrupt."},
    };
    panel().subscribeUpdates(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        addInstrument(2 * BProgramContainer::kPrograms);
        const std::size_t before = presenter->shown().size();
        EXPECT_FALSE(panel().loadFilesIntoSlot({filePath(temp / c.file)}, 2));
        EXPECT_EQ(occupiedSlots(), 0); // the slot stays emptied
        ASSERT_EQ(presenter->shown().size(), before + 1);
        EXPECT_EQ(presenter->shown().back().text, c.message);
        EXPECT_EQ(presenter->shown().back().icon, qv::platform::BoxIcon::error);
    }
    // The load's notices: the whole rack (no sender), then the slot (the panel).
    manager->editContext().deliverPending(true);
    ASSERT_GE(panel().notices.size(), 1u);
    EXPECT_EQ(panel().notices.front().first, (ChangeRecord{-1, 0}));
}

TEST_F(ModuleFilesTest, ASavedInstrumentReloadsEqualAndSaveQuestionsCanCancel)
{
    // As default, then Cancel at the question: no dialog, -1.
    presenter->script(HeadlessPresenter::Action::press(BoxButton::cancel));
    EXPECT_EQ(panel().savePatch(-1, false, true), -1);
    EXPECT_TRUE(script.runs.empty());

    // Never saved: quick save opens the save dialog.
    addInstrument(0)->instrumentAuthor = BString("Ada");
    script.answer = {filePath(temp / "copy.zqi")};
    EXPECT_EQ(panel().quickSave(0, 0), 0);
    ASSERT_EQ(script.runs.size(), 1u);
    EXPECT_EQ(script.runs[0].kind, kSaveInstrumentDialog);
    EXPECT_TRUE(script.runs[0].saveOptions);
    EXPECT_EQ(gPreferences.lastSavePath, script.answer[0]);
    ASSERT_TRUE(panel().loadFilesIntoSlot({filePath(temp / "copy.zqi")}, 9));
    EXPECT_EQ(authorAt(9), "Ada");

    // Loaded from its file: quick save writes it there, without a dialog.
    const auto copy = temp / "copy.zqi";
    std::filesystem::last_write_time(copy, std::filesystem::file_time_type{});
    EXPECT_EQ(panel().quickSave(9, 0), 0);
    EXPECT_EQ(script.runs.size(), 1u);
    EXPECT_NE(std::filesystem::last_write_time(copy), std::filesystem::file_time_type{});

    // A program address of a single-instrument slot saves the slot.
    script.answer = {filePath(temp / "again.zqi")};
    EXPECT_EQ(panel().savePatch(9 * BProgramContainer::kPrograms, true, false), 0);
    EXPECT_EQ(script.runs.back().kind, kSaveInstrumentDialog);
    ASSERT_TRUE(panel().loadFilesIntoSlot({filePath(temp / "again.zqi")}, 10));
    EXPECT_EQ(authorAt(10), "Ada");

    // Cancelled dialog: -1, nothing written.
    script.answer.clear();
    EXPECT_EQ(panel().savePatch(0, false, false), -1);
}

TEST_F(ModuleFilesTest, AMultiReplacesWithoutAskingWhenTheQuestionIsOff)
{
    addInstrument(0);
    const BPath multi = filePath(temp / "set.zqm");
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
    EXPECT_FALSE(panel().loadMulti(filePath(temp / "gone.zqm")));
}

} // namespace
