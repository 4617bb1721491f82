// The modulator panels on a real instrument: the target text and quick
// jump, the visibility rules of each kind, writes that reach the engine's
// block and its undo history, and the edit view replacing or dropping a
// panel when the slot changes under it.
#include "modulator_panels_support.h"

#include "inst_edit_support.h"

#include "app/panels/inst_edit.h"
#include "app/panels/module_context_menu.h"
#include "app/mod_name_dialog.h"
#include "app/tests/dialog_script.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/graph_display.h"
#include "ui/controls/ostrel_envelope_control.h"
#include "ui/controls/step_editor.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "engine/model/engine_support.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/modulation_destinations.h"
#include "engine/settings/preferences.h"

#include "testsupport/path_test_support.h"

namespace {

using modpanelstest::ModulatorPanelsTest;

// Looks a control up by id and casts it to the class the test needs. A control of another class
// gives null just as a missing id does, so callers assert on the result before using it.
template <class T>
T* child(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

std::string labelText(QV::QGL::Form& form, int32_t id)
{
    auto* label = child<QV::QGL::LabelControl>(form, id);
    return label ? label->text() : "<none>";
}

// Hidden, disabled and absent controls all count as not shown, so a false result does not tell
// which of the three it was.
bool shown(QV::QGL::Form& form, int32_t id)
{
    QV::QGL::Control* c = form.findControl(id);
    return c && c->isVisible() && c->isEnabled();
}

// A knob's or switch's notice as a mouse release sends it.
struct Release {
    // The notice carries the address of this member, so both live in one object. That object has
    // to outlive the call that receives the notice, and a copy would still point at the mouse data
    // of the original.
    QV::UIA::MouseButtonEventData mouse{0, 0, 0, 1, QV::UIA::kMouseRelease};
    ControlNotice notice;
    explicit Release(QV::QGL::Control* sender, bool final = true)
    {
        // A report in the middle of a drag is modelled as a press with `final` false, and the end
        // of the gesture as a release with `final` true. The two fields are set together so that
        // they agree.
        mouse.action = final ? QV::UIA::kMouseRelease : QV::UIA::kMousePress;
        notice.code = QV::UIA::kMouseButtonEvent;
        notice.data = reinterpret_cast<intptr_t>(&mouse);
        notice.sender = sender;
        notice.final = final;
        notice.fromMouse = true;
    }
    // The notice travels as an integer holding its address, which is how onControlEvent receives
    // it. The value is good only while this object lives.
    intptr_t data() { return reinterpret_cast<intptr_t>(&notice); }
};

// Clicks the switch through the form manager, as the user does, until it
// shows `on`.
void flip(QV::QGL::FormManager& manager, QV::QGL::Form& form, int32_t id, bool on)
{
    auto* s = child<QV::QGL::SwitchControl>(form, id);
    ASSERT_NE(s, nullptr) << id;
    // The control's rectangle is relative to its form, while the manager is clicked in window
    // coordinates. Panels sit at different heights in these tests, so without the conversion the
    // click would land on the wrong place for a panel with a top other than 0.
    const QV::GP::Rect at = form.toWindow(s->rect());
    qgl_test::click(manager, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    // One click is sent, so the switch has to start in the opposite state. Calling this with the
    // state it already shows fails here.
    EXPECT_EQ(s->value() != 0, on) << "switch " << id << " toggles on the click";
}

TEST_F(ModulatorPanelsTest, TheTargetTextShowsOneShortNameOrMultiWithAMenuOfEveryTarget)
{
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 2);
    const int32_t env = addModulator(BParInternalMod::kEnvelope, 0, 6);
    ASSERT_GE(lfo, 0);
    ASSERT_GE(env, 0);
    // A filter in group effect slot 2 and the LFO's frequency take the
    // envelope's second and third targets.
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 2, 8, 6, -1));
    // The order of these two calls fixes the menu order checked further down: destination 6 came
    // with the modulator itself, then 24 with sub-index 2, then 19 with the LFO's slot as its
    // sub-index.
    ASSERT_EQ(engine->addModulatorTarget(kAddress, 0, env, 24, 2, true), 0);
    ASSERT_EQ(engine->addModulatorTarget(kAddress, 0, env, 19, lfo, true), 0);
    ASSERT_EQ(modulator(env)->targetCount, 3);

    auto* one = panel<GroupLFOModule>(GroupLFOModule::className(), GroupLFOModule::kFormId, lfo);
    ASSERT_NE(one, nullptr);
    // Some destinations may have no short name. The expected text then falls back to the full
    // name, so the check does not depend on what the name table holds for destination 2.
    EXPECT_EQ(labelText(*one, GroupIntModBaseModule::kTargetLabel), modulationTargetShortName(2)
                                                                          ? modulationTargetShortName(2)
                                                                          : modulationTargetName(2));
    // With one target the switch is offered and the menu is not. With several the two change
    // places, as the envelope's panel shows below.
    EXPECT_TRUE(shown(*one, GroupIntModBaseModule::kQuickJumpSwitch));
    EXPECT_FALSE(shown(*one, GroupIntModBaseModule::kQuickJumpMenu));

