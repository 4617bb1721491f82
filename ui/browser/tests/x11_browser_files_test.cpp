// The files tab in a real main window on a private Xvfb server, selected
// as the stored tab: its tree shows the stored folder selected, its list
// that folder's files, with a row selected; the upper separator sits at its
// stored share of the tab's height. The back buffer and xwd read the same
// pixels. The window is kept as build/artefacts/browser_files.png. Its
// "Batch Import" converts the SFZ instrument of a sub-folder into the
// folders its dialog names (build/artefacts/browser_files_batch_import.png),
// numbered beside the user's instrument of its name there;
// under the program's progress window it shows its bar, cancel button and
// the source in its items list while it converts
// (build/artefacts/browser_files_batch_import_progress.png).
// With the lower separator restored near the tab's bottom, the instrument
// navigator keeps the room for its first row: an instrument named with
// underscores shows them (build/artefacts/browser_files_navigator.png).
// At the window's first-start height, with the stored separators at their
// defaults and an instrument beyond slot 16 (the page buttons shown), the
// navigator still shows its first row whole, its M cell not cut by the
// scroll bar (build/artefacts/browser_files_navigator_pages.png). At a new
// user's separators the navigator shows four whole rows and a thumb for the
// rest, the tree and the list keeping theirs
// (build/artefacts/browser_files_navigator_new_user.png). A folder
// made after the tree read its parent opens on a double-click on its row
// (build/artefacts/browser_files_new_folder.png). A folder collapsed around
// the shown one lists its own rows (build/artefacts/browser_files_collapse.png);
// the shown folder renamed outside, a refresh shows the one above it
// (build/artefacts/browser_files_gone_folder.png). A batch import the user
// cancels in its progress window asks the import library's question in the
// program's message box over the window, and takes the answer
// (build/artefacts/browser_files_cancel_question_Yes.png, ..._No.png).
#include "ui/browser/browser_view_files.h"

#include "ui/browser/browser_container.h"
#include "ui/browser/instrument_navigator.h"
#include "ui/browser/browser_preview.h"

#include "app/batch_dialogs.h"
#include "app/engine_dialogs.h"
#include "app/import_library_dialogs.h"
#include "app/module.h"
#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"
#include "app/program/program_panels.h"
#include "app/tests/dialog_script.h"
#include "ui/browser/tests/x11_browser_window_test.h"
#include "ui/toolkit/tests/toolkit_window_support.h"

#include "engine/import/sample_import_library.h"

#include "engine/base/gui_calls.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/render/engine_block_neighbours.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/settings/preferences.h"

#include "ui/controls/button_menu.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/controls/file_list.h"
#include "ui/controls/file_tree.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/message_box_dialog.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/truetype_font.h"
#include "varave/gp/volumes.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace {

// The tree's selected row and the lists' selected row.
constexpr uint32_t kTreeSelection = 0xFF3874D8u;

std::string rgbText(uint32_t colour) { return std::to_string(colour & 0xFFFFFF) + "\n"; }

// The program's main window over an engine, its browser on the files tab
// as the stored preferences give it. A test sets the preferences and the
// engine's instruments up before it opens the window.
class X11BrowserFilesTest : public browsertest::X11BrowserWindowTest {
protected:
    void SetUp() override
    {
        X11BrowserWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(makeEngine());
    }
    void TearDown() override
    {
        // The window goes before what it shows: the volumes and the import
        // library here, the queue and the engine with the base.
        closeWindow();
        if (volumes)
            QV::GP::exitVolumes();
        if (importLibrary) {
            UnloadSampleImportLibrary();
            setSampleImportLibraryPath("");
        }
        X11BrowserWindowTest::TearDown();
    }
    // The GUI thread's queue, on which the browser's job thread ends a
    // fill, and the disk volumes the tree shows.
    void startQueueAndVolumes()
    {
        ASSERT_NO_FATAL_FAILURE(startGuiQueue());
        ASSERT_TRUE(QV::GP::initVolumes());
        volumes = true;
    }
    void loadImportLibrary()
    {
        setSampleImportLibraryPath(MORVEX64_LIBRARY_PATH);
        LoadSampleImportLibrary();
        importLibrary = true;
        ASSERT_NE(sampleImportEntryPoint(), nullptr) << MORVEX64_LIBRARY_PATH;
    }
    // A short tone in `folder`, which the files tab is to show at first:
    // its folder stored as the tab's last one, the info pane hidden.
    void storeFolderWithTone(const std::filesystem::path& folder)
    {
        ASSERT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + (folder / "tone.wav").string() +
                                 "' synth 0.05 sine 440")
                      .exitCode,
                  0);
        gPreferences.lastBrowserView = BrowserContainerForm::kFiles;
        gPreferences.idxLastBrowserPathFiles = 0;
        gPreferences.lastBrowserPathFiles[0] = diskFolderPath(folder);
        gPreferences.browserViewFiles_InfoVisible = false;
    }
    // Opens the window on the engine and finds the browser's files tab.
    void openFilesTab()
    {
        ASSERT_NO_FATAL_FAILURE(openBrowser());
        view = dynamic_cast<BrowserViewFiles*>(container->view(BrowserContainerForm::kFiles));
        ASSERT_NE(view, nullptr);
    }
    // Runs the window, and what the browser's job thread hands the GUI
    // thread, until the tab's list has filled with that many rows.
    void waitForList(int32_t rows)
    {
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
            if (InvokeInGuiThread* queue = guiThreadQueue())
                queue->queue().runAll();
            return !view->isBusy() && view->list()->rowCount() == rows;
        })) << "the tab's list fills with its rows";
    }

    BrowserViewFiles* view = nullptr;

private:
    bool volumes = false;
    bool importLibrary = false;
};

TEST_F(X11BrowserFilesTest, TheFilesTabShowsItsTreeAndListInTheMainWindow)
{
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    ASSERT_NO_FATAL_FAILURE(loadImportLibrary());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib / "Sub");
    zt::writeFile(lib / "Sub" / "lead.sfz", std::string("<region> sample=../tone.wav lokey=40 hikey=70\n"));
    const std::filesystem::path converted = temp / "Converted";
    std::filesystem::create_directories(converted);
    gPreferences.mxDestProgramPath = diskFolderPath(converted);
    gPreferences.mxDestSamplePath = diskFolderPath(converted);
    zt::writeFile(lib / "piano.zqi", std::string("instrument"));
    zt::writeFile(lib / "strings.zqi", std::string("instrument"));
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    gPreferences.browserViewFiles_Sep1PosY = 40;
    BProgram* instrument = engine->rack().createInstrument(0);
    ASSERT_NE(instrument, nullptr);
    instrument->name = "gy_jp_q";
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    EXPECT_EQ(container->currentTab(), BrowserContainerForm::kFiles);
    // The first fill ends on the GUI thread, from the browser's job thread.
    waitForList(5);
    ASSERT_FALSE(view->isBusy());
    ASSERT_EQ(view->list()->rowCount(), 5) << "\"..\", three files, one folder";
    view->list()->selectRow(2, false);
    FileTree& tree = *view->tree();
    ASSERT_NE(tree.selectedNode(), nullptr);
    EXPECT_EQ(tree.selectedNode()->text, "Lib");

    // The selected node's row, 20 pixels into it; the list's selected
    // row and, for contrast, the row above it.
    const int32_t treeRow = tree.rowOf(tree.selectedNode());
    const QV::GP::Rect treeClient = view->toWindow(tree.clientRect());
    const QV::UIA::Point treePoint{treeClient.right - 20,
                                   treeClient.top + tree.scrollOffset().y + treeRow * tree.rowHeight() + 3};
    FileList& list = *view->list();
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    const auto listPoint = [&](int32_t row) {
        return QV::UIA::Point{listClient.right - 20, listClient.top + list.headerHeight() + list.scrollOffset().y
                                                         + row * list.rowHeight() + list.rowHeight() / 2};
    };
    waitUntilShown(*manager, *frame, [&] { return treePoint; }, kTreeSelection);
    const uint32_t selectedRow = frame->backBuffer().at(listPoint(2).x, listPoint(2).y);
    const uint32_t plainRow = frame->backBuffer().at(listPoint(1).x, listPoint(1).y);
    EXPECT_EQ(frame->backBuffer().at(treePoint.x, treePoint.y), kTreeSelection);
    EXPECT_NE(selectedRow, plainRow) << "the selected row stands out";
    EXPECT_EQ(plainRow, FileList::kListColour) << "a plain row on the list's own colour";

    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    EXPECT_EQ(screenPixel(id, treePoint), rgbText(kTreeSelection));
    EXPECT_EQ(screenPixel(id, listPoint(2)), rgbText(selectedRow));
    EXPECT_EQ(screenPixel(id, listPoint(1)), rgbText(plainRow));

    // The upper separator at 40 % of the tab's height, its grip drawn.
    const QV::QGL::Control* separator = view->upperSeparator();
    ASSERT_NE(separator, nullptr);
    EXPECT_EQ(separator->rect().top, int32_t(float(view->height()) * 0.4f));
    const QV::GP::Rect grip = view->toWindow(separator->rect());
    const QV::UIA::Point middle{(grip.left + grip.right) / 2, (grip.top + grip.bottom) / 2};
    EXPECT_EQ(screenPixel(id, middle), rgbText(frame->backBuffer().at(middle.x, middle.y)));
    EXPECT_NE(frame->backBuffer().at(middle.x, middle.y), FileList::kListColour);
    keepScreenshot(id, "browser_files.png");

    // A real double-click on the folder row opens it: on the tab's next
    // tick the tree selects it and the list shows its (empty) contents.
    if (zt::haveProgram("xdotool")) {
        int32_t sub = -1;
        for (int32_t r = 0; r < list.rowCount(); ++r)
            if (list.cellText(r, 1) == "Sub")
                sub = r;
        ASSERT_GE(sub, 0);
        const QV::UIA::Point row = listPoint(sub);
        EXPECT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(row.x) + " " +
                      std::to_string(row.y) + " click --repeat 2 --delay 40 1")
                      .exitCode,
                  0);
        uia_test::pumpUntil(*session.application, backend, [&] {
            return tree.selectedNode() && tree.selectedNode()->text == "Sub" && list.rowCount() == 2;
        });
        ASSERT_NE(tree.selectedNode(), nullptr);
        EXPECT_EQ(tree.selectedNode()->text, "Sub");
        ASSERT_EQ(list.rowCount(), 2) << "\"..\" and the SFZ instrument";
        const int32_t subRow = tree.rowOf(tree.selectedNode());
        const QV::UIA::Point subPoint{treeClient.right - 20,
                                      treeClient.top + tree.scrollOffset().y + subRow * tree.rowHeight() + 3};
        waitUntilShown(*manager, *frame, [&] { return subPoint; }, kTreeSelection);
        EXPECT_EQ(screenPixel(id, subPoint), rgbText(kTreeSelection)) << "the opened folder's tree row";
        keepScreenshot(id, "browser_files_opened_folder.png");

        // The instrument's row selected, "Batch Import" clicked: its
        // dialog shows the destination, and Convert writes the
        // converted instrument there, numbered beside the user's own
        // instrument of its name, which stays.
        zt::writeFile(converted / "lead.zqi", std::string("the user's own lead"));
        list.selectRow(1, false);
        apptest::DialogScript<ResourceFormDialog> script;
        std::string shownFolder;
        script.then([](ResourceFormDialog&) {}); // the first paint
        script.then([&](ResourceFormDialog& dialog) {
            shownFolder = static_cast<BatchImportDialog&>(dialog).folderText(BatchImportDialog::kFirstFolderId);
            keepScreenshot(std::to_string(backend.nativeWindow(dialog.getHandle())),
                           "browser_files_batch_import.png");
            const QV::GP::Rect at = dialog.form().findControl(BatchImportDialog::kConvertId)->rect();
            qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        });
        const QV::GP::Rect button = view->toWindow(static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewFiles::kImport)->rect());
        EXPECT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string((button.left + button.right) / 2) +
                      " " + std::to_string((button.top + button.bottom) / 2) + " click 1")
                      .exitCode,
                  0);
        uia_test::pumpUntil(*session.application, backend,
                            [&] { return std::filesystem::exists(converted / "lead 1.zqi"); });
        EXPECT_TRUE(script.done()) << "the dialog was shown and answered";
        EXPECT_EQ(shownFolder, converted.string() + "/");
        EXPECT_TRUE(std::filesystem::is_regular_file(converted / "lead 1.zqi"));
        EXPECT_EQ(zt::readTextFile(converted / "lead.zqi"), "the user's own lead") << "replaced";
    }

    // The navigator shown with the lower separator stored 64 above the
    // tab's bottom, below the pane's: it still gets room for a row.
    gPreferences.browserViewFiles_InfoVisible = true;
    gPreferences.browserViewFiles_Sep2PosY = 100 - (64 * 100 + view->height() - 1) / view->height();
    view->restoreSeparators();
    view->arrangePanes();
    ASSERT_TRUE(view->isNavigatorVisible());
    auto* navigator = dynamic_cast<InstrumentNavigator*>(view->navigatorHost()->embeddedForm());
    ASSERT_NE(navigator, nullptr);
    navigator->refresh();
    InstNavList* rows = navigator->list();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), 1);
    ASSERT_EQ(rows->cellText(0, 0), "gy_jp_q");
    ASSERT_NE(rows->font(), nullptr);
    ASSERT_NE(rows->font()->trueType(), nullptr);
    QV::QGL::DETAIL::TrueTypeFont& face = *rows->font()->trueType();
    // The underscore between "gy" and "jp": the glyphs' pixels from the
    // baseline's next row to the row's end, read at its middle third.
    const QV::GP::Rect rowsClient = navigator->toWindow(rows->clientRect());
    const int32_t rowTop = rowsClient.top + rows->headerHeight() + rows->scrollOffset().y;
    const int32_t textLeft = rowsClient.left + 2;
    const int32_t from = textLeft + face.textWidth("gy") + 1;
    const int32_t to = textLeft + face.textWidth("gy_") - 1;
    const int32_t below = rowTop + face.ascender() + 1;
    const int32_t band = std::min(rowTop + rows->rowHeight(), rowsClient.bottom) - below;
    ASSERT_GT(to, from);
    const QV::UIA::Point ground{rowsClient.right - 40, below};
    waitUntilShown(*manager, *frame, [&] { return ground; }, List2ControlEx::kListColour);
    EXPECT_GE(rowsClient.bottom - rowTop, rows->rowHeight()) << "the first row shows whole";
    ASSERT_GT(band, 0) << "the rows below the baseline show";
    const int32_t area = (to - from) * band;
    const int32_t plain = pixelsOf(id, List2ControlEx::kListColour & 0xFFFFFF, from, below, to - from, band);
    EXPECT_GE(area - plain, to - from) << "the underscore's pixels";
    keepScreenshot(id, "browser_files_navigator.png");
}

