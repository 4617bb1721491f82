// The main window on a private Xvfb server: the form manager opens its five
// panels in a real window at the size its layout computes, and the window's
// contents are kept as build/artefacts/main_window.png; a panel of a panel
// factory draws in its stand-in's place (main_window_factory_panel.png).
#include "x11_main_window_support.h"

#include "app/file_dialog.h"
#include "app/dialog_controls.h"
#include "app/file_dialog_panel.h"
#include "app/tests/dialog_script.h"
#include "platform/presenter/message_box_presenter.h"
#include "ui/toolkit/message_box_dialog.h"
#include "testsupport/test_support.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "engine/patchio/resource_container.h"
#include "xwd_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using apptest::X11MainWindowTest;

// A point inside the status bar's form (resource 49), in client coordinates.
QV::UIA::Point insideStatusBar(const ZantrelFormManager& manager)
{
    const StatusBarPanel& bar = *manager.statusBar();
    return {bar.x() + 5, bar.y() + bar.height() - 2};
}

TEST_F(X11MainWindowTest, TheMainWindowShowsItsPanelsAtTheComputedSize)
{
    ZantrelFormManager manager({}, makeStandInPanels);
    QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
    // The rack's colour at its middle, the status bar's at the bottom.
    ASSERT_NO_FATAL_FAILURE(
        showMainWindow(manager, frame, [&] { return insideRack(manager); }, kStandInRackColour));
    const int32_t w = manager.computedWidth();
    const int32_t h = manager.computedHeight();
    EXPECT_EQ(manager.windowClientSize(), (QV::UIA::Size{w, h}));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_EQ(screenPixel(id, insideRack(manager)), std::to_string(kStandInRackColour & 0xFFFFFF) + "\n");
    EXPECT_EQ(insideStatusBar(manager), (QV::UIA::Point{5, h - 2}));
    EXPECT_EQ(screenPixel(id, insideStatusBar(manager)), std::to_string(0x181B1E) + "\n");
    keepScreenshot(id, "main_window.png");
}

// A status bar of a panel factory's own that fills its form with one colour.
constexpr uint32_t kFilledStatusBarColour = 0xFF3060A0u;
class FilledStatusBar : public StatusBarPanel {
public:
    void draw(QV::UIA::Picture& picture) override
    {
        if (isVisible())
            picture.fillRect(x(), y(), width(), height(), kFilledStatusBarColour);
    }
};

TEST_F(X11MainWindowTest, AFactorysStatusBarDrawsWhereTheStandInWas)
{
    ZantrelFormManager manager({}, [] {
        MainPanels panels = makeStandInPanels();
        panels.statusBar.reset(new FilledStatusBar);
        return panels;
    });
    QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
    ASSERT_NO_FATAL_FAILURE(
        showMainWindow(manager, frame, [&] { return insideStatusBar(manager); }, kFilledStatusBarColour));
    ASSERT_NE(dynamic_cast<FilledStatusBar*>(manager.statusBar()), nullptr);
    EXPECT_EQ(manager.statusBar()->resourceId(), 49);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_EQ(screenPixel(id, insideStatusBar(manager)), std::to_string(0x3060A0) + "\n");
    keepScreenshot(id, "main_window_factory_panel.png");
}

