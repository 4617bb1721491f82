// The shaper, lo-fi, stereo, zeduzuvi, rotator, twang and cabinet panels on
// a real instrument, made by the class names and compiled forms the edit
// view uses: their controls' tags, unit letters and edges, the shaper's
// modes, the cabinet's table and steps, the rotator's refresh at the end of
// a speed drag (one undo step), the Mod button across a group's slots and
// the faders' pictures by column. Mouse input goes through the form manager
// as the window delivers it.
#include "modulator_panels_support.h"

#include "app/panels/effect_amps.h"
#include "app/panels/effect_dynamics.h"
#include "app/panels/filter_panels.h"
#include "app/panels/inst_edit.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/tests/toolkit_window_support.h"
#include "ui/window/window_events.h"

#include "engine/parameters/get_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <string>
#include <vector>

// A named namespace: the unity build joins this file with the other panel
// tests.
namespace fxampstest {

class AmpPanelsTest : public modpanelstest::ModulatorPanelsTest {
protected:
    static constexpr int32_t kInsertColumn = 1;

    BParFX* groupSlot(int32_t slot) { return group().insertEffects.slot(slot); }
    QV::QGL::Control* child(QV::QGL::Form& form, int32_t id) { return form.findControl(id); }
    template <class T>
    T* child(QV::QGL::Form& form, int32_t id)
    {
        return dynamic_cast<T*>(form.findControl(id));
    }
    BParValue physical(int32_t tag, int32_t slot, int32_t groupIndex, int32_t chain)
    {
        return GetEngineParameter(*engine, kAddress, tag, BParValueRequest::kPhysical, slot, groupIndex, chain);
    }
    // A group panel of `type` in slot 0 of the edited group.
    template <class P>
    P* groupPanel(int32_t type, const char* className, int32_t formId, int32_t top = 0)
    {
        EXPECT_TRUE(engine->setGroupEffectType(kAddress, 0, type, 0, -1));
        return panel<P>(className, formId, 0, 0, top);
    }
    // The centre of a control of the panel, in window coordinates.
    static QV::UIA::Point centre(QV::QGL::Control& c)
    {
        const QV::GP::Rect r = c.form()->toWindow(c.rect());
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void press(QV::UIA::Point at, int32_t action)
    {
        auto mouse = qgl_test::button(at.x, at.y, action);
        manager->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&mouse));
    }
    // The knob's dial, the control a drag turns.
    static QV::QGL::Control& dial(ComboKnob& knob) { return *knob.subForm()->findControl(1); }
};

// A control of a form, the tag it edits and the unit letter a knob shows
// (null: the form's).
struct BoundControl {
    int32_t id;
    int32_t tag;
    const char* letter;
};

struct PanelRow {
    int32_t type;
    std::vector<BoundControl> controls;
    int32_t edges[2];
};

