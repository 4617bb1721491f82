// The libraries tab in a real main window on a private Xvfb server: a
// library of two instruments, its banner unfolded. A real click on the
// second file row selects it, and the main window's info bar names the file
// in its title, drawn there (the program used to crash on any row after the
// first); the refresh button beside "Add Library" shows its arrow. The
// window is kept as build/artefacts/browser_library_file_info.png.
// A right click on the row opens the list's menu at the pointer
// (browser_library_file_menu.png; it used to show nowhere).
// A library whose folder has gone: Locate on its banner opens the library
// variant of the content-missing dialog (it used to hang the program), whose
// Abort button shows its picture alone (the caption was drawn a second time
// over it); kept as browser_library_locate_dialog.png.
// A click on a library's empty Instruments folder leaves the banner folded,
// and the next one after a file arrived unfolds it
// (browser_library_empty_folder.png). "Add Library" on a library's folder
// with its product descriptor shows its banner at once, its Instruments
// button captioned so (browser_library_product_added.png; it used to show
// nothing). A long library name is drawn across
// the banner's width (browser_library_long_name.png). A new user's
// navigator under the banners shows four whole rows
// (browser_library_navigator.png).
#include "ui/browser/browser_libraries.h"
#include "ui/browser/browser_view_libraries.h"
#include "ui/browser/library_item.h"

#include "ui/browser/browser_container.h"
#include "ui/browser/instrument_navigator.h"

#include "app/engine_dialogs.h"
#include "app/missing_samples_dialog.h"
#include "app/program/program_panels.h"
#include "app/file_dialog.h"
#include "app/tests/file_dialog_script.h"
#include "app/tests/missing_dialog_script.h"
#include "app/tests/x11_main_window_support.h"
#include "ui/browser/tests/x11_browser_window_test.h"

#include "engine/base/gui_calls.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/settings/content_libraries.h"
#include "engine/settings/content_library.h"
#include "engine/settings/preferences.h"
#include "services/engine/communicator.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/library_list.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using apptest::X11MainWindowTest;
using X11BrowserWindowTestOfLibraries = browsertest::X11BrowserWindowTest;

