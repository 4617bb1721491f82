// The panels' parameter edits on a real engine: knob drags with their
// gesture notices, the changed mark and the soft take-over they leave, typed text through the acceptance
// rules, switches, menus, value edits and the poll that follows changes
// made outside the editor.
#include "module_value_support.h"

#include "engine/instrument/controller_assignment.h"
#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/group_output_router.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"

#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using apptest::PanelEngineTest;
using apptest::RecordingKnob;

// The engine hands tag 547 writes (the edit-gesture notices) to the
// instrument's output router with the packed word's fields; this router
// records them as the host side would see them.
class GestureRecorder final : public BGroupOutputRouter {
public:
    struct Notice {
        float value;
        int32_t chain;
        int32_t tag;
        int32_t gesture;
    };
    float level(int32_t, int32_t) const noexcept override { return 0.0f; }
    int32_t setLevel(float value, int32_t, int32_t channel, int32_t index, int32_t set, bool) noexcept override
    {
        notices.push_back({value, channel, index, set});
        return 0;
    }
    std::vector<Notice> notices;
};

class ModuleValues : public PanelEngineTest {
protected:
    float position(int32_t tag, int32_t group = -1, int32_t chain = 0)
    {
        return GetEngineParameter(*engine, 0, tag, BParValueRequest::kNormalised, 0, group, chain).asFloat();
    }
    KnobEvent drag(RecordingKnob& knob, float to, bool first, bool final)
    {
        knob.setKnobValue(to);
        KnobEvent event;
        event.knob = &knob;
        event.first = first;
        event.final = final;
        return event;
    }
    KnobEvent typed(RecordingKnob& knob, std::string text)
    {
        KnobEvent event;
        event.knob = &knob;
        event.kind = KnobEvent::kTypedText;
        event.final = true;
        event.text = std::move(text);
        return event;
    }
};

TEST_F(ModuleValues, ADragWritesEachMoveAndOnlyTheReleaseMarksTheInstrument)
{
    GestureRecorder recorder;
    program->outputRouter = &recorder;
    apptest::PlacedPanel& p = makePanel(134);
    p.chain = 1;
    auto& knob = p.add(std::make_unique<RecordingKnob>(100)); // the instrument's volume
    ASSERT_EQ(knob.parameterTag(), 294);

    EXPECT_FALSE(p.onKnobEvent(drag(knob, 0.2f, true, false)));
    EXPECT_FALSE(program->unsavedChanges);
    EXPECT_NEAR(position(294), 0.2f, 1e-4);
    EXPECT_FALSE(p.onKnobEvent(drag(knob, 0.3f, false, false)));
    EXPECT_FALSE(program->unsavedChanges);
    EXPECT_TRUE(p.onKnobEvent(drag(knob, 0.4f, false, true)));
    EXPECT_TRUE(program->unsavedChanges);
    EXPECT_NEAR(position(294), 0.4f, 1e-4);
    EXPECT_EQ(knob.text, p.displayText(294));
    EXPECT_FALSE(knob.text.empty());
    EXPECT_EQ(p.edits, 3);

    ASSERT_EQ(recorder.notices.size(), 3u);
    const int32_t gestures[] = {1, 2, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.notices[i].gesture, gestures[i]);
        EXPECT_EQ(recorder.notices[i].tag, 294);
        EXPECT_EQ(recorder.notices[i].chain, 1);
    }
    EXPECT_FLOAT_EQ(recorder.notices[2].value, 0.4f);
    program->outputRouter = nullptr;
}

// A controller with a soft take-over had the volume at half way; the knob
// then turned it up to 0.9. The controller's next nudge leaves the knob's
// value alone: it catches only on reaching 0.9, and the volume follows it
// from there.
TEST_F(ModuleValues, ADraggedKnobIsNotOverwrittenByItsSoftTakeOverControllerUntilItIsCaught)
{
    BControllerAssignmentApplier applier;
    engine->setAutomationApplier(&applier);
    apptest::PlacedPanel& p = makePanel(134);
    p.chain = 1;
    auto& knob = p.add(std::make_unique<RecordingKnob>(100)); // the instrument's volume
    ASSERT_EQ(knob.parameterTag(), 294);
    const float half = 0.5f;
    SetEngineParameter(*engine, 0, 294, BParValueRequest::kNormalised, &half, 0, -1, 1, false, false, true);
    ASSERT_EQ(program->automation.setCount(1), kHeapOk);
    BAutomationObject& a = *program->automation.element(0);
    a.adressMode = BAutomationObject::kModeMidiController;
    a.adress = 7;
    a.parTag = 294;
    a.ownerAddress = 0;
    a.ownerGroup = -1;
    a.objIdx = 0;
    a.chain = 1;
    a.softTakeOver = true;
    a.ownerEngine = engine.get();
    engine->rebuildAutomationMaps(0);
    engine->refreshAutomationValues(0, true);
    BProgramContainer& slot = *engine->rack().slot(0);
    slot.dispatchController(0, 0, 7, 0.5f);
    ASSERT_EQ(a.pickUpState, BAutomationObject::kPickUpCaught);

    p.onKnobEvent(drag(knob, 0.9f, true, true));
    ASSERT_NEAR(position(294, -1, 1), 0.9f, 1e-4);
    slot.dispatchController(0, 0, 7, 0.52f);
    EXPECT_NEAR(position(294, -1, 1), 0.9f, 1e-4) << "the controller has not reached the knob's value";
    slot.dispatchController(0, 0, 7, 0.9f);
    slot.dispatchController(0, 0, 7, 0.95f);
    EXPECT_NEAR(position(294, -1, 1), 0.95f, 1e-4) << "caught, the volume follows";
    engine->setAutomationApplier(nullptr);
}

