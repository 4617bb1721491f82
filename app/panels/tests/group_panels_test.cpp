// The group panels on a real engine and the program's forms: each panel is
// hosted by an InstEditSubFormCtrl as the edit view hosts it, for the
// edited instrument (a sox tone in slot 0). The amplifier writes the
// group's volume and the undo history restores it; the source panel lays
// form 27 out by the mode and ignores the modes on form 13, hides the
// release-trigger controls with the trigger off and refuses a mode change
// of purged samples; a start-option row switches its criterion sub-form
// by the mode and the sub-forms write with the row as column; the group
// editor shows an instrument without groups and an undefined voice group;
// group files dropped on the group list become new groups.
#include "panels_test_support.h"

#include "app/module.h"
#include "app/panels/group_panels.h"
#include "app/panels/group_source.h"
#include "app/panels/start_criteria.h"

#include "engine/edit/undo_history.h"
#include "engine/settings/preferences.h"
#include "testsupport/path_test_support.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/zone.h"
#include "engine/parameters/par_value_mappers.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/mapping_edit_ops.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/value_edit.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_events.h"
#include "platform/window/drag_drop.h"

#include "testsupport/test_support.h"

#include <cmath>
#include <functional>
#include <optional>

namespace {

class GroupPanelsTest : public panelstest::PanelsTest {
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        if (HasFatalFailure())
            return;
        silenceMultiView();
        program = buildToneInstrument(0);
        if (!program)
            GTEST_SKIP() << "sox is not installed";
        engine->rack().setCurrentInstrument(0);
    }
    template <class Panel>
    Panel* hosted(const char* className, int32_t formId, int32_t moduleIndex = -1)
    {
        auto* control = addToHost<InstEditSubFormCtrl>(InstEditSubFormCtrl::className(), className, formId, 1,
                                                       {0, 0, 633, 200});
        if (!control)
            return nullptr;
        control->setModuleIndex(moduleIndex);
        auto* panel = dynamic_cast<Panel*>(control->panel());
        if (panel)
            panel->refresh();
        return panel;
    }
    static QV::QGL::Control* at(QV::QGL::Form* form, int32_t id) { return form->findControl(id); }
    static bool shown(QV::QGL::Form* form, int32_t id)
    {
        QV::QGL::Control* c = form->findControl(id);
        return c && c->isVisible();
    }
    BGroup& group() { return *program->group(program->editor.activeGroupIdx); }
    // `value` typed into the range edit `control` of the first start
    // option's row, as the edit reports a finished value; `edit` the edit.
    void typeIntoFirstStartRow(int32_t control, int32_t value, ValueEditEx*& edit)
    {
        auto* row = hosted<StartCritRouterForm>(StartCritRouterForm::className(), StartCritRouterForm::kFormId, 0);
        ASSERT_NE(row, nullptr);
        QV::QGL::Form* values = row->subPanel();
        edit = values ? dynamic_cast<ValueEditEx*>(at(values, control)) : nullptr;
        ASSERT_NE(edit, nullptr);
        edit->setValue(value);
        ASSERT_TRUE(
            dynamic_cast<StartCriteriaValueForm*>(values)->onControlEvent(control, QV::QGL::kValueChangedEvent, 0));
    }

    BProgram* program = nullptr;
};

TEST_F(GroupPanelsTest, TheAmplifiersVolumeKnobWritesTheGroupVolumeAndUndoRestoresIt)
{
    auto* amp = hosted<GroupAmpModule>(GroupAmpModule::className(), GroupAmpModule::kFormId);
    ASSERT_NE(amp, nullptr);
    auto* volume = dynamic_cast<ComboKnob*>(at(amp, GroupAmpModule::kVolumeKnob));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->parameterTag(), 294);
    const float before = amp->readParameter(294).asFloat();
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(0);
    volume->setValue(before > 0.5f ? 0.1f : 0.9f);
    KnobEvent event;
    event.knob = volume;
    event.final = true;
    event.first = true;
    amp->writeValueControl(event);
    const float after = amp->readParameter(294).asFloat();
    EXPECT_NE(after, before);
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    EXPECT_FLOAT_EQ(amp->readParameter(294).asFloat(), before);
    // The knob follows on the refresh.
    amp->refresh();
    EXPECT_NEAR(volume->value(), before, 1e-3);
    // The output menu ticks "default (instrument)" for -1.
    amp->writeParameter(GroupAmpModule::kOutputTag, BParValue::ofInt(-1), -1, true);
    amp->refresh();
    auto* output = dynamic_cast<ButtonMenuControlWrapper*>(at(amp, GroupAmpModule::kOutputMenu));
    ASSERT_NE(output, nullptr);
    const QV::QGL::PopupMenu* holder = output->model().findSelectedMenu();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->selectedId(), -1);
    // The refresh shows the value: the ticked item stays ticked, the others
    // unticked, however often it runs.
    amp->refresh();
    int ticked = 0;
    for (int32_t i = 0; i < output->model().itemCount(); ++i) {
        const QV::QGL::PopupMenuItem* item = output->model().item(i);
        if (!item || item->separator)
            continue;
        EXPECT_EQ(item->checkState == QV::QGL::PopupMenuItem::kChecked, item->id == -1) << item->id;
        ticked += item->checkState == QV::QGL::PopupMenuItem::kChecked;
    }
    EXPECT_EQ(ticked, 1);
}

// The amplifier's two switches set the group bytes the voice render reads
// (the render's own tests show what they do to the sound).
TEST_F(GroupPanelsTest, ThePhaseInvertAndLeftRightSwapSwitchesReachTheGroupsRenderBytes)
{
    auto* amp = hosted<GroupAmpModule>(GroupAmpModule::className(), GroupAmpModule::kFormId);
    ASSERT_NE(amp, nullptr);
    struct Case {
        int32_t id;
        bool (*rendered)(const BGroup&);
    };
    for (const Case& c : {Case{GroupAmpModule::kPhaseSwitch, [](const BGroup& g) { return g.invertPhase != 0; }},
                          Case{GroupAmpModule::kSwapSwitch, [](const BGroup& g) { return g.swapChannels != 0; }}}) {
        auto* button = dynamic_cast<QV::QGL::SwitchControl*>(at(amp, c.id));
        ASSERT_NE(button, nullptr);
        for (int32_t state : {1, 0}) {
            button->setValue(state);
            amp->onControlEvent(c.id, QV::QGL::kValueChangedEvent, 0);
            EXPECT_EQ(c.rendered(group()), state == 1) << c.id;
            amp->refresh();
            EXPECT_EQ(button->value(), state) << "the switch shows the group's byte";
        }
    }
}