TEST_F(X11MainWindowTest, PickingALibraryFileNamesItInTheInfoBar)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    apptest::StoredLibraryListKept libraryList; // the library registered below
    apptest::installProgramUiClasses();
    const bool ownQueue = !guiThreadQueue();
    if (ownQueue)
        ASSERT_TRUE(startGuiThreadQueue());
    zt::TempDir temp;
    const std::filesystem::path folder = temp / "Strings";
    std::filesystem::create_directories(folder / "Instruments");
    zt::writeFile(folder / "Strings_info.zqx", std::string("x"));
    zt::writeFile(folder / "Instruments" / "Cello.zqi", std::string("instrument"));
    zt::writeFile(folder / "Instruments" / "Viola.zqi", std::string("instrument"));
    ASSERT_TRUE(registerContentLibrary(0x456, "Strings",
                                       BPath::fromFileName(QV::GP::FileName(folder.string() + "/")), true));
    gPreferences.lastBrowserView = BrowserContainerForm::kLibraries;
    {
        ZantrelFormManager manager({}, makeProgramPanels);
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
        openMainWindow(manager, frame);
        ASSERT_FALSE(HasFatalFailure());
        auto* container = dynamic_cast<BrowserContainerForm*>(manager.browser());
        ASSERT_NE(container, nullptr);
        auto* view = dynamic_cast<BrowserViewLibraries*>(container->view(BrowserContainerForm::kLibraries));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->list(), nullptr);
        LibraryItem* banner = nullptr;
        for (LibraryItemSFC* host : view->list()->items())
            if (host->item() && host->item()->library() && host->item()->library()->name() == "Strings")
                banner = host->item();
        ASSERT_NE(banner, nullptr) << "the library's banner";
        ASSERT_EQ(banner->showListMode(LibraryList::kInstrumentsMode), 0);
        LibraryList& list = *banner->fileList();
        ASSERT_EQ(list.rowCount(), 2);
        ASSERT_EQ(list.cellText(1, 0), "Viola.zqi");
        const auto rowPoint = [&](int32_t row) {
            const QV::GP::Rect client = list.clientRect();
            int32_t x = client.left + 20;
            int32_t y =
                client.top + list.headerHeight() + list.scrollOffset().y + row * list.rowHeight() + list.rowHeight() / 2;
            banner->controlsToWindow(x, y);
            return QV::UIA::Point{x, y};
        };
        auto* bar = dynamic_cast<InfoBar*>(manager.infoBar());
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->fileInfo(), nullptr);
        QV::QGL::LabelControl* title = bar->fileInfo()->title();
        ASSERT_NE(title, nullptr);
        // The banner unfolds by animation: the click waits for the row.
        const QV::UIA::Point row = rowPoint(1);
        waitUntilShown(manager, frame, [&] { return row; }, frame.backBuffer().at(row.x, row.y));
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
            return banner->targetHeight() == 0;
        })) << "the banner folds away";
        const QV::UIA::Point shownRow = rowPoint(1);
        const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
        ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(shownRow.x) + " " +
                      std::to_string(shownRow.y) + " click 1")
                      .exitCode,
                  0);
        uia_test::pumpUntil(*session.application, backend, [&] { return title->text() == "Viola.zqi"; });
        EXPECT_EQ(title->text(), "Viola.zqi");
        EXPECT_TRUE(list.isRowSelected(1));
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        // The title's letters: pixels other than its background, read at the
        // label's far end where the short name does not reach.
        QV::GP::Rect r = title->rect();
        int32_t left = r.left, top = r.top, right = r.right - 2;
        bar->fileInfo()->controlsToWindow(left, top);
        int32_t unusedY = r.top;
        bar->fileInfo()->controlsToWindow(right, unusedY);
        const uint32_t background = frame.backBuffer().at(right, top + r.height() / 2) & 0xFFFFFFu;
        const int32_t width = std::min(60, r.width());
        EXPECT_GT(width * r.height() - pixelsOf(id, background, left, top, width, r.height()), 20)
            << "the file's name drawn in the info bar";
        // The refresh button left of "Add Library" shows its arrow on its
        // plate (it used to be an empty square).
        QV::QGL::Control* refresh = view->Form::findControl(BrowserViewLibraries::kRefreshButton);
        ASSERT_NE(refresh, nullptr);
        ASSERT_TRUE(refresh->isVisible());
        const QV::GP::Rect at = view->toWindow(refresh->rect());
        EXPECT_GT(pixelsOf(id, 0xd0d6dcu, at.left, at.top, at.width(), at.height()), 20) << "the refresh arrow";
        keepScreenshot(id, "browser_library_file_info.png");

        // A right click on the row opens the list's menu at the pointer.
        ASSERT_NE(banner->contextMenu(), nullptr);
        EasyPopupMenuControl& menu = banner->contextMenu()->menuForPopup();
        ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(shownRow.x) + " " +
                      std::to_string(shownRow.y) + " click 3")
                      .exitCode,
                  0);
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
            return menu.levelWindow(0) != nullptr;
        })) << "the menu shows in a window of its own";
        QV::QGL::DETAIL::MenuLevelWindow* level = menu.levelWindow(0);
        ASSERT_NE(level, nullptr) << "the menu shows in a window of its own";
        const QV::UIA::Point pointer = frame.clientToScreen(shownRow);
        EXPECT_EQ(menu.levels()[0]->position(), (QV::QGL::MenuPoint{pointer.x - 4, pointer.y - 4}));
        ASSERT_EQ(menu.levels()[0]->rowCount(), 1);
        constexpr uint32_t kDarkList = 0xFF262626u;
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
            return level->backBuffer().at(2, 2) == kDarkList;
        })) << "the menu's window shows the list's dark ground";
        level->update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        EXPECT_EQ(run("xwd -silent -root | " + std::string(zt::kXwdPixel) + " " + std::to_string(pointer.x + 6) + " " +
                      std::to_string(pointer.y + 6))
                      .output,
                  std::to_string(kDarkList & 0xFFFFFFu) + "\n")
            << "the menu's list lies under the pointer";
        {
            const auto png = qgl_test::artefactFolder() / "browser_library_file_menu.png";
            std::filesystem::remove(png);
            const QV::UIA::Point origin = frame.clientToScreen({0, 0});
            EXPECT_EQ(run("xwd -silent -root | convert xwd:- -crop " + std::to_string(manager.computedWidth()) + "x" +
                          std::to_string(manager.computedHeight()) + "+" + std::to_string(origin.x) + "+" +
                          std::to_string(origin.y) + " +repage png:'" + png.string() + "'")
                          .exitCode,
                      0);
        }
        menu.close();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);

        // Pressed on the row, held past the drag delay and carried away: the
        // file goes with the drag, as an instrument.
        const auto screen = [&](int32_t dx, int32_t dy) {
            const QV::UIA::Point s = frame.clientToScreen({shownRow.x + dx, shownRow.y + dy});
            return std::to_string(s.x) + " " + std::to_string(s.y);
        };
        ASSERT_EQ(run("xdotool mousemove " + screen(0, 0) + " mousedown 1 mousemove " + screen(1, 0)).exitCode, 0);
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 10);
        std::atomic<bool> released{false};
        std::thread carry([&] {
            run("xdotool mousemove " + screen(20, 10) + " mousemove " + screen(40, 30) + " mousemove " +
                screen(60, 60));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            run("xdotool mouseup 1");
            released = true;
        });
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return released.load(); }))
            << "the carried file is let go";
        carry.join();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        const auto& dragged = banner->dragPayload().paths();
        ASSERT_EQ(dragged.size(), 1u) << "a drag of the selected file started";
        EXPECT_EQ(dragged[0]->path.toFileName().composePathString(true), "Viola.zqi");
        EXPECT_EQ(dragged[0]->fileKind, BrowserDragPath::kInstrumentFile);
    }
    releaseContentLibraries(0);
    if (ownQueue)
        stopGuiThreadQueue();
}

