#pragma once
// What the rack's tests in the real main window on a private Xvfb server
// share: the program's services, classes and test pools started as its
// start does (skipped without sox, which builds their instruments), and the
// settling of the queued notices and the window's repaint.

#include "app/tests/app_test_support.h"
#include "app/tests/x11_main_window_support.h"

#include "instrument_builder.h"
#include "offline_instrument.h"

#include <gtest/gtest.h>

#include <string>

namespace panelstest {

class X11RackTest : public apptest::X11MainWindowTest {
protected:
    void SetUp() override
    {
        if (!zt::haveProgram("sox"))
            GTEST_SKIP() << "sox is not installed";
        X11MainWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(enginetest::createTestPools());
        zt::startProgramServices();
        gPreferences.addFilesToDB = false;
        gPreferences.loadSamplesInBackground = false;
        gPreferences.z2PMiniView = false;
        apptest::installProgramUiClasses();
        pools = true;
    }
    void TearDown() override
    {
        if (pools)
            destroyGlobalPools();
        X11MainWindowTest::TearDown();
    }
    static std::string rgb(uint32_t colour) { return std::to_string(colour & 0xFFFFFFu) + "\n"; }
    // Delivers the queued notices, then lets the window repaint.
    void settle(ZantrelFormManager& manager, QV::QGL::Window<QV::UIA::StandaloneWindow>& frame)
    {
        for (int i = 0; i < 20 && manager.editContext().pendingCount() > 0; ++i)
            manager.editContext().deliverPending(true);
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
    }

    bool pools = false;
};

} // namespace panelstest
