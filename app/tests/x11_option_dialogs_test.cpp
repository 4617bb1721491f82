// The options, instrument options, about and progress dialogs over the main window on a
// private Xvfb server, opened the way the program's commands open them
// (ZantrelFormManager::showOptions, openInstrumentOptions) with the
// program's classes and form resources: xwd reads back the selected tab,
// a page caption, the info page's category icon and the about dialog's
// import-library line, the user's drag of the instrument's preload
// slider, a typed low key held to the high key, the key switch default
// dragged back to off, a typed author that marks the instrument unsaved,
// a description from a file over its lines with a line typed after them
// and saved, an accented snapshot folder over two lines, a long wave editor
// path with its program's name, a long wallpaper and resource container
// with their file names, a typed time-stretch limit of 0 read as the one
// voice the pool keeps, a library's long description over its lines and
// its texts ended by line ends on their lines, and a device chosen on the
// audio page that Escape from the server leaves stored. Kept as
// build/artefacts/x11_options_dialog.png, x11_options_wave_editor_path.png,
// x11_options_database_list.png,
// x11_instrument_options_info.png, x11_instrument_options_description.png,
// x11_instrument_options_snapshot_folder.png,
// x11_instrument_options_voice_handling.png,
// x11_instrument_options_dfd.png, x11_instrument_options_key_range.png,
// x11_instrument_options_key_switch_off.png, x11_instrument_options_author.png,
// x11_instrument_options_long_paths.png, x11_instrument_options_stretch_limit.png,
// x11_instrument_options_library_description.png,
// x11_instrument_options_library_texts.png,
// x11_options_escape_menu.png, x11_options_audio_device.png, x11_about_dialog.png,
// x11_progress_long_message.png, x11_missing_samples_search.png and
// x11_missing_samples_ambiguity.png.
#include "x11_main_window_support.h"

#include "app/about_dialog.h"
#include "app/batch_dialogs.h"
#include "app/dialog_controls.h"
#include "app/engine_dialogs.h"
#include "app/missing_samples_dialog.h"
#include "app/mod_name_dialog.h"
#include "app/missing_samples_search.h"
#include "app/tests/missing_dialog_script.h"
#include "app/tests/file_dialog_script.h"
#include "app/file_dialog.h"
#include "app/option_dialogs.h"
#include "app/audio_setup_dialog.h"
#include "host/host_configuration_store.h"
#include "host/tests/fake_device_host.h"
#include "platform/registry/registry_store.h"
#include "varave/gp/registry.h"
#include "engine/import/sample_import_library.h"
#include "engine/settings/content_libraries.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_events.h"
#include "app/program/program_ui_classes.h"
#include "app/tests/dialog_script.h"
#include "app/tests/option_dialog_script.h"
#include "app/ui_class_registry.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/patchio/patch_loading.h"
#include "offline_instrument.h"
#include "ui/controls/multi_line_text_edit.h"
#include "ui/mainwindow/inst_properties_dialog.h"
#include "ui/mainwindow/options_dialog.h"
#include "ui/mainwindow/password_dialog.h"
#include "ui/controls/progress_bar.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace {

class X11OptionDialogsTest : public apptest::X11MainWindowTest {
protected:
    void SetUp() override
    {
        X11MainWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The program's classes, as its start registers them.
        registerProgramUiClasses();
        RegisterUiClasses();
        setOptionPagesMaker(nullptr);
        savedPreferences = gPreferences;
        ASSERT_TRUE(enginetest::createTestPools());
        pools = true;
    }
    void TearDown() override
    {
        // The window and the manager go before the engine they show, and
        // all of them before the pools.
        frame.reset();
        manager.reset();
        engine.reset();
        if (started)
            gPreferences = savedPreferences;
        if (pools)
            destroyGlobalPools();
        X11MainWindowTest::TearDown();
    }
    // An engine with an instrument in slot 0, made with the manager already
    // on the engine as the program makes one; the test sets the instrument
    // up before it shows the window.
    void makeInstrument()
    {
        engine = std::make_unique<BEngine>();
        manager = std::make_unique<ZantrelFormManager>(FormManagerHooks{}, makeStandInPanels);
        engine->setFormManager(manager.get());
        manager->setEngine(engine.get());
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
    }
    // Shows the main window over the stand-in panels, on the engine when
    // makeInstrument made one.
    void showWindow()
    {
        if (!manager)
            manager = std::make_unique<ZantrelFormManager>(FormManagerHooks{}, makeStandInPanels);
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        ASSERT_NO_FATAL_FAILURE(
            showMainWindow(*manager, *frame, [&] { return insideRack(*manager); }, kProgramRackColour));
    }
    // The dialog's window as xwd names it.
    std::string windowOf(QV::QGL::Dialog& dialog) { return std::to_string(backend.nativeWindow(dialog.getHandle())); }
    // A point of a form's control, in the dialog window's client area.
    static QV::UIA::Point at(QV::QGL::Form& form, int32_t id, int32_t dx, int32_t dy)
    {
        const QV::GP::Rect r = form.toWindow(form.findControl(id)->rect());
        return {r.left + dx, r.top + dy};
    }
    static std::string rgb(uint32_t colour) { return std::to_string(colour & 0xFFFFFF) + "\n"; }
    // The user's drag over the dialog: the press at `from`, a move to each
    // point of `path` and the release at its last.
    static void drag(OptionDialog& dialog, QV::UIA::Point from, const std::vector<QV::UIA::Point>& path)
    {
        auto press = qgl_test::button(from.x, from.y, QV::UIA::kMousePress);
        dialog.formManager().handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        for (const QV::UIA::Point& at : path)
            qgl_test::moveTo(dialog.formManager(), at.x, at.y);
        const QV::UIA::Point to = path.empty() ? from : path.back();
        auto release = qgl_test::button(to.x, to.y, QV::UIA::kMouseRelease);
        dialog.formManager().handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    }

    Preferences savedPreferences;
    bool pools = false;
    std::unique_ptr<BEngine> engine;
    std::unique_ptr<ZantrelFormManager> manager;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
    BProgram* program = nullptr;
};

constexpr uint32_t kTabOn = 0xFF7B7B7Bu;
constexpr uint32_t kTabOff = 0xFF505050u;
constexpr uint32_t kCaptionText = 0xFFFFFFFFu;
// The middles of category icons 28 and 27's pictures
// (pictures/inst_icon_28.png, inst_icon_27.png).
constexpr uint32_t kIcon28 = 0xFFBF566Cu;
constexpr uint32_t kIcon27 = 0xFFBF5681u;

TEST_F(X11OptionDialogsTest, TheOptionsDialogShowsItsEnginePageFromTheFormResources)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.idxCurOptionPane = 1;
    std::string selected, other, background;
    int32_t captionInk = -1;
    bool fromResources = false;
    apptest::OptionDialogScript<OptDialogForm> script;
    script.then([](OptionDialog&, OptDialogForm&) {}); // the first paint
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        const std::string id = windowOf(dialog);
        fromResources = form.resourceId() == OptDialogForm::kFormId && form.page() &&
                        form.page()->resourceId() == OptEngineForm::kFormId;
        selected = screenPixel(id, at(form, OptDialogForm::tabId(1), 3, 19));
        other = screenPixel(id, at(form, OptDialogForm::tabId(0), 3, 19));
        // The engine page's first caption, "Default Volume for new
        // instrument and volume reset", in white on the page.
        const QV::GP::Rect caption{12, OptDialogForm::kPageTop + 13, 345, OptDialogForm::kPageTop + 29};
        captionInk = pixelsOf(id, kCaptionText & 0xFFFFFF, caption.left, caption.top, caption.width(),
                              caption.height());
        background = screenPixel(id, {700, OptDialogForm::kPageTop + 20});
        keepScreenshot(id, "x11_options_dialog.png");
        form.finish(0);
    });
    manager->showOptions();
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(fromResources);
    EXPECT_EQ(selected, rgb(kTabOn));
    EXPECT_EQ(other, rgb(kTabOff));
    EXPECT_GT(captionInk, 40);
    EXPECT_EQ(background, rgb(0xFF2A2A2Au));
}

// The database page's folder list, empty at first: its column fills the
// rows and no horizontal bar runs along the list's foot, where there is
// nothing to scroll to.
TEST_F(X11OptionDialogsTest, TheDatabasePagesFolderListShowsNoBarWithNothingToScroll)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.idxCurOptionPane = 4;
    gPreferences.searchDBFolders.clear();
    gPreferences.searchDBFoldersApplied.clear();
    std::string foot, middle;
    bool barShown = true;
    int32_t column = 0, room = -1;
    apptest::OptionDialogScript<OptDialogForm> script;
    script.then([](OptionDialog&, OptDialogForm&) {}); // the first paint
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        auto* page = dynamic_cast<OptSearchDBForm*>(form.page());
        ASSERT_NE(page, nullptr);
        auto* list = dynamic_cast<QV::QGL::ListControl*>(page->findControl(OptSearchDBForm::kListId));
        ASSERT_NE(list, nullptr);
        barShown = list->horizontalBarShown();
        column = list->columnWidth(0);
        room = list->clientRect().width() - list->contentInsets()[0] - list->contentInsets()[2];
        const std::string id = windowOf(dialog);
        const QV::GP::Rect r = page->toWindow(list->rect());
        // Where the bar's thumb ran, and a row's place above it.
        foot = screenPixel(id, {r.left + r.width() / 2, r.bottom - 6});
        middle = screenPixel(id, {r.left + r.width() / 2, r.top + r.height() / 2});
        keepScreenshot(id, "x11_options_database_list.png");
        form.finish(0);
    });
    manager->showOptions();
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(barShown);
    EXPECT_EQ(column, room) << "the column fills the rows";
    EXPECT_EQ(middle, rgb(OptSearchDBForm::kListColour));
    EXPECT_EQ(foot, rgb(OptSearchDBForm::kListColour)) << "a bar under the empty list";
}

