// The modulator panels in the real main window on a private Xvfb server:
// the program's panels, classes and compiled forms, a real engine with a
// sox-tone instrument in slot 0 whose group has a sine LFO on the volume.
// Opening the instrument for editing shows the edit view with the
// GroupLFOModule panel and the amplifier's assignment strips; the preview,
// read back with xwd, has the sine's top a quarter period in and its
// bottom at three quarters; a wave code the previews do not know leaves
// the display as it was; the AHDSR panel below draws its envelope. The
// window is kept as build/artefacts/modulator_lfo_panel.png and
// modulator_ahdsr_panel.png. On the scrolled view the pointer on a knob
// shows that knob's help text.
#include "app/panels/group_panels.h"
#include "app/panels/group_source.h"
#include "app/panels/inst_edit.h"
#include "app/panels/modulation_strips.h"
#include "app/panels/modulator_panels.h"
#include "app/panels/multi.h"
#include "app/panels/rack_container.h"

#include "app/program/program_panels.h"
#include "x11_program_window_support.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/curve_editor.h"
#include "ui/controls/graph_display.h"
#include "ui/controls/ostrel_envelope_control.h"
#include "ui/controls/step_editor.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/hint_window.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/mainwindow/info_bar.h"
#include "ui/window/window_events.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/modulation_display_table.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include "ui/toolkit/tests/toolkit_window_support.h"

#include "instrument_builder.h"
#include "offline_instrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

class X11ModulatorPanelsTest : public panelstest::X11ProgramWindowTest {
protected:
    // The program's classes, the header view preference left as it is.
    void installClasses() override { apptest::installProgramUiClasses(); }

    // The first internal modulator slot of group 0 from `from` on whose type
    // is `type` (1 LFO, 2 envelope); -1 when there is none.
    static int32_t modulatorSlot(const BProgram& program, int32_t type, int32_t from = 0)
    {
        for (int32_t i = from; i < 16; ++i)
            if (const BParInternalMod* m = program.group(0)->internalModulators.slot(i); m && m->type == type)
                return i;
        return -1;
    }
    // Instrument `name` of a sox tone in slot 0 whose group 0 holds a new
    // internal modulator of `kind` (BParInternalMod::kLFO or kEnvelope,
    // `subKind` its waveform or envelope type) on `destination`, in `slot`.
    void buildWithModulator(BEngine& engine, const std::string& name, int32_t kind, int32_t subKind,
                            int32_t destination, BProgram*& program, int32_t& slot)
    {
        program = buildTone(engine, name);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(engine.addInternalModulator(0, 0, kind, subKind, destination, -1), 0);
        slot = modulatorSlot(*program, kind);
        ASSERT_GE(slot, 0);
    }
    // The modulation rows the edit view opens with, as the user left them:
    // those of the sources (the pitch's), of the amplifier, or both.
    enum Rows { kNoRows = 0, kSourceRows = 1, kAmpRows = 2 };
    // Opens the window on the edit view of instrument 0 with `rows` open.
    void openEditViewOn(RackWindow& window, int32_t rows, InstEdit*& view)
    {
        BProgram* program = window.engine.rack().program(0);
        ASSERT_NE(program, nullptr);
        if (rows & kSourceRows)
            program->storedEditor.sourceRouterOpen = true;
        if (rows & kAmpRows)
            program->storedEditor.ampRouterOpen = true;
        Multi* multi = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditView(window, multi, view));
    }
    // The edit view's quick jump to the modulator in `slot`, scrolled to the
    // end and the window settled.
    void scrollToModulator(RackWindow& window, InstEdit& view, int32_t slot)
    {
        view.jumpTo(InstEdit::kJumpToSource, 2, -1, slot, false);
        for (int32_t tick = 0; tick < 60 && view.jumpKind() != InstEdit::kJumpNone; ++tick)
            view.scrollStep();
        settle(window.manager, window.frame);
    }
    // The window's edit view opened, its LFO panel of `slot` found and
    // scrolled to.
    void openLfoPanel(RackWindow& window, int32_t slot, InstEdit*& view, GroupLFOModule*& lfo)
    {
        ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kNoRows, view));
        InstEditSubFormCtrl* host = view->modulatorPanel(slot);
        ASSERT_NE(host, nullptr);
        lfo = dynamic_cast<GroupLFOModule*>(host->panel());
        ASSERT_NE(lfo, nullptr);
        scrollToModulator(window, *view, slot);
    }
};

