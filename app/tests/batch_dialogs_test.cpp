// The batch tools' settings dialogs and the module name entry, run modally
// on the headless window layer from their form resources and scripted by
// clicks: what a first use shows, the radio pairs of the collect's check
// boxes, a destination inside the source refused at once, a cancelled
// folder chooser, closing by the window, and the collect the opener runs.
// Kept as screenshots.
#include "app/batch_dialogs.h"
#include "app/mod_name_dialog.h"

#include "app/file_dialog.h"
#include "app/form_manager.h"
#include "app/tests/app_test_support.h"
#include "app/tests/dialog_script.h"
#include "app/tests/file_dialog_script.h"
#include "testsupport/path_test_support.h"

#include "engine/settings/preferences.h"

#include "platform/presenter/message_box_presenter.h"
#include "platform/window/window_styles.h"

#include "ui/toolkit/text_edit_control.h"
#include "ui/window/window_impl.h"

#include <optional>

namespace {

namespace fs = std::filesystem;
using Script = apptest::DialogScript<ResourceFormDialog>;

class BatchDialogsTest : public apptest::FormManagerTest {
protected:
    // The base's SetUp has already kept a copy of the preferences, so what is changed here is put
    // back by its TearDown.
    void SetUp() override
    {
        FormManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        // Message boxes go to this presenter, which records them; the fixture keeps its own share
        // so that the tests can read shown().
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        // Each chooser gets a new back end, but they all work on the one `files`, where a test
        // sets the answer and finds the runs.
        setFileDialogBackEndFactory([this] { return std::make_unique<apptest::ScriptedBackEnd>(files); });
        // The preferences are global, so a first use has to be made: no folder chosen, and below
        // both collect options on, which the first test expects to see ticked.
        for (BPath* folder : {&gPreferences.batchCollectSrcPath, &gPreferences.batchCollectDstPath,
                              &gPreferences.mxDestProgramPath, &gPreferences.mxDestSamplePath})
            folder->clear();
        gPreferences.batchCollectDoCompress = true;
        gPreferences.batchCollectMirrorFolders = true;
        make();
    }
    // The factory captures this fixture, so it is taken out before anything it refers to is torn
    // down; the message box presenter follows, and the base's pools and windows go last.
    void TearDown() override
    {
        setFileDialogBackEndFactory(nullptr);
        scopedPresenter.reset();
        FormManagerTest::TearDown();
    }
    // The form's coordinates serve as the window's here, so the middle of the control's rectangle
    // is clicked without a conversion. The id has to exist in the form.
    static void press(ResourceFormDialog& dialog, int32_t id)
    {
        const QV::GP::Rect at = dialog.form().findControl(id)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    // Sends the window's close command, which ends the dialog without a press on any of its
    // buttons.
    void closeByWindow(ResourceFormDialog& dialog)
    {
        backend.windows().sendMessage(dialog.getHandle(), platform::window::WM_CLOSE, 0, 0);
    }
    // Takes the frame presented last, so it is called from a step, while the dialog is showing.
    void screenshot(const char* name)
    {
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / name, frame.pixels.data(), frame.width, frame.height);
    }
    // Creates missing parents too and accepts a folder that is already there, so "src" and then
    // "src/out" can be asked for in turn.
    BPath folder(const fs::path& relative)
    {
        fs::create_directories(temp / relative);
        BPath path = diskPath(temp / relative);
        path.markAsFolder();
        return path;
    }

