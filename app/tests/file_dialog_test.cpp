// The file dialogs: the kind table, the save options and what is
// remembered, and the program's file panel run modally on the headless
// window layer (scripted by a timer on the GUI thread, kept as a
// screenshot).
#include "app/file_dialog.h"
#include "app/file_dialog_panel.h"
#include "app/dialog_controls.h"
#include "app/engine_dialogs.h"
#include "app/import_library_dialogs.h"

#include "engine/settings/preferences.h"
#include "platform/presenter/message_box_presenter.h"
#include "varave/gp/file_system.h"
#include "varave/gp/registry.h"
#include "varave/gp/text_encoding.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/window/key_codes.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/tests/toolkit_window_support.h"

#include <deque>
#include <map>
#include <optional>

namespace {

namespace fs = std::filesystem;

BPath dialogFolderPath(const fs::path& folder)
{
    BPath path;
    path.setText(folder.string(), BPath::kNativeStyle);
    path.markAsFolder();
    return path;
}

// Runs scripted steps, one per timer tick, on the panel that is showing.
class PanelScript : public QV::UIA::EventTarget {
public:
    PanelScript() { node_ = QV::UIA::startTimer(this, 40); }
    ~PanelScript() override { QV::UIA::cancelTimer(this, node_); }
    void then(std::function<void(FileDialogForm&)> step) { steps_.push_back(std::move(step)); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code != QV::UIA::kTimerTickEvent)
            return false;
        FileDialogPanel* panel = FileDialogPanel::running();
        if (!panel || !panel->content() || steps_.empty())
            return true;
        auto step = std::move(steps_.front());
        steps_.pop_front();
        step(panel->form());
        return true;
    }

private:
    QV::UIA::TimerNode* node_ = nullptr;
    std::deque<std::function<void(FileDialogForm&)>> steps_;
};

class FileDialogTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        saved_ = gPreferences;
        setFileDialogBackEndFactory([this] { return std::make_unique<ToolkitFileDialogBackEnd>(&resources); });
    }
    void TearDown() override
    {
        setFileDialogBackEndFactory(nullptr);
        gPreferences = saved_;
        ToolkitWindowTest::TearDown();
    }
    zt::TempDir temp;

    // What a save dialog of `kind` on the folder "shown" did with `typed` in
    // its name box and OK pressed once, Return answering any message box:
    // whether it chose a file, whether OK left it open (it is then
    // cancelled), the boxes it showed and the file it chose. `mode`, when
    // given, is the dialog's save mode.
    struct TypedSave {
        bool chosen = false;
        bool stayed = false;
        std::vector<qv::platform::HeadlessPresenter::ShownBox> boxes;
        std::vector<BPath> selected;
    };
    TypedSave saveTyped(int32_t kind, const std::string& typed, std::optional<int32_t> mode = std::nullopt)
    {
        auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        presenter->script(qv::platform::HeadlessPresenter::Action::enter());
        qv::platform::ScopedMessageBoxPresenter scoped(presenter);
        TypedSave result;
        PanelScript script;
        script.then([&](FileDialogForm& form) {
            auto* box = static_cast<QV::QGL::TextEditControl*>(form.control(FileDialogForm::kNameBoxId));
            ASSERT_NE(box, nullptr);
            box->setTextString(typed);
            result.stayed = !form.confirm();
            if (result.stayed)
                form.cancel();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kind);
        if (mode)
            dialog.setSaveMode(*mode);
        dialog.setStartFolder(dialogFolderPath(temp / "shown"));
        result.chosen = dialog.run(BPath());
        result.boxes = presenter->shown();
        for (int32_t i = 0; i < dialog.selectedCount(); ++i)
            result.selected.push_back(dialog.selectedPath(i));
        return result;
    }

private:
    Preferences saved_;
};

TEST_F(FileDialogTest, TheKindTableGivesTitlesFiltersAndSaveOptions)
{
    const FileDialogKindEntry instrument = fileDialogKind(2);
    EXPECT_EQ(instrument.title, "Save Instrument");
    EXPECT_EQ(instrument.defaultExtension, "zqi");
    for (const auto& [plain, withOptions] : {std::pair{10, 2}, std::pair{11, 4}}) {
        const FileDialogKindEntry a = fileDialogKind(plain);
        const FileDialogKindEntry b = fileDialogKind(withOptions);
        EXPECT_EQ(a.title, b.title);
        ASSERT_EQ(a.filters.size(), 1u);
        EXPECT_EQ(a.filters[0].name, b.filters[0].name);
        EXPECT_FALSE(hasSaveOptions(plain));
        EXPECT_TRUE(hasSaveOptions(withOptions));
    }
    for (int32_t kind : {0, 1, 8, 17, 18}) {
        const FileDialogKindEntry empty = fileDialogKind(kind);
        EXPECT_TRUE(empty.title.empty() && empty.filters.empty() && empty.defaultExtension.empty()) << kind;
    }
    const FileDialogKindEntry patch = fileDialogKind(kLoadPatchDialog);
    ASSERT_EQ(patch.filters.size(), 4u);
    EXPECT_EQ(filterPattern(patch.filters[0]), "*.zqi;*.zqb;*.zqm");
    EXPECT_TRUE(patch.defaultExtension.empty());
    EXPECT_EQ(fileDialogKind(kLocateFolderDialog).title, "Locate Folder");
    EXPECT_EQ(fileDialogKinds().size(), 29u);
}

TEST_F(FileDialogTest, DisablingRestrictsTheStartAndIsNotRemembered)
{
    gPreferences.saveDlgMode = 2;
    gPreferences.saveDlgAbsolutePaths = false;
    {
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kSavePresetDialog);
        dialog.disableMonolith(true);
        EXPECT_EQ(dialog.saveMode(), 1);
        EXPECT_FALSE(dialog.options().monolithEnabled());
        dialog.options().chooseMode(2); // disabled: ignored
        EXPECT_EQ(dialog.saveMode(), 1);
        dialog.options().chooseMode(0);
    }
    EXPECT_EQ(gPreferences.saveDlgMode, 2);
    {
        CustomFileDialog dialog(nullptr);
        dialog.disableSampleSaving(true);
        EXPECT_EQ(dialog.saveMode(), 0);
        EXPECT_FALSE(dialog.options().patchWithSamplesEnabled());
        EXPECT_FALSE(dialog.options().monolithEnabled());
        EXPECT_TRUE(dialog.options().patchOnlyEnabled());
    }
    EXPECT_EQ(gPreferences.saveDlgMode, 2);
    EXPECT_FALSE(gPreferences.saveDlgAbsolutePaths);
    {
        CustomFileDialog dialog(nullptr);
        dialog.setSaveMode(0);
        dialog.disablePatchOnly(true);
        EXPECT_EQ(dialog.saveMode(), 1);
    }
    EXPECT_EQ(gPreferences.saveDlgMode, 2);
}