TEST_F(X11ModulatorPanelsTest, TheEditViewShowsTheLfoPanelWithItsSinePreviewAndTheAmplifierStrips)
{
    BEngine engine;
    BProgram* program = nullptr;
    int32_t slot = -1;
    ASSERT_NO_FATAL_FAILURE(buildWithModulator(engine, "Xvfb LFO", BParInternalMod::kLFO, 0, 2, program, slot));
    // The slowest LFO, 0.2 Hz: at the preview's 100 ticks a second and five
    // ticks a pixel, one period is 100 pixels; it starts at phase 0.
    const float zero = 0.0f;
    SetEngineParameter(engine, 0, 347, BParValueRequest::kNormalised, &zero, slot, 0, -1, false, false, true);
    SetEngineParameter(engine, 0, 333, BParValueRequest::kPhysical, &zero, slot, 0, -1, false, false, true);
    // An AHDSR envelope on the pitch, below the LFO.
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kEnvelope, 0, 6, -1), 0);
    const int32_t envelope = modulatorSlot(*program, 2, slot + 1);
    ASSERT_GT(envelope, slot);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kAmpRows, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;

    InstEditSubFormCtrl* host = view->modulatorPanel(slot);
    ASSERT_NE(host, nullptr);
    auto* lfo = dynamic_cast<GroupLFOModule*>(host->panel());
    ASSERT_NE(lfo, nullptr) << "the program registers the LFO panel";
    EXPECT_EQ(host->formId(), GroupLFOModule::kFormId);
    GraphDisplay* graph = lfo->graph();
    ASSERT_NE(graph, nullptr) << "the compiled form holds the preview";
    const std::vector<InstEditSubFormCtrl*> strips = view->amplifierStrips();
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_NE(dynamic_cast<GroupRouterModule*>(strips[0]->panel()), nullptr);
    EXPECT_NE(dynamic_cast<GroupRouterAddModuleAmp*>(strips[1]->panel()), nullptr);

    // The view scrolls to the panel.
    scrollToModulator(window, *view, slot);
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    // The column scrolls inside the view: the panel's place in the window
    // follows it.
    const QV::GP::Rect plot = lfo->toWindow(graph->rect());
    const int32_t middle = (plot.top + plot.bottom) / 2;
    // Background pixels of one column in the upper and lower half of the
    // plot: the curve's fill reaches from the middle line to the curve.
    const uint32_t background = lfo->backgroundColour() & 0xFFFFFFu;
    const auto upper = [&](int32_t x) { return pixelsOf(id, background, plot.left + x, plot.top, 1, middle - plot.top - 2); };
    const auto lower = [&](int32_t x) { return pixelsOf(id, background, plot.left + x, middle + 2, 1, plot.bottom - middle - 2); };
    keepScreenshot(id, "modulator_lfo_panel.png");
    // The frequency in Hz and the fade-in in ms, though both knobs offer
    // note values too.
    expectKnobUnits(id, *lfo, {{GroupLFOModule::kFrequencyKnob, "Hz"}, {GroupLFOModule::kFadeInKnob, "ms"}});
    const int32_t half = middle - plot.top - 2;
    EXPECT_LT(upper(25), half / 4) << "the top a quarter period in";
    EXPECT_EQ(lower(25), plot.bottom - middle - 2);
    EXPECT_LT(lower(75), half / 4) << "the bottom at three quarters";
    EXPECT_EQ(upper(75), half);

    // A wave the previews do not know draws nothing: the display keeps its
    // pixels.
    const int32_t before = upper(25);
    program->group(0)->internalModulators.slot(slot)->lfo.waveform = 6;
    lfo->onParameterEdited();
    settle(manager, frame);
    EXPECT_EQ(upper(25), before);

    // The AHDSR panel's preview: the attack rises from the bottom line, the
    // release falls back to it at the end.
    InstEditSubFormCtrl* envelopeHost = view->modulatorPanel(envelope);
    ASSERT_NE(envelopeHost, nullptr);
    auto* ahdsr = dynamic_cast<GroupAHDSRModule*>(envelopeHost->panel());
    ASSERT_NE(ahdsr, nullptr);
    ASSERT_NE(ahdsr->graph(), nullptr);
    view->jumpTo(InstEdit::kJumpToSource, 6, -1, envelope, false);
    for (int32_t tick = 0; tick < 60 && view->jumpKind() != InstEdit::kJumpNone; ++tick)
        view->scrollStep();
    settle(manager, frame);
    const QV::GP::Rect area = ahdsr->toWindow(ahdsr->graph()->rect());
    const int32_t height = area.bottom - area.top;
    const auto curve = [&](int32_t x) {
        return height - pixelsOf(id, background, area.left + x, area.top, 1, height);
    };
    keepScreenshot(id, "modulator_ahdsr_panel.png");
    // The four times in ms (each knob also offers note values), the
    // sustain in dB.
    expectKnobUnits(id, *ahdsr,
                    {{GroupAHDSRModule::kAttackKnob, "ms"},
                     {GroupAHDSRModule::kHoldKnob, "ms"},
                     {GroupAHDSRModule::kDecayKnob, "ms"},
                     {GroupAHDSRModule::kReleaseKnob, "ms"},
                     {GroupAHDSRModule::kSustainKnob, "dB"}});
    const int32_t width = area.right - area.left;
    EXPECT_GT(curve(width / 2), height / 4) << "the sustain holds the curve up";
    EXPECT_LT(curve(width - 2), curve(width / 2)) << "the release brings it down";
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// An LFO added from the amplifier's "add modulator ..." row while the edit
// view shows gets a panel of its own slot, also when that slot lies above
// one in use: its frequency knob shows the new LFO's rate, not that of the
// LFO below it, and a write from the panel changes the new LFO alone.
TEST_F(X11ModulatorPanelsTest, AnLfoAddedFromTheAmplifierRowGetsAPanelOfItsOwnSlot)
{
    BEngine engine;
    BProgram* program = buildTone(engine, "Xvfb Added LFO");
    ASSERT_NE(program, nullptr);
    // Slot 0 freed again: the new LFO takes it, in front of the one in slot 1.
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kEnvelope, 0, 6, -1), 0);
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, 6, -1), 0);
    ASSERT_EQ(engine.removeModulatorTarget(0, 0, 0, -1, false), 0);
    const int32_t first = modulatorSlot(*program, BParInternalMod::kLFO);
    ASSERT_EQ(first, 1);
    const float fast = 0.9f;
    SetEngineParameter(engine, 0, 347, BParValueRequest::kNormalised, &fast, first, 0, -1, false, false, true);
    const auto rate = [&](int32_t slot) {
        return GetEngineParameter(engine, 0, 347, BParValueRequest::kNormalised, slot, 0, -1).asFloat();
    };
    const float firstRate = rate(first);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kAmpRows, view));
    ASSERT_NE(view->modulatorPanel(first), nullptr);
    std::vector<InstEditSubFormCtrl*> strips = view->amplifierStrips();
    ASSERT_FALSE(strips.empty());
    auto* add = dynamic_cast<GroupRouterAddModuleAmp*>(strips.back()->panel());
    ASSERT_NE(add, nullptr);
    add->addFromMenuId(1 << 16 | BParInternalMod::kLFO << 8 | 0);
    settle(window.manager, window.frame);
    const int32_t added = 0;
    const BParInternalMod* block = program->group(0)->internalModulators.slot(added);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->type, BParInternalMod::kLFO);
    ASSERT_EQ(block->targets[0].destination, 2) << "on the volume";

    for (const int32_t slot : {added, first}) {
        SCOPED_TRACE(slot);
        InstEditSubFormCtrl* host = view->modulatorPanel(slot);
        ASSERT_NE(host, nullptr);
        auto* lfo = dynamic_cast<GroupLFOModule*>(host->panel());
        ASSERT_NE(lfo, nullptr);
        EXPECT_EQ(lfo->moduleIndex(), slot);
        auto* frequency = dynamic_cast<ComboKnob*>(lfo->Form::findControl(GroupLFOModule::kFrequencyKnob));
        ASSERT_NE(frequency, nullptr);
        EXPECT_NEAR(frequency->rawValue(), rate(slot), 1e-3) << "the knob shows its own LFO's rate";
    }
    ASSERT_GT(std::fabs(rate(added) - firstRate), 0.1f);
    auto* lfo = dynamic_cast<GroupLFOModule*>(view->modulatorPanel(added)->panel());
    lfo->writeParameter(347, BParValue::ofFloat(0.3f), -1, true);
    EXPECT_NEAR(rate(added), 0.3f, 0.01f);
    EXPECT_FLOAT_EQ(rate(first), firstRate) << "the other LFO keeps its rate";
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// While a note plays, the amplifier's Volume knob and the source's Tune
// knob show the modulated value the engine leaves for them (a tremolo's dip,
// a vibrato's swing) on their second drawing; with nothing fresh to show
// the drawing goes back to the knob. Kept as
// build/artefacts/modulation_live_volume.png.
TEST_F(X11ModulatorPanelsTest, TheAmplifierAndSourceKnobsShowAPlayingNotesModulation)
{
    BEngine engine;
    ASSERT_NE(buildTone(engine, "Xvfb Live"), nullptr);
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, 2, -1), 0);
    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kNoRows, view));
    const auto panelOf = [&](int32_t host) {
        auto* panelHost = dynamic_cast<InstEditSubFormCtrl*>(static_cast<QV::QGL::Form*>(view)->findControl(host));
        return panelHost ? panelHost->panel() : nullptr;
    };
    InstEditModule* amplifier = panelOf(InstEdit::kAmplifier);
    InstEditModule* source = panelOf(InstEdit::kSource);
    ASSERT_NE(amplifier, nullptr);
    ASSERT_NE(source, nullptr);
    auto* volume = dynamic_cast<ComboKnob*>(amplifier->Form::findControl(GroupAmpModule::kVolumeKnob));
    auto* tune = dynamic_cast<ComboKnob*>(source->Form::findControl(GroupSourceModule::kTuneKnob));
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(tune, nullptr);
    ASSERT_NE(volume->subForm(), nullptr);
    ASSERT_NE(tune->subForm(), nullptr);
    const auto drawn = [](ComboKnob& knob) { return float(knob.subForm()->secondKnob()->normalisedValue()); };
    const auto tick = [&] {
        for (InstEditModule* panel : {amplifier, source})
            panel->handleEvent(QV::QGL::kTimerTickEvent, 0);
    };

    // What the audio thread leaves at a block's end, fresh for three
    // readings: the volume at a quarter of the group's, the pitch a semitone
    // up.
    engine.rack().editorAddress.store(0);
    engine.modulationDisplay->write(BModulationDisplayTable::cellOf(2, 0), 0.25f, 3);
    engine.modulationDisplay->write(BModulationDisplayTable::cellOf(6, 0), 1.0f / 12.0f, 3);
    engine.modulationDisplay->publish();
    tick();
    EXPECT_LT(drawn(*volume), volume->rawValue() - 0.05f) << "the tremolo's dip";
    EXPECT_GT(drawn(*tune), tune->rawValue() + 0.001f) << "the vibrato above the tune";
    settle(window.manager, window.frame);
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "modulation_live_volume.png");
    for (int32_t n = 0; n < 4; ++n)
        tick();
    EXPECT_NEAR(drawn(*volume), volume->rawValue(), 1e-4) << "nothing fresh: the drawing follows the knob";
    EXPECT_NEAR(drawn(*tune), tune->rawValue(), 1e-4);
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// An LFO that opens on a triangle names its wave on the wave menu, as it
// does after the wave is chosen, not the form's placeholder text. Kept as
// build/artefacts/modulator_lfo_triangle.png.
TEST_F(X11ModulatorPanelsTest, TheLfoWaveMenuNamesTheWaveTheSlotOpensWith)
{
    BEngine engine;
    BProgram* program = nullptr;
    int32_t slot = -1;
    ASSERT_NO_FATAL_FAILURE(buildWithModulator(engine, "Xvfb Triangle", BParInternalMod::kLFO, 0, 2, program, slot));
    const int32_t triangle = 2;
    SetEngineParameter(engine, 0, 507, BParValueRequest::kNormalised, &triangle, slot, 0, -1, false, false, true);
    ASSERT_EQ(program->group(0)->internalModulators.slot(slot)->lfo.waveform, triangle);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    GroupLFOModule* lfo = nullptr;
    ASSERT_NO_FATAL_FAILURE(openLfoPanel(window, slot, view, lfo));
    auto* waves = dynamic_cast<ButtonMenuControlWrapper*>(lfo->Form::findControl(GroupLFOModule::kWaveMenu));
    ASSERT_NE(waves, nullptr);
    EXPECT_EQ(waves->text(), "tri");
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "modulator_lfo_triangle.png");
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// The multi-wave LFO's panel in the edit view: its preset button reads
// "Preset" whole, its letters drawn on the button's plate inside the
// window, and the panel lies whole in the view's column. Kept as
// build/artefacts/modulator_lfo_multi.png.
TEST_F(X11ModulatorPanelsTest, TheMultiWaveLfoPanelShowsItsPresetButtonWhole)
{
    BEngine engine;
    BProgram* program = nullptr;
    int32_t slot = -1;
    ASSERT_NO_FATAL_FAILURE(buildWithModulator(engine, "Xvfb Multi", BParInternalMod::kLFO, 5, 2, program, slot));

    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kNoRows, view));
    InstEditSubFormCtrl* host = view->modulatorPanel(slot);
    ASSERT_NE(host, nullptr);
    auto* multi = dynamic_cast<GroupLFOMultiModule*>(host->panel());
    ASSERT_NE(multi, nullptr) << "the multi wave gets its own panel";
    EXPECT_EQ(host->formId(), GroupLFOMultiModule::kFormId);
    scrollToModulator(window, *view, slot);

    auto* preset = dynamic_cast<QV::QGL::SwitchControl*>(multi->Form::findControl(GroupLFOMultiModule::kPresetMenu));
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->text(), "Preset");
    ASSERT_NE(preset->font(), nullptr);
    const auto& insets = preset->textItem().insets;
    EXPECT_LE(preset->textItem().width(preset->font()), preset->rect().width() - insets[0] - insets[1]);
    // The panel and its button lie inside the view's column, not under its
    // scrollbar or past the window's edge.
    const QV::GP::Rect shown = multi->toWindow(preset->rect());
    const QV::GP::Rect column = view->toWindow(view->clientRect());
    EXPECT_LE(shown.right, column.right) << "the preset button ends inside the column";
    EXPECT_LE(multi->toWindow({0, 0, multi->width(), 1}).right, column.right) << "the panel lies in the column";

    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "modulator_lfo_multi.png");
    // Letters in the button's last third, where "Preset" ends ("Pre" would
    // leave it bare).
    const uint32_t plate = preset->backgroundColour() & 0xFFFFFFu;
    const int32_t left = preset->textItem().horizontal == QV::QGL::DETAIL::TextItem::kStart
                             ? shown.left + insets[0] + preset->font()->textWidth("Pre")
                             : shown.left + shown.width() / 2;
    const int32_t wide = preset->font()->textWidth("set");
    EXPECT_GT(wide * shown.height() - pixelsOf(id, plate, left, shown.top, wide, shown.height()), 6)
        << "the caption's last letters are drawn";
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// The edit view scrolled down to an LFO (its quick jump): the pointer on
// the LFO's frequency knob (xdotool, on the knob's dial) shows that knob's
// help text, not the one of the control that sat there before the scroll.
// Kept as build/artefacts/modulator_lfo_knob_help.png.
TEST_F(X11ModulatorPanelsTest, ThePointerOnAKnobOfTheScrolledEditViewShowsThatKnobsHelpText)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    BProgram* program = nullptr;
    int32_t slot = -1;
    ASSERT_NO_FATAL_FAILURE(buildWithModulator(engine, "Xvfb Help", BParInternalMod::kLFO, 0, 2, program, slot));

    RackWindow window(engine);
    InstEdit* view = nullptr;
    GroupLFOModule* lfo = nullptr;
    ASSERT_NO_FATAL_FAILURE(openLfoPanel(window, slot, view, lfo));
    ASSERT_LT(view->scrollOffset().y, 0) << "the view scrolled to the LFO";

    auto* frequency = dynamic_cast<ComboKnob*>(lfo->Form::findControl(GroupLFOModule::kFrequencyKnob));
    ASSERT_NE(frequency, nullptr);
    ASSERT_NE(frequency->subForm(), nullptr);
    ASSERT_NE(frequency->subForm()->knob(), nullptr);
    const QV::GP::Rect dial = frequency->subForm()->toWindow(frequency->subForm()->knob()->rect());
    auto* info = dynamic_cast<InfoBar*>(window.manager.infoBar());
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->helpField(), nullptr);
    const QV::UIA::Point origin = window.frame.clientToScreen({0, 0});
    run("xdotool mousemove " + std::to_string(origin.x + (dial.left + dial.right) / 2) + " " +
        std::to_string(origin.y + (dial.top + dial.bottom) / 2));
    uia_test::pumpUntil(*session.application, backend,
                        [&] { return info->helpField()->text() == "MODULATION_LFO_FREQUENCY_KNOB"; });
    EXPECT_EQ(info->helpField()->text(), "MODULATION_LFO_FREQUENCY_KNOB");
    settle(window.manager, window.frame);
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "modulator_lfo_knob_help.png");
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// An amplifier row of an external source: its menu names the source, and
// choosing "midi CC" grows the row by its CC# field, drawn in the window
// above the add row. Kept as build/artefacts/modulation_row_midi_cc.png.
TEST_F(X11ModulatorPanelsTest, AnExternalRowNamesItsSourceAndAMidiControllerShowsItsCcField)
{
    BEngine engine;
    ASSERT_NE(buildTone(engine, "Xvfb CC"), nullptr);
    ASSERT_EQ(engine.addExternalSource(0, 0, 7, 1, 2, -1, true), 0) << "velocity on the volume";

    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kAmpRows, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    std::vector<InstEditSubFormCtrl*> strips = view->amplifierStrips();
    ASSERT_EQ(strips.size(), 2u);
    auto* row = dynamic_cast<GroupRouterModule*>(strips[0]->panel());
    ASSERT_NE(row, nullptr);
    QV::QGL::Form& rowForm = *row;
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(rowForm.findControl(GroupRouterModule::kSourceMenu));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->text(), "velocity");
    QV::QGL::Control* expand = rowForm.findControl(GroupRouterModule::kExpandSwitch);
    ASSERT_NE(expand, nullptr);
    EXPECT_LE(expand->rect().bottom, row->height()) << "the collapsed row shows its expand switch";
    // Its selection frame goes round the row, left of the source's menu.
    ASSERT_TRUE(row->hasFrame());
    EXPECT_LE(row->frameEdge(0)->rect().right, menu->rect().left);
    EXPECT_EQ(row->frameEdge(3)->rect().bottom, row->height());
    // The smoothing edit beside it has room for its widest value.
    auto* smoothing = dynamic_cast<ValueEditEx*>(rowForm.findControl(GroupRouterModule::kSmoothingEdit));
    ASSERT_NE(smoothing, nullptr);
    auto* smoothingForm = dynamic_cast<ValueEditSubForm*>(smoothing->embeddedForm());
    ASSERT_NE(smoothingForm, nullptr);
    ValueEditField* smoothingField = smoothingForm->valueField();
    ASSERT_NE(smoothingField, nullptr);
    ASSERT_NE(smoothingField->font(), nullptr);
    const auto& insets = smoothingField->panel().item().insets;
    EXPECT_LE(smoothingField->font()->textWidth("-4999"), smoothingField->rect().width() - insets[0] - insets[1]);

    menu->model().selectItemById(4);
    row->onControlEvent(GroupRouterModule::kSourceMenu, QV::QGL::kValueChangedEvent, 0);
    settle(manager, frame);
    EXPECT_EQ(menu->text(), "midi CC");
    strips = view->amplifierStrips();
    ASSERT_EQ(strips.size(), 2u);
    row = dynamic_cast<GroupRouterModule*>(strips[0]->panel());
    ASSERT_NE(row, nullptr);
    QV::QGL::Control* cc = static_cast<QV::QGL::Form*>(row)->findControl(GroupRouterModule::kControllerEdit);
    ASSERT_NE(cc, nullptr);
    ASSERT_TRUE(cc->isVisible());
    const QV::GP::Rect field = row->toWindow(cc->rect());
    const QV::GP::Rect below = strips[1]->panel()->toWindow({0, 0, 10, 10});
    EXPECT_LE(field.bottom, below.top) << "the add row lies below the CC# field";
    ASSERT_TRUE(row->hasFrame());
    EXPECT_EQ(row->frameEdge(3)->rect().bottom, row->height()) << "the frame follows the taller row";
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    keepScreenshot(id, "modulation_row_midi_cc.png");
    const uint32_t background = row->backgroundColour() & 0xFFFFFFu;
    const int32_t area = (field.width() - 4) * (field.height() - 4);
    EXPECT_LT(pixelsOf(id, background, field.left + 2, field.top + 2, field.width() - 4, field.height() - 4), area / 2)
        << "the CC# field is drawn, not the row's background";

    // Expanded with its shaping off, the row shows its table greyed: the
    // columns' backdrop, not the shaping area's plain frame.
    row->onControlEvent(GroupRouterModule::kExpandSwitch, QV::QGL::kValueChangedEvent, 0);
    settle(manager, frame);
    strips = view->amplifierStrips();
    ASSERT_EQ(strips.size(), 2u);
    row = dynamic_cast<GroupRouterModule*>(strips[0]->panel());
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->assignment(), nullptr);
    ASSERT_TRUE(row->assignment()->tableEditorOpen);
    QV::QGL::Control* table = static_cast<QV::QGL::Form*>(row)->findControl(GroupRouterModule::kTable);
    QV::QGL::Control* frameLabel = static_cast<QV::QGL::Form*>(row)->findControl(GroupRouterModule::kShapingFrame);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(frameLabel, nullptr);
    ASSERT_TRUE(table->isVisible());
    const QV::GP::Rect shaping = row->toWindow(table->rect());
    ASSERT_LT(shaping.bottom, 660) << "the table shows in the window";
    const QV::GP::Rect shapingArea = row->toWindow(frameLabel->rect());
    const std::string plain = screenPixel(id, {shapingArea.left + 2, shapingArea.top + 2});
    ASSERT_FALSE(plain.empty());
    const uint32_t plainColour = uint32_t(std::stoul(plain)) & 0xFFFFFFu;
    const int32_t tableArea = shaping.width() * shaping.height();
    EXPECT_LT(pixelsOf(id, plainColour, shaping.left, shaping.top, shaping.width(), shaping.height()), tableArea / 2)
        << "the greyed table is drawn over the frame";
    // Its expand switch, off with the shaping, is framed while expanded.
    auto* expanded = dynamic_cast<QV::QGL::SwitchControl*>(static_cast<QV::QGL::Form*>(row)->findControl(GroupRouterModule::kExpandSwitch));
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(expanded->value(), 0);
    const QV::GP::Rect onExpand = row->toWindow(expanded->rect());
    EXPECT_EQ(screenPixel(id, {onExpand.left, (onExpand.top + onExpand.bottom) / 2}), rgb(expanded->textColour()))
        << "the highlight's frame";
    keepScreenshot(id, "modulation_row_shaping_off.png");
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// Dragging a row's intensity fader shows its value with the unit of the
// row's destination: semitones for an LFO on the pitch, percent for
// velocity on the volume; the release hides the hint. The drag over the
// pitch row is kept as build/artefacts/modulation_intensity_hint.png, its
// hint as popup_modulation_intensity_hint.png.
TEST_F(X11ModulatorPanelsTest, DraggingARowsIntensityShowsItsValueInTheUnitOfItsDestination)
{
    BEngine engine;
    ASSERT_NE(buildTone(engine, "Xvfb Intensity"), nullptr);
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, 6, -1), 0) << "an LFO on the pitch";
    ASSERT_EQ(engine.addExternalSource(0, 0, 7, 1, 2, -1, true), 0) << "velocity on the volume";

    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kSourceRows | kAmpRows, view));
    ZantrelFormManager& manager = window.manager;
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    // Drags the intensity fader of the first row in `strips` half way
    // along; the hint's text while it is held.
    const auto dragIntensity = [&](const std::vector<InstEditSubFormCtrl*>& strips, const char* screenshot) {
        EXPECT_GE(strips.size(), 2u);
        auto* row = strips.empty() ? nullptr : dynamic_cast<GroupRouterModule*>(strips[0]->panel());
        EXPECT_NE(row, nullptr);
        auto* fader = row ? dynamic_cast<ComboFader*>(row->Form::findControl(GroupRouterModule::kIntensityFader))
                          : nullptr;
        EXPECT_NE(fader, nullptr);
        if (!fader)
            return std::string();
        const QV::GP::Rect f = row->toWindow(fader->rect());
        EXPECT_LT(f.bottom, 660) << "the row shows in the window";
        const int32_t y = (f.top + f.bottom) / 2;
        auto press = qgl_test::button(f.left + 5, y, QV::UIA::kMousePress);
        manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        QV::UIA::MouseEventData along{(f.left + f.right) / 2, y, 0};
        manager.handleEvent(QV::UIA::kMouseDragMoveEvent, reinterpret_cast<intptr_t>(&along));
        const std::string text = manager.hintLabel().text();
        QV::QGL::HintWindow* hint = manager.hintWindow();
        EXPECT_TRUE(hint && hint->isShown()) << "the hint shows while the fader is held";
        if (screenshot && hint && hint->frame()) {
            hint->frame()->update();
            uia_test::pumpUntil(*session.application, backend, [] { return false; }, 3);
            const std::string popup = std::to_string(backend.nativeWindow(hint->frame()->getHandle()));
            const QV::GP::Rect r = manager.hintLabel().rect();
            const uint32_t plain = manager.hintLabel().backgroundColour() & 0xFFFFFFu;
            EXPECT_LT(pixelsOf(popup, plain, 0, 0, r.width(), r.height()), r.width() * r.height())
                << "the hint's text is drawn on its plate";
            // The plate is the skin's: a dark ground inside a light edge.
            EXPECT_EQ(screenPixel(popup, {2, 2}), rgb(0xFF2A2E33u)) << "the hint's ground";
            EXPECT_EQ(screenPixel(popup, {0, r.height() / 2}), rgb(0xFF8A929Cu)) << "the hint's edge";
            keepScreenshot(id, screenshot);
            keepScreenshot(popup, std::string("popup_") + screenshot);
        }
        auto release = qgl_test::button((f.left + f.right) / 2, y, QV::UIA::kMouseRelease);
        manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
        EXPECT_FALSE(hint && hint->isShown()) << "the release hides the hint";
        settle(manager, window.frame);
        return text;
    };
    const auto endsWith = [](const std::string& text, const std::string& end) {
        return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };

    const std::string pitch = dragIntensity(view->sourceStrips(), "modulation_intensity_hint.png");
    EXPECT_TRUE(endsWith(pitch, " st")) << pitch;
    const std::string volume = dragIntensity(view->amplifierStrips(), nullptr);
    EXPECT_TRUE(endsWith(volume, " %")) << volume;
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// A double click (xdotool) on a row's intensity fader puts it back to its
// default, and no value hint is left standing over the rows once the
// pointer has gone (build/artefacts/modulation_intensity_reset.png).
TEST_F(X11ModulatorPanelsTest, ADoubleClickOnARowsIntensityResetsItAndLeavesNoHint)
{
    if (!zt::haveProgram("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    BEngine engine;
    ASSERT_NE(buildTone(engine, "Xvfb Intensity Reset"), nullptr);
    ASSERT_EQ(engine.addInternalModulator(0, 0, BParInternalMod::kLFO, 0, 6, -1), 0) << "an LFO on the pitch";

    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kSourceRows, view));
    ZantrelFormManager& manager = window.manager;
    ASSERT_FALSE(view->sourceStrips().empty());
    auto* row = dynamic_cast<GroupRouterModule*>(view->sourceStrips()[0]->panel());
    ASSERT_NE(row, nullptr);
    auto* fader = dynamic_cast<ComboFader*>(row->Form::findControl(GroupRouterModule::kIntensityFader));
    ASSERT_NE(fader, nullptr);
    fader->setValue(0.2f);
    settle(manager, window.frame);
    const QV::GP::Rect f = row->toWindow(fader->rect());
    const QV::UIA::Point at = window.frame.clientToScreen({f.left + 8, (f.top + f.bottom) / 2});
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click --repeat 2 --delay 80 1");
    settle(manager, window.frame);
    run("xdotool mousemove 0 0");
    settle(manager, window.frame);
    settle(manager, window.frame);
    EXPECT_NEAR(fader->value(), parameterResetPosition(352), 1e-4) << "the double click resets the intensity";
    QV::QGL::HintWindow* hint = manager.hintWindow();
    EXPECT_FALSE(hint && hint->isShown()) << "the hint \"" << manager.hintLabel().text() << "\" stays up";
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "modulation_intensity_reset.png");
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// The flexible envelope's editor in the window, as its panel sets it up:
// the sustain loop over the middle breakpoints shows its markers, the
// ruler under the curve labels its seconds, and a breakpoint dragged later
// takes the later ones with it until "Free" is on, when it moves alone
// between its neighbours; "Tempo Sync" shows the tempo grid. Kept as
// build/artefacts/modulator_flex_envelope.png and, synced,
// modulator_flex_envelope_synced.png.
TEST_F(X11ModulatorPanelsTest, TheFlexEnvelopeShowsItsLoopAndRulerTimesAndFreeMovesOneBreakpointAlone)
{
    BEngine engine;
    BProgram* program = nullptr;
    int32_t slot = -1;
    ASSERT_NO_FATAL_FAILURE(
        buildWithModulator(engine, "Xvfb Flex", BParInternalMod::kEnvelope, 1, 2, program, slot));
    BParEnv_Ostrel& flex = program->group(0)->internalModulators.slot(slot)->envelope.flexible;
    // Breakpoints at 200, 600, 1000 and 1400 ms; the loop over 1 and 2.
    flex.releaseEnd = 3;
    const float deltas[] = {200.0f, 400.0f, 400.0f, 400.0f};
    const float levels[] = {1.0f, 0.6f, 0.6f, 0.0f};
    for (int32_t j = 0; j < 4; ++j) {
        flex.times[j] = deltas[j];
        flex.levels[j] = levels[j];
        flex.slopes[j] = 0.5f;
    }
    flex.loopStart = 1;
    flex.loopEnd = 2;

    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kNoRows, view));
    ZantrelFormManager& manager = window.manager;
    InstEditSubFormCtrl* host = view->modulatorPanel(slot);
    ASSERT_NE(host, nullptr);
    auto* panel = dynamic_cast<GroupOstrelModule*>(host->panel());
    ASSERT_NE(panel, nullptr);
    OstrelEnvelopeControl* editor = panel->editor();
    ASSERT_NE(editor, nullptr);
    scrollToModulator(window, *view, slot);
    ASSERT_EQ(editor->pointCount(), 4);
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    keepScreenshot(id, "modulator_flex_envelope.png");

    const QV::GP::Rect area = panel->toWindow(editor->curveArea());
    ASSERT_LT(area.bottom, 660) << "the editor shows in the window";
    EXPECT_GT(pixelsOf(id, OstrelEnvelopeControl::kLoopColour & 0xFFFFFFu, area.left, area.top, area.width(),
                       area.height()),
              area.height())
        << "the loop's two markers stand over the curve";
    // Below the ticks the ruler's plate holds only the labels' letters.
    const QV::GP::Rect ruler = panel->toWindow(editor->rulerArea());
    const int32_t rows = 6;
    const int32_t plate = pixelsOf(id, OstrelEnvelopeControl::kFrameColour & 0xFFFFFFu, ruler.left, ruler.top + 3,
                                   ruler.width() - 4, rows);
    EXPECT_GT((ruler.width() - 4) * rows - plate, 10) << "the ruler labels its times";

    // Drags breakpoint `index` by `dx` pixels through the window.
    const auto drag = [&](int32_t index, int32_t dx) {
        int32_t x = int32_t(editor->xOfTime(editor->pointTime(index)));
        int32_t y = int32_t(editor->yOfLevel(editor->points()[std::size_t(index)].level));
        panel->toWindow(x, y);
        auto press = qgl_test::button(x, y, QV::UIA::kMousePress);
        manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        for (int32_t step = 1; step <= 4; ++step) {
            QV::UIA::MouseEventData along{x + dx * step / 4, y, 0};
            manager.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&along));
        }
        auto release = qgl_test::button(x + dx, y, QV::UIA::kMouseRelease);
        manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
        settle(manager, window.frame);
    };
    const auto storedEnd = [&] { return flex.times[0] + flex.times[1] + flex.times[2] + flex.times[3]; };

    // Free off: the breakpoints after the dragged one keep their distances.
    const float end = editor->pointTime(3);
    drag(1, 20);
    EXPECT_GT(editor->pointTime(1), 660.0f) << "the breakpoint follows the pointer";
    EXPECT_NEAR(editor->pointTime(3) - end, editor->pointTime(1) - 600.0f, 0.5f) << "the later ones move with it";
    EXPECT_NEAR(storedEnd(), editor->pointTime(3), 0.5f) << "the slot keeps what the editor shows";

    // Free on: the next breakpoint gives up the time, the later ones stay.
    auto* free = dynamic_cast<QV::QGL::SwitchControl*>(panel->Form::findControl(GroupOstrelModule::kModeSwitch));
    ASSERT_NE(free, nullptr);
    const QV::GP::Rect button = panel->toWindow(free->rect());
    auto press = qgl_test::button((button.left + button.right) / 2, (button.top + button.bottom) / 2,
                                  QV::UIA::kMousePress);
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    auto release = qgl_test::button((button.left + button.right) / 2, (button.top + button.bottom) / 2,
                                    QV::UIA::kMouseRelease);
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    settle(manager, window.frame);
    ASSERT_EQ(free->value(), 1);
    const float moved = editor->pointTime(1);
    const float later = editor->pointTime(2);
    const float last = editor->pointTime(3);
    drag(1, -20);
    EXPECT_LT(editor->pointTime(1), moved - 60.0f) << "the breakpoint follows the pointer";
    EXPECT_FLOAT_EQ(editor->pointTime(2), later) << "the next one stays";
    EXPECT_FLOAT_EQ(editor->pointTime(3), last) << "the envelope keeps its length";
    EXPECT_NEAR(storedEnd(), last, 0.5f);

    // "Tempo Sync" clicked: the editor draws the tempo grid over the curve.
    const int32_t row = area.top + 3;
    const auto gridPixels = [&] {
        return pixelsOf(id, OstrelEnvelopeControl::kFrameColour & 0xFFFFFFu, area.left + 2, row, area.width() - 4, 1);
    };
    EXPECT_EQ(gridPixels(), 0) << "no grid while free";
    const auto click = [&](int32_t controlId) {
        QV::QGL::Control* c = panel->Form::findControl(controlId);
        ASSERT_NE(c, nullptr);
        const QV::GP::Rect r = panel->toWindow(c->rect());
        for (const int32_t action : {QV::UIA::kMousePress, QV::UIA::kMouseRelease}) {
            auto event = qgl_test::button((r.left + r.right) / 2, (r.top + r.bottom) / 2, action);
            manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
        }
        settle(manager, window.frame);
    };
    ASSERT_NO_FATAL_FAILURE(click(GroupOstrelModule::kTempoSyncSwitch));
    ASSERT_TRUE(flex.noteValueGrid.synced);
    keepScreenshot(id, "modulator_flex_envelope_synced.png");
    EXPECT_GT(gridPixels(), area.width() / 20) << "the tempo grid's lines";
    ASSERT_NO_FATAL_FAILURE(click(GroupOstrelModule::kTempoSyncSwitch));
    EXPECT_EQ(gridPixels(), 0) << "no grid once free again";
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// A row's intensity is an amount from nothing to full (its sign is the
// Invert switch): the bar under its fader grows from the track's start, so
// a row at 0 shows none of it and a row at full fills the track. Kept as
// build/artefacts/modulation_intensity_bar.png with the row at full.
TEST_F(X11ModulatorPanelsTest, AnAssignmentsIntensityBarGrowsFromTheTracksStart)
{
    BEngine engine;
    BProgram* program = nullptr;
    int32_t slot = -1;
    // An LFO on the pitch.
    ASSERT_NO_FATAL_FAILURE(
        buildWithModulator(engine, "Xvfb Intensity Bar", BParInternalMod::kLFO, 0, 6, program, slot));

    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kSourceRows, view));
    ZantrelFormManager& manager = window.manager;
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    const std::vector<InstEditSubFormCtrl*> strips = view->sourceStrips();
    ASSERT_GE(strips.size(), 2u);
    auto* row = dynamic_cast<GroupRouterModule*>(strips[0]->panel());
    ASSERT_NE(row, nullptr);
    auto* fader = dynamic_cast<ComboFader*>(row->Form::findControl(GroupRouterModule::kIntensityFader));
    ASSERT_NE(fader, nullptr);
    ComboFaderSubFormBase* form = fader->subForm();
    ASSERT_NE(form, nullptr);
    auto* bar = dynamic_cast<QV::QGL::LabelControl*>(form->bar());
    ASSERT_NE(bar, nullptr);
    const QV::GP::Rect track = form->toWindow(form->barRect());
    ASSERT_LT(track.bottom, 660) << "the row shows in the window";
    const uint32_t barColour = bar->backgroundColour() & 0xFFFFFFu;
    // The bar's pixels in the left and the right half of the track at
    // intensity `v` (normalised).
    const auto barAt = [&](float v) {
        SetEngineParameter(engine, 0, 352, BParValueRequest::kNormalised, &v, slot, 0, 0, false, false, true);
        manager.editContext().queueChange(ChangeRecord{0, 0}, nullptr);
        settle(manager, window.frame);
        const int32_t half = track.width() / 2;
        return std::pair{pixelsOf(id, barColour, track.left, track.top, half, track.height()),
                         pixelsOf(id, barColour, track.left + half, track.top, track.width() - half, track.height())};
    };
    const auto none = barAt(0.0f);
    EXPECT_EQ(none.first, 0) << "no bar at intensity 0";
    EXPECT_EQ(none.second, 0);
    const auto full = barAt(1.0f);
    keepScreenshot(id, "modulation_intensity_bar.png");
    const int32_t half = track.width() / 2;
    EXPECT_GE(full.first, (half - 2) * track.height()) << "the bar fills the track's start";
    EXPECT_GE(full.second, (track.width() - half - 2) * track.height()) << "and its end";
    manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// Drawing in a step editor shows the step's number and value in a hint box