    // A hosted panel is 110 high, so a top of 120 places this one clear of the first, which spans
    // 0 to 110. The later panels step down by the same 120.
    auto* multi = panel<GroupAHDSRModule>(GroupAHDSRModule::className(), GroupAHDSRModule::kFormId, env, -1, 120);
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(labelText(*multi, GroupIntModBaseModule::kTargetLabel), "Multi");
    EXPECT_FALSE(shown(*multi, GroupIntModBaseModule::kQuickJumpSwitch));
    EXPECT_TRUE(shown(*multi, GroupIntModBaseModule::kQuickJumpMenu));
    auto* jump = child<ButtonMenuControlWrapper>(*multi, GroupIntModBaseModule::kQuickJumpMenu);
    ASSERT_NE(jump, nullptr);
    ASSERT_EQ(jump->model().itemCount(), 3);
    EXPECT_EQ(jump->model().item(0)->text, modulationTargetName(6));
    // A target inside a numbered module adds that number to its name. The plain target above has
    // the default sub-index of -1 and gets no suffix.
    EXPECT_EQ(jump->model().item(1)->text, std::string(modulationTargetName(24)) + " - Group FX Slot ID 2");
    EXPECT_EQ(jump->model().item(2)->text,
              std::string(modulationTargetName(19)) + " - Mod Slot ID " + std::to_string(lfo));

    // An empty slot and a slot of another kind leave the form as built.
    auto* empty = panel<GroupLFOModule>(GroupLFOModule::className(), GroupLFOModule::kFormId, 15, -1, 240);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(labelText(*empty, GroupIntModBaseModule::kTargetLabel), "Target");
    // The slot is in use, but by an envelope, and it is opened with the LFO form. A panel that
    // checked only for an occupied slot would read LFO settings from an envelope and change the
    // label.
    auto* wrongKind = panel<GroupLFOModule>(GroupLFOModule::className(), GroupLFOModule::kFormId, env, -1, 360);
    ASSERT_NE(wrongKind, nullptr);
    EXPECT_EQ(labelText(*wrongKind, GroupIntModBaseModule::kTargetLabel), "Target");
}

TEST_F(ModulatorPanelsTest, EachKindShowsOnlyTheKnobsItsSettingsUse)
{
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 2);
    const int32_t env = addModulator(BParInternalMod::kEnvelope, 0, 6);
    // The envelope's sub-kind decides which panel fits it: 0 is opened with the AHDSR form below
    // and 2 with the DBD form.
    const int32_t dbd = addModulator(BParInternalMod::kEnvelope, 2, 3);
    ASSERT_GE(dbd, 0);

    auto* ahdsr = panel<GroupAHDSRModule>(GroupAHDSRModule::className(), GroupAHDSRModule::kFormId, env);
    ASSERT_NE(ahdsr, nullptr);
    EXPECT_TRUE(shown(*ahdsr, GroupAHDSRModule::kSustainKnob));
    // The switch is clicked rather than written to, so the check covers the whole path from the
    // mouse through the panel to the knobs' visibility. No refresh is called by hand afterwards.
    flip(*manager, *ahdsr, GroupAHDSRModule::kAhdOnlySwitch, true);
    EXPECT_FALSE(shown(*ahdsr, GroupAHDSRModule::kSustainKnob));
    EXPECT_FALSE(shown(*ahdsr, GroupAHDSRModule::kReleaseKnob));
    EXPECT_TRUE(shown(*ahdsr, GroupAHDSRModule::kDecayKnob));
    // Switching back shows that the visibility is worked out again from the setting in both
    // directions, and not just hidden once.
    flip(*manager, *ahdsr, GroupAHDSRModule::kAhdOnlySwitch, false);
    EXPECT_TRUE(shown(*ahdsr, GroupAHDSRModule::kSustainKnob));
    EXPECT_TRUE(shown(*ahdsr, GroupAHDSRModule::kReleaseKnob));

    auto* decays = panel<GroupDBDModule>(GroupDBDModule::className(), GroupDBDModule::kFormId, dbd, -1, 120);
    ASSERT_NE(decays, nullptr);
    EXPECT_TRUE(shown(*decays, GroupDBDModule::kBreakKnob));
    flip(*manager, *decays, GroupDBDModule::kEasyModeSwitch, true);
    EXPECT_FALSE(shown(*decays, GroupDBDModule::kBreakKnob));
    EXPECT_FALSE(shown(*decays, GroupDBDModule::kDecay2Knob));
    EXPECT_TRUE(shown(*decays, GroupDBDModule::kDecay1Knob));

    // The pulse width by wave: sine hides it, rectangle and multi show it.
    auto* sine = panel<GroupLFOModule>(GroupLFOModule::className(), GroupLFOModule::kFormId, lfo, -1, 240);
    ASSERT_NE(sine, nullptr);
    EXPECT_FALSE(shown(*sine, GroupLFOModule::kPulseWidthKnob));
    // The waves are ordered so that the knob has to change on each pass: hidden at the start,
    // shown for 1, hidden for 2, shown for 5, hidden for 0. A visibility left over from the pass
    // before would fail. Keep the alternation when adding a wave.
    for (const auto& [wave, pulse] : {std::pair{1, true}, std::pair{2, false}, std::pair{5, true}, std::pair{0, false}}) {
        sine->writeParameter(GroupLFOModule::kWaveTag, BParValue::ofInt(wave), -1, true);
        // The engine's block is checked before the refresh, so a failed write is not mistaken for
        // a wrong visibility rule.
        ASSERT_EQ(modulator(lfo)->lfo.waveform, wave);
        sine->refresh();
        EXPECT_EQ(shown(*sine, GroupLFOModule::kPulseWidthKnob), pulse) << "wave " << wave;
    }
}