// The program's file dialog over the main window, on the toolkit's panel
// as the program shows it, starting in a folder "shown" of its own.
class X11FileDialogTest : public X11MainWindowTest {
protected:
    void SetUp() override
    {
        X11MainWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        std::filesystem::create_directories(temp / "shown");
        setFileDialogBackEndFactory([this] { return std::make_unique<ToolkitFileDialogBackEnd>(&resources); });
        backEndSet = true;
    }
    void TearDown() override
    {
        if (backEndSet)
            setFileDialogBackEndFactory(nullptr);
        frame.reset();
        manager.reset();
        X11MainWindowTest::TearDown();
    }
    void showWindow()
    {
        manager = std::make_unique<ZantrelFormManager>(FormManagerHooks{}, makeStandInPanels);
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        ASSERT_NO_FATAL_FAILURE(
            showMainWindow(*manager, *frame, [&] { return insideRack(*manager); }, kStandInRackColour));
    }
    // Runs the dialog of that kind from the folder "shown"; true when the
    // user chose.
    bool runFromShown(CustomFileDialog& dialog, int32_t kind, const std::string& prompt = std::string())
    {
        dialog.setKind(kind);
        BPath start;
        start.setText((temp / "shown").string(), BPath::kNativeStyle);
        start.markAsFolder();
        dialog.setStartFolder(start);
        BPath given;
        if (!prompt.empty())
            given.setText(prompt, BPath::kNativeStyle);
        return dialog.run(given);
    }
    // The middle of a control of the panel, on the screen.
    static QV::UIA::Point screenOf(FileDialogPanel& panel, int32_t id)
    {
        const QV::GP::Rect r = panel.form().toWindow(panel.form().control(id)->rect());
        return panel.content()->clientToScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    void clickAt(QV::UIA::Point at)
    {
        run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1");
    }
    // A click into the name box and the text typed there by the server.
    void typeName(FileDialogPanel& panel, const std::string& text)
    {
        clickAt(screenOf(panel, FileDialogForm::kNameBoxId));
        run("xdotool type --delay 5 '" + text + "'");
    }
    // Leaves the panel open for the script's later steps until `seconds`
    // after `began`; then cancels it, and marks `leftOpen` where given.
    void untilClosed(apptest::DialogScript<FileDialogPanel>& script, FileDialogPanel& panel,
                     std::chrono::steady_clock::time_point began, int seconds = 40, bool* leftOpen = nullptr)
    {
        if (std::chrono::steady_clock::now() - began < std::chrono::seconds(seconds)) {
            script.then([this, &script, began, seconds, leftOpen](FileDialogPanel& shown) {
                untilClosed(script, shown, began, seconds, leftOpen);
            });
            return;
        }
        if (leftOpen)
            *leftOpen = true;
        panel.form().cancel();
    }

    zt::TempDir temp;
    std::unique_ptr<ZantrelFormManager> manager;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;

private:
    bool backEndSet = false;
};

// The program's save panel over the main window, typed into as a user
// does: a path from the home folder ("~/") whose folder is missing gets a
// warning naming the folder and the panel stays, showing the typed path in
// its name box; a path into an existing folder, typed and ended with
// Return, saves there. Kept as
// build/artefacts/file_dialog_typed_path.png.
TEST_F(X11FileDialogTest, TheSavePanelTakesATypedPathAndNamesAMissingFolder)
{
    std::filesystem::create_directories(temp / "elsewhere");
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    ASSERT_NO_FATAL_FAILURE(showWindow());

    const zt::ScopedEnv home("HOME", temp.path().c_str());
    const std::string missing = "~/nowhere/a.zqi";
    // A full stop inside the name is no extension: the kind's own follows.
    const std::string wanted = "~/elsewhere/Take 1.5";
    apptest::DialogScript<FileDialogPanel> script;
    script.then([](FileDialogPanel&) {}); // the first paint
    script.then([&](FileDialogPanel& panel) { typeName(panel, missing); });
    script.then([&](FileDialogPanel& panel) { clickAt(screenOf(panel, FileDialogForm::kOkId)); });
    // Until the box has been shown (the server's events handled), at most
    // 20 s; then what the panel shows, and the path into an existing folder.
    std::size_t boxes = 0;
    int32_t inked = -1;
    std::string typedShown;
    const auto began = std::chrono::steady_clock::now();
    std::function<void(FileDialogPanel&)> untilBox = [&](FileDialogPanel& panel) {
        if (presenter->shown().empty() && std::chrono::steady_clock::now() - began < std::chrono::seconds(20)) {
            script.then(untilBox);
            return;
        }
        boxes = presenter->shown().size();
        auto* box = static_cast<QV::QGL::TextEditControl*>(panel.form().control(FileDialogForm::kNameBoxId));
        typedShown = box->editText();
        const QV::GP::Rect r = panel.form().toWindow(box->rect());
        const std::string id = std::to_string(backend.nativeWindow(panel.content()->getHandle()));
        // The box's own colour at its right end, past the text; the typed
        // path's letters differ from it.
        const uint32_t colour = uint32_t(std::stoul(screenPixel(id, {r.right - 3, (r.top + r.bottom) / 2})));
        inked = r.width() * r.height() - pixelsOf(id, colour, r.left, r.top, r.width(), r.height());
        keepScreenshot(id, "file_dialog_typed_path.png");
        // The path into an existing folder typed anew, and Return saves it.
        box->setText("");
        script.then([&](FileDialogPanel& shown) {
            typeName(shown, wanted);
            run("xdotool key Return");
        });
        script.then([&](FileDialogPanel& shown) { untilClosed(script, shown, began); });
    };
    script.then(untilBox);
    CustomFileDialog dialog(frame.get());
    const bool saved = runFromShown(dialog, kSaveInstrumentDialog);
    EXPECT_EQ(boxes, 1u) << "the missing folder is named in a box";
    ASSERT_FALSE(presenter->shown().empty());
    EXPECT_NE(presenter->shown()[0].text.find((temp / "nowhere").string()), std::string::npos);
    EXPECT_EQ(typedShown, missing) << "the panel stays with the path typed";
    EXPECT_GT(inked, 40) << "the typed path drawn in the name box";
    ASSERT_TRUE(saved);
    ASSERT_EQ(dialog.selectedCount(), 1);
    EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), (temp / "elsewhere" / "Take 1.5.zqi").string());
}

