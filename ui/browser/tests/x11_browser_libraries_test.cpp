// The libraries tab in a real main window on a private Xvfb server: a
// library of two instruments, its banner unfolded. A real click on the
// second file row selects it, and the main window's info bar names the file
// in its title, drawn there (the program used to crash on any row after the
// first). The window is kept as build/artefacts/browser_library_file_info.png.
#include "ui/browser/browser_libraries.h"
#include "ui/browser/browser_view_libraries.h"
#include "ui/browser/library_item.h"

#include "ui/browser/browser_container.h"

#include "app/program/program_panels.h"
#include "app/tests/x11_main_window_support.h"

#include "engine/base/gui_calls.h"
#include "engine/settings/content_libraries.h"
#include "engine/settings/content_library.h"
#include "engine/settings/preferences.h"

#include "ui/controls/library_list.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/toolkit/label_control.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using apptest::X11MainWindowTest;

TEST_F(X11MainWindowTest, PickingALibraryFileNamesItInTheInfoBar)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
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
        uia_test::pumpUntil(*session.application, backend, [&] { return banner->targetHeight() == 0; });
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
        keepScreenshot(id, "browser_library_file_info.png");
    }
    releaseContentLibraries(0);
    if (ownQueue)
        stopGuiThreadQueue();
}

} // namespace