// at the editor's top-left while the button is held; the release takes it
// away: the step modulator's steps and an assignment row's shaping table;
// dragging a point of a row's shaping curve shows the point's number and
// place the same way. Kept, held, as build/artefacts/modulator_step_hint.png,
// modulation_table_hint.png and modulation_curve_hint.png.
class X11StepHintTest : public X11ModulatorPanelsTest {
protected:
    // An LFO on the volume in slot 0's instrument, its modulation row
    // expanded with the shaping on, and the table shaping too with `table`.
    void buildShapedLfoRow(BEngine& engine, const char* name, bool table)
    {
        BProgram* program = nullptr;
        int32_t slot = -1;
        ASSERT_NO_FATAL_FAILURE(buildWithModulator(engine, name, BParInternalMod::kLFO, 0, 2, program, slot));
        const int32_t on = 1;
        const auto turnOn = [&](int32_t tag) {
            SetEngineParameter(engine, 0, tag, BParValueRequest::kPhysical, &on, slot, 0, 0, false, false, true);
        };
        turnOn(GroupRouterModule::kShapingActiveTag);
        if (table)
            turnOn(GroupRouterModule::kTableTag);
        program->group(0)->internalModulators.slot(slot)->targets[0].tableEditorOpen = true;
    }
    // Opens the edit view on the amplifier's rows and finds the first row.
    void openFirstAmpRow(RackWindow& window, GroupRouterModule*& row)
    {
        InstEdit* view = nullptr;
        ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kAmpRows, view));
        const std::vector<InstEditSubFormCtrl*> strips = view->amplifierStrips();
        ASSERT_GE(strips.size(), 2u);
        row = dynamic_cast<GroupRouterModule*>(strips[0]->panel());
        ASSERT_NE(row, nullptr);
    }
    // Draws the last step of `editor` on `owner` through the window.
    void expectHintWhileDrawing(RackWindow& window, QV::QGL::Form& owner, StepEditor& editor, const char* screenshot)
    {
        const QV::GP::Rect area = owner.toWindow(editor.rect());
        ASSERT_GE(editor.stepCount, 8);
        const int32_t x = area.right - area.width() / editor.stepCount / 2;
        expectHintWhileDragging(window, owner, editor, {x, area.top + area.height() / 4},
                                [&editor] { return std::string(editor.hintText()); }, screenshot);
    }
    // Presses `editor` on `owner` at window point `at` and moves a pixel
    // down through the window: the hint box covers the editor's top-left
    // corner while the button is held, and the release takes it away. The
    // point lies far from that corner, so only the hint can change it.
    void expectHintWhileDragging(RackWindow& window, QV::QGL::Form& owner, QV::QGL::Control& editor,
                                 QV::UIA::Point at, const std::function<std::string()>& hintText,
                                 const char* screenshot)
    {
        ZantrelFormManager& manager = window.manager;
        const QV::GP::Rect area = owner.toWindow(editor.rect());
        ASSERT_LT(area.bottom, 660) << "the editor shows in the window";
        const auto corner = [&] {
            std::vector<uint32_t> pixels;
            for (int32_t y = area.top + 1; y < area.top + 10; ++y)
                for (int32_t x = area.left + 1; x < area.left + 31; ++x)
                    pixels.push_back(window.frame.backBuffer().at(x, y));
            return pixels;
        };
        const auto changedFrom = [&](const std::vector<uint32_t>& before) {
            const std::vector<uint32_t> now = corner();
            int32_t n = 0;
            for (std::size_t i = 0; i < now.size(); ++i)
                n += now[i] != before[i];
            return n;
        };
        const std::vector<uint32_t> plain = corner();
        auto press = qgl_test::button(at.x, at.y, QV::UIA::kMousePress);
        manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
        QV::UIA::MouseEventData along{at.x, at.y + 1, 0};
        manager.handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&along));
        settle(manager, window.frame);
        keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), screenshot);
        EXPECT_NE(hintText(), "");
        EXPECT_GT(changedFrom(plain), int32_t(plain.size()) / 2) << "the hint box covers the corner: " << hintText();
        auto release = qgl_test::button(at.x, at.y + 1, QV::UIA::kMouseRelease);
        manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
        settle(manager, window.frame);
        EXPECT_EQ(changedFrom(plain), 0) << "the release takes the hint away";
    }
};