// A name of blanks typed by the server's keys and ended with Return asks
// for a name, and the save panel stays over the main window with its
// buttons, nothing saved. Kept as build/artefacts/file_dialog_blank_name.png.
TEST_F(X11FileDialogTest, TheSavePanelAsksForANameWhenOnlyBlanksAreTyped)
{
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    presenter->script(qv::platform::HeadlessPresenter::Action::enter());
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    ASSERT_NO_FATAL_FAILURE(showWindow());

    apptest::DialogScript<FileDialogPanel> script;
    script.then([](FileDialogPanel&) {}); // the first paint
    script.then([&](FileDialogPanel& panel) {
        static_cast<QV::QGL::TextEditControl*>(panel.form().control(FileDialogForm::kNameBoxId))->setText("");
        typeName(panel, "   ");
        run("xdotool key Return");
    });
    bool open = false;
    int32_t saveButton = -1, saveArea = 0;
    std::string typedShown;
    const auto began = std::chrono::steady_clock::now();
    std::function<void(FileDialogPanel&)> untilBox = [&](FileDialogPanel& panel) {
        if (presenter->shown().empty() && std::chrono::steady_clock::now() - began < std::chrono::seconds(20)) {
            script.then(untilBox);
            return;
        }
        open = !panel.form().ended();
        typedShown = static_cast<QV::QGL::TextEditControl*>(panel.form().control(FileDialogForm::kNameBoxId))->editText();
        const QV::GP::Rect r = panel.form().toWindow(panel.form().control(FileDialogForm::kOkId)->rect());
        const std::string id = std::to_string(backend.nativeWindow(panel.content()->getHandle()));
        saveArea = r.width() * r.height();
        saveButton = pixelsOf(id, dialogcontrols::kButtonColour & 0xFFFFFFu, r.left, r.top, r.width(), r.height());
        keepScreenshot(id, "file_dialog_blank_name.png");
        panel.form().cancel();
    };
    script.then(untilBox);
    CustomFileDialog dialog(frame.get());
    EXPECT_FALSE(runFromShown(dialog, kSavePresetDialog));
    ASSERT_EQ(presenter->shown().size(), 1u);
    EXPECT_EQ(presenter->shown()[0].text, "Please type a name for the file.");
    EXPECT_TRUE(open) << "the panel stays for a name";
    EXPECT_EQ(typedShown, "   ");
    EXPECT_GT(saveButton, saveArea / 2) << "the Save button still drawn";
    EXPECT_TRUE(std::filesystem::is_empty(temp / "shown")) << "nothing saved";
}

// The save panel opens with the keyboard in its name box, the proposed
// name selected: keys typed at once, with no click into the box, replace
// the name and Return saves under it; Escape at once closes the panel with
// nothing chosen, in one press.
TEST_F(X11FileDialogTest, TheSavePanelTakesKeysInItsNameBoxWithoutAClick)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(showWindow());
    struct Case {
        const char* keys[2];
        std::string saved; // empty: nothing chosen
    };
    const Case cases[] = {
        {{"type --delay 5 Keys", "key Return"}, (temp / "shown" / "Keys.zqi").string()},
        {{"key Escape", nullptr}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys[0]);
        bool leftOpen = false;
        apptest::DialogScript<FileDialogPanel> script;
        script.then([](FileDialogPanel&) {}); // the first paint
        script.then([&](FileDialogPanel& panel) {
            // Over the panel's folder line, away from every control that
            // a click would start.
            const QV::GP::Rect r = panel.form().toWindow(panel.form().control(FileDialogForm::kFolderLabelId)->rect());
            const QV::UIA::Point at = panel.content()->clientToScreen({r.right - 4, (r.top + r.bottom) / 2});
            run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y));
            for (const char* keys : c.keys)
                if (keys)
                    run(std::string("xdotool ") + keys);
        });
        const auto began = std::chrono::steady_clock::now();
        script.then([&](FileDialogPanel& panel) { untilClosed(script, panel, began, 10, &leftOpen); });
        CustomFileDialog dialog(frame.get());
        const bool chosen = runFromShown(dialog, kSaveInstrumentDialog, "Piano 1.zqi");
        EXPECT_FALSE(leftOpen) << "the keys closed the panel";
        EXPECT_EQ(chosen, !c.saved.empty());
        if (chosen && dialog.selectedCount() == 1)
            EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), c.saved);
    }
}

// The load panel over the main window: a click on a file of its list and
// Return from the server opens that file, as OK would.
TEST_F(X11FileDialogTest, ReturnAfterAClickOnAFileOpensIt)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    zt::writeFile(temp / "shown" / "Banjo.zqi", std::string("x"));
    ASSERT_NO_FATAL_FAILURE(showWindow());
    bool leftOpen = false;
    apptest::DialogScript<FileDialogPanel> script;
    script.then([](FileDialogPanel&) {}); // the first paint
    script.then([&](FileDialogPanel& panel) {
        auto* list = static_cast<QV::QGL::ListControl*>(panel.form().control(FileDialogForm::kFileListId));
        ASSERT_EQ(list->rowCount(), 1);
        const QV::GP::Rect cell = list->cellRect(0, 0);
        int32_t x = list->rect().left + (cell.left + cell.right) / 2;
        int32_t y = list->rect().top + list->headerHeight() + (cell.top + cell.bottom) / 2;
        panel.form().toWindow(x, y);
        clickAt(panel.content()->clientToScreen({x, y}));
    });
    script.then([&](FileDialogPanel&) { run("xdotool key Return"); });
    const auto began = std::chrono::steady_clock::now();
    script.then([&](FileDialogPanel& panel) { untilClosed(script, panel, began, 10, &leftOpen); });
    CustomFileDialog dialog(frame.get());
    const bool chosen = runFromShown(dialog, kLoadPatchDialog);
    EXPECT_FALSE(leftOpen) << "Return closed the panel";
    ASSERT_TRUE(chosen);
    ASSERT_EQ(dialog.selectedCount(), 1);
    EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), (temp / "shown" / "Banjo.zqi").string());
}

