// The missing-samples dialog run modally on the headless window layer,
// scripted by a timer on the GUI thread: what it lists, how its buttons
// end it, locating moved files by hand through the (scripted) file dialog,
// and the library variant. Kept as a screenshot.
#include "app/missing_samples_dialog.h"
#include "app/option_dialogs.h"

#include "app/file_dialog.h"
#include "app/file_dialog_panel.h"
#include "app/tests/file_dialog_script.h"
#include "app/tests/app_test_support.h"
#include "app/tests/missing_dialog_script.h"
#include "testsupport/path_test_support.h"

#include "engine/settings/preferences.h"

#include "platform/presenter/message_box_presenter.h"
#include "platform/window/message_queue_core.h"
#include "platform/window/window_styles.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/window_base.h"
#include "ui/window/window_impl.h"

#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

namespace fs = std::filesystem;

class MissingSamplesDialogTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        apptest::installProgramUiClasses();
        presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        setFileDialogBackEndFactory([this] { return std::make_unique<apptest::ScriptedBackEnd>(files); });
    }
    void TearDown() override
    {
        MissingSamplesDialogForm::forgetRememberedSearch();
        setFileDialogBackEndFactory(nullptr);
        scopedPresenter.reset();
        ToolkitWindowTest::TearDown();
    }
    // A file of the fixture, made on disk.
    BPath make(const fs::path& relative)
    {
        fs::create_directories((temp / relative).parent_path());
        zt::writeFile(temp / relative, std::string("RIFF"));
        return diskPath(temp / relative);
    }
    // A file the instrument names that is not there.
    void missingFile(const fs::path& relative)
    {
        missing.insert({diskPath(temp / relative), BPath(), SER::kNoTime, SER::kFileMissing});
    }
    BPath foundFor(const fs::path& relative)
    {
        SER::UnresolvedFile* entry = missing.find(diskPath(temp / relative));
        return entry ? entry->newPath : BPath();
    }
    BPath folder(const fs::path& relative)
    {
        BPath path = diskPath(temp / relative);
        path.markAsFolder();
        return path;
    }
    std::string text(MissingSamplesDialog& dialog, int32_t id)
    {
        QV::QGL::Control* shown = dialog.form().control(id);
        if (auto* edit = dynamic_cast<QV::QGL::TextEditControl*>(shown))
            return edit->text();
        auto* label = dynamic_cast<QV::QGL::LabelControl*>(shown);
        return label ? label->text() : std::string("(no text control)");
    }
    // A click on the control, as the user gives it.
    void press(MissingSamplesDialog& dialog, int32_t id)
    {
        const QV::GP::Rect at = dialog.form().control(id)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }
    int32_t run(const char* library = nullptr)
    {
        return runMissingSamplesDialog(&resources, nullptr, diskPath(temp.path()), missing, library);
    }

    zt::TempDir temp;
    SER::UnresolvedFileSet missing;
    apptest::ScriptedFileDialogs files;
    std::shared_ptr<qv::platform::HeadlessPresenter> presenter;
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
};