// A folder made after the tree read its parent: a real double-click on its
// list row opens it as it does the others, the tree's row for it selected
// (build/artefacts/browser_files_new_folder.png).
TEST_F(X11BrowserFilesTest, AFolderMadeAfterTheTreeReadItsParentOpensOnADoubleClick)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed (tools/install-deps installs it)";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib / "Sub");
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    waitForList(3);
    ASSERT_EQ(view->list()->rowCount(), 3) << "\"..\", the tone, the folder";
    FileTree& tree = *view->tree();
    QV::QGL::TreeNode* node = tree.selectedNode();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->text, "Lib");
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    const QV::GP::Rect treeClient = view->toWindow(tree.clientRect());
    const auto treeRow = [&](const QV::QGL::TreeNode* n, int32_t x) {
        return QV::UIA::Point{x, treeClient.top + tree.contentInsets()[1] + tree.scrollOffset().y
                                     + tree.rowOf(n) * tree.rowHeight() + tree.rowHeight() / 2};
    };
    FileList& list = *view->list();
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    const auto doubleClickRow = [&](const std::string& name) {
        int32_t at = -1;
        for (int32_t r = 0; r < list.rowCount(); ++r)
            if (list.cellText(r, 1) == name)
                at = r;
        ASSERT_GE(at, 0) << name;
        const QV::UIA::Point row{listClient.left + 40, listClient.top + list.headerHeight() + list.scrollOffset().y
                                                           + at * list.rowHeight() + list.rowHeight() / 2};
        EXPECT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(row.x) + " " + std::to_string(row.y)
                      + " click --repeat 2 --delay 40 1")
                      .exitCode,
                  0);
    };
    const auto waitForNode = [&](const std::string& name) {
        uia_test::pumpUntil(*session.application, backend,
                            [&] { return tree.selectedNode() && tree.selectedNode()->text == name; });
        ASSERT_NE(tree.selectedNode(), nullptr);
        ASSERT_EQ(tree.selectedNode()->text, name);
    };
    // The window shown, Lib's row selected; into Sub and back up: the tree
    // has read Lib's folders on the way.
    waitUntilShown(*manager, *frame, [&] { return treeRow(node, treeClient.right - 20); }, kTreeSelection);
    ASSERT_NO_FATAL_FAILURE(doubleClickRow("Sub"));
    ASSERT_NO_FATAL_FAILURE(waitForNode("Sub"));
    ASSERT_NO_FATAL_FAILURE(doubleClickRow(".."));
    ASSERT_NO_FATAL_FAILURE(waitForNode("Lib"));
    ASSERT_TRUE(BrowserViewFileBase::item(node)->filled);
    ASSERT_EQ(node->children.size(), 1u) << "Sub";

    std::filesystem::create_directories(lib / "Fresh");
    view->refillList(true);
    ASSERT_NO_FATAL_FAILURE(doubleClickRow("Fresh"));
    uia_test::pumpUntil(*session.application, backend,
                        [&] { return tree.selectedNode() && tree.selectedNode()->text == "Fresh"; });
    ASSERT_NE(tree.selectedNode(), nullptr);
    EXPECT_EQ(tree.selectedNode()->text, "Fresh");
    EXPECT_EQ(list.rowCount(), 1) << "the empty folder's \"..\" row";
    const QV::UIA::Point freshRow = treeRow(tree.selectedNode(), treeClient.right - 20);
    waitUntilShown(*manager, *frame, [&] { return freshRow; }, kTreeSelection);
    EXPECT_EQ(screenPixel(id, freshRow), rgbText(kTreeSelection)) << "the new folder's tree row, selected";
    const QV::UIA::Point libRow = treeRow(node, treeClient.right - 20);
    EXPECT_NE(screenPixel(id, libRow), rgbText(kTreeSelection)) << "and Lib's no longer";
    keepScreenshot(id, "browser_files_new_folder.png");
}

// A folder collapsed by a real click on its expander while a folder inside
// it is shown: the collapsed folder's row is lit, and the list shows that
// folder's rows, not those of the hidden one
// (build/artefacts/browser_files_collapse.png).
TEST_F(X11BrowserFilesTest, CollapsingAFolderAroundTheShownOneShowsTheCollapsedFoldersFiles)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    const std::filesystem::path deep = lib / "Sub" / "Deep";
    std::filesystem::create_directories(deep);
    zt::writeFile(lib / "bass.zqi", std::string("instrument"));
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(deep));
    gPreferences.showFilesBeforeFoldersInBrowser = true;
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileList& list = *view->list();
    FileTree& tree = *view->tree();
    waitForList(2);
    ASSERT_EQ(list.cellText(1, 1), "tone.wav");
    ASSERT_NE(tree.selectedNode(), nullptr);
    ASSERT_EQ(tree.selectedNode()->text, "Deep");
    QV::QGL::TreeNode* libNode = tree.selectedNode()->parent->parent;
    ASSERT_EQ(libNode->text, "Lib");
    int32_t depth = 0;
    for (const QV::QGL::TreeNode* n = libNode->parent; n && n != &tree.root(); n = n->parent)
        ++depth;
    const QV::GP::Rect treeClient = view->toWindow(tree.clientRect());
    const auto libPoint = [&](int32_t x) {
        return QV::UIA::Point{x, treeClient.top + tree.contentInsets()[1] + tree.scrollOffset().y
                                     + tree.rowOf(libNode) * tree.rowHeight() + tree.rowHeight() / 2};
    };
    const QV::UIA::Point expander = libPoint(treeClient.left + tree.contentInsets()[0] + tree.scrollOffset().x
                                             + depth * tree.indent() + tree.indent() / 2);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    waitUntilShown(*manager, *frame, [&] { return libPoint(treeClient.right - 20); }, FileTree::kListColour);
    ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(expander.x) + " "
                  + std::to_string(expander.y) + " click 1")
                  .exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [&] { return !libNode->expanded && list.rowCount() == 3; });
    ASSERT_FALSE(libNode->expanded) << "the press on the expander collapses Lib";
    EXPECT_EQ(tree.selectedNode(), libNode);
    ASSERT_EQ(list.rowCount(), 3) << "\"..\", Lib's instrument and its folder";
    EXPECT_EQ(list.cellText(1, 1), "bass.zqi");
    EXPECT_EQ(list.cellText(2, 1), "Sub");
    const QV::UIA::Point lit = libPoint(treeClient.right - 20);
    waitUntilShown(*manager, *frame, [&] { return lit; }, kTreeSelection);
    EXPECT_EQ(screenPixel(id, lit), rgbText(kTreeSelection)) << "Lib's row is lit";
    keepScreenshot(id, "browser_files_collapse.png");
}

