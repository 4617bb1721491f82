// The dynamics effect panels on a real instrument: the compressor's "pro"
// mode hiding the stereo link until a refresh shows it back, the foreign
// effect type that stops the refresh after the common buttons, the meter
// panels' collectors counted on the engine's side as a panel moves and
// goes, their tick reading, the slot marks and the side-chain rule.
#include "effect_panels_support.h"

#include "app/panels/effect_dynamics.h"

#include "app/control_parameter_table.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/level_meter.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/render/fx_data_collector.h"
#include "engine/render/meter_attach.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <vector>

// A named namespace: the unity build joins this file with the other panel
// tests, whose helpers have the same names.
namespace fxdynamicstest {

using fxpanelstest::EffectPanelsTest;

// Gives null both when the form has no control with this id and when the control is of another
// kind, since dynamic_cast passes null through. Callers therefore assert the result before using
// it.
template <class T>
T* child(QV::QGL::Form& form, int32_t id)
{
    return dynamic_cast<T*>(form.findControl(id));
}

// Adds only a slot accessor to the shared fixture, which supplies the engine, the program in tone,
// the panel factory and the collector count used below.
class EffectDynamicsTest : public EffectPanelsTest {
protected:
    // Goes through tone on each call, so once tone is assigned again the same call reaches the new
    // program. The group must exist, because its pointer is used unchecked.
    BParFX* groupSlot(int32_t group, int32_t slot) { return tone->group(group)->insertEffects.slot(slot); }
};

// Every control of the four forms is of its kind and edits its parameter;
// each switch's click reaches the engine.
TEST_F(EffectDynamicsTest, EachFormsControlsAreBoundToTheirParameters)
{
    // Picks the check a row gets in the switch below: the control class for all four, plus the
    // bound tag for a knob and a round trip through the engine for a switch.
    enum Kind { Knob, Switch, Menu, Meter };
    struct Row {
        int32_t id;
        Kind kind;
        // The parameter tag the lookup must yield for this form and id. A meter edits no
        // parameter, so its rows expect 0, the value the lookup variable starts with.
        int32_t tag;
    };
    struct Form {
        int32_t type;
        const char* className;
        int32_t formId;
        std::vector<Row> rows;
    };
    // Ids have a meaning only within their form: id 12 is tag 16 in the first two forms but tag
    // 167 in the third. Tags repeat across forms too, 16 being in all four, so engine reads below
    // also need the slot.
    const Form forms[] = {
        {BParFX::kCompressor, CompModuleInst::className(), CompModuleBase::kFormId,
         {{2, Knob, 148}, {3, Knob, 149}, {4, Knob, 146}, {5, Knob, 147}, {12, Knob, 16}, {19, Menu, 435},
          {21, Switch, 434}}},
        {BParFX::kLimiter, LimiterModuleInst::className(), LimiterModuleBase::kFormId,
         {{12, Knob, 16}, {14, Knob, 192}, {36, Knob, 191}, {200, Meter, 0}}},
        {BParFX::kFBComp, FBCompModuleInst::className(), FBCompModuleBase::kFormId,
         {{2, Knob, 164}, {3, Knob, 165}, {4, Knob, 162}, {5, Knob, 16}, {7, Knob, 163}, {8, Knob, 166},
          {12, Knob, 167}, {21, Switch, 438}, {23, Switch, 439}, {24, Switch, 440}, {200, Meter, 0}}},
        {BParFX::kSSLGBusComp, SSLGBusCompModuleInst::className(), SSLGBusCompModuleBase::kFormId,
         {{1, Knob, 183}, {2, Knob, 184}, {3, Knob, 185}, {5, Knob, 16}, {7, Knob, 186}, {32, Knob, 187},
          {36, Knob, 188}, {21, Switch, 443}, {23, Switch, 444}, {200, Meter, 0}}},
    };
    // Each form gets an insert slot of its own, 0 to 3 in table order, so the effects stand side
    // by side and a read by slot and tag concerns only the form under test.
    int32_t slot = 0;
    for (const Form& f : forms) {
        SCOPED_TRACE(f.className);
        // The effect has to be in the slot before the panel is built on it; the showsOwnEffect
        // check below depends on the two types matching.
        ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, slot, f.type, 0));
        // The concrete class is chosen at run time by its name, so the panel is held through the
        // common base.
        auto* p = panel<EffectBaseModule>(f.className, f.formId, slot, kInsertColumn);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->showsOwnEffect());
        // The instrument variant found the form's two edges.
        EXPECT_NE(p->frameControl(0), nullptr);
        EXPECT_NE(p->frameControl(1), nullptr);
        for (const Row& r : f.rows) {
            SCOPED_TRACE(r.id);
            QV::QGL::Control* c = p->Form::findControl(r.id);
            ASSERT_NE(c, nullptr);
            int32_t tag = 0;
            int32_t secondary = 0;
            lookupControlParameter(f.formId, r.id, tag, secondary);
            EXPECT_EQ(tag, r.tag);
            switch (r.kind) {
            case Knob:
                // This assertion leaves the test on failure, so the static_cast on the next line
                // runs only on a control already proved to be a ComboKnob.
                ASSERT_NE(dynamic_cast<ComboKnob*>(c), nullptr);
                EXPECT_EQ(static_cast<ComboKnob*>(c)->parameterTag(), r.tag);
                break;
            case Menu:
                EXPECT_NE(dynamic_cast<ButtonMenuControlWrapper*>(c), nullptr);
                break;
            case Meter:
                EXPECT_NE(dynamic_cast<LevelMeter2*>(c), nullptr);
                break;
            case Switch: {
                auto* sw = dynamic_cast<QV::QGL::SwitchControl*>(c);
                ASSERT_NE(sw, nullptr);
                // The state is read first and then inverted, so the check holds whatever the
                // effect's default is: a switch at 0 is set to 1 and must read back 1, one at 1
                // must read back 0. Writing a fixed value could pass without any change reaching
                // the engine.
                const int32_t before =
                    GetEngineParameter(*engine, kAddress, r.tag, BParValueRequest::kPhysical, slot, -1, kInsertColumn)
                        .asInt();
                // setValue gives the control its new state; the event on the next line is what has
                // the panel carry that state to the engine.
                sw->setValue(before ? 0 : 1);
                EXPECT_TRUE(p->onControlEvent(r.id, QV::QGL::kValueChangedEvent, 0));
                EXPECT_EQ(
                    GetEngineParameter(*engine, kAddress, r.tag, BParValueRequest::kPhysical, slot, -1, kInsertColumn)
                        .asInt(),
                    before ? 0 : 1);
                break;
            }
            }
        }
        ++slot;
    }
}