TEST_F(FileDialogTest, TheSubFolderBoxIsReadAgainstTheCurrentFolder)
{
    const BPath d = dialogFolderPath("/data/D.set");
    struct Case {
        const char* typed;
        const char* folder; // empty: no sub-folder
    } cases[] = {
        // The typed names lose their full stops; the folder keeps its own.
        {"<default>", ""},
        {"Samples", "/data/D.set/Samples/"},
        {"/elsewhere/Samples", "/data/D.set/"},
        {"in.side/x", "/data/D.set/in_side/x/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const BPath folder = FileDialogOptions::subFolderFromBox(c.typed, d);
        EXPECT_EQ(folder.toText(false, BPath::kNativeStyle), c.folder);
    }

    // Typed into the panel's box in a folder with a full stop: the samples
    // go below the folder shown, not into a twin named with an underscore.
    gPreferences.saveDlgMode = 1;
    fs::create_directories(temp / "Kits.v2");
    PanelScript script;
    script.then([&](FileDialogForm& form) {
        form.setSubFolderText("Samples");
        form.confirm();
    });
    CustomFileDialog dialog(nullptr);
    dialog.setKind(kSaveInstrumentDialog);
    dialog.setStartFolder(dialogFolderPath(temp / "Kits.v2"));
    BPath name;
    name.setText("Loop", BPath::kNativeStyle);
    ASSERT_TRUE(dialog.run(name));
    EXPECT_EQ(dialog.saveMode(), 1);
    EXPECT_EQ(dialog.sampleSubFolder().toText(false, BPath::kNativeStyle),
              (temp / "Kits.v2" / "Samples").string() + "/");
}

TEST_F(FileDialogTest, APlainRunRemembersItsChoicesAndMonolithGovernsTheOtherControls)
{
    gPreferences.saveDlgMode = 1;
    gPreferences.saveDlgAbsolutePaths = true;
    fs::create_directories(temp / "D" / "Strings");
    zt::writeFile(temp / "D" / "Old Piano.zqi", std::string("x"));
    PanelScript script;
    bool monolithStates = false;
    std::string shownTitle;
    script.then([&](FileDialogForm& form) {
        shownTitle = form.title();
        form.chooseMode(2);
        const auto enabled = [&](int32_t id) { return form.control(id)->isEnabled(); };
        const auto on = [&](int32_t id) { return static_cast<QV::QGL::SwitchControl*>(form.control(id))->value(); };
        monolithStates = on(FileDialogForm::kMonolithId) == 1 && on(FileDialogForm::kPatchOnlyId) == 0 &&
                         on(FileDialogForm::kPatchWithSamplesId) == 0 && !enabled(FileDialogForm::kAbsolutePathId) &&
                         !enabled(FileDialogForm::kSubFolderBoxId) && enabled(FileDialogForm::kCompressId);
        form.setCompress(true);
    });
    script.then([&](FileDialogForm& form) {
        form.chooseMode(0);
        form.setAbsolutePath(false);
        form.setName("My Piano");
    });
    script.then([&](FileDialogForm& form) {
        const auto& frame = backend.queue().lastFrame();
        qgl_test::writePng(qgl_test::artefactFolder() / "file_dialog_save_instrument.png", frame.pixels.data(),
                           frame.width, frame.height);
        form.confirm();
    });
    {
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kSaveInstrumentDialog);
        dialog.setStartFolder(dialogFolderPath(temp / "D"));
        ASSERT_TRUE(dialog.run(BPath()));
        ASSERT_EQ(dialog.selectedCount(), 1);
        EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), (temp / "D" / "My Piano.zqi").string());
        EXPECT_EQ(dialog.saveMode(), 0);
        EXPECT_FALSE(dialog.absolutePath());
        EXPECT_TRUE(dialog.compressSamples());
        EXPECT_TRUE(dialog.sampleSubFolderIsEmpty());
    }
    EXPECT_EQ(shownTitle, "Save Instrument");
    EXPECT_TRUE(monolithStates);
    EXPECT_EQ(gPreferences.saveDlgMode, 0);
    EXPECT_FALSE(gPreferences.saveDlgAbsolutePaths);
    EXPECT_TRUE(fs::exists(qgl_test::artefactFolder() / "file_dialog_save_instrument.png"));

    // Written at exit, where another program reads them: sqlite3 on the hive.
    if (!zt::haveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    SavePreferences(0);
    QV::GP::closeRegistry();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    const std::string hive = std::string(config) + "/Quorvane/registry-user.sqlite";
    const auto stored = [&](const char* fold) {
        return zt::runCommand("sqlite3 '" + hive + "' \"SELECT hex(data) FROM entries WHERE fold='" + fold + "'\"")
            .output;
    };
    EXPECT_EQ(stored("savedlgmode"), "00000000\n");
    EXPECT_EQ(stored("savedlgabsolutepaths"), "00000000\n");
}

TEST_F(FileDialogTest, OpenKindsListTheirTypesAndKindTwentyFiveReturnsEverySelectedFile)
{
    for (const char* name : {"b.wav", "a.AIFF", "c.tqc2", "notes.txt"})
        zt::writeFile(temp / name, std::string("x"));
    fs::create_directories(temp / "sub");
    PanelScript script;
    std::vector<std::string> listed;
    std::vector<std::string> folders;
    script.then([&](FileDialogForm& form) {
        listed = form.fileNames();
        folders = form.folderNames();
        form.selectFiles({2, 0}); // c.tqc2, then a.AIFF
        form.confirm();
    });
    CustomFileDialog dialog(nullptr);
    dialog.setKind(kLoadCellDialog);
    dialog.setStartFolder(dialogFolderPath(temp.path()));
    ASSERT_TRUE(dialog.run(BPath()));
    EXPECT_EQ(listed, (std::vector<std::string>{"a.AIFF", "b.wav", "c.tqc2"}));
    EXPECT_EQ(folders, std::vector<std::string>{"sub"});
    ASSERT_EQ(dialog.selectedCount(), 2);
    EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), (temp / "c.tqc2").string());
    EXPECT_EQ(dialog.selectedPath(1).toText(false, BPath::kNativeStyle), (temp / "a.AIFF").string());

    // Cancel: false, nothing chosen.
    script.then([](FileDialogForm& form) { form.cancel(); });
    CustomFileDialog cancelled(nullptr);
    cancelled.setKind(kLocateFolderDialog);
    EXPECT_FALSE(cancelled.run(BPath()));
    EXPECT_EQ(cancelled.selectedCount(), 0);
}