// A wave editor deep in folders: the handling page gives up folders to
// "..." so that the program's own name shows, instead of cutting the path
// off at the Choose button. The short name leaves the label's right part
// bare once the folders went.
TEST_F(X11OptionDialogsTest, TheHandlingPageShowsALongWaveEditorPathWithTheProgramsName)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.idxCurOptionPane = 2;
    const std::string saved = waveEditorPathText();
    const std::string folders = "/tmp/" + std::string(60, 'a') + "/" + std::string(60, 'b') + "/" + "bin/";
    BPath editor;
    editor.setText(folders + "ed", BPath::kNativeStyle);
    setWaveEditorPath(editor);
    int32_t headInk = -1, tailInk = -1;
    std::string shown;
    apptest::OptionDialogScript<OptDialogForm> script;
    script.then([](OptionDialog&, OptDialogForm&) {}); // the first paint
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        auto* page = dynamic_cast<OptHandlingForm*>(form.page());
        ASSERT_NE(page, nullptr);
        shown = page->text(OptHandlingForm::kWaveEditorId);
        const std::string id = windowOf(dialog);
        const QV::GP::Rect label = page->toWindow(page->findControl(OptHandlingForm::kWaveEditorId)->rect());
        headInk = pixelsOf(id, kCaptionText & 0xFFFFFF, label.left, label.top, 120, label.height());
        tailInk = pixelsOf(id, kCaptionText & 0xFFFFFF, label.left + 200, label.top, label.width() - 200,
                           label.height());
        keepScreenshot(id, "x11_options_wave_editor_path.png");
        form.finish(0);
    });
    manager->showOptions();
    BPath restored;
    if (!saved.empty())
        restored.parse(saved.c_str(), BPath::kWindows);
    setWaveEditorPath(restored);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(shown, folders + "ed") << "the label keeps the whole path";
    EXPECT_GT(headInk, 0) << "\"/tmp/.../bin/ed\" is drawn";
    EXPECT_EQ(tailInk, 0) << "the folders are drawn where the program's name belongs";
}

TEST_F(X11OptionDialogsTest, TheInstrumentOptionsInfoPageShowsTheInstrumentsCategoryIcon)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    program->catIconIdx = 28;
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 3;
    std::string icon, before, first, iconAfter, beforeAfter;
    int32_t chosen = -1;
    QV::GP::Rect r;
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        auto* page = dynamic_cast<InstPropertyPageInfo*>(form.page());
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->icons(), nullptr);
        const std::string id = windowOf(dialog);
        // The last icon (28, switch 57) can come no further than the
        // list's right end: the icons before it fill the row.
        r = page->toWindow(page->findControl(InstPropertyPageInfo::kIconListId)->rect());
        icon = screenPixel(id, {r.right - 15, r.top + 13});
        before = screenPixel(id, {r.right - 15 - 32, r.top + 13});
        first = screenPixel(id, {r.left + 15, r.top + 13});
        // The user picks icon 27, next to the shown one.
        drag(dialog, {r.right - 15 - 32, r.top + 13}, {});
        chosen = program->catIconIdx;
    });
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        const std::string id = windowOf(dialog);
        iconAfter = screenPixel(id, {r.right - 15, r.top + 13});
        beforeAfter = screenPixel(id, {r.right - 15 - 32, r.top + 13});
        keepScreenshot(id, "x11_instrument_options_info.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(icon, rgb(kIcon28)) << "the instrument's icon at the list's end";
    EXPECT_EQ(before, rgb(kIcon27));
    EXPECT_NE(first, rgb(CatIconListSubForm::kColour)) << "an icon at the left edge, not an empty row";
    EXPECT_EQ(chosen, 27);
    EXPECT_EQ(iconAfter, rgb(kIcon28)) << "the row stays where the user clicked";
    EXPECT_EQ(beforeAfter, rgb(kIcon27));
}

// An author typed on the info page over the main window is drawn cut to
// its eight characters and leaves the instrument marked unsaved, so that
// removing it asks before the author is lost; one with accented letters
// keeps the whole characters that fit and is drawn too.
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsTypedAuthorMarksTheInstrumentUnsaved)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    program->instrumentAuthor = "QV";
    program->unsavedChanges = false;
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 3;
    QV::GP::Rect r;
    const auto white = [&](OptionDialog& dialog) {
        return pixelsOf(windowOf(dialog), 0xFFFFFF, r.left, r.top, r.width(), r.height());
    };
    int32_t before = -1, after = -1;
    bool markedWhileOpen = true;
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        InstPropertyPage& page = *form.page();
        r = page.toWindow(page.findControl(InstPropertyPageInfo::kAuthorId)->rect());
        before = white(dialog);
        markedWhileOpen = program->unsavedChanges;
        auto* author = dynamic_cast<QV::QGL::TextEditControl*>(page.findControl(InstPropertyPageInfo::kAuthorId));
        ASSERT_NE(author, nullptr);
        ASSERT_TRUE(author->beginEdit());
        author->setSelection(0, author->editText().size());
        author->insertText("RosalindFranklin");
        author->endEdit(true);
    });
    std::string rosalind;
    int32_t accented = -1;
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        after = white(dialog);
        rosalind = program->instrumentAuthor.text() ? program->instrumentAuthor.text() : "";
        // Eight letters, two of them accented: more than the author's eight
        // bytes.
        auto* author = dynamic_cast<QV::QGL::TextEditControl*>(form.page()->findControl(InstPropertyPageInfo::kAuthorId));
        ASSERT_NE(author, nullptr);
        ASSERT_TRUE(author->beginEdit());
        author->setSelection(0, author->editText().size());
        author->insertText("J\xC3\xB6rg B\xC3\xA4r");
        author->endEdit(true);
    });
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        accented = white(dialog);
        keepScreenshot(windowOf(dialog), "x11_instrument_options_author.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(markedWhileOpen) << "opening the page is no edit";
    EXPECT_EQ(rosalind, "Rosalind");
    EXPECT_TRUE(program->unsavedChanges) << "the typed author is an unsaved edit";
    EXPECT_LT(after, before) << "the longer author is drawn over more of the field";
    EXPECT_LT(after, r.width() * r.height()) << "drawn";
    // Kept to whole characters within the eight bytes, and drawn (half an
    // "ä" used to leave the field blank).
    EXPECT_STREQ(program->instrumentAuthor.text(), "J\xC3\xB6rg B");
    EXPECT_LT(accented, before) << "the accented author is drawn in the field";
}