TEST_F(AmpPanelsTest, EveryPanelIsMadeByTheEditViewsClassesAndBindsItsFormsControls)
{
    const std::vector<PanelRow> rows = {
        {BParFX::kShaper, {{2, 143, "q"}, {12, 16, "o"}}, {23, 21}},
        {BParFX::kLoFi, {{2, 133, nullptr}, {3, 134, "p"}, {4, 135, "o"}, {5, 136, nullptr}, {12, 16, "o"}}, {23, 21}},
        {BParFX::kStereoSpread, {{2, 139, nullptr}, {4, 140, nullptr}, {12, 16, "o"}, {20, 447, nullptr}}, {23, 21}},
        {BParFX::kZeduzuvi,
         {{2, 70, "q"}, {3, 71, "q"}, {4, 69, "q"}, {5, 72, "q"}, {7, 73, "q"}, {12, 16, "o"}},
         {23, 21}},
        {BParFX::kRotator,
         {{2, 77, "q"}, {4, 76, nullptr}, {5, 80, "q"}, {7, 81, "o"}, {12, 16, "o"}, {101, 78, nullptr}, {102, 79, nullptr}},
         {23, 21}},
        {BParFX::kTwang,
         {{2, 84, "q"}, {3, 85, "q"}, {5, 86, "q"}, {7, 87, "q"}, {12, 16, "o"}, {20, 449, nullptr}, {21, 450, nullptr}},
         {23, 24}},
        {BParFX::kCabinet, {{2, 127, "q"}, {3, 128, "q"}, {12, 16, "o"}, {101, 129, nullptr}, {102, 130, nullptr}}, {10, 13}},
    };
    // One slot per effect: the engine fills empty slots only.
    int32_t slot = 0;
    for (const PanelRow& row : rows) {
        SCOPED_TRACE(row.type);
        const InstEditPanelClass inGroup = effectPanelClass(row.type, 0, true, 0);
        const InstEditPanelClass inChain = effectPanelClass(row.type, 0, false, 0);
        ASSERT_NE(inGroup.className, nullptr);
        ASSERT_NE(inChain.className, nullptr);
        ASSERT_TRUE(engine->setGroupEffectType(kAddress, slot, row.type, 0, -1));
        ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, slot, row.type, 0));
        auto* g = panel<EffectBaseModule>(inGroup.className, inGroup.formId, slot, 0);
        auto* i = panel<EffectBaseModule>(inChain.className, inChain.formId, slot, kInsertColumn, 120);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(g->effectType(), row.type);
        EXPECT_TRUE(g->showsOwnEffect());
        EXPECT_TRUE(i->showsOwnEffect());
        EXPECT_EQ(i->groupIndex(), -1);
        for (const BoundControl& c : row.controls) {
            SCOPED_TRACE(c.id);
            QV::QGL::Control* control = child(*g, c.id);
            ASSERT_NE(control, nullptr) << "the form holds the control";
            if (auto* knob = dynamic_cast<ParameterKnob*>(control)) {
                EXPECT_EQ(knob->parameterTag(), c.tag);
            } else if (auto* button = dynamic_cast<QV::QGL::SwitchControl*>(control)) {
                // Each variant writes its own slot, both ways.
                const int32_t inChainBefore = physical(c.tag, slot, -1, kInsertColumn).asInt();
                for (int32_t value : {1, 0}) {
                    button->setValue(value);
                    g->onControlEvent(c.id, QV::QGL::kValueChangedEvent, 0);
                    EXPECT_EQ(physical(c.tag, slot, 0, -1).asInt(), value);
                }
                EXPECT_EQ(physical(c.tag, slot, -1, kInsertColumn).asInt(), inChainBefore);
            }
            if (c.letter) {
                auto* knob = dynamic_cast<ComboKnob*>(control);
                ASSERT_NE(knob, nullptr);
                // The panel gives the unit's letter; the button spells it out.
                EXPECT_EQ(knob->subForm()->unitButton()->text(), ComboKnob::unitCaptionText(c.letter));
            }
        }
        auto* mod = child<QV::QGL::SwitchControl>(*g, EffectBaseModule::kModSwitch);
        ASSERT_NE(mod, nullptr);
        EXPECT_EQ(mod->isEnabled(), EffectBaseModule::takesModulationFlag(row.type));
        for (int32_t e = 0; e < 2; ++e) {
            ASSERT_NE(i->frameControl(e), nullptr);
            EXPECT_EQ(i->frameControl(e)->id(), row.edges[e]);
            EXPECT_EQ(g->frameControl(e), nullptr) << "the group variant has no edges";
        }
        // The stereo's switch is captioned by label 14.
        if (auto* stereo = dynamic_cast<StSprModuleBase*>(g)) {
            ASSERT_NE(stereo->pseudoStereoCaption(), nullptr);
            EXPECT_EQ(stereo->pseudoStereoCaption()->text(), "Pseudo Stereo");
        }
        ++slot;
    }
}

TEST_F(AmpPanelsTest, TheShaperListsItsModesDrumsWritesOneAndThePickShowsTheEngineAgain)
{
    auto* p = groupPanel<ShaperModuleGroup>(BParFX::kShaper, ShaperModuleGroup::className(), ShaperModuleBase::kFormId);
    ASSERT_NE(p, nullptr);
    auto* menu = child<ButtonMenuControlWrapper>(*p, ShaperModuleBase::kModeMenu);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->model().itemCount(), 3);
    const std::vector<std::pair<std::string, int64_t>> expected = {{"classic", 0}, {"enhanced", 2}, {"drums", 1}};
    for (int32_t n = 0; n < 3; ++n) {
        const QV::QGL::PopupMenuItem* item = menu->model().item(n);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text, expected[std::size_t(n)].first);
        EXPECT_EQ(item->id, expected[std::size_t(n)].second);
    }
    // An edit elsewhere that the panel has not shown yet.
    auto* saturation = child<ComboKnob>(*p, ShaperModuleBase::kSaturationKnob);
    ASSERT_NE(saturation, nullptr);
    groupSlot(0)->shaper.shape = 0.25f;
    const float shown = saturation->knobValue();
    menu->model().selectItemById(1);
    p->onControlEvent(ShaperModuleBase::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(physical(448, 0, 0, -1).asInt(), 1);
    EXPECT_EQ(groupSlot(0)->shaper.type, 1);
    EXPECT_NE(saturation->knobValue(), shown) << "the pick refreshes the panel";
    EXPECT_NEAR(saturation->knobValue(),
                GetEngineParameter(*engine, kAddress, 143, BParValueRequest::kNormalised, 0, 0, -1).asFloat(), 1e-4);
}

