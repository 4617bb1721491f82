// The instruments popup over the main window on a private Xvfb server: its
// level shows in a popup of its own, read back with xwd, and the screen
// around the window is kept as build/artefacts/quick_load_popup.png.
// The multis popup opened while the instruments tree is empty greys its
// "Quickload Instruments" sub-menu (build/artefacts/quick_load_popup_empty.png);
// once the user has added a folder there it opens again
// (build/artefacts/quick_load_popup_filled.png).
#include "quick_load_test_support.h"

#include "ui/quickload/quick_load_data.h"
#include "ui/quickload/quick_load_views.h"

#include "app/program/program_ui_classes.h"
#include "app/tests/x11_main_window_support.h"
#include "app/ui_class_registry.h"
#include "engine/base/gui_calls.h"
#include "ui/toolkit/menu_level_window.h"


namespace {

using namespace qltest;

class X11QuickLoadPopupTest : public apptest::X11MainWindowTest {
protected:
    void SetUp() override
    {
        X11MainWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        files.setUp();
        // The program's classes and popup-menu look, as its start sets them.
        registerProgramUiClasses();
        RegisterUiClasses();
        queue.start();
    }
    void TearDown() override
    {
        views.reset();
        frame.reset();
        manager.reset();
        if (started) {
            while (QL::QuickLoadData::isStarted())
                QL::QuickLoadData::stop();
            queue.stop();
            files.tearDown();
        }
        X11MainWindowTest::TearDown();
    }

    // Shows the main window over the stand-in panels and starts the
    // quick-load system with the views of its popups, once it has loaded.
    void showWindowAndViews()
    {
        manager = std::make_unique<ZantrelFormManager>(FormManagerHooks{}, makeStandInPanels);
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        ASSERT_NO_FATAL_FAILURE(
            showMainWindow(*manager, *frame, [&] { return insideRack(*manager); }, kProgramRackColour));
        QL::QuickLoadData::start();
        views = std::make_unique<QuickLoadViews>(manager.get());
        views->init();
        ASSERT_NO_FATAL_FAILURE(queue.runUntilLoaded());
    }
    // Runs the window until an open popup's level shows the program's dark
    // list, then once more after a repaint.
    void waitForDarkList(QV::QGL::DETAIL::MenuLevelWindow& level)
    {
        EXPECT_TRUE(uia_test::pumpUntil(*session.application, backend, [&] {
            return level.backBuffer().at(2, 2) == kDarkList;
        })) << "the popup shows the list's dark ground";
        level.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    }

    // The program's menus have light text on the toolkit's dark list.
    static constexpr uint32_t kDarkList = 0xFF262626u;