// The shown folder renamed outside, then a real click on Refresh: the
// folder above it is lit and listed, with the folder's new name, and a
// double-click on ".." still leads up
// (build/artefacts/browser_files_gone_folder.png).
TEST_F(X11BrowserFilesTest, RefreshingAfterTheShownFolderWasRenamedShowsTheFolderAbove)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib / "Sub");
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib / "Sub"));
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileList& list = *view->list();
    FileTree& tree = *view->tree();
    waitForList(2);
    ASSERT_NE(tree.selectedNode(), nullptr);
    ASSERT_EQ(tree.selectedNode()->text, "Sub");
    std::filesystem::rename(lib / "Sub", lib / "Sub renamed");

    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    const auto at = [&](QV::UIA::Point p) {
        return "xdotool mousemove --window " + id + " " + std::to_string(p.x) + " " + std::to_string(p.y);
    };
    QV::QGL::Control* refresh = static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewFiles::kRefresh);
    ASSERT_NE(refresh, nullptr);
    const QV::GP::Rect button = view->toWindow(refresh->rect());
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    const QV::UIA::Point upRow{listClient.left + 40,
                               listClient.top + list.headerHeight() + list.scrollOffset().y + list.rowHeight() / 2};
    waitUntilShown(*manager, *frame, [&] { return upRow; }, FileList::kListColour);
    ASSERT_EQ(run(at({(button.left + button.right) / 2, (button.top + button.bottom) / 2}) + " click 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] {
        return tree.selectedNode() && tree.selectedNode()->text == "Lib" && list.rowCount() == 2;
    });
    ASSERT_NE(tree.selectedNode(), nullptr) << "a folder is lit";
    EXPECT_EQ(tree.selectedNode()->text, "Lib");
    ASSERT_EQ(list.rowCount(), 2) << "\"..\" and the renamed folder";
    EXPECT_EQ(list.cellText(1, 1), "Sub renamed");
    const QV::GP::Rect treeClient = view->toWindow(tree.clientRect());
    const auto treeRow = [&](const QV::QGL::TreeNode* n) {
        return QV::UIA::Point{treeClient.right - 20, treeClient.top + tree.contentInsets()[1] + tree.scrollOffset().y
                                                         + tree.rowOf(n) * tree.rowHeight() + tree.rowHeight() / 2};
    };
    // The row is found again at each look: the tree may still be filling
    // in what the refresh read, which moves the rows.
    const auto litRow = [&] {
        const QV::QGL::TreeNode* n = tree.selectedNode();
        return n ? treeRow(n) : QV::UIA::Point{0, 0};
    };
    waitUntilShown(*manager, *frame, litRow, kTreeSelection);
    ASSERT_NE(tree.selectedNode(), nullptr);
    EXPECT_EQ(tree.selectedNode()->text, "Lib");
    EXPECT_EQ(screenPixel(id, litRow()), rgbText(kTreeSelection)) << "Lib's row is lit";
    keepScreenshot(id, "browser_files_gone_folder.png");

    ASSERT_EQ(run(at(upRow) + " click --repeat 2 --delay 40 1").exitCode, 0);
    const std::string holder = temp.path().filename().string();
    uia_test::pumpUntil(*session.application, backend,
                        [&] { return tree.selectedNode() && tree.selectedNode()->text == holder; });
    ASSERT_NE(tree.selectedNode(), nullptr);
    EXPECT_EQ(tree.selectedNode()->text, holder) << "\"..\" leads up from Lib";
}

// A folder whose folders were removed outside after the tree drew its
// expander: a real click on the expander leaves no open "-" over nothing.
TEST_F(X11BrowserFilesTest, OpeningAFolderEmptiedOutsideDropsItsExpander)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib / "Sub" / "Inner");
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib / "Sub"));
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileTree& tree = *view->tree();
    waitForList(3);
    QV::QGL::TreeNode* sub = tree.selectedNode();
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->text, "Sub");
    ASSERT_TRUE(sub->hasExpander()) << "Sub shows its \"+\"";
    std::filesystem::remove(lib / "Sub" / "Inner");
    int32_t depth = 0;
    for (const QV::QGL::TreeNode* n = sub->parent; n && n != &tree.root(); n = n->parent)
        ++depth;
    const QV::GP::Rect treeClient = view->toWindow(tree.clientRect());
    // The middle of the expander's bar.
    const QV::UIA::Point bar{treeClient.left + tree.contentInsets()[0] + tree.scrollOffset().x
                                 + depth * tree.indent() + 6,
                             treeClient.top + tree.contentInsets()[1] + tree.scrollOffset().y
                                 + tree.rowOf(sub) * tree.rowHeight() + tree.rowHeight() / 2};
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{treeClient.right - 20, bar.y}; },
                   kTreeSelection);
    ASSERT_NE(frame->backBuffer().at(bar.x, bar.y), kTreeSelection) << "the \"+\" is drawn";
    ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(bar.x) + " " + std::to_string(bar.y)
                  + " click 1")
                  .exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [&] { return sub->expanded; });
    ASSERT_TRUE(sub->expanded);
    EXPECT_TRUE(sub->children.empty());
    EXPECT_FALSE(sub->hasExpander()) << "no \"-\" over nothing";
    waitUntilShown(*manager, *frame, [&] { return bar; }, kTreeSelection);
    EXPECT_EQ(screenPixel(id, bar), rgbText(kTreeSelection)) << "the expander is gone from the screen";
}

// Home typed in a long list scrolled to its end: the list is back at its
// start, the ".." row shown above the first file, which is selected.
TEST_F(X11BrowserFilesTest, HomeInALongListShowsTheUpRowAgain)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib);
    for (int i = 10; i < 50; ++i)
        zt::writeFile(lib / ("patch " + std::to_string(i) + ".zqi"), std::string("instrument"));
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    gPreferences.useKBForMIDI = false;
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileList& list = *view->list();
    waitForList(42);
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    // In the empty tempo cell: the scroll bar takes the list's right edge.
    const QV::UIA::Point firstRow{listClient.left + 20 + 93 + 52 + 18,
                                  listClient.top + list.headerHeight() + list.rowHeight() + list.rowHeight() / 2};
    waitUntilShown(*manager, *frame, [&] { return firstRow; }, FileList::kListColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(firstRow.x) + " "
                  + std::to_string(firstRow.y) + " click 1")
                  .exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [&] { return list.selectedRow() == 1; });
    ASSERT_EQ(list.selectedRow(), 1);
    EXPECT_EQ(run("xdotool key End").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] { return list.selectedRow() == 41; });
    ASSERT_EQ(list.selectedRow(), 41);
    ASSERT_LT(list.scrollOffset().y, -list.rowHeight()) << "the list scrolled to its end";
    EXPECT_EQ(run("xdotool key Home").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] { return list.selectedRow() == 1; });
    EXPECT_EQ(list.selectedRow(), 1) << "Home selects the first row after \"..\"";
    EXPECT_EQ(list.scrollOffset().y, 0) << "and shows the \"..\" row above it";
}

// A batch import under the program's own progress window: while it
// converts, the window shows the library's bar, its text naming the
// instrument, with its cancel button beside it, the rows the library does
// not use stay empty, and the items list names the source, not yet done
// (build/artefacts/browser_files_batch_import_progress.png). Once the item
// has ended, its line is done and its bar offers no Cancel.
TEST_F(X11BrowserFilesTest, TheBatchImportShowsItsBarCancelAndItemWhileItConvertsAndTheItemDoneAfter)
{
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    ASSERT_NO_FATAL_FAILURE(loadImportLibrary());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib);
    zt::writeFile(lib / "lead.sfz", std::string("<region> sample=tone.wav lokey=40 hikey=70\n"));
    const std::filesystem::path converted = temp / "Converted";
    std::filesystem::create_directories(converted);
    gPreferences.mxDestProgramPath = diskFolderPath(converted);
    gPreferences.mxDestSamplePath = diskFolderPath(converted);
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));

    // The window's front end, passed on to the conversion, which holds at
    // its first bar report until the window has been looked at.
    struct HeldFrontend : QGLProgressDialogFrontend {
        QGLProgressDialogFrontend* window = nullptr;
        QV::GP::Event* looked = nullptr;
        std::atomic<bool>* reported = nullptr;
        void setBarCount(int32_t count, int32_t buttons) override { window->setBarCount(count, buttons); }
        void addLines(const std::vector<std::string>& texts) override { window->addLines(texts); }
        void addLine(const std::string& text) override { window->addLine(text); }
        void setTitle(const std::string& text) override { window->setTitle(text); }
        bool takeButtonRequest(int32_t index) override { return window->takeButtonRequest(index); }
        void setProgress(const float* values, const char* const* labels, int32_t count, int32_t done) override
        {
            window->setProgress(values, labels, count, done);
        }
        void setBars(const float* values, const char* const* labels, int32_t count) override
        {
            window->setBars(values, labels, count);
            if (!reported->exchange(true))
                looked->waitFor(10000);
        }
    };
    // The program's dialogs; the conversion, once done, keeps its window
    // open until the window has been looked at again.
    struct HeldDialogs : ZantrelEngineDialogs {
        QV::GP::Event lookedMidway, looked;
        std::atomic<bool> reported{false}, converted{false};
        ProgressTask inner = nullptr;
        void runWithProgress(ProgressTask task, void* context, const char* title) override
        {
            inner = task;
            held_.second = context;
            ZantrelEngineDialogs::runWithProgress(
                [](QGLProgressDialogFrontend& frontend, void* held) {
                    auto& [self, ctx] = *static_cast<std::pair<HeldDialogs*, void*>*>(held);
                    HeldFrontend relay;
                    relay.window = &frontend;
                    relay.looked = &self->lookedMidway;
                    relay.reported = &self->reported;
                    self->inner(relay, ctx);
                    self->converted.store(true);
                    self->looked.waitFor(10000);
                },
                &held_, title);
        }
        std::pair<HeldDialogs*, void*> held_{this, nullptr};
    };
    auto owned = std::make_unique<HeldDialogs>();
    HeldDialogs& dialogs = *owned;
    ASSERT_TRUE(dialogs.looked.create());
    ASSERT_TRUE(dialogs.lookedMidway.create());
    dialogs.setResourceManager(&resources);
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    dialogs.setParentWindow(frame.get());
    engine->setEngineDialogs(std::move(owned));
    waitForList(3);
    ASSERT_EQ(view->list()->rowCount(), 3) << "\"..\", the instrument and its sample";
    int32_t row = -1;
    for (int32_t r = 0; r < view->list()->rowCount(); ++r)
        if (view->list()->cellText(r, 1) == "lead.sfz")
            row = r;
    ASSERT_GE(row, 0);
    view->list()->selectRow(row, false);

    // What the window shows while the item converts, and after it.
    struct Seen {
        bool bar = false, button = false, secondRow = true;
        std::vector<std::string> items;
        bool itemDone = false;
        // The items list's pixels in the colour of a done item's text and
        // of one still to come.
        int32_t donePixels = -1, pendingPixels = -1;
    } midway, after;
    int32_t barPlain = -1, barArea = 0, buttonPlain = 0, buttonArea = 0, hiddenPlain = -1, hiddenArea = 0;
    struct Checker : QV::UIA::EventTarget {
        std::function<bool()> step;
        bool handleEvent(int32_t code, intptr_t) override { return code == QV::UIA::kTimerTickEvent && step && step(); }
    } checker;
    auto look = [&](EngineProgressDialog& dialog, Seen& seen) {
        QV::QGL::Form& form = dialog.form();
        QV::QGL::Control* bar = form.findControl(EngineProgressDialog::kBarIds[0]);
        QV::QGL::Control* cancel = form.findControl(EngineProgressDialog::kCancelIds[0]);
        QV::QGL::Control* secondCancel = form.findControl(EngineProgressDialog::kCancelIds[1]);
        auto* items = dynamic_cast<QV::QGL::ListControl*>(form.findControl(EngineProgressDialog::kItemsId));
        if (!bar || !cancel || !secondCancel || !items)
            return false;
        seen.bar = bar->isVisible();
        seen.button = cancel->isVisible();
        seen.secondRow = secondCancel->isVisible() || form.findControl(EngineProgressDialog::kBarIds[1])->isVisible();
        for (int32_t r = 0; r < items->rowCount(); ++r)
            seen.items.push_back(items->cellText(r, 0));
        seen.itemDone = dialog.itemDone(0);
        const std::string id = std::to_string(backend.nativeWindow(dialog.getHandle()));
        // Below the list's header, which keeps the text colour.
        const QV::GP::Rect list = form.toWindow(items->rect());
        const int32_t top = list.top + items->headerHeight();
        const int32_t height = list.bottom - top;
        seen.donePixels = pixelsOf(id, items->textColour() & 0xFFFFFFu, list.left, top, list.width(), height);
        seen.pendingPixels =
            pixelsOf(id, EngineProgressDialog::kPendingItemColour & 0xFFFFFFu, list.left, top, list.width(), height);
        return true;
    };
    int32_t ticks = 0, ticksAfter = 0;
    bool checkedMidway = false, checked = false;
    checker.step = [&] {
        EngineProgressDialog* dialog = EngineProgressDialog::running();
        if (checked || !dialog || !dialogs.reported.load() || ++ticks < 4)
            return false;
        if (!checkedMidway) {
            checkedMidway = true;
            if (look(*dialog, midway)) {
                QV::QGL::Form& form = dialog->form();
                const std::string id = std::to_string(backend.nativeWindow(dialog->getHandle()));
                // The dialog's ground, read in the unused second row's button.
                const QV::GP::Rect hidden =
                    form.toWindow(form.findControl(EngineProgressDialog::kCancelIds[1])->rect());
                const QV::UIA::Point ground{(hidden.left + hidden.right) / 2, (hidden.top + hidden.bottom) / 2};
                const uint32_t groundColour = uint32_t(std::stoul(screenPixel(id, ground)));
                hiddenArea = hidden.width() * hidden.height();
                hiddenPlain = pixelsOf(id, groundColour, hidden.left, hidden.top, hidden.width(), hidden.height());
                const QV::GP::Rect b = form.toWindow(form.findControl(EngineProgressDialog::kBarIds[0])->rect());
                barArea = b.width() * b.height();
                barPlain = pixelsOf(id, groundColour, b.left, b.top, b.width(), b.height());
                const QV::GP::Rect c = form.toWindow(form.findControl(EngineProgressDialog::kCancelIds[0])->rect());
                buttonArea = c.width() * c.height();
                buttonPlain = pixelsOf(id, groundColour, c.left, c.top, c.width(), c.height());
                keepScreenshot(id, "browser_files_batch_import_progress.png");
            }
            dialogs.lookedMidway.set();
            return false;
        }
        // The window's own tick shows what the ended item reported.
        if (!dialogs.converted.load() || ++ticksAfter < 4)
            return false;
        checked = true;
        look(*dialog, after);
        dialogs.looked.set();
        return true;
    };
    QV::UIA::TimerNode* node = QV::UIA::startTimer(&checker, 40);
    apptest::DialogScript<ResourceFormDialog> script;
    script.then([](ResourceFormDialog& dialog) {
        const QV::GP::Rect at = dialog.form().findControl(BatchImportDialog::kConvertId)->rect();
        qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    });
    view->batchConvert();
    QV::UIA::cancelTimer(&checker, node);
    dialogs.lookedMidway.set();
    dialogs.looked.set();
    EXPECT_TRUE(script.done());
    ASSERT_TRUE(checked) << "the progress window was shown";
    EXPECT_TRUE(std::filesystem::is_regular_file(converted / "lead.zqi"));
    EXPECT_TRUE(midway.bar);
    EXPECT_TRUE(midway.button) << "the conversion can be cancelled";
    EXPECT_FALSE(midway.secondRow) << "one line reported, one row shown";
    EXPECT_LT(barPlain, barArea / 2) << "the bar is drawn";
    EXPECT_EQ(hiddenPlain, hiddenArea) << "the unused row is empty";
    EXPECT_LT(buttonPlain, buttonArea / 2) << "the cancel button is drawn";
    ASSERT_EQ(midway.items.size(), 1u) << "the source converted now is listed";
    EXPECT_NE(midway.items[0].find("lead"), std::string::npos) << midway.items[0];
    EXPECT_FALSE(midway.itemDone) << "while it converts";
    // A glyph's smoothed edge may meet the other colour in a pixel or two.
    EXPECT_GT(midway.pendingPixels, 4 * midway.donePixels + 10) << "the item to come is shown dimmed";
    EXPECT_EQ(after.items, midway.items);
    EXPECT_TRUE(after.itemDone) << "the item that has ended is done";
    EXPECT_GT(after.donePixels, 4 * after.pendingPixels + 10) << "and shown as done";
    EXPECT_TRUE(after.bar);
    EXPECT_FALSE(after.button) << "an ended item offers no Cancel";
}

