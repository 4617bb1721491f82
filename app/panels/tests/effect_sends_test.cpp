// The send effect panels on a real instrument: each of the six in the
// instrument's send slots (the return knob with its destination menu) and
// in a bus column (the dry and wet faders), their knobs reaching the block,
// the tempo-sync companions, and the edit view making them for a send slot
// and a bus slot; removal from a send slot through the edit view, undone;
// and what they play in the instrument's insert chain on an offline engine.
#include "effect_panels_support.h"
#include "inst_edit_support.h"

#include "app/panels/effect_sends.h"
#include "app/panels/inst_edit.h"

#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/toolkit/selector_control.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "engine/files/undo_store.h"
#include "engine/instrument/instrument.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/settings/preferences.h"

#include "testsupport/path_test_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// A named namespace: the unity build joins this file with the other panel
// tests, whose helpers have the same names.
namespace fxsendstest {

using editviewtest::EditViewTest;

int32_t faderPicture(ComboFader* fader)
{
    ComboFaderSubFormBase* inner = fader ? fader->subForm() : nullptr;
    return inner && inner->fader() ? inner->fader()->pictureId() : -100;
}

// One row per send panel: its class, form and type, a knob with its tag,
// the knob's tempo-sync companion (0 none) and the form's edge labels.
struct SendCase {
    const char* className;
    int32_t formId;
    int32_t type;
    int32_t knob;
    int32_t tag;
    int32_t secondary;
    FxEdges edges;
};

const SendCase kSends[] = {
    {ChorusModule::className(), ChorusModule::kFormId, BParFX::kChorus, ChorusModule::kSpeedKnob, 251, 489, {10, 13}},
    {FlangerModule::className(), FlangerModule::kFormId, BParFX::kFlanger, FlangerModule::kSpeedKnob, 256, 490,
     {23, 21}},
    {PhaserModule::className(), PhaserModule::kFormId, BParFX::kPhaser, PhaserModule::kSpeedKnob, 263, 491, {23, 21}},
    {DelayModule::className(), DelayModule::kFormId, BParFX::kDelay, DelayModule::kTimeKnob, 279, 492, {10, 13}},
    {ReverbModule::className(), ReverbModule::kFormId, BParFX::kReverb, ReverbModule::kSizeKnob, 273, 0, {23, 21}},
    {GainerModule::className(), GainerModule::kFormId, BParFX::kGainer, GainerModule::kGainKnob, 268, 0, {23, 21}},
};

class EffectSendsTest : public fxpanelstest::EffectPanelsTest {
protected:
    static constexpr int32_t kSendColumn = 0;
    static constexpr int32_t kBusColumn = InstEditModule::kFirstBusColumn;