// The import library's file choice (for a sample it cannot find) in the
// program's locate panel: the library's title and filters, the file of the
// sample's name first, then its type, then every file. The file chosen is
// handed back to the library; a cancel hands nothing.
TEST_F(FileDialogTest, TheImportLibrarysFileChoiceShowsItsTitleAndFilters)
{
    for (const char* name : {"lead.smp", "pad.smp", "b.wav"})
        zt::writeFile(temp / name, std::string("x"));
    ZantrelEngineDialogs dialogs;
    const ImportLibraryDialogs library(dialogs);
    const auto& record = library.record();
    const super_private_interface_to_sample_import_lib::PathReceiver keep = [](const char16_t* path, void* into) {
        *static_cast<std::u16string*>(into) = path;
    };
    const auto choose = [&](std::u16string& chosen) {
        record.chooseFile(nullptr, u"Locate lead.smp", u"This Sample|lead.smp|SMP Files|*.smp|All Files (*.*)|*.*|",
                          u"lead.smp", keep, &chosen, record.userData);
    };
    PanelScript script;
    std::string title;
    std::vector<std::vector<std::string>> listed;
    script.then([&](FileDialogForm& form) {
        title = form.title();
        form.enterFolder(temp.path());
        for (int32_t type = 0; type < 3; ++type) {
            form.chooseFileType(type);
            listed.push_back(form.fileNames());
        }
        form.chooseFileType(0);
        form.selectFiles({0});
        form.confirm();
    });
    std::u16string chosen;
    choose(chosen);
    EXPECT_EQ(title, "Locate lead.smp");
    EXPECT_EQ(listed, (std::vector<std::vector<std::string>>{
                          {"lead.smp"}, {"lead.smp", "pad.smp"}, {"b.wav", "lead.smp", "pad.smp"}}));
    EXPECT_EQ(chosen, QV::GP::toWideString((temp / "lead.smp").string()));

    script.then([](FileDialogForm& form) { form.cancel(); });
    std::u16string cancelled;
    choose(cancelled);
    EXPECT_TRUE(cancelled.empty());
}