    QuickLoadFiles files;
    TestGuiQueue queue;
    std::unique_ptr<ZantrelFormManager> manager;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
    std::unique_ptr<QuickLoadViews> views;
};

TEST_F(X11QuickLoadPopupTest, TheInstrumentsPopupShowsOverTheMainWindow)
{
    files.touch(files.dir / "Grand Piano.zqi");
    files.link(files.dir / "Grand Piano.zqi", files.base() / "Instr/Grand Piano.zqi.lnk");
    ASSERT_NO_FATAL_FAILURE(showWindowAndViews());

    EasyPopupMenuControl& popup = *views->popup(2);
    const QV::UIA::Point origin = frame->clientToScreen({0, 0});
    ASSERT_TRUE(views->showPopup(2, {origin.x + 204, origin.y + 84}, *manager->header()));
    QV::QGL::DETAIL::MenuLevelWindow* level = popup.levelWindow(0);
    ASSERT_NE(level, nullptr);
    const QV::QGL::DETAIL::StandardMenuControl& list = *popup.levels()[0];
    EXPECT_EQ(list.position(), (QV::QGL::MenuPoint{origin.x + 200, origin.y + 80}));
    ASSERT_EQ(list.rowCount(), 1);
    waitForDarkList(*level);

    const std::string id = std::to_string(backend.nativeWindow(level->getHandle()));
    EXPECT_EQ(screenPixel(id, {2, 2}), std::to_string(kDarkList & 0xFFFFFF) + "\n");
    EXPECT_EQ(popup.textColour(), 0xFFCFCFCFu);
    // The entry's text in the menu's text colour on its row.
    const int32_t rowTop = list.rowTop(0);
    EXPECT_GT(pixelsOf(id, popup.textColour() & 0xFFFFFF, 0, rowTop, list.width(),
                       QV::QGL::DETAIL::StandardMenuControl::kRowHeight),
              10);
    EXPECT_EQ(pixelsOf(id, popup.textColour() & 0xFFFFFF, 0, rowTop + QV::QGL::DETAIL::StandardMenuControl::kRowHeight,
                       list.width(), list.height() - rowTop - QV::QGL::DETAIL::StandardMenuControl::kRowHeight),
              0);
    {
        const auto png = qgl_test::artefactFolder() / "quick_load_popup.png";
        std::filesystem::remove(png);
        const int32_t width = manager->computedWidth();
        const int32_t height = manager->computedHeight();
        EXPECT_EQ(run("xwd -silent -root | convert xwd:- -crop " + std::to_string(width) + "x" +
                      std::to_string(height) + "+" + std::to_string(origin.x) + "+" + std::to_string(origin.y) +
                      " +repage png:'" + png.string() + "'")
                      .exitCode,
                  0);
        EXPECT_TRUE(std::filesystem::exists(png));
    }
    popup.close();
}

TEST_F(X11QuickLoadPopupTest, TheMultisPopupOpensTheInstrumentsSubMenuOnceItIsFilled)
{
    ASSERT_NO_FATAL_FAILURE(showWindowAndViews());

    EasyPopupMenuControl& popup = *views->popup(0);
    const QV::UIA::Point origin = frame->clientToScreen({0, 0});
    // The row of the sub-menu, drawn: how many of its pixels have the
    // menu's text colour.
    const auto shownTextPixels = [&](const std::string& name) {
        EXPECT_TRUE(views->showPopup(0, {origin.x + 204, origin.y + 84}, *manager->header()));
        QV::QGL::DETAIL::MenuLevelWindow* level = popup.levelWindow(0);
        EXPECT_NE(level, nullptr);
        if (!level)
            return -1;
        const QV::QGL::DETAIL::StandardMenuControl& list = *popup.levels()[0];
        EXPECT_EQ(list.rowCount(), 1);
        EXPECT_EQ(list.entry(0)->label, "Quickload Instruments");
        waitForDarkList(*level);
        const std::string id = std::to_string(backend.nativeWindow(level->getHandle()));
        const int32_t n = pixelsOf(id, popup.textColour() & 0xFFFFFF, 0, list.rowTop(0), list.width(),
                                   QV::QGL::DETAIL::StandardMenuControl::kRowHeight);
        const auto png = qgl_test::artefactFolder() / name;
        std::filesystem::remove(png);
        run("xwd -silent -root | convert xwd:- -crop 400x120+" + std::to_string(origin.x + 180) + "+" +
            std::to_string(origin.y + 60) + " +repage png:'" + png.string() + "'");
        EXPECT_TRUE(std::filesystem::exists(png));
        popup.close();
        return n;
    };
    EXPECT_EQ(shownTextPixels("quick_load_popup_empty.png"), 0) << "an empty sub-menu is greyed";

    QL::Tree& instruments = *QL::QuickLoadData::tree(2);
    files.touch(files.dir / "Grand Piano.zqi");
    const QL::NodeRef keys = instruments.addFolder(instruments.root(), "Keys");
    ASSERT_TRUE(keys);
    ASSERT_TRUE(instruments.addLeaf(keys, "Grand Piano.zqi",
                                    QV::GP::FileName((files.dir / "Grand Piano.zqi").string())));
    EXPECT_GT(shownTextPixels("quick_load_popup_filled.png"), 10) << "the filled sub-menu reads in the text colour";
    EXPECT_TRUE(popup.levels().empty());
    ASSERT_TRUE(views->showPopup(0, {origin.x + 204, origin.y + 84}, *manager->header()));
    ASSERT_FALSE(popup.levels().empty());
    EXPECT_TRUE(popup.levels()[0]->entry(0)->enabled);
    popup.close();
}

} // namespace