    zt::TempDir temp;
    apptest::ScriptedFileDialogs files;
    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    // Optional, so that the presenter is installed in SetUp and removed at a chosen point of
    // TearDown instead of living as long as the fixture.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
};

TEST_F(BatchDialogsTest, AFirstCollectShowsNoFoldersTicksBothDefaultsAndTheBoxesWorkAsPairs)
{
    Script script;
    std::string source, destination, title;
    bool defaults = false, compressOff = false, mirrorOff = false;
    script.then([&](ResourceFormDialog& shown) {
        // The script hands over the common base type; the cast holds because this test opens no
        // dialog but the collect's.
        auto& dialog = static_cast<BatchCollectDialog&>(shown);
        title = backend.windows().getWindowText(dialog.getHandle());
        source = dialog.folderText(BatchCollectDialog::kFirstFolderId);
        destination = dialog.folderText(BatchCollectDialog::kSecondFolderId);
        // In each pair exactly one box may be ticked, so both halves are looked at: compress
        // against uncompressed, mirror against collect.
        defaults = dialog.ticked(BatchCollectDialog::kCompressId) && !dialog.ticked(BatchCollectDialog::kUncompressedId) &&
                   dialog.ticked(BatchCollectDialog::kMirrorId) && !dialog.ticked(BatchCollectDialog::kCollectId);
        screenshot("batch_collect_dialog.png");
        press(dialog, BatchCollectDialog::kUncompressedId);
        press(dialog, BatchCollectDialog::kCollectId);
        // Read while the dialog is still open: a press writes the preference at once, and closing
        // by the window afterwards does not take it back.
        compressOff = !dialog.ticked(BatchCollectDialog::kCompressId) && !gPreferences.batchCollectDoCompress;
        mirrorOff = !dialog.ticked(BatchCollectDialog::kMirrorId) && !gPreferences.batchCollectMirrorFolders;
        closeByWindow(dialog);
    });
    EXPECT_EQ(openBatchCollect(*manager), -1) << "closed by the window: nothing runs";
    EXPECT_TRUE(script.done());
    EXPECT_EQ(title, "Collect samples / Batch compress");
    EXPECT_EQ(source, "< not set >");
    EXPECT_EQ(destination, "< not set >");
    EXPECT_TRUE(defaults);
    EXPECT_TRUE(compressOff);
    EXPECT_TRUE(mirrorOff);
    EXPECT_TRUE(presenter->shown().empty());
    EXPECT_EQ(modalDialogCount(), 0);
}

TEST_F(BatchDialogsTest, ADestinationInsideTheSourceIsClearedAtOnceAndACancelledChooserChangesNothing)
{
    const BPath source = folder("src");
    const BPath inside = folder("src/out");
    const BPath elsewhere = folder("dst");
    Script script;
    std::string afterInside, afterCancel, afterElsewhere;
    int32_t countWhileShown = -1;
    script.then([&](ResourceFormDialog& dialog) {
        countWhileShown = modalDialogCount();
        // The chooser runs inside the press, so its answer has to be set beforehand, and the
        // choice has been dealt with when press() returns.
        files.answer = {source};
        press(dialog, BatchCollectDialog::kChooseFirstId);
        files.answer = {inside};
        press(dialog, BatchCollectDialog::kChooseSecondId);
        afterInside = static_cast<BatchCollectDialog&>(dialog).folderText(BatchCollectDialog::kSecondFolderId);
        // A valid folder goes in before the cancelled run, so that there is a choice the cancel
        // could wrongly lose.
        files.answer = {elsewhere};
        press(dialog, BatchCollectDialog::kChooseSecondId);
        // An empty answer stands for a chooser the user cancelled.
        files.answer = {};
        press(dialog, BatchCollectDialog::kChooseSecondId);
        afterCancel = static_cast<BatchCollectDialog&>(dialog).folderText(BatchCollectDialog::kSecondFolderId);
        press(dialog, BatchCollectDialog::kCancelId);
    });
    EXPECT_EQ(openBatchCollect(*manager), -1);
    EXPECT_EQ(countWhileShown, 1) << "counted as an open dialog";
    // Four choosers ran, but only the folder inside the source raised a box.
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, "The destination path may not be a subpath of the source path!");
    EXPECT_EQ(afterInside, "< not set >");
    EXPECT_EQ(afterCancel, elsewhere.toText(false, BPath::kNativeStyle)) << "the cancelled chooser kept it";
    ASSERT_EQ(files.runs.size(), 4u);
    for (const auto& run : files.runs)
        EXPECT_EQ(run.kind, kLocateFolderDialog);
    // The dialog ended with Cancel and the folders are still in the preferences: they are stored
    // when chosen, not on Convert.
    EXPECT_EQ(gPreferences.batchCollectSrcPath, source);
    EXPECT_EQ(gPreferences.batchCollectDstPath, elsewhere);
}