TEST_F(EffectDynamicsTest, ProHidesTheStereoLinkUntilARefreshShowsItBack)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kCompressor, 0, -1));
    auto* p = panel<CompModuleGroup>(CompModuleGroup::className(), CompModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    auto* menu = child<ButtonMenuControlWrapper>(*p, CompModuleBase::kModeMenu);
    auto* link = p->Form::findControl(CompModuleBase::kStereoLinkSwitch);
    auto* linkLabel = p->Form::findControl(CompModuleBase::kStereoLinkLabel);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(linkLabel, nullptr);
    ASSERT_EQ(menu->model().itemCount(), 3);
    EXPECT_TRUE(link->isVisible());

    // Selecting in the model only prepares the choice. The change event that follows makes the
    // panel write the mode and hide the switch with its label.
    menu->model().selectItemById(CompModuleBase::kProMode);
    p->onControlEvent(CompModuleBase::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(GetEngineParameter(*engine, kAddress, CompModuleBase::kModeTag, BParValueRequest::kPhysical, 0, 0, -1)
                  .asInt(),
              CompModuleBase::kProMode);
    for (QV::QGL::Control* c : {link, linkLabel}) {
        EXPECT_FALSE(c->isVisible());
        EXPECT_FALSE(c->isEnabled());
    }

    // The mode changed elsewhere ("enhanced"): still hidden until the
    // refresh, then shown and enabled again.
    const BParValue enhanced = BParValue::ofInt(1);
    // Writes straight to the engine without a control event on the panel, so the panel's own
    // handler gets no chance to show the link again.
    SetEngineParameter(*engine, kAddress, CompModuleBase::kModeTag, BParValueRequest::kPhysical, &enhanced, 0, 0, -1,
                       false, false, true);
    EXPECT_FALSE(link->isVisible());
    p->refresh();
    // The menu was last left on the pro entry, so finding 1 here proves that the refresh took the
    // mode from the engine and not from the control.
    EXPECT_EQ(menu->model().selectedId(), 1);
    for (QV::QGL::Control* c : {link, linkLabel}) {
        EXPECT_TRUE(c->isVisible());
        EXPECT_TRUE(c->isEnabled());
    }
}

TEST_F(EffectDynamicsTest, AnotherEffectTypeInTheSlotRefreshesOnlyBypassAndMod)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kCompressor, 0, -1));
    auto* p = panel<CompModuleGroup>(CompModuleGroup::className(), CompModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    auto* knob = child<ComboKnob>(*p, CompModuleBase::kThresholdKnob);
    auto* link = p->Form::findControl(CompModuleBase::kStereoLinkSwitch);
    auto* bypass = child<QV::QGL::SwitchControl>(*p, EffectBaseModule::kBypassSwitch);
    auto* mod = child<QV::QGL::SwitchControl>(*p, EffectBaseModule::kModSwitch);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(bypass, nullptr);
    ASSERT_NE(mod, nullptr);
    // Fixes the starting point: the knob is bound to the compressor's parameter before the slot
    // changes, so a value left untouched later is the refresh's doing and not a missing binding.
    ASSERT_EQ(knob->parameterTag(), 148);

    // The slot re-filled with a shaper while the panel still exists.
    engine->removeGroupEffect(kAddress, 0, 0, true);
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kShaper, 0, 0));
    ASSERT_EQ(groupSlot(0, 0)->type, BParFX::kShaper);
    // Leaves marks that a full refresh would disturb: an arbitrary knob value and a hidden link,
    // which a refresh outside pro mode shows again. Both must survive, while the two flags set on
    // the slot must reach their buttons.
    knob->setValue(0.123f);
    QV::QGL::showControl(link, false);
    groupSlot(0, 0)->bypass = true;
    // This flag is what the mod button displays, as bypass is for the bypass button; both are read
    // from the slot whatever effect type it holds.
    groupSlot(0, 0)->routersOpen = true;
    p->refresh();
    EXPECT_EQ(bypass->value(), 1);
    EXPECT_EQ(mod->value(), 1);
    EXPECT_NEAR(knob->knobValue(), 0.123f, 1e-6) << "the knobs keep their last values";
    EXPECT_FALSE(link->isVisible()) << "the panel's own steps do not run";
    // Its edits reach nothing either.
    p->onControlEvent(CompModuleBase::kThresholdKnob, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(groupSlot(0, 0)->type, BParFX::kShaper);
}