TEST_F(AmpPanelsTest, ModOnInAGroupWithAShaperAndACompressorFlagsOnlyTheShaper)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 1, BParFX::kCompressor, 0, -1));
    auto* p = groupPanel<ShaperModuleGroup>(BParFX::kShaper, ShaperModuleGroup::className(), ShaperModuleBase::kFormId);
    ASSERT_NE(p, nullptr);
    groupSlot(1)->routersOpen = true;
    auto* mod = child<QV::QGL::SwitchControl>(*p, EffectBaseModule::kModSwitch);
    ASSERT_NE(mod, nullptr);
    ASSERT_TRUE(mod->isEnabled());
    tone->unsavedChanges = false;
    qgl_test::click(*manager, centre(*mod).x, centre(*mod).y);
    ASSERT_EQ(mod->value(), 1) << "the click reached the button";
    EXPECT_TRUE(groupSlot(0)->routersOpen);
    EXPECT_FALSE(groupSlot(1)->routersOpen) << "a compressor takes no modulation";
    // The flags are saved with the instrument: each click marks it changed,
    // so that closing it asks before the change is lost.
    EXPECT_TRUE(tone->unsavedChanges);
    tone->unsavedChanges = false;
    qgl_test::click(*manager, centre(*mod).x, centre(*mod).y);
    EXPECT_FALSE(groupSlot(0)->routersOpen);
    EXPECT_TRUE(tone->unsavedChanges);
    // The refresh shows the slot's flag.
    groupSlot(0)->routersOpen = true;
    p->refresh();
    EXPECT_EQ(mod->value(), 1);
}

TEST_F(AmpPanelsTest, TheCabinetShowsItsRowClampedStepsWithinTheTableAndFollowsTheEngineOnTheTick)
{
    auto* p = groupPanel<CabModuleGroup>(BParFX::kCabinet, CabModuleGroup::className(), CabModuleBase::kFormId);
    ASSERT_NE(p, nullptr);
    auto* picture = child<QV::QGL::LabelControl>(*p, CabModuleBase::kPictureLabel);
    auto* size = child<QV::QGL::LabelControl>(*p, CabModuleBase::kSizeLabel);
    auto* model = child<QV::QGL::LabelControl>(*p, CabModuleBase::kModelLabel);
    auto* raise = p->Form::findControl(CabModuleBase::kRaiseButton);
    auto* lower = p->Form::findControl(CabModuleBase::kLowerButton);
    ASSERT_TRUE(picture && size && model && raise && lower);
    auto& cabinet = groupSlot(0)->cabinet.cabinetType;
    const auto shows = [&](int32_t frame, const char* sizeText, const char* modelText) {
        EXPECT_EQ(picture->frame(), frame);
        EXPECT_EQ(size->text(), sizeText);
        EXPECT_EQ(model->text(), modelText);
    };
    // Stored indexes outside the table show its nearest end.
    cabinet = 12;
    p->refresh();
    shows(6, "Closed", "Leslie 122 (On Axis)");
    cabinet = -3;
    p->refresh();
    shows(0, "2x12", "Tweed Green (On Axis)");

    // The buttons, clicked: 4 raises, 5 lowers, both stay in 0..10.
    struct Step {
        int32_t from;
        QV::QGL::Control* button;
        int32_t to;
        const char* model;
    };
    for (const Step& s : {Step{10, raise, 10, "Leslie 122 (On Axis)"}, Step{10, lower, 9, "Bass-WR (Horn)"},
                          Step{0, lower, 0, "Tweed Green (On Axis)"}, Step{0, raise, 1, "Brit 60s (On Axis)"}}) {
        SCOPED_TRACE(s.from);
        cabinet = s.from;
        qgl_test::click(*manager, centre(*s.button).x, centre(*s.button).y);
        EXPECT_EQ(physical(CabModuleBase::kCabinetTag, 0, 0, -1).asInt(), s.to);
        EXPECT_EQ(model->text(), s.model);
    }
    shows(1, "2x12", "Brit 60s (On Axis)");

    // A change from outside shows on the tick that sees its flag.
    cabinet = 9;
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(model->text(), "Brit 60s (On Axis)") << "no flag, no refresh";
    engine->setParameterFlag(kAddress, CabModuleBase::kCabinetTag);
    if (!engine->isParameterFlagSet(kAddress, CabModuleBase::kCabinetTag))
        engine->rollParameterFlagSets();
    ASSERT_TRUE(engine->isParameterFlagSet(kAddress, CabModuleBase::kCabinetTag));
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    shows(5, "4x10", "Bass-WR (Horn)");
}

