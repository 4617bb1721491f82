// The effect panels on a real instrument: a knob gesture that reaches the
// effect's block and makes one undo step, the group and instrument variants
// addressing their own slots, the common buttons, removal, and the edit
// view making the registered panel for a group insert effect.
#include "effect_panels_support.h"
#include "inst_edit_support.h"

#include "app/panels/effect_panels.h"
#include "app/panels/inst_edit.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/combo_knob.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/window_events.h"

#include "engine/parameters/get_engine_parameter.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/settings/preferences.h"

#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"
#include "ui/toolkit/popup_menu.h"

#include <filesystem>

namespace fxpanelstest {

using editviewtest::EditViewTest;

// Plays one knob gesture as three notices, two presses and a release. The panel writes the engine
// on all three, but the unsaved mark and the undo step come with the release alone.
TEST_F(EffectPanelsTest, ADriveKnobGestureReachesTheGroupBlockAndOneUndoStepRestoresIt)
{
    panelstest::TestUndoStore undo(*engine, temp.path());
    // The effect is placed before the history starts, so its placing is not a step. Otherwise the
    // second step back at the end could succeed and the count of one would not hold.
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kDistortion, 0, -1));
    // The loop compares this flag with final, so it has to be false before the first notice,
    // whatever placing the effect did to it.
    tone->unsavedChanges = false;
    engine->startUndoHistory(kAddress);
    auto* p = panel<DistModuleGroup>(DistModuleGroup::className(), DistModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    auto* knob = child<ComboKnob>(*p, DistModuleBase::kDriveKnob);
    ASSERT_NE(knob, nullptr);
    ASSERT_EQ(knob->parameterTag(), 65);
    const float before = drive(0, 0, -1);
    EXPECT_NEAR(knob->knobValue(), before, 1e-3) << "the refresh shows the block";
    // Two mid-gesture values, then the released one. After 0.6 and 0.7 the flag must still be
    // false; after 0.8 it must be true.
    for (const auto& [value, final] : {std::pair{0.6f, false}, std::pair{0.7f, false}, std::pair{0.8f, true}}) {
        knob->setValue(value);
        // The notice points into r's own mouse data, so r has to live until the panel's handler
        // returns.
        Release r(knob, final);
        p->onControlEvent(DistModuleBase::kDriveKnob, QV::QGL::kValueChangedEvent, r.data());
        // The block keeps the drive in the normalised 0 to 1 scale, so the field and the
        // normalised reading of parameter 65 agree without conversion.
        EXPECT_NEAR(groupSlot(0)->distortion.drive, drive(0, 0, -1), 1e-6);
        EXPECT_NEAR(drive(0, 0, -1), value, 5e-3);
        EXPECT_EQ(tone->unsavedChanges, final) << "marked at the gesture's end";
    }
    ASSERT_TRUE(engine->stepUndoHistory(kAddress, -1));
    // Stepping back reads the instrument from its snapshot and replaces the old one. The pointer
    // held until now belongs to the replaced instrument and must be fetched again.
    tone = engine->rack().program(kAddress);
    EXPECT_NEAR(drive(0, 0, -1), before, 1e-3);
    // The knob was left at 0.8 by the gesture; the refresh brings the restored drive into it.
    p->refresh();
    EXPECT_NEAR(knob->knobValue(), before, 1e-3);
    EXPECT_FALSE(engine->stepUndoHistory(kAddress, -1)) << "the gesture made one step";
}