// The save and load panels: a click on a folder of their folder list and
// Return from the server open that folder, as a double click does, and the
// panel stays; the save panel wrote the instrument, under the name in its
// box, into the folder the user meant to leave.
TEST_F(X11FileDialogTest, ReturnAfterAClickOnAFolderOpensIt)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    std::filesystem::create_directories(temp / "shown" / "Sub");
    zt::writeFile(temp / "shown" / "Banjo.zqi", std::string("x"));
    ASSERT_NO_FATAL_FAILURE(showWindow());
    for (int32_t kind : {kSaveInstrumentDialog, kLoadPatchDialog}) {
        SCOPED_TRACE(kind);
        std::filesystem::path shown;
        bool stayed = false;
        apptest::DialogScript<FileDialogPanel> script;
        script.then([](FileDialogPanel&) {}); // the first paint
        script.then([&](FileDialogPanel& panel) {
            auto* list = static_cast<QV::QGL::ListControl*>(panel.form().control(FileDialogForm::kFolderListId));
            ASSERT_EQ(panel.form().folderNames(), std::vector<std::string>{"Sub"});
            const QV::GP::Rect cell = list->cellRect(1, 0); // row 0 is ".."
            int32_t x = list->rect().left + (cell.left + cell.right) / 2;
            int32_t y = list->rect().top + list->headerHeight() + (cell.top + cell.bottom) / 2;
            panel.form().toWindow(x, y);
            clickAt(panel.content()->clientToScreen({x, y}));
        });
        script.then([&](FileDialogPanel&) { run("xdotool key Return"); });
        const auto began = std::chrono::steady_clock::now();
        std::function<void(FileDialogPanel&)> untilOpened = [&](FileDialogPanel& panel) {
            shown = panel.form().folder();
            if (shown != temp / "shown" / "Sub" && std::chrono::steady_clock::now() - began < std::chrono::seconds(10)) {
                script.then(untilOpened);
                return;
            }
            stayed = true;
            panel.form().cancel();
        };
        script.then(untilOpened);
        CustomFileDialog dialog(frame.get());
        const bool chosen = runFromShown(dialog, kind, "Piano 1.zqi");
        EXPECT_TRUE(stayed) << "Return closed the panel";
        EXPECT_FALSE(chosen);
        EXPECT_EQ(shown, temp / "shown" / "Sub");
        EXPECT_FALSE(std::filesystem::exists(temp / "shown" / "Piano 1.zqi"));
    }
}

// The folder chooser over the main window, as the batch re-save opens it,
// shows its prompt above the lists and takes a folder typed into its name
// box by the server's keys: the path shows in the box and Return chooses
// it.
TEST_F(X11FileDialogTest, TheFolderChooserTakesATypedFolder)
{
    std::filesystem::create_directories(temp / "elsewhere" / "deep");
    ASSERT_NO_FATAL_FAILURE(showWindow());
    int32_t inked = 0;
    int32_t promptInked = 0;
    std::string typedShown;
    apptest::DialogScript<FileDialogPanel> script;
    script.then([](FileDialogPanel&) {}); // the first paint
    script.then([&](FileDialogPanel& panel) { typeName(panel, "../elsewhere/deep"); });
    const auto began = std::chrono::steady_clock::now();
    std::function<void(FileDialogPanel&)> untilTyped = [&](FileDialogPanel& panel) {
        auto* box = static_cast<QV::QGL::TextEditControl*>(panel.form().control(FileDialogForm::kNameBoxId));
        if (box->editText() != "../elsewhere/deep" && std::chrono::steady_clock::now() - began < std::chrono::seconds(20)) {
            script.then(untilTyped);
            return;
        }
        typedShown = box->editText();
        // One tick more for the box's paint.
        script.then([&](FileDialogPanel& shown) {
            auto* typed = shown.form().control(FileDialogForm::kNameBoxId);
            const QV::GP::Rect r = shown.form().toWindow(typed->rect());
            const std::string id = std::to_string(backend.nativeWindow(shown.content()->getHandle()));
            // The box's own colour at its right end, past the text; the rows
            // above the OK button's top, which the box's bottom touches.
            const uint32_t colour = uint32_t(std::stoul(screenPixel(id, {r.right - 3, r.top + 8})));
            inked = r.width() * 14 - pixelsOf(id, colour, r.left, r.top + 1, r.width(), 14);
            // The prompt's line against the panel's own colour at its right
            // end, past the text.
            if (auto* prompt = shown.form().control(FileDialogForm::kPromptId)) {
                const QV::GP::Rect p = shown.form().toWindow(prompt->rect());
                const uint32_t panel = uint32_t(std::stoul(screenPixel(id, {p.right - 3, (p.top + p.bottom) / 2})));
                promptInked = p.width() * p.height() - pixelsOf(id, panel, p.left, p.top, p.width(), p.height());
            }
            keepScreenshot(id, "file_dialog_typed_folder.png");
            run("xdotool key Return");
            script.then([&](FileDialogPanel& panel) { untilClosed(script, panel, began); });
        });
    };
    script.then(untilTyped);
    CustomFileDialog dialog(frame.get());
    const bool chosen = runFromShown(dialog, kLocateFolderDialog, "choose base folder");
    EXPECT_GT(promptInked, 40) << "the prompt drawn above the lists";
    EXPECT_EQ(typedShown, "../elsewhere/deep");
    EXPECT_GT(inked, 40) << "the typed folder drawn in the name box";
    ASSERT_TRUE(chosen);
    ASSERT_EQ(dialog.selectedCount(), 1);
    const std::string path = dialog.selectedPath(0).toText(false, BPath::kNativeStyle);
    EXPECT_EQ(path.substr(0, path.find_last_not_of('/') + 1), (temp / "elsewhere" / "deep").string());
}