TEST_F(ModuleValues, TypedTextIsTakenOnlyWhereItsTagAcceptsIt)
{
    BGroup* group = addGroup();
    ASSERT_NE(group, nullptr);
    group->sourceMode.type = BParSrcMode::kTimeMachine;
    group->sourceMode.smooth = 0.5f;
    program->pan = 0.5f;

    // Smoothing (tag 2, a group's) has no row of its own: a text without a
    // number is refused, "0" is sent.
    apptest::PlacedPanel& p = makePanel(27, 0);
    auto& smooth = p.add(std::make_unique<RecordingKnob>(23));
    ASSERT_EQ(smooth.parameterTag(), 2);
    p.onKnobEvent(typed(smooth, "abc"));
    EXPECT_FLOAT_EQ(group->sourceMode.smooth, 0.5f);
    EXPECT_EQ(smooth.text, p.displayText(2));
    EXPECT_FALSE(smooth.text.empty());
    EXPECT_FALSE(program->unsavedChanges) << "a refused text changes nothing";
    p.onKnobEvent(typed(smooth, "0"));
    EXPECT_FLOAT_EQ(group->sourceMode.smooth, 0.0f);
    EXPECT_TRUE(program->unsavedChanges) << "a taken text marks the instrument, as a released drag does";
    EXPECT_EQ(p.refreshes, 2);

    // 600 characters: only the first 511 reach the engine, so the 5 at the
    // end is not read.
    std::string zeros(511, '0');
    p.onKnobEvent(typed(smooth, zeros + "5" + std::string(88, '0')));
    EXPECT_FLOAT_EQ(group->sourceMode.smooth, 0.0f);
    p.onKnobEvent(typed(smooth, std::string(200, '0') + "5"));
    EXPECT_NEAR(group->sourceMode.smooth, 0.05f, 1e-6);

    // Pan: "c" is taken and the engine reads it as centre; "x" is not.
    apptest::PlacedPanel& header = makePanel(134);
    auto& pan = header.add(std::make_unique<RecordingKnob>(101));
    ASSERT_EQ(pan.parameterTag(), 295);
    header.onKnobEvent(typed(pan, "x"));
    EXPECT_FLOAT_EQ(program->pan, 0.5f);
    header.onKnobEvent(typed(pan, "c"));
    EXPECT_FLOAT_EQ(program->pan, 0.0f);
}

