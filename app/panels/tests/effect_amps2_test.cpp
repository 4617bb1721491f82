// The amp, inverter, tape and transient effect panels on a real
// instrument, each family driven from its control table: every control
// bound to its tag with its unit letter, a knob or switch edit reaching the
// effect's block at the panel's place (the group slot, or the instrument's
// insert slot for the instrument variant, whose edge labels become its
// frame controls), the refresh showing the block again, Mod only where the
// effect takes it; the transient switch's 0/1 rule; and the edit view
// making each registered panel from its compiled form.
#include "effect_panels_support.h"
#include "inst_edit_support.h"

#include "app/panels/effect_amps2.h"
#include "app/panels/inst_edit.h"

#include "ui/controls/combo_knob.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "engine/parameters/get_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <cmath>
#include <tuple>
#include <vector>

namespace fxamps2test {

using modpanelstest::ModulatorPanelsTest;

// A control of a family's form: a knob with its unit letter, or a switch
// (no letter).
struct Row {
    int32_t id;
    int32_t tag;
    const char* glyph;
};

struct Family {
    const char* groupClass;
    const char* instClass;
    int32_t form;
    int32_t type;
    bool takesMod;
    int32_t edges[2];
    std::vector<Row> rows;
};

const std::vector<Family>& families()
{
    static const std::vector<Family> all = {
        {"JumpModuleGroup", "JumpModuleInst", 80, 16, false, {26, 27},
         {{1, 90, "q"}, {2, 94, "q"}, {3, 95, "q"}, {5, 93, "q"}, {7, 92, "q"}, {12, 16, "o"}, {21, 451, nullptr},
          {23, 452, nullptr}, {32, 91, "q"}}},
        {"Zaz51ModuleGroup", "Zaz51ModuleInst", 243, 17, false, {26, 27},
         {{1, 105, "q"}, {2, 99, "q"}, {3, 98, "q"}, {4, 104, "q"}, {5, 100, "q"}, {7, 101, "q"}, {8, 102, "q"},
          {12, 16, "o"}, {21, 455, nullptr}, {23, 457, nullptr}, {24, 453, nullptr}, {25, 454, nullptr},
          {28, 456, nullptr}, {32, 103, "q"}}},
        {"ACBoxModuleGroup", "ACBoxModuleInst", 244, 18, false, {26, 27},
         {{1, 111, "q"}, {2, 109, "q"}, {3, 108, "q"}, {5, 113, "q"}, {7, 114, "q"}, {12, 16, "o"}, {23, 459, nullptr},
          {32, 110, "q"}, {33, 112, "q"}}},
        {"HotSoloModuleGroup", "HotSoloModuleInst", 131, 19, false, {26, 27},
         {{1, 117, "q"}, {2, 123, "q"}, {3, 124, "q"}, {5, 122, "q"}, {7, 120, "q"}, {8, 121, "q"}, {12, 16, "o"},
          {21, 460, nullptr}, {23, 461, nullptr}, {32, 118, "q"}, {33, 119, "q"}}},
        {"InvModuleGroup", "InvModuleInst", 79, 4, false, {23, 24},
         {{12, 16, "o"}, {20, 445, nullptr}, {21, 446, nullptr}}},
        {"TapeModuleGroup", "TapeModuleInst", 35, 21, true, {10, 13},
         {{2, 152, "o"}, {3, 153, "o"}, {4, 154, "p"}, {5, 16, "o"}, {21, 436, nullptr}}},
        {"TransModuleGroup", "TransModuleInst", 82, 22, false, {10, 13},
         {{2, 157, "q"}, {3, 158, "q"}, {4, 159, "o"}, {5, 16, "o"}, {21, 437, nullptr}}},
    };
    return all;
}

class EffectAmps2Test : public ModulatorPanelsTest {
protected:
    static constexpr int32_t kInsertColumn = 1;