// The preview's play switch in the files tab: a click on it with a sample
// selected starts the preview on the pane's own tick, the switch shows on
// while the preview plays (not while the wave editor auditions a zone)
// and off again once it has ended (build/artefacts/browser_files_preview.png).
TEST_F(X11BrowserFilesTest, ThePreviewPlaysTheSelectedSampleAndItsSwitchTurnsOffWhenItEnds)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Samples";
    std::filesystem::create_directories(lib);
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    gPreferences.browserAutoPreviewEnabled = false;
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileList& list = *view->list();
    waitForList(2);
    ASSERT_EQ(list.rowCount(), 2) << "\"..\" and the sample";
    ASSERT_NE(view->previewHost(), nullptr);
    BrowserPreviewSubForm* pane = view->previewHost()->preview();
    ASSERT_NE(pane, nullptr);
    QV::QGL::SwitchControl* play = pane->playSwitch();
    ASSERT_NE(play, nullptr);
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    const QV::UIA::Point sampleRow{listClient.left + 40, listClient.top + list.headerHeight()
                                                             + list.scrollOffset().y + list.rowHeight()
                                                             + list.rowHeight() / 2};
    const QV::GP::Rect button = pane->toWindow(play->rect());
    const QV::UIA::Point onButton{button.left + 4, (button.top + button.bottom) / 2};
    waitUntilShown(*manager, *frame, [&] { return onButton; }, frame->backBuffer().at(onButton.x, onButton.y));
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    const std::string off = screenPixel(id, onButton);
    const auto click = [&](QV::UIA::Point at) {
        EXPECT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(at.x) + " " +
                      std::to_string(at.y) + " click 1 mousemove --window " + id + " 600 20")
                      .exitCode,
                  0);
    };
    click(sampleRow);
    uia_test::pumpUntil(*session.application, backend, [&] { return pane->pendingFile() != nullptr; });
    ASSERT_NE(pane->pendingFile(), nullptr) << "the selected sample waits for the play switch";
    click(onButton);
    uia_test::pumpUntil(*session.application, backend, [&] {
        return engine->previewRunState.load() != BPreviewRequest::kIdle;
    });
    EXPECT_EQ(pane->request(), BrowserPreviewSubForm::kNoRequest) << "the pane's tick took the request";
    EXPECT_NE(engine->previewRunState.load(), BPreviewRequest::kIdle) << "the preview was started";
    EXPECT_EQ(play->value(), 1);
    uia_test::pumpUntil(*session.application, backend, [&] { return screenPixel(id, onButton) != off; }, 40);
    EXPECT_NE(screenPixel(id, onButton), off) << "the switch shows the preview playing";
    keepScreenshot(id, "browser_files_preview.png");
    // The wave editor's audition of a zone plays through the same preview
    // (auditionZone records the zone): that is no file of the browser's.
    engine->previewRequest.auditionedZone = &engine->previewZone;
    uia_test::pumpUntil(*session.application, backend, [&] { return play->value() == 0; });
    EXPECT_EQ(play->value(), 0) << "a zone's audition leaves the file preview's switch off";
    engine->previewRequest.auditionedZone = nullptr;
    uia_test::pumpUntil(*session.application, backend, [&] { return play->value() == 1; });
    EXPECT_EQ(play->value(), 1);

    // The audio thread ends the preview when its voice is freed.
    engine->previewRunState.store(BPreviewRequest::kFinished);
    uia_test::pumpUntil(*session.application, backend, [&] { return play->value() == 0; });
    EXPECT_EQ(play->value(), 0) << "the switch follows the ended preview";
    uia_test::pumpUntil(*session.application, backend, [&] { return screenPixel(id, onButton) == off; }, 40);
    EXPECT_EQ(screenPixel(id, onButton), off);
}

// The preview's volume knob is drawn whole in its place beside "Preview":
// its ring reaches round to the knob's right side at mid-height, where the
// knob of a larger form was cut off by its place's right and bottom edges
// (build/artefacts/browser_files_preview_knob.png).
TEST_F(X11BrowserFilesTest, ThePreviewsVolumeKnobIsDrawnWhole)
{
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Samples";
    std::filesystem::create_directories(lib);
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    waitForList(2);
    ASSERT_NE(view->previewHost(), nullptr);
    BrowserPreviewSubForm* pane = view->previewHost()->preview();
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->volumeKnob(), nullptr);
    const QV::GP::Rect knob = pane->toWindow(pane->volumeKnob()->rect());
    ASSERT_GE(knob.width(), 20);
    const QV::UIA::Point middle{(knob.left + knob.right) / 2, (knob.top + knob.bottom) / 2};
    waitUntilShown(*manager, *frame, [&] { return middle; }, frame->backBuffer().at(middle.x, middle.y));
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    const std::string background = std::to_string(0x23282D) + "\n";
    ASSERT_EQ(screenPixel(id, {knob.left + 1, knob.bottom - 1}), background) << "the pane's background";
    const int32_t rows = knob.height() / 4;
    const auto inked = [&](int32_t left) {
        return 4 * rows - pixelsOf(id, 0x23282D, left, middle.y - rows / 2, 4, rows);
    };
    EXPECT_GT(inked(knob.left), 0) << "the ring's left side";
    EXPECT_GT(inked(knob.right - 4), 0) << "the ring's right side, inside the knob's place";
    keepScreenshot(id, "browser_files_preview_knob.png");
}