// The folder chooser says what the folder is for above its lists: the
// caller's prompt ("choose base folder" for the batch re-save), else
// "select target folder"; the other kinds have no such line.
TEST_F(FileDialogTest, TheFolderChooserShowsItsPrompt)
{
    struct Case {
        int32_t kind;
        const char* given;
        const char* shown; // null: no prompt line
    };
    for (const Case& c : {Case{kLocateFolderDialog, "", "select target folder"},
                          Case{kLocateFolderDialog, "choose base folder", "choose base folder"},
                          Case{kLoadPatchDialog, "", nullptr}, Case{kSaveInstrumentDialog, "Piano", nullptr}}) {
        SCOPED_TRACE(c.given);
        PanelScript script;
        bool present = false;
        std::string text;
        script.then([&](FileDialogForm& form) {
            if (auto* label = dynamic_cast<QV::QGL::LabelControl*>(form.control(FileDialogForm::kPromptId))) {
                present = true;
                text = label->text();
            }
            form.cancel();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(c.kind);
        dialog.setStartFolder(dialogFolderPath(temp.path()));
        BPath prompt;
        if (*c.given)
            prompt.setText(c.given, BPath::kNativeStyle);
        dialog.run(prompt);
        EXPECT_EQ(present, c.shown != nullptr);
        if (c.shown)
            EXPECT_EQ(text, c.shown);
    }
}

// The folder shown above the lists keeps the marks below its line: the
// name with an underscore shows it, as many more pixels as the name
// without it (the glyphs only move over by its width).
TEST_F(FileDialogTest, TheFolderLineShowsAnUnderscoreOfItsName)
{
    const auto inkOfFolderLine = [&](const fs::path& folder, const char* picture) {
        fs::create_directories(folder);
        PanelScript script;
        int32_t ink = -1;
        script.then([&](FileDialogForm& form) {
            const auto& frame = backend.queue().lastFrame();
            const QV::GP::Rect at = form.control(FileDialogForm::kFolderLabelId)->rect();
            const uint32_t ground = frame.pixels[std::size_t(at.top) * std::size_t(frame.width) + std::size_t(at.left)];
            ink = 0;
            for (int32_t y = at.top; y < std::min(at.bottom, frame.height); ++y)
                for (int32_t x = at.left; x < std::min(at.right, frame.width); ++x)
                    ink += frame.pixels[std::size_t(y) * std::size_t(frame.width) + std::size_t(x)] != ground ? 1 : 0;
            qgl_test::writePng(qgl_test::artefactFolder() / picture, frame.pixels.data(), frame.width, frame.height);
            form.cancel();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kLoadPatchDialog);
        dialog.setStartFolder(dialogFolderPath(folder));
        EXPECT_FALSE(dialog.run(BPath()));
        return ink;
    };
    const int32_t with = inkOfFolderLine(temp / "my_sounds", "file_dialog_folder_underscore.png");
    const int32_t without = inkOfFolderLine(temp / "mysounds", "file_dialog_folder_plain.png");
    ASSERT_GT(without, 100) << "the folder line shows the path";
    EXPECT_GE(with, without + 4) << "the underscore's own pixels";
}

TEST_F(FileDialogTest, TheProgramKindListsRunnableFilesWhateverTheirExtension)
{
    for (const char* name : {"editor", "tool.exe", "notes.txt", "script.sh"})
        zt::writeFile(temp / name, std::string("x"));
    fs::permissions(temp / "editor", fs::perms::owner_exec, fs::perm_options::add);
    fs::permissions(temp / "script.sh", fs::perms::others_exec, fs::perm_options::add);
    fs::create_directories(temp / "bin");
    PanelScript script;
    std::vector<std::string> listed, folders;
    std::string filterShown;
    script.then([&](FileDialogForm& form) {
        listed = form.fileNames();
        folders = form.folderNames();
        filterShown = static_cast<QV::QGL::SwitchControl*>(form.control(FileDialogForm::kTypeId))->text();
        form.selectFiles({0});
        form.confirm();
    });
    CustomFileDialog dialog(nullptr);
    dialog.setKind(kLocateProgramDialog);
    dialog.setStartFolder(dialogFolderPath(temp.path()));
    ASSERT_TRUE(dialog.run(BPath()));
    EXPECT_EQ(listed, (std::vector<std::string>{"editor", "script.sh", "tool.exe"}));
    EXPECT_EQ(filterShown, "Programs (runnable files and *.exe)") << "the filter named as it lists";
    EXPECT_EQ(folders, std::vector<std::string>{"bin"}) << "a folder is entered, never chosen";
    ASSERT_EQ(dialog.selectedCount(), 1);
    EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), (temp / "editor").string());
}

TEST_F(FileDialogTest, ChooseSetsTheSubFolderItPicksAndShowsItRelativeToTheFolderShown)
{
    gPreferences.saveDlgMode = 1;
    fs::create_directories(temp / "D" / "Sam.ples");
    const auto subFolderBox = [](FileDialogForm& form) {
        return static_cast<QV::QGL::TextEditControl*>(form.control(FileDialogForm::kSubFolderBoxId))->text();
    };
    struct Case {
        const char* picked; // null: the chooser is cancelled
        const char* shown;
        bool hasFolder;
    } cases[] = {{"Sam.ples", "Sam.ples", true}, {nullptr, "<default>", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        PanelScript script;
        std::string boxText;
        std::string chooserTitle;
        script.then([&](FileDialogForm& form) {
            EXPECT_TRUE(form.control(FileDialogForm::kChooseSubFolderId)->isEnabled());
            form.chooseSubFolder(); // the chooser runs the next step
            boxText = subFolderBox(form);
            EXPECT_TRUE(form.confirm());
        });
        script.then([&](FileDialogForm& chooser) {
            chooserTitle = chooser.title();
            EXPECT_EQ(chooser.folder(), temp.path() / "D"); // starts in the folder shown
            if (!c.picked) {
                chooser.cancel();
                return;
            }
            chooser.openFolderRow(1); // row 0 is ".."
            chooser.confirm();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kSaveInstrumentDialog);
        dialog.setStartFolder(dialogFolderPath(temp / "D"));
        BPath name;
        name.setText("x", BPath::kNativeStyle);
        ASSERT_TRUE(dialog.run(name));
        EXPECT_EQ(chooserTitle, "Locate Folder");
        EXPECT_EQ(boxText, c.shown);
        EXPECT_EQ(dialog.sampleSubFolderIsEmpty(), !c.hasFolder);
        // The folder as picked: its full stop is kept.
        if (c.hasFolder) {
            EXPECT_EQ(dialog.sampleSubFolder().toText(false, BPath::kNativeStyle),
                      (temp / "D" / "Sam.ples").string() + "/");
        }
    }

    // In Patch Only mode the button is off with the box.
    PanelScript script;
    bool enabled = true;
    script.then([&](FileDialogForm& form) {
        form.chooseMode(0);
        enabled = form.control(FileDialogForm::kChooseSubFolderId)->isEnabled();
        form.cancel();
    });
    CustomFileDialog dialog(nullptr);
    dialog.setKind(kSaveInstrumentDialog);
    EXPECT_FALSE(dialog.run(BPath()));
    EXPECT_FALSE(enabled);
}


// The user's mouse on the lists, as the panel's window delivers it: a
// click selects a folder, a double click opens it ("..", from a folder
// given with its closing separator, goes up exactly one), a double click
// on a file opens the file, and the folder chooser's OK takes the folder
// a click selected.
TEST_F(FileDialogTest, ADoubleClickOpensOneFolderAndAClickOnlySelectsIt)
{
    fs::create_directories(temp / "A" / "B" / "C");
    fs::create_directories(temp / "A" / "B2");
    zt::writeFile(temp / "A" / "B" / "x.zqi", std::string("x"));
    const auto mouse = [](FileDialogPanel& panel, int32_t action, int32_t x, int32_t y) {
        QV::UIA::MouseButtonEventData m{x, y, 0, QV::UIA::MouseButton::Left, action};
        panel.formManager().handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
    };
    // The middle of a list's row, in the panel's window.
    const auto rowPoint = [](FileDialogForm& form, int32_t listId, int32_t row) {
        auto* list = static_cast<QV::QGL::ListControl*>(form.control(listId));
        const QV::GP::Rect view = list->clientRect();
        return std::pair{view.left + 20, view.top + list->contentInsets()[1] + list->headerHeight() +
                                             row * list->rowHeight() + list->rowHeight() / 2};
    };
    const auto click = [&](FileDialogForm& form, int32_t listId, int32_t row) {
        const auto [x, y] = rowPoint(form, listId, row);
        mouse(*FileDialogPanel::running(), QV::UIA::kMousePress, x, y);
        mouse(*FileDialogPanel::running(), QV::UIA::kMouseRelease, x, y);
    };
    const auto doubleClick = [&](FileDialogForm& form, int32_t listId, int32_t row) {
        click(form, listId, row);
        const auto [x, y] = rowPoint(form, listId, row);
        mouse(*FileDialogPanel::running(), QV::UIA::kMouseDoubleClick, x, y);
        mouse(*FileDialogPanel::running(), QV::UIA::kMouseRelease, x, y);
    };
    std::vector<fs::path> seen;
    {
        PanelScript script;
        script.then([&](FileDialogForm& form) {
            seen.push_back(form.folder());
            click(form, FileDialogForm::kFolderListId, 1); // "C"
            seen.push_back(form.folder());
            doubleClick(form, FileDialogForm::kFolderListId, 0); // ".."
            seen.push_back(form.folder());
            doubleClick(form, FileDialogForm::kFolderListId, 1); // "B"
            seen.push_back(form.folder());
            doubleClick(form, FileDialogForm::kFileListId, 0); // "x.zqi"
        });
        // Still open after the double click on the file: the run fails.
        script.then([](FileDialogForm& form) { form.cancel(); });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kLoadPatchDialog);
        dialog.setStartFolder(dialogFolderPath(temp / "A" / "B"));
        ASSERT_TRUE(dialog.run(BPath()));
        EXPECT_EQ(seen, (std::vector<fs::path>{temp / "A" / "B", temp / "A" / "B", temp / "A", temp / "A" / "B"}));
        ASSERT_EQ(dialog.selectedCount(), 1);
        EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle),
                  (temp / "A" / "B" / "x.zqi").string());
    }

    PanelScript script;
    script.then([&](FileDialogForm& form) {
        click(form, FileDialogForm::kFolderListId, 1); // "C"
        form.confirm();
    });
    CustomFileDialog chooser(nullptr);
    chooser.setKind(kLocateFolderDialog);
    chooser.setStartFolder(dialogFolderPath(temp / "A" / "B"));
    ASSERT_TRUE(chooser.run(BPath()));
    ASSERT_EQ(chooser.selectedCount(), 1);
    std::string picked = chooser.selectedPath(0).toText(false, BPath::kNativeStyle);
    if (picked.size() > 1 && picked.back() == '/')
        picked.pop_back();
    EXPECT_EQ(picked, (temp / "A" / "B" / "C").string()) << "the folder selected, not the one shown";
}