// Convert: missing folders and a source that holds the destination are
// refused by the opener; two separate folders run the collect.
TEST_F(BatchDialogsTest, ConvertRunsTheCollectOnlyWithTwoSeparateFolders)
{
    const BPath source = folder("src");
    const struct {
        BPath source, destination;
        int32_t result;
        const char* box;
    } cases[] = {
        {source, BPath(), -1, "You have to specify folders for both source and destination!"},
        {source, folder("src/inner"), -1, "The destination path may not be a subpath of the source path!"},
        {source, folder("out"), 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination.toText(false, BPath::kNativeStyle));
        // The presenter keeps its boxes from case to case, so each case counts from what was there
        // before it.
        const size_t before = presenter->shown().size();
        // The folders are written straight to the preferences, past the check the dialog makes on
        // choosing, so the refusal has to come from the check after Convert.
        gPreferences.batchCollectSrcPath = c.source;
        gPreferences.batchCollectDstPath = c.destination;
        Script script;
        script.then([&](ResourceFormDialog& dialog) { press(dialog, BatchCollectDialog::kConvertId); });
        EXPECT_EQ(openBatchCollect(*manager), c.result);
        if (c.box) {
            ASSERT_EQ(presenter->shown().size(), before + 1);
            EXPECT_EQ(presenter->shown().back().text, c.box);
        } else {
            // The collect wrote its log into the destination.
            bool log = false;
            // Searching backwards from position 0 can match only at the start, so "log_1" counts
            // and "my_log_1" does not.
            for (const auto& entry : fs::directory_iterator(temp / "out"))
                log = log || entry.path().filename().string().rfind("log_", 0) == 0;
            EXPECT_TRUE(log);
        }
    }
}

TEST_F(BatchDialogsTest, TheImportDialogKeepsItsTwoDestinations)
{
    const BPath instruments = folder("instruments");
    Script script;
    std::string title, first, second;
    script.then([&](ResourceFormDialog& dialog) {
        title = backend.windows().getWindowText(dialog.getHandle());
        // Only the first folder is chosen, so the second display shows that the two destinations
        // are kept apart.
        files.answer = {instruments};
        press(dialog, BatchImportDialog::kChooseFirstId);
        first = static_cast<BatchImportDialog&>(dialog).folderText(BatchImportDialog::kFirstFolderId);
        second = static_cast<BatchImportDialog&>(dialog).folderText(BatchImportDialog::kSecondFolderId);
        screenshot("batch_import_dialog.png");
        press(dialog, BatchImportDialog::kConvertId);
    });
    // The dialog is run directly and not through an opener, so the test looks at its result() and
    // no import follows.
    BatchImportDialog dialog(&resources);
    ASSERT_TRUE(dialog.runModal(nullptr, "Batch Import", true));
    EXPECT_EQ(dialog.result(), BatchImportDialog::kConvert);
    EXPECT_EQ(title, "Batch Import");
    EXPECT_EQ(first, instruments.toText(false, BPath::kNativeStyle));
    EXPECT_EQ(second, "< not set >");
    EXPECT_EQ(gPreferences.mxDestProgramPath, instruments);

    BatchImportDialog closed(&resources);
    Script closing;
    closing.then([&](ResourceFormDialog& shown) { closeByWindow(shown); });
    // runModal() is true here as well: it tells that the dialog ran, and only result() tells that
    // it was given up.
    ASSERT_TRUE(closed.runModal(nullptr, "Batch Import", true));
    EXPECT_EQ(closed.result(), BatchImportDialog::kCancel);
}