// A library whose Instruments folder is still empty: a real click on the
// button leaves the banner folded and the button drawn up again; once a
// file is there the next click unfolds the banner and draws its row (that
// click used to fold a banner that counted itself unfolded, showing
// nothing). Kept as browser_library_empty_folder.png.
TEST_F(X11BrowserWindowTestOfLibraries, AClickOnAnEmptyInstrumentsFolderLeavesTheNextClickToUnfoldTheBanner)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    apptest::StoredLibraryListKept libraryList; // the library registered below
    ASSERT_NO_FATAL_FAILURE(startGuiQueue());
    const std::filesystem::path folder = temp / "Brass";
    std::filesystem::create_directories(folder / "Instruments");
    zt::writeFile(folder / "Brass_info.zqx", std::string("x"));
    ASSERT_TRUE(registerContentLibrary(0x458, "Brass", BPath::fromFileName(QV::GP::FileName(folder.string() + "/")),
                                       true));
    gPreferences.lastBrowserView = BrowserContainerForm::kLibraries;
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    auto* view = dynamic_cast<BrowserViewLibraries*>(container->view(BrowserContainerForm::kLibraries));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->list(), nullptr);
    LibraryItem* banner = nullptr;
    for (LibraryItemSFC* host : view->list()->items())
        if (host->item() && host->item()->library() && host->item()->library()->name() == "Brass")
            banner = host->item();
    ASSERT_NE(banner, nullptr) << "the library's banner";
    QV::QGL::Control* instruments = banner->findControl(LibraryItem::kInstrumentsButton);
    ASSERT_NE(instruments, nullptr);
    ASSERT_TRUE(instruments->isVisible());
    const QV::GP::Rect r = instruments->rect();
    int32_t x = r.left + 6, y = (r.top + r.bottom) / 2;
    banner->controlsToWindow(x, y);
    ASSERT_TRUE(x < frame->backBuffer().width() && y < frame->backBuffer().height()) << "the button is in the window";
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{x, y}; }, frame->backBuffer().at(x, y));
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    const auto click = [&] {
        ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
                      " click 1 mousemove --window " + id + " 1 1")
                      .exitCode,
                  0);
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 6);
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
            return banner->targetHeight() == 0;
        })) << "the banner folds away";
        frame->update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    };
    const std::string up = screenPixel(id, {x, y});

    ASSERT_NO_FATAL_FAILURE(click());
    EXPECT_FALSE(banner->isExpanded()) << "nothing to list";
    EXPECT_EQ(screenPixel(id, {x, y}), up) << "the button is drawn up again";

    zt::writeFile(folder / "Instruments" / "Tuba.zqi", std::string("instrument"));
    ASSERT_NO_FATAL_FAILURE(click());
    EXPECT_TRUE(banner->isExpanded()) << "the first click after the file arrived unfolds the banner";
    LibraryList& list = *banner->fileList();
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.cellText(0, 0), "Tuba.zqi");
    // The row's name: pixels other than the list's ground at its start.
    const QV::GP::Rect client = list.clientRect();
    int32_t left = client.left + 4, top = client.top + list.headerHeight() + list.scrollOffset().y;
    banner->controlsToWindow(left, top);
    const auto ground = uint32_t(std::stoul(screenPixel(id, {left + 150, top + list.rowHeight() - 3})));
    EXPECT_GT(60 * 14 - pixelsOf(id, ground, left, top, 60, 14), 20) << "the file's name drawn in the list";
    keepScreenshot(id, "browser_library_empty_folder.png");
    closeWindow();
    releaseContentLibraries(0);
}