// The name box takes a path: a whole one, one from the home folder ("~/")
// or one relative to the folder shown saves where it says when that folder
// exists; a path to a folder opens it; a missing folder says so in a box
// and keeps the dialog open. A name that only begins with "~" is a name.
TEST_F(FileDialogTest, ANameBoxPathSavesThereOpensAFolderOrSaysItsFolderIsMissing)
{
    fs::create_directories(temp / "shown" / "sub");
    fs::create_directories(temp / "elsewhere");
    fs::create_directories(temp / "home" / "songs");
    const zt::ScopedEnv home("HOME", (temp / "home").c_str());
    const std::string shown = (temp / "shown").string();
    const std::string homeFolder = (temp / "home").string();
    struct Case {
        std::string typed;
        std::string saved;  // the path chosen, empty: none
        std::string opened; // the folder shown after OK, empty: unchanged
        bool missingBox;
    };
    const Case cases[] = {
        {(temp / "elsewhere" / "a.zqi").string(), (temp / "elsewhere" / "a.zqi").string(), "", false},
        {"sub/b", shown + "/sub/b.zqi", "", false},
        {"../elsewhere/c.zqi", (temp / "elsewhere" / "c.zqi").string(), "", false},
        {"sub", "", shown + "/sub", false},
        {(temp / "elsewhere").string() + "/", "", (temp / "elsewhere").string(), false},
        {(temp / "nowhere" / "d.zqi").string(), "", "", true},
        {"~/e.zqi", homeFolder + "/e.zqi", "", false},
        {"~/songs/f", homeFolder + "/songs/f.zqi", "", false},
        {"~", "", homeFolder, false},
        {"~g.zqi", shown + "/~g.zqi", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        presenter->script(qv::platform::HeadlessPresenter::Action::enter());
        qv::platform::ScopedMessageBoxPresenter scoped(presenter);
        PanelScript script;
        std::string folderAfter;
        bool stayed = false;
        script.then([&](FileDialogForm& form) {
            static_cast<QV::QGL::TextEditControl*>(form.control(FileDialogForm::kNameBoxId))->setText(c.typed.c_str());
            stayed = !form.confirm();
            folderAfter = form.folder().string();
            if (stayed)
                form.cancel();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kSaveInstrumentDialog);
        dialog.setStartFolder(dialogFolderPath(temp / "shown"));
        const bool saved = dialog.run(BPath());
        EXPECT_EQ(saved, !c.saved.empty());
        if (saved && dialog.selectedCount() == 1)
            EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), c.saved);
        EXPECT_EQ(stayed, c.saved.empty());
        EXPECT_EQ(folderAfter, c.opened.empty() ? shown : c.opened);
        const auto boxes = presenter->shown();
        ASSERT_EQ(boxes.size(), c.missingBox ? 1u : 0u);
        if (c.missingBox) {
            EXPECT_EQ(boxes[0].text, "The folder \"" + (temp / "nowhere").string() +
                                         "\" does not exist.\nChoose an existing folder for \"d.zqi\".");
            EXPECT_EQ(boxes[0].icon, qv::platform::BoxIcon::warning);
        }
    }
}

// The open and folder kinds take a typed name or path too: a file opens
// whatever the type shown, a folder opens (or, for the folder chooser, is
// chosen), and a name that is not there is said so while the panel stays.
// The box follows the selection and empties when another folder opens.
TEST_F(FileDialogTest, TheOpenAndFolderKindsTakeATypedNameOrPath)
{
    fs::create_directories(temp / "shown" / "sub");
    fs::create_directories(temp / "elsewhere" / "deep");
    fs::create_directories(temp / "home" / "songs");
    zt::writeFile(temp / "shown" / "a.zqi", std::string("x"));
    zt::writeFile(temp / "elsewhere" / "b.zqi", std::string("x"));
    zt::writeFile(temp / "elsewhere" / "notes.txt", std::string("x"));
    const zt::ScopedEnv home("HOME", (temp / "home").c_str());
    const std::string shown = (temp / "shown").string();
    struct Case {
        int32_t kind;
        std::string typed;
        std::string chosen; // empty: the panel stays
        std::string opened; // the folder shown after OK, empty: unchanged
        std::string message;
    };
    const std::string elsewhere = (temp / "elsewhere").string();
    const Case cases[] = {
        {kLoadPatchDialog, "a.zqi", shown + "/a.zqi", "", ""},
        {kLoadPatchDialog, elsewhere + "/b.zqi", elsewhere + "/b.zqi", "", ""},
        {kLoadPatchDialog, "../elsewhere/notes.txt", elsewhere + "/notes.txt", "", ""},
        {kLoadPatchDialog, "sub", "", shown + "/sub", ""},
        {kLoadPatchDialog, "~/songs/", "", (temp / "home" / "songs").string(), ""},
        {kLoadPatchDialog, "c.zqi", "", "", "The file \"" + shown + "/c.zqi\" does not exist."},
        {kLocateFolderDialog, "../elsewhere/deep", elsewhere + "/deep", "", ""},
        {kLocateFolderDialog, "~/songs", (temp / "home" / "songs").string(), "", ""},
        {kLocateFolderDialog, "gone", "", "", "The folder \"" + shown + "/gone\" does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        presenter->script(qv::platform::HeadlessPresenter::Action::enter());
        qv::platform::ScopedMessageBoxPresenter scoped(presenter);
        PanelScript script;
        std::string folderAfter;
        bool stayed = false;
        script.then([&](FileDialogForm& form) {
            auto* box = static_cast<QV::QGL::TextEditControl*>(form.control(FileDialogForm::kNameBoxId));
            ASSERT_NE(box, nullptr) << "a name box in every kind";
            box->setText(c.typed.c_str());
            stayed = !form.confirm();
            folderAfter = form.folder().string();
            if (stayed)
                form.cancel();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(c.kind);
        dialog.setStartFolder(dialogFolderPath(temp / "shown"));
        const bool chosen = dialog.run(BPath());
        EXPECT_EQ(chosen, !c.chosen.empty());
        if (chosen && dialog.selectedCount() == 1)
            EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle).substr(0, c.chosen.size()), c.chosen);
        EXPECT_EQ(stayed, c.chosen.empty());
        EXPECT_EQ(folderAfter, c.opened.empty() ? shown : c.opened);
        const auto boxes = presenter->shown();
        ASSERT_EQ(boxes.size(), c.message.empty() ? 0u : 1u);
        if (!c.message.empty())
            EXPECT_EQ(boxes[0].text, c.message);
    }

    // The box names the file or folder selected and empties when another
    // folder opens, so OK there takes the selection, not a stale name.
    for (const int32_t kind : {int32_t(kLoadPatchDialog), int32_t(kLocateFolderDialog)}) {
        SCOPED_TRACE(kind);
        PanelScript script;
        std::string named, afterEntering;
        script.then([&](FileDialogForm& form) {
            auto* box = static_cast<QV::QGL::TextEditControl*>(form.control(FileDialogForm::kNameBoxId));
            if (kind == kLocateFolderDialog) {
                auto* folders = static_cast<QV::QGL::ListControl*>(form.control(FileDialogForm::kFolderListId));
                folders->selectRow(1, true); // "sub"
            } else {
                form.selectFiles({0});
            }
            named = box->text();
            form.openFolderRow(1);
            afterEntering = box->text();
            if (!form.confirm())
                form.cancel();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kind);
        dialog.setStartFolder(dialogFolderPath(temp / "shown"));
        const bool chosen = dialog.run(BPath());
        EXPECT_EQ(named, kind == kLocateFolderDialog ? "sub" : "a.zqi");
        EXPECT_EQ(afterEntering, "");
        EXPECT_EQ(chosen, kind == kLocateFolderDialog) << "OK in an empty folder of the open kind opens nothing";
        if (chosen)
            EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle).substr(0, shown.size() + 4),
                      shown + "/sub");
    }
}

