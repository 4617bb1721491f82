// The quick-load panel in the program's main window on a private Xvfb
// server, drawn from its form resource over a quick-load tree read from
// disk, at the rack's place: its tab and lock switches and its folder
// column read back with xwd; the window is kept as
// build/artefacts/main_window_quick_load_panel.png. A folder added before
// the marked one leaves the mark on it
// (build/artefacts/main_window_quick_load_added_folder.png). A right click
// in a column of a tree scrolled sideways opens the context menu at the
// pointer (build/artefacts/main_window_quick_load_scrolled_menu.png). A
// folder's long name leaves its column room for the next in the panel
// (build/artefacts/main_window_quick_load_long_name.png). A dragged link's
// picture shows its name alone
// (build/artefacts/main_window_quick_load_drag_image.png). A link name that
// fits its column shows whole beside the column's scroll bar
// (build/artefacts/main_window_quick_load_scrolled_names.png).
#include "ui/mainwindow/quick_load_panel.h"

#include "ui/quickload/ql_folder_list.h"
#include "ui/quickload/ql_folders_form.h"
#include "ui/quickload/quick_load_data.h"
#include "ui/quickload/tests/quick_load_test_support.h"

#include "app/program/program_panels.h"
#include "app/tests/x11_main_window_support.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/toolkit/switch_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using apptest::X11MainWindowTest;
using namespace qltest;

std::string panelRgb(uint32_t colour)
{
    return std::to_string(colour & 0xFFFFFF) + "\n";
}

// The middle of a control of a form, in the window.
QV::UIA::Point topMiddleOf(const QV::QGL::Form& form, const QV::QGL::Control& control)
{
    const QV::GP::Rect r = form.toWindow(control.rect());
    return {(r.left + r.right) / 2, r.top + 3};
}

// The quick-load panel as the program makes it, shown where the rack
// container shows it (along the rack's bottom), and its folders form.
void showQuickLoadPanel(ZantrelFormManager& manager, std::unique_ptr<QuickLoadModule>& panel,
                        QL::QLFoldersForm*& folders)
{
    std::unique_ptr<QV::QGL::Form> made = QV::QGL::createForm(QuickLoadModule::kClassName);
    panel.reset(dynamic_cast<QuickLoadModule*>(made.get()));
    ASSERT_NE(panel, nullptr);
    made.release();
    {
        EditLock lock(manager.editContext());
        ASSERT_TRUE(manager.addForm(*panel, QuickLoadModule::kFormId, true));
    }
    RackContainerPanel& rack = *manager.rack();
    manager.setFormPosition(*panel, rack.x(), rack.y() + rack.height() - panel->height());
    folders = panel->foldersForm();
    ASSERT_NE(folders, nullptr);
}