TEST_F(MissingSamplesDialogTest, ListsTheMissingFilesByFolderRefusesItsCloseBoxAndEndsOnItsButtons)
{
    struct Case {
        int32_t button;
        int32_t result;
    } cases[] = {{MissingSamplesDialogForm::kSkipId, 1}, {MissingSamplesDialogForm::kAbortId, 2}};
    missingFile("old/b/x.wav");
    missingFile("old/a/y.wav");
    // A file that is there but changed: the dialog is not about it.
    const BPath changed = make("here/z.wav");
    missing.insert({changed, changed, 0, SER::kFileModified});
    const fs::path png = qgl_test::artefactFolder() / "missing_samples_dialog.png";
    fs::remove(png);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        apptest::MissingDialogScript script;
        std::vector<std::pair<std::string, std::string>> rows;
        std::string headline, title;
        bool stayedOpen = false, listLooked = false;
        script.then([&](MissingSamplesDialog& dialog) {
            rows = dialog.form().rows();
            headline = text(dialog, MissingSamplesDialogForm::kHeadlineId);
            const auto& list = *static_cast<const QV::QGL::ListControl*>(
                dialog.form().control(MissingSamplesDialogForm::kListId));
            listLooked = list.takesFocus() && list.paneBackgroundColour() == kDialogListColour
                         && list.scrollbarTrackColour() == kDialogListColour;
            title = backend.windows().getWindowText(dialog.getHandle());
            backend.windows().sendMessage(dialog.getHandle(), platform::window::WM_CLOSE, 0, 0);
        });
        script.then([&](MissingSamplesDialog& dialog) {
            stayedOpen = MissingSamplesDialog::running() == &dialog;
            if (!fs::exists(png)) {
                const auto& frame = backend.queue().lastFrame();
                qgl_test::writePng(png, frame.pixels.data(), frame.width, frame.height);
            }
            press(dialog, c.button);
        });
        EXPECT_EQ(run(), c.result);
        EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                            {"y.wav", (temp / "old" / "a").string() + "/"},
                            {"x.wav", (temp / "old" / "b").string() + "/"}}));
        EXPECT_EQ(headline, "2 file(s) could not be found:");
        EXPECT_EQ(title, "Content Missing");
        EXPECT_TRUE(stayedOpen) << "the close box does not end it";
        EXPECT_TRUE(listLooked) << "the dialog lists' shared look";
        EXPECT_TRUE(files.runs.empty());
    }
    EXPECT_TRUE(fs::exists(png));
}

// An index with no database locations.
class NoLocations : public MissingSampleIndex {
public:
    bool ready() override { return true; }
    bool hasLocations() override { return false; }
    std::vector<BPath> itemsNamed(const BPath&, bool) override { return {}; }
};

// The "File" column fits the names between 60 and 160 pixels; without
// database locations the database search says so and does not start; a
// dialog with nothing missing shows 0 files and closes by itself as all
// found.
TEST_F(MissingSamplesDialogTest, TheFileColumnFitsTheNamesAndEmptyOrUnsearchableCasesEndSoundly)
{
    missingFile("old/a.wav");
    missingFile("old/a_very_long_sample_file_name_that_needs_more_room_than_there_is.wav");
    NoLocations index;
    apptest::MissingDialogScript script;
    int32_t fileColumn = 0;
    bool searched = true;
    script.then([&](MissingSamplesDialog& dialog) {
        fileColumn = static_cast<QV::QGL::ListControl*>(dialog.form().control(MissingSamplesDialogForm::kListId))
                         ->columnWidth(0);
        dialog.form().setSources(&index, nullptr);
        dialog.form().searchDatabase();
        searched = dialog.form().searching();
        press(dialog, MissingSamplesDialogForm::kSkipId);
    });
    EXPECT_EQ(run(), MissingSamplesDialogForm::kSkipMissing);
    EXPECT_EQ(fileColumn, 160) << "at most 160";
    EXPECT_FALSE(searched);
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text,
              "Please add a path to the database locations under Search / DB in the Options first!");

    missing.clear();
    missingFile("old/b.wav");
    apptest::MissingDialogScript narrow;
    narrow.then([&](MissingSamplesDialog& dialog) {
        fileColumn = static_cast<QV::QGL::ListControl*>(dialog.form().control(MissingSamplesDialogForm::kListId))
                         ->columnWidth(0);
        press(dialog, MissingSamplesDialogForm::kSkipId);
    });
    EXPECT_EQ(run(), MissingSamplesDialogForm::kSkipMissing);
    EXPECT_EQ(fileColumn, 60) << "at least 60";

    missing.clear();
    apptest::MissingDialogScript empty;
    std::string headline;
    empty.then([&](MissingSamplesDialog& dialog) {
        headline = text(dialog, MissingSamplesDialogForm::kHeadlineId);
        dialog.form().tick();
    });
    EXPECT_EQ(run(), MissingSamplesDialogForm::kAllFound);
    EXPECT_EQ(headline, "0 file(s) could not be found:");
}