// No control of the panel covers another, in the plain kinds and in the save
// kind with its options: the OK and Cancel buttons sat 2 px over the name box.
TEST_F(FileDialogTest, ThePanelsControlsDoNotOverlap)
{
    for (const int32_t kind : {int32_t(kLoadPatchDialog), int32_t(kLocateFolderDialog), int32_t(kSaveInstrumentDialog)}) {
        SCOPED_TRACE(kind);
        PanelScript script;
        std::vector<std::pair<int32_t, QV::GP::Rect>> placed;
        script.then([&](FileDialogForm& form) {
            for (const auto& control : form.controls())
                placed.emplace_back(control->id(), control->rect());
            form.cancel();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kind);
        dialog.setStartFolder(dialogFolderPath(temp.path()));
        dialog.run(BPath());
        ASSERT_GE(placed.size(), 5u);
        for (std::size_t i = 0; i < placed.size(); ++i)
            for (std::size_t j = i + 1; j < placed.size(); ++j) {
                const QV::GP::Rect& a = placed[i].second;
                const QV::GP::Rect& b = placed[j].second;
                const bool apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
                EXPECT_TRUE(apart) << "controls " << placed[i].first << " and " << placed[j].first;
            }
    }
}

// Enter in the name box saves, as the Save button does; Escape there drops
// the entry and keeps the dialog open, and Enter on a folder's name opens
// it instead.
TEST_F(FileDialogTest, EnterInTheNameBoxSavesUnderTheNameTyped)
{
    fs::create_directories(temp / "shown" / "sub");
    struct Case {
        int32_t key;
        std::string typed;
        std::string saved; // empty: the dialog stays open
    };
    const Case cases[] = {
        {QV::UIA::KeyCode::Enter, "piano", (temp / "shown" / "piano.zqi").string()},
        {0x800000 | QV::UIA::KeyCode::Enter, "keypad", (temp / "shown" / "keypad.zqi").string()},
        {QV::UIA::KeyCode::Esc, "dropped", ""},
        {QV::UIA::KeyCode::Enter, "sub", ""},
        // A full stop inside the name is no extension; the kind's own is kept.
        {QV::UIA::KeyCode::Enter, "Take 1.5", (temp / "shown" / "Take 1.5.zqi").string()},
        {QV::UIA::KeyCode::Enter, "Old.ZQI", (temp / "shown" / "Old.ZQI").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PanelScript script;
        bool stayed = false;
        std::string folderAfter;
        script.then([&](FileDialogForm& form) {
            auto* box = static_cast<QV::QGL::TextEditControl*>(form.control(FileDialogForm::kNameBoxId));
            ASSERT_NE(box, nullptr);
            box->setText("");
            ASSERT_TRUE(box->isEditing()) << "the name box has the keyboard from the start";
            for (const char letter : c.typed) {
                const char typed[2] = {letter, 0};
                box->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(typed));
            }
            QV::UIA::KeyEventData key;
            key.key = c.key;
            key.firstPress = true;
            box->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&key));
            stayed = !form.ended();
            folderAfter = form.folder().string();
            if (stayed)
                form.cancel();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kSaveInstrumentDialog);
        dialog.setStartFolder(dialogFolderPath(temp / "shown"));
        const bool saved = dialog.run(BPath());
        EXPECT_EQ(saved, !c.saved.empty());
        EXPECT_EQ(stayed, c.saved.empty());
        if (saved && dialog.selectedCount() == 1)
            EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), c.saved);
        if (c.typed == "sub")
            EXPECT_EQ(folderAfter, (temp / "shown" / "sub").string()) << "the folder opened";
    }
}

// The save options' sub-folder box shows "<default>" whole: the text's
// last column stays inside the box.
TEST_F(FileDialogTest, TheSubFolderBoxShowsDefaultWhole)
{
    PanelScript script;
    int32_t left = -1, right = -1;
    QV::GP::Rect box;
    script.then([&](FileDialogForm& form) {
        const auto& frame = backend.queue().lastFrame();
        box = form.control(FileDialogForm::kSubFolderBoxId)->rect();
        for (int32_t x = box.left; x < std::min(box.right, frame.width); ++x)
            for (int32_t y = box.top; y < std::min(box.bottom, frame.height); ++y) {
                const uint32_t p = frame.pixels[std::size_t(y) * std::size_t(frame.width) + std::size_t(x)];
                if (((p >> 16) & 0xFF) > 0xA0 && ((p >> 8) & 0xFF) > 0xA0 && (p & 0xFF) > 0xA0) {
                    left = left < 0 ? x : left;
                    right = x;
                }
            }
        qgl_test::writePng(qgl_test::artefactFolder() / "file_dialog_save_options.png", frame.pixels.data(),
                           frame.width, frame.height);
        form.cancel();
    });
    CustomFileDialog dialog(nullptr);
    dialog.setKind(kSaveInstrumentDialog);
    dialog.setStartFolder(dialogFolderPath(temp.path()));
    EXPECT_FALSE(dialog.run(BPath()));
    ASSERT_GE(left, 0) << "no text in the box";
    EXPECT_GT(right - left, 40) << "the whole word";
    EXPECT_LT(right, box.right - 2) << "the text reaches the box's edge: it is cut";
}