// A new user's first tab, the libraries, its separator where a first start
// puts it: the navigator under the banners shows four whole rows of six
// instruments, the fourth one's name drawn (browser_library_navigator.png).
TEST_F(X11BrowserWindowTestOfLibraries, ANewUsersNavigatorShowsFourWholeRowsUnderTheBanners)
{
    ASSERT_NO_FATAL_FAILURE(startGuiQueue());
    gPreferences.lastBrowserView = BrowserContainerForm::kLibraries;
    gPreferences.browserViewLibs_Sep1PosY = Preferences{}.browserViewLibs_Sep1PosY;
    gPreferences.browserViewLibs_InfoVisible = true;
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    constexpr int32_t kCount = 6;
    for (int32_t slot = 0; slot < kCount; ++slot) {
        BProgram* instrument = engine->rack().createInstrument(slot * 128);
        ASSERT_NE(instrument, nullptr);
        instrument->name = ("Row " + std::to_string(slot)).c_str();
    }
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    auto* view = dynamic_cast<BrowserViewLibraries*>(container->view(BrowserContainerForm::kLibraries));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->navigatorHost(), nullptr);
    ASSERT_TRUE(view->navigatorHost()->isVisible());
    auto* navigator = dynamic_cast<InstrumentNavigator*>(view->navigatorHost()->embeddedForm());
    ASSERT_NE(navigator, nullptr);
    navigator->refresh();
    InstNavList* rows = navigator->list();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), kCount);
    const QV::GP::Rect rowsClient = navigator->toWindow(rows->clientRect());
    EXPECT_GE(rowsClient.bottom - rowsClient.top - rows->headerHeight(), 4 * rows->rowHeight()) << "four whole rows";
    const int32_t fourth = rowsClient.top + rows->headerHeight() + rows->scrollOffset().y + 3 * rows->rowHeight();
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{rowsClient.right - 40, fourth + 2}; },
                   List2ControlEx::kListColour);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    keepScreenshot(id, "browser_library_navigator.png");
    const int32_t band = std::min(rows->rowHeight(), rowsClient.bottom - fourth);
    ASSERT_GT(band, 0);
    const int32_t plain = pixelsOf(id, List2ControlEx::kListColour & 0xFFFFFF, rowsClient.left + 2, fourth, 40, band);
    EXPECT_GE(40 * band - plain, 20) << "the fourth instrument's name";
    closeWindow();
}