// A path typed into a folder display would be dropped at the press on
// Convert, and the tool would write into the folder chosen before: the
// displays take no typing, in both dialogs, and show the chosen folders.
TEST_F(BatchDialogsTest, TheFolderDisplaysTakeNoTypedPath)
{
    const BPath chosen = folder("chosen");
    const std::string typed = (temp / "typed").string();
    const auto tryTyping = [&](ResourceFormDialog& dialog, int32_t id, std::string& shown) {
        auto* display = static_cast<QV::QGL::TextEditControl*>(dialog.form().findControl(id));
        ASSERT_NE(display, nullptr);
        // A click is what would start an edit in a field that takes typing.
        press(dialog, id);
        EXPECT_FALSE(display->isEditing()) << id;
        // Entered only after the check above has failed: the typed path then takes the place of
        // the text, so that the later checks and the screenshot show what it leads to.
        if (display->isEditing()) {
            display->setSelection(0, display->editText().size());
            display->insertText(typed);
        }
        shown = display->displayedText();
    };
    for (const bool import : {true, false}) {
        SCOPED_TRACE(import ? "Batch Import" : "Collect samples / Batch compress");
        // A reference to the preference itself, so the check after the run reads what the dialog
        // left there. The second folder stays empty from SetUp.
        BPath& first = import ? gPreferences.mxDestProgramPath : gPreferences.batchCollectSrcPath;
        first = chosen;
        std::string shownFirst, shownSecond;
        Script script;
        script.then([&](ResourceFormDialog& dialog) {
            tryTyping(dialog, BatchFoldersDialog::kFirstFolderId, shownFirst);
            tryTyping(dialog, BatchFoldersDialog::kSecondFolderId, shownSecond);
            screenshot(import ? "batch_import_typed_path.png" : "batch_collect_typed_path.png");
            press(dialog, BatchFoldersDialog::kConvertId);
        });
        std::unique_ptr<BatchFoldersDialog> dialog;
        if (import)
            dialog = std::make_unique<BatchImportDialog>(&resources);
        else
            dialog = std::make_unique<BatchCollectDialog>(&resources);
        ASSERT_TRUE(dialog->runModal(nullptr, "Batch", true));
        // The dialog accepts Convert although the second folder is not set; the refusal of missing
        // folders seen in the Convert test belongs to the opener.
        EXPECT_EQ(dialog->result(), BatchFoldersDialog::kConvert);
        EXPECT_EQ(shownFirst, chosen.toText(false, BPath::kNativeStyle));
        EXPECT_EQ(shownSecond, "< not set >");
        EXPECT_EQ(first, chosen);
        EXPECT_TRUE((import ? gPreferences.mxDestSamplePath : gPreferences.batchCollectDstPath).isEmpty());
    }
}

TEST_F(BatchDialogsTest, TheNameEntryStartsFromTheCurrentNameAndOnlyOkRenames)
{
    // The last case has no current name and no button: a null name has to show as an empty field,
    // and closing the window counts as no change.
    const struct {
        const char* current;
        int32_t button; // 0: the window's close command
        int32_t result;
        bool renamed;
    } cases[] = {
        {"Filter 1", ModNameDialog::kOkId, ModNameDialog::kOk, true},
        {"Filter 1", ModNameDialog::kCancelId, ModNameDialog::kCancel, false},
        {nullptr, 0, ModNameDialog::kNoChange, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        Script script;
        std::string shownName, title;
        int32_t countWhileShown = -1;
        script.then([&](ResourceFormDialog& dialog) {
            countWhileShown = modalDialogCount();
            title = backend.windows().getWindowText(dialog.getHandle());
            // Read before the new text goes in, since it has to show the name the dialog started
            // with.
            shownName = static_cast<ModNameDialog&>(dialog).name();
            if (c.current && c.button == ModNameDialog::kOkId)
                screenshot("mod_name_dialog.png");
            // The new name is entered in each case, so that Cancel and the window's close have
            // something to throw away.
            if (auto* field = dialog.control<QV::QGL::TextEditControl>(ModNameDialog::kNameId, "TextEdit"))
                field->setTextString("Lowpass");
            if (c.button)
                press(dialog, c.button);
            else
                closeByWindow(dialog);
        });
        // A marker value: a run that does not rename has to leave the caller's string as it was.
        std::string name = "unchanged";
        EXPECT_EQ(askModuleName(&resources, nullptr, c.current, name), c.renamed);
        EXPECT_EQ(name, c.renamed ? "Lowpass" : "unchanged");
        EXPECT_EQ(shownName, c.current ? c.current : "");
        EXPECT_EQ(title, "Enter Name");
        // Unlike the collect's dialog, which counts as 1 while it shows.
        EXPECT_EQ(countWhileShown, 0) << "not counted as an open dialog";
    }
}

} // namespace
