// The main window on a private Xvfb server: the form manager opens its five
// panels in a real window at the size its layout computes, and the window's
// contents are kept as build/artefacts/main_window.png.
#include "app_test_support.h"

#include "ui/toolkit/frame.h"
#include "ui/window/window_impl.h"
#include "ui/window/screens.h"

#include "platform/x11/x11_backend.h"
#include "xvfb_server.h"
#include "xwd_pixel.h"

#include <gtest/gtest.h>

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

    zt::XvfbServer server{"1280x800x24"};
    platform::x11::X11Backend backend;
    uia_test::LayerSession session;
    QV::QGL::ResourceManager resources;
    bool started = false;
};

TEST_F(X11MainWindowTest, TheMainWindowShowsItsPanelsAtTheComputedSize)
{
    ZantrelFormManager manager({}, makeStandInPanels);
    manager.setResourceManager(&resources);
    QV::QGL::Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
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
    const int32_t h = manager.computedHeight();
    EXPECT_EQ(manager.windowClientSize(), (QV::UIA::Size{w, h}));
    // The rack's colour at its middle, the status bar's at the bottom.
    const int32_t rackX = manager.rack()->x() + manager.rack()->width() / 2;
    const int32_t rackY = manager.rack()->y() + manager.rack()->height() / 2 + 40;
    uia_test::pumpUntil(*session.application, backend,
                        [&] { return frame.backBuffer().width() == w && frame.backBuffer().at(rackX, rackY) == 0xFF33383Eu; });
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    const zt::CommandResult rack =
        run("xwd -silent -id " + id + " | " + zt::kXwdPixel + " " + std::to_string(rackX) + " " + std::to_string(rackY));
    EXPECT_EQ(rack.output, std::to_string(0x33383E) + "\n");
    const zt::CommandResult status =
        run("xwd -silent -id " + id + " | " + zt::kXwdPixel + " 5 " + std::to_string(h - 2));
    EXPECT_EQ(status.output, std::to_string(0x181B1E) + "\n");
    const auto png = qgl_test::artefactFolder() / "main_window.png";
    std::filesystem::remove(png);
    EXPECT_EQ(run("xwd -silent -id " + id + " | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(png)) << png;
}

} // namespace
