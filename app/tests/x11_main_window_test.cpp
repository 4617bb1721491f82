// The main window on a private Xvfb server: the form manager opens its five
// panels in a real window at the size its layout computes, and the window's
// contents are kept as build/artefacts/main_window.png; a panel of a panel
// factory draws in its stand-in's place (main_window_factory_panel.png).
#include "x11_main_window_support.h"

#include <gtest/gtest.h>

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

} // namespace