// A curve typed as a whole percent is kept a hair away from it (the percent
// is read as a float times 0.01): the knob, the engine's text and so the
// instrument saved and opened again show the percent that was typed, not
// the one below it.
TEST_F(ModulatorPanelsTest, ATypedEnvelopeCurveShowsThePercentTyped)
{
    const int32_t env = addModulator(BParInternalMod::kEnvelope, 0, 6);
    ASSERT_GE(env, 0);
    auto* p = panel<GroupAHDSRModule>(GroupAHDSRModule::className(), GroupAHDSRModule::kFormId, env);
    ASSERT_NE(p, nullptr);
    auto* curve = child<ComboKnob>(*p, GroupAHDSRModule::kCurveKnob);
    ASSERT_NE(curve, nullptr);
    // The engine is asked for the same tag below. If the form bound the knob to another parameter,
    // the two texts compared in the loop would belong to different settings.
    ASSERT_EQ(curve->parameterTag(), 316);
    // The list mixes both signs, zero and the upper end, because a rounding slip of one percent
    // may appear for some numbers and not for others.
    for (const char* text : {"20", "10", "-20", "-70", "57", "0", "100"}) {
        KnobEvent typed;
        typed.knob = curve;
        typed.kind = KnobEvent::kTypedText;
        typed.text = text;
        typed.final = true;
        p->applyControlValue(typed);
        // The text is checked twice, on the knob and then in the engine, since each could round
        // the stored value in its own way.
        EXPECT_EQ(curve->valueText(), text) << "typed " << text;
        const char* shown = GetEngineParameter(*engine, kAddress, 316, BParValueRequest::kText, env, 0, -1).asText();
        EXPECT_STREQ(shown ? shown : "", text) << "typed " << text;
    }
}

TEST_F(ModulatorPanelsTest, AFrequencyKnobDragReachesTheBlockAndOneUndoStepRestoresIt)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 2);
    ASSERT_GE(lfo, 0);
    // Adding the modulator may already have marked the instrument. The flag is cleared so that the
    // loop below can tell that the first two reports of the drag leave it alone.
    tone->unsavedChanges = false;
    // History starts after the modulator is added, so the addition is part of the starting state
    // and not a step. The last check relies on this: once the drag is undone, nothing is left to
    // undo.
    engine->startUndoHistory(kAddress);
    auto* p = panel<GroupLFOModule>(GroupLFOModule::className(), GroupLFOModule::kFormId, lfo);
    ASSERT_NE(p, nullptr);
    auto* frequency = child<ComboKnob>(*p, GroupLFOModule::kFrequencyKnob);
    ASSERT_NE(frequency, nullptr);
    ASSERT_EQ(frequency->parameterTag(), 347);
    // Reads the value from the engine on each call, by tag and slot, and holds no pointer into the
    // program. It therefore stays usable after an undo has replaced the instrument.
    const auto engineValue = [&] {
        return GetEngineParameter(*engine, kAddress, 347, BParValueRequest::kNormalised, lfo, 0, -1).asFloat();
    };
    const float before = engineValue();
    // Two reports in mid-drag and one at its end. One undo has to return to the value before 0.7
    // was set, not to 0.75.
    for (const auto& [value, final] : {std::pair{0.7f, false}, std::pair{0.75f, false}, std::pair{0.8f, true}}) {
        // The notice built next carries no value, so the knob has to hold the new one before the
        // panel is told of the change.
        frequency->setValue(value);
        Release r(frequency, final);
        p->onControlEvent(GroupLFOModule::kFrequencyKnob, QV::QGL::kValueChangedEvent, r.data());
        EXPECT_NEAR(engineValue(), value, 5e-3);
        EXPECT_EQ(tone->unsavedChanges, final) << "marked at the gesture's end";
    }
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    EXPECT_NEAR(engineValue(), before, 1e-3);
    // An undo loads the instrument anew, which leaves the old pointer stale. It is fetched again
    // before anything goes through `tone`.
    tone = engine->rack().program(kAddress);
    // The knob is compared after a refresh, since the undo was made on the engine directly and not
    // through the panel.
    p->refresh();
    EXPECT_NEAR(frequency->knobValue(), before, 1e-3);
    EXPECT_FALSE(engine->stepUndoHistory(kAddress, -1)) << "the drag made one step";
}