// One file located by hand: the files stored below the same moved folder
// are looked for where it went (a/b/c/x.aif found as d/b/c/x.aif: c and b
// match from the end, so a became d), each with its own file name, or, when
// alternative types are allowed, with the found file's type instead.
TEST_F(MissingSamplesDialogTest, LocatingOneMovedFileFindsTheOthersThatMovedWithIt)
{
    struct Case {
        bool resolveAll;
        bool alternativeTypes;
        int32_t result;
        int32_t dialogRuns;
        std::vector<const char*> foundAt; // for y, z and w; "" stays missing
    } cases[] = {
        {true, false, 3, 1, {"d/b/c/y.wav", "d/b/d/z.wav", "d/z/w.wav"}},
        {true, true, 0, 2, {"", "", "d/z/w.aif"}},
        {false, false, 0, 2, {"", "", ""}},
    };
    const BPath x = make("d/b/c/x.aif");
    make("d/b/c/y.wav");
    make("d/b/d/z.wav");
    make("d/z/w.wav");
    make("d/z/w.aif");
    make("d/z/w.wav.aif"); // never taken for w.wav
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resolveAll << c.alternativeTypes);
        missing.clear();
        for (const char* stored : {"a/b/c/x.aif", "a/b/c/y.wav", "a/b/d/z.wav", "a/z/w.wav"})
            missingFile(stored);
        files.runs.clear();
        // The first run picks x; a second one is cancelled.
        files.answer = {x};
        files.onRun = [&](CustomFileDialog&) {
            if (files.runs.size() > 1)
                files.answer.clear();
        };
        apptest::MissingDialogScript script;
        script.then([&](MissingSamplesDialog& dialog) {
            dialog.form().setResolveAll(c.resolveAll);
            dialog.form().setAlternativeTypes(c.alternativeTypes);
            press(dialog, MissingSamplesDialogForm::kBrowseFilesId);
        });
        script.then([&](MissingSamplesDialog& dialog) { dialog.form().finish(0); });
        EXPECT_EQ(run(), c.result);
        ASSERT_EQ(int32_t(files.runs.size()), c.dialogRuns);
        EXPECT_EQ(files.runs[0].kind, kLocateSampleDialog);
        EXPECT_EQ(files.runs[0].startFolder.toText(false, BPath::kNativeStyle), temp.path().string() + "/")
            << "the nearest folder that is still there";
        EXPECT_EQ(files.runs[0].startPath.toText(false, BPath::kNativeStyle), "x.aif");
        EXPECT_EQ(foundFor("a/b/c/x.aif"), x);
        const char* stored[] = {"a/b/c/y.wav", "a/b/d/z.wav", "a/z/w.wav"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(foundFor(stored[i]), *c.foundAt[size_t(i)] ? diskPath(temp / c.foundAt[size_t(i)]) : BPath())
                << stored[i];
    }
}

TEST_F(MissingSamplesDialogTest, AChosenFileThatIsNotThereEndsTheRoundAndResolvesNothing)
{
    missingFile("a/x.wav");
    missingFile("a/y.wav");
    files.answer = {diskPath(temp / "elsewhere" / "x.wav")};
    apptest::MissingDialogScript script;
    std::string headline;
    script.then([&](MissingSamplesDialog& dialog) { dialog.form().locateFiles(); });
    script.then([&](MissingSamplesDialog& dialog) {
        headline = text(dialog, MissingSamplesDialogForm::kHeadlineId);
        dialog.form().finish(MissingSamplesDialogForm::kAbortLoading);
    });
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(files.runs.size(), 1u);
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, "could not find the desired file");
    EXPECT_TRUE(foundFor("a/x.wav").isEmpty());
    EXPECT_TRUE(foundFor("a/y.wav").isEmpty());
    EXPECT_EQ(headline, "2 file(s) could not be found:");
}