    float normalised(int32_t tag, int32_t chain)
    {
        return GetEngineParameter(*engine, kAddress, tag, BParValueRequest::kNormalised, 0, -1, chain).asFloat();
    }
};

TEST_F(EffectSendsTest, EachSendPanelShowsItsReturnKnobInTheSendSlotsAndItsFadersInABus)
{
    for (const SendCase& c : kSends) {
        SCOPED_TRACE(c.className);
        engine->setFxSlotEffectType(kAddress, 0, c.type);
        ASSERT_TRUE(engine->setBusEffectType(kAddress, 0, c.type, 0, 0));
        ASSERT_EQ(tone->sendBlocks.slot(0)->type, c.type);
        auto* send = panel<SendEffectModule>(c.className, c.formId, 0, kSendColumn);
        auto* bus = panel<SendEffectModule>(c.className, c.formId, 0, kBusColumn, 120);
        ASSERT_NE(send, nullptr);
        ASSERT_NE(bus, nullptr);
        bus->host()->setFollowSelectedBus(true);
        bus->refresh();

        EXPECT_EQ(send->groupIndex(), -1);
        EXPECT_EQ(send->chainParameterBlock(), tone->sendBlocks.slot(0));
        EXPECT_EQ(bus->chainParameterBlock(), tone->buses[0].effectBlocks.slot(0));
        EXPECT_EQ(send->presetKind(), 1);
        EXPECT_EQ(bus->presetKind(), 0);

        // The send slot: the return knob only; its faders carry the send
        // slots' pictures.
        ASSERT_NE(send->returnKnob(), nullptr);
        ASSERT_NE(send->dryFader(), nullptr);
        ASSERT_NE(send->wetFader(), nullptr);
        EXPECT_TRUE(send->returnKnob()->isVisible());
        EXPECT_FALSE(send->dryFader()->isVisible());
        EXPECT_FALSE(send->wetFader()->isVisible());
        EXPECT_EQ(faderPicture(send->dryFader()), SendEffectModule::kDryFaderPicture);
        EXPECT_EQ(faderPicture(send->wetFader()), SendEffectModule::kWetFaderPicture);
        // A bus: the faders only, with the form's pictures.
        EXPECT_FALSE(bus->returnKnob()->isVisible());
        EXPECT_TRUE(bus->dryFader()->isVisible());
        EXPECT_TRUE(bus->wetFader()->isVisible());
        EXPECT_LT(faderPicture(bus->dryFader()), SendEffectModule::kDryFaderPicture);
        EXPECT_EQ(bus->wetFader()->parameterTag(), 244);
        EXPECT_EQ(bus->dryFader()->parameterTag(), 246);

        // The edges become the frame controls; Mod takes no flag here.
        ASSERT_NE(send->frameControl(0), nullptr);
        ASSERT_NE(send->frameControl(1), nullptr);
        EXPECT_EQ(send->frameControl(0)->id(), c.edges.first);
        EXPECT_EQ(send->frameControl(1)->id(), c.edges.second);
        auto* mod = fxpanelstest::child<QV::QGL::SwitchControl>(*send, EffectBaseModule::kModSwitch);
        ASSERT_NE(mod, nullptr);
        EXPECT_FALSE(mod->isEnabled());
        EXPECT_EQ(mod->text(), "") << "no caption where no flag is taken";

        // The knob: its tags from the form's table, and its edit reaches
        // the send slot's block, not the bus's.
        auto* knob = fxpanelstest::child<ComboKnob>(*send, c.knob);
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->parameterTag(), c.tag);
        EXPECT_EQ(knob->secondaryTag(), c.secondary);
        const float busBefore = normalised(c.tag, kBusColumn);
        knob->setValue(0.25f);
        fxpanelstest::Release r(knob, true);
        EXPECT_TRUE(send->onControlEvent(c.knob, QV::QGL::kValueChangedEvent, r.data()));
        EXPECT_NEAR(normalised(c.tag, kSendColumn), 0.25f, 5e-3);
        EXPECT_FLOAT_EQ(normalised(c.tag, kBusColumn), busBefore);
        // The bus panel's wet fader writes the bus block's return level.
        bus->wetFader()->setValue(0.4f);
        fxpanelstest::Release f(bus->wetFader(), true);
        bus->onControlEvent(SendEffectModule::kWetFader, QV::QGL::kValueChangedEvent, f.data());
        EXPECT_NEAR(normalised(244, kBusColumn), 0.4f, 5e-3);
        host->removeControl(send->host()->id());
        host->removeControl(bus->host()->id());
    }
}

TEST_F(EffectSendsTest, TheReturnKnobShowsTheEnginesDestinationAPickIsAnUndoStepAndTheCaptionLetters)
{
    engine->setFxSlotEffectType(kAddress, 1, BParFX::kDelay);
    auto* p = panel<DelayModule>(DelayModule::className(), DelayModule::kFormId, 1, kSendColumn);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->returnKnob(), nullptr);
    ComboKnobSubForm* inner = p->returnKnob()->subForm();
    ASSERT_NE(inner, nullptr);
    // "<instrument>", then aux 1 to 4.
    for (int32_t destination : {2, -1, 0}) {
        const BParValue v = BParValue::ofInt(destination);
        SetEngineParameter(*engine, kAddress, SendEffectModule::kReturnDestinationTag, BParValueRequest::kPhysical, &v,
                           1, -1, kSendColumn, false, false, true);
        p->refresh();
        EXPECT_EQ(inner->unitMenu().selectedId(), destination);
    }
    // A destination picked from the menu is an edit of the instrument: it
    // marks it unsaved and is an undo step of its own.
    {
        const panelstest::TestUndoStore undo(*engine, temp.path());
        engine->startUndoHistory(kAddress);
        tone->unsavedChanges = false;
        ControlNotice pick;
        pick.sender = p->returnKnob();
        pick.kind = ControlNotice::kUnitChanged;
        pick.unit = 2;
        p->onControlEvent(p->returnKnob()->id(), QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&pick));
        const auto destination = [&] {
            return GetEngineParameter(*engine, kAddress, SendEffectModule::kReturnDestinationTag,
                                      BParValueRequest::kPhysical, 1, -1, kSendColumn)
                .asInt();
        };
        EXPECT_EQ(destination(), 2);
        EXPECT_TRUE(tone->unsavedChanges) << "quitting asks first";
        ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1)) << "the pick made a step";
        tone = engine->rack().program(kAddress);
        EXPECT_EQ(destination(), 0);
        p = panel<DelayModule>(DelayModule::className(), DelayModule::kFormId, 1, kSendColumn);
        ASSERT_NE(p, nullptr);
    }
    const auto caption = [&](int32_t id) {
        auto* knob = fxpanelstest::child<ComboKnob>(*p, id);
        return knob && knob->subForm() && knob->subForm()->unitButton() ? knob->subForm()->unitButton()->text()
                                                                         : std::string("?");
    };
    EXPECT_EQ(caption(DelayModule::kTimeKnob), "ms");
    EXPECT_EQ(caption(DelayModule::kFeedbackKnob), "%");
}

