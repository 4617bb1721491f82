/*
 * Fills the user interface class registry with the panels, pairing each class name with the
 * function that creates an instance. A class is entered either as a control, with its factory as
 * the second argument, or as a form, with null there and its factory third. A panel embedded in
 * another form often takes two rows, one for the host control and one for the form inside it. The
 * script and filter panels enter their own classes through two calls made in between. Nothing is
 * constructed here; the function only hands over names and factory addresses.
 */
#include "app/panels/panel_classes.h"

#include "app/panels/group_panels.h"
#include "app/panels/inst_bus_panels.h"
#include "app/panels/effect_dynamics.h"
#include "app/panels/effect_panels.h"
#include "app/panels/effect_amps.h"
#include "app/panels/effect_convolution.h"
#include "app/panels/effect_chains.h"
#include "app/panels/filter_panels.h"
#include "app/panels/effect_amps2.h"
#include "app/panels/effect_sends.h"
#include "app/panels/effect_sendlevels_surround.h"
#include "app/panels/effect_updownmix.h"
#include "app/panels/effect_xmt.h"
#include "app/panels/group_source.h"
#include "app/panels/inst_edit.h"
#include "app/panels/start_criteria.h"
#include "app/panels/inst_edit_module.h"
#include "app/panels/inst_header.h"
#include "app/panels/inst_list.h"
#include "app/panels/inst_snapshot.h"
#include "app/panels/inst_table.h"
#include "app/panels/loop_edit_pages.h"
#include "app/panels/modulation_strips.h"
#include "app/panels/modulator_panels.h"
#include "app/panels/map_editor.h"
#include "app/panels/multi.h"
#include "app/panels/multi_controls.h"
#include "app/panels/sample_editor_module.h"
#include "app/panels/script_panels.h"
#include "app/panels/wave_form_form.h"
#include "app/panels/zone_map_form.h"

#include "app/ui_class_registry.h"