TEST_F(X11MainWindowTest, TheQuickLoadPanelShowsItsTabsLockAndFolderColumnAtTheRacksPlace)
{
    QuickLoadFiles files;
    files.setUp();
    ASSERT_FALSE(HasFatalFailure());
    const fs::path instruments = files.base() / "Instr";
    files.touch(files.dir / "sounds" / "viola.zqi");
    files.touch(files.dir / "sounds" / "alto.zqi");
    files.link(files.dir / "sounds" / "viola.zqi", instruments / "Strings" / "Viola.zqi.lnk");
    files.link(files.dir / "sounds" / "alto.zqi", instruments / "Alto.zqi.lnk");
    TestGuiQueue queue;
    queue.start();
    QL::QuickLoadData::start();
    queue.runUntilLoaded();

    apptest::installProgramUiClasses();
    {
        ZantrelFormManager manager({}, makeProgramPanels);
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
        openMainWindow(manager, frame);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<QuickLoadModule> panel;
        QL::QLFoldersForm* folders = nullptr;
        ASSERT_NO_FATAL_FAILURE(showQuickLoadPanel(manager, panel, folders));
        QL::QLFolderListControl* column = folders->column(0);
        ASSERT_NE(column, nullptr);
        ASSERT_EQ(column->rowCount(), 2);

        constexpr uint32_t kPanelBackground = 0xFF24282Cu;
        constexpr uint32_t kPlate = 0xFF3A4048u;
        constexpr uint32_t kFolderIcon = 0xFFDCBE5Au; // frame 6 of the icon strip
        constexpr uint32_t kArrow = 0xFFC8CCD2u;
        const QV::GP::Rect panelRect
            = panel->toWindow(QV::GP::Rect{0, 0, panel->width(), panel->height()});
        // Left of the hide switch, between it and the lock switch.
        const QV::GP::Rect hideRect = panel->toWindow(panel->hideSwitch()->rect());
        const QV::UIA::Point gap{hideRect.left - 2, hideRect.top + 4};
        waitUntilShown(
            manager, frame, [&] { return gap; }, kPanelBackground);
        const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));

        EXPECT_EQ(screenPixel(id, gap), panelRgb(kPanelBackground));
        // The tab shown is on, the others off: the plate's colour.
        const QV::UIA::Point multis = topMiddleOf(*panel, *panel->tabSwitch(0));
        const QV::UIA::Point shown = topMiddleOf(*panel, *panel->tabSwitch(2));
        EXPECT_EQ(screenPixel(id, multis), panelRgb(kPlate));
        EXPECT_NE(screenPixel(id, shown), panelRgb(kPlate));
        EXPECT_EQ(screenPixel(id, shown), panelRgb(frame.backBuffer().at(shown.x, shown.y)));
        // The lock switch is off until clicked.
        const QV::UIA::Point lockPoint = topMiddleOf(*panel, *panel->lockSwitch());
        EXPECT_EQ(screenPixel(id, lockPoint), panelRgb(kPlate));

        // The column: the folder first with the icon strip's folder frame and
        // the arrow at its name's right end; the link below it has none.
        const QV::GP::Rect columnRect = folders->toWindow(column->rect());
        const auto& margins = column->margins();
        const int32_t rowTop = columnRect.top + margins[1];
        EXPECT_EQ(screenPixel(id, {columnRect.left + margins[0] + 8, rowTop + 9}), panelRgb(kFolderIcon));
        const int32_t nameRight = columnRect.left + margins[0]
            + column->columnWidth(QL::QLFolderListControl::kIconColumn) + column->columnGap()
            + column->columnWidth(QL::QLFolderListControl::kNameColumn);
        const int32_t h = column->rowHeight();
        EXPECT_GT(pixelsOf(id, kArrow & 0xFFFFFF, nameRight - 16, rowTop, 16, h), 0);
        EXPECT_EQ(pixelsOf(id, kArrow & 0xFFFFFF, nameRight - 16, rowTop + h, 16, h), 0);
        // The panel lies at the rack's bottom; the folders form reaches its
        // right end, where the filler right of the columns shows.
        EXPECT_EQ(panelRect.bottom, manager.rack()->y() + manager.rack()->height());
        EXPECT_EQ(screenPixel(id, {panelRect.right - 4, panelRect.bottom - 20}),
            panelRgb(QL::QLFoldersForm::kListColour));

        qgl_test::click(manager, lockPoint.x, lockPoint.y);
        frame.update();
        waitUntilShown(
            manager, frame, [&] { return gap; }, kPanelBackground);
        EXPECT_NE(screenPixel(id, lockPoint), panelRgb(kPlate));
        EXPECT_TRUE(QL::QuickLoadData::tree(2)->isLocked());
        keepScreenshot(id, "main_window_quick_load_panel.png");

        manager.removeForm(*panel, true);
        panel.reset();
        gPreferences.quickloadLocked = false;
    }
    QL::QuickLoadData::stop();
    queue.stop();
    files.tearDown();
}