TEST_F(X11StepHintTest, DrawingAStepModulatorsStepShowsItsNumberAndValue)
{
    BEngine engine;
    BProgram* program = nullptr;
    int32_t slot = -1;
    ASSERT_NO_FATAL_FAILURE(
        buildWithModulator(engine, "Xvfb Steps", BParInternalMod::kStepModulator, 0, 2, program, slot));
    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kNoRows, view));
    InstEditSubFormCtrl* host = view->modulatorPanel(slot);
    ASSERT_NE(host, nullptr);
    auto* panel = dynamic_cast<GroupStepModModule*>(host->panel());
    ASSERT_NE(panel, nullptr);
    StepEditor* editor = panel->stepEditor();
    ASSERT_NE(editor, nullptr);
    scrollToModulator(window, *view, slot);
    expectHintWhileDrawing(window, *panel, *editor, "modulator_step_hint.png");
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// A step drawn in the real window is one undo step: the undo takes the
// bar back off the step's upper half. Kept as
// build/artefacts/modulator_step_undo.png (the step drawn).
TEST_F(X11StepHintTest, AStepDrawnInTheWindowIsOneUndoStep)
{
    BEngine engine;
    panelstest::TestUndoStore undo(engine, temp.path());
    BProgram* program = nullptr;
    int32_t slot = -1;
    ASSERT_NO_FATAL_FAILURE(
        buildWithModulator(engine, "Xvfb Step Undo", BParInternalMod::kStepModulator, 0, 2, program, slot));
    program->group(0)->internalModulators.slot(slot)->stepModulator.steps[0] = 0.0f;
    engine.startUndoHistory(0);
    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kNoRows, view));
    const auto stepPanel = [&] {
        InstEditSubFormCtrl* host = view->modulatorPanel(slot);
        return host ? dynamic_cast<GroupStepModModule*>(host->panel()) : nullptr;
    };
    GroupStepModModule* panel = stepPanel();
    ASSERT_NE(panel, nullptr);
    scrollToModulator(window, *view, slot);
    StepEditor* editor = panel->stepEditor();
    ASSERT_NE(editor, nullptr);
    const QV::GP::Rect area = panel->toWindow(editor->rect());
    ASSERT_LT(area.bottom, 660) << "the editor shows in the window";
    const QV::UIA::Point at{area.left + area.width() / editor->stepCount / 2, area.top + area.height() / 8};
    const QV::UIA::Point probe{at.x, area.top + area.height() / 4};
    const uint32_t bar = editor->barColour & 0xFFFFFFu;
    ASSERT_NE(window.frame.backBuffer().at(probe.x, probe.y) & 0xFFFFFFu, bar) << "step 0 at 0";

    auto press = qgl_test::button(at.x, at.y, QV::UIA::kMousePress);
    window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    auto release = qgl_test::button(at.x, at.y, QV::UIA::kMouseRelease);
    window.manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    settle(window.manager, window.frame);
    EXPECT_EQ(window.frame.backBuffer().at(probe.x, probe.y) & 0xFFFFFFu, bar) << "the step drawn";
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "modulator_step_undo.png");

    ASSERT_TRUE(engine.stepUndoHistory(0, -1)) << "the drawn step is an undo step";
    const ChangeRecord record{0, 0};
    panel->queueChange(&record, true);
    settle(window.manager, window.frame);
    panel = stepPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(window.frame.backBuffer().at(probe.x, probe.y) & 0xFFFFFFu, bar) << "the undo took it back";
    EXPECT_FLOAT_EQ(engine.rack().program(0)->group(0)->internalModulators.slot(slot)->stepModulator.steps[0], 0.0f);
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// While a note plays, a step another modulator drives shows a marker in
// the editor's live colour where the modulation takes it; a step nothing
// drives shows none, and the marker goes once the engine's value is spent.
// Kept as build/artefacts/modulator_step_live.png.
TEST_F(X11ModulatorPanelsTest, AStepThatAnotherModulatorDrivesShowsItsLiveValue)
{
    BEngine engine;
    BProgram* program = nullptr;
    int32_t slot = -1;
    ASSERT_NO_FATAL_FAILURE(
        buildWithModulator(engine, "Xvfb Step Live", BParInternalMod::kStepModulator, 0, 2, program, slot));
    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kNoRows, view));
    InstEditSubFormCtrl* host = view->modulatorPanel(slot);
    ASSERT_NE(host, nullptr);
    auto* panel = dynamic_cast<GroupStepModModule*>(host->panel());
    ASSERT_NE(panel, nullptr);
    StepEditor* editor = panel->stepEditor();
    ASSERT_NE(editor, nullptr);
    scrollToModulator(window, *view, slot);
    const QV::GP::Rect area = panel->toWindow(editor->rect());
    ASSERT_LT(area.bottom, 660) << "the editor shows in the window";
    ASSERT_GT(editor->stepCount, 2);
    // The live-coloured pixels in the middle of step `step`'s column.
    const auto liveIn = [&](int32_t step) {
        const int32_t column = area.width() / editor->stepCount;
        const int32_t x = area.left + step * column + column / 2;
        int32_t n = 0;
        for (int32_t y = area.top; y < area.bottom; ++y)
            n += (window.frame.backBuffer().at(x, y) & 0xFFFFFFu) == (StepEditor::kLiveColour & 0xFFFFFFu);
        return n;
    };
    const auto tick = [&] { panel->handleEvent(QV::QGL::kTimerTickEvent, 0); };

    // What the audio thread leaves at a block's end: step 2 (drawn at 0.5)
    // driven down to -0.5, fresh for twenty readings.
    engine.rack().editorAddress.store(0);
    constexpr int32_t kFirstStep = 125;
    engine.modulationDisplay->write(BModulationDisplayTable::cellOf(kFirstStep + 2, slot), -0.5f, 20);
    engine.modulationDisplay->publish();
    tick();
    EXPECT_FLOAT_EQ(editor->steps[StepEditor::kMaxSteps + 2], -0.5f);
    EXPECT_FLOAT_EQ(editor->steps[StepEditor::kMaxSteps + 1], 0.0f) << "a step nothing drives";
    settle(window.manager, window.frame);
    keepScreenshot(std::to_string(backend.nativeWindow(window.frame.getHandle())), "modulator_step_live.png");
    EXPECT_GT(liveIn(2), 0) << "the driven step's marker is drawn";
    EXPECT_EQ(liveIn(1), 0);
    for (int32_t n = 0; n < 20; ++n)
        tick();
    EXPECT_FLOAT_EQ(editor->steps[StepEditor::kMaxSteps + 2], 0.0f) << "nothing fresh: no marker";
    settle(window.manager, window.frame);
    EXPECT_EQ(liveIn(2), 0);
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