// The delay's Time knob shows milliseconds: a time typed in seconds is a
// second, in milliseconds or with the "k" it shows it is as typed.
TEST_F(EffectSendsTest, TheDelayTimeTakesSecondsTypedIntoIt)
{
    engine->setFxSlotEffectType(kAddress, 1, BParFX::kDelay);
    auto* p = panel<DelayModule>(DelayModule::className(), DelayModule::kFormId, 1, kSendColumn);
    ASSERT_NE(p, nullptr);
    auto* knob = fxpanelstest::child<ComboKnob>(*p, DelayModule::kTimeKnob);
    ASSERT_TRUE(knob && knob->subForm() && knob->subForm()->valueField());
    const struct {
        const char* typed;
        float milliseconds;
        const char* shown;
    } cases[] = {{"1 s", 1000.0f, "1.0k"}, {"250 ms", 250.0f, "250.0"}, {"0,5s", 500.0f, "500.0"},
                 {"1.5k", 1500.0f, "1.5k"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        knob->subForm()->valueField()->setTextString(c.typed);
        knob->subForm()->onControlEvent(ComboKnobSubForm::kValueText, QV::QGL::kValueChangedEvent, 0);
        EXPECT_NEAR(GetEngineParameter(*engine, kAddress, 279, BParValueRequest::kPhysical, 1, -1, kSendColumn)
                        .asFloat(),
                    c.milliseconds, c.milliseconds * 1e-3f);
        const std::string shown = knob->valueText();
        EXPECT_EQ(shown.substr(shown.find_first_not_of(' ')), c.shown);
    }
}

TEST_F(EffectSendsTest, AHostAutomatedBypassFlipsTheOutputSectionsButtonOnTheNextTick)
{
    // The output section: the control poll passes its switches over, so
    // the button follows the engine by the base's own bypass poll.
    engine->rack().outputs.strips[3].numChannels = 2;
    BParFX& fx = engine->rack().outputs.strips[3].effects[2];
    fx.type = BParFX::kChorus;
    engine->guiState.selectedOutputInsert = 0x0302;
    auto* p = panel<ChorusModule>(ChorusModule::className(), ChorusModule::kFormId, 0, InstEditModule::kOutputColumn);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->instrumentAddress(), 8195);
    auto* bypass = fxpanelstest::child<QV::QGL::SwitchControl>(*p, EffectBaseModule::kBypassSwitch);
    ASSERT_NE(bypass, nullptr);
    ASSERT_EQ(bypass->value(), 0);
    // The output section's faders carry its pictures.
    EXPECT_EQ(faderPicture(p->dryFader()), SendEffectModule::kDryFaderPicture + 1);
    EXPECT_EQ(faderPicture(p->wetFader()), SendEffectModule::kWetFaderPicture + 1);

    fx.bypass = true;
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(bypass->value(), 0) << "no flag, no refresh";
    engine->setParameterFlag(8195, 487);
    p->handleEvent(QV::QGL::kTimerTickEvent, 0);
    EXPECT_EQ(bypass->value(), 1);
    engine->rollParameterFlagSets();
    engine->rollParameterFlagSets();
    fx.bypass = false;
    fx.type = 0;
    engine->rack().outputs.strips[3].numChannels = 0;
    engine->guiState.selectedOutputInsert = -1;
}