// A library's long name in the main window: drawn on across the banner's
// width instead of cut where the banner's form ends (at 213 pixels, with a
// third of the banner still free). Kept as browser_library_long_name.png.
TEST_F(X11BrowserWindowTestOfLibraries, ALongLibraryNameIsDrawnAcrossTheBannersWidth)
{
    apptest::StoredLibraryListKept libraryList; // the library registered below
    ASSERT_NO_FATAL_FAILURE(startGuiQueue());
    const std::string name = "Grand Concert Piano Collection Deluxe Edition";
    const std::filesystem::path folder = temp / "Grand";
    std::filesystem::create_directories(folder / "Instruments");
    zt::writeFile(folder / (name + "_info.zqx"), std::string("x"));
    ASSERT_TRUE(
        registerContentLibrary(0x459, name, BPath::fromFileName(QV::GP::FileName(folder.string() + "/")), true));
    gPreferences.lastBrowserView = BrowserContainerForm::kLibraries;
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    auto* view = dynamic_cast<BrowserViewLibraries*>(container->view(BrowserContainerForm::kLibraries));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->list(), nullptr);
    LibraryItem* banner = nullptr;
    for (LibraryItemSFC* host : view->list()->items())
        if (host->item() && host->item()->library() && host->item()->library()->name() == name)
            banner = host->item();
    ASSERT_NE(banner, nullptr) << "the library's banner";
    auto* label = dynamic_cast<QV::QGL::LabelControl*>(banner->findControl(LibraryItem::kNameLabel));
    ASSERT_NE(label, nullptr);
    ASSERT_GT(banner->width(), 260) << "the banner is wider than its form";
    EXPECT_EQ(label->rect().right, banner->width() - 2);
    ASSERT_GT(label->textWidth(name), 213 - label->rect().left) << "the name is longer than the form's label";
    const QV::GP::Rect r = label->rect();
    int32_t left = 216, top = r.top, right = r.right - 1, unusedY = r.top;
    banner->controlsToWindow(left, top);
    banner->controlsToWindow(right, unusedY);
    ASSERT_TRUE(left < frame->backBuffer().width() && top < frame->backBuffer().height()) << "the name is in the window";
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{left, top}; }, frame->backBuffer().at(left, top));
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    // The name's letters beyond the form's width: pixels other than the
    // banner's ground there.
    const auto ground = uint32_t(std::stoul(screenPixel(id, {right, top})));
    const int32_t width = std::min(label->textWidth(name) + r.left, r.right) - 216;
    ASSERT_GT(width, 10);
    EXPECT_GT(width * r.height() - pixelsOf(id, ground, left, top, width, r.height()), 20)
        << "the end of the name is drawn";
    keepScreenshot(id, "browser_library_long_name.png");
    closeWindow();
    releaseContentLibraries(0);
}