// A choice that cannot be made looks it: with sample saving refused,
// "Patch + Samples" and "Monolith" show a darker plate and a dimmed
// caption, "Patch Only" its bright one; so do the sub-folder controls
// outside "Patch + Samples".
TEST_F(FileDialogTest, DisabledSaveOptionsShowDimmed)
{
    PanelScript script;
    struct Look {
        uint32_t plate = 0;
        int32_t brightest = -1;
    };
    std::map<int32_t, Look> looks;
    script.then([&](FileDialogForm& form) {
        const auto& frame = backend.queue().lastFrame();
        for (const int32_t id : {FileDialogForm::kPatchOnlyId, FileDialogForm::kPatchWithSamplesId,
                                 FileDialogForm::kMonolithId, FileDialogForm::kChooseSubFolderId,
                                 FileDialogForm::kSubFolderBoxId}) {
            const QV::GP::Rect r = form.control(id)->rect();
            Look look;
            look.plate = frame.pixels[std::size_t(r.top + 2) * std::size_t(frame.width) + std::size_t(r.left + 2)];
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x)
                    look.brightest = std::max<int32_t>(
                        look.brightest, int32_t(frame.pixels[std::size_t(y) * std::size_t(frame.width) + std::size_t(x)] & 0xFF));
            looks[id] = look;
        }
        qgl_test::writePng(qgl_test::artefactFolder() / "file_dialog_disabled_options.png", frame.pixels.data(),
                           frame.width, frame.height);
        form.cancel();
    });
    CustomFileDialog dialog(nullptr);
    dialog.setKind(kSaveInstrumentDialog);
    dialog.disableSampleSaving(true);
    dialog.setStartFolder(dialogFolderPath(temp.path()));
    EXPECT_FALSE(dialog.run(BPath()));
    ASSERT_EQ(looks.size(), 5u);
    const auto green = [](uint32_t colour) { return int32_t((colour >> 8) & 0xFFu); };
    const int32_t enabledPlate = green(looks[FileDialogForm::kPatchOnlyId].plate);
    for (const int32_t id : {FileDialogForm::kPatchWithSamplesId, FileDialogForm::kMonolithId})
        EXPECT_LT(green(looks[id].plate), enabledPlate - 16) << id << ": a darker plate";
    EXPECT_GT(looks[FileDialogForm::kPatchOnlyId].brightest, 0xE0) << "the enabled caption is white";
    for (const int32_t id : {FileDialogForm::kPatchWithSamplesId, FileDialogForm::kMonolithId,
                             FileDialogForm::kChooseSubFolderId, FileDialogForm::kSubFolderBoxId}) {
        EXPECT_GT(looks[id].brightest, 0x50) << id << ": the caption stays readable";
        EXPECT_LE(looks[id].brightest, 0x80) << id << ": dimmed";
    }
}

} // namespace

// A path typed key by key into the name box opens however long it is, as far
// as the system takes paths: the box cut it at 256 bytes, and the file cut
// short "did not exist". A name longer than a folder entry can be is told
// as such, not as a missing file.
TEST_F(FileDialogTest, ALongTypedPathOpensWholeAndAnOverlongNameSaysSo)
{
    const fs::path folder = temp / std::string(120, 'a') / std::string(120, 'b');
    fs::create_directories(folder);
    const fs::path file = folder / (std::string(40, 'c') + ".zqi");
    zt::writeFile(file, std::string("x"));
    const std::string overlong = (temp / (std::string(300, 'd') + ".zqi")).string();
    ASSERT_GT(file.string().size(), 290u);
    struct Case {
        std::string typed;
        bool chosen;
        std::string message;
    };
    const Case cases[] = {
        {file.string(), true, ""},
        {overlong, false, "The name \"" + std::string(300, 'd') + ".zqi\" is too long for a file name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.size());
        auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
        presenter->script(qv::platform::HeadlessPresenter::Action::enter());
        qv::platform::ScopedMessageBoxPresenter scoped(presenter);
        PanelScript script;
        std::string inBox;
        script.then([&](FileDialogForm& form) {
            auto* box = static_cast<QV::QGL::TextEditControl*>(form.control(FileDialogForm::kNameBoxId));
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(box->isEditing()) << "the name box has the keyboard from the start";
            for (const char letter : c.typed) {
                const char typed[2] = {letter, 0};
                box->handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(typed));
            }
            inBox = box->editText();
            if (!form.confirm())
                form.cancel();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(kLoadPatchDialog);
        dialog.setStartFolder(dialogFolderPath(temp.path()));
        const bool chosen = dialog.run(BPath());
        EXPECT_EQ(inBox, c.typed);
        EXPECT_EQ(chosen, c.chosen);
        if (chosen && dialog.selectedCount() == 1)
            EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), file.string());
        const auto boxes = presenter->shown();
        ASSERT_EQ(boxes.size(), c.message.empty() ? 0u : 1u);
        if (!c.message.empty())
            EXPECT_EQ(boxes[0].text, c.message);
    }
}