TEST_F(EditViewTest, TheSendSlotShowsTheChorusReturnKnobAndABusItsFaders)
{
    program->editor.sfxVisible = true;
    program->storedEditor.sendEffectIdx = 0;
    program->storedEditor.sendEffectEdited = true;
    effect(program->sendBlocks, 0, BParFX::kChorus);
    program->editor.busesVisible = true;
    program->storedEditor.selectedBus = 2;
    program->editor.busEffectIdx = 1;
    program->editor.busEffectEdited = true;
    effect(program->buses[2].effectBlocks, 1, BParFX::kChorus);
    rebuild();

    auto* send = dynamic_cast<ChorusModule*>(view->sendEffectPanel() ? view->sendEffectPanel()->panel() : nullptr);
    ASSERT_NE(send, nullptr) << "the program registers the chorus panel";
    EXPECT_EQ(view->sendEffectPanel()->formId(), ChorusModule::kFormId);
    EXPECT_EQ(send->column(), 0);
    EXPECT_EQ(send->presetKind(), 1);
    ASSERT_NE(send->returnKnob(), nullptr);
    EXPECT_TRUE(send->returnKnob()->isVisible());
    EXPECT_FALSE(send->wetFader()->isVisible());
    EXPECT_EQ(send->backgroundColour(), InstEditModule::kLookColours[InstEditModule::kInstrumentLook]);

    auto* bus = dynamic_cast<ChorusModule*>(view->busEffectPanel() ? view->busEffectPanel()->panel() : nullptr);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->column(), InstEditModule::kFirstBusColumn + 2);
    EXPECT_EQ(bus->chainParameterBlock(), program->buses[2].effectBlocks.slot(1));
    EXPECT_EQ(bus->presetKind(), 0);
    EXPECT_FALSE(bus->returnKnob()->isVisible());
    EXPECT_TRUE(bus->dryFader()->isVisible());
    EXPECT_TRUE(bus->wetFader()->isVisible());
}

TEST_F(EditViewTest, RemovingASendRecordsOneStepAndOneNoticeAndUndoBringsThePanelBack)
{
    zt::TempDir undoDir;
    panelstest::TestUndoStore undo(*engine, undoDir.path());
    const BUndoStore& store = undo.store();
    program->editor.sfxVisible = true;
    program->storedEditor.sendEffectIdx = 0;
    program->storedEditor.sendEffectEdited = true;
    engine->setFxSlotEffectType(kAddress, 0, BParFX::kChorus);
    engine->startUndoHistory(kAddress);
    rebuild();
    auto* send = dynamic_cast<ChorusModule*>(view->sendEffectPanel() ? view->sendEffectPanel()->panel() : nullptr);
    ASSERT_NE(send, nullptr);

    EditContext& context = manager->editContext();
    context.deliverPending(true);
    send->removeModule();
    BParFX* slot = program->sendBlocks.slot(0);
    EXPECT_TRUE(!slot || slot->type == 0);
    ASSERT_EQ(store.undoStepCount(kAddress), 1);
    EXPECT_EQ(store.undoStep(kAddress, 0)->kind, EffectBaseModule::kRemoveSendReason);
    EXPECT_EQ(context.pendingCount(), 1u);
    EXPECT_TRUE(context.hasPending({kAddress, 0}));
    // The notice reaches the edit view's owner, which drops the panel.
    context.deliverPending(true);
    EXPECT_EQ(view->sendEffectPanel(), nullptr);

    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    program = engine->rack().program(kAddress);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(program->sendBlocks.slot(0), nullptr);
    EXPECT_EQ(program->sendBlocks.slot(0)->type, BParFX::kChorus);
    rebuild();
    auto* back = dynamic_cast<ChorusModule*>(view->sendEffectPanel() ? view->sendEffectPanel()->panel() : nullptr);
    ASSERT_NE(back, nullptr) << "the view makes the chorus panel again";
    EXPECT_EQ(back->chainParameterBlock(), program->sendBlocks.slot(0));
}

// The effect panels on an engine that renders as an offline host drives it.
class SendEffectSoundTest : public fxpanelstest::EffectSoundTest {};