TEST_F(X11StepHintTest, DrawingARowsShapingTableShowsTheStepAndValue)
{
    BEngine engine;
    ASSERT_NO_FATAL_FAILURE(buildShapedLfoRow(engine, "Xvfb Table", true));
    RackWindow window(engine);
    GroupRouterModule* row = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstAmpRow(window, row));
    auto* table = dynamic_cast<StepEditor*>(static_cast<QV::QGL::Form*>(row)->findControl(GroupRouterModule::kTable));
    ASSERT_NE(table, nullptr);
    ASSERT_NE(row->assignment(), nullptr);
    ASSERT_TRUE(table->isVisible() && table->isEnabled()) << "the table shaping is on";
    expectHintWhileDrawing(window, *row, *table, "modulation_table_hint.png");
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

TEST_F(X11StepHintTest, DraggingAPointOfARowsShapingCurveShowsItsNumberAndPlace)
{
    BEngine engine;
    // The curve shaping: the shaping on without the table.
    ASSERT_NO_FATAL_FAILURE(buildShapedLfoRow(engine, "Xvfb Curve", false));
    RackWindow window(engine);
    GroupRouterModule* row = nullptr;
    ASSERT_NO_FATAL_FAILURE(openFirstAmpRow(window, row));
    auto* curve = dynamic_cast<CurveEditor*>(static_cast<QV::QGL::Form*>(row)->findControl(GroupRouterModule::kCurve));
    ASSERT_NE(curve, nullptr);
    ASSERT_TRUE(curve->isVisible() && curve->isEnabled()) << "the curve shaping is on";
    ASSERT_NE(curve->curve(), nullptr);
    // The last point, at the curve's top right, far from the hint's corner.
    const QV::GP::Rect r = curve->rect();
    const QV::GP::Rect shown = static_cast<QV::QGL::Form*>(row)->toWindow(r);
    const QV::UIA::Point last{shown.left + curve->screenX(1.0f) - r.left, shown.top + curve->screenY(1.0f) - r.top};
    expectHintWhileDragging(window, *row, *curve, last, [curve] { return std::string(curve->hintText()); },
                            "modulation_curve_hint.png");
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

} // namespace