// A switch and a menu pick are edits as a knob's release is: each is its
// own undo step, so that one undo takes back only the last of them and a
// redo brings it back instead of losing it.
TEST_F(GroupPanelsTest, TheTrackingSwitchAndTheMidiChannelMenuAreEachOneUndoStepNamedAfterTheControl)
{
    auto* source = hosted<GroupSourceModule>(GroupSourceModule::className(), GroupSourceModule::kCompactForm);
    ASSERT_NE(source, nullptr);
    auto* tracking = dynamic_cast<QV::QGL::SwitchControl*>(at(source, GroupSourceModule::kTrackingSwitch));
    auto* midi = dynamic_cast<ButtonMenuControlWrapper*>(at(source, GroupSourceModule::kMidiMenu));
    ASSERT_NE(tracking, nullptr);
    ASSERT_NE(midi, nullptr);
    ASSERT_TRUE(group().keyTracking);
    ASSERT_EQ(group().midiChannel, -1);
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(0);
    program->unsavedChanges = false;

    tracking->setValue(0);
    source->onControlEvent(GroupSourceModule::kTrackingSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_FALSE(group().keyTracking);
    EXPECT_TRUE(program->unsavedChanges);
    ASSERT_TRUE(midi->model().selectItemById(3)); // port A, channel 3
    source->onControlEvent(GroupSourceModule::kMidiMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(group().midiChannel, 3);

    ASSERT_EQ(undo.store().undoStepCount(0), 2);
    for (const auto& [index, control] : {std::pair{0, GroupSourceModule::kTrackingSwitch},
                                         std::pair{1, GroupSourceModule::kMidiMenu}}) {
        const std::optional<BUndoStore::Step> step = undo.store().undoStep(0, index);
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(step->kind, UndoStepKind::kValueChanged);
        EXPECT_EQ(step->value1, GroupSourceModule::kCompactForm);
        EXPECT_EQ(step->value2, control);
    }
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    program = engine->rack().program(0);
    EXPECT_FALSE(group().keyTracking) << "only the channel pick is undone";
    EXPECT_EQ(group().midiChannel, -1);
    ASSERT_TRUE(engine->stepUndoHistory(0, 1));
    program = engine->rack().program(0);
    EXPECT_FALSE(group().keyTracking);
    EXPECT_EQ(group().midiChannel, 3) << "the redo keeps the pick";
}

// The release time, the mode's option and Legato of the source panel and the
// ends of a start option's key range are finished when made, as a switch is:
// each is its own undo step, so that an undo takes back only the last of them
// and the redo brings it back instead of losing it.
TEST_F(GroupPanelsTest, ReleaseTimeOptionLegatoAndStartRangeEditsAreEachOneUndoStep)
{
    group().sourceMode.type = 1; // the tone machine: its option is "DC filter"
    group().releaseTrigger = true;
    group().startCriteria[0].mode = BParStartCriteria::kOnKey;
    group().startCriteria[0].key_min = 0;
    group().startCriteria[0].key_max = 127;
    auto* source = hosted<GroupSourceModule>(GroupSourceModule::className(), GroupSourceModule::kExtendedForm);
    auto* row = hosted<StartCritRouterForm>(StartCritRouterForm::className(), StartCritRouterForm::kFormId, 0);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(source->optionTag(), 405);
    auto* keys = dynamic_cast<StartCriteriaSubForm_Key*>(row->subPanel());
    ASSERT_NE(keys, nullptr);
    const auto toggle = [&](int32_t control) {
        auto* c = dynamic_cast<QV::QGL::SwitchControl*>(at(source, control));
        if (c) {
            c->setValue(1);
            source->onControlEvent(control, QV::QGL::kValueChangedEvent, 0);
        }
        return c != nullptr;
    };
    const auto typed = [](Module* form, int32_t control, double value) {
        auto* edit = dynamic_cast<ValueEditEx*>(at(form, control));
        if (edit) {
            edit->setValue(value);
            form->onControlEvent(control, QV::QGL::kValueChangedEvent, 0);
        }
        return edit != nullptr;
    };
    struct Edit {
        const char* what;
        int32_t formId, control;
        std::function<bool()> make; // false when the control is missing
        std::function<int32_t()> stored;
        int32_t before, after;
    };
    const Edit edits[] = {
        {"release time", GroupSourceModule::kExtendedForm, GroupSourceModule::kReleaseTimeEdit,
         [&] { return typed(source, GroupSourceModule::kReleaseTimeEdit, 750.0); },
         [&] { return source->readParameter(376).asInt(); }, source->readParameter(376).asInt(), 750},
        {"DC filter", GroupSourceModule::kExtendedForm, GroupSourceModule::kOptionSwitch,
         [&] { return toggle(GroupSourceModule::kOptionSwitch); }, [&] { return source->readParameter(405).asInt(); },
         0, 1},
        {"Legato", GroupSourceModule::kExtendedForm, GroupSourceModule::kLegatoSwitch,
         [&] { return toggle(GroupSourceModule::kLegatoSwitch); }, [&] { return source->readParameter(406).asInt(); },
         0, 1},
        {"low key", keys->resourceId(), 61, [&] { return typed(keys, 61, 48.0); },
         [&] { return int32_t(group().startCriteria[0].key_min); }, 0, 48},
        {"high key", keys->resourceId(), 60, [&] { return typed(keys, 60, 72.0); },
         [&] { return int32_t(group().startCriteria[0].key_max); }, 127, 72},
    };
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(0);
    for (const Edit& e : edits) {
        ASSERT_EQ(e.stored(), e.before) << e.what;
        ASSERT_TRUE(e.make()) << e.what;
        ASSERT_EQ(e.stored(), e.after) << e.what << " reaches the group";
    }
    ASSERT_EQ(undo.store().undoStepCount(0), int32_t(std::size(edits))) << "one step for each edit";
    for (int32_t i = 0; i < int32_t(std::size(edits)); ++i) {
        const std::optional<BUndoStore::Step> step = undo.store().undoStep(0, i);
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(step->value1, edits[i].formId) << edits[i].what;
        EXPECT_EQ(step->value2, edits[i].control) << edits[i].what;
    }
    // Undo the edits one by one, from the last: each undo takes back its own edit alone.
    for (int32_t i = int32_t(std::size(edits)) - 1; i >= 0; --i) {
        ASSERT_TRUE(engine->stepUndoHistory(0, -1));
        program = engine->rack().program(0);
        EXPECT_EQ(edits[i].stored(), edits[i].before) << edits[i].what << " is undone";
        if (i > 0)
            EXPECT_EQ(edits[i - 1].stored(), edits[i - 1].after) << edits[i - 1].what << " stays";
    }
    ASSERT_TRUE(engine->stepUndoHistory(0, 1));
    program = engine->rack().program(0);
    EXPECT_EQ(edits[0].stored(), edits[0].after) << "the redo brings the release time back";
}

TEST_F(GroupPanelsTest, TheSourcePanelLaysFormTwentySevenOutByTheModeAndIgnoresModesOnFormThirteen)
{
    group().sourceMode.type = 8;
    group().sourceMode.mode8Flags = 0;
    // Form 13 has no per-mode controls and lays nothing out for mode 8.
    auto* compact = hosted<GroupSourceModule>(GroupSourceModule::className(), GroupSourceModule::kCompactForm);
    ASSERT_NE(compact, nullptr);
    EXPECT_EQ(at(compact, GroupSourceModule::kSpeedKnob), nullptr);
    EXPECT_EQ(compact->optionTag(), 0);
    EXPECT_NE(at(compact, GroupSourceModule::kQualityMenu), nullptr);

    auto* source = hosted<GroupSourceModule>(GroupSourceModule::className(), GroupSourceModule::kExtendedForm);
    ASSERT_NE(source, nullptr);
    source->writeParameter(412, BParValue::ofBool(false), -1, true);
    source->refresh();
    // HQ off: Par 1, Par 2 and Keep Formants hidden; Speed, the option and
    // Legato shown.
    EXPECT_EQ(source->optionTag(), 412);
    EXPECT_FALSE(shown(source, GroupSourceModule::kPar1Knob));
    EXPECT_FALSE(shown(source, GroupSourceModule::kPar2Knob));
    EXPECT_FALSE(shown(source, GroupSourceModule::kKeepFormantsSwitch));
    EXPECT_TRUE(shown(source, GroupSourceModule::kSpeedKnob));
    EXPECT_TRUE(shown(source, GroupSourceModule::kOptionSwitch));
    EXPECT_TRUE(shown(source, GroupSourceModule::kLegatoSwitch));
    // HQ on shows the knobs on their mode's tags.
    source->writeParameter(412, BParValue::ofBool(true), -1, true);
    source->refresh();
    EXPECT_TRUE(shown(source, GroupSourceModule::kPar1Knob));
    EXPECT_EQ(dynamic_cast<ComboKnob*>(at(source, GroupSourceModule::kPar1Knob))->parameterTag(), 9);
    EXPECT_EQ(dynamic_cast<ComboKnob*>(at(source, GroupSourceModule::kPar2Knob))->parameterTag(), 10);
    EXPECT_TRUE(shown(source, GroupSourceModule::kKeepFormantsSwitch));
    // The S1200 emulation: only its filter menu, no option or speed.
    group().sourceMode.type = 6;
    source->refresh();
    EXPECT_TRUE(shown(source, GroupSourceModule::kFilterMenu));
    EXPECT_FALSE(shown(source, GroupSourceModule::kOptionSwitch));
    EXPECT_FALSE(shown(source, GroupSourceModule::kSpeedKnob));
}

// The speed knob of a time-stretch mode writes the speed its dial shows,
// and undo takes the turns back; the write goes through the speed's tempo-sync companion,
// which in free mode keeps the value it is given.
TEST_F(GroupPanelsTest, TheSpeedKnobWritesTheSpeedItShowsAndUndoRestoresIt)
{
    group().sourceMode.type = 5;
    auto* source =
        hosted<GroupSourceModule>(GroupSourceModule::className(), GroupSourceModule::kExtendedForm);
    ASSERT_NE(source, nullptr);
    auto* speed = dynamic_cast<ComboKnob*>(at(source, GroupSourceModule::kSpeedKnob));
    ASSERT_NE(speed, nullptr);
    ASSERT_TRUE(speed->isVisible());
    ASSERT_FLOAT_EQ(group().sourceMode.speed, 1.0f);
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(0);
    struct Case {
        float position; // the dial, 0 .. 1 (bipolar: 0.5 is 100%)
        float speed;
    };
    for (const Case& c : {Case{0.25f, physStretchSpeed(-0.5f)}, Case{0.75f, physStretchSpeed(0.5f)}}) {
        SCOPED_TRACE(c.position);
        speed->setValue(c.position);
        KnobEvent event;
        event.knob = speed;
        event.final = true;
        event.first = true;
        source->writeValueControl(event);
        EXPECT_NEAR(group().sourceMode.speed, c.speed, 1e-4);
        source->refresh();
        EXPECT_NEAR(speed->value(), c.position, 1e-3);
    }
    // Both turns of the one knob are one step: undo gives the speed back.
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    const BProgram* restored = engine->rack().program(0);
    ASSERT_NE(restored, nullptr);
    EXPECT_FLOAT_EQ(restored->group(restored->editor.activeGroupIdx)->sourceMode.speed, 1.0f);
}

TEST_F(GroupPanelsTest, ReleaseTriggerOffHidesItsTimeAndNoteMonoAndPurgedSamplesRefuseAModeChange)
{
    auto* source = hosted<GroupSourceModule>(GroupSourceModule::className(), GroupSourceModule::kCompactForm);
    ASSERT_NE(source, nullptr);
    group().releaseTrigger = true;
    source->refresh();
    EXPECT_TRUE(shown(source, GroupSourceModule::kReleaseTimeEdit));
    EXPECT_TRUE(shown(source, GroupSourceModule::kNoteMonoSwitch));
    group().releaseTrigger = false;
    source->refresh();
    EXPECT_FALSE(shown(source, GroupSourceModule::kReleaseTimeEdit));
    EXPECT_FALSE(shown(source, GroupSourceModule::kNoteMonoSwitch));

    // A purged zone: the pick of "time machine" shows the message and
    // writes nothing; the refresh puts the menu back on the stored mode.
    for (int32_t z = 0; z < program->zoneCount(); ++z)
        program->zone(z)->purged = true;
    ASSERT_TRUE(engine->groupHasPurgedZones(0, program->editor.activeGroupIdx));
    auto* modes = dynamic_cast<ButtonMenuControlWrapper*>(at(source, GroupSourceModule::kModeMenu));
    ASSERT_NE(modes, nullptr);
    ASSERT_TRUE(modes->model().selectItemById(2));
    source->onControlEvent(GroupSourceModule::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(group().sourceMode.type, 0);
    ASSERT_FALSE(boxTexts().empty());
    EXPECT_EQ(boxTexts().back(), GroupSourceModule::kPurgedMessage);
    source->refresh();
    EXPECT_EQ(modes->model().findSelectedMenu()->selectedId(), 0);
}

// DFD picked for a group one of whose zones cannot stream: the mode stays
// and the program says why, rather than the menu springing back silently.
TEST_F(GroupPanelsTest, DfdRefusedForAZoneThatCannotStreamSaysWhy)
{
    const int32_t edited = program->editor.activeGroupIdx;
    program->group(edited)->selectedForEdit = true;
    ASSERT_GT(program->zoneCount(), 0);
    program->zone(0)->groupIndex = edited;
    program->zone(0)->streamBlocked = true;
    auto* source = hosted<GroupSourceModule>(GroupSourceModule::className(), GroupSourceModule::kCompactForm);
    ASSERT_NE(source, nullptr);
    auto* modes = dynamic_cast<ButtonMenuControlWrapper*>(at(source, GroupSourceModule::kModeMenu));
    ASSERT_NE(modes, nullptr);
    const size_t before = boxTexts().size();
    ASSERT_TRUE(modes->model().selectItemById(3));
    source->onControlEvent(GroupSourceModule::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(group().sourceMode.type, 0);
    ASSERT_EQ(boxTexts().size(), before + 1);
    EXPECT_EQ(boxTexts().back(), GroupSourceModule::kNotFromDiskMessage);

    // A zone that streams takes DFD without a word.
    program->zone(0)->streamBlocked = false;
    ASSERT_TRUE(modes->model().selectItemById(3));
    source->onControlEvent(GroupSourceModule::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(group().sourceMode.type, 3);
    EXPECT_EQ(boxTexts().size(), before + 1);
}

// With two groups taking part in edits, DFD refused by the one not edited
// leaves it behind: the user is told, not only when the edited group refuses.
TEST_F(GroupPanelsTest, DfdRefusedByAnotherEditedGroupSaysWhy)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    const int32_t edited = program->editor.activeGroupIdx;
    const int32_t other = edited == 0 ? 1 : 0;
    for (int32_t g = 0; g < 2; ++g)
        program->group(g)->selectedForEdit = true;
    ASSERT_GT(program->zoneCount(), 0);
    program->zone(0)->groupIndex = other;
    program->zone(0)->streamBlocked = true;
    auto* source = hosted<GroupSourceModule>(GroupSourceModule::className(), GroupSourceModule::kCompactForm);
    ASSERT_NE(source, nullptr);
    auto* modes = dynamic_cast<ButtonMenuControlWrapper*>(at(source, GroupSourceModule::kModeMenu));
    ASSERT_NE(modes, nullptr);
    const size_t before = boxTexts().size();
    ASSERT_TRUE(modes->model().selectItemById(3));
    source->onControlEvent(GroupSourceModule::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(program->group(edited)->sourceMode.type, 3);
    EXPECT_EQ(program->group(other)->sourceMode.type, 0);
    ASSERT_EQ(boxTexts().size(), before + 1);
    EXPECT_EQ(boxTexts().back(), GroupSourceModule::kNotFromDiskMessage);

    // A group left out of the edit is not asked, so it says nothing.
    program->group(edited)->sourceMode.type = 0;
    program->group(other)->selectedForEdit = false;
    ASSERT_TRUE(modes->model().selectItemById(3));
    source->onControlEvent(GroupSourceModule::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(program->group(edited)->sourceMode.type, 3);
    EXPECT_EQ(boxTexts().size(), before + 1);
}

// With every group taking part in edits, a mode change reaches them all: a
// purged zone in any of them refuses it, even when the edited group holds
// none, and no group's mode changes.
TEST_F(GroupPanelsTest, APurgedZoneInAnotherEditedGroupRefusesTheModeChange)
{
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    const int32_t edited = program->editor.activeGroupIdx;
    const int32_t other = edited == 0 ? 1 : 0;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        program->zone(z)->groupIndex = other;
        program->zone(z)->purged = true;
    }
    for (int32_t g = 0; g < 2; ++g)
        program->group(g)->selectedForEdit = true;
    auto* source = hosted<GroupSourceModule>(GroupSourceModule::className(), GroupSourceModule::kCompactForm);
    ASSERT_NE(source, nullptr);
    auto* modes = dynamic_cast<ButtonMenuControlWrapper*>(at(source, GroupSourceModule::kModeMenu));
    ASSERT_NE(modes, nullptr);
    ASSERT_TRUE(modes->model().selectItemById(2));
    source->onControlEvent(GroupSourceModule::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    ASSERT_FALSE(boxTexts().empty());
    EXPECT_EQ(boxTexts().back(), GroupSourceModule::kPurgedMessage);
    for (int32_t g = 0; g < 2; ++g)
        EXPECT_EQ(program->group(g)->sourceMode.type, 0) << "group " << g;
}

TEST_F(GroupPanelsTest, TheCpuSwitchShowsTheSourceLoadOnlyWhileProfilingAndAClickResetsIt)
{
    auto* source = hosted<GroupSourceModule>(GroupSourceModule::className(), GroupSourceModule::kCompactForm);
    ASSERT_NE(source, nullptr);
    auto* cpu = dynamic_cast<QV::QGL::SwitchControl*>(at(source, GroupSourceModule::kCpuSwitch));
    ASSERT_NE(cpu, nullptr);
    EXPECT_FALSE(cpu->isVisible());

    // Nothing measured while no voice plays: the word alone.
    engine->setCpuProfiling(true);
    source->refresh();
    source->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(cpu->text(), "off");

    // A measured load with a voice playing: the tick writes its text.
    group().sourceMode.cpuLoad = 0.288f;
    group().voiceCount = 1;
    engine->setCpuProfiling(true);
    source->refresh();
    EXPECT_TRUE(cpu->isVisible());
    source->handleEvent(QV::QGL::kTimerTickEvent, 0);
    const std::string shownText = source->displayText(GroupSourceModule::kCpuTag);
    EXPECT_NE(shownText.find("28.8"), std::string::npos) << shownText;
    EXPECT_EQ(cpu->text(), shownText + "%");

    // The click resets the group's measured load.
    source->onControlEvent(GroupSourceModule::kCpuSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_LT(group().sourceMode.cpuLoad, 0.0f);
    group().voiceCount = 0;

    // No edited instrument or profiling off: hidden again.
    engine->rack().setCurrentInstrument(-1);
    source->refresh();
    EXPECT_FALSE(cpu->isVisible());
    engine->rack().setCurrentInstrument(0);
    engine->setCpuProfiling(false);
    source->refresh();
    EXPECT_FALSE(cpu->isVisible());
}

TEST_F(GroupPanelsTest, AStartOptionRowSwitchesItsSubFormByModeAndWritesWithTheRowAsColumn)
{
    group().startCriteria[0].mode = 1;
    group().startCriteria[1].mode = 3;
    auto* row = hosted<StartCritRouterForm>(StartCritRouterForm::className(), StartCritRouterForm::kFormId, 1);
    ASSERT_NE(row, nullptr);
    // Row 1 is the round robin: its edit shows 1 for a stored 0, and
    // writing 1 stores 0 in row 1's entry alone.
    group().startCriteria[1].cycleClass = 0;
    row->refresh();
    auto* robin = dynamic_cast<StartCriteriaSubForm_RoundRobin*>(row->subPanel());
    ASSERT_NE(robin, nullptr);
    auto* position = dynamic_cast<ValueEditEx*>(at(robin, 60));
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(std::lround(position->value()), 1);
    group().startCriteria[1].cycleClass = 5;
    position->setValue(1.0);
    robin->onControlEvent(60, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(group().startCriteria[1].cycleClass, 0);

    // "start on key" to "cycle random": the empty default form, the
    // connector kept; "always" hides it.
    auto* key = hosted<StartCritRouterForm>(StartCritRouterForm::className(), StartCritRouterForm::kFormId, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_NE(dynamic_cast<StartCriteriaSubForm_Key*>(key->subPanel()), nullptr);
    group().startCriteria[0].mode = 4;
    key->refresh();
    EXPECT_NE(dynamic_cast<StartCriteriaSubForm_Default*>(key->subPanel()), nullptr);
    EXPECT_TRUE(shown(key, StartCritRouterForm::kConnectorMenu));
    group().startCriteria[0].mode = 0;
    key->refresh();
    EXPECT_FALSE(shown(key, StartCritRouterForm::kConnectorMenu));

    // A slice trigger on a zone without slices offers "no slice" only.
    group().startCriteria[0].mode = 5;
    group().startCriteria[0].sliceZoneIdx = 0;
    key->refresh();
    auto* slice = dynamic_cast<StartCriteriaSubForm_Slice*>(key->subPanel());
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->menu(StartCriteriaSubForm_Slice::kSliceMenu)->model().itemCount(), 1);
}

TEST_F(GroupPanelsTest, AStartRangesEndStopsAtTheOtherEnd)
{
    BParStartCriteria& criterion = group().startCriteria[0];
    struct Case {
        int32_t mode;
        int32_t control;
        int32_t value;
        int32_t low, high; // stored afterwards
    };
    // Keys from 36 .. 48, controller values from 10 .. 100.
    for (const Case c : {Case{1, 61, 60, 48, 48}, Case{1, 60, 20, 36, 36}, Case{1, 61, 40, 40, 48},
                         Case{2, 61, 120, 100, 100}, Case{2, 60, 5, 10, 10}, Case{2, 60, 64, 10, 64}}) {
        criterion.mode = c.mode;
        criterion.key_min = 36;
        criterion.key_max = 48;
        criterion.cc_min = 10;
        criterion.cc_max = 100;
        ValueEditEx* edit = nullptr;
        ASSERT_NO_FATAL_FAILURE(typeIntoFirstStartRow(c.control, c.value, edit));
        const bool keys = c.mode == 1;
        EXPECT_EQ(keys ? criterion.key_min : criterion.cc_min, c.low) << c.control << " set to " << c.value;
        EXPECT_EQ(keys ? criterion.key_max : criterion.cc_max, c.high) << c.control << " set to " << c.value;
        EXPECT_EQ(std::lround(edit->value()), c.control == 61 ? c.low : c.high) << "the edit shows what was stored";
    }
}

// Every edit of the group editor's voice group and limits and of a start
// option is saved with the instrument: each leaves the instrument with
// unsaved changes, so that quitting or removing it asks first.
TEST_F(GroupPanelsTest, VoiceGroupAndStartOptionEditsAreUnsavedChanges)
{
    auto* editor = hosted<GroupEditorModule>(GroupEditorModule::className(), GroupEditorModule::kFormId);
    ASSERT_NE(editor, nullptr);
    group().startCriteria[0].mode = BParStartCriteria::kOnKey;
    group().startCriteria[1].mode = BParStartCriteria::kCycleRoundRobin;
    auto* keys = hosted<StartCritRouterForm>(StartCritRouterForm::className(), StartCritRouterForm::kFormId, 0);
    auto* robin = hosted<StartCritRouterForm>(StartCritRouterForm::className(), StartCritRouterForm::kFormId, 1);
    ASSERT_NE(keys, nullptr);
    ASSERT_NE(robin, nullptr);
    const auto menuPick = [](QV::QGL::Form* form, int32_t menu, int64_t id) {
        auto* m = dynamic_cast<ButtonMenuControlWrapper*>(form->findControl(menu));
        return m && m->model().selectItemById(id);
    };
    const auto typed = [](QV::QGL::Form* form, int32_t control, double value) {
        auto* edit = form ? dynamic_cast<ValueEditEx*>(form->findControl(control)) : nullptr;
        if (edit)
            edit->setValue(value);
        return edit != nullptr;
    };
    struct Edit {
        const char* what;
        std::function<bool()> make; // false when the control is missing
        std::function<bool()> stored;
    };
    const Edit edits[] = {
        {"voice group", [&] { return menuPick(editor, GroupEditorModule::kVoiceGroupMenu, 2) &&
                                     editor->onControlEvent(GroupEditorModule::kVoiceGroupMenu, QV::QGL::kValueChangedEvent, 0); },
         [&] { return group().voiceGroup == 2; }},
        {"kill mode", [&] { return menuPick(editor, GroupEditorModule::kKillModeMenu, 3) &&
                                   editor->onControlEvent(GroupEditorModule::kKillModeMenu, QV::QGL::kValueChangedEvent, 0); },
         [&] { return program->voiceLimits[2].mode == 3; }},
        {"maximum voices", [&] { return typed(editor, GroupEditorModule::kMaxVoicesEdit, 5.0) &&
                                        editor->onControlEvent(GroupEditorModule::kMaxVoicesEdit, QV::QGL::kValueChangedEvent, 0); },
         [&] { return program->voiceLimits[2].maxNumVoices == 5; }},
        {"start mode", [&] { return menuPick(keys, StartCritRouterForm::kModeMenu, BParStartCriteria::kOnController) &&
                                    !keys->onControlEvent(StartCritRouterForm::kModeMenu, QV::QGL::kValueChangedEvent, 0); },
         [&] { return group().startCriteria[0].mode == BParStartCriteria::kOnController; }},
        {"round robin position", [&] { return typed(robin->subPanel(), 60, 3.0) &&
                                              robin->subPanel()->onControlEvent(60, QV::QGL::kValueChangedEvent, 0); },
         [&] { return group().startCriteria[1].cycleClass == 2; }},
    };
    for (const Edit& e : edits) {
        program->unsavedChanges = false;
        ASSERT_TRUE(e.make()) << e.what;
        EXPECT_TRUE(e.stored()) << e.what << " reaches the instrument";
        EXPECT_TRUE(program->unsavedChanges) << e.what << ": removing the instrument now must ask";
    }
}

// A voice group's limits are edits as a menu pick is: the kill mode, the
// maximum voices and the fade time are each their own undo step, so that
// one undo takes back only the fade time and a redo brings it back, and an
// undo of the limits leaves the voice group picked before them.
TEST_F(GroupPanelsTest, EachVoiceLimitEditIsOneUndoStep)
{
    auto* editor = hosted<GroupEditorModule>(GroupEditorModule::className(), GroupEditorModule::kFormId);
    ASSERT_NE(editor, nullptr);
    auto* groups = dynamic_cast<ButtonMenuControlWrapper*>(at(editor, GroupEditorModule::kVoiceGroupMenu));
    auto* modes = dynamic_cast<ButtonMenuControlWrapper*>(at(editor, GroupEditorModule::kKillModeMenu));
    auto* voices = dynamic_cast<ValueEditEx*>(at(editor, GroupEditorModule::kMaxVoicesEdit));
    auto* fade = dynamic_cast<ValueEditEx*>(at(editor, GroupEditorModule::kFadeTimeEdit));
    ASSERT_TRUE(groups && modes && voices && fade);
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(0);

    ASSERT_TRUE(groups->model().selectItemById(3));
    editor->onControlEvent(GroupEditorModule::kVoiceGroupMenu, QV::QGL::kValueChangedEvent, 0);
    ASSERT_EQ(group().voiceGroup, 3);
    ASSERT_TRUE(modes->model().selectItemById(BVoiceLimit::kKillHighest));
    editor->onControlEvent(GroupEditorModule::kKillModeMenu, QV::QGL::kValueChangedEvent, 0);
    voices->setValue(2.0);
    editor->onControlEvent(GroupEditorModule::kMaxVoicesEdit, QV::QGL::kValueChangedEvent, 0);
    fade->setValue(250.0);
    editor->onControlEvent(GroupEditorModule::kFadeTimeEdit, QV::QGL::kValueChangedEvent, 0);
    const BVoiceLimit& edited = program->voiceLimits[3];
    ASSERT_EQ(edited.mode, BVoiceLimit::kKillHighest);
    ASSERT_EQ(edited.maxNumVoices, 2);
    ASSERT_EQ(edited.msFadeTime, 250);

    ASSERT_EQ(undo.store().undoStepCount(0), 4) << "the pick and each of the three limits";
    for (const auto& [index, control] : {std::pair{1, GroupEditorModule::kKillModeMenu},
                                         std::pair{2, GroupEditorModule::kMaxVoicesEdit},
                                         std::pair{3, GroupEditorModule::kFadeTimeEdit}}) {
        const std::optional<BUndoStore::Step> step = undo.store().undoStep(0, index);
        ASSERT_TRUE(step.has_value());
        EXPECT_EQ(step->kind, UndoStepKind::kValueChanged);
        EXPECT_EQ(step->value1, GroupEditorModule::kFormId);
        EXPECT_EQ(step->value2, control);
    }
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    program = engine->rack().program(0);
    EXPECT_EQ(program->voiceLimits[3].msFadeTime, BVoiceLimit().msFadeTime) << "only the fade time is undone";
    EXPECT_EQ(program->voiceLimits[3].maxNumVoices, 2);
    EXPECT_EQ(program->voiceLimits[3].mode, BVoiceLimit::kKillHighest);
    EXPECT_EQ(group().voiceGroup, 3);
    ASSERT_TRUE(engine->stepUndoHistory(0, 1));
    program = engine->rack().program(0);
    EXPECT_EQ(program->voiceLimits[3].msFadeTime, 250) << "the redo keeps the fade time";
}

// With every group taking part in edits, an end typed in the edited group's
// row is written to each group: it stops at the nearest other end among the
// groups whose row has the same criterion, so no group is left with a range
// no note matches; a group whose row holds another criterion keeps no say.
TEST_F(GroupPanelsTest, AStartRangesEndEditedInAllGroupsStopsAtEachGroupsOtherEnd)
{
    while (program->groupCount() < 3)
        ASSERT_GE(program->addGroup(-1, nullptr, false), 0);
    struct Case {
        int32_t mode;
        int32_t control;
        int32_t value;
        int32_t stored; // in every group afterwards
    };
    // The edited group keys 36 .. 60, controller values 10 .. 100; the
    // second group keys 40 .. 48, values 20 .. 64; the third holds the other
    // criterion, keys 70 .. 72 and values 90 .. 95.
    for (const Case c : {Case{1, 61, 50, 48}, Case{1, 60, 38, 40}, Case{1, 61, 39, 39}, Case{2, 61, 80, 64},
                         Case{2, 60, 15, 20}}) {
        for (int32_t g = 0; g < 3; ++g) {
            BGroup& each = *program->group(g);
            each.selectedForEdit = true;
            BParStartCriteria& criterion = each.startCriteria[0];
            const bool edited = g == program->editor.activeGroupIdx;
            const bool other = !edited && g == (program->editor.activeGroupIdx + 2) % 3;
            criterion.mode = other ? 3 - c.mode : c.mode;
            criterion.key_min = int16_t(edited ? 36 : other ? 70 : 40);
            criterion.key_max = int16_t(edited ? 60 : other ? 72 : 48);
            criterion.cc_min = int16_t(edited ? 10 : other ? 90 : 20);
            criterion.cc_max = int16_t(edited ? 100 : other ? 95 : 64);
        }
        ValueEditEx* edit = nullptr;
        ASSERT_NO_FATAL_FAILURE(typeIntoFirstStartRow(c.control, c.value, edit));
        const bool keys = c.mode == 1;
        for (int32_t g = 0; g < 3; ++g) {
            const BParStartCriteria& criterion = program->group(g)->startCriteria[0];
            const int16_t low = keys ? criterion.key_min : criterion.cc_min;
            const int16_t high = keys ? criterion.key_max : criterion.cc_max;
            EXPECT_EQ(c.control == 61 ? low : high, c.stored) << "group " << g << ": " << c.control << " set to "
                                                              << c.value;
            if (criterion.mode == c.mode)
                EXPECT_LE(low, high) << "group " << g << " keeps a range a note can match";
        }
        EXPECT_EQ(std::lround(edit->value()), c.stored) << "the edit shows what was stored";
    }
}

TEST_F(GroupPanelsTest, ChangingTheTriggerZoneRefillsTheSliceMenuAndKeepsTheStoredSlice)
{
    // Group 0 holds two sliced zones (3 and 5 slices); the edited group 1
    // triggers on them.
    ASSERT_EQ(program->addZone(0, nullptr), 1);
    const std::pair<int32_t, int32_t> slicing[] = {{0, 4}, {1, 6}};
    for (const auto& [z, markers] : slicing) {
        ASSERT_EQ(program->zone(z)->resizeSliceList(markers, 1000 * markers), 0);
        for (int32_t i = 0; i < markers; ++i)
            program->zone(z)->sliceList()->entries()[i].position = 1000 * i;
    }
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    program->setActiveGroup(1);
    BParStartCriteria& row = group().startCriteria[0];
    row.mode = 5;
    row.sliceZoneIdx = 0;
    row.sliceZoneSliceIdx = 2;
    auto* router = hosted<StartCritRouterForm>(StartCritRouterForm::className(), StartCritRouterForm::kFormId, 0);
    ASSERT_NE(router, nullptr);
    auto* slice = dynamic_cast<StartCriteriaSubForm_Slice*>(router->subPanel());
    ASSERT_NE(slice, nullptr);
    ButtonMenuControlWrapper* zones = slice->menu(StartCriteriaSubForm_Slice::kZoneMenu);
    ButtonMenuControlWrapper* slices = slice->menu(StartCriteriaSubForm_Slice::kSliceMenu);
    ASSERT_NE(zones, nullptr);
    ASSERT_NE(slices, nullptr);
    EXPECT_EQ(zones->model().itemCount(), 3) << "no zone and the two sliced zones";
    EXPECT_EQ(slices->model().itemCount(), 1 + 3);

    ASSERT_TRUE(zones->model().selectItemById(1));
    slice->onControlEvent(StartCriteriaSubForm_Slice::kZoneMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(row.sliceZoneIdx, 1);
    ASSERT_EQ(slices->model().itemCount(), 1 + 5);
    ASSERT_NE(slices->model().item(5), nullptr);
    EXPECT_EQ(slices->model().item(5)->text, "slice #5 / 5");
    EXPECT_EQ(row.sliceZoneSliceIdx, 2);
    ASSERT_NE(slices->model().findSelectedMenu(), nullptr);
    EXPECT_EQ(slices->model().findSelectedMenu()->selectedId(), 2);
}

TEST_F(GroupPanelsTest, TheGroupEditorShowsAnUndefinedVoiceGroupAndAnInstrumentWithoutGroups)
{
    auto* editor = hosted<GroupEditorModule>(GroupEditorModule::className(), GroupEditorModule::kFormId);
    ASSERT_NE(editor, nullptr);
    editor->writeParameter(GroupEditorModule::kVoiceGroupTag, BParValue::ofInt(-1), -1, true);
    editor->refresh();
    for (int32_t id : {GroupEditorModule::kKillModeMenu, GroupEditorModule::kPreferReleasedMenu,
                       GroupEditorModule::kExclusionMenu}) {
        auto* m = dynamic_cast<QV::QGL::SwitchControl*>(at(editor, id));
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->isEnabled()) << id;
        EXPECT_EQ(m->text(), "-") << id;
    }
    auto* voices = dynamic_cast<ValueEditEx*>(at(editor, GroupEditorModule::kMaxVoicesEdit));
    ASSERT_NE(voices, nullptr);
    ASSERT_NE(voices->valueField(), nullptr);
    EXPECT_TRUE(voices->valueField()->isUndefined());
    // A number typed or stepped there has no voice group to go to: the edit
    // shows "???" again rather than a limit the instrument does not have.
    voices->valueField()->setValue(2.0, true);
    EXPECT_TRUE(voices->valueField()->isUndefined()) << "the typed 2 is not the instrument's";
    // A voice group: the limit edits show it, and an edit stores it whole.
    editor->writeParameter(GroupEditorModule::kVoiceGroupTag, BParValue::ofInt(3), -1, true);
    program->voiceLimits[3].maxNumVoices = 7;
    editor->refresh();
    EXPECT_EQ(std::lround(voices->value()), 7);
    voices->setValue(12.0);
    editor->onControlEvent(GroupEditorModule::kMaxVoicesEdit, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(program->voiceLimits[3].maxNumVoices, 12);

    // No groups: an empty visible-group menu, Edit All on, an empty list.
    BProgram* empty = engine->rack().createInstrument(BProgramContainer::kPrograms);
    ASSERT_NE(empty, nullptr);
    ASSERT_EQ(empty->groupCount(), 0);
    engine->rack().setCurrentInstrument(BProgramContainer::kPrograms);
    editor->refresh();
    auto* visible = dynamic_cast<ButtonMenuControlWrapper*>(at(editor, GroupEditorModule::kVisibleGroupMenu));
    EXPECT_EQ(visible->model().itemCount(), 0);
    EXPECT_EQ(visible->text(), "-") << "no caption left from the instrument before";
    EXPECT_EQ(grouppanels::switchValue(at(editor, GroupEditorModule::kEditAllSwitch)), 1);
    ASSERT_NE(editor->list(), nullptr);
    EXPECT_EQ(editor->list()->rowCount(), 0);
}

TEST_F(GroupPanelsTest, SelectByMidiFollowsAPlayedNoteAndRenamingReachesTheGroup)
{
    while (program->groupCount() < 3)
        ASSERT_GE(program->addGroup(-1, nullptr, false), 0);
    program->setActiveGroup(2);
    auto* editor = hosted<GroupEditorModule>(GroupEditorModule::className(), GroupEditorModule::kFormId);
    ASSERT_NE(editor, nullptr);
    grouppanels::setSwitch(at(editor, GroupEditorModule::kSelectByMidiSwitch), true);
    editor->onControlEvent(GroupEditorModule::kSelectByMidiSwitch, QV::QGL::kValueChangedEvent, 0);
    const BZone* zone = program->zone(0);
    ASSERT_NE(zone, nullptr);
    ASSERT_EQ(zone->groupIndex, 0);
    // A note in no zone keeps the active group; one in the zone's ranges
    // makes its group active.
    auto play = [&](int32_t key, int32_t velocity) {
        program->midiRecords.lastKey = key;
        program->midiRecords.lastVelocity = velocity;
        program->midiRecords.count = 1;
        editor->handleEvent(QV::QGL::kTimerTickEvent, 0);
    };
    if (zone->highKey < 127)
        play(127, 100);
    else
        play(zone->lowKey - 1, 100);
    EXPECT_EQ(program->editor.activeGroupIdx, 2);
    EXPECT_EQ(program->midiRecords.count, 0) << "the capture is armed again";
    play(zone->lowKey, zone->highVelocity);
    EXPECT_EQ(program->editor.activeGroupIdx, 0);

    // A double click on a name and its release start the rename; a press
    // elsewhere commits it, as a step of the undo history.
    panelstest::TestUndoStore undo(*engine, temp.path());
    engine->startUndoHistory(0);
    const std::string before = program->group(1)->name;
    editor->refresh();
    GroupListForm* list = editor->list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rowCount(), 3);
    const QV::GP::Rect name = list->nameSwitch(1)->rect();
    QV::UIA::MouseButtonEventData mouse{name.left + 10, name.top + 4, 0, 1, QV::UIA::kMouseDoubleClick};
    list->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
    mouse.action = QV::UIA::kMouseRelease;
    list->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
    ASSERT_EQ(list->renamedGroup(), 1);
    ASSERT_TRUE(list->renameEdit()->isVisible());
    list->renameEdit()->setTextString("Renamed");
    program->unsavedChanges = false;
    const QV::GP::Rect other = list->nameSwitch(2)->rect();
    QV::UIA::MouseButtonEventData elsewhere{other.left + 10, other.top + 4, 0, 1, QV::UIA::kMousePress};
    list->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&elsewhere));
    EXPECT_EQ(program->group(1)->name, "Renamed");
    EXPECT_TRUE(program->unsavedChanges) << "quitting now must ask";
    EXPECT_EQ(list->renamedGroup(), -1);
    EXPECT_TRUE(list->nameSwitch(1)->isVisible());
    ASSERT_EQ(undo.store().undoPosition(0), 1) << "a redo must not drop the new name";
    ASSERT_TRUE(engine->stepUndoHistory(0, -1));
    program = engine->rack().program(0);
    EXPECT_EQ(program->group(1)->name, before);
    ASSERT_TRUE(engine->stepUndoHistory(0, 1));
    program = engine->rack().program(0);
    EXPECT_EQ(program->group(1)->name, "Renamed");
    editor->refresh();
    list = editor->list();
    ASSERT_NE(list, nullptr);

    // A toggle of a group that went since the list was built does nothing.
    const bool flag = program->group(2)->selectedForEdit;
    list->onControlEvent(GroupListForm::kFirstToggleId + 7, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(program->group(2)->selectedForEdit, flag);
}

TEST_F(GroupPanelsTest, GroupFilesDroppedOnTheGroupListBecomeNewGroups)
{
    const BPath saved = diskPath(temp.path() / "Saved.zqg");
    ASSERT_EQ(engineMappingEditOps().saveGroup(*engine, 0, 0, saved, BPath(), 0, false, false), 0);
    zt::writeFile(temp.path() / "broken.ZQG", std::string("not a group"));
    auto* editor = hosted<GroupEditorModule>(GroupEditorModule::className(), GroupEditorModule::kFormId);
    ASSERT_NE(editor, nullptr);
    GroupListForm* list = editor->list();
    ASSERT_NE(list, nullptr);

    // The browser's rows as they drag them: only the group files count.
    std::vector<BrowserDragPath> records{{saved, 0},
                                         {diskPath(temp.path() / "tone0.wav"), 2},
                                         {diskPath(temp.path() / "other.zqi"), BrowserDragPath::kInstrumentFile}};
    auto dropPayload = [&](QV::UIA::InternalPayload& payload, int32_t code) {
        platform::window::ComPtr<platform::window::DataObject> object(
            new QV::UIA::DETAIL::DirectDataObject(QV::UIA::InternalClipBoardFormat(&payload, nullptr)));
        QV::UIA::DragDropData drag;
        drag.dataObject = object.get();
        drag.offeredEffects = platform::window::DROPEFFECT_COPY;
        return list->handleEvent(code, reinterpret_cast<intptr_t>(&drag));
    };
    auto dropOf = [&](std::size_t count, int32_t code) {
        std::vector<const BrowserDragPath*> pointers;
        for (std::size_t i = 0; i < count; ++i)
            pointers.push_back(&records[i]);
        BrowserListDropData payload(BrowserListDropData::kFromFiles);
        payload.setPaths(pointers);
        return dropPayload(payload, code);
    };
    EXPECT_TRUE(dropOf(3, QV::UIA::kDragOverEvent));
    EXPECT_EQ(program->groupCount(), 1) << "the drag over loads nothing";
    EXPECT_TRUE(dropOf(3, QV::UIA::kDropEvent));
    ASSERT_EQ(program->groupCount(), 2);
    EXPECT_EQ(program->group(1)->zoneCount, 1);
    EXPECT_EQ(program->zoneCount(), 2);

    // The database tab's group results, dragged as their files: each one
    // is a new group; a result without a location counts for nothing.
    GroupDropData results({saved, BPath()});
    EXPECT_TRUE(dropPayload(results, QV::UIA::kDragOverEvent));
    EXPECT_EQ(program->groupCount(), 2) << "the drag over loads nothing";
    EXPECT_TRUE(dropPayload(results, QV::UIA::kDropEvent));
    ASSERT_EQ(program->groupCount(), 3);
    EXPECT_EQ(program->group(2)->zoneCount, 1);
    GroupDropData nothing({BPath()});
    EXPECT_FALSE(dropPayload(nothing, QV::UIA::kDragOverEvent));
    EXPECT_EQ(program->groupCount(), 3);

    // No group file: refused, nothing changes.
    records.erase(records.begin());
    EXPECT_FALSE(dropOf(2, QV::UIA::kDragOverEvent));
    EXPECT_FALSE(dropOf(2, QV::UIA::kDropEvent));
    EXPECT_EQ(program->groupCount(), 3);

    // A file that does not load says so and leaves no group behind.
    records.assign({{diskPath(temp.path() / "broken.ZQG"), 0}});
    EXPECT_TRUE(dropOf(1, QV::UIA::kDropEvent));
    EXPECT_EQ(program->groupCount(), 3);
    ASSERT_FALSE(boxTexts().empty());
    EXPECT_NE(boxTexts().back().find("broken.ZQG"), std::string::npos) << boxTexts().back();
}

} // namespace