// The locate panel over the main window, as a missing sample opens it:
// its name box shows the missing file's name, and after a move into the
// folder the file went to, a click on OK takes it there. Kept as
// build/artefacts/file_dialog_locate_sample.png.
TEST_F(X11FileDialogTest, TheLocatePanelProposesTheMissingFilesNameAndTakesItFromItsNewFolder)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    std::filesystem::create_directories(temp / "shown");
    std::filesystem::create_directories(temp / "moved");
    zt::writeFile(temp / "moved" / "Flute C5.wav", std::string("RIFF"));
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string proposed, afterMove;
    int32_t inked = -1;
    apptest::DialogScript<FileDialogPanel> script;
    script.then([](FileDialogPanel&) {}); // the first paint
    script.then([&](FileDialogPanel& panel) {
        auto* box = static_cast<QV::QGL::TextEditControl*>(panel.form().control(FileDialogForm::kNameBoxId));
        proposed = box->editText();
        const QV::GP::Rect r = panel.form().toWindow(box->rect());
        const std::string id = std::to_string(backend.nativeWindow(panel.content()->getHandle()));
        // The box's own colour at its right end, past the text.
        const uint32_t colour = uint32_t(std::stoul(screenPixel(id, {r.right - 3, (r.top + r.bottom) / 2})));
        inked = r.width() * r.height() - pixelsOf(id, colour, r.left, r.top, r.width(), r.height());
        keepScreenshot(id, "file_dialog_locate_sample.png");
        panel.form().enterFolder(temp / "moved");
        afterMove = box->editText();
    });
    script.then([&](FileDialogPanel& panel) { clickAt(screenOf(panel, FileDialogForm::kOkId)); });
    const auto began = std::chrono::steady_clock::now();
    script.then([&](FileDialogPanel& panel) { untilClosed(script, panel, began); });
    CustomFileDialog dialog(frame.get());
    const bool chosen = runFromShown(dialog, kLocateSampleDialog, "Flute C5.wav");
    EXPECT_EQ(proposed, "Flute C5.wav");
    EXPECT_GT(inked, 40) << "the name drawn in the box";
    EXPECT_EQ(afterMove, "Flute C5.wav") << "the name stays as the user looks in another folder";
    ASSERT_TRUE(chosen);
    ASSERT_EQ(dialog.selectedCount(), 1);
    EXPECT_EQ(dialog.selectedPath(0).toText(false, BPath::kNativeStyle), (temp / "moved" / "Flute C5.wav").string());
}

// The wave editor chooser's panel over the main window names its filter as
// it lists here: the type line's text runs on past where "executable files
// (*.exe)" ended. Kept as build/artefacts/file_dialog_programs.png.
TEST_F(X11FileDialogTest, TheProgramChooserNamesTheRunnableFilesItLists)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    int32_t inkedTail = -1;
    apptest::DialogScript<FileDialogPanel> script;
    script.then([](FileDialogPanel&) {}); // the first paint
    script.then([&](FileDialogPanel& panel) {
        const QV::GP::Rect r = panel.form().toWindow(panel.form().control(FileDialogForm::kTypeId)->rect());
        const std::string id = std::to_string(backend.nativeWindow(panel.content()->getHandle()));
        // The line's own colour at its right end, past the text; the band
        // lies past the old text's end (136 pixels in) and inside the new.
        const uint32_t colour = uint32_t(std::stoul(screenPixel(id, {r.right - 3, (r.top + r.bottom) / 2})));
        inkedTail = 24 * r.height() - pixelsOf(id, colour, r.left + 156, r.top, 24, r.height());
        keepScreenshot(id, "file_dialog_programs.png");
        panel.form().cancel();
    });
    CustomFileDialog dialog(frame.get());
    EXPECT_FALSE(runFromShown(dialog, kLocateProgramDialog));
    EXPECT_GT(inkedTail, 10) << "the filter's name drawn on past the old one's end";
}