TEST_F(EffectDynamicsTest, ALimiterPanelTakesItsCollectorAlongAndReleasesItOnce)
{
    // Adds three groups so that index 3 exists besides the initial group 0, giving the panel a
    // second place to move to.
    for (int32_t g = 1; g <= 3; ++g)
        ASSERT_GE(engine->addGroup(kAddress, 2, false), 0);
    // Fetched again after the groups were added, so that groupSlot and the editor state below work
    // on the program that holds them.
    tone = engine->rack().program(kAddress);
    ASSERT_NE(tone->group(3), nullptr);
    // Both places get a limiter in slot 0. Without one in group 3 the moved panel would meet a
    // foreign effect type and stop its refresh early.
    for (int32_t g : {0, 3}) {
        ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kLimiter, 0, g));
        ASSERT_EQ(groupSlot(g, 0)->type, BParFX::kLimiter);
    }
    // The panel takes its group from this index, so it must be set before the panels are built and
    // changed before the refresh that moves one.
    tone->editor.activeGroupIdx = 0;

    // Two panels of the same place share one collector.
    auto* moving = panel<LimiterModuleGroup>(LimiterModuleGroup::className(), LimiterModuleBase::kFormId, 0, 0);
    // The host id just used by panel() is one below nextId. It has to be saved before the next
    // panel() call moves the counter on, since destroy() needs it at the end.
    const int32_t movingHost = nextId - 1;
    auto* staying = panel<LimiterModuleGroup>(LimiterModuleGroup::className(), LimiterModuleBase::kFormId, 0, 0);
    const int32_t stayingHost = nextId - 1;
    ASSERT_NE(moving, nullptr);
    ASSERT_NE(staying, nullptr);
    // The count is looked up by group, -1, slot and effect kind. Two panels on one place give one
    // collector with two users, not two collectors.
    EXPECT_EQ(users(0, -1, 0, kFXTypeLimiter), 2);
    EXPECT_EQ(moving->meterKey(), (FxMeterKey{kAddress, 0, -1, 0}));
    const auto* meter = moving->meter();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->clipZone(), 0);
    EXPECT_EQ(meter->endGap(), 0);

    // The edited group becomes 3: only the refreshed panel moves.
    tone->editor.activeGroupIdx = 3;
    // Moving releases the old place and registers the new one: group 0 falls from 2 users to 1 and
    // group 3 rises from none to 1. The unrefreshed panel keeps its old key.
    moving->refresh();
    EXPECT_EQ(moving->meterKey(), (FxMeterKey{kAddress, 3, -1, 0}));
    EXPECT_EQ(users(0, -1, 0, kFXTypeLimiter), 1);
    EXPECT_EQ(users(3, -1, 0, kFXTypeLimiter), 1);
    moving->refresh();
    EXPECT_EQ(users(3, -1, 0, kFXTypeLimiter), 1) << "a refresh in place registers nothing more";

    // The tick shows the collector's reading: -12 dB leaves a quarter.
    auto* collector = dynamic_cast<BFXDataCollFromFX*>(findMeterCollector(*engine, kAddress, 3, -1, 0, kFXTypeLimiter));
    ASSERT_NE(collector, nullptr);
    // The collector keeps two cells and the low bit of index picks the current one, so the reading
    // is put in the cell the tick will look at.
    collector->values[collector->index & 1] = -12.0f;
    moving->handleEvent(QV::QGL::kTimerTickEvent, 0);
    // The tolerance matters: an amplitude ratio of 10^(-12/20) is about 0.2512 and would fail
    // here, so the limiter's scale is not that conversion.
    EXPECT_NEAR(moving->meter()->target(), 0.25f, 1e-5);

    // The moved panel goes first, to show that it releases the collector of its present place,
    // group 3, and does not release group 0 a second time.
    destroy(movingHost);
    EXPECT_EQ(users(3, -1, 0, kFXTypeLimiter), 0);
    EXPECT_EQ(users(0, -1, 0, kFXTypeLimiter), 1) << "the other panel's collector stays";
    destroy(stayingHost);
    EXPECT_EQ(users(0, -1, 0, kFXTypeLimiter), 0);
}