// Samples saved inside a container file of the current form: the file
// dialog asks for the container, and the one chosen in its new folder holds
// every file that moved with it, read as a container again.
TEST_F(MissingSamplesDialogTest, LocatingAMovedContainerFindsTheFilesInsideIt)
{
    QV::GP::registerPredefinedFileTypes();
    QV::GP::IContainerAccess* before = QV::GP::containerAccess();
    QV::GP::setContainerAccess(&QV::GP::fileContainerAccess());
    fs::create_directories(temp / "moved");
    const auto inside = [&](const char* folder, const char* name) {
        return BPath::fromFileName(QV::GP::FileName((temp / folder / "Kit.zqi").string() + "<" + name));
    };
    for (const char* name : {"a.wav", "b.wav"}) {
        const QV::GP::FileName content((temp / "moved" / "Kit.zqi").string() + "<" + name);
        ASSERT_EQ(QV::GP::writeContainerContent(content, "RIFF", 4), QV::GP::ContentWrite::kWritten);
        const BPath stored = inside("old", name);
        ASSERT_EQ(stored.kind(), BPath::kInFileContainer);
        missing.insert({stored, BPath(), SER::kNoTime, SER::kFileMissing});
    }
    files.answer = {diskPath(temp / "moved" / "Kit.zqi")};
    apptest::MissingDialogScript script;
    script.then([&](MissingSamplesDialog& dialog) { press(dialog, MissingSamplesDialogForm::kBrowseFilesId); });
    script.then([&](MissingSamplesDialog& dialog) { dialog.form().finish(MissingSamplesDialogForm::kAbortLoading); });
    EXPECT_EQ(run(), 3) << "every file found";
    ASSERT_EQ(files.runs.size(), 1u);
    EXPECT_EQ(files.runs[0].kind, 32) << "the dialog looks for container files";
    EXPECT_EQ(files.runs[0].startPath.toText(false, BPath::kNativeStyle), "Kit.zqi");
    for (const char* name : {"a.wav", "b.wav"}) {
        const SER::UnresolvedFile* entry = missing.find(inside("old", name));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->newPath, inside("moved", name)) << name;
        EXPECT_EQ(entry->newPath.kind(), BPath::kInFileContainer) << name;
    }
    EXPECT_TRUE(presenter->shown().empty());
    QV::GP::setContainerAccess(before);
}

// Browsing for the files by hand in the program's own file panel: its name
// box proposes the missing file's name and keeps it while OK opens the
// folder the file moved to; OK there takes it, and the files that moved
// with it are found too.
TEST_F(MissingSamplesDialogTest, TheFilePanelProposesTheMissingFilesNameAndOkInItsNewFolderTakesIt)
{
    setFileDialogBackEndFactory([this] { return std::make_unique<ToolkitFileDialogBackEnd>(&resources); });
    missingFile("old/x.wav");
    missingFile("old/y.wav");
    const BPath x = make("moved/x.wav");
    const BPath y = make("moved/y.wav");
    apptest::MissingDialogScript script;
    std::string proposed, folderAfter, keptInBox;
    bool openedFirst = false;
    script.then([&](MissingSamplesDialog& dialog) { press(dialog, MissingSamplesDialogForm::kBrowseFilesId); });
    script.when([](MissingSamplesDialog&) { return FileDialogPanel::running() != nullptr; },
                [&](MissingSamplesDialog&) {
                    FileDialogForm& panel = FileDialogPanel::running()->form();
                    auto* box = static_cast<QV::QGL::TextEditControl*>(panel.control(FileDialogForm::kNameBoxId));
                    proposed = box ? box->text() : std::string("(no name box)");
                    // OK with the folder "moved" selected opens it, the
                    // proposal kept; OK there takes the file.
                    static_cast<QV::QGL::ListControl*>(panel.control(FileDialogForm::kFolderListId))->selectRow(1, true);
                    openedFirst = !panel.confirm();
                    folderAfter = panel.folder().string();
                    keptInBox = box ? box->text() : std::string();
                    if (!panel.confirm())
                        panel.cancel();
                });
    script.then([&](MissingSamplesDialog& dialog) { dialog.form().finish(MissingSamplesDialogForm::kAbortLoading); });
    EXPECT_EQ(run(), 3) << "every file found";
    EXPECT_EQ(proposed, "x.wav");
    EXPECT_TRUE(openedFirst) << "OK on a folder opens it";
    EXPECT_EQ(folderAfter, (temp / "moved").string());
    EXPECT_EQ(keptInBox, "x.wav");
    EXPECT_TRUE(presenter->shown().empty()) << "no missing file reported on the way";
    EXPECT_EQ(foundFor("old/x.wav"), x);
    EXPECT_EQ(foundFor("old/y.wav"), y);
}