TEST_F(X11BrowserWindowTestOfLibraries, LocateOnTheBannerOfAMovedLibraryOpensItsDialogWithAPlainAbortButton)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    apptest::StoredLibraryListKept libraryList; // the library registered below
    ASSERT_NO_FATAL_FAILURE(startGuiQueue());
    const std::filesystem::path above = temp / "Sounds";
    const std::filesystem::path folder = above / "Winds";
    std::filesystem::create_directories(folder / "Instruments");
    zt::writeFile(folder / "Winds_info.zqx", std::string("x"));
    BPath registered = BPath::fromFileName(QV::GP::FileName(folder.string() + "/"));
    registered.markAsFolder();
    ASSERT_TRUE(registerContentLibrary(0x457, "Winds", registered, true));
    std::filesystem::remove_all(folder);
    gPreferences.lastBrowserView = BrowserContainerForm::kLibraries;
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    // The engine's dialogs as the program installs them.
    auto dialogs = std::make_unique<ZantrelEngineDialogs>();
    BPath askedFrom;
    dialogs->setContentMissingDialog([&](QV::UIA::WindowBase* parent, const BPath& start,
                                         SER::UnresolvedFileSet& missing, const char* library) {
        askedFrom = start;
        return runMissingSamplesDialog(&resources, parent, start, missing, library);
    });
    engine->setEngineDialogs(std::move(dialogs));
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    auto* view = dynamic_cast<BrowserViewLibraries*>(container->view(BrowserContainerForm::kLibraries));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->list(), nullptr);
    LibraryItem* banner = nullptr;
    for (LibraryItemSFC* host : view->list()->items())
        if (host->item() && host->item()->library() && host->item()->library()->name() == "Winds")
            banner = host->item();
    ASSERT_NE(banner, nullptr) << "the library's banner";
    QV::QGL::Control* locate = banner->findControl(LibraryItem::kLocateButton);
    ASSERT_NE(locate, nullptr);
    ASSERT_TRUE(locate->isVisible()) << "the content is missing";
    const QV::GP::Rect r = locate->rect();
    int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    banner->controlsToWindow(x, y);
    ASSERT_TRUE(x < frame->backBuffer().width() && y < frame->backBuffer().height()) << "the button is in the window";
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{x, y}; }, frame->backBuffer().at(x, y));

    // The dialog, once drawn: the right part of its Abort button, where the
    // picture's own word does not reach, is the button's plate throughout.
    constexpr uint32_t kAbortPlate = 0x556066u;
    int32_t ticks = 0, plate = -1, area = 0, widest = 0, room = 0, textBottom = 0, hintTop = 0;
    std::string explanation;
    bool shown = false;
    apptest::MissingDialogScript script;
    script.when([&](MissingSamplesDialog&) { return ++ticks > 12; },
                [&](MissingSamplesDialog& dialog) {
                    shown = true;
                    const std::string window = std::to_string(backend.nativeWindow(dialog.getHandle()));
                    const QV::GP::Rect abort = dialog.form().control(MissingSamplesDialogForm::kAbortId)->rect();
                    const QV::GP::Rect right{abort.left + 60, abort.top + 4, abort.left + 76, abort.bottom - 4};
                    area = right.width() * right.height();
                    plate = pixelsOf(window, kAbortPlate, right.left, right.top, right.width(), right.height());
                    // The explanation whole, each of its lines within the dialog.
                    auto* text = dynamic_cast<QV::QGL::LabelControl*>(
                        dialog.form().control(MissingSamplesDialogForm::kLibraryTextId));
                    auto* hint = dialog.form().control(MissingSamplesDialogForm::kLibraryHintId);
                    if (text && hint) {
                        explanation = text->text();
                        room = text->rect().width();
                        textBottom = text->rect().bottom;
                        hintTop = hint->rect().top;
                        std::size_t start = 0;
                        for (;;) {
                            const std::size_t end = std::min(explanation.find('\n', start), explanation.size());
                            widest = std::max(widest, text->textWidth(explanation.substr(start, end - start)));
                            if (end == explanation.size())
                                break;
                            explanation[end] = ' ';
                            start = end + 1;
                        }
                    }
                    keepScreenshot(window, "browser_library_locate_dialog.png");
                    dialog.form().finish(MissingSamplesDialogForm::kAbortLoading);
                });
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " click 1")
                  .exitCode,
              0);
    uia_test::pumpUntil(*session.application, backend, [&] {
        if (InvokeInGuiThread* q = guiThreadQueue())
            q->queue().runAll();
        return shown;
    });
    ASSERT_TRUE(shown) << "Locate opened the library's dialog";
    BPath expected = BPath::fromFileName(QV::GP::FileName(above.string() + "/"));
    expected.markAsFolder();
    EXPECT_EQ(askedFrom, expected) << "the search starts in the nearest folder still there";
    EXPECT_EQ(plate, area) << "no caption drawn over the Abort picture";
    EXPECT_EQ(explanation, "The library path that is currently selected for Winds is incorrect.");
    EXPECT_GT(widest, 0);
    EXPECT_LE(widest, room) << "the explanation is not cut at the dialog's edge";
    EXPECT_EQ(hintTop, textBottom) << "the request to locate follows the explanation";
    closeWindow();
    releaseContentLibraries(0);
}

