#pragma once
// The program's browser in its main window on a private Xvfb server, with
// the program's own panels and classes: a test sets the preferences (the
// stored tab first), and the engine where it makes one, before it opens
// the window.

#include "ui/browser/browser_container.h"

#include "app/program/program_panels.h"
#include "app/tests/x11_main_window_support.h"

#include "engine/base/gui_calls.h"
#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"

#include "testsupport/test_support.h"

#include <memory>

namespace browsertest {

class X11BrowserWindowTest : public apptest::X11MainWindowTest {
protected:
    void SetUp() override
    {
        X11MainWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        apptest::installProgramUiClasses();
    }
    void TearDown() override
    {
        closeWindow();
        if (ownQueue)
            stopGuiThreadQueue();
        engine.reset();
        if (pools)
            destroyGlobalPools();
        X11MainWindowTest::TearDown();
    }
    // The window and its manager go before what they show.
    void closeWindow()
    {
        frame.reset();
        manager.reset();
        container = nullptr;
    }
    // The GUI thread's queue, on which the browser's job thread ends its
    // work, unless one runs already.
    void startGuiQueue()
    {
        if (guiThreadQueue())
            return;
        ASSERT_TRUE(startGuiThreadQueue());
        ownQueue = true;
    }
    void makeEngine()
    {
        ASSERT_TRUE(enginetest::createTestPools());
        pools = true;
        engine = std::make_unique<BEngine>();
    }
    // The manager, on the engine when the test made one.
    ZantrelFormManager& makeManager()
    {
        manager = std::make_unique<ZantrelFormManager>(FormManagerHooks{}, makeProgramPanels);
        if (engine) {
            engine->setFormManager(manager.get());
            manager->setEngine(engine.get());
        }
        return *manager;
    }
    // Opens the window, not yet shown, and finds its browser.
    void openBrowser()
    {
        if (!manager)
            makeManager();
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, manager.get());
        ASSERT_NO_FATAL_FAILURE(openMainWindow(*manager, *frame));
        container = dynamic_cast<BrowserContainerForm*>(manager->browser());
        ASSERT_NE(container, nullptr);
    }

    // A folder for the test's files, which outlives the window and the
    // engine that show them.
    zt::TempDir temp;
    std::unique_ptr<BEngine> engine;
    std::unique_ptr<ZantrelFormManager> manager;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
    BrowserContainerForm* container = nullptr;

private:
    bool ownQueue = false;
    bool pools = false;
};

} // namespace browsertest