// A description with line ends, as a file brings it (CR LF, and a lone CR),
// shows on the info page over the main window line by line inside its
// field (it used to be one line drawn above the field, over the icon
// list's bar, the CR a box and the rest hidden); a line typed after it with
// Return, as the server sends the keys, is stored with its line feed (the
// dialog stays open), is saved with the instrument and shows again on the
// page of the instrument loaded from the file. Kept as
// build/artefacts/x11_instrument_options_description.png.
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsDescriptionShowsItsLinesAndKeepsATypedOne)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    zt::startProgramServices();
    gPreferences.addFilesToDB = false;
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    program->instrumentCredits = "Warm upright\r\nFelt hammers\rSoft pedal";
    program->unsavedChanges = false;
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 3;
    constexpr uint32_t kPage = 0xFF2A2A2Au;
    constexpr uint32_t kField = 0xFFFFFFFFu;
    QV::GP::Rect r;
    int32_t lineHeight = 0;
    // The pixels of a text line's row in the field (the pane's margin and
    // the text's inset above it, clear of the line above's descenders) that
    // are not its white.
    const auto inkOfLine = [&](const std::string& id, int32_t line) {
        const int32_t top = r.top + 5 + line * lineHeight + 3;
        const int32_t height = lineHeight - 5;
        return 200 * height - pixelsOf(id, kField & 0xFFFFFF, r.left + 3, top, 200, height);
    };
    std::string shown;
    int32_t lines = 0, aboveField = -1;
    std::vector<int32_t> ink;
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        auto* page = dynamic_cast<InstPropertyPageInfo*>(form.page());
        ASSERT_NE(page, nullptr);
        MultiLineTextEdit* description = page->descriptionEdit();
        ASSERT_NE(description, nullptr) << "the description is a multi-line editor";
        shown = description->text();
        lines = description->lineCount();
        lineHeight = description->lineHeight();
        r = page->toWindow(description->rect());
        const std::string id = windowOf(dialog);
        for (int32_t line = 0; line < 4; ++line)
            ink.push_back(inkOfLine(id, line));
        // The strip between the icon list and the field is the page's own.
        aboveField = pixelsOf(id, kPage & 0xFFFFFF, r.left, r.top - 4, r.width(), 4);
        // A new last line typed after the text, ended by the server's keys.
        const std::string y = std::to_string(r.top + 3 + 2 * lineHeight + lineHeight / 2);
        run("xdotool mousemove --window " + id + " " + std::to_string(r.left + 60) + " " + y + " click 1");
        run("xdotool windowfocus --sync " + id + " key ctrl+End Return");
        run("xdotool type --delay 5 'Ebony'");
    });
    std::string stored;
    int32_t typedInk = -1;
    const auto began = std::chrono::steady_clock::now();
    std::function<void(OptionDialog&, InstPropertiesDialogForm&)> untilTyped = [&](OptionDialog&,
                                                                                InstPropertiesDialogForm&) {
        stored = program->instrumentCredits.text() ? program->instrumentCredits.text() : "";
        const bool waited = std::chrono::steady_clock::now() - began > std::chrono::seconds(20);
        if (stored.find("Ebony") == std::string::npos && !waited) {
            script.then(untilTyped);
            return;
        }
        // Read once the change is painted.
        script.then([&](OptionDialog& shown, InstPropertiesDialogForm& page) {
            typedInk = inkOfLine(windowOf(shown), 3);
            keepScreenshot(windowOf(shown), "x11_instrument_options_description.png");
            page.finish(0);
        });
    };
    script.then(untilTyped);
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done()) << "Return typed a line, it did not close the dialog";
    EXPECT_EQ(shown, "Warm upright\nFelt hammers\nSoft pedal");
    EXPECT_EQ(lines, 3);
    ASSERT_EQ(ink.size(), 4u);
    for (int32_t line = 0; line < 3; ++line)
        EXPECT_GT(ink[size_t(line)], 30) << "line " << line << " is drawn in the field";
    EXPECT_EQ(ink[3], 0) << "nothing below the last line";
    EXPECT_EQ(aboveField, r.width() * 4) << "no text above the field";
    EXPECT_EQ(stored, "Warm upright\nFelt hammers\nSoft pedal\nEbony");
    EXPECT_GT(typedInk, 30) << "the typed line is drawn";
    EXPECT_TRUE(program->unsavedChanges);

    // Saved and loaded into slot 1, the page shows the four lines again.
    zt::TempDir temp;
    BPath file;
    file.setText((temp / "Upright.zqi").string(), BPath::kNativeStyle);
    ASSERT_EQ(engine->savePatchFile(0, file, BPath(), 0, false, -1, false, false, nullptr), 0);
    ASSERT_EQ(LoadPatchFile(*engine, 128, -1, file, true, false, false, false, false, nullptr), 0);
    const BProgram* loaded = engine->rack().program(128);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->instrumentCredits.text(), "Warm upright\nFelt hammers\nSoft pedal\nEbony");
    std::string reloaded;
    apptest::OptionDialogScript<InstPropertiesDialogForm> again;
    again.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    again.then([&](OptionDialog&, InstPropertiesDialogForm& form) {
        auto* page = dynamic_cast<InstPropertyPageInfo*>(form.page());
        if (page && page->descriptionEdit())
            reloaded = page->descriptionEdit()->text();
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 128);
    EXPECT_TRUE(again.done());
    EXPECT_EQ(reloaded, "Warm upright\nFelt hammers\nSoft pedal\nEbony");
}

// The snapshot page of an instrument whose name has accented letters: its
// user folder is named as the instrument (it used to be named with the
// letters encoded twice) and, too wide for one line, goes on over the
// second between two characters, each line drawn (the byte share used to
// cut an "ä" in two, leaving both lines blank).
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsSnapshotPageSplitsAnAccentedFolderBetweenCharacters)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 4;
    std::string folder, firstLine, secondLine;
    std::size_t byteShare = 0;
    int32_t firstInk = -1, secondInk = -1;
    const auto ink = [&](OptionDialog& dialog, InstPropertyPage& page, int32_t id) {
        const QV::GP::Rect r = page.toWindow(page.findControl(id)->rect());
        const std::string window = windowOf(dialog);
        // The page's ground just left of the line.
        const auto background = uint32_t(std::stoul(screenPixel(window, {r.left - 2, r.top + 1})));
        return r.width() * r.height() - pixelsOf(window, background, r.left, r.top, r.width(), r.height());
    };
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog&, InstPropertiesDialogForm& form) {
        auto* page = dynamic_cast<InstPropertyPageSnapshot*>(form.page());
        ASSERT_NE(page, nullptr);
        auto* first = dynamic_cast<QV::QGL::LabelControl*>(page->findControl(InstPropertyPageSnapshot::kUserLine1Id));
        ASSERT_NE(first, nullptr);
        // The name as the program keeps a typed one, in UTF-8; the offset
        // that puts the line's byte share inside a character.
        for (std::string prefix = "K"; prefix.size() < 4 && folder.empty(); prefix += "l") {
            std::string name = prefix;
            for (int32_t i = 0; i < 40; ++i)
                name += "\xC3\xA4"; // "ä"
            program->name = name.c_str();
            BPath user;
            ASSERT_TRUE(program->snapshot.userSnapshotFolder(user));
            const std::string text = user.toFileName().fullPath();
            ASSERT_TRUE(text.ends_with("/Zantrel/" + name + "/")) << "the folder is named as the instrument: " << text;
            const double width = first->textWidth(text);
            const auto share = std::size_t(double(first->rect().width()) / width * double(text.size()) * 0.9);
            if (width > first->rect().width() && (static_cast<unsigned char>(text[share]) & 0xC0) == 0x80) {
                folder = text;
                byteShare = share;
            }
        }
        ASSERT_FALSE(folder.empty()) << "a name whose folder's share falls inside a character";
        page->refresh();
    });
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        InstPropertyPage& page = *form.page();
        firstLine = page.text(InstPropertyPageSnapshot::kUserLine1Id);
        secondLine = page.text(InstPropertyPageSnapshot::kUserLine2Id);
        firstInk = ink(dialog, page, InstPropertyPageSnapshot::kUserLine1Id);
        secondInk = ink(dialog, page, InstPropertyPageSnapshot::kUserLine2Id);
        keepScreenshot(windowOf(dialog), "x11_instrument_options_snapshot_folder.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(firstLine + secondLine, folder);
    EXPECT_EQ(firstLine.size(), byteShare - 1) << "the first line stops before the character";
    ASSERT_FALSE(secondLine.empty());
    EXPECT_NE(static_cast<unsigned char>(secondLine.front()) & 0xC0, 0x80) << "the second line starts a character";
    EXPECT_GT(firstInk, 100) << "the first line is drawn";
    EXPECT_GT(secondInk, 40) << "the second line is drawn";
}

// The voice handling page as the user reads it: the time-stretch engine's
// heading in white between the fade-out time and the two voice limits it
// names, each row on its own line.
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsVoiceHandlingPageHeadsTheStretchLimits)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 5;
    int32_t headingInk = -1;
    QV::GP::Rect heading{}, fade{}, standard{};
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        auto* page = dynamic_cast<InstPropertyPageVoiceHandling*>(form.page());
        ASSERT_NE(page, nullptr);
        for (const auto& control : page->controls())
            if (const auto* label = dynamic_cast<const QV::QGL::LabelControl*>(control.get()))
                if (label->text() == "Zeze Rerovaz Odu")
                    heading = page->toWindow(label->rect());
        fade = page->toWindow(page->findControl(InstPropertyPageVoiceHandling::kFadeOutId)->rect());
        standard = page->toWindow(page->findControl(InstPropertyPageVoiceHandling::kStandardLimitId)->rect());
        const std::string id = windowOf(dialog);
        if (heading.width() > 0)
            headingInk = pixelsOf(id, kCaptionText & 0xFFFFFF, heading.left, heading.top, heading.width(),
                                  heading.height());
        keepScreenshot(id, "x11_instrument_options_voice_handling.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done());
    ASSERT_GT(heading.width(), 0) << "the page carries the time-stretch heading";
    EXPECT_GT(headingInk, 20) << "its text is drawn";
    EXPECT_GE(heading.top, fade.bottom) << "below the fade-out time";
    EXPECT_LE(heading.bottom, standard.top) << "above the limits it heads";
}

// A library instrument's description, a paragraph as libraries write them:
// the library info page shows it over as many lines as its box needs, from
// the box's top, instead of one line cut off at the box's right edge.
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsLibraryInfoShowsALongDescriptionOverItsLines)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    program->libraryFlag = true;
    const std::string words = "A concert grand recorded in a wooden hall with three microphone positions, "
                              "nine velocity layers and the release of every key.";
    engine->setLibraryText(0, words.c_str(), BEngine::kLibraryDescriptionText, false);
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 3;
    std::string shown;
    int32_t widest = -1, room = 0, firstLine = -1, secondLine = -1;
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        auto* page = dynamic_cast<InstPropertyPageLibraryInfo*>(form.page());
        ASSERT_NE(page, nullptr);
        auto* label
            = dynamic_cast<QV::QGL::LabelControl*>(page->findControl(InstPropertyPageLibraryInfo::kDescriptionId));
        ASSERT_NE(label, nullptr);
        shown = label->text();
        widest = label->textItem().width(label->font());
        room = label->rect().width();
        const QV::GP::Rect r = page->toWindow(label->rect());
        const int32_t line = label->lineHeight();
        const std::string id = windowOf(dialog);
        firstLine = pixelsOf(id, kCaptionText & 0xFFFFFF, r.left, r.top, r.width(), line);
        secondLine = pixelsOf(id, kCaptionText & 0xFFFFFF, r.left, r.top + line, r.width(), line);
        keepScreenshot(id, "x11_instrument_options_library_description.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done());
    std::string joined = shown;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined, words) << "every word is shown";
    EXPECT_GT(widest, 0);
    EXPECT_LE(widest, room) << "no line runs past the box";
    EXPECT_GT(firstLine, 20) << "the first line is drawn at the box's top";
    EXPECT_GT(secondLine, 20) << "the paragraph goes on over the next line";
}