// An LFO whose rate follows the tempo: the Freq knob's unit button names
// the note as a musician writes it ("1/8T", not the letter "h"), whole on
// its plate beside the count of notes, and gives the room back to the
// value field when the rate is free again. Kept as
// build/artefacts/modulator_lfo_synced_rate.png.
TEST_F(X11ModulatorPanelsTest, ALfoRateSetToANoteValueNamesTheNoteOnItsUnitButton)
{
    BEngine engine;
    BProgram* program = nullptr;
    int32_t slot = -1;
    ASSERT_NO_FATAL_FAILURE(buildWithModulator(engine, "Xvfb Synced", BParInternalMod::kLFO, 0, 2, program, slot));
    const auto setNote = [&](int32_t note) {
        SetEngineParameter(engine, 0, 509, BParValueRequest::kNormalised, &note, slot, 0, -1, false, false, true);
    };
    setNote(13);

    RackWindow window(engine);
    InstEdit* view = nullptr;
    GroupLFOModule* lfo = nullptr;
    ASSERT_NO_FATAL_FAILURE(openLfoPanel(window, slot, view, lfo));
    const std::string id = std::to_string(backend.nativeWindow(window.frame.getHandle()));
    auto* rate = dynamic_cast<ComboKnob*>(lfo->Form::findControl(GroupLFOModule::kFrequencyKnob));
    ASSERT_NE(rate, nullptr);
    QV::QGL::SwitchControl* unit = rate->subForm()->unitButton();
    QV::QGL::TextEditControl* field = rate->subForm()->valueField();
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(unit->font(), nullptr);
    ASSERT_NE(field->font(), nullptr);
    const QV::GP::Rect freeUnit{42, 57, 60, 71};
    keepScreenshot(id, "modulator_lfo_synced_rate.png");
    EXPECT_EQ(unit->text(), "1/8T");
    const auto& insets = unit->textItem().insets;
    const auto expectWhole = [&](const char* shown) {
        EXPECT_LE(unit->font()->textWidth(unit->text()), unit->rect().width() - insets[0] - insets[1]) << shown;
        EXPECT_LE(unit->rect().right, rate->subForm()->width()) << shown;
        EXPECT_LE(field->rect().right, unit->rect().left) << shown;
        EXPECT_LE(field->font()->textWidth(field->text()), field->rect().width() - 4) << "the count beside " << shown;
    };
    expectWhole("1/8T");
    // Lit pixels on both halves of the button: "1/" on the left, "8T" on
    // the right.
    const QV::GP::Rect r = rate->subForm()->toWindow(unit->rect());
    const uint32_t plate = unit->backgroundColour() & 0xFFFFFFu;
    const int32_t half = r.width() / 2;
    EXPECT_GT(half * r.height() - pixelsOf(id, plate, r.left, r.top, half, r.height()), 10);
    EXPECT_GT(half * r.height() - pixelsOf(id, plate, r.right - half, r.top, half, r.height()), 10);

    // Every note value the menu offers reads as a fraction that fits.
    const struct {
        int32_t note;
        const char* shown;
    } notes[] = {{5, "1/1"},    {6, "1/1T"},   {7, "1/2"},    {8, "1/2T"},   {9, "1/4"},
                 {10, "1/4T"},  {12, "1/8"},   {15, "1/16"},  {16, "1/16T"}, {17, "1/32"},
                 {18, "1/32T"}, {19, "1/64"},  {20, "1/64T"}, {21, "1/256"}};
    for (const auto& n : notes) {
        setNote(n.note);
        lfo->refresh();
        EXPECT_EQ(unit->text(), n.shown) << n.note;
        expectWhole(n.shown);
    }

    // The free rate in Hz: the button and the field are as the form lays
    // them out.
    setNote(0);
    lfo->refresh();
    settle(window.manager, window.frame);
    EXPECT_EQ(unit->text(), "Hz");
    EXPECT_EQ(unit->rect(), freeUnit);
    EXPECT_EQ(field->rect().right, freeUnit.left - 1);
    expectKnobUnits(id, *lfo, {{GroupLFOModule::kFrequencyKnob, "Hz"}});
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}