// The tab's keys, typed on the server's keyboard after real clicks: a click
// on a list row hands the list the keys (Down moves the selection, a typed
// letter finds a row by its name); a click on a tree node hands the tree
// the keys (Up selects the node above it and the list follows on the key's
// release) (build/artefacts/browser_files_keys.png). The view menu then
// names the quick-jump slot's folder as the disk does.
TEST_F(X11BrowserFilesTest, TheFilesTabTakesTheKeysOnceItsListOrTreeIsClicked)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib);
    for (const char* name : {"bass.zqi", "drums.zqi", "piano.zqi"})
        zt::writeFile(lib / name, std::string("instrument"));
    gPreferences.lastBrowserView = BrowserContainerForm::kFiles;
    gPreferences.idxLastBrowserPathFiles = 0;
    gPreferences.lastBrowserPathFiles[0] = diskFolderPath(lib);
    gPreferences.lockStateLastBrowserPathFiles = 0;
    gPreferences.browserViewFiles_InfoVisible = false;
    gPreferences.showFilesBeforeFoldersInBrowser = true;
    gPreferences.useKBForMIDI = false;
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileList& list = *view->list();
    FileTree& tree = *view->tree();
    waitForList(4);
    ASSERT_EQ(list.rowCount(), 4) << "\"..\" and the three instruments";
    ASSERT_EQ(list.cellText(1, 1), "bass.zqi");
    ASSERT_EQ(list.cellText(3, 1), "piano.zqi");
    ASSERT_NE(tree.selectedNode(), nullptr);
    ASSERT_EQ(tree.selectedNode()->text, "Lib");
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    const auto listPoint = [&](int32_t row) {
        return QV::UIA::Point{listClient.right - 20, listClient.top + list.headerHeight() + list.scrollOffset().y
                                                         + row * list.rowHeight() + list.rowHeight() / 2};
    };
    waitUntilShown(*manager, *frame, [&] { return listPoint(1); }, FileList::kListColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    const auto at = [&](QV::UIA::Point p) {
        return "xdotool mousemove --window " + id + " " + std::to_string(p.x) + " " + std::to_string(p.y);
    };
    const auto onlySelected = [&] {
        int32_t only = -1;
        for (int32_t r = 0; r < list.rowCount(); ++r)
            if (list.isRowSelected(r))
                only = only == -1 ? r : -2;
        return only;
    };

    ASSERT_EQ(run(at(listPoint(1)) + " click 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] { return onlySelected() == 1; });
    ASSERT_EQ(onlySelected(), 1) << "the click selects the bass row";
    EXPECT_EQ(run("xdotool key Down").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] { return onlySelected() == 2; });
    EXPECT_EQ(onlySelected(), 2) << "Down moves to the drums row";
    EXPECT_EQ(run("xdotool key p").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] { return onlySelected() == 3; });
    EXPECT_EQ(onlySelected(), 3) << "a typed p finds the piano row";
    waitUntilShown(*manager, *frame, [&] { return listPoint(1); }, FileList::kListColour);
    const uint32_t selected = frame->backBuffer().at(listPoint(3).x, listPoint(3).y);
    EXPECT_NE(selected, FileList::kListColour) << "the piano row shows selected";
    EXPECT_EQ(screenPixel(id, listPoint(3)), rgbText(selected));
    EXPECT_EQ(screenPixel(id, listPoint(2)), rgbText(FileList::kListColour)) << "the drums row no longer";
    keepScreenshot(id, "browser_files_keys.png");

    // The tree's selected node clicked, then Up: the node above it (the
    // folder holding Lib) and its one row of contents besides "..".
    const int32_t libRow = tree.rowOf(tree.selectedNode());
    ASSERT_GT(libRow, 0);
    const QV::GP::Rect treeClient = view->toWindow(tree.clientRect());
    const QV::UIA::Point libPoint{treeClient.right - 20, treeClient.top + tree.scrollOffset().y
                                                             + libRow * tree.rowHeight() + tree.rowHeight() / 2};
    ASSERT_EQ(run(at(libPoint) + " click 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    EXPECT_EQ(run("xdotool key Up").exitCode, 0);
    const std::string holder = temp.path().filename().string();
    uia_test::pumpUntil(*session.application, backend, [&] {
        return tree.selectedNode() && tree.selectedNode()->text == holder && list.rowCount() == 2;
    });
    ASSERT_NE(tree.selectedNode(), nullptr);
    EXPECT_EQ(tree.selectedNode()->text, holder) << "Up selects the node above Lib";
    ASSERT_EQ(list.rowCount(), 2) << "\"..\" and Lib";
    EXPECT_EQ(list.cellText(1, 1), "Lib");

    // The view menu opened by a click names the current quick-jump
    // slot's folder as the disk does
    // (build/artefacts/browser_files_view_menu.png).
    auto* viewButton = dynamic_cast<ButtonMenuControlWrapper*>(
        static_cast<QV::QGL::Form*>(view)->findControl(BrowserViewFiles::kViewMenu));
    ASSERT_NE(viewButton, nullptr);
    EasyPopupMenuControl& menu = viewButton->menuControl();
    const QV::GP::Rect button = view->toWindow(viewButton->rect());
    ASSERT_EQ(run(at({(button.left + button.right) / 2, (button.top + button.bottom) / 2}) + " click 1").exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend,
                        [&] { return menu.isOpen() && menu.levelWindow(0) != nullptr; });
    ASSERT_TRUE(menu.isOpen());
    const QV::QGL::DETAIL::StandardMenuControl& level = *menu.levels()[0];
    std::string firstSlot;
    for (int32_t r = 0; r < level.rowCount(); ++r)
        if (level.entry(r) && level.entry(r)->label.rfind("Quick-jump 1 ", 0) == 0)
            firstSlot = level.entry(r)->label;
    EXPECT_EQ(firstSlot, "Quick-jump 1   [" + temp.path().string() + "/]");
    QV::QGL::DETAIL::MenuLevelWindow* window = menu.levelWindow(0);
    ASSERT_NE(window, nullptr);
    constexpr uint32_t kDarkList = 0xFF262626u;
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
        return window->backBuffer().at(2, 2) == kDarkList;
    })) << "the menu's window shows the list's dark ground";
    window->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const std::string menuId = std::to_string(backend.nativeWindow(window->getHandle()));
    EXPECT_EQ(screenPixel(menuId, {2, 2}), rgbText(kDarkList));
    keepScreenshot(menuId, "browser_files_view_menu.png");
    EXPECT_EQ(run("xdotool key Escape").exitCode, 0);
    EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return !menu.isOpen(); }))
        << "the menu closes";
}

TEST_F(X11BrowserFilesTest, AClickOnTheDateHeaderSortsTheFilesByTheirDates)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib);
    // Named against their ages: the newest first by name, the oldest last.
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::pair<const char*, int> files[] = {{"bass.zqi", 0}, {"drums.zqi", 2}, {"piano.zqi", 4}};
    for (const auto& [name, daysOld] : files) {
        zt::writeFile(lib / name, std::string("instrument"));
        std::filesystem::last_write_time(lib / name, now - std::chrono::hours(24 * daysOld));
    }
    gPreferences.lastBrowserView = BrowserContainerForm::kFiles;
    gPreferences.idxLastBrowserPathFiles = 0;
    gPreferences.lastBrowserPathFiles[0] = diskFolderPath(lib);
    gPreferences.lockStateLastBrowserPathFiles = 0;
    gPreferences.browserViewFiles_InfoVisible = false;
    gPreferences.showFilesBeforeFoldersInBrowser = true;
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileList& list = *view->list();
    waitForList(4);
    ASSERT_EQ(list.rowCount(), 4) << "\"..\" and the three instruments";
    ASSERT_EQ(list.cellText(1, 1), "bass.zqi");
    list.selectRow(1, false);
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    const auto listPoint = [&](int32_t row) {
        return QV::UIA::Point{listClient.right - 20, listClient.top + list.headerHeight() + list.scrollOffset().y
                                                         + row * list.rowHeight() + list.rowHeight() / 2};
    };
    waitUntilShown(*manager, *frame, [&] { return listPoint(2); }, FileList::kListColour);
    const uint32_t selected = frame->backBuffer().at(listPoint(1).x, listPoint(1).y);
    ASSERT_NE(selected, FileList::kListColour);

    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    const QV::GP::Rect date = list.cellRect(0, 4);
    const QV::UIA::Point header{listClient.left + list.scrollOffset().x + (date.left + date.right) / 2,
                                listClient.top + list.headerHeight() / 2};
    const auto names = [&] {
        std::vector<std::string> out;
        for (int32_t r = 0; r < list.rowCount(); ++r)
            out.push_back(list.cellText(r, 1));
        return out;
    };
    const std::vector<std::string> oldestFirst{"..", "piano.zqi", "drums.zqi", "bass.zqi"};
    ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(header.x) + " " +
                  std::to_string(header.y) + " click 1")
                  .exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [&] { return names() == oldestFirst; });
    EXPECT_EQ(names(), oldestFirst) << "\"..\" stays first; the files from the oldest";
    // The selected bass row moved to the end with its selection.
    waitUntilShown(*manager, *frame, [&] { return listPoint(3); }, selected);
    EXPECT_EQ(screenPixel(id, listPoint(3)), rgbText(selected));
    EXPECT_EQ(screenPixel(id, listPoint(1)), rgbText(FileList::kListColour));
    keepScreenshot(id, "browser_files_sorted_by_date.png");

    ASSERT_EQ(run("xdotool click 1").exitCode, 0);
    const std::vector<std::string> newestFirst{"..", "bass.zqi", "drums.zqi", "piano.zqi"};
    uia_test::pumpUntil(*session.application, backend, [&] { return names() == newestFirst; });
    EXPECT_EQ(names(), newestFirst) << "a second click reverses the order";
}

TEST_F(X11BrowserFilesTest, ADragOnAHeaderEdgeWidensTheSizeColumnAndTheWidthIsKept)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib);
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    gPreferences.widthFBColumn2 = 24; // "2.20 kB" cut
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileList& list = *view->list();
    waitForList(2);
    ASSERT_EQ(list.cellText(1, 1), "tone.wav");
    ASSERT_EQ(list.columnWidth(2), 24);
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    const QV::GP::Rect size = list.cellRect(1, 2);
    const int32_t edge = listClient.left + list.scrollOffset().x + size.right;
    const int32_t rowY = listClient.top + list.headerHeight() + list.scrollOffset().y + size.top;
    // The text pixels of the tone's row just right of the size column's edge.
    const auto litBeyondEdge = [&] {
        frame->update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        int32_t lit = 0;
        for (int32_t y = rowY; y < rowY + list.rowHeight(); ++y)
            for (int32_t x = edge + 4; x < edge + 30; ++x)
                if (frame->backBuffer().at(x, y) != FileList::kListColour)
                    ++lit;
        return lit;
    };
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{edge + 10, rowY + 2}; }, FileList::kListColour);
    EXPECT_EQ(litBeyondEdge(), 0) << "the empty tempo cell";

    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    const int32_t headerY = listClient.top + list.headerHeight() / 2;
    const auto to = [&](int32_t x) {
        return "xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(headerY);
    };
    ASSERT_EQ(run(to(edge - 1) + " mousedown 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    ASSERT_EQ(run(to(edge + 20) + " sleep 0.1 " + "mousemove --window " + id + " " + std::to_string(edge + 40) + " " +
                  std::to_string(headerY))
                  .exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [&] { return list.columnWidth(2) > 50; });
    ASSERT_EQ(run("xdotool mouseup 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    EXPECT_GT(list.columnWidth(2), 50);
    EXPECT_EQ(gPreferences.widthFBColumn2, list.columnWidth(2)) << "kept for the next start";
    EXPECT_EQ(list.sortList(), std::vector<int32_t>{}) << "the drag did not sort";
    EXPECT_GT(litBeyondEdge(), 10) << "the size's unit now shows";
    int32_t litX = -1;
    for (int32_t x = edge + 4; x < edge + 30 && litX < 0; ++x)
        for (int32_t y = rowY; y < rowY + list.rowHeight() && litX < 0; ++y)
            if (frame->backBuffer().at(x, y) != FileList::kListColour) {
                litX = x;
                EXPECT_EQ(screenPixel(id, {x, y}), rgbText(frame->backBuffer().at(x, y)));
            }
    keepScreenshot(id, "browser_files_wider_size_column.png");
}

// At the stock column widths the Size column shows a size whole:
// "488.28 kB" ends in its unit's B, not in "...", and the widest size text
// the list writes ("488.28 MB") fits as well. Kept as
// build/artefacts/browser_files_size_column.png.
TEST_F(X11BrowserFilesTest, TheSizeColumnShowsSizesWholeAtItsStockWidth)
{
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib);
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    std::filesystem::remove(lib / "tone.wav");
    zt::writeFile(lib / "long take.wav", std::string(500000, 'x'));
    gPreferences.widthFBColumn2 = Preferences{}.widthFBColumn2;
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileList& list = *view->list();
    waitForList(2);
    ASSERT_EQ(list.cellText(1, 2), "488.28 kB");
    ASSERT_NE(list.font(), nullptr);
    const int32_t room = list.columnWidth(2) - 4; // the cell's text margins
    EXPECT_LE(list.font()->textWidth(std::string_view("488.28 MB")), room) << "the widest size fits";
    const int32_t textWidth = list.font()->textWidth(std::string_view(list.cellText(1, 2)));
    EXPECT_LE(textWidth, room);

    // The last letter's stem: the few columns before the text's end, lit on
    // most of the row's height (three dots light only its foot).
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    const QV::GP::Rect cell = list.cellRect(1, 2);
    const int32_t cellLeft = listClient.left + list.scrollOffset().x + cell.left;
    const int32_t rowY = listClient.top + list.headerHeight() + list.scrollOffset().y + cell.top;
    const int32_t textEnd = cellLeft + 2 + textWidth;
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{cellLeft + 1, rowY + 1}; }, FileList::kListColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    keepScreenshot(id, "browser_files_size_column.png");
    int32_t litRows = 0;
    for (int32_t y = rowY; y < rowY + list.rowHeight(); ++y) {
        bool lit = false;
        for (int32_t x = textEnd - 6; x < textEnd; ++x)
            lit = lit || frame->backBuffer().at(x, y) != FileList::kListColour;
        litRows += lit ? 1 : 0;
    }
    EXPECT_GE(litRows, 6) << "the unit's last letter drawn where the whole text ends";
    const uint32_t ground = uint32_t(std::stoul(screenPixel(id, {cellLeft + 1, rowY + 1})));
    const int32_t band = list.rowHeight();
    EXPECT_LT(pixelsOf(id, ground, textEnd - 6, rowY, 6, band), 6 * band - 6) << "the screen shows it too";
}