TEST_F(MissingSamplesDialogTest, TheLibraryVariantExplainsItselfAndTakesTheLocatedDescriptor)
{
    missingFile("Strings/Strings.qvcnt");
    const BPath moved = make("Moved/Strings/Strings.qvcnt");
    files.answer = {moved};
    apptest::MissingDialogScript script;
    std::string title, explanation, hint, abort;
    int32_t abortPicture = 0;
    bool optionsHidden = false;
    script.then([&](MissingSamplesDialog& dialog) {
        MissingSamplesDialogForm& form = dialog.form();
        title = backend.windows().getWindowText(dialog.getHandle());
        explanation = text(dialog, MissingSamplesDialogForm::kLibraryTextId);
        hint = text(dialog, MissingSamplesDialogForm::kLibraryHintId);
        const auto* abortButton = static_cast<QV::QGL::SwitchControl*>(form.control(MissingSamplesDialogForm::kAbortId));
        abort = abortButton->text();
        abortPicture = abortButton->pictureId();
        // The library's file is searched for below a folder; the sample
        // search's options and the database have no place here.
        const auto shown = [&](int32_t id) { return form.control(id)->isVisible(); };
        optionsHidden = !shown(MissingSamplesDialogForm::kResolveAllId) &&
                        !shown(MissingSamplesDialogForm::kAlternativeTypesId) &&
                        !shown(MissingSamplesDialogForm::kDuplicatesId) &&
                        !shown(MissingSamplesDialogForm::kKeepSearchModeId) &&
                        !shown(MissingSamplesDialogForm::kSearchDatabaseId) &&
                        !shown(MissingSamplesDialogForm::kBrowseFilesId) &&
                        shown(MissingSamplesDialogForm::kSearchFileSystemId) &&
                        shown(MissingSamplesDialogForm::kBrowseFolderId);
        form.locateFiles();
    });
    EXPECT_EQ(run("Strings"), 3);
    EXPECT_EQ(title, "Library Content Missing");
    // Wider than the dialog, the sentence goes on over a second line.
    std::replace(explanation.begin(), explanation.end(), '\n', ' ');
    EXPECT_EQ(explanation, "The library path that is currently selected for Strings is incorrect.");
    EXPECT_EQ(hint, "Please locate the requested file(s) above.");
    // The picture that reads "Abort", with no caption over it.
    EXPECT_EQ(abortPicture, MissingSamplesDialogForm::kLibraryAbortPicture);
    EXPECT_EQ(abort, "");
    EXPECT_TRUE(optionsHidden);
    ASSERT_EQ(files.runs.size(), 1u);
    EXPECT_EQ(files.runs[0].kind, kLocateSampleDialog);
    EXPECT_EQ(foundFor("Strings/Strings.qvcnt"), moved);
}

