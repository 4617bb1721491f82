// The master panel in the program's main window on a private Xvfb server:
// F4 shows it in the rack, and a click (xdotool) on its tune or volume knob
// leaves the concert pitch and the unit gain as they were, in the field, in
// the engine and in the preferences; a drag (xdotool) moves them, and quick
// clicks on a step button each step. The panel after the knob clicks is kept
// as build/artefacts/main_window_master_knob_click.png. With every section
// shown on a window of the stored height, the tune and volume fields take
// what is typed into them (build/artefacts/main_window_master_typed.png).
#include "ui/mainwindow/master_module.h"

#include "app/panels/rack_container.h"
#include "app/program/program_panels.h"
#include "ui/mainwindow/tests/x11_rack_window_test.h"

#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"

#include "ui/controls/combo_knob.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/window_events.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using X11MasterPanelTest = apptest::X11RackWindowTest;

constexpr int32_t kShowOutputsKey = 65538; // F2
constexpr int32_t kShowKeyboardKey = 65539; // F3
constexpr int32_t kShowMasterKey = 65540; // F4

TEST_F(X11MasterPanelTest, AClickOnAMasterKnobKeepsItsValueAndADragMovesIt)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    gPreferences.masterTune = 1.0f;
    gPreferences.masterVolume = 1.0f;
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    engine->rack().masterTune = 1.0f;
    engine->rack().masterVolume = 1.0f;
    ASSERT_NO_FATAL_FAILURE(openWindow(false));
    ZantrelFormManager& manager = *manager_;
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    RackContainerForm* rack = rack_;
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));

    QV::UIA::KeyEventData f4{kShowMasterKey, -1, true};
    manager.header()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&f4));
    ASSERT_TRUE(manager.masterVisible);
    auto* master = dynamic_cast<MasterModule*>(rack->masterSection()->embeddedForm());
    ASSERT_NE(master, nullptr);
    ASSERT_NE(master->tuneKnob(), nullptr);
    ASSERT_NE(master->volumeKnob(), nullptr);
    ASSERT_NE(master->tuneText(), nullptr);
    ASSERT_NE(master->volumeText(), nullptr);
    frame.update();
    uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    ASSERT_EQ(master->tuneText()->text(), "440.00");
    ASSERT_EQ(master->volumeText()->text(), "0.00");

    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    const auto centreOf = [&](const ComboKnob* knob) {
        const QV::GP::Rect r = master->toWindow(knob->rect());
        return QV::UIA::Point{origin.x + (r.left + r.right) / 2, origin.y + (r.top + r.bottom) / 2};
    };
    const auto pump = [&] {
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    };
    const auto at = [](QV::UIA::Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); };

    // A click: a press and a release without a move between.
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(run("xdotool mousemove " + at(centreOf(master->tuneKnob())) + " click 1").exitCode, 0);
        pump();
        EXPECT_EQ(master->tuneText()->text(), "440.00") << "click " << i + 1;
        EXPECT_EQ(engine->rack().masterTune, 1.0f);
        EXPECT_EQ(gPreferences.masterTune, 1.0f);
        ASSERT_EQ(run("xdotool mousemove " + at(centreOf(master->volumeKnob())) + " click 1").exitCode, 0);
        pump();
        EXPECT_EQ(master->volumeText()->text(), "0.00") << "click " << i + 1;
        EXPECT_EQ(engine->rack().masterVolume, 1.0f);
    }
    keepScreenshot(id, "main_window_master_knob_click.png");

    // A drag upwards raises the tune, and back down to where it started
    // gives the concert pitch again.
    const QV::UIA::Point tune = centreOf(master->tuneKnob());
    ASSERT_EQ(run("xdotool mousemove " + at(tune) + " mousedown 1 mousemove " + at({tune.x, tune.y - 10}) +
                  " mousemove " + at({tune.x, tune.y - 20}))
                  .exitCode,
              0);
    pump();
    EXPECT_GT(engine->rack().masterTune, 1.0f);
    EXPECT_GT(std::stod(master->tuneText()->text()), 440.0);
    ASSERT_EQ(run("xdotool mousemove " + at({tune.x, tune.y - 10}) + " mousemove " + at(tune) + " mouseup 1").exitCode,
              0);
    pump();
    EXPECT_EQ(master->tuneText()->text(), "440.00");
    EXPECT_EQ(engine->rack().masterTune, 1.0f);

    // Four quick clicks on the next-note button, 100 ms apart: the server
    // makes the second and the fourth double-clicks, and each one steps.
    gPreferences.refTone = 60;
    master->refresh();
    const QV::QGL::Control* next = master->QV::QGL::Form::findControl(MasterModule::kNextNote);
    ASSERT_NE(next, nullptr);
    const QV::GP::Rect n = master->toWindow(next->rect());
    const QV::UIA::Point nextAt{origin.x + (n.left + n.right) / 2, origin.y + (n.top + n.bottom) / 2};
    ASSERT_EQ(run("xdotool mousemove " + at(nextAt) + " click --repeat 4 --delay 100 1").exitCode, 0);
    pump();
    EXPECT_EQ(gPreferences.refTone, 64);
    engine->setFormManager(nullptr);
}