// The warning a load panel gives for a long path typed there that is
// missing, over the main window: the box is broken into lines to fit the
// screen, its OK button on it, where it had been as wide as the path's one
// line with its button past the screen's edge. Kept as
// build/artefacts/message_box_long_text.png.
TEST_F(X11FileDialogTest, ALongMissingPathsWarningFitsTheScreen)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    qv::platform::ScopedMessageBoxPresenter desktop(std::make_shared<QV::QGL::DesktopMessageBoxPresenter>());
    ASSERT_NO_FATAL_FAILURE(showWindow());
    const std::string typed = (temp / std::string(150, 'x') / std::string(150, 'y')).string() + ".zqi";
    std::string window;
    int32_t screenWidth = 0, boxWidth = 0, boxHeight = 0, buttonInked = 0;
    std::string background;
    std::atomic<bool> answered{false};
    std::thread user([&] {
        std::istringstream ids(run("timeout 30 xdotool search --sync --name '^Quorvane$'").output);
        ids >> window;
        if (!window.empty()) {
            std::istringstream screen(run("xdotool getdisplaygeometry").output);
            screen >> screenWidth;
            // Once its background is on the server.
            for (int tries = 0; tries < 100 && background != std::to_string(0x2E3338) + "\n"; ++tries) {
                background = screenPixel(window, {4, 4});
                run("xdotool sleep 0.05");
            }
            std::istringstream size(
                run("xwininfo -id " + window + " | awk '/Width:/{print $2} /Height:/{print $2}'").output);
            size >> boxWidth >> boxHeight;
            // The OK button: the bottom right corner less the margin, the
            // button's colour and caption, not the box's background.
            if (boxWidth > 110 && boxHeight > 50)
                buttonInked = 80 * 20 - pixelsOf(window, 0x2E3338, boxWidth - 96, boxHeight - 38, 80, 20);
            keepScreenshot(window, "message_box_long_text.png");
            run("xdotool windowfocus --sync " + window + " key Return");
        }
        answered = true;
    });
    apptest::DialogScript<FileDialogPanel> script;
    script.then([](FileDialogPanel&) {}); // the first paint
    script.then([&](FileDialogPanel& panel) { typeName(panel, typed); });
    script.then([&](FileDialogPanel& panel) { clickAt(screenOf(panel, FileDialogForm::kOkId)); });
    std::string inBox;
    std::function<void(FileDialogPanel&)> untilAnswered = [&](FileDialogPanel& panel) {
        if (!answered) {
            script.then(untilAnswered);
            return;
        }
        inBox = static_cast<QV::QGL::TextEditControl*>(panel.form().control(FileDialogForm::kNameBoxId))->editText();
        panel.form().cancel();
    };
    script.then(untilAnswered);
    CustomFileDialog dialog(frame.get());
    const bool chosen = runFromShown(dialog, kLoadPatchDialog);
    user.join();
    EXPECT_FALSE(chosen);
    EXPECT_EQ(inBox, typed) << "the whole path typed stays in the name box";
    ASSERT_FALSE(window.empty()) << "the box never showed";
    EXPECT_EQ(background, std::to_string(0x2E3338) + "\n");
    ASSERT_GT(screenWidth, 0);
    EXPECT_GT(boxWidth, 400);
    EXPECT_LE(boxWidth, screenWidth);
    EXPECT_GT(boxHeight, 115) << "the text in several lines";
    EXPECT_GT(buttonInked, 1000) << "the OK button drawn at the box's bottom right";
}