// A note value picked from the frequency knob's unit menu syncs the LFO to
// the tempo: the pick marks the instrument unsaved and is an undo step that
// gives the free rate back, and the redo brings the note value back.
TEST_F(ModulatorPanelsTest, AFrequencyUnitPickIsSavedAndOneUndoStep)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 2);
    ASSERT_GE(lfo, 0);
    tone->unsavedChanges = false;
    engine->startUndoHistory(kAddress);
    auto* p = panel<GroupLFOModule>(GroupLFOModule::className(), GroupLFOModule::kFormId, lfo);
    ASSERT_NE(p, nullptr);
    auto* frequency = child<ComboKnob>(*p, GroupLFOModule::kFrequencyKnob);
    ASSERT_NE(frequency, nullptr);
    // The unit is a parameter of its own, with its own tag on the same knob. The tag is taken from
    // the knob, and a value of 0 or less would mean that no unit is bound and the reads below have
    // nothing to ask for.
    const int32_t unitTag = frequency->secondaryTag();
    ASSERT_GT(unitTag, 0);
    const auto unit = [&] {
        return GetEngineParameter(*engine, kAddress, unitTag, BParValueRequest::kPhysical, lfo, 0, -1).asInt();
    };
    const int32_t before = unit();
    ControlNotice quarter;
    quarter.sender = frequency;
    // The notice kind sets a unit pick apart from a turn of the knob. Both arrive through the same
    // control id and the same event.
    quarter.kind = ControlNotice::kUnitChanged;
    quarter.unit = 9;
    p->onControlEvent(GroupLFOModule::kFrequencyKnob, QV::QGL::kValueChangedEvent,
                      reinterpret_cast<intptr_t>(&quarter));
    // The result is compared with the earlier unit and not with 9, so the test does not depend on
    // how the engine stores the picked entry. The value read next is what the redo has to bring
    // back.
    ASSERT_NE(unit(), before);
    const int32_t picked = unit();
    EXPECT_TRUE(tone->unsavedChanges) << "quitting asks first";
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1)) << "the pick made a step";
    EXPECT_EQ(unit(), before);
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, 1));
    EXPECT_EQ(unit(), picked);
}

TEST_F(ModulatorPanelsTest, TheContextMenuOffersDeleteAndTheNameLineAndDeleteRemovesTheModulator)
{
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 2);
    ASSERT_GE(lfo, 0);
    ASSERT_TRUE(engine->setModuleName(kAddress, 0, lfo, -1, "Wobble"));
    EXPECT_STREQ(engine->moduleName(kAddress, 0, lfo, -1), "Wobble");
    EXPECT_FALSE(modulator(lfo)->autoName) << "a given name is kept";
    // The next slot is empty, as this is the one modulator added. Asking for its name gives null,
    // and naming it is refused rather than stored for a later modulator.
    EXPECT_EQ(engine->moduleName(kAddress, 0, lfo + 1, -1), nullptr);
    EXPECT_FALSE(engine->setModuleName(kAddress, 0, lfo + 1, -1, "none"));

    auto* p = panel<GroupLFOModule>(GroupLFOModule::className(), GroupLFOModule::kFormId, lfo);
    ASSERT_NE(p, nullptr);
    // The menu is looked up after this call, because its entries are filled in when the context
    // menu is asked for.
    p->showContextMenu(10, 10);
    auto* menu = child<ButtonMenuControlWrapper>(*p, ModuleContextMenu::kControlId);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->model().itemCount(), 3);
    EXPECT_EQ(menu->model().item(0)->text, "  Delete  ");
    // The name line also gives the module's position. For a modulator in slot 0 it reads "  name:
    // Wobble  (group: 0, idx: 0, gen: -1)", spaces included.
    EXPECT_EQ(menu->model().item(2)->text,
              "  name: Wobble  (group: 0, idx: " + std::to_string(lfo) + ", gen: -1)");
    // The control on the form stays hidden even while its menu is in use. The test works on its
    // model alone.
    EXPECT_FALSE(menu->isVisible());
    // A pick with nothing chosen does nothing; "  Delete  " removes.
    menu->model().clearSelections();
    p->onControlEvent(ModuleContextMenu::kControlId, QV::QGL::kValueChangedEvent, 0);
    ASSERT_NE(modulator(lfo), nullptr);
    EXPECT_EQ(modulator(lfo)->type, BParInternalMod::kLFO);
    menu->model().setSelectedIndex(0);
    p->onControlEvent(ModuleContextMenu::kControlId, QV::QGL::kValueChangedEvent, 0);
    // A removed modulator may leave either no block or a block of type 0. Both count as an empty
    // slot, as they do in the fixture's addModulator.
    EXPECT_TRUE(!modulator(lfo) || modulator(lfo)->type == 0);
}