// Put into the instrument's insert chain of a playing instrument, each of
// the six plays the note itself through its Dry fader (0 dB): with the wet
// fader down only the dry sound is left, as loud as without the effect.
TEST_F(SendEffectSoundTest, EachSendEffectInTheInsertChainPlaysTheDrySound)
{
    play("synth 0.5 sine 440 vol 0.5");
    const std::vector<float> plain = levels();
    const float reference = loudest(plain, 10, 40);
    ASSERT_GT(reference, 0.1f);
    for (const SendCase& c : kSends) {
        SCOPED_TRACE(c.className);
        ASSERT_TRUE(played->setInstrumentEffectType(kAddress, 0, c.type, 0));
        auto* p = panel<SendEffectModule>(c.className, c.formId, 0, kInsertColumn);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->wetFader(), nullptr);
        ASSERT_TRUE(p->wetFader()->isVisible());
        p->wetFader()->setValue(0.0f);
        fxpanelstest::Release f(p->wetFader(), true);
        p->onControlEvent(SendEffectModule::kWetFader, QV::QGL::kValueChangedEvent, f.data());
        levels(); // the wet tail of the effect before
        const std::vector<float> dry = levels();
        EXPECT_NEAR(loudest(dry, 10, 40), reference, reference * 0.02f);
        destroy(p->host()->id());
    }
}

// A delay in the insert chain: the note, then its echo where the Time knob
// says; with no feedback the echo is gone (the delay feeds its line through
// the feedback), and the bypass leaves the note alone. In an output strip
// too the note sounds before its echo.
TEST_F(SendEffectSoundTest, TheDelaysTimeKnobPlacesTheEchoAndTheBypassTakesItAway)
{
    play("synth 0.01 sine 1000 vol 0.5 pad 0 0.5");
    ASSERT_TRUE(played->setInstrumentEffectType(kAddress, 0, BParFX::kDelay, 0));
    auto* p = panel<DelayModule>(DelayModule::className(), DelayModule::kFormId, 0, kInsertColumn);
    ASSERT_NE(p, nullptr);
    const auto type = [&](int32_t id, const char* text) {
        auto* knob = fxpanelstest::child<ComboKnob>(*p, id);
        ASSERT_TRUE(knob && knob->subForm() && knob->subForm()->valueField());
        knob->subForm()->valueField()->setTextString(text);
        knob->subForm()->onControlEvent(ComboKnobSubForm::kValueText, QV::QGL::kValueChangedEvent, 0);
    };
    // The first 5 ms window after the note's own that sounds.
    const auto echoAt = [&](const std::vector<float>& l) {
        for (std::size_t w = 4; w < l.size(); ++w)
            if (l[w] > 0.02f)
                return int32_t(w * 5);
        return -1;
    };
    type(DelayModule::kFeedbackKnob, "0");
    levels();
    for (const auto& [typed, ms] : {std::pair{"100", 100}, std::pair{"250", 250}}) {
        SCOPED_TRACE(typed);
        type(DelayModule::kFeedbackKnob, "40");
        type(DelayModule::kTimeKnob, typed);
        const std::vector<float> l = levels();
        EXPECT_GT(l[0], 0.1f) << "the note itself";
        EXPECT_EQ(echoAt(l), ms);
        type(DelayModule::kFeedbackKnob, "0");
        levels(); // the echoes die away
        EXPECT_EQ(echoAt(levels()), -1);
    }
    type(DelayModule::kFeedbackKnob, "40");
    levels();
    auto* bypass = fxpanelstest::child<QV::QGL::SwitchControl>(*p, EffectBaseModule::kBypassSwitch);
    ASSERT_NE(bypass, nullptr);
    bypass->setValue(1);
    p->onControlEvent(EffectBaseModule::kBypassSwitch, QV::QGL::kValueChangedEvent, 0);
    levels();
    const std::vector<float> bypassed = levels();
    EXPECT_GT(bypassed[0], 0.1f);
    EXPECT_EQ(echoAt(bypassed), -1);

    // The same delay in the rack's output strip plays the note and its echo.
    played->setOutputEffectType(0, 0, BParFX::kDelay, 0);
    levels();
    const std::vector<float> strip = levels();
    EXPECT_GT(strip[0], 0.1f) << "the note itself";
    EXPECT_EQ(echoAt(strip), 500);
}


} // namespace fxsendstest