// A library's info texts as editors save them, each line ended by CR LF: the
// version and the copyright are drawn whole on their one line (a line end
// made each two lines, pushed half out of its box), the description's lines
// as they are.
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsLibraryInfoShowsTextsEndedByLineEnds)
{
    zt::TempDir temp;
    const std::filesystem::path folder = temp / "Strings Lib";
    std::filesystem::create_directories(folder / "Info");
    zt::writeFile(folder / "Info" / "ContentVersion.txt", std::string("1.2.0\r\n"));
    zt::writeFile(folder / "Info" / "LibCopyright.txt", std::string("(c) Strings Makers\r\n"));
    zt::writeFile(folder / "Info" / "LibDescription.txt", std::string("Bowed.\r\nPlucked.\r\n"));
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    ASSERT_TRUE(registerContentLibrary(0x123, "Strings Lib", diskFolderPath(folder), false));
    program->libraryID = 0x123;
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 3;
    std::map<int32_t, std::string> texts;
    std::map<int32_t, int32_t> inside;
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        auto* page = dynamic_cast<InstPropertyPageLibraryInfo*>(form.page());
        ASSERT_NE(page, nullptr);
        const std::string id = windowOf(dialog);
        for (int32_t labelId : {InstPropertyPageLibraryInfo::kVersionId, InstPropertyPageLibraryInfo::kCopyrightId,
                                InstPropertyPageLibraryInfo::kDescriptionId}) {
            texts[labelId] = page->text(labelId);
            const QV::GP::Rect r = page->toWindow(page->findControl(labelId)->rect());
            // The ink in the box's lower half, where a line's body sits: all
            // but the page's ground.
            const int32_t top = r.top + r.height() / 2, height = r.height() - r.height() / 2;
            inside[labelId] = r.width() * height - pixelsOf(id, 0x2A2A2A, r.left, top, r.width(), height);
        }
        keepScreenshot(id, "x11_instrument_options_library_texts.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    releaseContentLibraries(0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kVersionId], "1.2.0");
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kCopyrightId], "(c) Strings Makers");
    EXPECT_EQ(texts[InstPropertyPageLibraryInfo::kDescriptionId], "Bowed.\nPlucked.");
    EXPECT_GT(inside[InstPropertyPageLibraryInfo::kVersionId], 30) << "the version is drawn in its box";
    EXPECT_GT(inside[InstPropertyPageLibraryInfo::kCopyrightId], 100) << "the copyright is drawn in its box";
}

// A standard voice limit of 0 typed by the user: the time-stretch pool keeps
// one voice, and the edit reads 1 as the HQ limit of one beside it does,
// not the 0 the instrument does not have.
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsStretchLimitShowsTheVoicesThePoolKeeps)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    ASSERT_TRUE(engine->setTimeStretchVoiceLimit(0, 1, 1));
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 5;
    int32_t area = 0;
    const auto white = [&](OptionDialog& dialog, QV::QGL::Form& page, int32_t editId) {
        const QV::GP::Rect r = page.toWindow(page.findControl(editId)->rect());
        area = r.width() * r.height();
        return pixelsOf(windowOf(dialog), 0xFFFFFF, r.left, r.top, r.width(), r.height());
    };
    int32_t standard = -1, hq = -1;
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog&, InstPropertiesDialogForm& form) {
        QV::QGL::ValueEditControl* edit = form.page()->valueEdit(InstPropertyPageVoiceHandling::kStandardLimitId);
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->beginEdit());
        edit->setSelection(0, edit->editText().size());
        edit->insertText("0");
        edit->endEdit(true);
    });
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        InstPropertyPage& page = *form.page();
        standard = white(dialog, page, InstPropertyPageVoiceHandling::kStandardLimitId);
        hq = white(dialog, page, InstPropertyPageVoiceHandling::kHqLimitId);
        keepScreenshot(windowOf(dialog), "x11_instrument_options_stretch_limit.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(engine->timeStretchVoiceLimit(0, 0), 1) << "the pool keeps one voice";
    EXPECT_LT(hq, area - 10) << "the HQ limit is drawn";
    EXPECT_EQ(standard, hq) << "the standard limit reads 1, as the HQ limit";
}

// The DFD page's preload slider as the user sees and drags it: a track
// along its row with the thumb at the instrument's size (the smallest at
// the left end); a drag to the right, the way the global options' slider
// goes, makes the preload size larger and keeps the thumb under the pointer.
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsPreloadSliderIsDraggedSideways)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    program->dfdChannelPreloadSize = 6144;
    gPreferences.overrideInstDFD = false;
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 1;
    constexpr uint32_t kThumb = 0xFF3874D8u;
    constexpr uint32_t kTrack = 0xFF404040u;
    std::string thumbBefore, trackMiddle, leftAfter, thumbAfter;
    int32_t dragged = 0;
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    QV::GP::Rect r;
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        auto* page = dynamic_cast<InstPropertyPageDFD*>(form.page());
        ASSERT_NE(page, nullptr);
        r = page->toWindow(page->findControl(InstPropertyPageDFD::kSliderId)->rect());
        const std::string id = windowOf(dialog);
        const int32_t y = (r.top + r.bottom) / 2;
        thumbBefore = screenPixel(id, {r.left + 4, y});
        trackMiddle = screenPixel(id, {(r.left + r.right) / 2, y});
        // 156 of the 320 pixels of travel: 19 steps of 39 past the smallest.
        std::vector<QV::UIA::Point> path;
        for (int32_t x = r.left + 4 + 39; x <= r.left + 4 + 156; x += 39)
            path.push_back({x, y + 3});
        drag(dialog, {r.left + 4, y}, path);
        dragged = program->dfdChannelPreloadSize;
    });
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        const std::string id = windowOf(dialog);
        const int32_t y = (r.top + r.bottom) / 2;
        // The thumb where the pointer let go.
        thumbAfter = screenPixel(id, {r.left + 4 + 156, y});
        leftAfter = screenPixel(id, {r.left + 4, y});
        keepScreenshot(id, "x11_instrument_options_dfd.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(thumbBefore, rgb(kThumb)) << "the thumb at the left end";
    EXPECT_EQ(trackMiddle, rgb(kTrack)) << "the track along the row";
    EXPECT_EQ(dragged, 20 * 6144) << "a sideways drag sets the size";
    EXPECT_EQ(thumbAfter, rgb(kThumb));
    EXPECT_EQ(leftAfter, rgb(kTrack));
}

// The instrument page's key range as the user types it: a low key typed
// above the high key stops at the high key, and the low edit then reads as
// the high edit does.
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsLowKeyStopsAtTheHighKey)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    program->lowKey = 36;
    program->highKey = 96;
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 0;
    // The white left around the text of each edit: the same text leaves the
    // same count.
    int32_t area = 0;
    const auto ink = [&](OptionDialog& dialog, QV::QGL::Form& page, int32_t editId) {
        const QV::GP::Rect r = page.toWindow(page.findControl(editId)->rect());
        area = r.width() * r.height();
        return pixelsOf(windowOf(dialog), 0xFFFFFF, r.left, r.top, r.width(), r.height());
    };
    int32_t lowBefore = -1, lowAfter = -1, high = -1;
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        InstPropertyPage& page = *form.page();
        lowBefore = ink(dialog, page, InstPropertyPageInst::kLowKeyId);
        QV::QGL::ValueEditControl* low = page.valueEdit(InstPropertyPageInst::kLowKeyId);
        ASSERT_TRUE(low->beginEdit());
        low->setSelection(0, low->editText().size());
        low->insertText("E6");
        low->endEdit(true);
    });
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        InstPropertyPage& page = *form.page();
        lowAfter = ink(dialog, page, InstPropertyPageInst::kLowKeyId);
        high = ink(dialog, page, InstPropertyPageInst::kHighKeyId);
        keepScreenshot(windowOf(dialog), "x11_instrument_options_key_range.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(program->lowKey, 96) << "the low key stops at the high key";
    EXPECT_GT(high, area / 2) << "a white field";
    EXPECT_LT(high, area - 20) << "the high key is drawn";
    EXPECT_NE(lowBefore, high) << "C1 and C6 read apart";
    EXPECT_EQ(lowAfter, high) << "the low edit shows C6, as the high edit";
}

