#pragma once
// The main window on a private Xvfb server, for the tests that show it: the
// form manager opens its panels in a real window at the size its layout
// computes; xwd reads its pixels back and keeps screenshots under
// build/artefacts/.

#include "app_test_support.h"

#include "app/panels/inst_list.h"

#include "ui/toolkit/frame.h"
#include "ui/window/screens.h"
#include "ui/window/window_impl.h"

#include "platform/x11/x11_backend.h"
#include "xvfb_server.h"
#include "xwd_pixel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

namespace apptest {

class X11MainWindowTest : public qgl_test::ToolkitTest {
protected:
    // The screen's size, as Xvfb takes it ("800x600x24" for a small one).
    explicit X11MainWindowTest(const std::string& screen = "1280x800x24") : server(screen) {}
    void SetUp() override
    {
        if (!server.running())
            GTEST_SKIP() << server.skipReason();
        if (!zt::haveProgram("xwd") || !zt::haveProgram("convert"))
            GTEST_SKIP() << "xwd (x11-apps) or convert (imagemagick) is not installed";
        ToolkitTest::SetUp();
        // A manager stores its view mode on teardown (the mini view, for
        // one): the next test starts from the same preferences.
        savedPreferences = gPreferences;
        savedLayout = storedLayout();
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
        gPreferences = savedPreferences;
        restoreLayout(savedLayout);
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
        openMainWindow(manager, frame);
        if (HasFatalFailure())
            return;
        waitUntilShown(manager, frame, point, colour);
    }
    // The two halves of showMainWindow, for a test that sets its panels up
    // between them: the window and the manager's panels open, not shown.
    void openMainWindow(ZantrelFormManager& manager, QV::QGL::Window<QV::UIA::StandaloneWindow>& frame)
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
        // Drops land on it as on the program's own main window.
        description.style |= QV::UIA::WindowDescription::kAcceptsDrops;
        ASSERT_TRUE(frame.open(description));
        manager.open();
    }
    void waitUntilShown(ZantrelFormManager& manager, QV::QGL::Window<QV::UIA::StandaloneWindow>& frame,
                        const std::function<QV::UIA::Point()>& point, uint32_t colour)
    {
        frame.impl()->show(true);
        const int32_t w = manager.computedWidth();
        // The point is asked again at each look: a control still filling in
        // what it read (a tree, a list) moves its rows while the wait runs.
        QV::UIA::Point at = point();
        // The back buffer reads no bounds: a point below or beside it (a
        // control scrolled out of the window) would read freed memory.
        const auto inside = [&] {
            const auto& buffer = frame.backBuffer();
            return at.x >= 0 && at.y >= 0 && at.x < buffer.width() && at.y < buffer.height();
        };
        const bool drawn = uia_test::pumpUntil(*session.application, backend, [&] {
            at = point();
            return frame.backBuffer().width() == w && inside() && frame.backBuffer().at(at.x, at.y) == colour;
        });
        ASSERT_TRUE(inside()) << "the point read lies in the window";
        // A colour the window never shows would let every test sit out the
        // whole wait and go on as if the window were drawn.
        EXPECT_TRUE(drawn) << "the window shows " << std::hex << colour << " at " << std::dec << at.x << ","
                           << at.y << " (it shows " << std::hex << frame.backBuffer().at(at.x, at.y) << std::dec
                           << ", " << frame.backBuffer().width() << " wide of " << w << ")";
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
    // How many pixels of the colour (0xRRGGBB) the rectangle of the window
    // holds, as xwd reads the window.
    int32_t pixelsOf(const std::string& window, uint32_t colour, int32_t left, int32_t top, int32_t width,
                     int32_t height)
    {
        const std::string script = "import struct, sys\n"
                                   "data = sys.stdin.buffer.read()\n"
                                   "h = struct.unpack('>25I', data[:100])\n"
                                   "header, order, bpp, pitch, ncolors = h[0], h[7], h[11], h[12], h[19]\n"
                                   "l, t, w, hh, c = (int(v, 0) for v in sys.argv[1:6])\n"
                                   "n = 0\n"
                                   "for y in range(t, t + hh):\n"
                                   "    for x in range(l, l + w):\n"
                                   "        at = header + ncolors * 12 + y * pitch + x * bpp // 8\n"
                                   "        v = int.from_bytes(data[at:at + 4], 'little' if order == 0 else 'big')\n"
                                   "        n += (v & 0xFFFFFF) == c\n"
                                   "print(n)\n";
        const std::filesystem::path counter =
            std::filesystem::temp_directory_path() / ("xwd_count_" + std::to_string(::getpid()) + ".py");
        zt::writeFile(counter, script);
        const zt::CommandResult out =
            run("xwd -silent -id " + window + " | python3 '" + counter.string() + "' " +
                std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(width) + " " +
                std::to_string(height) + " " + std::to_string(colour));
        std::filesystem::remove(counter);
        return out.exitCode == 0 ? std::stoi(out.output) : -1;
    }
    void keepScreenshot(const std::string& window, const std::string& name)
    {
        const auto png = qgl_test::artefactFolder() / name;
        std::filesystem::remove(png);
        EXPECT_EQ(run("xwd -silent -id " + window + " | convert xwd:- png:'" + png.string() + "'").exitCode, 0);
        EXPECT_TRUE(std::filesystem::exists(png)) << png;
    }

    // A point inside the rack, where the stand-in rack shows its colour.
    // With the program's classes registered the rack holds the multi view,
    // whose instrument list fills that point instead.
    static constexpr uint32_t kStandInRackColour = 0xFF33383Eu;
    static constexpr uint32_t kProgramRackColour = InstList::kBackgroundColour;
    static QV::UIA::Point insideRack(const ZantrelFormManager& manager)
    {
        return {manager.rack()->x() + manager.rack()->width() / 2,
                manager.rack()->y() + manager.rack()->height() / 2 + 40};
    }

    zt::XvfbServer server;
    platform::x11::X11Backend backend;
    uia_test::LayerSession session;
    QV::QGL::ResourceManager resources;
    bool started = false;
    Preferences savedPreferences;
    StoredLayout savedLayout;
};

} // namespace apptest