TEST_F(EffectPanelsTest, TheGroupAndInstrumentVariantsAddressTheirOwnSlotsAndRemoveTheirEffect)
{
    // The two distortions sit at different slot numbers, 0 in the group and 1 in the insert chain,
    // so a panel that mixed up its chain or its slot would show it.
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kDistortion, 0, -1));
    ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 1, BParFX::kDistortion, 0));
    auto* inGroup = panel<DistModuleGroup>(DistModuleGroup::className(), DistModuleBase::kFormId, 0, 0);
    auto* inInstrument =
        panel<DistModuleInst>(DistModuleInst::className(), DistModuleBase::kFormId, 1, kInsertColumn, 120);
    ASSERT_NE(inGroup, nullptr);
    ASSERT_NE(inInstrument, nullptr);
    EXPECT_EQ(inGroup->groupIndex(), 0);
    // Group -1 stands for no group. The same value goes with the insert column when the
    // instrument's parameters are read below.
    EXPECT_EQ(inInstrument->groupIndex(), -1);
    // Compared by pointer: both slots hold a distortion, so equal contents would not prove that
    // the panel has its own block.
    EXPECT_EQ(inGroup->parameterBlock(), groupSlot(0));
    EXPECT_EQ(inInstrument->parameterBlock(), insertSlot(1));
    EXPECT_EQ(inGroup->presetKind(), 0);
    EXPECT_EQ(inInstrument->presetKind(), 0);

    // The instrument panel's knob writes the insert slot only.
    const float groupDrive = groupSlot(0)->distortion.drive;
    // Both slots answer to parameter tag 65; just the slot, group and chain tell them apart. That
    // is why the group's drive is saved first and compared after the write.
    auto* knob = child<ComboKnob>(*inInstrument, DistModuleBase::kDriveKnob);
    ASSERT_NE(knob, nullptr);
    knob->setValue(0.9f);
    Release r(knob, true);
    inInstrument->onControlEvent(DistModuleBase::kDriveKnob, QV::QGL::kValueChangedEvent, r.data());
    EXPECT_NEAR(drive(1, -1, kInsertColumn), 0.9f, 5e-3);
    EXPECT_FLOAT_EQ(groupSlot(0)->distortion.drive, groupDrive);

    // Bypass: the button writes the block, the refresh follows a change
    // made elsewhere; Mod sets the group slot's flag.
    auto* bypass = child<QV::QGL::SwitchControl>(*inGroup, EffectBaseModule::kBypassSwitch);
    ASSERT_NE(bypass, nullptr);
    bypass->setValue(1);
    // Setting the switch changes the control alone; this event makes the panel write the block.
    // Unlike a knob it needs no notice, so the data is 0 and the state comes from the switch
    // itself.
    inGroup->onControlEvent(EffectBaseModule::kBypassSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(groupSlot(0)->bypass);
    // Written straight into the block, past the panel, so the switch still shows 1 until the
    // refresh.
    groupSlot(0)->bypass = false;
    inGroup->refresh();
    EXPECT_EQ(bypass->value(), 0);
    auto* mod = child<QV::QGL::SwitchControl>(*inGroup, EffectBaseModule::kModSwitch);
    ASSERT_NE(mod, nullptr);
    mod->setValue(1);
    inGroup->onControlEvent(EffectBaseModule::kModSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(groupSlot(0)->routersOpen);
    // The instrument variant hides its Mod button.
    inInstrument->applyScopeLook(inInstrument->lookForScope());
    auto* instMod = inInstrument->Form::findControl(EffectBaseModule::kModSwitch);
    // The button still exists in the form and is merely invisible, so a missing control must fail
    // here and not pass as hidden.
    ASSERT_NE(instMod, nullptr);
    EXPECT_FALSE(instMod->isVisible());

    // Removal empties only the panel's own slot.
    inInstrument->removeModule();
    // An emptied slot may have no block or a block of type 0; both count as empty.
    EXPECT_TRUE(!insertSlot(1) || insertSlot(1)->type == 0);
    ASSERT_NE(groupSlot(0), nullptr);
    EXPECT_EQ(groupSlot(0)->type, BParFX::kDistortion);
    // The panel outlives its effect, which is why it can be called once more below on the slot it
    // has just emptied.
    inGroup->removeModule();
    EXPECT_TRUE(!groupSlot(0) || groupSlot(0)->type == 0);
    // Nothing left to remove: a second call does nothing.
    inGroup->removeModule();
}

TEST_F(EffectPanelsTest, TheSendColumnAnswersPresetKindOneAndABusColumnWithoutFollowHasNoBlock)
{
    ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 0, BParFX::kDistortion, 0));
    // The numbers 0, 0 are the ones the group panels use, but for the instrument class column 0 is
    // the send column. The class decides how a column is read.
    auto* send = panel<DistModuleInst>(DistModuleInst::className(), DistModuleBase::kFormId, 0, 0);
    auto* bus = panel<DistModuleInst>(DistModuleInst::className(), DistModuleBase::kFormId, 0,
                                      InstEditModule::kFirstBusColumn, 120);
    ASSERT_NE(send, nullptr);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(send->presetKind(), 1);
    EXPECT_EQ(bus->presetKind(), 0);
    // Slot 0 of the insert chain holds a distortion, yet the bus panel must not take it for its
    // own. It gets a block once it is told to follow the selected bus, as the send levels test
    // does with setFollowSelectedBus.
    EXPECT_EQ(bus->chainParameterBlock(), nullptr);
    EXPECT_FALSE(bus->showsOwnEffect());
}