TEST(TypedTextRules, AcceptanceDecidesOnTheFallbackPosition)
{
    struct Case {
        int32_t tag;
        float fallback;
        const char* numberText;
        bool taken;
    };
    const Case cases[] = {
        {9, 0.0f, "abc", false},   {9, 0.0f, "7", true},      {9, 0.0f, "0", true},
        {16, 0.397f, "x", false},  {16, 0.3976f, "x", true},  {244, 0.397f, "0", true},
        {45, 0.0f, "2k", true},    {45, 0.0f, "-", true},     {45, 0.0f, "x", false},
        {47, 0.5f, "x", false},    {296, 0.5f, "0", true},    {296, 0.25f, "x", true},
        {135, 1.0f, "x", false},   {320, 1.0f, "0", true},    {154, 0.0f, "1", true},
        {154, 0.0f, "0", false},   {294, 0.63f, "x", false},  {204, 0.6304f, "x", false},
        {211, 0.64f, "x", true},   {295, 0.5f, "c", true},    {302, 0.5f, "x", false},
        {2, 0.0f, "-", true},      {2, 0.0f, "abc", false},   {2, 0.1f, "abc", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typedTextIsTaken(c.tag, c.fallback, c.numberText), c.taken) << c.tag << " " << c.numberText;
}

// A text the tag's parser reads as it reads an empty text is not a value:
// junk stays refused, words and numbers at the range's ends are read, also
// below a range that does not start at 0 (the equaliser's LF Frq from 40 Hz),
// but not a number typed into a knob of words.
TEST(TypedTextRules, ATextIsReadWhenItsParserTellsItFromAnEmptyOne)
{
    struct Case {
        int32_t tag;
        const char* text;
        bool read;
    };
    const Case cases[] = {
        {2, "abc", false},  {76, "slow", true}, {76, "stop", false}, {139, "mono", true},
        {172, "x", false},  {186, "100", true}, {186, "150", false},
        {295, "x", false},  {148, "999", true}, {172, "10", true}, {172, "40", true},
        {172, "-5 Hz", true}, {76, "5", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typedTextIsRead(c.tag, c.text), c.read) << c.tag << " " << c.text;
}

// The pick is an edit of the instrument: it marks it unsaved, so that
// quitting or removing it asks first.
TEST_F(ModuleValues, ASecondaryChoiceWritesItsWholeNumberAndShowsTheMainValueAgain)
{
    BGroup* group = addGroup();
    ASSERT_NE(group, nullptr);
    group->sourceMode.type = BParSrcMode::kTimeMachine;
    program->unsavedChanges = false;
    apptest::PlacedPanel& p = makePanel(27, 0);
    auto& speed = p.add(std::make_unique<RecordingKnob>(24)); // speed, note value 407 beside it
    speed.setSecondaryKind(ParameterControl::kSecondaryParameter);
    KnobEvent event;
    event.knob = &speed;
    event.kind = KnobEvent::kSecondaryValue;
    event.secondaryValue = 3.0f;
    EXPECT_FALSE(p.onKnobEvent(event));
    EXPECT_EQ(group->sourceMode.noteValue_speed.noteIndex(), 3);
    EXPECT_EQ(speed.text, p.displayText(4));
    EXPECT_NEAR(speed.knobValue(), position(4, 0), 1e-4);
    EXPECT_EQ(p.edits, 1);
    EXPECT_TRUE(program->unsavedChanges);
}

TEST_F(ModuleValues, ARackSlotSwitchWritesAndNotifiesButMarksNothing)
{
    GestureRecorder recorder;
    program->outputRouter = &recorder;
    apptest::PlacedPanel& p = makePanel(153);
    auto& volume = p.add(std::make_unique<QV::QGL::SwitchControl>());
    volume.setId(100); // the rack slot's volume, tag 305
    volume.setValue(1);
    SwitchEvent event;
    event.control = &volume;
    event.final = true;
    EXPECT_TRUE(p.onSwitchEvent(event));
    EXPECT_NEAR(position(305), 1.0f, 1e-4);
    EXPECT_FALSE(program->unsavedChanges);
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].tag, 305);
    EXPECT_EQ(recorder.notices[0].gesture, 3);
    program->outputRouter = nullptr;
}

TEST_F(ModuleValues, ValueEditsRoundTheScaledValueHalfAwayFromZero)
{
    apptest::PlacedPanel& p = makePanel(-1);
    ParameterValueEdit edit;
    edit.setMinimum(-10.0);
    edit.setMaximum(10.0);
    edit.scale = 2.0f;
    edit.tag = 379; // the instrument's CC 7 maximum, a whole number
    const std::pair<double, int32_t> cases[] = {{2.5, 5}, {-1.25, -3}, {1.25, 3}, {0.2, 0}};
    for (const auto& [shown, written] : cases) {
        edit.setValue(shown);
        p.onValueEdit(edit);
        EXPECT_EQ(program->cc7MaxVolume, written) << shown;
    }
    program->cc7MaxVolume = 7;
    p.showValueEditValue(edit);
    EXPECT_DOUBLE_EQ(edit.value().toDouble(), 3.5);
    EXPECT_EQ(p.edits, 4);
}

TEST_F(ModuleValues, MenusWriteTheChosenIdAndShowTheCurrentOne)
{
    engine->rack().outputs.applyDefaultLayout();
    apptest::PlacedPanel& p = makePanel(14);
    p.chain = 3; // bus 0
    QV::QGL::PopupMenu menu;
    menu.setId(17); // the bus's output, tag 367
    buildOutputRoutingMenu(p, menu, 1);
    int32_t second = -1;
    for (int32_t i = 0; i < menu.itemCount(); ++i)
        if (menu.item(i)->id == 1)
            second = i;
    ASSERT_GE(second, 0);
    ASSERT_TRUE(menu.selectItem(second));
    p.onMenuPick(menu);
    EXPECT_EQ(program->buses[0].output, 1);

    program->buses[0].output = -2;
    p.showMenuValue(menu);
    ASSERT_GE(menu.selectedIndex(), 0);
    EXPECT_EQ(menu.selectedId(), -2);
}