TEST_F(ModulatorPanelsTest, TheStepModulatorEditsOneStepResetsAllThirtyTwoAndShowsItsSnap)
{
    const int32_t slot = addModulator(BParInternalMod::kStepModulator, 0, 2);
    ASSERT_GE(slot, 0);
    // A reference straight into the modulator's block, so later checks see what the panel wrote.
    // It holds because this test makes no undo, which would load the instrument anew.
    BParArp& steps = modulator(slot)->stepModulator;
    // The flag and the steps are set before the panel is made, because the panel copies them into
    // its editor when it is refreshed.
    steps.snapTo12 = true;
    for (int32_t i = 0; i < GroupStepModModule::kSteps; ++i)
        steps.steps[i] = 0.5f;
    auto* p = panel<GroupStepModModule>(GroupStepModModule::className(), GroupStepModModule::kFormId, slot);
    ASSERT_NE(p, nullptr);
    StepEditor* editor = p->stepEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->stepCount, steps.numSteps);
    EXPECT_FLOAT_EQ(editor->steps[0], 0.5f);
    EXPECT_FLOAT_EQ(editor->quantisation, 12.0f) << "the snap grid of 12";
    auto* tools = child<ButtonMenuControlWrapper>(*p, GroupStepModModule::kToolsMenu);
    ASSERT_NE(tools, nullptr);
    ASSERT_EQ(tools->model().itemCount(), 2);
    EXPECT_EQ(tools->model().item(0)->text, "reset   ");
    // The second entry doubles as a display of the snap flag through its check mark, so it has to
    // follow the flag as the editor's grid does.
    EXPECT_EQ(tools->model().itemCheckState(1), QV::QGL::PopupMenuItem::kChecked);

    // One step set writes that step; a line's range report is not written.
    StepEditNotice one;
    one.kind = 0;
    one.firstStep = 2;
    one.firstValue = -0.25f;
    p->onControlEvent(GroupStepModModule::kStepEditor, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&one));
    EXPECT_FLOAT_EQ(steps.steps[2], -0.25f);
    // The step last set becomes the panel's current one, here index 2.
    EXPECT_EQ(p->currentStep(), 2);
    StepEditNotice line = one;
    line.kind = 1;
    line.firstStep = 3;
    line.firstValue = 0.9f;
    p->onControlEvent(GroupStepModModule::kStepEditor, QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&line));
    // Step 3 still holds the 0.5 it was filled with, and not the 0.9 the report carried.
    EXPECT_FLOAT_EQ(steps.steps[3], 0.5f);

    // "reset   " zeroes every step, also those past the step count.
    ASSERT_LT(steps.numSteps, GroupStepModModule::kSteps);
    p->runToolsEntry(GroupStepModModule::kResetEntry);
    for (int32_t i = 0; i < GroupStepModModule::kSteps; ++i)
        EXPECT_FLOAT_EQ(steps.steps[i], 0.0f) << "step " << i;
    // The editor keeps its own copy of the steps, so the reset has to reach it as well as the
    // block.
    EXPECT_FLOAT_EQ(editor->steps[2], 0.0f);
    // The snap entry flips the slot's flag and the grid; the flag is saved
    // with the instrument, so the flip is an unsaved change.
    tone->unsavedChanges = false;
    p->runToolsEntry(GroupStepModModule::kSnapEntry);
    EXPECT_FALSE(steps.snapTo12);
    // A grid of 0 stands for no snapping, against the 12 seen while the flag was set.
    EXPECT_FLOAT_EQ(editor->quantisation, 0.0f);
    EXPECT_EQ(tools->model().itemCheckState(1), QV::QGL::PopupMenuItem::kUnchecked);
    EXPECT_TRUE(tone->unsavedChanges) << "removing or quitting the instrument asks first";
}

TEST(TempoSyncedTimeText, ReducesOnlyEvenFractions)
{
    // The cases fit a count of time / 2000 * grid, which is then halved while both parts are even.
    // 500 on 16 gives 4/16, then 2/8, then 1/4, while 375 gives 3/16 and stays. Zero is left as
    // 0/16, and 2000 fills the whole grid, so 16/16 comes down to 1/1.
    const struct {
        float time, grid;
        const char* text;
    } cases[] = {{500.0f, 16.0f, "1/4"}, {375.0f, 16.0f, "3/16"}, {1000.0f, 4.0f, "1/2"}, {0.0f, 16.0f, "0/16"},
                 {2000.0f, 16.0f, "1/1"}};
    for (const auto& c : cases)
        EXPECT_EQ(tempoSyncedTimeText(c.time, c.grid), c.text) << c.time << " on " << c.grid;
}

TEST_F(ModulatorPanelsTest, TheFlexibleEnvelopeLoadsItsBreakpointsShowsTheSelectedOneAndKeepsTimesUnsynced)
{
    const int32_t slot = addModulator(BParInternalMod::kEnvelope, 1, 2);
    ASSERT_GE(slot, 0);
    BParEnv_Ostrel& flex = modulator(slot)->envelope.flexible;
    // This is the index of the last breakpoint and not a count, so 3 gives the four points checked
    // below, and -1 at the end of the test gives none.
    flex.releaseEnd = 3;
    const float times[] = {0.0f, 2.0f, 4.0f, 6.0f};
    for (int32_t j = 0; j < 4; ++j) {
        flex.times[j] = times[j];
        // The levels come out as 0, 0.25, 0.5 and 0.75. They differ from point to point, so a
        // shifted index would show up in the checks.
        flex.levels[j] = 0.25f * float(j);
        flex.slopes[j] = 0.5f;
    }
    auto* p = panel<GroupOstrelModule>(GroupOstrelModule::className(), GroupOstrelModule::kFormId, slot);
    ASSERT_NE(p, nullptr);
    OstrelEnvelopeControl* editor = p->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->pointCount(), 4);
    EXPECT_FLOAT_EQ(editor->points()[1].deltaTime, 2.0f) << "free times as they are";
    EXPECT_FLOAT_EQ(editor->points()[2].level, 0.5f);
    // The selected breakpoint's displays.
    ASSERT_EQ(editor->selected(), 0);
    // The display counts from one, so the selected index 0 of four points reads "1/4".
    EXPECT_EQ(labelText(*p, GroupOstrelModule::kPointDisplay), "1/4");
    EXPECT_EQ(labelText(*p, GroupOstrelModule::kTimeDisplay), "0.00");
    EXPECT_EQ(labelText(*p, GroupOstrelModule::kSlopeDisplay), "0.50");

    // A tempo-grid change with sync off keeps the stored times.
    p->onControlEvent(GroupOstrelModule::kEditor, OstrelEnvelopeControl::kViewReport, 0);
    EXPECT_FLOAT_EQ(flex.times[1], 2.0f);

    // Synced at a sixteenth (factor 4 / 16): the editor shows times scaled
    // by 2000 / (4 / f).
    flex.noteValueGrid.synced = true;
    flex.noteValueGrid.length = 0.25f;
    p->refresh();
    // The stored 2 now counts notes: 2 * 2000 / 16 gives 250 in the editor. The block itself still
    // holds 2.
    EXPECT_FLOAT_EQ(editor->points()[1].deltaTime, 2.0f * 2000.0f / 16.0f);
    // Storing gives the slot back its note counts.
    flex.times[1] = 0.0f;
    p->onControlEvent(GroupOstrelModule::kEditor, QV::QGL::kValueChangedEvent, 0);
    EXPECT_NEAR(flex.times[1], 2.0f, 1e-4);

    // No breakpoint to show: every display reads "-".
    flex.releaseEnd = -1;
    p->refresh();
    ASSERT_EQ(editor->pointCount(), 0);
    for (int32_t id : {22, 18, 19, 20, 23})
        EXPECT_EQ(labelText(*p, id), "-") << id;
}

