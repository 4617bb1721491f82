#pragma once
// The main window's dialogs over a real main window on a private Xvfb
// server: the program's classes and the engine's pools, as its start makes
// them, and the window the dialogs open over; xwd reads a dialog's pixels
// back by its window.

#include "app/tests/x11_main_window_support.h"

#include "engine/model/tests/engine_test_support.h"
#include "ui/toolkit/dialog.h"

#include <memory>
#include <string>

namespace apptest {

class X11DialogTest : public X11MainWindowTest {
protected:
    using X11MainWindowTest::X11MainWindowTest;
    void SetUp() override
    {
        X11MainWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        installProgramUiClasses();
        ASSERT_TRUE(enginetest::createTestPools());
        pools = true;
    }
    void TearDown() override
    {
        closeWindow();
        if (pools)
            destroyGlobalPools();
        X11MainWindowTest::TearDown();
    }
    // The window and its manager go before what they show.
    void closeWindow()
    {
        frame.reset();
        manager.reset();
    }
    // The main window over the stand-in panels, shown.
    void showWindow()
    {
        manager = std::make_unique<ZantrelFormManager>(FormManagerHooks{}, makeStandInPanels);
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        ASSERT_NO_FATAL_FAILURE(
            showMainWindow(*manager, *frame, [&] { return insideRack(*manager); }, kProgramRackColour));
    }
    // The dialog's window as xwd names it.
    std::string windowOf(QV::QGL::Dialog& dialog) { return std::to_string(backend.nativeWindow(dialog.getHandle())); }
    static std::string rgb(uint32_t colour) { return std::to_string(colour & 0xFFFFFF) + "\n"; }

    std::unique_ptr<ZantrelFormManager> manager;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;

private:
    bool pools = false;
};

} // namespace apptest