// The key switch default dragged up from off by the user's mouse gives a
// key, and dragged down below the lowest key it reads off again.
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsKeySwitchDefaultIsDraggedBackToOff)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    program->defaultKeyKeySwitch = -1;
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 0;
    QV::GP::Rect r;
    // The white left around the edit's text.
    const auto white = [&](OptionDialog& dialog) {
        return pixelsOf(windowOf(dialog), 0xFFFFFF, r.left, r.top, r.width(), r.height());
    };
    const auto dragBy = [&](OptionDialog& dialog, int32_t dy) {
        const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        drag(dialog, {x, y}, {{x, y + dy}});
    };
    int32_t off = -1, on = -1, offAgain = -1, raised = -2, lowered = -2;
    std::string offText, offAgainText;
    const auto shown = [](InstPropertiesDialogForm& form) {
        return form.page()->valueEdit(InstPropertyPageInst::kKeySwitchId)->displayedText();
    };
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        r = form.page()->toWindow(form.page()->findControl(InstPropertyPageInst::kKeySwitchId)->rect());
        offText = shown(form);
        off = white(dialog);
        dragBy(dialog, -5);
        raised = program->defaultKeyKeySwitch;
    });
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm&) {
        on = white(dialog);
        dragBy(dialog, 12);
        lowered = program->defaultKeyKeySwitch;
    });
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        offAgain = white(dialog);
        offAgainText = shown(form);
        keepScreenshot(windowOf(dialog), "x11_instrument_options_key_switch_off.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done());
    EXPECT_GT(raised, 0) << "a drag up from off gives a key";
    EXPECT_EQ(lowered, -1) << "a drag below the lowest key is off";
    EXPECT_NE(on, off) << "the key reads apart from off";
    EXPECT_EQ(offText, "off");
    EXPECT_EQ(offAgainText, "off");
    EXPECT_EQ(offAgain, off) << "off shows as it did when the dialog opened";
    EXPECT_LT(off, r.width() * r.height() - 20) << "off is drawn";
}

// A wallpaper and a resource container deep in folders: the instrument
// page gives up folders to "..." so that each file's name shows, and the
// container's note on its "Resources" folder with it, instead of cutting
// both off at the dialog's edge. The short names leave each line's right
// part bare once the folders went.
TEST_F(X11OptionDialogsTest, TheInstrumentOptionsShowALongWallpaperAndContainerWithTheirNames)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    zt::TempDir temp;
    const std::filesystem::path folder = temp / std::string(100, 'a') / std::string(100, 'b');
    std::filesystem::create_directories(folder / "Resources");
    program->editor.wallpaperFile = diskPath(folder / "Felt.png");
    program->resourceContainerPath = diskPath(folder / "Felt.zqr");
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.tabIdxInstProperties = 0;
    std::string wallpaper, container;
    int32_t wallpaperHead = -1, wallpaperTail = -1, containerHead = -1, containerTail = -1;
    apptest::OptionDialogScript<InstPropertiesDialogForm> script;
    script.then([](OptionDialog&, InstPropertiesDialogForm&) {});
    script.then([&](OptionDialog& dialog, InstPropertiesDialogForm& form) {
        InstPropertyPage& page = *form.page();
        wallpaper = page.text(InstPropertyPageInst::kWallpaperId);
        container = page.text(InstPropertyPageInst::kContainerId);
        const std::string id = windowOf(dialog);
        // The white of the text at the line's start, and beyond what
        // "/tmp/.../Felt.zqr  (read from the "Resources" folder)" takes.
        const auto ink = [&](int32_t labelId, int32_t& head, int32_t& tail) {
            const QV::GP::Rect r = page.toWindow(page.findControl(labelId)->rect());
            head = pixelsOf(id, kCaptionText & 0xFFFFFF, r.left, r.top, 120, r.height());
            tail = pixelsOf(id, kCaptionText & 0xFFFFFF, r.left + 420, r.top, r.width() - 420, r.height());
        };
        ink(InstPropertyPageInst::kWallpaperId, wallpaperHead, wallpaperTail);
        ink(InstPropertyPageInst::kContainerId, containerHead, containerTail);
        keepScreenshot(id, "x11_instrument_options_long_paths.png");
        form.finish(0);
    });
    openInstrumentOptions(*manager, *engine, 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(wallpaper, (folder / "Felt.png").string()) << "the label keeps the whole path";
    EXPECT_EQ(container, (folder / "Felt.zqr").string() + "  (read from the \"Resources\" folder)");
    EXPECT_GT(wallpaperHead, 0) << "the wallpaper is drawn";
    EXPECT_GT(containerHead, 0) << "the container is drawn";
    EXPECT_EQ(wallpaperTail, 0) << "the folders are drawn where the wallpaper's name belongs";
    EXPECT_EQ(containerTail, 0) << "the folders are drawn where the container's name belongs";
}

// Escape pressed while one of the options' menus is open closes the menu
// and leaves the dialog open; a second Escape closes the dialog. Return
// with the menu open is the menu's too: it does not close the options as
// their Close would. The keys come from the X server, as the user's do.
TEST_F(X11OptionDialogsTest, EscapeOrReturnOverAnOpenMenuLeavesTheOptionsOpen)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    struct Case {
        const char* key;
        bool menuCloses;
    };
    for (const Case& c : {Case{"Escape", true}, Case{"Return", false}}) {
        SCOPED_TRACE(c.key);
        gPreferences.idxCurOptionPane = 1;
        bool opened = false, menuClosed = false, stillOpen = false, escapeIgnored = false;
        auto press = [&](const char* key) {
            return backend.synthesizeKey(key, true) && backend.synthesizeKey(key, false);
        };
        auto enginePage = [](OptDialogForm& form) { return dynamic_cast<OptEngineForm*>(form.page()); };
        apptest::OptionDialogScript<OptDialogForm> script;
        script.then([](OptionDialog&, OptDialogForm&) {}); // the first paint
        script.then([&](OptionDialog&, OptDialogForm& form) {
            OptEngineForm* page = enginePage(form);
            ASSERT_NE(page, nullptr);
            opened = page->openMenu(OptEngineForm::kMidiOutMenuId) && page->menu()->isOpen();
            ASSERT_TRUE(press(c.key));
        });
        script.then([](OptionDialog&, OptDialogForm&) {}); // the key's way through the server
        script.then([&](OptionDialog& dialog, OptDialogForm& form) {
            stillOpen = true;
            menuClosed = !enginePage(form)->menu()->isOpen();
            keepScreenshot(windowOf(dialog), std::string("x11_options_") + c.key + "_menu.png");
            ASSERT_TRUE(press("Escape"));
        });
        script.then([](OptionDialog&, OptDialogForm&) {});
        script.then([&](OptionDialog&, OptDialogForm& form) {
            // After Return the menu was still open: that Escape closed it,
            // and the next one closes the options.
            if (!c.menuCloses && !enginePage(form)->menu()->isOpen()) {
                ASSERT_TRUE(press("Escape"));
                return;
            }
            escapeIgnored = true;
            form.finish(0);
        });
        script.then([](OptionDialog&, OptDialogForm&) {});
        script.then([&](OptionDialog&, OptDialogForm& form) {
            escapeIgnored = true;
            form.finish(0);
        });
        manager->showOptions();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(stillOpen) << "the key closed the options with the menu";
        EXPECT_EQ(menuClosed, c.menuCloses);
        EXPECT_FALSE(escapeIgnored) << "Escape with no menu open closes the options";
    }
}

// Return from the X server closes the options and the instrument options
// as their Close buttons do.
template <class FormType>
void expectReturnCloses(platform::x11::X11Backend& backend, const std::function<void()>& open)
{
    apptest::OptionDialogScript<FormType> script;
    script.then([](OptionDialog&, FormType&) {}); // the first paint
    script.then([&](OptionDialog&, FormType&) {
        ASSERT_TRUE(backend.synthesizeKey("Return", true) && backend.synthesizeKey("Return", false));
    });
    script.then([](OptionDialog&, FormType&) {}); // the key's way through the server
    script.then([&](OptionDialog&, FormType& form) {
        ADD_FAILURE() << "Return did not close the dialog";
        form.finish(0);
    });
    open();
    EXPECT_FALSE(script.done());
}

TEST_F(X11OptionDialogsTest, ReturnClosesTheOptionsAndTheInstrumentOptions)
{
    ASSERT_NO_FATAL_FAILURE(makeInstrument());
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.idxCurOptionPane = 1;
    expectReturnCloses<OptDialogForm>(backend, [&] { manager->showOptions(); });
    expectReturnCloses<InstPropertiesDialogForm>(backend, [&] { openInstrumentOptions(*manager, *engine, 0); });
}