TEST_F(EffectPanelsTest, TheModeMenuWritesItsEntryAndModFlagsOnlyTheGroupsModulatedTypes)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kDistortion, 0, -1));
    // The compressor is a neighbour in the same group, there for the Mod check at the end.
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 1, BParFX::kCompressor, 0, -1));
    auto* p = panel<DistModuleGroup>(DistModuleGroup::className(), DistModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    auto* menu = child<ButtonMenuControlWrapper>(*p, DistModuleBase::kModeMenu);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->model().itemCount(), 2);
    menu->model().selectItemById(1);
    p->onControlEvent(DistModuleBase::kModeMenu, QV::QGL::kValueChangedEvent, 0);
    EXPECT_EQ(GetEngineParameter(*engine, kAddress, 433, BParValueRequest::kPhysical, 0, 0, -1).asInt(), 1);
    // Selecting without sending the event leaves the engine at mode 1, so menu and engine differ
    // and the refresh has to put 1 back.
    menu->model().selectItemById(0);
    p->refresh();
    EXPECT_EQ(menu->model().selectedId(), 1) << "the refresh shows the engine's mode";

    // Raised by hand so that the Mod click has something to clear. The click comes from the panel
    // of slot 0, yet slot 1 goes from true to false: the handler reaches beyond its own slot to
    // the group's other insert effects.
    groupSlot(1)->routersOpen = true;
    auto* mod = child<QV::QGL::SwitchControl>(*p, EffectBaseModule::kModSwitch);
    ASSERT_NE(mod, nullptr);
    mod->setValue(1);
    p->onControlEvent(EffectBaseModule::kModSwitch, QV::QGL::kValueChangedEvent, 0);
    EXPECT_TRUE(groupSlot(0)->routersOpen);
    EXPECT_FALSE(groupSlot(1)->routersOpen) << "a compressor takes no modulation";
}