// A MIDI controller on the volume shaped by its table, its row expanded in
// the edit view, while notes play: on the timer tick the row's marker
// stands over the table where the controller's value meets it (32 in the
// middle of the table's 33rd column, 96 in its 97th), drawn in the window
// there and gone from where it stood before. With the shaping switched off,
// or the row collapsed, the marker goes. Kept as
// build/artefacts/modulation_row_marker.png.
TEST_F(X11ModulatorPanelsTest, AShapedRowsMarkerFollowsItsControllerAndGoesWithTheShapingOrTheExpansion)
{
    zt::OfflineInstrument offline(48000, 480);
    BEngine& engine = offline.instrument();
    ASSERT_NE(buildTone(engine, "Xvfb Marker"), nullptr);
    ASSERT_EQ(engine.addExternalSource(0, 0, 4, 1, 2, -1, true), 0) << "controller 1 on the volume";
    RackWindow window(engine);
    InstEdit* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(openEditViewOn(window, kAmpRows, view));
    ZantrelFormManager& manager = window.manager;
    auto& frame = window.frame;
    const std::string id = std::to_string(backend.nativeWindow(frame.getHandle()));
    // The edit view makes its rows again after a change notice.
    const auto row = [&]() -> GroupRouterModule* {
        const std::vector<InstEditSubFormCtrl*> strips = view->amplifierStrips();
        return strips.size() == 2 ? dynamic_cast<GroupRouterModule*>(strips[0]->panel()) : nullptr;
    };
    const auto control = [&](int32_t controlId) -> QV::QGL::Control* {
        GroupRouterModule* r = row();
        return r ? static_cast<QV::QGL::Form*>(r)->findControl(controlId) : nullptr;
    };
    ASSERT_NE(row(), nullptr);
    row()->writeParameter(GroupRouterModule::kShapingActiveTag, BParValue::ofBool(true), -1, true);
    row()->writeParameter(GroupRouterModule::kTableTag, BParValue::ofBool(true), -1, true);
    row()->onControlEvent(GroupRouterModule::kExpandSwitch, QV::QGL::kValueChangedEvent, 0);
    settle(manager, frame);
    ASSERT_NE(row(), nullptr);
    ASSERT_TRUE(row()->assignment() && row()->assignment()->tableEditorOpen);
    ASSERT_NE(control(GroupRouterModule::kMarker), nullptr) << "the compiled form holds the marker";
    ASSERT_NE(control(GroupRouterModule::kTable), nullptr);
    EXPECT_FALSE(control(GroupRouterModule::kMarker)->isEnabled()) << "clicks on it reach the table";

    // The controller set and a note struck, four blocks played and the key
    // let go, then the view's timer tick.
    const auto play = [&](uint8_t value) {
        offline.queueMidi(0, 0xB0, 1, value);
        offline.queueMidi(1, 0x90, 69, 100);
        for (int32_t block = 0; block < 4; ++block)
            offline.process(480);
        offline.queueMidi(0, 0x80, 69, 0);
        offline.process(480);
        view->tickPanels();
        settle(manager, frame);
    };
    const QV::GP::Rect table = control(GroupRouterModule::kTable)->rect();
    const auto middleOf = [&](int32_t column) { return table.left + (2 * column + 1) * table.width() / 256; };
    const QV::GP::Rect inWindow = row()->toWindow(table);
    // The marker's colour in a column 3 pixels wide around form x `x`, over
    // the table's upper rows (the view's bottom edge cuts its lowest).
    constexpr int32_t kRows = 40;
    const auto markerPixels = [&](int32_t x) {
        return pixelsOf(id, 0xFF9A1Eu, inWindow.left + x - table.left - 1, inWindow.top, 3, kRows);
    };
    ASSERT_LT(inWindow.top + kRows, 560) << "the table shows in the window";

    play(32);
    QV::QGL::Control* marker = control(GroupRouterModule::kMarker);
    ASSERT_TRUE(marker->isVisible());
    const QV::GP::Rect first = marker->rect();
    EXPECT_EQ(first.top, table.top);
    EXPECT_EQ(first.bottom, table.bottom);
    EXPECT_NEAR((first.left + first.right) / 2, middleOf(32), 1);
    const int32_t full = 2 * kRows;
    EXPECT_GE(markerPixels(middleOf(32)), full) << "drawn over the table there";
    keepScreenshot(id, "modulation_row_marker.png");

    play(96);
    marker = control(GroupRouterModule::kMarker);
    EXPECT_NEAR((marker->rect().left + marker->rect().right) / 2, middleOf(96), 1);
    EXPECT_GE(markerPixels(middleOf(96)), full) << "drawn at the controller's new value";
    EXPECT_EQ(markerPixels(middleOf(32)), 0) << "and gone from where it stood";

    // "Active" clicked off: the shaping stops, the marker goes.
    auto* active = dynamic_cast<QV::QGL::SwitchControl*>(control(GroupRouterModule::kActiveSwitch));
    ASSERT_NE(active, nullptr);
    active->setValue(0);
    QV::UIA::MouseButtonEventData click{0, 0, 0, 1, QV::UIA::kMouseRelease};
    row()->onControlEvent(GroupRouterModule::kActiveSwitch, QV::QGL::kValueChangedEvent,
                          reinterpret_cast<intptr_t>(&click));
    settle(manager, frame);
    play(64);
    EXPECT_FALSE(control(GroupRouterModule::kMarker)->isVisible()) << "no shaping, no marker";
    EXPECT_EQ(markerPixels(middleOf(96)), 0);
    EXPECT_EQ(markerPixels(middleOf(64)), 0);

    // On again it comes back; the row collapsed, it goes.
    row()->writeParameter(GroupRouterModule::kShapingActiveTag, BParValue::ofBool(true), -1, true);
    row()->refresh();
    play(64);
    EXPECT_TRUE(control(GroupRouterModule::kMarker)->isVisible());
    EXPECT_GE(markerPixels(middleOf(64)), full);
    row()->onControlEvent(GroupRouterModule::kExpandSwitch, QV::QGL::kValueChangedEvent, 0);
    settle(manager, frame);
    ASSERT_FALSE(row()->assignment()->tableEditorOpen);
    play(64);
    EXPECT_FALSE(control(GroupRouterModule::kMarker)->isVisible()) << "collapsed, no marker";
    window.manager.setEngine(nullptr);
    engine.setFormManager(nullptr);
}