// The audio page over a host with two devices: the user picks the other
// device from the device button's menu and closes the options with Escape
// from the X server. The button shows the new device, the set-up in force
// is the one stored for the next start, and the engine is given the
// device's rate as Close would give it.
TEST_F(X11OptionDialogsTest, ADeviceChosenOnTheAudioPageIsStoredWhenEscapeClosesTheOptions)
{
    platform::registry::closeStore();
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    QV::AB::RegistryConfigurationStore store;
    zt::FakeDeviceHost fake;
    fake.addDevice("Alpha");
    fake.addDevice("Beta");
    ASSERT_TRUE(fake.start(0, &store));
    ASSERT_TRUE(fake.host->useDevice(fake.device("Alpha")));
    fake.host->saveConfiguration();
    FormManagerHooks hooks;
    hooks.audioInterface = [&] { return fake.host.get(); };
    hooks.audioConfiguration = &store;
    int32_t rateChecks = 0;
    hooks.checkSampleRate = [&] { ++rateChecks; };
    manager = std::make_unique<ZantrelFormManager>(hooks, makeStandInPanels);
    ASSERT_NO_FATAL_FAILURE(showWindow());
    gPreferences.idxCurOptionPane = 7;
    using Audio = QV::AB::ImpQSASoundCardForm;
    std::string chosen;
    int32_t deviceInk = -1;
    auto escape = [&] { return backend.synthesizeKey("Escape", true) && backend.synthesizeKey("Escape", false); };
    apptest::OptionDialogScript<OptDialogForm> script;
    script.then([](OptionDialog&, OptDialogForm&) {}); // the first paint
    script.then([&](OptionDialog&, OptDialogForm& form) {
        auto* audio = dynamic_cast<OptAudioForm*>(form.page());
        auto* embedded = audio ? dynamic_cast<AudioConfigSubForm*>(audio->findControl(OptAudioForm::kSubFormId))
                               : nullptr;
        ASSERT_TRUE(embedded && embedded->page());
        Audio& page = *embedded->page();
        ASSERT_TRUE(page.openMenu(Audio::kDeviceMenuId));
        QV::QGL::PopupMenuControl& menu = *page.menu();
        for (int32_t i = 0; i < menu.childCount({}); ++i)
            if (menu.entryAt({i})->label == "Beta")
                menu.pick(0, i);
        chosen = page.text(Audio::kDeviceMenuId);
    });
    script.then([&](OptionDialog& dialog, OptDialogForm& form) {
        const std::string id = windowOf(dialog);
        auto* audio = dynamic_cast<OptAudioForm*>(form.page());
        auto* embedded = audio ? dynamic_cast<AudioConfigSubForm*>(audio->findControl(OptAudioForm::kSubFormId))
                               : nullptr;
        ASSERT_TRUE(embedded && embedded->page());
        // The device button's text, in the dialogs' white on the button.
        const QV::GP::Rect button = embedded->page()->toWindow(embedded->page()->control(Audio::kDeviceMenuId)->rect());
        deviceInk = pixelsOf(id, dialogcontrols::kTextColour & 0xFFFFFF, button.left, button.top, 60, button.height());
        keepScreenshot(id, "x11_options_audio_device.png");
        ASSERT_TRUE(escape());
    });
    script.then([](OptionDialog&, OptDialogForm&) {}); // the key's way through the server
    script.then([&](OptionDialog&, OptDialogForm& form) {
        ADD_FAILURE() << "Escape did not close the options";
        form.finish(0);
    });
    manager->showOptions();
    EXPECT_FALSE(script.done());
    EXPECT_EQ(chosen, "Beta");
    EXPECT_GT(deviceInk, 8) << "the button shows the chosen device";
    EXPECT_EQ(fake.host->getDeviceName(), "Beta");
    std::string stored;
    QV::GP::readRegistryString(QV::AB::kStoredAudioDevice, "", stored, 0);
    EXPECT_EQ(stored, "Fake Beta") << "the next start opens the chosen device";
    EXPECT_EQ(rateChecks, 1) << "the engine takes the rate of the device in force";
    frame.reset();
    manager.reset();
    fake.stop();
    QV::GP::closeRegistry();
    platform::registry::closeStore();
}

// The audio setup dialog the program opens over the main window at its
// first start: after another device is picked, Return from the X server
// closes it as OK does and stores the device, Escape as Cancel does and
// brings the stored one back.
TEST_F(X11OptionDialogsTest, ReturnInTheAudioSetupIsOkAndEscapeIsCancel)
{
    platform::registry::closeStore();
    ASSERT_TRUE(QV::GP::openRegistry("Zantrel 5", "Zantrel 5"));
    QV::AB::RegistryConfigurationStore store;
    zt::FakeDeviceHost fake;
    fake.addDevice("Alpha");
    fake.addDevice("Beta");
    ASSERT_TRUE(fake.start(0, &store));
    ASSERT_NO_FATAL_FAILURE(showWindow());
    using Audio = QV::AB::ImpQSASoundCardForm;
    struct Case {
        const char* key;
        int32_t result;
        const char* stored;
    };
    for (const Case& c : {Case{"Return", 1, "Fake Beta"}, Case{"Escape", 0, "Fake Alpha"}}) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(fake.host->useDevice(fake.device("Alpha")));
        fake.host->saveConfiguration();
        std::string chosen;
        apptest::DialogScript<QV::AB::ImpQSASetupDialog> script;
        script.then([](QV::AB::ImpQSASetupDialog&) {}); // the first paint
        script.then([&](QV::AB::ImpQSASetupDialog& dialog) {
            Audio& page = *dialog.form().audioPage();
            ASSERT_TRUE(page.openMenu(Audio::kDeviceMenuId));
            QV::QGL::PopupMenuControl& menu = *page.menu();
            for (int32_t i = 0; i < menu.childCount({}); ++i)
                if (menu.entryAt({i})->label == "Beta")
                    menu.pick(0, i);
            chosen = page.text(Audio::kDeviceMenuId);
            ASSERT_TRUE(backend.synthesizeKey(c.key, true) && backend.synthesizeKey(c.key, false));
        });
        script.then([](QV::AB::ImpQSASetupDialog&) {}); // the key's way through the server
        script.then([&](QV::AB::ImpQSASetupDialog& dialog) {
            ADD_FAILURE() << "the key did not close the dialog";
            dialog.close();
        });
        const int32_t result = QV::AB::runSetupDialog(*fake.host, &store, &resources, frame.get(), std::string(),
                                                      QV::AB::kSetupNoRouting);
        EXPECT_FALSE(script.done());
        EXPECT_EQ(chosen, "Beta");
        EXPECT_EQ(result, c.result);
        std::string stored;
        QV::GP::readRegistryString(QV::AB::kStoredAudioDevice, "", stored, 0);
        EXPECT_EQ(stored, c.stored);
    }
    frame.reset();
    manager.reset();
    fake.stop();
    QV::GP::closeRegistry();
    platform::registry::closeStore();
}

// The "Enter Name" dialog of a module over the main window, as a user
// who types at once: the letters replace the current name without a click
// into the field and Return renames as OK does; Escape closes it in one
// press with the name unchanged.
TEST_F(X11OptionDialogsTest, TheModuleNameIsTypedAtOnceAndReturnTakesIt)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(showWindow());
    struct Case {
        const char* keys[2];
        bool renamed;
    };
    for (const Case& c : {Case{{"type --delay 5 Lowpass", "key Return"}, true}, Case{{"key Escape", nullptr}, false}}) {
        SCOPED_TRACE(c.keys[0]);
        bool leftOpen = false;
        apptest::DialogScript<ResourceFormDialog> script;
        script.then([](ResourceFormDialog&) {}); // the first paint
        script.then([&](ResourceFormDialog& dialog) {
            // Over the dialog's caption line, away from its field and buttons.
            const QV::GP::Rect r = dialog.form().toWindow(dialog.form().findControl(ModNameDialog::kCaptionId)->rect());
            const QV::UIA::Point point = dialog.content()->clientToScreen({r.left + 2, (r.top + r.bottom) / 2});
            run("xdotool mousemove " + std::to_string(point.x) + " " + std::to_string(point.y));
            for (const char* keys : c.keys)
                if (keys)
                    run(std::string("xdotool ") + keys);
        });
        const auto began = std::chrono::steady_clock::now();
        std::function<void(ResourceFormDialog&)> untilClosed = [&](ResourceFormDialog& dialog) {
            if (std::chrono::steady_clock::now() - began < std::chrono::seconds(10)) {
                script.then(untilClosed);
                return;
            }
            leftOpen = true;
            dialog.finish(ModNameDialog::kCancel);
        };
        script.then(untilClosed);
        std::string name = "unchanged";
        EXPECT_EQ(askModuleName(&resources, frame.get(), "Filter 1", name), c.renamed);
        EXPECT_FALSE(leftOpen) << "the keys closed the dialog";
        EXPECT_EQ(name, c.renamed ? "Lowpass" : "unchanged");
    }
}