// The meter panels' marks and side-chain switches, per class: a group
// panel has no side chain, the instrument's insert chain shows it.
TEST_F(EffectDynamicsTest, TheMeterPanelsMarkTheirSlotKindAndShowASideChainOnlyInTheInstrument)
{
    struct Case {
        int32_t type;
        const char* className;
        int32_t formId;
        bool inGroup;
        int32_t markLabel;
        int32_t sideChain; // -1: the panel has none
        // The collector kind under which the engine registers this effect's meter; users() and
        // findMeterCollector() need it along with the place.
        int32_t kind;
    };
    const Case cases[] = {
        {BParFX::kLimiter, LimiterModuleGroup::className(), LimiterModuleBase::kFormId, true,
         LimiterModuleBase::kMarkLabel, -1, kFXTypeLimiter},
        {BParFX::kLimiter, LimiterModuleInst::className(), LimiterModuleBase::kFormId, false,
         LimiterModuleBase::kMarkLabel, -1, kFXTypeLimiter},
        {BParFX::kFBComp, FBCompModuleGroup::className(), FBCompModuleBase::kFormId, true,
         FBCompModuleBase::kMarkLabel, FBCompModuleBase::kSideChainSwitch, kFXTypeFeedbackCompressor},
        {BParFX::kFBComp, FBCompModuleInst::className(), FBCompModuleBase::kFormId, false,
         FBCompModuleBase::kMarkLabel, FBCompModuleBase::kSideChainSwitch, kFXTypeFeedbackCompressor},
        {BParFX::kSSLGBusComp, SSLGBusCompModuleGroup::className(), SSLGBusCompModuleBase::kFormId, true,
         SSLGBusCompModuleBase::kMarkLabel, SSLGBusCompModuleBase::kSideChainSwitch, kFXTypeBusCompressor},
        {BParFX::kSSLGBusComp, SSLGBusCompModuleInst::className(), SSLGBusCompModuleBase::kFormId, false,
         SSLGBusCompModuleBase::kMarkLabel, SSLGBusCompModuleBase::kSideChainSwitch, kFXTypeBusCompressor},
    };
    // Raised before use, so the cases take slots 1 to 6. With no slot 0, a key that mixed up group
    // and slot would show: the first case expects group 0 and slot 1, the second group -1 and slot
    // 2.
    int32_t slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // Each case in a slot of its own.
        ++slot;
        // The assertion macros are built to stand in an unbraced if, so the else still belongs to
        // the test of inGroup.
        if (c.inGroup)
            ASSERT_TRUE(engine->setGroupEffectType(kAddress, slot, c.type, 0, 0));
        else
            ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, slot, c.type, 0));
        auto* p = panel<MeterEffectModule>(c.className, c.formId, slot, c.inGroup ? 0 : kInsertColumn);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->showsOwnEffect());
        const int32_t group = c.inGroup ? 0 : -1;
        EXPECT_EQ(p->meterKey(), (FxMeterKey{kAddress, group, -1, slot}));
        EXPECT_EQ(users(group, -1, slot, c.kind), 1);
        auto* mark = child<QV::QGL::LabelControl>(*p, c.markLabel);
        ASSERT_NE(mark, nullptr);
        // The same label serves both variants and tells them apart by its frame: 0 for a group
        // panel, 1 for an instrument panel.
        EXPECT_EQ(mark->frame(), c.inGroup ? 0 : 1);
        if (c.type == BParFX::kLimiter) {
            auto* caption = child<QV::QGL::LabelControl>(*p, LimiterModuleBase::kCaptionLabel);
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->fontId(),
                      c.inGroup ? LimiterModuleBase::kGroupFont : LimiterModuleBase::kInstrumentFont);
        }
        // The switch exists in the group variant as well, where it is hidden and disabled, so the
        // lookup must succeed in both and only the state differs.
        if (c.sideChain >= 0) {
            QV::QGL::Control* sc = p->Form::findControl(c.sideChain);
            ASSERT_NE(sc, nullptr);
            EXPECT_EQ(sc->isVisible(), !c.inGroup);
            EXPECT_EQ(sc->isEnabled(), !c.inGroup);
        }
        // The compressors' tick shows their reading, 20 dB filling the meter.
        if (c.kind != kFXTypeLimiter) {
            auto* collector = dynamic_cast<BFXDataCollFromFX*>(findMeterCollector(
                *engine, kAddress, p->meterKey().group, -1, p->meterKey().slot, c.kind));
            ASSERT_NE(collector, nullptr);
            collector->values[collector->index & 1] = 0.6f;
            p->handleEvent(QV::QGL::kTimerTickEvent, 0);
            EXPECT_NEAR(p->meter()->target(), 0.6f, 1e-5);
        }
    }
}