// The drawn editors (the step modulator's steps, the flex envelope's
// breakpoints) and the step modulator's count and tools: each gesture is
// one undo step, taken once the editor lets the mouse go (the next timer
// tick), so an undo takes back that edit alone and the redo brings it back.
TEST_F(ModulatorPanelsTest, EachStepAndBreakpointGestureIsOneUndoStep)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    const int32_t steps = addModulator(BParInternalMod::kStepModulator, 0, 2);
    ASSERT_GE(steps, 0);
    const int32_t flex = addModulator(BParInternalMod::kEnvelope, 1, 3);
    ASSERT_GE(flex, 0);
    // Both modulators are added before the history starts, so the four gestures below are the only
    // steps in it. The count of undos at the end depends on that.
    engine->startUndoHistory(kAddress);
    auto* s = panel<GroupStepModModule>(GroupStepModModule::className(), GroupStepModModule::kFormId, steps);
    auto* f = panel<GroupOstrelModule>(GroupOstrelModule::className(), GroupOstrelModule::kFormId, flex, -1, 120);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(f, nullptr);
    // The modulator is looked up through `tone` on each call. A reference kept here would go stale
    // at the first undo, which replaces the program.
    const auto step = [&](int32_t i) { return modulator(steps)->stepModulator.steps[std::size_t(i)]; };
    const auto level = [&] { return modulator(flex)->envelope.flexible.levels[1]; };
    // The tick goes to both panels, since either may hold an edit that still waits to become an
    // undo step. Without it, edits of separate gestures could run together.
    const auto tick = [&] {
        s->handleEvent(QV::QGL::kTimerTickEvent, 0);
        f->handleEvent(QV::QGL::kTimerTickEvent, 0);
    };
    // These are read before the first edit and are what the last undo has to restore.
    const float step0 = step(0);
    const float step1 = step(1);
    const float level1 = level();

    // A drag over two steps: reports of steps 0 and 1, then the release.
    for (auto [at, value] : {std::pair{0, 0.9f}, std::pair{1, -0.4f}}) {
        // Each step reports its new value and then a change end, with no tick in between, so the
        // drag holds two ends but is still one gesture. Taking an undo step at each end would
        // split it in two.
        for (int32_t kind : {StepEditor::kStepSet, StepEditor::kChangeEnded}) {
            StepEditNotice n;
            n.kind = kind;
            n.firstStep = n.lastStep = at;
            n.firstValue = n.lastValue = value;
            s->onControlEvent(GroupStepModModule::kStepEditor, QV::QGL::kValueChangedEvent,
                              reinterpret_cast<intptr_t>(&n));
        }
    }
    tick();
    EXPECT_FLOAT_EQ(step(1), -0.4f);
    // A breakpoint dragged to another level.
    OstrelEnvelopeControl* editor = f->editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_GE(editor->pointCount(), 2);
    OstrelEnvelopeControl::Point moved = editor->points()[1];
    // The new level is at least 0.3 away from the old one, whichever side of the middle that lies
    // on: 0.5 moves to 0.8, and 0.6 moves to 0.2. The gesture is thus a real change whatever the
    // default envelope holds.
    moved.level = level1 > 0.5f ? 0.2f : 0.8f;
    editor->setPoint(1, moved);
    f->onControlEvent(GroupOstrelModule::kEditor, QV::QGL::kValueChangedEvent, 0);
    // The same report comes twice before the tick, as during a drag. Both belong to one undo step.
    f->onControlEvent(GroupOstrelModule::kEditor, QV::QGL::kValueChangedEvent, 0);
    tick();
    ASSERT_FLOAT_EQ(level(), moved.level);
    // "reset   " from the tools menu.
    s->runToolsEntry(GroupStepModModule::kResetEntry);
    tick();
    EXPECT_FLOAT_EQ(step(0), 0.0f);
    // The flex envelope's "Tempo Sync" switched on.
    auto* sync = child<QV::QGL::SwitchControl>(*f, GroupOstrelModule::kTempoSyncSwitch);
    ASSERT_NE(sync, nullptr);
    sync->setValue(1);
    // No tick follows this edit. The switch takes its undo step at once, unlike the drawn editors,
    // and the first undo below depends on it.
    f->onControlEvent(GroupOstrelModule::kTempoSyncSwitch, QV::QGL::kValueChangedEvent, 0);
    ASSERT_TRUE(modulator(flex)->envelope.flexible.noteValueGrid.synced);

    // An undo or redo loads the instrument anew.
    const auto history = [&](int32_t direction) {
        const bool stepped = engine->stepUndoHistory(kAddress, direction);
        // step() and level() go through `tone`, so it has to be fetched again before either is
        // read.
        tone = engine->rack().program(kAddress);
        return stepped;
    };
    // The undos run back through the edits in reverse: tempo sync, reset, breakpoint, drag. After
    // each one, a value from another edit is checked where it could show that too much was taken
    // back.
    ASSERT_TRUE(history(-1)) << "the tempo sync";
    EXPECT_FALSE(modulator(flex)->envelope.flexible.noteValueGrid.synced);
    // The reset still stands, because just the sync was undone. The next undo brings the 0.9 back.
    EXPECT_FLOAT_EQ(step(0), 0.0f);
    ASSERT_TRUE(history(-1)) << "the reset";
    EXPECT_FLOAT_EQ(step(0), 0.9f);
    EXPECT_FLOAT_EQ(level(), moved.level);
    ASSERT_TRUE(history(-1)) << "the breakpoint";
    EXPECT_FLOAT_EQ(level(), level1);
    EXPECT_FLOAT_EQ(step(1), -0.4f) << "the steps' drag stays";
    ASSERT_TRUE(history(-1)) << "the drag";
    EXPECT_FLOAT_EQ(step(0), step0);
    EXPECT_FLOAT_EQ(step(1), step1);
    // Four gestures gave four steps, so a fifth undo finds nothing. Had the drag been stored as
    // two steps, this call would succeed.
    EXPECT_FALSE(history(-1)) << "the drag made one step";
    ASSERT_TRUE(history(1));
    EXPECT_FLOAT_EQ(step(0), 0.9f) << "redone";
    EXPECT_FLOAT_EQ(step(1), -0.4f);
}