// The script password dialog over the main window, as a user who types at
// once: the password goes into its field without a click, and Return is OK
// (in set mode, the first Return goes on to the retyped field).
TEST_F(X11OptionDialogsTest, ThePasswordIsTypedAtOnceAndReturnTakesIt)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    ASSERT_NO_FATAL_FAILURE(showWindow());
    struct Case {
        PasswordDialog::Mode mode;
        std::vector<const char*> keys;
    };
    const Case cases[] = {
        {PasswordDialog::Mode::enter, {"type --delay 5 tiger1", "key Return"}},
        {PasswordDialog::Mode::set, {"type --delay 5 tiger1", "key Return", "type --delay 5 tiger1", "key Return"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode == PasswordDialog::Mode::set ? "set" : "enter");
        bool leftOpen = false;
        apptest::DialogScript<ResourceFormDialog> script;
        script.then([](ResourceFormDialog&) {}); // the first paint
        script.then([&](ResourceFormDialog& dialog) {
            const QV::GP::Rect r =
                dialog.form().toWindow(dialog.form().findControl(PasswordDialog::kPasswordCaptionId)->rect());
            const QV::UIA::Point point = dialog.content()->clientToScreen({r.left + 2, (r.top + r.bottom) / 2});
            run("xdotool mousemove " + std::to_string(point.x) + " " + std::to_string(point.y));
            for (const char* keys : c.keys)
                run(std::string("xdotool ") + keys);
        });
        const auto began = std::chrono::steady_clock::now();
        std::function<void(ResourceFormDialog&)> untilClosed = [&](ResourceFormDialog& dialog) {
            if (std::chrono::steady_clock::now() - began < std::chrono::seconds(10)) {
                script.then(untilClosed);
                return;
            }
            leftOpen = true;
            dialog.finish(PasswordDialog::kCancel);
        };
        script.then(untilClosed);
        std::string password;
        EXPECT_TRUE(askScriptPassword(&resources, frame.get(), c.mode, password));
        EXPECT_FALSE(leftOpen) << "Return left the dialog open";
        EXPECT_EQ(password, "tiger1");
    }
}

// The batch import dialog over the main window: Return from the X server
// is its Convert, Escape its Cancel.
TEST_F(X11OptionDialogsTest, ReturnInTheBatchImportIsConvertAndEscapeIsCancel)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    struct Case {
        const char* key;
        int32_t result;
    };
    for (const Case& c : {Case{"Return", BatchFoldersDialog::kConvert}, Case{"Escape", BatchFoldersDialog::kCancel}}) {
        SCOPED_TRACE(c.key);
        BatchImportDialog dialog(&resources);
        apptest::DialogScript<ResourceFormDialog> script;
        script.then([](ResourceFormDialog&) {}); // the first paint
        script.then([&](ResourceFormDialog&) {
            ASSERT_TRUE(backend.synthesizeKey(c.key, true) && backend.synthesizeKey(c.key, false));
        });
        script.then([](ResourceFormDialog&) {}); // the key's way through the server
        script.then([&](ResourceFormDialog& shown) {
            ADD_FAILURE() << "the key did not close the dialog";
            shown.finish(-1);
        });
        ASSERT_TRUE(dialog.runModal(frame.get(), "Batch Import", true));
        EXPECT_FALSE(script.done());
        EXPECT_EQ(dialog.result(), c.result);
    }
}

// Runs one step on the about dialog once it has painted.
class AboutOverTheWindowScript : public QV::UIA::EventTarget {
public:
    explicit AboutOverTheWindowScript(std::function<void(ZantrelAboutDialog&)> step, int after = 2)
        : step_(std::move(step)), after_(after)
    {
        node_ = QV::UIA::startTimer(this, 100);
    }
    ~AboutOverTheWindowScript() override { QV::UIA::cancelTimer(this, node_); }
    bool handleEvent(int32_t code, intptr_t) override
    {
        ZantrelAboutDialog* dialog = ZantrelAboutDialog::running();
        if (code == QV::UIA::kTimerTickEvent && dialog && dialog->content() && step_ && ++ticks_ > after_)
            std::exchange(step_, nullptr)(*dialog);
        return code == QV::UIA::kTimerTickEvent;
    }
    bool done() const { return !step_; }

private:
    QV::UIA::TimerNode* node_ = nullptr;
    std::function<void(ZantrelAboutDialog&)> step_;
    int after_ = 2;
    int ticks_ = 0;
};

// Return from the X server closes the about dialog as its OK button does,
// as it closes the program's other dialogs.
TEST_F(X11OptionDialogsTest, ReturnClosesTheAboutDialog)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    AboutOverTheWindowScript press([&](ZantrelAboutDialog&) {
        ASSERT_TRUE(backend.synthesizeKey("Return", true) && backend.synthesizeKey("Return", false));
    });
    // Some ticks later, for the key's way through the server.
    bool stillOpen = false;
    AboutOverTheWindowScript check(
        [&](ZantrelAboutDialog& dialog) {
            stillOpen = true;
            dialog.close();
        },
        8);
    manager->showAbout();
    EXPECT_TRUE(press.done());
    EXPECT_FALSE(stillOpen) << "Return left the about dialog open";
}

// The help menu's about command with the import library loaded: the
// library's line shows its file version, drawn in the line's place.
TEST_F(X11OptionDialogsTest, TheAboutDialogShowsTheImportLibrarysVersion)
{
    setSampleImportLibraryPath(MORVEX64_LIBRARY_PATH);
    LoadSampleImportLibrary();
    ASSERT_NE(sampleImportEntryPoint(), nullptr) << MORVEX64_LIBRARY_PATH;
    ASSERT_NO_FATAL_FAILURE(showWindow());
    std::string line;
    int32_t lineInk = -1, emptyLineInk = -1;
    AboutOverTheWindowScript script([&](ZantrelAboutDialog& dialog) {
        ZantrelAboutForm& form = dialog.form();
        line = form.text(ZantrelAboutForm::kImportLibraryVersionId);
        const std::string id = windowOf(dialog);
        const QV::GP::Rect r = form.toWindow(form.findControl(ZantrelAboutForm::kImportLibraryVersionId)->rect());
        const uint32_t text = dialogcontrols::kTextColour & 0xFFFFFF;
        lineInk = pixelsOf(id, text, r.left, r.top, r.width(), r.height());
        // The same height below the last line holds no text.
        emptyLineInk = pixelsOf(id, text, r.left, r.bottom + 4, r.width(), r.height());
        keepScreenshot(id, "x11_about_dialog.png");
        dialog.close();
    });
    manager->showAbout();
    UnloadSampleImportLibrary();
    setSampleImportLibraryPath("");
    EXPECT_TRUE(script.done());
    EXPECT_EQ(line, MORVEX64_FILE_VERSION);
    EXPECT_GT(lineInk, 5) << "the version is drawn";
    EXPECT_EQ(emptyLineInk, 0);
}

// A load's progress over the main window in the phase that advises to resave
// an old instrument: the advice, wider than the dialog, shows whole on the
// status line's two lines, and the bar row below it is left clear. A long
// sample path on the bar and in the list keeps its file name in view.
TEST_F(X11OptionDialogsTest, TheProgressDialogShowsALongMessageWholeOnTwoLines)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    ZantrelEngineDialogs dialogs;
    dialogs.setResourceManager(&resources);
    dialogs.setParentWindow(frame.get());
    struct Run {
        std::atomic<bool> shown{false};
        QV::GP::Event checked;
    } run;
    ASSERT_TRUE(run.checked.create());
    const BEngineDialogs::ProgressTask task = [](QGLProgressDialogFrontend& frontend, void* context) {
        auto& r = *static_cast<Run*>(context);
        frontend.setPhase(3);
        const float half = 0.5f;
        const char* name = "/samples/A very long folder name for the accordions of the bank/Accordion C4.wav";
        frontend.setBars(&half, &name, 1);
        frontend.addLine("/samples/A very long folder name for the accordions of the bank/Accordion C4.wav");
        r.shown.store(true);
        r.checked.wait();
    };
    std::string status;
    int32_t lines = 0, widest = 0, room = 0, firstInk = -1, secondInk = -1, barFrameInk = -1;
    struct Checker : QV::UIA::EventTarget {
        std::function<bool()> step;
        bool handleEvent(int32_t code, intptr_t) override { return code == QV::UIA::kTimerTickEvent && step && step(); }
    } checker;
    int32_t ticks = 0;
    bool checkedOnce = false;
    checker.step = [&] {
        EngineProgressDialog* dialog = EngineProgressDialog::running();
        if (checkedOnce || !dialog || !run.shown.load() || ++ticks < 4)
            return false;
        checkedOnce = true;
        QV::QGL::Form& form = dialog->form();
        auto* label = dynamic_cast<QV::QGL::LabelControl*>(form.findControl(EngineProgressDialog::kStatusId));
        if (label) {
            status = label->text();
            room = label->rect().width();
            std::size_t start = 0;
            for (;;) {
                const std::size_t end = std::min(status.find('\n', start), status.size());
                ++lines;
                widest = std::max(widest, label->textWidth(status.substr(start, end - start)));
                if (end == status.size())
                    break;
                start = end + 1;
            }
            const std::string id = windowOf(*dialog);
            const QV::GP::Rect r = form.toWindow(label->rect());
            const int32_t line = label->lineHeight();
            const int32_t top = r.top + (r.height() - 2 * line) / 2;
            const uint32_t ink = label->textColour() & 0xFFFFFF;
            firstInk = pixelsOf(id, ink, r.left, top, r.width(), line);
            secondInk = pixelsOf(id, ink, r.left, top + line, r.width(), line);
            const QV::GP::Rect bar = form.toWindow(form.findControl(EngineProgressDialog::kBarFrameIds[0])->rect());
            barFrameInk = pixelsOf(id, ink, bar.left, bar.top, bar.width(), 2);
            keepScreenshot(id, "x11_progress_long_message.png");
        }
        run.checked.set();
        return true;
    };
    QV::UIA::TimerNode* node = QV::UIA::startTimer(&checker, 40);
    dialogs.runWithProgress(task, &run, "Progress");
    QV::UIA::cancelTimer(&checker, node);
    ASSERT_TRUE(checkedOnce);
    std::string joined = status;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(joined, "...Please resave the currently loaded patch to speed up loading times...");
    EXPECT_EQ(lines, 2) << status;
    EXPECT_LE(widest, room) << status;
    EXPECT_GT(firstInk, 20);
    EXPECT_GT(secondInk, 3) << "the second line is drawn";
    EXPECT_EQ(barFrameInk, 0) << "the text stays above the first bar row";
}

