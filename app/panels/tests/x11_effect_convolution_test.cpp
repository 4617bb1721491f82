// The convolution panel in the real main window on a private Xvfb server:
// the program's panels, classes and compiled forms, a real engine with a
// sox-tone instrument in slot 0 whose FX slot 1 holds a convolution with a
// decaying sox impulse, the slot open for editing. The edit view shows the
// IRCModule panel built from its form; xwd reads the impulse overview at
// known points (the wave's colour where the impulse is loud, the wave
// form's background where it has died away) and the impulse's name; a
// silent impulse dropped on the wave replaces it and marks the instrument
// changed. The window is kept as build/artefacts/effect_convolution_panel.png
// (and _zoomed, _dropped).
// multi.h names the bank.
#include "engine/model/bank.h"

#include "app/panels/effect_convolution.h"
#include "app/panels/inst_edit.h"
#include "app/panels/multi.h"

#include "ui/controls/simple_wave_display.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "platform/window/drag_drop.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"

#include "testsupport/path_test_support.h"
#include "x11_program_window_support.h"

namespace {

using X11ConvolutionPanelTest = panelstest::X11ProgramWindowTest;

TEST_F(X11ConvolutionPanelTest, TheEditViewShowsTheConvolutionPanelWithTheImpulseOverviewDrawn)
{
    const std::filesystem::path ir = temp.path() / "Plate.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 48000 -c 1 -b 16 '" + ir.string() +
                             "' synth 0.5 sine 2000 fade t 0 0.5 0.5")
                  .exitCode,
              0);
    BEngine engine;
    // The effect prepares its impulse at the engine's rate.
    engine.setSampleRate(48000.0);
    std::string error;
    BProgram* program = zt::buildInstrument(engine, toneRecipe("Xvfb Convolution"), 0, error);
    ASSERT_NE(program, nullptr) << error;
    constexpr int32_t kSlot = 1;
    engine.setFxSlotEffectType(0, kSlot, BParFX::kConvolution);
    ASSERT_EQ(engine.setImpulseResponseFile(0, posixPath(ir.string()), kSlot, 0), 0);
    program->storedEditor.sendEffectIdx = kSlot;
    program->storedEditor.sendEffectEdited = true;
    program->editor.sfxVisible = true;

    RackWindow window(engine);
    Multi* multi = nullptr;
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    InstEditSubFormCtrl* host = view->sendEffectPanel();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->formId(), IRCModule::kFormId);
    auto* panel = dynamic_cast<IRCModule*>(host->panel());
    ASSERT_NE(panel, nullptr) << "the program registers the convolution panel";
    IRWaveFormForm* wave = panel->waveForm();
    ASSERT_NE(wave, nullptr) << "the compiled form embeds the wave form";
    ASSERT_NE(wave->wave(), nullptr);
    // The send panel sits below the group's: the view scrolls it up as a
    // user's wheel does.
    view->scrollTo({0, -(host->rect().top - 4)});
    panel->refresh();
    settle(manager, frame);
    auto* name = dynamic_cast<QV::QGL::LabelControl*>(panel->Form::findControl(IRCModule::kNameLabel));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Plate.wav");
    EXPECT_FALSE(panel->Form::findControl(IRCModule::kPlaceholderLabel)->isVisible());

    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    // The wave display's place in the window, as the view is scrolled.
    const QV::GP::Rect inWindow = wave->toWindow(wave->wave()->rect());
    ASSERT_LT(inWindow.bottom, 950) << "the panel shows in the window";
    keepScreenshot(id, "effect_convolution_panel.png");
    // Each knob spells its unit beside its value: the pre-delay in ms, the
    // size in %, the filters in Hz.
    expectKnobUnits(id, *panel,
                    {{IRCModule::kPreDelayKnob, "ms"},
                     {IRCModule::kSizeKnob, "%"},
                     {IRCModule::kLowPassKnob, "Hz"},
                     {IRCModule::kHighPassKnob, "Hz"}});
    // The latency menu shows its first entry whole, on its own plate: the
    // button has room for the longest caption it takes.
    auto* latency = dynamic_cast<QV::QGL::SwitchControl*>(panel->Form::findControl(IRCModule::kLatencyMenu));
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->text(), "0 ms (latency free)");
    const QV::QGL::DETAIL::TextItem& caption = latency->textItem();
    EXPECT_LE(caption.width(latency->font()), latency->width() - caption.insets[0] - caption.insets[1]);
    const QV::GP::Rect button = panel->toWindow(latency->rect());
    EXPECT_EQ(screenPixel(id, {button.right - 2, button.top + 2}), rgb(latency->backgroundColour()))
        << "the plate after the caption";
    const int32_t w = inWindow.right - inWindow.left, h = inWindow.bottom - inWindow.top;
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 20);
    const uint32_t waveColour = SimpleWaveFormDisplay::kWaveColour & 0xFFFFFFu;
    const uint32_t background = 0x2a2d31u;
    // Where the impulse is loud the wave fills the display well above and
    // below its centre; near its end it has faded to a thin line.
    const int32_t above = inWindow.top + h / 4, below = inWindow.top + 3 * h / 4;
    EXPECT_EQ(pixelsOf(id, waveColour, inWindow.left + w / 10, above, 3, 3), 9);
    EXPECT_EQ(pixelsOf(id, waveColour, inWindow.left + w / 10, below, 3, 3), 9);
    EXPECT_EQ(pixelsOf(id, background, inWindow.left + w - 4, above, 3, 3), 9);

    // Ctrl and the wheel over the impulse, as the window sends them: one
    // notch away doubles the view's width, so the right edge shows the
    // impulse's middle, still well above a quarter of full scale; a notch
    // back shows it whole again.
    const int32_t nearly = inWindow.top + 3 * h / 8;
    EXPECT_EQ(pixelsOf(id, background, inWindow.left + w - 6, nearly, 3, 3), 9) << "faded at the end";
    const auto turn = [&](int32_t delta) {
        QV::UIA::WheelEventData wheel{inWindow.left + w / 2, inWindow.top + h / 2, QV::UIA::KeyCode::ModCtrl, delta, 1};
        manager.handleEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&wheel));
        settle(manager, frame);
    };
    const int32_t viewTop = view->scrollOffset().y;
    turn(120);
    EXPECT_EQ(wave->zoomMultiplier(), 2);
    EXPECT_EQ(view->scrollOffset().y, viewTop) << "the edit view does not scroll with Ctrl held";
    EXPECT_EQ(wave->wave()->width(), 2 * w);
    EXPECT_EQ(pixelsOf(id, waveColour, inWindow.left + w - 6, nearly, 3, 3), 9) << "the impulse's middle";
    keepScreenshot(id, "effect_convolution_zoomed.png");
    // Shift and the wheel scroll the zoomed impulse to its end.
    QV::UIA::WheelEventData sideways{inWindow.left + w / 2, inWindow.top + h / 2, QV::UIA::KeyCode::ModShift, -1200, 0};
    manager.handleEvent(QV::UIA::kMouseWheelEvent, reinterpret_cast<intptr_t>(&sideways));
    settle(manager, frame);
    EXPECT_EQ(wave->scrollOffset().x, -w);
    EXPECT_EQ(pixelsOf(id, background, inWindow.left + w - 6, nearly, 3, 3), 9) << "the faded end again";
    turn(-120);
    EXPECT_EQ(wave->zoomMultiplier(), 1);
    EXPECT_EQ(wave->scrollOffset().x, 0);

    // A silent impulse dropped on the wave takes the slot: the overview is
    // a flat line where the old one was loud, and the instrument counts as
    // changed, so that closing it asks.
    const std::filesystem::path silent = temp.path() / "Silent.wav";
    ASSERT_EQ(zt::runCommand("sox -n -r 48000 -c 1 -b 16 '" + silent.string() + "' synth 0.5 sine 2000 vol 0")
                  .exitCode,
              0);
    engine.setInstrumentChanged(0, true, false);
    QV::UIA::FileListClipBoardFormat files;
    files.files().push_back(QV::GP::FileName(silent.string()));
    platform::window::ComPtr<platform::window::DataObject> object(new QV::UIA::DETAIL::DirectDataObject(files));
    QV::UIA::DragDropData drop;
    drop.dataObject = object.get();
    drop.offeredEffects = platform::window::DROPEFFECT_COPY;
    drop.x = inWindow.left + w / 2;
    drop.y = inWindow.top + h / 2;
    EXPECT_TRUE(panel->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drop)));
    panel->refresh();
    settle(manager, frame);
    EXPECT_EQ(name->text(), "Silent.wav");
    EXPECT_TRUE(engine.isAnyInstrumentModified(0)) << "the dropped impulse is an unsaved change";
    EXPECT_EQ(pixelsOf(id, background, inWindow.left + w / 10, above, 3, 3), 9) << "the silent impulse's line";
    keepScreenshot(id, "effect_convolution_dropped.png");
    manager.setEngine(nullptr);
}

} // namespace