// A search for duplicates through a chosen folder: a file found in one
// folder is resolved, two files found in the same two folders make one
// question, answered by a click on a folder of the list.
TEST_F(MissingSamplesDialogTest, AChosenFolderSearchForDuplicatesAsksOnceForFilesInTheSameFolders)
{
    for (const char* file : {"lib/one/a.wav", "lib/one/b.wav", "lib/two/a.wav", "lib/two/b.wav", "lib/two/c.wav"})
        make(file);
    for (const char* file : {"old/a.wav", "old/b.wav", "old/c.wav"})
        missingFile(file);
    files.answer = {folder("lib")};
    apptest::MissingDialogScript script;
    std::string headline, message;
    std::vector<BPath> shown;
    int32_t keepShown = -1;
    script.then([&](MissingSamplesDialog& dialog) {
        press(dialog, MissingSamplesDialogForm::kDuplicatesId);
        press(dialog, MissingSamplesDialogForm::kBrowseFolderId);
    });
    script.when([](MissingSamplesDialog& dialog) { return dialog.form().inAmbiguity(); },
                [&](MissingSamplesDialog& dialog) {
                    headline = text(dialog, MissingSamplesDialogForm::kHeadlineId);
                    message = text(dialog, MissingSamplesDialogForm::kMessageId);
                    shown = dialog.form().shownFolders();
                    // Only the list answers now; a check box clicked meanwhile
                    // keeps showing the setting that holds.
                    press(dialog, MissingSamplesDialogForm::kSkipId);
                    press(dialog, MissingSamplesDialogForm::kKeepSearchModeId);
                    keepShown = static_cast<QV::QGL::SwitchControl*>(
                                    dialog.form().control(MissingSamplesDialogForm::kKeepSearchModeId))
                                    ->value();
                    static_cast<QV::QGL::ListControl*>(dialog.form().control(MissingSamplesDialogForm::kListId))
                        ->selectRow(1);
                });
    EXPECT_EQ(run(), 3);
    ASSERT_EQ(files.runs.size(), 1u);
    EXPECT_EQ(files.runs[0].kind, kLocateFolderDialog);
    EXPECT_EQ(headline, "2 file(s) were found in 2 different folders:");
    EXPECT_EQ(message.rfind("Some samples were found in different positions", 0), 0u) << message;
    EXPECT_EQ(shown, (std::vector<BPath>{folder("lib/one"), folder("lib/two")}));
    EXPECT_EQ(keepShown, 0) << "the search mode is not kept, and the box says so";
    EXPECT_EQ(foundFor("old/a.wav"), diskPath(temp / "lib/two/a.wav"));
    EXPECT_EQ(foundFor("old/b.wav"), diskPath(temp / "lib/two/b.wav"));
    EXPECT_EQ(foundFor("old/c.wav"), diskPath(temp / "lib/two/c.wav"));
    EXPECT_EQ(gPreferences.lastMissingSamplesFolder.toText(false, BPath::kNativeStyle), (temp / "lib").string() + "/");
}

// While a search runs only Cancel works (the buttons that end the dialog,
// and its close box, do nothing); once the worker stopped, they work again.
// Without database locations the database search explains itself instead.
TEST_F(MissingSamplesDialogTest, DuringASearchOnlyCancelWorks)
{
    class NoLocations : public MissingSampleIndex {
    public:
        bool ready() override { return true; }
        bool hasLocations() override { return false; }
        std::vector<BPath> itemsNamed(const BPath&, bool) override { return {}; }
    } noLocations;
    // A desktop search that holds its first query until it is let go.
    class HeldDesktopSearch : public DesktopFileSearch {
    public:
        bool available() override { return true; }
        std::vector<BPath> filesNamed(const std::string& name) override
        {
            std::unique_lock lock(mutex);
            asked.push_back(name);
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            return {};
        }
        void release()
        {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        bool wasAsked()
        {
            std::lock_guard lock(mutex);
            return !asked.empty();
        }
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> asked;
        bool released = false;
    } desktop;
    missingFile("old/a.wav");
    missingFile("old/b.wav");
    apptest::MissingDialogScript script;
    bool desktopOffered = false, stayedOpen = false, idleHidden = false, cancelShown = false, restored = false;
    script.then([&](MissingSamplesDialog& dialog) {
        MissingSamplesDialogForm& form = dialog.form();
        form.setSources(&noLocations, &desktop);
        desktopOffered = form.control(MissingSamplesDialogForm::kDesktopSearchId)->isVisible();
        press(dialog, MissingSamplesDialogForm::kSearchDatabaseId);
        press(dialog, MissingSamplesDialogForm::kDesktopSearchId);
    });
    script.when([&](MissingSamplesDialog&) { return desktop.wasAsked(); },
                [&](MissingSamplesDialog& dialog) {
                    MissingSamplesDialogForm& form = dialog.form();
                    idleHidden = !form.control(MissingSamplesDialogForm::kSkipId)->isVisible();
                    cancelShown = form.control(MissingSamplesDialogForm::kCancelSearchId)->isVisible();
                    form.finish(MissingSamplesDialogForm::kSkipMissing);
                    backend.windows().sendMessage(dialog.getHandle(), platform::window::WM_CLOSE, 0, 0);
                    stayedOpen = MissingSamplesDialog::running() == &dialog;
                    press(dialog, MissingSamplesDialogForm::kCancelSearchId);
                    desktop.release();
                });
    script.when([](MissingSamplesDialog& dialog) {
        return dialog.form().control(MissingSamplesDialogForm::kSkipId)->isVisible();
    },
                [&](MissingSamplesDialog& dialog) {
                    restored = !dialog.form().searching();
                    press(dialog, MissingSamplesDialogForm::kSkipId);
                });
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(desktopOffered);
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text,
              "Please add a path to the database locations under Search / DB in the Options first!");
    EXPECT_TRUE(idleHidden);
    EXPECT_TRUE(cancelShown);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(restored);
    EXPECT_EQ(desktop.asked, std::vector<std::string>{"a.wav"}) << "the cancel stopped it before the next file";
}