// At the stock column widths the Date column shows a file's date whole, not
// "01/...": the short date of this locale, and the widest numeric short date
// of any ("12/31/2027", day, month and a four-digit year). The whole list
// still fits the tab. Kept as build/artefacts/browser_files_date_column.png.
TEST_F(X11BrowserFilesTest, TheDateColumnShowsDatesWholeAtItsStockWidth)
{
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib);
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    gPreferences.widthFBColumn1 = Preferences{}.widthFBColumn1;
    gPreferences.widthFBColumn2 = Preferences{}.widthFBColumn2;
    gPreferences.widthFBColumn3 = Preferences{}.widthFBColumn3;
    gPreferences.widthFBColumn4 = Preferences{}.widthFBColumn4;
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileList& list = *view->list();
    waitForList(2);
    const std::string date = list.cellText(1, 4);
    ASSERT_GE(date.size(), 8u) << date;
    ASSERT_EQ(date.find("..."), std::string::npos) << "the cell's own text is the whole date";
    ASSERT_NE(list.font(), nullptr);
    const int32_t room = list.columnWidth(4) - 4; // the cell's text margins
    EXPECT_LE(list.font()->textWidth(std::string_view("12/31/2027")), room) << "the widest short date fits";
    const int32_t textWidth = list.font()->textWidth(std::string_view(date));
    EXPECT_LE(textWidth, room);
    // The Tempo column's header whole too, not "Te...", and every column in
    // view.
    ASSERT_EQ(list.headerText(3), " Tempo");
    EXPECT_LE(list.font()->textWidth(std::string_view(list.headerText(3))), list.columnWidth(3) - 4);
    int32_t columns = 0;
    for (int32_t c = 0; c <= 4; ++c)
        columns += list.columnWidth(c);
    EXPECT_LE(columns, list.clientRect().right - list.clientRect().left - 16) << "no column pushed out of view";

    // The date's last figure: the few columns before the text's end, lit on
    // most of the row's height (three dots light only its foot).
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    const QV::GP::Rect cell = list.cellRect(1, 4);
    const int32_t cellLeft = listClient.left + list.scrollOffset().x + cell.left;
    const int32_t rowY = listClient.top + list.headerHeight() + list.scrollOffset().y + cell.top;
    const int32_t textEnd = cellLeft + 2 + textWidth;
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{cellLeft + 1, rowY + 1}; }, FileList::kListColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    keepScreenshot(id, "browser_files_date_column.png");
    int32_t litRows = 0;
    for (int32_t y = rowY; y < rowY + list.rowHeight(); ++y) {
        bool lit = false;
        for (int32_t x = textEnd - 6; x < textEnd; ++x)
            lit = lit || frame->backBuffer().at(x, y) != FileList::kListColour;
        litRows += lit ? 1 : 0;
    }
    EXPECT_GE(litRows, 6) << "the date's last figure drawn where the whole text ends";
    const uint32_t ground = uint32_t(std::stoul(screenPixel(id, {cellLeft + 1, rowY + 1})));
    const int32_t band = list.rowHeight();
    EXPECT_LT(pixelsOf(id, ground, textEnd - 6, rowY, 6, band), 6 * band - 6) << "the screen shows it too";
}

TEST_F(X11BrowserFilesTest, TheInfoBarForgetsASampleOnceTheTreeShowsAnotherFolder)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib);
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    FileList& list = *view->list();
    FileTree& tree = *view->tree();
    waitForList(2);
    ASSERT_EQ(list.cellText(1, 1), "tone.wav");
    auto* bar = dynamic_cast<InfoBar*>(manager->infoBar());
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->fileInfo(), nullptr);
    ASSERT_NE(bar->typeIcon(), nullptr);
    QV::QGL::LabelControl* title = bar->fileInfo()->title();
    ASSERT_NE(title, nullptr);
    const QV::GP::Rect listClient = view->toWindow(list.clientRect());
    const QV::UIA::Point tone{listClient.right - 20, listClient.top + list.headerHeight() + list.scrollOffset().y
                                                         + list.rowHeight() + list.rowHeight() / 2};
    waitUntilShown(*manager, *frame, [&] { return tone; }, FileList::kListColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    const auto at = [&](QV::UIA::Point p) {
        return "xdotool mousemove --window " + id + " " + std::to_string(p.x) + " " + std::to_string(p.y);
    };
    ASSERT_EQ(run(at(tone) + " click 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] { return title->text() == "tone.wav"; });
    ASSERT_EQ(title->text(), "tone.wav");

    // The type icon's pixels while the sample is described.
    QV::GP::Rect icon = bar->typeIcon()->rect();
    bar->controlsToWindow(icon.left, icon.top);
    bar->controlsToWindow(icon.right, icon.bottom);
    const auto iconPixels = [&] {
        frame->update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        std::vector<uint32_t> out;
        for (int32_t y = icon.top; y < icon.bottom; ++y)
            for (int32_t x = icon.left; x < icon.right; ++x)
                out.push_back(frame->backBuffer().at(x, y));
        return out;
    };
    const std::vector<uint32_t> sampleIcon = iconPixels();

    // The folder holding Lib chosen in the tree: its list does not hold
    // the sample, and the bar says nothing is selected.
    const int32_t libRow = tree.rowOf(tree.selectedNode());
    ASSERT_GT(libRow, 0);
    const QV::GP::Rect treeClient = view->toWindow(tree.clientRect());
    const QV::UIA::Point holder{treeClient.right - 20, treeClient.top + tree.scrollOffset().y
                                                           + (libRow - 1) * tree.rowHeight() + tree.rowHeight() / 2};
    ASSERT_EQ(run(at(holder) + " click 1").exitCode, 0);
    uia_test::pumpUntil(*session.application, backend, [&] { return title->text() != "tone.wav"; });
    EXPECT_EQ(title->text(), "nothing selected");
    const std::vector<uint32_t> noIcon = iconPixels();
    ASSERT_EQ(noIcon.size(), sampleIcon.size());
    std::size_t differs = 0;
    while (differs < noIcon.size() && noIcon[differs] == sampleIcon[differs])
        ++differs;
    ASSERT_LT(differs, noIcon.size()) << "the sample's icon is gone";
    const int32_t width = icon.right - icon.left;
    const QV::UIA::Point changed{icon.left + int32_t(differs) % width, icon.top + int32_t(differs) / width};
    EXPECT_EQ(screenPixel(id, changed), rgbText(noIcon[differs]));
    keepScreenshot(id, "browser_files_info_forgets_sample.png");
}

TEST_F(X11BrowserFilesTest, TheNavigatorShowsItsPageButtonsAndAWholeRowAtTheFirstStartHeight)
{
    gPreferences.lastBrowserView = BrowserContainerForm::kFiles;
    gPreferences.browserViewFiles_Sep1PosY = 50;
    gPreferences.browserViewFiles_Sep2PosY = 80;
    gPreferences.browserViewFiles_InfoVisible = true;
    for (const auto& [slot, name] : {std::pair{0, "Lead"}, std::pair{20, "Pad"}}) {
        BProgram* instrument = engine->rack().createInstrument(slot * 128);
        ASSERT_NE(instrument, nullptr);
        instrument->name = name;
    }
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    ASSERT_TRUE(view->isNavigatorVisible());
    auto* navigator = dynamic_cast<InstrumentNavigator*>(view->navigatorHost()->embeddedForm());
    ASSERT_NE(navigator, nullptr);
    navigator->refresh();
    ASSERT_NE(navigator->pageButton(0), nullptr);
    EXPECT_TRUE(navigator->pageButton(0)->isVisible()) << "an instrument beyond slot 16 shows the page buttons";
    InstNavList* rows = navigator->list();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->cellText(0, 0), "Lead");
    const QV::GP::Rect rowsClient = navigator->toWindow(rows->clientRect());
    const int32_t rowTop = rowsClient.top + rows->headerHeight() + rows->scrollOffset().y;
    const QV::UIA::Point ground{rowsClient.right - 40, rowTop + 2};
    waitUntilShown(*manager, *frame, [&] { return ground; }, List2ControlEx::kListColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    keepScreenshot(id, "browser_files_navigator_pages.png");
    EXPECT_GE(rowsClient.bottom - rowTop, rows->rowHeight()) << "the first row shows whole";
    // The name's letters: pixels off the list's colour in the row's left part.
    const int32_t band = std::min(rows->rowHeight(), rowsClient.bottom - rowTop);
    ASSERT_GT(band, 0) << "no room for a row below the header";
    const int32_t plain = pixelsOf(id, List2ControlEx::kListColour & 0xFFFFFF, rowsClient.left + 2, rowTop, 40, band);
    EXPECT_GE(40 * band - plain, 20) << "the instrument's name is drawn in its row";
    // The M cell shows whole left of the scroll bar: near its right edge
    // it looks as the S cell does near its own.
    const auto nearRight = [&](int32_t column) {
        return QV::UIA::Point{rowsClient.left + rows->contentInsets()[0] + rows->cellRect(0, column).right - 2,
                              rowTop + rows->rowHeight() / 2};
    };
    EXPECT_LE(nearRight(2).x + 2, rowsClient.right);
    EXPECT_EQ(screenPixel(id, nearRight(2)), screenPixel(id, nearRight(1)));
    // The scroll bar right of the rows is the skin's: its thumb a plate
    // of the skin's grey inside the edge of its track.
    const QV::GP::Rect bar = navigator->toWindow(rows->viewRect());
    const int32_t middle = (bar.top + bar.bottom) / 2;
    EXPECT_EQ(screenPixel(id, {(rowsClient.right + bar.right) / 2, middle}), std::to_string(0x5A6068) + "\n")
        << "the thumb";
    EXPECT_EQ(screenPixel(id, {rowsClient.right, middle}), std::to_string(0x2B2F33) + "\n") << "the track's edge";
}


// A new user's Files tab, its separators where a first start puts them: the
// navigator shows four whole rows of six instruments, its thumb two thirds
// of its track for the two rows below, while the folder tree and the file
// list keep their rows (build/artefacts/browser_files_navigator_new_user.png).
TEST_F(X11BrowserFilesTest, ANewUsersNavigatorShowsFourWholeRowsBesideTheTreeAndTheFileList)
{
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib);
    for (int32_t i = 1; i <= 8; ++i)
        zt::writeFile(lib / ("take " + std::to_string(i) + ".zqi"), std::string("instrument"));
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    const Preferences firstStart;
    gPreferences.browserViewFiles_Sep1PosY = firstStart.browserViewFiles_Sep1PosY;
    gPreferences.browserViewFiles_Sep2PosY = firstStart.browserViewFiles_Sep2PosY;
    gPreferences.browserViewFiles_InfoVisible = true;
    constexpr int32_t kCount = 6;
    for (int32_t slot = 0; slot < kCount; ++slot) {
        BProgram* instrument = engine->rack().createInstrument(slot * 128);
        ASSERT_NE(instrument, nullptr);
        instrument->name = ("Row " + std::to_string(slot)).c_str();
    }
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    waitForList(10);
    ASSERT_EQ(view->list()->rowCount(), 10) << "\"..\", the tone and eight instruments";
    ASSERT_TRUE(view->isNavigatorVisible());
    auto* navigator = dynamic_cast<InstrumentNavigator*>(view->navigatorHost()->embeddedForm());
    ASSERT_NE(navigator, nullptr);
    navigator->refresh();
    InstNavList* rows = navigator->list();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), kCount);
    const QV::GP::Rect rowsClient = navigator->toWindow(rows->clientRect());
    const int32_t firstRow = rowsClient.top + rows->headerHeight() + rows->scrollOffset().y;
    const int32_t room = rowsClient.bottom - rowsClient.top - rows->headerHeight();
    EXPECT_GE(room, 4 * rows->rowHeight()) << "four whole rows";
    const FileList& list = *view->list();
    EXPECT_GE((list.clientRect().height() - list.headerHeight()) / list.rowHeight(), 7) << "the file list's rows";
    const FileTree& tree = *view->tree();
    EXPECT_GE(tree.clientRect().height() / tree.rowHeight(), 8) << "the folder tree's rows";

    // The fourth row's name drawn: pixels off the list's colour in its left part.
    const int32_t fourth = firstRow + 3 * rows->rowHeight();
    const QV::UIA::Point ground{rowsClient.right - 40, fourth + 2};
    waitUntilShown(*manager, *frame, [&] { return ground; }, List2ControlEx::kListColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    keepScreenshot(id, "browser_files_navigator_new_user.png");
    const int32_t band = std::min(rows->rowHeight(), rowsClient.bottom - fourth);
    ASSERT_GT(band, 0);
    const int32_t plain = pixelsOf(id, List2ControlEx::kListColour & 0xFFFFFF, rowsClient.left + 2, fourth, 40, band);
    EXPECT_GE(40 * band - plain, 20) << "the fourth instrument's name";
    // Down the middle of the scroll bar, inside the edges of its track: the
    // thumb at its top, as long as the rows' room is of all six rows, on the
    // free length (the track less the same gap the thumb keeps at each end).
    const QV::GP::Rect bar = navigator->toWindow(rows->viewRect());
    const int32_t x = (rowsClient.right + bar.right) / 2;
    const auto plainAt = [&](int32_t y) {
        const uint32_t c = frame->backBuffer().at(x, y) & 0xFFFFFF;
        return c == 0x2B2F33 || c == (List2ControlEx::kListColour & 0xFFFFFF);
    };
    const auto trackAt = [&](int32_t y) { return (frame->backBuffer().at(x, y) & 0xFFFFFF) == 0x1C1F22; };
    int32_t inner = rowsClient.top;
    while (inner < rowsClient.bottom && plainAt(inner))
        ++inner;
    int32_t innerEnd = rowsClient.bottom;
    while (innerEnd > inner && plainAt(innerEnd - 1))
        --innerEnd;
    int32_t thumbTop = inner;
    while (thumbTop < innerEnd && trackAt(thumbTop))
        ++thumbTop;
    int32_t thumbEnd = thumbTop;
    while (thumbEnd < innerEnd && !trackAt(thumbEnd))
        ++thumbEnd;
    const int32_t free = innerEnd - inner - 2 * (thumbTop - inner);
    ASSERT_GT(free, 0) << "the track " << inner << "-" << innerEnd;
    EXPECT_NEAR(thumbEnd - thumbTop, free * room / (kCount * rows->rowHeight()), 2)
        << "thumb " << thumbTop << "-" << thumbEnd << " on a free length of " << free;
}