// The name is kept in the system code page and typed in UTF-8: a rename
// with an accent reads back as typed, and it is an edit of the instrument.
TEST_F(ModulatorPanelsTest, TheNameLineRenamesThroughEnterNameAndCancelKeepsTheName)
{
    const int32_t lfo = addModulator(BParInternalMod::kLFO, 0, 2);
    ASSERT_GE(lfo, 0);
    ASSERT_TRUE(engine->setModuleName(kAddress, 0, lfo, -1, "Wobble"));
    auto* p = panel<GroupLFOModule>(GroupLFOModule::className(), GroupLFOModule::kFormId, lfo);
    ASSERT_NE(p, nullptr);
    p->showContextMenu(10, 10);
    auto* menu = child<ButtonMenuControlWrapper>(*p, ModuleContextMenu::kControlId);
    ASSERT_NE(menu, nullptr);
    // The rows run in order on one modulator, so each `shownBefore` is the name the row before
    // left behind. The stored names hold the single byte e4 where c3 a4 is typed, which suits a
    // system code page with that letter at e4. A hex escape runs on through following hex digits,
    // so these work because the next letter is "u".
    const struct {
        bool ok;
        const char* typed;
        const char* shownBefore;
        const char* stored;
    } steps[] = {
        {false, "Lowpass", "Wobble", "Wobble"},
        {true, "Lowpass", "Wobble", "Lowpass"},
        {true, "L\xc3\xa4ufer", "Lowpass", "L\xe4ufer"},
        {true, "L\xc3\xa4ufer 2", "L\xc3\xa4ufer", "L\xe4ufer 2"},
    };
    for (const auto& step : steps) {
        BProgram* program = engine->rack().program(kAddress);
        ASSERT_NE(program, nullptr);
        // Cleared for each row, so the check at the end speaks of this rename and not of the one
        // before.
        program->unsavedChanges = false;
        apptest::DialogScript<ResourceFormDialog> script;
        std::string shown;
        // The script is registered before the menu pick, because the dialog opens and closes
        // inside the onControlEvent call below. The current name is copied out here, as the dialog
        // is gone by the time it is compared.
        script.then([&](ResourceFormDialog& dialog) {
            shown = static_cast<ModNameDialog&>(dialog).name();
            // The text is entered in the cancelled row as well. That row then shows that Cancel
            // drops what was typed, and not merely that nothing had changed.
            if (auto* field = dialog.control<QV::QGL::TextEditControl>(ModNameDialog::kNameId, "TextEdit"))
                field->setTextString(step.typed);
            const QV::GP::Rect at =
                dialog.form().findControl(step.ok ? ModNameDialog::kOkId : ModNameDialog::kCancelId)->rect();
            qgl_test::click(dialog.formManager(), (at.left + at.right) / 2, (at.top + at.bottom) / 2);
        });
        menu->model().setSelectedIndex(ModuleContextMenu::kNameEntry);
        p->onControlEvent(ModuleContextMenu::kControlId, QV::QGL::kValueChangedEvent, 0);
        EXPECT_TRUE(script.done());
        EXPECT_EQ(shown, step.shownBefore) << "the dialog starts from the current name";
        EXPECT_STREQ(engine->moduleName(kAddress, 0, lfo, -1), step.stored);
        // The flag has to match the button: set after OK, and still clear after Cancel.
        EXPECT_EQ(program->unsavedChanges, step.ok) << "closing now must ask to save the new name";
    }
}