TEST_F(EffectPanelsTest, TheBuildFramesThePanelKeepsTheEdgesAndGivesTheCaptionLetters)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kDistortion, 0, -1));
    ASSERT_TRUE(engine->setInstrumentEffectType(kAddress, 1, BParFX::kDistortion, 0));
    auto* inGroup = panel<DistModuleGroup>(DistModuleGroup::className(), DistModuleBase::kFormId, 0, 0);
    auto* inInstrument =
        panel<DistModuleInst>(DistModuleInst::className(), DistModuleBase::kFormId, 1, kInsertColumn, 120);
    // No output effect is placed by this test; the frame must be built from the column alone.
    auto* inOutput = panel<DistModuleInst>(DistModuleInst::className(), DistModuleBase::kFormId, 0,
                                           InstEditModule::kOutputColumn, 240);
    ASSERT_NE(inGroup, nullptr);
    ASSERT_NE(inInstrument, nullptr);
    ASSERT_NE(inOutput, nullptr);
    // The casts give the list one element type, as the group and instrument panels are different
    // classes.
    for (EffectBaseModule* p : {static_cast<EffectBaseModule*>(inGroup), static_cast<EffectBaseModule*>(inInstrument),
                                static_cast<EffectBaseModule*>(inOutput)}) {
        EXPECT_TRUE(p->hasFrame());
        EXPECT_TRUE(p->isHighlighted());
        ASSERT_NE(p->frameEdge(2), nullptr);
    }
    // The output section's frame reaches 14 pixels further right; its knobs
    // take no modulation drops.
    EXPECT_EQ(inGroup->frameEdge(2)->rect().right, inGroup->width() - 8);
    // The offsets add up to +6, so this edge ends 6 pixels beyond the panel's own width, where the
    // group's ends 8 pixels inside it.
    EXPECT_EQ(inOutput->frameEdge(2)->rect().right, inOutput->width() - 8 + 14);
    EXPECT_EQ(inOutput->frameEdge(1)->rect().height(), 2);
    EXPECT_TRUE(inGroup->acceptsModulation);
    EXPECT_FALSE(inOutput->acceptsModulation);
    // Only the instrument variant keeps the edge labels as frame controls,
    // which the grey look hides.
    EXPECT_EQ(inGroup->frameControl(0), nullptr);
    ASSERT_NE(inInstrument->frameControl(0), nullptr);
    ASSERT_NE(inInstrument->frameControl(1), nullptr);
    EXPECT_EQ(inInstrument->frameControl(0)->id(), 10);
    EXPECT_EQ(inInstrument->frameControl(1)->id(), 13);
    inOutput->applyScopeLook(inOutput->lookForScope());
    ASSERT_NE(inOutput->frameControl(0), nullptr);
    EXPECT_FALSE(inOutput->frameControl(0)->isVisible());

    // A missing knob, sub form or unit button gives "?", so the comparison fails with a readable
    // text instead of following a null pointer.
    const auto caption = [](EffectBaseModule& p, int32_t id) {
        auto* knob = child<ComboKnob>(p, id);
        return knob && knob->subForm() && knob->subForm()->unitButton() ? knob->subForm()->unitButton()->text()
                                                                         : std::string("?");
    };
    EXPECT_EQ(caption(*inGroup, DistModuleBase::kOutputKnob), "dB");
    EXPECT_EQ(caption(*inInstrument, DistModuleBase::kOutputKnob), "dB");
}

TEST_F(EffectPanelsTest, ThePresetMenuFillsOnItsFirstOpeningOnly)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kDistortion, 0, -1));
    auto* p = panel<DistModuleGroup>(DistModuleGroup::className(), DistModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    auto* presets = child<ButtonMenuControlWrapper>(*p, EffectBaseModule::kPresetMenu);
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(presets->model().itemCount(), 0) << "nothing before the first opening";
    EXPECT_TRUE(p->onControlEvent(EffectBaseModule::kPresetMenu, EffectBaseModule::kMenuOpeningEvent, 0));
    // The count depends on the presets found, so it is measured and not fixed. The second opening
    // must leave exactly one more, the marker.
    const int32_t filled = presets->model().itemCount();
    ASSERT_GT(filled, 0);
    // A second opening keeps the menu as it is (a rebuild would drop the
    // marker item).
    presets->model().addItem("marker", nullptr, 9999);
    EXPECT_TRUE(p->onControlEvent(EffectBaseModule::kPresetMenu, EffectBaseModule::kMenuOpeningEvent, 0));
    EXPECT_EQ(presets->model().itemCount(), filled + 1);
    // The same event from another menu is not handled; the filling belongs to the preset menu's
    // id.
    EXPECT_FALSE(p->onControlEvent(DistModuleBase::kModeMenu, EffectBaseModule::kMenuOpeningEvent, 0));
}

