#pragma once
// The program's main window over an engine on a private Xvfb server, every
// panel but the rack hidden at first, as a test of a panel the rack shows
// (the output section, the master panel) opens it: the test sets the
// engine up before it opens the window.

#include "app/panels/rack_container.h"
#include "app/program/program_panels.h"
#include "app/tests/x11_main_window_support.h"

#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"

#include <memory>

namespace apptest {

class X11RackWindowTest : public X11MainWindowTest {
protected:
    void SetUp() override
    {
        X11MainWindowTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        installProgramUiClasses();
        gPreferences.z2PMiniView = false;
    }

    void TearDown() override
    {
        frame_.reset();
        manager_.reset();
        engine.reset();
        if (pools_)
            destroyGlobalPools();
        X11MainWindowTest::TearDown();
    }

    void makeEngine()
    {
        ASSERT_TRUE(enginetest::createTestPools());
        pools_ = true;
        engine = std::make_unique<BEngine>();
    }

    // Opens the window, its insert slots shown or not and, when a height is
    // given, that tall; returns once the rack is drawn.
    void openWindow(bool inserts, int32_t height = 0)
    {
        manager_ = std::make_unique<ZantrelFormManager>(FormManagerHooks{}, makeProgramPanels);
        ZantrelFormManager& manager = *manager_;
        engine->setFormManager(&manager);
        manager.setEngine(engine.get());
        manager.keyboardVisible = false;
        manager.masterVisible = false;
        manager.quickloadVisible = false;
        manager.outputsVisible = false;
        manager.insertsVisible = inserts;
        if (height > 0)
            manager.totalGUIHeight = height;
        frame_ = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, &manager);
        openMainWindow(manager, *frame_);
        ASSERT_FALSE(HasFatalFailure());
        rack_ = dynamic_cast<RackContainerForm*>(manager.rack());
        ASSERT_NE(rack_, nullptr);
        ASSERT_NO_FATAL_FAILURE(
            waitUntilShown(manager, *frame_, [&] { return insideRack(manager); }, kProgramRackColour));
    }

    std::unique_ptr<BEngine> engine;
    std::unique_ptr<ZantrelFormManager> manager_;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame_;
    RackContainerForm* rack_ = nullptr;

private:
    bool pools_ = false;
};

} // namespace apptest