// "Add Library" on a folder with a library's product descriptor, read by the
// program's product service: the library's banner shows in the window at
// once, its name drawn and its first button captioned "Instruments" (it
// used to show nothing at all, and then only "Browse").
TEST_F(X11BrowserWindowTestOfLibraries, AddLibraryOnAProductDescriptorShowsItsBanner)
{
    apptest::StoredLibraryListKept libraryList; // the library added below
    ASSERT_NO_FATAL_FAILURE(startGuiQueue());
    ASSERT_EQ(QV::PA::communicatorInit(), 0u);
    struct Stopped {
        ~Stopped() { (void)QV::PA::communicatorExit(); }
    } stopped;
    (void)QV::PA::communicatorRunStartupScan(std::chrono::milliseconds(5000));
    const std::filesystem::path folder = temp / "Horns";
    std::filesystem::create_directories(folder / "Instruments");
    zt::writeFile(folder / "Instruments" / "Horn.zqi", std::string("instrument"));
    zt::writeFile(temp / "hints.xml", std::string("<ProductHints><Product version=\"1\"><Name>Horns</Name>"
                                                  "<UPID>6a1c0b1e-2f4d-4c55-9a77-0000000000b2</UPID><Type>Content</Type>"
                                                  "<RegKey>Horns</RegKey><SNPID>074</SNPID></Product></ProductHints>"));
    const auto script = zt::sourceDir() / "services/registry/tests/make_monolith.py";
    ASSERT_EQ(zt::runCommand("python3 '" + script.string() + "' '" + (folder / "Horns.qvcnt").string() + "' 1.0.0 '"
                             + (temp / "hints.xml").string() + "'")
                  .exitCode,
              0);
    apptest::ScriptedFileDialogs dialogs;
    dialogs.answer = {BPath::fromFileName(QV::GP::FileName(folder.string() + "/"))};
    setFileDialogBackEndFactory([&] { return std::make_unique<apptest::ScriptedBackEnd>(dialogs); });
    struct Restored {
        ~Restored() { setFileDialogBackEndFactory(nullptr); }
    } restored;
    gPreferences.lastBrowserView = BrowserContainerForm::kLibraries;
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    ASSERT_NO_FATAL_FAILURE(openBrowser());
    auto* view = dynamic_cast<BrowserViewLibraries*>(container->view(BrowserContainerForm::kLibraries));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->list(), nullptr);
    ASSERT_TRUE(view->list()->items().empty());
    view->onControlEvent(BrowserViewLibraries::kAddButton, QV::QGL::kValueChangedEvent, 0);
    ASSERT_EQ(view->list()->items().size(), 1u) << "the library's banner";
    LibraryItem* banner = view->list()->itemAt(0);
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(banner->library(), nullptr);
    EXPECT_EQ(banner->library()->name(), "Horns");
    auto* name = dynamic_cast<QV::QGL::LabelControl*>(banner->findControl(LibraryItem::kNameLabel));
    auto* instruments = dynamic_cast<QV::QGL::SwitchControl*>(banner->findControl(LibraryItem::kInstrumentsButton));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(instruments, nullptr);
    ASSERT_TRUE(instruments->isVisible());
    EXPECT_EQ(instruments->text(), "Instruments");
    ASSERT_NE(banner->fileList(), nullptr);
    EXPECT_EQ(banner->fileList()->mode(), LibraryList::kInstrumentsMode);
    const QV::GP::Rect r = name->rect();
    int32_t left = r.left, top = r.top;
    banner->controlsToWindow(left, top);
    waitUntilShown(*manager, *frame, [&] { return QV::UIA::Point{left, top}; }, frame->backBuffer().at(left, top));
    frame->update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const std::string id = std::to_string(backend.nativeWindow(frame->getHandle()));
    // The name's letters: pixels other than the banner's ground beside them.
    const auto ground = uint32_t(std::stoul(screenPixel(id, {left + 120, top + 2})));
    EXPECT_GT(40 * r.height() - pixelsOf(id, ground, left, top, 40, r.height()), 20) << "the library's name drawn";
    keepScreenshot(id, "browser_library_product_added.png");
    closeWindow();
    releaseContentLibraries(0);
}

} // namespace