// A folder clicked in the panel's column stays marked when a new folder
// sorts before it: the mark moves with it to its new row, and the next
// column still shows its contents
// (build/artefacts/main_window_quick_load_added_folder.png).
TEST_F(X11MainWindowTest, TheMarkedQuickLoadFolderKeepsItsMarkWhenANewFolderSortsBeforeIt)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    QuickLoadFiles files;
    files.setUp();
    ASSERT_FALSE(HasFatalFailure());
    const fs::path instruments = files.base() / "Instr";
    files.touch(files.dir / "sounds" / "viola.zqi");
    files.touch(files.dir / "sounds" / "alto.zqi");
    files.link(files.dir / "sounds" / "viola.zqi", instruments / "Strings" / "Viola.zqi.lnk");
    files.link(files.dir / "sounds" / "alto.zqi", instruments / "Alto.zqi.lnk");
    TestGuiQueue queue;
    queue.start();
    QL::QuickLoadData::start();
    queue.runUntilLoaded();
    gPreferences.quickloadLocked = false;

    apptest::installProgramUiClasses();
    {
        ZantrelFormManager manager({}, makeProgramPanels);
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
        openMainWindow(manager, frame);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<QuickLoadModule> panel;
        QL::QLFoldersForm* folders = nullptr;
        ASSERT_NO_FATAL_FAILURE(showQuickLoadPanel(manager, panel, folders));
        QL::QLFolderListControl* column = folders->column(0);
        ASSERT_NE(column, nullptr);
        ASSERT_EQ(column->rowCount(), 2);
        ASSERT_EQ(column->itemAt(0)->name(), "Strings");

        constexpr uint32_t kSelectedRow = 0xFF3874D8u;
        const QV::GP::Rect columnRect = folders->toWindow(column->rect());
        const auto& margins = column->margins();
        const auto rowPoint = [&](int32_t row) {
            return QV::UIA::Point{columnRect.left + margins[0] + 40,
                                  columnRect.top + margins[1] + row * column->rowHeight() + column->rowHeight() / 2};
        };
        waitUntilShown(manager, frame, [&] { return rowPoint(1); }, QL::QLFoldersForm::kListColour);
        const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
        const QV::UIA::Point strings = rowPoint(0);
        ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(strings.x) + " " +
                      std::to_string(strings.y) + " click 1")
                      .exitCode,
                  0);
        uia_test::pumpUntil(*session.application, backend, [&] {
            return column->isRowSelected(0) && folders->column(1) && folders->column(1)->folder();
        });
        ASSERT_TRUE(column->isRowSelected(0));
        ASSERT_NE(folders->column(1), nullptr);
        ASSERT_NE(folders->column(1)->folder(), nullptr);
        EXPECT_EQ(folders->column(1)->folder()->name(), "Strings");

        QL::Tree& tree = *QL::QuickLoadData::tree(2);
        ASSERT_NE(tree.addFolder(tree.root(), "Brass"), nullptr);
        ASSERT_EQ(column->itemAt(0)->name(), "Brass");
        EXPECT_TRUE(column->isRowSelected(1)) << "the mark moved with Strings";
        EXPECT_FALSE(column->isRowSelected(0));
        EXPECT_EQ(column->currentRow(), 1);
        ASSERT_NE(folders->column(1)->folder(), nullptr);
        EXPECT_EQ(folders->column(1)->folder()->name(), "Strings");
        frame.update();
        waitUntilShown(manager, frame, [&] { return rowPoint(1); }, kSelectedRow);
        EXPECT_EQ(screenPixel(id, rowPoint(1)), panelRgb(kSelectedRow)) << "Strings' row shows marked";
        EXPECT_EQ(screenPixel(id, rowPoint(0)), panelRgb(QL::QLFoldersForm::kListColour)) << "Brass' row does not";
        keepScreenshot(id, "main_window_quick_load_added_folder.png");

        manager.removeForm(*panel, true);
        panel.reset();
    }
    QL::QuickLoadData::stop();
    queue.stop();
    files.tearDown();
}