// With room for one row, the navigator shows the row of the instrument
// being edited, the second of two, in the selection's colour
// (build/artefacts/browser_files_navigator_edited.png).
TEST_F(X11BrowserFilesTest, TheNavigatorShowsTheEditedInstrumentsRowWhenItHasRoomForOne)
{
    gPreferences.lastBrowserView = BrowserContainerForm::kFiles;
    gPreferences.browserViewFiles_Sep1PosY = 50;
    gPreferences.browserViewFiles_Sep2PosY = 80;
    gPreferences.browserViewFiles_InfoVisible = true;
    for (const auto& [slot, name] : {std::pair{0, "Lead"}, std::pair{1, "Pad"}}) {
        BProgram* instrument = engine->rack().createInstrument(slot * 128);
        ASSERT_NE(instrument, nullptr);
        instrument->name = name;
    }
    engine->setCurrentInstrument(128);
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    ASSERT_TRUE(view->isNavigatorVisible());
    auto* navigator = dynamic_cast<InstrumentNavigator*>(view->navigatorHost()->embeddedForm());
    ASSERT_NE(navigator, nullptr);
    navigator->refresh();
    InstNavList* rows = navigator->list();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), 2);
    ASSERT_TRUE(rows->isRowSelected(1));
    const QV::GP::Rect rowsClient = navigator->toWindow(rows->clientRect());
    const int32_t room = rowsClient.bottom - rowsClient.top - rows->headerHeight();
    ASSERT_LT(room, 2 * rows->rowHeight()) << "the tab leaves room for less than both rows";
    // The last row's height of the view, top and bottom, right of the
    // names: the edited row fills it (unscrolled, the first row's end
    // would lie in it).
    const int32_t viewTop = rowsClient.top + rows->headerHeight();
    const int32_t x = rowsClient.left + rows->columnWidth(0) - 6;
    const QV::UIA::Point bandTop{x, viewTop + std::max(room - rows->rowHeight(), 0) + 1};
    const QV::UIA::Point inRow{x, viewTop + room - 2};
    waitUntilShown(*manager, *frame, [&] { return inRow; }, kTreeSelection);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    keepScreenshot(id, "browser_files_navigator_edited.png");
    EXPECT_EQ(screenPixel(id, bandTop), rgbText(kTreeSelection)) << "the edited instrument's row is in view";
    EXPECT_EQ(screenPixel(id, inRow), rgbText(kTreeSelection)) << "the edited instrument's row is in view";
}

// A press on a navigator row whose instrument lies below the rack's view
// selects that slot and scrolls the rack until its row shows whole, its
// selection frame in view (build/artefacts/browser_files_navigator_shows_slot.png).
TEST_F(X11BrowserFilesTest, ANavigatorRowPressedScrollsTheRackToItsSlot)
{
    gPreferences.lastBrowserView = BrowserContainerForm::kFiles;
    gPreferences.browserViewFiles_Sep1PosY = 30;
    gPreferences.browserViewFiles_Sep2PosY = 50;
    gPreferences.browserViewFiles_InfoVisible = true;
    constexpr int32_t kCount = 12;
    constexpr int32_t kLast = kCount - 1;
    for (int32_t slot = 0; slot < kCount; ++slot) {
        BProgram* instrument = engine->rack().createInstrument(slot * 128);
        ASSERT_NE(instrument, nullptr);
        instrument->name = ("Row " + std::to_string(slot)).c_str();
    }
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    ASSERT_TRUE(view->isNavigatorVisible());
    auto* navigator = dynamic_cast<InstrumentNavigator*>(view->navigatorHost()->embeddedForm());
    ASSERT_NE(navigator, nullptr);
    auto* rack = dynamic_cast<RackContainerForm*>(manager->rack());
    ASSERT_NE(rack, nullptr);
    auto* multi = dynamic_cast<Multi*>(rack->multi());
    ASSERT_NE(multi, nullptr);
    InstList* rackRows = multi->list(0);
    ASSERT_NE(rackRows, nullptr);
    manager->refreshViews();
    navigator->refresh();
    InstNavList* rows = navigator->list();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), kCount);
    const QV::GP::Rect rowsClient = navigator->toWindow(rows->clientRect());
    const auto rowShown = [&] {
        const QV::GP::Rect r = rackRows->rowRect(kLast);
        const int32_t top = -rackRows->scrollOffset().y;
        const QV::GP::Rect client = rackRows->clientRect();
        return r.bottom > r.top && r.top >= top && r.bottom <= top + client.bottom - client.top;
    };
    // The navigator's first row, below its header.
    waitUntilShown(*manager, *frame,
                   [&] { return QV::UIA::Point{rowsClient.right - 40, rowsClient.top + rows->headerHeight() + 2}; },
                   List2ControlEx::kListColour);
    ASSERT_FALSE(rowShown()) << "the rack's view ends above the last row";
    // The last row of the navigator, scrolled into its view as the user
    // turns the wheel, then pressed on its name.
    rows->scrollTo({0, rows->lowestOffset().y});
    const int32_t rowTop = rowsClient.top + rows->headerHeight() + rows->scrollOffset().y + kLast * rows->rowHeight();
    ASSERT_LE(rowTop + rows->rowHeight(), rowsClient.bottom);
    const int32_t x = rowsClient.left + 20;
    const int32_t y = rowTop + rows->rowHeight() / 2;
    auto down = qgl_test::button(x, y, QV::UIA::kMousePress);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&down));
    auto up = qgl_test::button(x, y, QV::UIA::kMouseRelease);
    manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&up));
    EXPECT_EQ(engine->guiState.selectedSlot, kLast);
    // The scroll takes half a second of ticks: some to spare.
    uia_test::pumpUntil(*session.application, backend, rowShown, 25);
    EXPECT_TRUE(rowShown()) << "the rack scrolled to the selected slot's row, offset "
                            << rackRows->scrollOffset().y;
    auto* form = dynamic_cast<InstHeaderForm*>(rackRows->header(kLast)->embeddedForm());
    ASSERT_NE(form, nullptr);
    Module* header = form->header();
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(header->frameVisible()) << "the selected slot's row shows its frame";
    // The frame's orange, drawn round the row: its two side edges at least
    // along the row's height, in the window as xwd reads it.
    const QV::GP::Rect headerRect = header->toWindow(QV::GP::Rect{0, 0, header->width(), header->height()});
    const QV::UIA::Point bottomEdge{(headerRect.left + headerRect.right) / 2, headerRect.bottom - 1};
    waitUntilShown(*manager, *frame, [&] { return bottomEdge; }, Module::kFrameColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    keepScreenshot(id, "browser_files_navigator_shows_slot.png");
    EXPECT_GE(pixelsOf(id, Module::kFrameColour & 0xFFFFFF, headerRect.left, headerRect.top,
                       headerRect.right - headerRect.left, headerRect.bottom - headerRect.top),
              2 * (headerRect.bottom - headerRect.top))
        << "header " << headerRect.left << "," << headerRect.top << " " << headerRect.right << ","
        << headerRect.bottom;
}