// A message of more lines than the screen holds (a load's report of 120
// files it could not read) keeps to the screen and scrolls: its bar shows
// the first lines at the start, End brings the last ones into view, Home
// the first again, and the wheel over the text scrolls it too. The middle
// lines had been dropped for an ellipsis, unreadable. At the end the last
// line shows whole: the underscores of its file name, below the line's
// spacing, had been cut off, the name read with spaces. Kept as
// build/artefacts/message_box_scrolled_to_the_end.png.
TEST_F(X11FileDialogTest, AMessageTallerThanTheScreenScrollsToEveryLine)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    qv::platform::ScopedMessageBoxPresenter desktop(std::make_shared<QV::QGL::DesktopMessageBoxPresenter>());
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string text = "120 files could not be read:";
    for (int i = 1; i <= 120; ++i)
        text += "\nSamples/Piano " + std::to_string(i) + ".wav: the file ends before its data";
    text += "\nKick_808_hard.wav";
    constexpr uint32_t kThumb = 0x8A9098;
    constexpr int32_t kBar = 12, kEdge = 16;
    std::string window;
    int32_t screenHeight = 0, boxWidth = 0, boxHeight = 0;
    // Thumb pixels in the upper and the lower half of the bar, and the
    // text's pixels, at the start, after End, after Home, after the wheel.
    struct View {
        int32_t upper = -1, lower = -1, ink = -1, lowest = -1;
    } start, end, home, wheel;
    std::thread user([&] {
        std::istringstream ids(run("timeout 30 xdotool search --sync --name '^Load report$'").output);
        ids >> window;
        if (window.empty())
            return;
        std::istringstream screen(run("xdotool getdisplaygeometry").output);
        screen >> screenHeight >> screenHeight;
        for (int tries = 0; tries < 100 && screenPixel(window, {4, 4}) != std::to_string(0x2E3338) + "\n"; ++tries)
            run("xdotool sleep 0.05");
        std::istringstream size(
            run("xwininfo -id " + window + " | awk '/Width:/{print $2} /Height:/{print $2}'").output);
        size >> boxWidth >> boxHeight;
        const int32_t top = kEdge, bottom = boxHeight - kEdge - 26 - 14, barLeft = boxWidth - kEdge - kBar;
        const int32_t half = (bottom - top) / 2;
        const auto look = [&] {
            run("xdotool sleep 0.3");
            return View{pixelsOf(window, kThumb, barLeft, top, kBar, half),
                        pixelsOf(window, kThumb, barLeft, top + half, kBar, half),
                        pixelsOf(window, 0xE6E6E6, 62, top, barLeft - 62, bottom - top),
                        pixelsOf(window, 0xE6E6E6, 62, bottom - 4, barLeft - 62, 4)};
        };
        run("xdotool windowfocus --sync " + window);
        start = look();
        run("xdotool key End");
        end = look();
        keepScreenshot(window, "message_box_scrolled_to_the_end.png");
        run("xdotool key Home");
        home = look();
        run("xdotool mousemove --window " + window + " 200 " + std::to_string(top + half) + " click 5 click 5");
        wheel = look();
        run("xdotool windowfocus --sync " + window + " key Return");
    });
    const int answer = QV::GP::showMessageBox(text, QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::noDefault,
                                              QV::GP::MessageBoxIcon::warning, "Load report");
    user.join();
    EXPECT_EQ(answer, 0);
    ASSERT_FALSE(window.empty()) << "the box never showed";
    ASSERT_GT(screenHeight, 0);
    EXPECT_LE(boxHeight, screenHeight) << "the box keeps to the screen, its OK on it";
    EXPECT_GT(start.upper, 20) << "the bar's thumb at the top";
    EXPECT_EQ(start.lower, 0);
    EXPECT_EQ(end.upper, 0) << "End scrolls to the last lines";
    EXPECT_GT(end.lower, 20);
    EXPECT_NE(end.ink, start.ink) << "other lines are shown";
    EXPECT_GT(end.lowest, 10) << "the last line's underscores are drawn";
    EXPECT_EQ(home.upper, start.upper) << "Home goes back to the first lines";
    EXPECT_EQ(home.ink, start.ink);
    EXPECT_NE(wheel.ink, start.ink) << "the wheel scrolls the text";
}

// A message of one line without an icon (Add Library's word on a file it
// cannot read) shows the underscore of the file's name: the label, as tall
// as the line's spacing, had cut off the row below it that the underscore
// takes, "NoRead_info.zqx" read as "NoRead info.zqx". The name with the
// underscore shows more text pixels than the one with a space. Kept as
// build/artefacts/message_box_underscore.png.
TEST_F(X11FileDialogTest, AOneLineMessageShowsTheUnderscoreOfAFileName)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    qv::platform::ScopedMessageBoxPresenter desktop(std::make_shared<QV::QGL::DesktopMessageBoxPresenter>());
    ASSERT_NO_FATAL_FAILURE(showWindow());
    constexpr uint32_t kGround = 0x2E3338;
    constexpr int32_t kButton = 84;
    // The text's pixels from the box's left margin to its OK button, the
    // width the button takes at the right.
    const auto inkOf = [&](const std::string& name, const char* picture) {
        std::string window;
        int32_t ink = -1;
        std::thread user([&] {
            std::istringstream ids(run("timeout 30 xdotool search --sync --name '^Unreadable$'").output);
            ids >> window;
            if (window.empty())
                return;
            for (int tries = 0; tries < 100 && screenPixel(window, {4, 4}) != std::to_string(kGround) + "\n"; ++tries)
                run("xdotool sleep 0.05");
            run("xdotool sleep 0.2");
            const zt::XwdImage image = zt::XwdImage::of(server.display(), uint32_t(std::stoul(window)));
            ink = 0;
            for (int32_t y = 0; y < image.height(); ++y)
                for (int32_t x = 16; x < image.width() - 16 - kButton - 4; ++x)
                    ink += image.pixel(x, y) != kGround ? 1 : 0;
            keepScreenshot(window, picture);
            run("xdotool windowfocus --sync " + window + " key Return");
        });
        const std::string text = "The file \"" + name + "\" cannot be read: Permission denied.";
        const int answer = QV::GP::showMessageBox(text.c_str(), QV::GP::MessageBoxButtons::ok,
                                                  QV::GP::MessageBoxResult::noDefault, QV::GP::MessageBoxIcon::none,
                                                  "Unreadable");
        user.join();
        EXPECT_EQ(answer, 0);
        EXPECT_FALSE(window.empty()) << "the box never showed";
        return ink;
    };
    const int32_t with = inkOf("NoRead_info.zqx", "message_box_underscore.png");
    const int32_t without = inkOf("NoRead info.zqx", "message_box_no_underscore.png");
    ASSERT_GT(without, 200) << "the box shows its text";
    EXPECT_GE(with, without + 4) << "the underscore's own pixels";
}