// A folder named longer than the panel is wide: the column stops short of
// the panel's right edge with the name cut, and a click on the link below
// it or on the folder leaves the names in view rather than gliding them out
// on the left; the folder opens beside it
// (build/artefacts/main_window_quick_load_long_name.png).
TEST_F(X11MainWindowTest, AQuickLoadColumnWithALongNameKeepsItsNamesInViewWhenClicked)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    QuickLoadFiles files;
    files.setUp();
    ASSERT_FALSE(HasFatalFailure());
    const fs::path instruments = files.base() / "Instr";
    std::string longName = "Strings";
    while (longName.size() < 200)
        longName += " recorded close up";
    files.touch(files.dir / "sounds" / "viola.zqi");
    files.touch(files.dir / "sounds" / "alto.zqi");
    files.link(files.dir / "sounds" / "viola.zqi", instruments / longName / "Viola.zqi.lnk");
    files.link(files.dir / "sounds" / "alto.zqi", instruments / "Alto.zqi.lnk");
    TestGuiQueue queue;
    queue.start();
    QL::QuickLoadData::start();
    queue.runUntilLoaded();
    gPreferences.quickloadLocked = false;

    apptest::installProgramUiClasses();
    {
        ZantrelFormManager manager({}, makeProgramPanels);
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
        openMainWindow(manager, frame);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<QuickLoadModule> panel;
        QL::QLFoldersForm* folders = nullptr;
        ASSERT_NO_FATAL_FAILURE(showQuickLoadPanel(manager, panel, folders));
        QL::QLFolderListControl* column = folders->column(0);
        ASSERT_NE(column, nullptr);
        ASSERT_EQ(column->rowCount(), 2);
        ASSERT_EQ(column->itemAt(0)->name(), longName);

        constexpr uint32_t kFolderIcon = 0xFFDCBE5Au; // frame 6 of the icon strip
        constexpr uint32_t kSelectedRow = 0xFF3874D8u;
        const auto& margins = column->margins();
        // A point of a row of the column, in the window, as the form shows it
        // scrolled.
        const auto at = [&](int32_t x, int32_t row, int32_t dy) {
            const QV::GP::Rect r = column->rect();
            int32_t px = r.left + margins[0] + x;
            int32_t py = r.top + margins[1] + row * column->rowHeight() + dy;
            folders->controlsToWindow(px, py);
            return QV::UIA::Point{px, py};
        };
        const QV::UIA::Point alto = at(40, 1, column->rowHeight() / 2);
        waitUntilShown(manager, frame, [&] { return alto; }, QL::QLFoldersForm::kListColour);
        const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
        const QV::GP::Rect panelRect = panel->toWindow(QV::GP::Rect{0, 0, panel->width(), panel->height()});
        EXPECT_LE(folders->toWindow(column->rect()).right, panelRect.right);

        ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(alto.x) + " " +
                      std::to_string(alto.y) + " click 1")
                      .exitCode,
                  0);
        uia_test::pumpUntil(*session.application, backend, [&] {
            return column->isRowSelected(1) && !folders->scrollAnimation().isActive();
        });
        ASSERT_TRUE(column->isRowSelected(1));
        EXPECT_EQ(folders->scrollOffset().x, 0);
        frame.update();
        // The row clicked shows marked where it was, and the long folder's
        // icon still shows at the column's left.
        waitUntilShown(manager, frame, [&] { return alto; }, kSelectedRow);
        EXPECT_EQ(screenPixel(id, alto), panelRgb(kSelectedRow));
        EXPECT_EQ(screenPixel(id, at(8, 0, 9)), panelRgb(kFolderIcon));

        // The long folder opens in the next column, beside it in the panel.
        const QV::UIA::Point folder = at(40, 0, column->rowHeight() / 2);
        ASSERT_EQ(run("xdotool mousemove --window " + id + " " + std::to_string(folder.x) + " " +
                      std::to_string(folder.y) + " click 1")
                      .exitCode,
                  0);
        uia_test::pumpUntil(*session.application, backend, [&] {
            return folders->column(1) && folders->column(1)->rowCount() == 1 &&
                   !folders->scrollAnimation().isActive();
        });
        ASSERT_NE(folders->column(1), nullptr);
        EXPECT_EQ(folders->scrollOffset().x, 0);
        EXPECT_LE(folders->toWindow(folders->column(1)->rect()).right, panelRect.right);
        frame.update();
        waitUntilShown(manager, frame, [&] { return folder; }, kSelectedRow);
        EXPECT_EQ(screenPixel(id, at(8, 0, 9)), panelRgb(kFolderIcon));
        keepScreenshot(id, "main_window_quick_load_long_name.png");

        manager.removeForm(*panel, true);
        panel.reset();
    }
    QL::QuickLoadData::stop();
    queue.stop();
    files.tearDown();
}