// Each new cabinet is an undo step of its own: the undo takes back the
// cabinet alone, not the Air turned before it, and the redo brings it back;
// a click at the end of the table, which changes nothing, leaves no step.
TEST_F(AmpPanelsTest, EachNewCabinetIsAnUndoStepOfItsOwn)
{
    const panelstest::TestUndoStore undo(*engine, temp.path());
    auto* p = groupPanel<CabModuleGroup>(BParFX::kCabinet, CabModuleGroup::className(), CabModuleBase::kFormId);
    ASSERT_NE(p, nullptr);
    groupSlot(0)->cabinet.cabinetType = 9;
    engine->startUndoHistory(kAddress);
    auto* air = child<ComboKnob>(*p, CabModuleBase::kAirKnob);
    ASSERT_NE(air, nullptr);
    KnobEvent typed;
    typed.knob = air;
    typed.kind = KnobEvent::kTypedText;
    typed.text = "50";
    typed.final = true;
    p->applyControlValue(typed);
    const float airTyped = groupSlot(0)->cabinet.air;
    for (int32_t i = 0; i < 2; ++i)
        p->onControlEvent(CabModuleBase::kRaiseButton, QV::QGL::kValueChangedEvent, 0);
    ASSERT_EQ(groupSlot(0)->cabinet.cabinetType, 10);
    const auto history = [&](int32_t steps) {
        const bool stepped = engine->stepUndoHistory(kAddress, steps);
        tone = engine->rack().program(kAddress);
        return stepped && groupSlot(0);
    };
    ASSERT_TRUE(history(-1));
    EXPECT_EQ(groupSlot(0)->cabinet.cabinetType, 9) << "the cabinet is taken back";
    EXPECT_FLOAT_EQ(groupSlot(0)->cabinet.air, airTyped) << "the Air stays";
    ASSERT_TRUE(history(1));
    EXPECT_EQ(groupSlot(0)->cabinet.cabinetType, 10) << "the redo brings the cabinet back";
    ASSERT_TRUE(history(-1));
    ASSERT_TRUE(history(-1)) << "the Air";
    EXPECT_FALSE(history(-1)) << "the click at the end left no step";
}