// The outputs with their inserts, the keyboard, the master panel and the
// info bar need a window taller than the 640 pixels stored: the window
// grows, the stored height stays, and the tick must not lay the window out
// (and so refresh every panel) again and again, or a field's typing is
// overwritten before Enter.
TEST_F(X11MasterPanelTest, TheFieldsTakeTypedValuesWithEverySectionShown)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    gPreferences.masterTune = 1.0f;
    gPreferences.masterVolume = 1.0f;
    ASSERT_NO_FATAL_FAILURE(makeEngine());
    engine->rack().masterTune = 1.0f;
    engine->rack().masterVolume = 1.0f;
    ASSERT_NO_FATAL_FAILURE(openWindow(true, 640));
    ZantrelFormManager& manager = *manager_;
    manager.showInfoBar = true;
    QV::QGL::Window<QV::UIA::StandaloneWindow>& frame = *frame_;
    RackContainerForm* rack = rack_;
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    for (const int32_t key : {kShowOutputsKey, kShowKeyboardKey, kShowMasterKey}) {
        QV::UIA::KeyEventData down{key, -1, true};
        manager.header()->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&down));
    }
    ASSERT_TRUE(manager.outputsVisible && manager.keyboardVisible && manager.masterVisible);
    auto* master = dynamic_cast<MasterModule*>(rack->masterSection()->embeddedForm());
    ASSERT_NE(master, nullptr);
    ASSERT_NE(master->tuneText(), nullptr);
    ASSERT_NE(master->volumeText(), nullptr);
    const auto pump = [&] {
        frame.update();
        uia_test::pumpUntil(*session.application, backend, [] { return false; }, 2);
    };
    pump();
    ASSERT_GT(manager.computedHeight(), manager.totalGUIHeight) << "the sections need more than the stored height";
    EXPECT_EQ(manager.totalGUIHeight, 640);

    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    const auto typeInto = [&](const QV::QGL::Control* field, const std::string& text) {
        const QV::GP::Rect r = master->toWindow(field->rect());
        const std::string at = std::to_string(origin.x + (r.left + r.right) / 2) + " " +
                               std::to_string(origin.y + (r.top + r.bottom) / 2);
        ASSERT_EQ(run("xdotool mousemove " + at + " click 1 key ctrl+a type --delay 60 -- " + text).exitCode, 0);
        pump();
        ASSERT_EQ(run("xdotool key Return").exitCode, 0);
        pump();
    };
    ASSERT_NO_FATAL_FAILURE(typeInto(master->volumeText(), "-6"));
    EXPECT_EQ(master->volumeText()->text(), "-6.00");
    EXPECT_FLOAT_EQ(engine->rack().masterVolume, 0.5f);
    ASSERT_NO_FATAL_FAILURE(typeInto(master->tuneText(), "442"));
    EXPECT_EQ(master->tuneText()->text(), "442.00");
    EXPECT_NEAR(engine->rack().masterTune, 442.0f / 440.0f, 1e-6);
    EXPECT_FLOAT_EQ(gPreferences.masterTune, engine->rack().masterTune);

    // The tune field's left half shows dark digits on its light ground.
    const QV::GP::Rect t = master->toWindow(master->tuneText()->rect());
    const QV::UIA::Point fieldAt{t.left, t.top};
    const std::string ground = screenPixel(id, {fieldAt.x + t.width() - 3, fieldAt.y + t.height() / 2});
    const uint32_t groundColour = uint32_t(std::stoul(ground));
    const int32_t inked = t.width() / 2 * (t.height() - 4) -
                          pixelsOf(id, groundColour, fieldAt.x + 2, fieldAt.y + 2, t.width() / 2, t.height() - 4);
    EXPECT_GT(inked, 20) << "the typed tune is drawn";
    keepScreenshot(id, "main_window_master_typed.png");
    engine->setFormManager(nullptr);
}

} // namespace