// A link dragged out of the panel's column carries its name in a picture
// that is clear around the text: on this server (no compositing) the rows
// above and below the text show black, not the memory the picture was made
// in (build/artefacts/main_window_quick_load_drag_image.png).
TEST_F(X11MainWindowTest, ALinkDraggedOutOfTheQuickLoadPanelShowsOnlyItsName)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    QuickLoadFiles files;
    files.setUp();
    ASSERT_FALSE(HasFatalFailure());
    files.touch(files.dir / "sounds" / "alto.zqi");
    files.link(files.dir / "sounds" / "alto.zqi", files.base() / "Instr" / "Alto.zqi.lnk");
    TestGuiQueue queue;
    queue.start();
    QL::QuickLoadData::start();
    queue.runUntilLoaded();
    gPreferences.quickloadLocked = false;

    apptest::installProgramUiClasses();
    {
        ZantrelFormManager manager({}, makeProgramPanels);
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
        openMainWindow(manager, frame);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<QuickLoadModule> panel;
        QL::QLFoldersForm* folders = nullptr;
        ASSERT_NO_FATAL_FAILURE(showQuickLoadPanel(manager, panel, folders));
        QL::QLFolderListControl* column = folders->column(0);
        ASSERT_NE(column, nullptr);
        ASSERT_EQ(column->rowCount(), 1);
        const QV::GP::Rect r = folders->toWindow(column->rect());
        const QV::UIA::Point alto{r.left + column->margins()[0] + 40,
                                  r.top + column->margins()[1] + column->rowHeight() / 2};
        waitUntilShown(manager, frame, [&] { return alto; }, QL::QLFoldersForm::kListColour);

        // Pressed, carried up over the rack and held there while the screen
        // is read, then let go.
        const QV::UIA::Point from = frame.clientToScreen(alto);
        const QV::UIA::Point over = frame.clientToScreen({alto.x + 60, alto.y - 120});
        const auto at = [](QV::UIA::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); };
        ASSERT_EQ(run("xdotool mousemove " + at(from) + " mousedown 1 mousemove " + at({from.x + 1, from.y}))
                      .exitCode,
                  0);
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 10);
        const int32_t half = column->rowHeight() / 2;
        std::string above, below;
        std::atomic<bool> released{false};
        std::thread carry([&] {
            run("xdotool mousemove " + at({from.x + 20, from.y - 10}) + " mousemove " +
                at({from.x + 40, from.y - 60}) + " mousemove " + at(over));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            // As convert reads the root window in its depth of this moment.
            const auto pixel = [&](int32_t x, int32_t y) {
                return run("xwd -silent -root | convert xwd:- -format '%[hex:p{" + std::to_string(x) + "," +
                           std::to_string(y) + "}]' info:")
                    .output;
            };
            above = pixel(over.x, over.y - half);
            below = pixel(over.x, over.y - half + column->rowHeight() - 1);
            const auto png = qgl_test::artefactFolder() / "main_window_quick_load_drag_image.png";
            std::filesystem::remove(png);
            run("xwd -silent -root | convert xwd:- -crop 240x60+" + std::to_string(over.x - 120) + "+" +
                std::to_string(over.y - 30) + " +repage png:'" + png.string() + "'");
            run("xdotool mouseup 1");
            released = true;
        });
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] { return released.load(); }))
            << "the carried link is let go";
        carry.join();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        EXPECT_EQ(folders->dragLabel(), "alto.zqi") << "the drag started";
        EXPECT_EQ(above, "000000");
        EXPECT_EQ(below, "000000");

        manager.removeForm(*panel, true);
        panel.reset();
    }
    QL::QuickLoadData::stop();
    queue.stop();
    files.tearDown();
}