// The save dialogs of instruments, banks and multis tell a name too long for
// a file name as such and stay open for a shorter one: the name went on to
// the save, which failed with the message of a folder without access rights.
// The kind's extension counts: a name that fits only without it is too long.
TEST_F(FileDialogTest, ASaveUnderANameTooLongForAFileSaysSoAndStaysOpen)
{
    fs::create_directories(temp / "shown");
    struct Case {
        int32_t kind;
        std::string typed;
        std::string message; // empty: saved
    };
    const std::string fits(251, 'p');
    const Case cases[] = {
        {kSaveInstrumentDialog, fits, ""},
        {kSaveInstrumentDialog, fits + "x", "The name \"" + fits + "x.zqi\" is too long for a file name."},
        {kSaveBankDialog, std::string(300, 'b'), "The name \"" + std::string(300, 'b') + ".zqb\" is too long for a file name."},
        {kSaveMultiDialog, std::string(256, 'm') + ".zqm",
         "The name \"" + std::string(256, 'm') + ".zqm\" is too long for a file name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Save mode 0: the patch alone, no folder for samples.
        const TypedSave run = saveTyped(c.kind, c.typed, 0);
        EXPECT_EQ(run.chosen, c.message.empty());
        EXPECT_EQ(run.stayed, !c.message.empty());
        ASSERT_EQ(run.boxes.size(), c.message.empty() ? 0u : 1u);
        if (!c.message.empty())
            EXPECT_EQ(run.boxes[0].text, c.message);
        else if (run.selected.size() == 1)
            EXPECT_EQ(run.selected[0].toText(false, BPath::kNativeStyle), (temp / "shown" / (fits + ".zqi")).string());
    }
}

// A "<" starts the path of an item inside a container: "m<x>.zqi" was saved
// as a file "m" and reported as saved. Such a name, or a folder whose path
// holds one, is refused with a message and the dialog stays open; the other
// characters the system takes in a name save under that very name.
TEST_F(FileDialogTest, ASaveUnderANameHoldingALessThanSignSaysSoAndStaysOpen)
{
    fs::create_directories(temp / "shown");
    fs::create_directories(temp / "in<side");
    struct Case {
        std::string typed;
        std::string message; // empty: saved as typed
    };
    const Case cases[] = {
        {"m<x>", "The name \"m<x>.zqi\" cannot be used: a file name must not hold \"<\"."},
        {"<", "The name \"<.zqi\" cannot be used: a file name must not hold \"<\"."},
        {(temp / "in<side" / "p").string(), "Nothing can be saved into \"" + (temp / "in<side").string() +
                                                "\": the folder's path holds \"<\". Choose another folder."},
        {"a>b", ""},
        {"a\\b:c?", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const TypedSave run = saveTyped(kSaveInstrumentDialog, c.typed, 2);
        EXPECT_EQ(run.chosen, c.message.empty());
        EXPECT_EQ(run.stayed, !c.message.empty());
        ASSERT_EQ(run.boxes.size(), c.message.empty() ? 0u : 1u);
        if (!c.message.empty()) {
            EXPECT_EQ(run.boxes[0].text, c.message);
            continue;
        }
        ASSERT_EQ(run.selected.size(), 1u);
        const BPath chosen = run.selected[0];
        const std::string expected = (temp / "shown" / (c.typed + ".zqi")).string();
        EXPECT_EQ(chosen.toText(false, BPath::kNativeStyle), expected);
        std::string disk;
        ASSERT_TRUE(QV::GP::diskPathOf(chosen.toFileName(), disk));
        EXPECT_EQ(disk, expected) << "the file is written under the name typed";
    }
}

// A save names a file: a name of blanks alone wrote a preset "   .zqp" that
// its menu then listed as an empty row. No name, or blanks alone (in the
// folder shown or one typed before them), says so and keeps the dialog
// open; blanks inside a name stay.
TEST_F(FileDialogTest, ASaveUnderANameOfBlanksAloneAsksForANameAndStaysOpen)
{
    fs::create_directories(temp / "shown" / "sub");
    struct Case {
        std::string typed;
        std::string saved; // empty: the dialog asks for a name
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t ", ""},
        {"sub/  ", ""},
        {" Lead Pad", (temp / "shown" / " Lead Pad.zqp").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.typed + "]");
        const TypedSave run = saveTyped(kSavePresetDialog, c.typed);
        EXPECT_EQ(run.chosen, !c.saved.empty());
        EXPECT_EQ(run.stayed, c.saved.empty());
        ASSERT_EQ(run.boxes.size(), c.saved.empty() ? 1u : 0u);
        if (c.saved.empty()) {
            EXPECT_EQ(run.boxes[0].text, "Please type a name for the file.");
            EXPECT_EQ(run.boxes[0].icon, qv::platform::BoxIcon::warning);
        } else if (run.selected.size() == 1) {
            EXPECT_EQ(run.selected[0].toText(false, BPath::kNativeStyle), c.saved);
        }
    }
}

// A patch saved with its samples puts them, without a sub-folder of the
// user's, in a folder named after it with " Samples" added: a name that fits
// a file but not that folder says so in the dialog, where the save failed with
// "One or more samples could not be written to disk" and left the instrument
// renamed. A monolith gathers its samples in such a folder first; the patch
// alone needs none.
TEST_F(FileDialogTest, APatchSavedWithItsSamplesUnderANameTooLongForTheirFolderSaysSo)
{
    fs::create_directories(temp / "shown");
    struct Case {
        std::string typed;
        int32_t mode;
        std::string message; // empty: saved
    };
    const std::string longName(248, 's');
    const Case cases[] = {
        {longName, 1, "The name \"" + longName + " Samples\" is too long for the folder of the samples."},
        {longName, 0, ""},
        {std::string(240, 's'), 1, ""},
        // A monolith's samples wait in "~tmp__<name> Samples" until packed.
        {longName, 2, "The name \"" + longName + ".zqi\" is too long to save the patch as a monolith."},
        {std::string(240, 's'), 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.typed.size()) + " mode " + std::to_string(c.mode));
        const TypedSave run = saveTyped(kSaveInstrumentDialog, c.typed, c.mode);
        EXPECT_EQ(run.chosen, c.message.empty());
        ASSERT_EQ(run.boxes.size(), c.message.empty() ? 0u : 1u);
        if (!c.message.empty())
            EXPECT_EQ(run.boxes[0].text, c.message);
    }
}

// A resource container named with the extension of another of the program's
// file types ("Res.txt") is created as "Res.zqr", not "Res.txt.zqr"; its own
// extension stands in any case, and a full stop that only parts words keeps
// the name whole.
TEST_F(FileDialogTest, ACreatedResourceContainerTakesItsExtensionInPlaceOfAnother)
{
    fs::create_directories(temp / "shown");
    constexpr int32_t kCreateResourceContainer = 16;
    struct Case {
        int32_t kind;
        std::string typed;
        std::string created;
    };
    const Case cases[] = {
        {kCreateResourceContainer, "Res.txt", "Res.zqr"},
        {kCreateResourceContainer, "Res.WAV", "Res.zqr"},
        {kCreateResourceContainer, "Res.ZQR", "Res.ZQR"},
        {kCreateResourceContainer, "Kit 1.5", "Kit 1.5.zqr"},
        {kCreateResourceContainer, "Res", "Res.zqr"},
        // An instrument keeps such a name whole: only its own extension stands.
        {kSaveInstrumentDialog, "Piano.txt", "Piano.txt.zqi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        PanelScript script;
        script.then([&](FileDialogForm& form) {
            auto* box = static_cast<QV::QGL::TextEditControl*>(form.control(FileDialogForm::kNameBoxId));
            ASSERT_NE(box, nullptr);
            box->setTextString(c.typed);
            if (!form.confirm())
                form.cancel();
        });
        CustomFileDialog dialog(nullptr);
        dialog.setKind(c.kind);
        dialog.setStartFolder(dialogFolderPath(temp / "shown"));
        ASSERT_TRUE(dialog.run(BPath()));
        ASSERT_EQ(dialog.selectedCount(), 1);
        EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), (temp / "shown" / c.created).string());
    }
}