// The edit view with the real modulator classes in place of its stubs.
class ModulatorEditViewTest : public editviewtest::EditViewTest {
protected:
    // The base fixture runs first, since it sets up the stubs replaced here. Panels made from then
    // on are of the real classes, so a test rebuilds the view's panels before it looks at one.
    void SetUp() override
    {
        EditViewTest::SetUp();
        if (HasFatalFailure())
            return;
        QV::QGL::replaceFormFactory(GroupLFOModule::className(), &GroupLFOModule::create);
        QV::QGL::replaceFormFactory(GroupLFOMultiModule::className(), &GroupLFOMultiModule::create);
        QV::QGL::replaceFormFactory(GroupAHDSRModule::className(), &GroupAHDSRModule::create);
    }
};

TEST_F(ModulatorEditViewTest, AWaveChangeReplacesThePanelOnlyBetweenSingleAndMultiAndDeleteDropsIt)
{
    ASSERT_EQ(engine->addInternalModulator(kAddress, 0, BParInternalMod::kLFO, 0, 2, -1), 0);
    // The modulator was added on the engine directly, so the view is told to build its panels
    // again before one is asked for.
    view->rebuildPanels();
    InstEditSubFormCtrl* host = view->modulatorPanel(0);
    ASSERT_NE(host, nullptr);
    auto* lfo = dynamic_cast<GroupLFOModule*>(host->panel());
    ASSERT_NE(lfo, nullptr);
    // Makes sure the multi-wave class is not already in place, so that its appearance later in the
    // test is a real replacement.
    EXPECT_EQ(dynamic_cast<GroupLFOMultiModule*>(lfo), nullptr);

    // Picks the entry by its id, which is the wave number, as its position in the menu may differ.
    // The pending updates are then delivered, and the view may replace the panel during that call,
    // so the panel passed in must not be used after a change to or from multi.
    const auto pickWave = [&](GroupLFOModule& panel, int32_t wave) {
        auto* menu = child<ButtonMenuControlWrapper>(panel, GroupLFOModule::kWaveMenu);
        ASSERT_NE(menu, nullptr);
        for (int32_t i = 0; i < menu->model().itemCount(); ++i)
            if (menu->model().item(i)->id == wave)
                menu->model().setSelectedIndex(i);
        panel.onControlEvent(GroupLFOModule::kWaveMenu, QV::QGL::kValueChangedEvent, 0);
        manager->editContext().deliverPending(true);
    };
    // Sine to triangle: the same panel, redrawn.
    pickWave(*lfo, 2);
    EXPECT_EQ(group().internalModulators.slot(0)->lfo.waveform, 2);
    EXPECT_EQ(view->modulatorPanel(0), host);
    // The same host and the same panel object show that the view redrew in place rather than
    // building a new one.
    EXPECT_EQ(host->panel(), lfo);
    // A quick jump to a target the modulator does not have does nothing;
    // its one target starts the view's jump.
    lfo->jumpToTarget(1);
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpNone);
    lfo->jumpToTarget(0);
    EXPECT_EQ(view->jumpKind(), InstEdit::kJumpToTarget);
    // Lets the jump run out before the next wave is picked. The limit of 40 keeps a jump that does
    // not finish from hanging the test.
    for (int32_t tick = 0; tick < 40 && view->jumpKind() != InstEdit::kJumpNone; ++tick)
        view->scrollStep();
    // Triangle to multi: the multi-wave panel takes its place.
    pickWave(*lfo, 5);
    // The host is asked for again instead of reusing `host` and `lfo`, since the change to multi
    // may have destroyed both.
    ASSERT_NE(view->modulatorPanel(0), nullptr);
    auto* multi = dynamic_cast<GroupLFOMultiModule*>(view->modulatorPanel(0)->panel());
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(view->modulatorPanel(0)->formId(), GroupLFOMultiModule::kFormId);

    // The Delete key on the framed panel removes the modulator; the view
    // drops its panel.
    multi->showFrame(true);
    multi->setFrameVisible(true);
    QV::UIA::KeyEventData key{};
    key.key = QV::UIA::KeyCode::Del;
    // True means that the panel took the key. The view still has to handle the removal, which
    // happens when the pending updates are delivered. `multi` must not be used after that.
    EXPECT_TRUE(multi->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&key)));
    manager->editContext().deliverPending(true);
    EXPECT_EQ(group().internalModulators.slot(0) ? group().internalModulators.slot(0)->type : 0, 0);
    EXPECT_EQ(view->modulatorPanel(0), nullptr);
}

} // namespace