// Deep folders push the columns past the panel's right edge and the form
// glides sideways to the last one; a right click on its link opens the
// context menu with its tip at the pointer, not where the row would be
// without the glide (it used to open as far left as the form had scrolled).
TEST_F(X11MainWindowTest, ARightClickInAScrolledQuickLoadColumnOpensTheMenuAtThePointer)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool";
    QuickLoadFiles files;
    files.setUp();
    ASSERT_FALSE(HasFatalFailure());
    files.touch(files.dir / "sounds" / "viola.zqi");
    files.link(files.dir / "sounds" / "viola.zqi",
               files.base() / "Instr" / "Orchestra" / "Strings" / "Solo" / "Violas" / "Dry" / "Viola.zqi.lnk");
    TestGuiQueue queue;
    queue.start();
    QL::QuickLoadData::start();
    queue.runUntilLoaded();
    gPreferences.quickloadLocked = false;

    apptest::installProgramUiClasses();
    {
        ZantrelFormManager manager({}, makeProgramPanels);
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
        openMainWindow(manager, frame);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<QuickLoadModule> panel;
        QL::QLFoldersForm* folders = nullptr;
        ASSERT_NO_FATAL_FAILURE(showQuickLoadPanel(manager, panel, folders));
        ASSERT_NE(folders->column(0), nullptr);
        // The middle of a row of a column, in the window, as the form shows
        // it scrolled.
        const auto rowPoint = [&](int32_t c, int32_t row) {
            QL::QLFolderListControl& column = *folders->column(c);
            const QV::GP::Rect r = column.rect();
            int32_t x = r.left + column.margins()[0] + 40;
            int32_t y = r.top + column.margins()[1] + row * column.rowHeight() + column.rowHeight() / 2;
            folders->controlsToWindow(x, y);
            return QV::UIA::Point{x, y};
        };
        waitUntilShown(manager, frame, [&] { return rowPoint(0, 0); }, frame.backBuffer().at(rowPoint(0, 0).x,
                                                                                          rowPoint(0, 0).y));
        const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
        const auto click = [&](QV::UIA::Point at, int button) {
            return run("xdotool mousemove --window " + id + " " + std::to_string(at.x) + " " + std::to_string(at.y) +
                       " click " + std::to_string(button))
                .exitCode;
        };
        // The user opens folder after folder; the form glides along.
        for (int32_t c = 0; c < 5; ++c) {
            ASSERT_EQ(click(rowPoint(c, 0), 1), 0);
            uia_test::pumpUntil(*session.application, backend, [&] {
                return folders->column(c + 1) && folders->column(c + 1)->folder() &&
                       folders->column(c + 1)->rowCount() == 1 && !folders->scrollAnimation().isActive();
            });
            ASSERT_NE(folders->column(c + 1), nullptr);
        }
        ASSERT_TRUE(folders->column(5)->itemAt(0)->isLeaf());
        ASSERT_LT(folders->scrollOffset().x, -100) << "the form glided to the last column";
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);

        const QV::UIA::Point link = rowPoint(5, 0);
        ASSERT_EQ(click(link, 3), 0);
        EasyPopupMenuControl& menu = folders->contextMenu();
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
            return menu.levelWindow(0) != nullptr;
        })) << "the menu shows in a window of its own";
        QV::QGL::DETAIL::MenuLevelWindow* level = menu.levelWindow(0);
        ASSERT_NE(level, nullptr);
        const QV::UIA::Point pointer = frame.clientToScreen(link);
        EXPECT_EQ(menu.levels()[0]->position(), (QV::QGL::MenuPoint{pointer.x - 4, pointer.y - 4}));
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
            return level->backBuffer().at(2, 2) == 0xFF262626u;
        })) << "the menu's window shows its dark ground";
        level->update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
        // On the screen the menu's dark list lies just right of and below the pointer.
        EXPECT_EQ(run("xwd -silent -root | " + std::string(zt::kXwdPixel) + " " + std::to_string(pointer.x + 6) + " " +
                      std::to_string(pointer.y + 6))
                      .output,
                  panelRgb(0xFF262626u));
        {
            const auto png = qgl_test::artefactFolder() / "main_window_quick_load_scrolled_menu.png";
            std::filesystem::remove(png);
            const QV::UIA::Point origin = frame.clientToScreen({0, 0});
            EXPECT_EQ(run("xwd -silent -root | convert xwd:- -crop " + std::to_string(manager.computedWidth()) + "x" +
                          std::to_string(manager.computedHeight()) + "+" + std::to_string(origin.x) + "+" +
                          std::to_string(origin.y) + " +repage png:'" + png.string() + "'")
                          .exitCode,
                      0);
        }
        menu.close();
        manager.removeForm(*panel, true);
        panel.reset();
    }
    QL::QuickLoadData::stop();
    queue.stop();
    files.tearDown();
}

} // namespace