// The navigator's selected row scrolled half under its header: the header
// shows none of it, also in the gap between its cells
// (build/artefacts/browser_files_navigator_header.png).
TEST_F(X11BrowserFilesTest, ARowScrolledUnderTheNavigatorsHeaderDoesNotShowBetweenItsCells)
{
    gPreferences.lastBrowserView = BrowserContainerForm::kFiles;
    gPreferences.browserViewFiles_Sep1PosY = 50;
    gPreferences.browserViewFiles_Sep2PosY = 70;
    gPreferences.browserViewFiles_InfoVisible = true;
    for (int32_t slot = 0; slot < 12; ++slot) {
        BProgram* instrument = engine->rack().createInstrument(slot * 128);
        ASSERT_NE(instrument, nullptr);
        instrument->name = ("Row " + std::to_string(slot)).c_str();
    }
    engine->guiState.selectedSlot = 0;
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    ASSERT_TRUE(view->isNavigatorVisible());
    auto* navigator = dynamic_cast<InstrumentNavigator*>(view->navigatorHost()->embeddedForm());
    ASSERT_NE(navigator, nullptr);
    navigator->refresh();
    InstNavList* rows = navigator->list();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), 12);
    ASSERT_TRUE(rows->isRowSelected(0));
    ASSERT_GT(rows->columnGap(), 0);
    rows->scrollTo({0, -rows->rowHeight() / 2});
    ASSERT_EQ(rows->scrollOffset().y, -rows->rowHeight() / 2) << "the list has more rows than room";
    const QV::GP::Rect rowsClient = navigator->toWindow(rows->clientRect());
    const int32_t headerBottom = rowsClient.top + rows->headerHeight();
    // The selected row's lower half below the header, its upper half under it.
    const QV::UIA::Point below{rowsClient.left + 30, headerBottom + 2};
    const QV::UIA::Point gap{rowsClient.left + rows->contentInsets()[0] + rows->cellRect(0, 0).right, headerBottom - 2};
    waitUntilShown(*manager, *frame, [&] { return below; }, kTreeSelection);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    keepScreenshot(id, "browser_files_navigator_header.png");
    EXPECT_EQ(screenPixel(id, below), rgbText(kTreeSelection));
    EXPECT_NE(screenPixel(id, gap), rgbText(kTreeSelection)) << "the row shows through the header";
}

// The frontend of the program's progress window, passed on to a conversion
// that holds at a bar report until the user has pressed Cancel: the first
// whose label holds `heldAt` (the first with a label when it is empty).
struct HeldAtReport : QGLProgressDialogFrontend {
    HeldAtReport(QGLProgressDialogFrontend& shown, QV::GP::Event& pressed, std::atomic<bool>& reported,
                 const std::string& at)
        : window(shown), cancelPressed(pressed), held(reported), heldAt(at)
    {
    }
    void setBarCount(int32_t count, int32_t buttons) override { window.setBarCount(count, buttons); }
    void addLines(const std::vector<std::string>& texts) override { window.addLines(texts); }
    void addLine(const std::string& text) override { window.addLine(text); }
    void setTitle(const std::string& text) override { window.setTitle(text); }
    bool takeButtonRequest(int32_t index) override { return window.takeButtonRequest(index); }
    void setProgress(const float* values, const char* const* labels, int32_t count, int32_t done) override
    {
        window.setProgress(values, labels, count, done);
    }
    void setBars(const float* values, const char* const* labels, int32_t count) override
    {
        window.setBars(values, labels, count);
        // The report made when the slots are created has no text yet, and
        // the library's first step clears any cancel taken there.
        if (count > 0 && labels && labels[0] && *labels[0] && std::string_view(labels[0]).find(heldAt) != npos
            && !held.exchange(true))
            cancelPressed.waitFor(10000);
    }
    static constexpr std::size_t npos = std::string_view::npos;
    QGLProgressDialogFrontend& window;
    QV::GP::Event& cancelPressed;
    std::atomic<bool>& held;
    const std::string& heldAt;
};

// The program's dialogs, whose progress window's conversion holds at the
// report `heldAt` names.
struct CancelledDialogs : ZantrelEngineDialogs {
    QV::GP::Event pressed;
    std::atomic<bool> reported{false};
    std::string heldAt;
    ProgressTask inner = nullptr;
    void* innerContext = nullptr;
    void runWithProgress(ProgressTask task, void* context, const char* title) override
    {
        inner = task;
        innerContext = context;
        ZantrelEngineDialogs::runWithProgress(
            [](QGLProgressDialogFrontend& frontend, void* self) {
                auto& dialogs = *static_cast<CancelledDialogs*>(self);
                HeldAtReport relay(frontend, dialogs.pressed, dialogs.reported, dialogs.heldAt);
                dialogs.inner(relay, dialogs.innerContext);
            },
            this, title);
    }
};

// The user presses Cancel in the progress window of a batch import of two
// instruments: the import library's question shows over the main window as
// the program's own message box, captioned "Zantrel Conversion Cancel",
// with its Yes and No buttons, while the conversion waits on its worker and
// the window goes on running
// (build/artefacts/browser_files_cancel_question_Yes.png, ..._No.png). Yes
// stops the batch, nothing written; No lets it write both instruments, also
// when Cancel came at the first instrument's last step and it ended without
// another report (..._No_last.png): the rest of the batch had then been
// skipped unsaid. The library had answered its own question Yes unseen, and
// a No had still ended the batch after the first instrument.
TEST_F(X11BrowserFilesTest, ACancelledBatchImportAsksTheUserAndYesStopsItWhileNoLetsItFinish)
{
    if (!zt::haveProgram("xdotool") || !zt::haveProgram("xwininfo"))
        GTEST_SKIP() << "xdotool or xwininfo";
    ASSERT_NO_FATAL_FAILURE(startQueueAndVolumes());
    ASSERT_NO_FATAL_FAILURE(loadImportLibrary());
    qv::platform::ScopedMessageBoxPresenter desktop(std::make_shared<QV::QGL::DesktopMessageBoxPresenter>());
    const std::filesystem::path lib = temp / "Lib";
    std::filesystem::create_directories(lib);
    for (const char* name : {"lead.sfz", "pad.sfz"})
        zt::writeFile(lib / name, std::string("<region> sample=tone.wav key=60\n<region> sample=tone.wav key=62\n"));
    ASSERT_NO_FATAL_FAILURE(storeFolderWithTone(lib));
    auto owned = std::make_unique<CancelledDialogs>();
    CancelledDialogs& dialogs = *owned;
    ASSERT_TRUE(dialogs.pressed.create());
    dialogs.setResourceManager(&resources);
    ASSERT_NO_FATAL_FAILURE(openFilesTab());
    dialogs.setParentWindow(frame.get());
    engine->setEngineDialogs(std::move(owned));
    // As the program's start installs them.
    ImportLibraryDialogs libraryDialogs(dialogs);
    libraryDialogs.install();
    waitForList(4);
    FileList& list = *view->list();
    int32_t selected = 0;
    for (int32_t r = 0; r < list.rowCount(); ++r)
        if (list.cellText(r, 1) == "lead.sfz" || list.cellText(r, 1) == "pad.sfz") {
            list.setRowSelected(r, true);
            ++selected;
        }
    ASSERT_EQ(selected, 2);

    // Pressed at the first instrument's first step, or at its last, after
    // which it reports no more: the batch follows the answer all the same.
    struct Case {
        const char* answer;
        const char* heldAt;
        const char* shot;
        bool written;
    };
    for (const Case& c : {Case{"Yes", "", "Yes", false}, Case{"No", "", "No", true},
                          Case{"Yes", "Converting Region 2", "Yes_last", false},
                          Case{"No", "Converting Region 2", "No_last", true}}) {
        SCOPED_TRACE(c.shot);
        dialogs.heldAt = c.heldAt;
        const std::filesystem::path converted = temp / c.shot;
        std::filesystem::create_directories(converted);
        gPreferences.mxDestProgramPath = diskFolderPath(converted);
        gPreferences.mxDestSamplePath = diskFolderPath(converted);
        dialogs.reported = false;
        dialogs.pressed.waitFor(0); // a signal the last case left

        // The cancel button pressed once the window shows the first report.
        struct Checker : QV::UIA::EventTarget {
            std::function<bool()> step;
            bool handleEvent(int32_t code, intptr_t) override
            {
                return code == QV::UIA::kTimerTickEvent && step && step();
            }
        } checker;
        int32_t ticks = 0;
        bool cancelShown = false;
        checker.step = [&] {
            EngineProgressDialog* progress = EngineProgressDialog::running();
            if (!progress || !dialogs.reported.load() || ++ticks < 3)
                return false;
            if (ticks == 3) {
                QV::QGL::Control* cancel = progress->form().findControl(EngineProgressDialog::kCancelIds[0]);
                cancelShown = cancel && cancel->isVisible();
                if (cancelShown) {
                    const QV::GP::Rect at = progress->form().toWindow(cancel->rect());
                    const std::string window = std::to_string(backend.nativeWindow(progress->getHandle()));
                    run("xdotool mousemove --window " + window + " " + std::to_string((at.left + at.right) / 2) + " " +
                        std::to_string((at.top + at.bottom) / 2) + " click 1");
                }
                return false;
            }
            // Some ticks later, for the click's way through the server.
            if (ticks < 8)
                return false;
            dialogs.pressed.set();
            return true;
        };
        // The user, at the question.
        std::string box;
        int32_t left = 0, top = 0, boxWidth = 0, boxHeight = 0, buttonsInked = -1;
        std::string background;
        std::thread user([&] {
            std::istringstream ids(run("timeout 30 xdotool search --sync --name '^Zantrel Conversion Cancel$'").output);
            ids >> box;
            if (box.empty())
                return;
            for (int tries = 0; tries < 100 && background != rgbText(0x2E3338); ++tries) {
                background = screenPixel(box, {4, 4});
                run("xdotool sleep 0.05");
            }
            std::istringstream geometry(run("xwininfo -id " + box +
                                            " | awk '/Absolute upper-left X:/{print $4} /Absolute upper-left Y:/"
                                            "{print $4} /Width:/{print $2} /Height:/{print $2}'")
                                            .output);
            geometry >> left >> top >> boxWidth >> boxHeight;
            // The two buttons at the bottom right: 84 wide, 8 apart, 16 in.
            if (boxWidth > 200 && boxHeight > 60)
                buttonsInked = 176 * 26 - pixelsOf(box, 0x2E3338, boxWidth - 16 - 176, boxHeight - 16 - 26, 176, 26);
            keepScreenshot(box, std::string("browser_files_cancel_question_") + c.shot + ".png");
            // The middle of the button the user clicks.
            const int32_t x = left + boxWidth - 16 - (std::string(c.answer) == "Yes" ? 84 + 8 + 42 : 42);
            run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(top + boxHeight - 16 - 13) +
                " click 1");
        });
        QV::UIA::TimerNode* node = QV::UIA::startTimer(&checker, 40);
        apptest::DialogScript<ResourceFormDialog> script;
        script.then([](ResourceFormDialog& dialog) {
            const QV::GP::Rect at = dialog.form().findControl(BatchImportDialog::kConvertId)->rect();
            qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        });
        view->batchConvert();
        QV::UIA::cancelTimer(&checker, node);
        dialogs.pressed.set();
        user.join();
        EXPECT_TRUE(script.done());
        EXPECT_TRUE(cancelShown) << "the conversion offered its Cancel";
        ASSERT_FALSE(box.empty()) << "the question was shown";
        EXPECT_EQ(background, rgbText(0x2E3338)) << "the program's message box";
        EXPECT_GT(buttonsInked, 176 * 26 / 2) << "its Yes and No drawn";
        EXPECT_EQ(std::filesystem::is_regular_file(converted / "lead.zqi"), c.written);
        EXPECT_EQ(std::filesystem::is_regular_file(converted / "pad.zqi"), c.written) << "the rest of the batch";
    }
}

} // namespace