// A class that a form refers to by name needs a row here, or in one of the two functions called
// below. className() and create() are static, so a row needs no instance. To add a panel, include
// its header and give it a row of the right kind: a control's create() returns a Control pointer
// and a form's returns a Form pointer, so the two argument positions are not interchangeable.
void registerPanelClasses()
{
    // The bases (InstEditModule, InstHeaderBase, InstHeaderBigBase) and the
    // rack's InstHeaderBaseSFC have no row: no form names them.
    setUiClassFactory(InstEditSubFormCtrl::className(), &InstEditSubFormCtrl::create);
    setUiClassFactory(InstHeaderBigSFC::className(), &InstHeaderBigSFC::create);
    // Entered as a control in spite of its name; the form that goes with the snapshots is
    // InstSnapshotForm, further down.
    setUiClassFactory(InstSnapshotSubForm::className(), &InstSnapshotSubForm::create);
    // The first form row: the null fills the place of the control factory, which this class does
    // not have.
    setUiClassFactory(InstHeaderForm::className(), nullptr, &InstHeaderForm::create);
    setUiClassFactory(InstHeaderSmall::className(), nullptr, &InstHeaderSmall::create);
    setUiClassFactory(InstHeaderBig::className(), nullptr, &InstHeaderBig::create);
    setUiClassFactory(InstContainer::className(), nullptr, &InstContainer::create);
    setUiClassFactory(InstContainerSmall::className(), nullptr, &InstContainerSmall::create);
    // The instrument edit view and its host in the multi view.
    setUiClassFactory(InstEditSubFormControl::className(), &InstEditSubFormControl::create);
    // InstEditSubFormControl just above and InstEditSubFormCtrl at the top of the function are
    // different classes, so neither row repeats the other.
    setUiClassFactory(InstEdit::className(), nullptr, &InstEdit::create);
    // The rack: the multi view with its bars and page lists.
    setUiClassFactory(MultiSubFormControl::className(), &MultiSubFormControl::create);
    // The two bars take four rows in all. These are the host controls; the forms they host have
    // the same names with "Form" added and follow below. Dropping one row of a pair leaves the
    // other without its counterpart.
    setUiClassFactory(MultiControlsEdit::className(), &MultiControlsEdit::create);
    setUiClassFactory(MultiControlsNonEdit::className(), &MultiControlsNonEdit::create);
    setUiClassFactory(InstListSubFormControl::className(), &InstListSubFormControl::create);
    setUiClassFactory(Multi::className(), nullptr, &Multi::create);
    // The forms of the two bars, entered with the form factory. Their registered names are
    // "MultiControlsEditForm" and "MultiControlsNonEditForm", so they do not clash with the host
    // controls above.
    setUiClassFactory(MultiControlsEditForm::className(), nullptr, &MultiControlsEditForm::create);
    setUiClassFactory(MultiControlsNonEditForm::className(), nullptr, &MultiControlsNonEditForm::create);
    // The page list's form; its host, InstListSubFormControl, is entered with the other host
    // controls above.
    setUiClassFactory(InstList::className(), nullptr, &InstList::create);
    // The group panels at the top of the edit view: the group editor with
    // its list, the amplifier and the source panel.
    setUiClassFactory(GroupListSubFormCtrl::className(), &GroupListSubFormCtrl::create);
    setUiClassFactory(GroupEditorModule::className(), nullptr, &GroupEditorModule::create);
    // Pairs with GroupListSubFormCtrl, the control row that opens this block.
    setUiClassFactory(GroupListForm::className(), nullptr, &GroupListForm::create);
    setUiClassFactory(GroupAmpModule::className(), nullptr, &GroupAmpModule::create);
    setUiClassFactory(GroupSourceModule::className(), nullptr, &GroupSourceModule::create);
    setUiClassFactory(InstSnapshotForm::className(), nullptr, &InstSnapshotForm::create);
    setUiClassFactory(InstTableSubFormControl::className(), &InstTableSubFormControl::create);
    // A form, although InstSnapshotSubForm with the same ending is a control. The ending does not
    // tell the kind; the return type of create() does.
    setUiClassFactory(InstTableSubForm::className(), nullptr, &InstTableSubForm::create);
    // The router and the criteria are separate form classes. A further criterion with a panel of
    // its own needs its own row, since the router's row does not cover it.
    setUiClassFactory(StartCritRouterForm::className(), nullptr, &StartCritRouterForm::create);
    setUiClassFactory(StartCriteriaSubForm_Default::className(), nullptr, &StartCriteriaSubForm_Default::create);
    setUiClassFactory(StartCriteriaSubForm_Key::className(), nullptr, &StartCriteriaSubForm_Key::create);
    setUiClassFactory(StartCriteriaSubForm_CC::className(), nullptr, &StartCriteriaSubForm_CC::create);
    setUiClassFactory(StartCriteriaSubForm_RoundRobin::className(), nullptr, &StartCriteriaSubForm_RoundRobin::create);
    setUiClassFactory(StartCriteriaSubForm_Slice::className(), nullptr, &StartCriteriaSubForm_Slice::create);
    // The script panels: slot tabs, script user interfaces, editor and
    // performance view.
    registerScriptPanelClasses();
    // The modulator panels and the modulation assignment strips.
    setUiClassFactory(GroupLFOModule::className(), nullptr, &GroupLFOModule::create);
    // A class of its own beside GroupLFOModule, so each of the two needs a row.
    setUiClassFactory(GroupLFOMultiModule::className(), nullptr, &GroupLFOMultiModule::create);
    setUiClassFactory(GroupAHDSRModule::className(), nullptr, &GroupAHDSRModule::create);
    setUiClassFactory(GroupDBDModule::className(), nullptr, &GroupDBDModule::create);
    setUiClassFactory(GroupOstrelModule::className(), nullptr, &GroupOstrelModule::create);
    setUiClassFactory(GroupStepModModule::className(), nullptr, &GroupStepModModule::create);
    setUiClassFactory(GroupEnvFModule::className(), nullptr, &GroupEnvFModule::create);
    setUiClassFactory(GroupGlideModule::className(), nullptr, &GroupGlideModule::create);
    setUiClassFactory(GroupRouterModule::className(), nullptr, &GroupRouterModule::create);
    // The four add modules, for amp, source, effects and internal modulation, are separate classes
    // beside the router and are each created under their own name.
    setUiClassFactory(GroupRouterAddModuleAmp::className(), nullptr, &GroupRouterAddModuleAmp::create);
    setUiClassFactory(GroupRouterAddModuleSource::className(), nullptr, &GroupRouterAddModuleSource::create);
    setUiClassFactory(GroupRouterAddModuleFX::className(), nullptr, &GroupRouterAddModuleFX::create);
    setUiClassFactory(GroupRouterAddModuleIntMod::className(), nullptr, &GroupRouterAddModuleIntMod::create);
    // The mapping editor, its zone map form and the form's host.
    setUiClassFactory(MapEditorModule::className(), nullptr, &MapEditorModule::create);
    setUiClassFactory(ZoneMapForm::className(), nullptr, &ZoneMapForm::create);
    // The host is a control and so uses the second argument, while the zone map form it goes with
    // uses the third.
    setUiClassFactory(ZoneMapSubFormCtrl::className(), &ZoneMapSubFormCtrl::create);
    // The wave editor, its wave view and the view's host.
    setUiClassFactory(SampleEditorModule::className(), nullptr, &SampleEditorModule::create);
    setUiClassFactory(WaveFormForm::className(), nullptr, &WaveFormForm::create);
    // Host control of WaveFormForm. The convolution panel further down has its own wave form and
    // host, so these rows do not serve it.
    setUiClassFactory(WaveFormSubFormCtrl::className(), &WaveFormSubFormCtrl::create);
    // The effect panels.
    setUiClassFactory(DistModuleGroup::className(), nullptr, &DistModuleGroup::create);
    // Many effects come as a pair of classes, one ending in Group and one in Inst, each with its
    // own name and factory. Adding such an effect takes both rows: with one missing, the effect
    // has a registered panel on only one of the two sides.
    setUiClassFactory(DistModuleInst::className(), nullptr, &DistModuleInst::create);
    // The shaper, lo-fi, stereo, zeduzuvi, rotator, twang and cabinet.
    setUiClassFactory(ShaperModuleGroup::className(), nullptr, &ShaperModuleGroup::create);
    // The same pairing runs through this block. The two rows of an effect differ only in the
    // ending, so when a row is copied both className() and create() must be changed: a mismatch
    // still compiles, because the factories have the same type, and would enter one panel under
    // another's name.
    setUiClassFactory(ShaperModuleInst::className(), nullptr, &ShaperModuleInst::create);
    setUiClassFactory(LoFiModuleGroup::className(), nullptr, &LoFiModuleGroup::create);
    setUiClassFactory(LoFiModuleInst::className(), nullptr, &LoFiModuleInst::create);
    setUiClassFactory(StSprModuleGroup::className(), nullptr, &StSprModuleGroup::create);
    setUiClassFactory(StSprModuleInst::className(), nullptr, &StSprModuleInst::create);
    setUiClassFactory(SkrmModuleGroup::className(), nullptr, &SkrmModuleGroup::create);
    setUiClassFactory(SkrmModuleInst::className(), nullptr, &SkrmModuleInst::create);
    setUiClassFactory(RotModuleGroup::className(), nullptr, &RotModuleGroup::create);
    setUiClassFactory(RotModuleInst::className(), nullptr, &RotModuleInst::create);
    setUiClassFactory(TwangModuleGroup::className(), nullptr, &TwangModuleGroup::create);
    setUiClassFactory(TwangModuleInst::className(), nullptr, &TwangModuleInst::create);
    setUiClassFactory(CabModuleGroup::className(), nullptr, &CabModuleGroup::create);
    setUiClassFactory(CabModuleInst::className(), nullptr, &CabModuleInst::create);
    // The dynamics effect panels.
    setUiClassFactory(CompModuleGroup::className(), nullptr, &CompModuleGroup::create);
    // The dynamics panels follow the Group and Inst pairing as well. The compressors are separate
    // classes and share no row.
    setUiClassFactory(CompModuleInst::className(), nullptr, &CompModuleInst::create);
    setUiClassFactory(LimiterModuleGroup::className(), nullptr, &LimiterModuleGroup::create);
    setUiClassFactory(LimiterModuleInst::className(), nullptr, &LimiterModuleInst::create);
    setUiClassFactory(FBCompModuleGroup::className(), nullptr, &FBCompModuleGroup::create);
    setUiClassFactory(FBCompModuleInst::className(), nullptr, &FBCompModuleInst::create);
    setUiClassFactory(SSLGBusCompModuleGroup::className(), nullptr, &SSLGBusCompModuleGroup::create);
    setUiClassFactory(SSLGBusCompModuleInst::className(), nullptr, &SSLGBusCompModuleInst::create);
    // The convolution panel, its wave form and the form's host.
    setUiClassFactory(IRCModule::className(), nullptr, &IRCModule::create);
    // The convolution panel's own wave form. It is a different class from the wave editor's
    // WaveFormForm and must keep its own name in the registry.
    setUiClassFactory(IRWaveFormForm::className(), nullptr, &IRWaveFormForm::create);
    // The control that hosts the form above, hence the factory in the second place.
    setUiClassFactory(IRWaveFormSubFormCtrl::className(), &IRWaveFormSubFormCtrl::create);
    // The filter panels, by filter family, and the graphic equaliser.
    registerFilterPanelClasses();
    // The amp, inverter, tape and transient effect panels.
    setUiClassFactory(JumpModuleGroup::className(), nullptr, &JumpModuleGroup::create);
    // From here to the transient panels the rows again come in Group and Inst pairs, one factory
    // for each place.
    setUiClassFactory(JumpModuleInst::className(), nullptr, &JumpModuleInst::create);
    setUiClassFactory(Zaz51ModuleGroup::className(), nullptr, &Zaz51ModuleGroup::create);
    setUiClassFactory(Zaz51ModuleInst::className(), nullptr, &Zaz51ModuleInst::create);
    setUiClassFactory(ACBoxModuleGroup::className(), nullptr, &ACBoxModuleGroup::create);
    setUiClassFactory(ACBoxModuleInst::className(), nullptr, &ACBoxModuleInst::create);
    setUiClassFactory(HotSoloModuleGroup::className(), nullptr, &HotSoloModuleGroup::create);
    setUiClassFactory(HotSoloModuleInst::className(), nullptr, &HotSoloModuleInst::create);
    setUiClassFactory(InvModuleGroup::className(), nullptr, &InvModuleGroup::create);
    setUiClassFactory(InvModuleInst::className(), nullptr, &InvModuleInst::create);
    setUiClassFactory(TapeModuleGroup::className(), nullptr, &TapeModuleGroup::create);
    setUiClassFactory(TapeModuleInst::className(), nullptr, &TapeModuleInst::create);
    setUiClassFactory(TransModuleGroup::className(), nullptr, &TransModuleGroup::create);
    setUiClassFactory(TransModuleInst::className(), nullptr, &TransModuleInst::create);
    // The send effect panels.
    setUiClassFactory(ChorusModule::className(), nullptr, &ChorusModule::create);
    // The send effects have one class each, with no Group and Inst pair, so one row per effect is
    // complete.
    setUiClassFactory(DelayModule::className(), nullptr, &DelayModule::create);
    setUiClassFactory(FlangerModule::className(), nullptr, &FlangerModule::create);
    setUiClassFactory(GainerModule::className(), nullptr, &GainerModule::create);
    setUiClassFactory(PhaserModule::className(), nullptr, &PhaserModule::create);
    setUiClassFactory(ReverbModule::className(), nullptr, &ReverbModule::create);
    // The send levels and surround panner panels.
    setUiClassFactory(SendLevelsModuleGroup::className(), nullptr, &SendLevelsModuleGroup::create);
    // Back to pairs: the send levels and the surround panner have a class for the group and one
    // for the instrument.
    setUiClassFactory(SendLevelsModuleInst::className(), nullptr, &SendLevelsModuleInst::create);
    setUiClassFactory(SurPanModuleGroup::className(), nullptr, &SurPanModuleGroup::create);
    setUiClassFactory(SurPanModuleInst::className(), nullptr, &SurPanModuleInst::create);
    // The up/down mix panel, its matrix and the matrix's host.
    setUiClassFactory(UpDownMixModule::className(), nullptr, &UpDownMixModule::create);
    // The matrix is a form of its own inside the up/down mix panel, so it is entered apart from
    // the panel.
    setUiClassFactory(UpDownMixSubForm::className(), nullptr, &UpDownMixSubForm::create);
    // Host control for the matrix. The three rows belong together: the panel, the matrix and the
    // control between them.
    setUiClassFactory(UpDownMixSubFormControl::className(), &UpDownMixSubFormControl::create);
    // The XMT filter (group slots only).
    setUiClassFactory(DyxModuleGroup::className(), nullptr, &DyxModuleGroup::create);
    // The effect chain panels: the group's, the instrument's insert and
    // send chains and the selected bus's.
    setUiClassFactory(IFXChainModuleGroup::className(), nullptr, &IFXChainModuleGroup::create);
    // The insert chain has three classes, for group, instrument and bus, so a change to its rows
    // usually concerns all three. The send chain below has a single one.
    setUiClassFactory(IFXChainModuleInst::className(), nullptr, &IFXChainModuleInst::create);
    setUiClassFactory(IFXChainModuleBus::className(), nullptr, &IFXChainModuleBus::create);
    setUiClassFactory(SFXChainModule::className(), nullptr, &SFXChainModule::create);
    // The wave editor's loop editor, its page host and its four pages.
    setUiClassFactory(LoopEditSubForm::className(), nullptr, &LoopEditSubForm::create);
    // Host of the loop editor as a whole, while SESubFormBaseCtrl below is the host for the
    // editor's pages. Both are controls and both are needed.
    setUiClassFactory(LoopEditSubFormCtrl::className(), &LoopEditSubFormCtrl::create);
    setUiClassFactory(SESubFormBaseCtrl::className(), &SESubFormBaseCtrl::create);
    // The four pages are ordinary forms entered under their own names. They share one host
    // control, so a new page needs a form row but no further host.
    setUiClassFactory(SESampleLoop::className(), nullptr, &SESampleLoop::create);
    setUiClassFactory(SETempoSync::className(), nullptr, &SETempoSync::create);
    setUiClassFactory(SEZoneEnvelopes::className(), nullptr, &SEZoneEnvelopes::create);
    setUiClassFactory(SEWaveEdit::className(), nullptr, &SEWaveEdit::create);
    // The bus section, the bus amplifier, the aux sends with their host and
    // the section headings.
    setUiClassFactory(InstBusSectionModule::className(), nullptr, &InstBusSectionModule::create);
    // A different class from GroupAmpModule, the group's amplifier, which has its row near the
    // top.
    setUiClassFactory(InstBusAmpModule::className(), nullptr, &InstBusAmpModule::create);
    setUiClassFactory(InstAuxLevelsModule::className(), nullptr, &InstAuxLevelsModule::create);
    // Host control of InstAuxLevelsModule in the row above; the form and its host are entered
    // under separate names.
    setUiClassFactory(InstAuxLevelsSubFormControl::className(), &InstAuxLevelsSubFormControl::create);
    // The section headings are a form class like the panels, so they need a row too.
    setUiClassFactory(InstSeparatorModule::className(), nullptr, &InstSeparatorModule::create);
}