// "Keep search mode and selected folders for the current session": the next
// dialog of the run starts the same search in the same folder by itself.
TEST_F(MissingSamplesDialogTest, AKeptSearchModeStartsTheNextDialogsSearchByItself)
{
    make("kit/a.wav");
    make("kit/b.wav");
    missingFile("old/a.wav");
    files.answer = {folder("kit")};
    {
        apptest::MissingDialogScript script;
        script.then([&](MissingSamplesDialog& dialog) {
            press(dialog, MissingSamplesDialogForm::kKeepSearchModeId);
            press(dialog, MissingSamplesDialogForm::kAlternativeTypesId);
            press(dialog, MissingSamplesDialogForm::kBrowseFolderId);
        });
        EXPECT_EQ(run(), 3);
    }
    EXPECT_EQ(foundFor("old/a.wav"), diskPath(temp / "kit/a.wav"));
    missing.clear();
    missingFile("elsewhere/b.wav");
    missingFile("elsewhere/c.wav"); // there as c.aif: the kept alternative types find it
    make("kit/c.aif");
    files.runs.clear();
    EXPECT_EQ(run(), 3) << "found without a click";
    EXPECT_TRUE(files.runs.empty());
    EXPECT_EQ(foundFor("elsewhere/b.wav"), diskPath(temp / "kit/b.wav"));
    EXPECT_EQ(foundFor("elsewhere/c.wav"), diskPath(temp / "kit/c.aif"));
}

// Opened without a main window (the window the user works in belongs to a
// host program), the dialog remembers that window and comes back to the
// front whenever that window is the foreground window again.
TEST_F(MissingSamplesDialogTest, WithoutAMainWindowItComesBackInFrontOfTheWindowTheUserWorkedIn)
{
    constexpr std::uint64_t kHostWindow = 0x4711;
    missingFile("a.wav");
    backend.headlessScreens().setForegroundWindowId(kHostWindow);
    QV::UIA::StandaloneWindow other;
    std::uint64_t remembered = 0;
    platform::window::WindowHandle aboveAtFirst = platform::window::kNoWindow, aboveLater = aboveAtFirst;
    platform::window::WindowHandle aboveOnReturn = aboveAtFirst;
    apptest::MissingDialogScript script;
    script.then([&](MissingSamplesDialog& dialog) {
        remembered = dialog.form().foregroundWindow();
        // The user works elsewhere; another window covers the dialog.
        backend.headlessScreens().setForegroundWindowId(kHostWindow + 1);
        QV::UIA::WindowDescription d;
        d.setTitle("Other");
        ASSERT_TRUE(other.open(d));
        other.impl()->show(true);
        aboveAtFirst = backend.windows().previousWindow(dialog.getHandle());
    });
    script.then([&](MissingSamplesDialog& dialog) {
        aboveLater = backend.windows().previousWindow(dialog.getHandle());
        backend.headlessScreens().setForegroundWindowId(kHostWindow);
    });
    script.then([&](MissingSamplesDialog& dialog) {
        aboveOnReturn = backend.windows().previousWindow(dialog.getHandle());
        press(dialog, MissingSamplesDialogForm::kSkipId);
    });
    EXPECT_EQ(run(), 1);
    other.close();
    EXPECT_EQ(remembered, kHostWindow);
    EXPECT_NE(aboveAtFirst, platform::window::kNoWindow) << "covered by the other window";
    EXPECT_EQ(aboveLater, aboveAtFirst) << "stays behind while the user works elsewhere";
    EXPECT_EQ(aboveOnReturn, platform::window::kNoWindow) << "in front once the host window is foreground";
}

} // namespace