// In the output section the engine's own collector follows the selected
// output effect; no side chain feeds an output strip.
TEST_F(EffectDynamicsTest, AnOutputSectionMeterPanelRebindsTheEnginesCollectorToTheSelectedEffect)
{
    // The selection packs two numbers: the high byte is added to 8192 to give the strip's address
    // and the low byte is the slot. 0x0001 gives 8192 and slot 1; 0x0203 below gives 8194 and slot
    // 3. The slot 0 passed to panel() does not enter the key.
    engine->guiState.selectedOutputInsert = 0x0001;
    auto* p = panel<FBCompModuleInst>(FBCompModuleInst::className(), FBCompModuleBase::kFormId, 0,
                                      InstEditModule::kOutputColumn, 120);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->meterKey(), (FxMeterKey{8192, -1, -1, 1}));
    // The engine owns this collector, so the panel points it at the selected effect: its address
    // and location3 must agree with the address and slot of the key.
    EXPECT_EQ(engine->fbCompCollector.address, 8192);
    EXPECT_EQ(engine->fbCompCollector.location3, 1);
    QV::QGL::Control* sc = p->Form::findControl(FBCompModuleBase::kSideChainSwitch);
    ASSERT_NE(sc, nullptr);
    EXPECT_FALSE(sc->isVisible());
    EXPECT_FALSE(sc->isEnabled());

    engine->guiState.selectedOutputInsert = 0x0203;
    p->refresh();
    EXPECT_EQ(p->meterKey(), (FxMeterKey{8194, -1, -1, 3}));
    EXPECT_EQ(engine->fbCompCollector.address, 8194);
    EXPECT_EQ(engine->fbCompCollector.location3, 3);
    engine->fbCompCollector.values[engine->fbCompCollector.index & 1] = 0.4f;
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_NEAR(p->meter()->target(), 0.4f, 1e-5);

    // No selection: the key empties and the meter stays as it was.
    engine->guiState.selectedOutputInsert = -1;
    p->refresh();
    EXPECT_EQ(p->meterKey(), FxMeterKey{});
    // A new value is placed in the collector so that a tick still reading it would move the meter
    // to 0.9; staying at 0.4 shows that an empty key stops the reading.
    engine->fbCompCollector.values[engine->fbCompCollector.index & 1] = 0.9f;
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_NEAR(p->meter()->target(), 0.4f, 1e-5);
}