    // The value of `tag` at a place: the group's slot, or with group -1 the
    // instrument's insert slot.
    BParValue value(int32_t tag, int32_t slot, int32_t groupIndex, BParValueRequest::Kind request)
    {
        return GetEngineParameter(*engine, kAddress, tag, request, slot, groupIndex,
                                  groupIndex < 0 ? kInsertColumn : -1);
    }
    // The engine's edits place none of the Zaz51, ACBox and HotSolo (they
    // come with loaded instruments only): every family's block is written
    // here as a load leaves it, its parts at their defaults.
    static void place(BEffectSlotArray& chain, int32_t slot, int32_t type)
    {
        BParFX* fx = chain.resetSlot(slot);
        ASSERT_NE(fx, nullptr);
        fx->type = type;
    }
    // A knob's last notice of a gesture.
    static bool turn(EffectBaseModule& panel, ComboKnob& knob, float to)
    {
        knob.setValue(to);
        ControlNotice notice;
        notice.sender = &knob;
        notice.final = true;
        return panel.onControlEvent(knob.id(), QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
};

TEST_F(EffectAmps2Test, EveryControlWritesItsTagAtThePanelsPlaceAndTheRefreshShowsItBack)
{
    constexpr int32_t kGroupSlot = 0;
    constexpr int32_t kInsertSlot = 1;
    for (const Family& f : families()) {
        SCOPED_TRACE(f.groupClass);
        ASSERT_NO_FATAL_FAILURE(place(group().insertEffects, kGroupSlot, f.type));
        ASSERT_NO_FATAL_FAILURE(place(tone->insertBus.effectBlocks, kInsertSlot, f.type));
        for (const bool instrument : {false, true}) {
            SCOPED_TRACE(instrument ? "instrument variant" : "group variant");
            const int32_t slot = instrument ? kInsertSlot : kGroupSlot;
            const int32_t groupIndex = instrument ? -1 : 0;
            auto* p = panel<EffectBaseModule>(instrument ? f.instClass : f.groupClass, f.form, slot,
                                              instrument ? kInsertColumn : 0);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->groupIndex(), groupIndex);
            EXPECT_EQ(p->effectType(), f.type);
            ASSERT_TRUE(p->showsOwnEffect());
            auto* mod = dynamic_cast<QV::QGL::SwitchControl*>(p->Form::findControl(EffectBaseModule::kModSwitch));
            ASSERT_NE(mod, nullptr);
            EXPECT_EQ(mod->isEnabled(), f.takesMod);
            for (int32_t e = 0; e < 2; ++e) {
                QV::QGL::Control* edge = p->frameControl(e);
                if (instrument) {
                    ASSERT_NE(edge, nullptr);
                    EXPECT_EQ(edge->id(), f.edges[e]);
                } else {
                    EXPECT_EQ(edge, nullptr) << "only the instrument variant takes the edges";
                }
            }
            // The other place holds the same effect and must not change.
            const int32_t otherSlot = instrument ? kGroupSlot : kInsertSlot;
            const int32_t otherGroup = instrument ? 0 : -1;
            for (const Row& r : f.rows) {
                SCOPED_TRACE(r.id);
                const float other = value(r.tag, otherSlot, otherGroup, BParValueRequest::kNormalised).asFloat();
                if (r.glyph) {
                    auto* knob = dynamic_cast<ComboKnob*>(p->Form::findControl(r.id));
                    ASSERT_NE(knob, nullptr);
                    EXPECT_EQ(knob->parameterTag(), r.tag);
                    ASSERT_NE(knob->subForm(), nullptr);
                    ASSERT_NE(knob->subForm()->unitButton(), nullptr);
                    EXPECT_EQ(knob->subForm()->unitButton()->text(), ComboKnob::unitCaptionText(r.glyph));
                    const float to = value(r.tag, slot, groupIndex, BParValueRequest::kNormalised).asFloat() < 0.5f
                                         ? 0.8f
                                         : 0.2f;
                    EXPECT_TRUE(turn(*p, *knob, to));
                    EXPECT_NEAR(value(r.tag, slot, groupIndex, BParValueRequest::kNormalised).asFloat(), to, 0.02f);
                    knob->setKnobValue(0.5f);
                    p->refresh();
                    EXPECT_NEAR(knob->knobValue(), to, 0.02f) << "the refresh shows the block";
                } else {
                    auto* button = dynamic_cast<QV::QGL::SwitchControl*>(p->Form::findControl(r.id));
                    ASSERT_NE(button, nullptr);
                    const int32_t to = value(r.tag, slot, groupIndex, BParValueRequest::kPhysical).asInt() ? 0 : 1;
                    button->setValue(to);
                    EXPECT_TRUE(p->onControlEvent(r.id, QV::QGL::kValueChangedEvent, 0));
                    EXPECT_EQ(value(r.tag, slot, groupIndex, BParValueRequest::kPhysical).asInt(), to);
                    button->setValue(1 - to);
                    p->refresh();
                    EXPECT_EQ(button->value(), to) << "the refresh shows the block";
                }
                EXPECT_FLOAT_EQ(value(r.tag, otherSlot, otherGroup, BParValueRequest::kNormalised).asFloat(), other);
            }
        }
    }
}

TEST_F(EffectAmps2Test, TheTransientSwitchShowsAndWritesOnlyTheModesZeroAndOne)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kTrans, 0, -1));
    auto* p = panel<TransModuleGroup>(TransModuleGroup::className(), TransModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    auto* smooth = dynamic_cast<QV::QGL::SwitchControl*>(p->Form::findControl(TransModuleBase::kSmoothSwitch));
    ASSERT_NE(smooth, nullptr);
    BParFX& fx = *group().insertEffects.slot(0);

    // Refresh: a mode of 2 leaves the switch as it is; 0 and 1 show.
    fx.trans.mode = 1;
    p->refresh();
    EXPECT_EQ(smooth->value(), 1);
    fx.trans.mode = 2;
    p->refresh();
    EXPECT_EQ(smooth->value(), 1);
    fx.trans.mode = 0;
    p->refresh();
    EXPECT_EQ(smooth->value(), 0);

    // Writing: any value marks the instrument changed, only 0 and 1 reach
    // the block.
    tone->unsavedChanges = false;
    smooth->setValue(2);
    EXPECT_TRUE(p->onControlEvent(TransModuleBase::kSmoothSwitch, QV::QGL::kValueChangedEvent, 0));
    EXPECT_TRUE(tone->unsavedChanges);
    EXPECT_EQ(fx.trans.mode, 0);
    smooth->setValue(1);
    p->onControlEvent(TransModuleBase::kSmoothSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(fx.trans.mode, 1);
    smooth->setValue(0);
    p->onControlEvent(TransModuleBase::kSmoothSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(fx.trans.mode, 0);

    // Another effect in the slot: the switch neither follows nor writes.
    fx.type = BParFX::kDistortion;
    fx.trans.mode = 1;
    p->refresh();
    EXPECT_EQ(smooth->value(), 0);
    smooth->setValue(1);
    EXPECT_FALSE(p->onControlEvent(TransModuleBase::kSmoothSwitch, QV::QGL::kValueChangedEvent, 0));
    fx.type = BParFX::kTrans;

    // A toggle is an undo step of its own: the undo gives the mode before it
    // back, the redo the new one.
    const panelstest::TestUndoStore undo(*engine, temp.path());
    fx.trans.mode = 0;
    engine->startUndoHistory(kAddress);
    smooth->setValue(1);
    p->onControlEvent(TransModuleBase::kSmoothSwitch, QV::QGL::kValueChangedEvent, 0);
    const auto modeAfter = [&](int32_t steps) {
        const bool stepped = engine->stepUndoHistory(kAddress, steps);
        tone = engine->rack().program(kAddress);
        const BParFX* slot = tone ? group().insertEffects.slot(0) : nullptr;
        return stepped && slot ? slot->trans.mode : -1;
    };
    EXPECT_EQ(modeAfter(-1), 0);
    EXPECT_EQ(modeAfter(1), 1);
}

using editviewtest::EditViewTest;

TEST_F(EditViewTest, EachAmpInverterTapeAndTransientEffectGetsItsRegisteredPanelInBothChains)
{
    group().fxBeingEdited = true;
    group().idxFXBeingEdited = 0;
    program->storedEditor.insertEffectIdx = 1;
    program->storedEditor.insertEffectEdited = true;
    program->editor.ifxVisible = true;
    for (const Family& f : families()) {
        SCOPED_TRACE(f.groupClass);
        effect(group().insertEffects, 0, f.type);
        effect(program->insertBus.effectBlocks, 1, f.type);
        rebuild();
        for (InstEditSubFormCtrl* host : {view->groupEffectPanel(), view->insertEffectPanel()}) {
            ASSERT_NE(host, nullptr);
            const bool instrument = host == view->insertEffectPanel();
            EXPECT_EQ(host->formId(), f.form);
            EXPECT_EQ(host->formClassName(), instrument ? f.instClass : f.groupClass);
            auto* panel = dynamic_cast<EffectBaseModule*>(host->panel());
            ASSERT_NE(panel, nullptr) << "the class is registered";
            EXPECT_EQ(panel->effectType(), f.type);
            EXPECT_EQ(panel->groupIndex(), instrument ? -1 : 0);
            EXPECT_EQ(panel->parameterBlock(),
                      instrument ? program->insertBus.effectBlocks.slot(1) : group().insertEffects.slot(0));
            for (const Row& r : f.rows)
                EXPECT_NE(panel->Form::findControl(r.id), nullptr) << r.id;
        }
    }
}


// The tape saturator in the instrument's insert chain of a playing
// instrument: its Gain drives the note deeper into the saturation, whose
// curve keeps small signals at their level, so a loud note comes out ever
// lower (at 48 dB far below its dry level); the bypass gives the note back.
class TapeSoundTest : public fxpanelstest::EffectSoundTest {};

TEST_F(TapeSoundTest, TheGainTypedIntoTheKnobDrivesTheNoteIntoTheSaturation)
{
    play("synth 0.5 sine 440 vol 0.5");
    const float dry = loudest(levels(), 10, 40);
    ASSERT_GT(dry, 0.1f);
    ASSERT_TRUE(played->setInstrumentEffectType(kAddress, 0, BParFX::kTape, 0));
    auto* p = panel<TapeModuleInst>(TapeModuleInst::className(), TapeModuleBase::kFormId, 0, kInsertColumn);
    ASSERT_NE(p, nullptr);
    const auto decibels = [&](float level) { return 20.0f * std::log10(level / dry); };
    float last = 1e9f;
    for (const auto& [typed, below, above] : {std::tuple{"0", -2.0f, 2.0f}, std::tuple{"24", -6.0f, 0.0f},
                                              std::tuple{"48", -30.0f, -15.0f}}) {
        SCOPED_TRACE(typed);
        typeInto(*p, 2, typed);
        levels();
        const float db = decibels(loudest(levels(), 10, 40));
        EXPECT_GT(db, below);
        EXPECT_LT(db, above);
        EXPECT_LT(db, last);
        last = db;
    }
    auto* bypass = fxpanelstest::child<QV::QGL::SwitchControl>(*p, EffectBaseModule::kBypassSwitch);
    ASSERT_NE(bypass, nullptr);
    bypass->setValue(1);
    p->onControlEvent(EffectBaseModule::kBypassSwitch, QV::QGL::kValueChangedEvent, 0);
    levels();
    EXPECT_NEAR(decibels(loudest(levels(), 10, 40)), 0.0f, 0.5f);
}

} // namespace fxamps2test