// The missing-samples dialog over the main window while a search runs: its
// status bar bounces its busy block, so a long search shows that it is at
// work, until Cancel ends it. Kept as
// build/artefacts/x11_missing_samples_search.png.
TEST_F(X11OptionDialogsTest, TheMissingSamplesSearchBouncesItsBusyBarUntilCancelled)
{
    ASSERT_NO_FATAL_FAILURE(showWindow());
    // A desktop search that holds its first query until it is let go.
    class HeldDesktopSearch : public DesktopFileSearch {
    public:
        bool available() override { return true; }
        std::vector<BPath> filesNamed(const std::string&) override
        {
            std::unique_lock lock(mutex);
            asked = true;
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
            return asked;
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool released = false;
    } desktop;
    zt::TempDir temp;
    SER::UnresolvedFileSet missing;
    missing.insert({diskPath(temp / "old" / "a.wav"), BPath(), SER::kNoTime, SER::kFileMissing});
    const auto press = [](MissingSamplesDialog& dialog, int32_t id) {
        const QV::GP::Rect r = dialog.form().control(id)->rect();
        qgl_test::click(dialog.formManager(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    bool busy = false;
    int32_t firstPosition = -1, laterPosition = -1, blockInk = -1, blockArea = 0, ticks = 0;
    apptest::MissingDialogScript script;
    script.then([&](MissingSamplesDialog& dialog) {
        dialog.form().setSources(nullptr, &desktop);
        press(dialog, MissingSamplesDialogForm::kDesktopSearchId);
    });
    script.when([&](MissingSamplesDialog&) { return desktop.wasAsked() && ++ticks > 6; },
                [&](MissingSamplesDialog& dialog) {
                    auto* bar = dynamic_cast<ProgressBar*>(dialog.form().control(MissingSamplesDialogForm::kStatusId));
                    if (!bar)
                        return;
                    busy = bar->isBusy();
                    firstPosition = bar->busyPosition();
                });
    script.when([&](MissingSamplesDialog&) { return ++ticks > 12; },
                [&](MissingSamplesDialog& dialog) {
                    auto* bar = dynamic_cast<ProgressBar*>(dialog.form().control(MissingSamplesDialogForm::kStatusId));
                    if (bar) {
                        laterPosition = bar->busyPosition();
                        // The block's fill on the screen, wherever it is now.
                        const std::string id = windowOf(dialog);
                        const QV::GP::Rect r = dialog.form().toWindow(bar->rect());
                        blockArea = bar->barWidth() * r.height();
                        blockInk = pixelsOf(id, MissingSamplesDialogForm::kStatusColour & 0xFFFFFF, r.left, r.top,
                                            r.width(), r.height());
                        keepScreenshot(id, "x11_missing_samples_search.png");
                    }
                    press(dialog, MissingSamplesDialogForm::kCancelSearchId);
                    desktop.release();
                });
    script.when([](MissingSamplesDialog& dialog) { return !dialog.form().searching(); },
                [](MissingSamplesDialog& dialog) { dialog.form().finish(MissingSamplesDialogForm::kSkipMissing); });
    const int32_t result = runMissingSamplesDialog(&resources, frame.get(), diskPath(temp.path()), missing, nullptr);
    desktop.release();
    MissingSamplesDialogForm::forgetRememberedSearch();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(busy) << "the status bar shows the search at work";
    EXPECT_NE(laterPosition, firstPosition) << "its block moves";
    EXPECT_GT(blockArea, 0);
    EXPECT_GT(blockInk, blockArea / 2) << "the block is drawn";
}
// While the user picks the folder of files found twice, only the list
// answers: the buttons and check boxes below it show as disabled, and a
// click on "Keep search mode ..." leaves its box as it was. "Search
// Database", enabled while the database is ready, stays disabled too for
// every tick of the question.
TEST_F(X11OptionDialogsTest, TheMissingSamplesAmbiguityShowsTheOtherControlsDisabled)
{
    class ReadyIndex : public MissingSampleIndex {
    public:
        bool ready() override { return true; }
        bool hasLocations() override { return true; }
        std::vector<BPath> itemsNamed(const BPath&, bool) override { return {}; }
    } ready;
    ASSERT_NO_FATAL_FAILURE(showWindow());
    zt::TempDir temp;
    for (const char* file : {"lib/one/a.wav", "lib/two/a.wav"}) {
        std::filesystem::create_directories((temp / file).parent_path());
        zt::writeFile(temp / file, std::string("RIFF"));
    }
    SER::UnresolvedFileSet missing;
    missing.insert({diskPath(temp / "old" / "a.wav"), BPath(), SER::kNoTime, SER::kFileMissing});
    apptest::ScriptedFileDialogs files;
    BPath lib = diskPath(temp / "lib");
    lib.markAsFolder();
    files.answer = {lib};
    setFileDialogBackEndFactory([&files] { return std::make_unique<apptest::ScriptedBackEnd>(files); });
    const auto press = [](MissingSamplesDialog& dialog, int32_t id) {
        const QV::GP::Rect r = dialog.form().control(id)->rect();
        qgl_test::click(dialog.formManager(), (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    // A point of the Abort button's plate, left of its caption.
    const auto abortPlate = [this](MissingSamplesDialog& dialog) {
        return screenPixel(windowOf(dialog), at(dialog.form(), MissingSamplesDialogForm::kAbortId, 4, 4));
    };
    const auto databasePlate = [this](MissingSamplesDialog& dialog) {
        return screenPixel(windowOf(dialog), at(dialog.form(), MissingSamplesDialogForm::kSearchDatabaseId, 4, 4));
    };
    std::string idlePlate, ambiguityPlate, idleDatabase, ambiguityDatabase;
    bool disabled = false, databaseIdle = false, databaseAsked = true;
    int32_t keepShown = -1, ticks = 0;
    apptest::MissingDialogScript script;
    script.when([&](MissingSamplesDialog&) { return ++ticks > 1; },
                [&](MissingSamplesDialog& dialog) { dialog.form().setSources(&ready, nullptr); });
    script.when([&](MissingSamplesDialog&) { return ++ticks > 3; },
                [&](MissingSamplesDialog& dialog) {
                    idlePlate = abortPlate(dialog);
                    idleDatabase = databasePlate(dialog);
                    databaseIdle = dialog.form().control(MissingSamplesDialogForm::kSearchDatabaseId)->isEnabled();
                    press(dialog, MissingSamplesDialogForm::kDuplicatesId);
                    press(dialog, MissingSamplesDialogForm::kBrowseFolderId);
                });
    script.when([](MissingSamplesDialog& dialog) { return dialog.form().inAmbiguity(); },
                [&](MissingSamplesDialog& dialog) {
                    MissingSamplesDialogForm& form = dialog.form();
                    press(dialog, MissingSamplesDialogForm::kKeepSearchModeId);
                    keepShown = static_cast<QV::QGL::SwitchControl*>(
                                    form.control(MissingSamplesDialogForm::kKeepSearchModeId))
                                    ->value();
                    disabled = !form.control(MissingSamplesDialogForm::kAbortId)->isEnabled()
                        && form.control(MissingSamplesDialogForm::kAbortId)->isVisible();
                });
    script.when([&](MissingSamplesDialog&) { return ++ticks > 8; },
                [&](MissingSamplesDialog& dialog) {
                    ambiguityPlate = abortPlate(dialog);
                    ambiguityDatabase = databasePlate(dialog);
                    databaseAsked = dialog.form().control(MissingSamplesDialogForm::kSearchDatabaseId)->isEnabled();
                    keepScreenshot(windowOf(dialog), "x11_missing_samples_ambiguity.png");
                    static_cast<QV::QGL::ListControl*>(dialog.form().control(MissingSamplesDialogForm::kListId))
                        ->selectRow(0);
                });
    const int32_t result = runMissingSamplesDialog(&resources, frame.get(), diskPath(temp.path()), missing, nullptr);
    setFileDialogBackEndFactory(nullptr);
    MissingSamplesDialogForm::forgetRememberedSearch();
    EXPECT_EQ(result, 3) << "the folder picked in the list found the file";
    EXPECT_TRUE(disabled) << "Abort stays in view, disabled";
    EXPECT_EQ(keepShown, 0) << "the click changed nothing";
    ASSERT_FALSE(idlePlate.empty());
    EXPECT_NE(ambiguityPlate, idlePlate) << "the disabled button looks disabled";
    EXPECT_TRUE(databaseIdle) << "a ready database enables Search Database";
    EXPECT_FALSE(databaseAsked) << "the ticks of the question leave it disabled";
    ASSERT_FALSE(idleDatabase.empty());
    EXPECT_NE(ambiguityDatabase, idleDatabase) << "and it looks disabled";
}
} // namespace