// The report of a packed resource container over the main window: its
// counts stand in one column at the tab stops, where the tabs were drawn as
// the boxes of a missing glyph and each count sat where its label ended.
// Kept as build/artefacts/message_box_resource_report.png.
TEST_F(X11FileDialogTest, TheResourceContainerReportShowsItsCountsInAColumn)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    const std::filesystem::path resources = temp / "kit" / "Resources";
    for (const char* sub : {"pictures", "scripts", "data", "ir_samples"})
        std::filesystem::create_directories(resources / sub);
    zt::writeFile(resources / "pictures" / "knob.txt", std::string("Has Alpha Channel: yes\n"));
    zt::writeFile(resources / "pictures" / "knob.png", std::string("png"));
    zt::writeFile(resources / "scripts" / "Arp.txt", std::string("on note\nend on\n"));
    zt::writeFile(resources / "data" / "table.zqa", std::string("zqa"));
    zt::writeFile(resources / "ir_samples" / "hall.wav", std::string("wav"));
    qv::platform::ScopedMessageBoxPresenter desktop(std::make_shared<QV::QGL::DesktopMessageBoxPresenter>());
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string window;
    std::string background;
    std::vector<int32_t> countLefts; // where the last word of each text line starts
    std::thread user([&] {
        std::istringstream ids(run("timeout 30 xdotool search --sync --name '^Quorvane$'").output);
        ids >> window;
        if (window.empty())
            return;
        for (int tries = 0; tries < 100 && background != std::to_string(0x2E3338) + "\n"; ++tries) {
            background = screenPixel(window, {4, 4});
            run("xdotool sleep 0.05");
        }
        const zt::XwdImage image = zt::XwdImage::of(server.display(), uint32_t(std::stoul(window)));
        // The text starts right of the icon; a line of text is a run of
        // rows with ink there, above the buttons.
        constexpr int32_t kTextLeft = 62;
        const auto inked = [&](int32_t x, int32_t y) { return image.pixel(x, y) != 0x2E3338; };
        const int32_t bottom = image.height() - 16 - 26 - 4;
        for (int32_t y = 16; y < bottom;) {
            int32_t end = y;
            const auto rowInked = [&](int32_t row) {
                for (int32_t x = kTextLeft; x < image.width() - 16; ++x)
                    if (inked(x, row))
                        return true;
                return false;
            };
            while (end < bottom && rowInked(end))
                ++end;
            if (end == y) {
                ++y;
                continue;
            }
            // The columns inked in the line; the last word starts after the
            // last gap of three columns or more.
            int32_t lastWord = -1, lastInk = -1;
            for (int32_t x = kTextLeft; x < image.width() - 16; ++x) {
                bool any = false;
                for (int32_t row = y; row < end && !any; ++row)
                    any = inked(x, row);
                if (!any)
                    continue;
                if (lastInk < 0 || x - lastInk > 3)
                    lastWord = x;
                lastInk = x;
            }
            countLefts.push_back(lastWord);
            y = end;
        }
        keepScreenshot(window, "message_box_resource_report.png");
        run("xdotool windowfocus --sync " + window + " key Return");
    });
    BPath container;
    container.setText((temp / "kit" / "Kit.zqr").string(), BPath::kNativeStyle);
    container.markAsFile();
    ResourcePackReport report;
    const bool packed = packResourceContainer(container, &report);
    user.join();
    EXPECT_TRUE(packed);
    EXPECT_EQ(report.pictures + report.scripts + report.dataFiles + report.impulseResponses, 4);
    ASSERT_FALSE(window.empty()) << "the report never showed";
    EXPECT_EQ(background, std::to_string(0x2E3338) + "\n");
    // The heading, then the four counts.
    ASSERT_EQ(countLefts.size(), 5u);
    // Each count at the tab stop after its label: the three with one tab in
    // one column, within a space; the pictures' two tabs reach that column
    // at least.
    const auto [lowest, highest] = std::minmax_element(countLefts.begin() + 2, countLefts.end());
    EXPECT_LE(*highest - *lowest, 4) << "one column, within a space";
    EXPECT_GE(countLefts[1], *lowest - 4);
    EXPECT_GT(*lowest, countLefts[0]) << "the counts right of the heading";
}

} // namespace