TEST_F(EffectDynamicsTest, TheSideChainSwitchWritesItsTagAndNotifiesTheInstrumentsPanels)
{
    ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 0, BParFX::kFBComp, 0));
    auto* p = panel<FBCompModuleInst>(FBCompModuleInst::className(), FBCompModuleBase::kFormId, 0, kInsertColumn);
    ASSERT_NE(p, nullptr);
    auto* sc = child<QV::QGL::SwitchControl>(*p, FBCompModuleBase::kSideChainSwitch);
    ASSERT_NE(sc, nullptr);
    // Taken just before the click, so anything queued while the panel was being built is left out
    // and the later check counts this one edit alone.
    const std::size_t queued = manager->editContext().pendingCount();
    sc->setValue(1);
    EXPECT_TRUE(p->onControlEvent(FBCompModuleBase::kSideChainSwitch, QV::QGL::kValueChangedEvent, 0));
    // Tag 440 is the one the first test lists for switch 24 of this form. The read names the slot
    // and the insert column, with -1 for the group.
    EXPECT_EQ(GetEngineParameter(*engine, kAddress, 440, BParValueRequest::kPhysical, 0, -1, kInsertColumn).asInt(), 1);
    EXPECT_EQ(manager->editContext().pendingCount(), queued + 1);
}

} // namespace fxdynamicstest