// The panel names its folder by words alone ("Effects/Distortion"); the menu
// still finds the presets saved there.
TEST_F(EffectPanelsTest, ThePresetMenuListsTheUserPresetsOfTheEffectsFolder)
{
    ASSERT_TRUE(engine->setGroupEffectType(kAddress, 0, BParFX::kDistortion, 0, -1));
    auto* p = panel<DistModuleGroup>(DistModuleGroup::className(), DistModuleBase::kFormId, 0, 0);
    ASSERT_NE(p, nullptr);
    const std::filesystem::path folder = p->presetFolder(true).toText(false, BPath::kNativeStyle);
    // With an empty path the file below would land in the working directory, so the test stops
    // first.
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder);
    // The file must exist before the first opening, because the menu is not filled again later.
    // One letter is enough content: the listing does not need a readable preset.
    zt::writeFile(folder / "Warm.zqp", std::string("x"));
    auto* presets = child<ButtonMenuControlWrapper>(*p, EffectBaseModule::kPresetMenu);
    ASSERT_NE(presets, nullptr);
    EXPECT_TRUE(p->onControlEvent(EffectBaseModule::kPresetMenu, EffectBaseModule::kMenuOpeningEvent, 0));
    QV::QGL::PopupMenu* users = presets->model().subMenu(1);
    ASSERT_NE(users, nullptr);
    ASSERT_EQ(users->itemCount(), 1);
    // The entry is the file name without its extension, followed by two spaces.
    EXPECT_EQ(users->item(0)->text, "Warm  ");
    // The check above expects exactly one preset, so the folder must not keep this one for a later
    // run.
    std::filesystem::remove_all(folder);
}

TEST_F(EffectPanelsTest, AnOutputSectionPanelShowsTheSelectedOutputEffect)
{
    // Slot 0 given here does not decide what an output panel shows. Its address and index follow
    // the engine's selection, as the changes below prove without the panel being rebuilt.
    auto* p = panel<DistModuleInst>(DistModuleInst::className(), DistModuleBase::kFormId, 0,
                                    InstEditModule::kOutputColumn, 120);
    ASSERT_NE(p, nullptr);
    engine->guiState.selectedOutputInsert = -1;
    EXPECT_EQ(p->instrumentAddress(), -1);
    EXPECT_EQ(p->moduleIndex(), -1);
    EXPECT_EQ(p->parameterBlock(), nullptr);
    p->removeModule(); // nothing selected: nothing happens

    // The high byte is the strip and the low byte the effect: 0x0302 is strip 3, effect 2. The
    // address is 8192 plus the strip, hence 8195.
    engine->guiState.selectedOutputInsert = 0x0302;
    EXPECT_EQ(p->instrumentAddress(), 8195);
    EXPECT_EQ(p->moduleIndex(), 2);
    EXPECT_EQ(p->groupIndex(), -1);
    EXPECT_EQ(p->parameterBlock(), &engine->rack().outputs.strips[3].effects[2]);
    EXPECT_EQ(p->presetKind(), 0);
    // A strip not in use keeps its effect and the selection.
    engine->rack().outputs.strips[3].numChannels = 0;
    // Written directly into the strip's block, so that there is an effect which a wrong removal
    // would clear.
    engine->rack().outputs.strips[3].effects[2].type = BParFX::kDistortion;
    p->removeModule();
    EXPECT_EQ(engine->rack().outputs.strips[3].effects[2].type, BParFX::kDistortion);
    EXPECT_EQ(engine->guiState.selectedOutputInsert, 0x0302);
    // The type set by hand and the selection go back to none before the fixture is torn down.
    engine->rack().outputs.strips[3].effects[2].type = 0;
    engine->guiState.selectedOutputInsert = -1;
}

TEST_F(EditViewTest, AGroupInsertDistortionGetsTheRegisteredPanel)
{
    // The group's own state names the insert effect being edited. It and the effect must be set
    // before rebuild, which makes the panel from them.
    group().fxBeingEdited = true;
    group().idxFXBeingEdited = 0;
    effect(group().insertEffects, 0, BParFX::kDistortion);
    rebuild();
    InstEditSubFormCtrl* host = view->groupEffectPanel();
    ASSERT_NE(host, nullptr);
    // The form id shows that the right layout was chosen, the cast below that the registered class
    // was made for it, and the knob lookup that the form's controls were loaded.
    EXPECT_EQ(host->formId(), DistModuleBase::kFormId);
    auto* panel = dynamic_cast<DistModuleGroup*>(host->panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(panel->Form::findControl(DistModuleBase::kOutputKnob), nullptr);
}

} // namespace fxpanelstest