// A column with more links than it shows has its scroll bar; the names
// take the rest of the column beside it, so a name the column was made wide
// enough for shows whole, the end of its last letter drawn, and is not cut
// to "..." (build/artefacts/main_window_quick_load_scrolled_names.png).
TEST_F(X11MainWindowTest, ALinkNameTheColumnFitsShowsWholeBesideItsScrollBar)
{
    QuickLoadFiles files;
    files.setUp();
    ASSERT_FALSE(HasFatalFailure());
    const std::string name = "Acoustic Bass.zqi";
    const fs::path sounds = files.base() / "Instr" / "Sounds";
    for (const std::string& n : {name, std::string("b.zqi"), std::string("c.zqi"), std::string("d.zqi"),
                                 std::string("e.zqi"), std::string("f.zqi"), std::string("g.zqi"),
                                 std::string("h.zqi")}) {
        files.touch(files.dir / "sounds" / n);
        files.link(files.dir / "sounds" / n, sounds / (n + ".lnk"));
    }
    TestGuiQueue queue;
    queue.start();
    QL::QuickLoadData::start();
    queue.runUntilLoaded();

    apptest::installProgramUiClasses();
    {
        ZantrelFormManager manager({}, makeProgramPanels);
        QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
        openMainWindow(manager, frame);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<QuickLoadModule> panel;
        QL::QLFoldersForm* folders = nullptr;
        ASSERT_NO_FATAL_FAILURE(showQuickLoadPanel(manager, panel, folders));
        ASSERT_TRUE(folders->selectPath("Sounds"));
        QL::QLFolderListControl* column = folders->column(1);
        ASSERT_NE(column, nullptr);
        ASSERT_EQ(column->itemAt(0)->name(), name);
        ASSERT_TRUE(column->verticalBarShown()) << "more links than the column shows";

        const QV::GP::Rect columnRect = folders->toWindow(column->rect());
        const auto& margins = column->margins();
        const int32_t nameLeft = columnRect.left + margins[0]
            + column->columnWidth(QL::QLFolderListControl::kIconColumn) + column->columnGap();
        const int32_t rowTop = columnRect.top + margins[1];
        // The names reach the bar, which the client area already leaves out.
        EXPECT_EQ(column->columnWidth(QL::QLFolderListControl::kIconColumn) + column->columnGap()
                      + column->columnWidth(QL::QLFolderListControl::kNameColumn),
            column->clientRect().width());
        waitUntilShown(
            manager, frame, [&] { return QV::UIA::Point{nameLeft + 1, rowTop + 1}; }, QL::QLFoldersForm::kListColour);
        const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));

        // The strip under the name's last letter: the "i" of ".zqi" draws
        // there, where a name cut to "..." leaves the list's colour.
        QV::QGL::Font& font = *column->font();
        const int32_t from = nameLeft + 2 + font.textWidth(std::string_view(name).substr(0, name.size() - 1));
        const int32_t to = nameLeft + 2 + font.textWidth(std::string_view(name));
        const int32_t h = column->rowHeight();
        ASSERT_GT(to, from);
        EXPECT_LT(pixelsOf(id, QL::QLFoldersForm::kListColour & 0xFFFFFF, from, rowTop, to - from, h),
            (to - from) * h)
            << "the name's last letter shows";
        keepScreenshot(id, "main_window_quick_load_scrolled_names.png");

        manager.removeForm(*panel, true);
        panel.reset();
    }
    QL::QuickLoadData::stop();
    queue.stop();
    files.tearDown();
}
