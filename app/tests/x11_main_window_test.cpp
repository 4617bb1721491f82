// The main window on a private Xvfb server: the form manager opens its five
// panels in a real window at the size its layout computes, and the window's
// contents are kept as build/artefacts/main_window.png; a panel of a panel
// factory draws in its stand-in's place (main_window_factory_panel.png).
#include "app_test_support.h"

#include "ui/toolkit/frame.h"
#include "ui/window/window_impl.h"
#include "ui/window/screens.h"

#include "platform/x11/x11_backend.h"
#include "xvfb_server.h"
#include "xwd_pixel.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class X11MainWindowTest : public qgl_test::ToolkitTest {
protected:
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << server.skipReason();
        if (!zt::haveProgram("xwd") || !zt::haveProgram("convert"))
            GTEST_SKIP() << "xwd (x11-apps) or convert (imagemagick) is not installed";
        ToolkitTest::SetUp();
        ASSERT_TRUE(backend.open(server.display().c_str())) << backend.error();
        session.start(backend);
        QV::UIA::rebuildScreenList();
        ASSERT_TRUE(resources.open(1, 1));
        started = true;
    }
    void TearDown() override
    {
        if (!started)
            return;
        resources.close();
        session.stop();
        ToolkitTest::TearDown();
    }
    zt::CommandResult run(const std::string& command)
    {
        return zt::runCommand("DISPLAY=" + server.display() + " " + command + " 2>/dev/null");
    }
    // Opens the manager's main window at the size its layout computes and
    // waits until the back buffer shows `colour` at (x, y) of the client
    // area, as the point's function of the open manager gives it.
    void showMainWindow(ZantrelFormManager& manager, QV::QGL::Window<QV::UIA::StandaloneWindow>& frame,
                        const std::function<QV::UIA::Point()>& point, uint32_t colour)
    {
        manager.setResourceManager(&resources);
        QV::UIA::WindowDescription description;
        description.flags = QV::UIA::WindowDescription::kPositionGiven | QV::UIA::WindowDescription::kSizeGiven |
                            QV::UIA::WindowDescription::kClientSize;
        description.left = 20;
        description.top = 20;
        description.right = 20 + 959;
        description.bottom = 20 + 640;
        description.setTitle("Zantrel");
        ASSERT_TRUE(frame.open(description));
        manager.open();
        frame.impl()->show(true);
        const int32_t w = manager.computedWidth();
        const QV::UIA::Point at = point();
        uia_test::pumpUntil(*session.application, backend, [&] {
            return frame.backBuffer().width() == w && frame.backBuffer().at(at.x, at.y) == colour;
        });
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    }
    // The colour xwd reads at (x, y) of the window, as "RRGGBB" in decimal.
    std::string screenPixel(const std::string& window, QV::UIA::Point at)
    {
        return run("xwd -silent -id " + window + " | " + zt::kXwdPixel + " " + std::to_string(at.x) + " " +
                   std::to_string(at.y))
            .output;
    }
    void keepScreenshot(const std::string& window, const std::string& name)
    {
        const auto png = qgl_test::artefactFolder() / name;
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -id " + window + " | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
        EXPECT_TRUE(std::filesystem::exists(png)) << png;
    }

    zt::XvfbServer server{"1280x800x24"};
    platform::x11::X11Backend backend;
    uia_test::LayerSession session;
    QV::QGL::ResourceManager resources;
    bool started = false;
};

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
    const auto insideRack = [&] {
        return QV::UIA::Point{manager.rack()->x() + manager.rack()->width() / 2,
                              manager.rack()->y() + manager.rack()->height() / 2 + 40};
    };
    ASSERT_NO_FATAL_FAILURE(showMainWindow(manager, frame, insideRack, 0xFF33383Eu));
    const int32_t w = manager.computedWidth();
    const int32_t h = manager.computedHeight();
    EXPECT_EQ(manager.windowClientSize(), (QV::UIA::Size{w, h}));
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    EXPECT_EQ(screenPixel(id, insideRack()), std::to_string(0x33383E) + "\n");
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

} // namespace