TEST_F(AmpPanelsTest, ARotatorSpeedDragReachesTheBlockRefreshesOnReleaseAndIsOneUndoStep)
{
    const panelstest::TestUndoStore undo(*engine, temp.path());
    // Low in the host: the drag goes up.
    auto* p = groupPanel<RotModuleGroup>(BParFX::kRotator, RotModuleGroup::className(), RotModuleBase::kFormId, 250);
    ASSERT_NE(p, nullptr);
    tone->unsavedChanges = false;
    engine->startUndoHistory(kAddress);
    auto* speed = child<ComboKnob>(*p, RotModuleBase::kSpeedKnob);
    auto* balance = child<ComboKnob>(*p, RotModuleBase::kBalanceKnob);
    ASSERT_TRUE(speed && balance);
    const auto speedOf = [&] {
        return GetEngineParameter(*engine, kAddress, 76, BParValueRequest::kNormalised, 0, 0, -1).asFloat();
    };
    const float before = speedOf();
    EXPECT_NEAR(speed->knobValue(), before, 1e-3);
    // The balance changes behind the panel's back.
    groupSlot(0)->rotator.balance = groupSlot(0)->rotator.balance > 0.5f ? 0.1f : 0.9f;
    const float balanceShown = balance->knobValue();

    // The speed is slow or fast: the block takes the half the knob is in,
    // the knob keeps its own position while it turns.
    ASSERT_EQ(before, 0.0f);
    const QV::UIA::Point at = centre(dial(*speed));
    press(at, QV::UIA::kMousePress);
    for (int32_t dy : {40, 80, 120}) {
        qgl_test::moveTo(*manager, at.x, at.y - dy);
        EXPECT_EQ(speedOf(), speed->knobValue() > 0.5f ? 1.0f : 0.0f) << "each move reaches the block";
        EXPECT_FALSE(tone->unsavedChanges) << "not before the gesture ends";
        EXPECT_EQ(balance->knobValue(), balanceShown) << "no refresh while the knob turns";
    }
    ASSERT_EQ(speedOf(), 1.0f) << "the drag turned the knob past the middle";
    EXPECT_LT(speed->knobValue(), 1.0f);
    press({at.x, at.y - 120}, QV::UIA::kMouseRelease);
    EXPECT_TRUE(tone->unsavedChanges) << "the gesture's end marks the instrument changed";
    EXPECT_EQ(speed->knobValue(), 1.0f) << "the release shows the engine's speed";
    EXPECT_NE(balance->knobValue(), balanceShown) << "the release refreshes every control";
    EXPECT_FALSE(p->onControlEvent(RotModuleBase::kBalanceKnob, QV::QGL::kValueChangedEvent, 0))
        << "the rotator consumes no event";

    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    tone = engine->rack().program(kAddress);
    EXPECT_NEAR(speedOf(), before, 1e-3);
    p->refresh();
    EXPECT_NEAR(speed->knobValue(), before, 1e-3);
    EXPECT_FALSE(engine->stepUndoHistory(kAddress, -1)) << "the drag made one step";
}