TEST_F(ModuleValues, AnOnOffSwitchMarksTheInstrumentAndWritesItsState)
{
    BGroup* group = addGroup();
    ASSERT_NE(group, nullptr);
    apptest::PlacedPanel& p = makePanel(27, 0);
    auto& legato = p.add(std::make_unique<QV::QGL::SwitchControl>());
    legato.setId(38); // tag 406
    legato.setValue(1);
    p.onBoolSwitch(legato);
    EXPECT_TRUE(group->sourceMode.legato);
    EXPECT_TRUE(program->unsavedChanges);
    legato.setValue(0);
    p.showSwitchValue(legato);
    EXPECT_EQ(legato.value(), 1);
}

TEST_F(ModuleValues, ThePollFollowsChangesMadeOutsideTheEditor)
{
    BGroup* group = addGroup();
    ASSERT_NE(group, nullptr);
    group->sourceMode.type = BParSrcMode::kTimeMachine;
    group->sourceMode.zoneLockedSpeed = true;
    apptest::PlacedPanel& p = makePanel(27, 0);
    auto& speed = p.add(std::make_unique<RecordingKnob>(24));
    ASSERT_EQ(speed.parameterTag(), 4);
    ASSERT_EQ(speed.secondaryTag(), 407);
    auto& legato = p.add(std::make_unique<QV::QGL::SwitchControl>());
    legato.setId(38);
    legato.setTypeName("Switch");

    // Nothing flagged: nothing is shown. The speed has no modulation
    // display here, so a panel that shows modulation hides it.
    p.showsModulation = true;
    EXPECT_FALSE(p.pollControls());
    EXPECT_EQ(speed.secondary, -1);
    EXPECT_EQ(speed.modulation, -1.0f);
    EXPECT_EQ(p.edits, 0);

    const auto flag = [&](int32_t tag) { engine->parameterFlagSets[0][0][tag / 32] |= 1u << (tag % 32); };
    flag(407);
    p.handleEvent(QV::QGL::kTimerTickEvent, 0); // every tick polls
    EXPECT_EQ(speed.secondary, 22);
    EXPECT_FALSE(speed.mainEnabled);
    EXPECT_EQ(speed.text, "zone");
    EXPECT_EQ(p.edits, 1);

    group->sourceMode.zoneLockedSpeed = false;
    group->sourceMode.noteValue_speed.setNoteIndex(3, &group->sourceMode.speed);
    p.pollControls();
    EXPECT_EQ(speed.secondary, 3);
    EXPECT_TRUE(speed.mainEnabled);
    EXPECT_EQ(speed.text, p.displayText(4));

    group->sourceMode.legato = true;
    flag(406);
    p.pollControls();
    EXPECT_EQ(legato.value(), 1);

    // A panel without an instrument polls nothing.
    p.address = -1;
    const int32_t edits = p.edits;
    p.pollControls();
    EXPECT_EQ(p.edits, edits);
}

TEST_F(ModuleValues, AKnobFollowsAnAutomationMoveOnceAndTheMarkIsCleared)
{
    ASSERT_EQ(program->automation.create(1), 0);
    BAutomationObject& assignment = *program->automation.at(0);
    assignment.parTag = 294;
    assignment.chain = 0;
    apptest::PlacedPanel& p = makePanel(134);
    auto& volume = p.add(std::make_unique<RecordingKnob>(100));
    program->volume = 0.25f;
    assignment.changed = 1;
    p.pollControls();
    EXPECT_EQ(p.edits, 1);
    EXPECT_NEAR(volume.knobValue(), position(294), 1e-4);
    EXPECT_EQ(volume.text, p.displayText(294));
    EXPECT_EQ(assignment.changed, 0);
    p.pollControls();
    EXPECT_EQ(p.edits, 1);
    // An assignment of another chain is not this knob's.
    assignment.chain = 2;
    assignment.changed = 1;
    p.pollControls();
    EXPECT_EQ(p.edits, 1);
}

TEST_F(ModuleValues, AnUnboundPanelReadsZeroAndWritesNothing)
{
    apptest::PlacedPanel loose;
    loose.form = 134;
    loose.buildForm();
    program->volume = 0.25f;
    loose.setParameter(294, BParValue::ofFloat(1.0f), -1, true);
    EXPECT_FLOAT_EQ(program->volume, 0.25f);
    EXPECT_EQ(loose.normalisedValue(294).asFloat(), 0.0f);
    EXPECT_EQ(loose.displayText(294), "");
}

} // namespace