// The words a knob shows for its ends, typed into its value field: the
// rotator's speed takes "fast" and "slow" back, the lo-fi's bits and sample
// rate take "off" as their top (no reduction) and a rate in "kHz", the bus
// compressor's first release and ratio steps and the stereo spread's "mono"
// are taken, a number beyond the compressor threshold's range sets its end,
// as one below the equaliser's LF Frq range (from 40 Hz) sets its start,
// and a word of no knob is refused. Each typed value is read back from the
// block and shown.
TEST_F(AmpPanelsTest, TheWordsAKnobShowsCanBeTypedIntoIt)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kRotator, 0, -1));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 1, BParFX::kLoFi, 0, -1));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 2, BParFX::kSSLGBusComp, 0, -1));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 3, BParFX::kStereoSpread, 0, -1));
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 4, BParFX::kCompressor, 0, -1));
    auto* rotator = panel<RotModuleGroup>(RotModuleGroup::className(), RotModuleBase::kFormId, 0, 0);
    auto* lofi = panel<LoFiModuleGroup>(LoFiModuleGroup::className(), LoFiModuleBase::kFormId, 1, 0, 90);
    auto* busComp = panel<SSLGBusCompModuleGroup>(SSLGBusCompModuleGroup::className(),
                                                  SSLGBusCompModuleBase::kFormId, 2, 0, 180);
    auto* stereo = panel<StSprModuleGroup>(StSprModuleGroup::className(), StSprModuleBase::kFormId, 3, 0, 270);
    auto* comp = panel<CompModuleGroup>(CompModuleGroup::className(), CompModuleBase::kFormId, 4, 0, 360);
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 5, BParFX::kSSLGEQ, 0, -1));
    auto* geq = panel<SSLGEQModuleGroup>(SSLGEQModuleGroup::className(), SSLGEQModuleBase::kFormId, 5, 0, 450);
    ASSERT_TRUE(rotator && lofi && busComp && stereo && comp && geq);
    constexpr int32_t kGEqLfFreqKnob = 32;
    struct Case {
        QV::QGL::Form* panel;
        int32_t knob;
        int32_t slot;
        int32_t tag;
        const char* typed;
        float position;
        const char* shown;
    };
    const Case cases[] = {
        {rotator, RotModuleBase::kSpeedKnob, 0, 76, "fast", 1.0f, "fast"},
        {rotator, RotModuleBase::kSpeedKnob, 0, 76, "slow", 0.0f, "slow"},
        {rotator, RotModuleBase::kSpeedKnob, 0, 76, "fast", 1.0f, "fast"},
        {rotator, RotModuleBase::kSpeedKnob, 0, 76, "stop", 1.0f, "fast"},
        {lofi, LoFiModuleBase::kBitsKnob, 1, 133, "8", 0.5f, "8.0"},
        {lofi, LoFiModuleBase::kBitsKnob, 1, 133, "off", 1.0f, "off"},
        {lofi, LoFiModuleBase::kSampleRateKnob, 1, 134, "2k", -1.0f, nullptr},
        {lofi, LoFiModuleBase::kSampleRateKnob, 1, 134, "off", 1.0f, "off"},
        {lofi, LoFiModuleBase::kSampleRateKnob, 1, 134, "11 kHz", -1.0f, "11.0k"},
        {busComp, SSLGBusCompModuleBase::kReleaseKnob, 2, 186, "100", 0.0f, "100"},
        {busComp, SSLGBusCompModuleBase::kRatioKnob, 2, 187, "1.5", 0.0f, "1.5"},
        {stereo, StSprModuleBase::kSpreadKnob, 3, 139, "mono", -1.0f, "mono"},
        {comp, CompModuleBase::kThresholdKnob, 4, 148, "999", 1.0f, "-3.0"},
        {geq, kGEqLfFreqKnob, 5, 172, "100", -1.0f, "100.0"},
        {geq, kGEqLfFreqKnob, 5, 172, "10", 0.0f, "40.0"},
        {geq, kGEqLfFreqKnob, 5, 172, "1k", 1.0f, "600.0"},
        {geq, kGEqLfFreqKnob, 5, 172, "40", 0.0f, "40.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* knob = child<ComboKnob>(*c.panel, c.knob);
        ASSERT_TRUE(knob && knob->subForm() && knob->subForm()->valueField());
        const float before =
            GetEngineParameter(*engine, kAddress, c.tag, BParValueRequest::kNormalised, c.slot, 0, -1).asFloat();
        knob->subForm()->valueField()->setTextString(c.typed);
        knob->subForm()->onControlEvent(ComboKnobSubForm::kValueText, QV::QGL::kValueChangedEvent, 0);
        const float now =
            GetEngineParameter(*engine, kAddress, c.tag, BParValueRequest::kNormalised, c.slot, 0, -1).asFloat();
        if (c.position >= 0.0f)
            EXPECT_NEAR(now, c.position, 1e-4);
        else
            EXPECT_LT(now, before) << "a number is taken as before";
        if (c.shown) {
            const std::string shown = knob->valueText();
            EXPECT_EQ(shown.substr(shown.find_first_not_of(' ')), c.shown);
        }
    }
}

TEST_F(AmpPanelsTest, TheRotatorAndCabinetFadersTakeThePicturesOfTheSendColumnAndTheOutputSection)
{
    struct Case {
        int32_t column;
        int32_t rotator;
        int32_t cabinetTreble;
        int32_t cabinetBass;
    };
    const auto pictureOf = [](QV::QGL::Form& form, int32_t id) {
        auto* fader = dynamic_cast<ComboFader*>(form.findControl(id));
        return fader && fader->subForm() && fader->subForm()->fader() ? fader->subForm()->fader()->pictureId() : -1;
    };
    int32_t top = 0;
    for (const Case& c : {Case{0, 983, 0x410, 0x3DA}, Case{2, 984, 0x411, 0x3DB}, Case{kInsertColumn, 0, 0, 0}}) {
        SCOPED_TRACE(c.column);
        auto* rot = panel<RotModuleInst>(RotModuleInst::className(), RotModuleBase::kFormId, 0, c.column, top);
        auto* cab = panel<CabModuleInst>(CabModuleInst::className(), CabModuleBase::kFormId, 0, c.column, top + 90);
        top += 180;
        ASSERT_TRUE(rot && cab);
        EXPECT_EQ(pictureOf(*rot, RotModuleBase::kTrebleAccelerationFader), c.rotator);
        EXPECT_EQ(pictureOf(*rot, RotModuleBase::kBassAccelerationFader), c.rotator);
        EXPECT_EQ(pictureOf(*cab, CabModuleBase::kTrebleFader), c.cabinetTreble);
        EXPECT_EQ(pictureOf(*cab, CabModuleBase::kBassFader), c.cabinetBass);
    }
}

} // namespace fxampstest
