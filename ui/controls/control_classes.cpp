/*
 * Fills the UI class table with the create functions of the program's controls, gives out their
 * class names, and finds a control of a wanted class on a form. The registration also installs the
 * objects through which the graph, mapping and sample controls reach the engine. The name getters
 * return the same names that the registration uses as keys, so a form builder can pass a getter to
 * findControlOfClass and gets the control only when the two names agree. The rows hand over
 * function addresses and build no control themselves.
 */
#include "ui/controls/control_classes.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/check_box_array.h"
#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/cursor_shape_value_edit.h"
#include "ui/controls/curve_editor.h"
#include "ui/controls/dialog_list.h"
#include "ui/controls/draggable_separator.h"
#include "ui/controls/dyx_zone_arrangement.h"
#include "ui/controls/file_list.h"
#include "ui/controls/file_tree.h"
#include "ui/controls/graph_display.h"
#include "ui/controls/graph_edit_ops.h"
#include "ui/controls/ir_envelope.h"
#include "ui/controls/level_meter.h"
#include "ui/controls/library_list.h"
#include "ui/controls/log_freq_grid.h"
#include "ui/controls/mapping_edit_ops.h"
#include "ui/controls/multi_line_text_edit.h"
#include "ui/controls/multi_state_switch.h"
#include "ui/controls/ostrel_envelope_control.h"
#include "ui/controls/progress_bar.h"
#include "ui/controls/range_control.h"
#include "ui/controls/sample_boundary.h"
#include "ui/controls/sample_edit_ops.h"
#include "ui/controls/sample_loop_transport.h"
#include "ui/controls/sample_loops.h"
#include "ui/controls/sample_slice_transport.h"
#include "ui/controls/sample_time_scale.h"
#include "ui/controls/script_controls.h"
#include "ui/controls/selection_ctrl.h"
#include "ui/controls/simple_wave_display.h"
#include "ui/controls/slice_grid.h"
#include "ui/controls/smooth_wf_display.h"
#include "ui/controls/step_editor.h"
#include "ui/controls/surround_editor.h"
#include "ui/controls/value_edit.h"
#include "ui/controls/value_edit_bars_beats.h"
#include "ui/controls/value_gauge.h"
#include "ui/controls/wave_form_display.h"
#include "ui/controls/xy_pad.h"
#include "ui/controls/zone_envelope_editor.h"
#include "ui/controls/zone_list.h"
#include "ui/controls/zone_map.h"

#include "app/ui_class_registry.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/form.h"

// A class added to this library needs its row here, under the name form resources use for it, and
// a getter below if form builders look it up by type. No call's result is looked at, so one row
// cannot keep the later ones from being set.
void registerProgramControls()
{
    setUiClassFactory(ComboKnob::className(), &ComboKnob::create);
    // The second argument takes a control's create function, the third a sub-form's. A sub-form
    // row therefore passes null and then its own create. ComboKnob and its sub-form are two
    // classes with two names, so each has its own row.
    setUiClassFactory(ComboKnobSubForm::className(), nullptr, &ComboKnobSubForm::create);
    setUiClassFactory(ScriptSlider::className(), &ScriptSlider::create);
    setUiClassFactory(ScriptSliderSubForm::className(), nullptr, &ScriptSliderSubForm::create);
    setUiClassFactory(ScriptSwitch::className(), &ScriptSwitch::create);
    setUiClassFactory(ScriptSwitchSubForm::className(), nullptr, &ScriptSwitchSubForm::create);
    setUiClassFactory(ComboFader::className(), &ComboFader::create);
    // ComboFader is one control with two sub-forms, Uni and Bi, and each of them is entered under
    // its own name.
    setUiClassFactory(ComboFaderSubFormUni::className(), nullptr, &ComboFaderSubFormUni::create);
    setUiClassFactory(ComboFaderSubFormBi::className(), nullptr, &ComboFaderSubFormBi::create);
    // Rows keyed by a literal do not go through className(), so the string itself must stay equal
    // to the name in the form resources; renaming the C++ class does not change it.
    setUiClassFactory("GraphDisplay", &GraphDisplay::create);
    setUiClassFactory("LogFreqGrid", &LogFreqGrid::create);
    setUiClassFactory("LogFreqGridNoHorz", &LogFreqGridNoHorz::create);
    setUiClassFactory(OstrelEnvelopeControl::className(), &OstrelEnvelopeControl::create);
    setUiClassFactory("CurveEditor", &CurveEditor::create);
    setUiClassFactory("StepEditor", &StepEditor::create);
    setUiClassFactory("ZLEnvEditor", &ZLEnvEditor::create);
    setUiClassFactory("ZoneEnvTransport", &ZoneEnvTransport::create);
    setUiClassFactory("IREnvelope", &IREnvelope::create);
    setUiClassFactory(XFadeGraph::className(), &XFadeGraph::create);
    // The graph editors edit the engine through its own operations.
    installGraphEditOps(&engineGraphEditOps());
    setUiClassFactory(LevelMeter2::className(), &LevelMeter2::create);
    setUiClassFactory(LevelMeter3::className(), &LevelMeter3::create);
    setUiClassFactory(ProgressBar::className(), &ProgressBar::create);
    setUiClassFactory(HValueGauge::className(), &HValueGauge::create);
    setUiClassFactory(RangeControl::className(), &RangeControl::create);
    setUiClassFactory(MultiStateSwitch::className(), &MultiStateSwitch::create);
    setUiClassFactory(DraggableSeparator::className(), &DraggableSeparator::create);
    setUiClassFactory(CheckBoxArray::className(), &CheckBoxArray::create);
    setUiClassFactory(ValueEditEx::className(), &ValueEditEx::create);
    setUiClassFactory(BasicValueEdit::className(), &BasicValueEdit::create);
    // The SFC class is entered as a control, while ValueEditBarsBeats itself is entered as a form
    // a few rows below. The two names must not be swapped between the argument slots.
    setUiClassFactory(ValueEditBarsBeatsSFC::className(), &ValueEditBarsBeatsSFC::create);
    setUiClassFactory(CursorShapeValueEdit::className(), &CursorShapeValueEdit::create);
    setUiClassFactory(XY_Pad_Form::className(), nullptr, &XY_Pad_Form::create);
    setUiClassFactory(ValueEditSubForm::className(), nullptr, &ValueEditSubForm::create);
    setUiClassFactory(BasicValueEditSubForm::className(), nullptr, &BasicValueEditSubForm::create);
    setUiClassFactory(ValueEditBarsBeats::className(), nullptr, &ValueEditBarsBeats::create);
    setUiClassFactory(ButtonMenuControl2::className(), &ButtonMenuControl2::create);
    setUiClassFactory(ButtonMenuControlWrapper::className(), &ButtonMenuControlWrapper::create);
    setUiClassFactory(MultiLineTextEdit::className(), &MultiLineTextEdit::create);
    setUiClassFactory(FileList::className(), &FileList::create);
    setUiClassFactory(FileTree::className(), &FileTree::create);
    setUiClassFactory(LibraryList::className(), &LibraryList::create);
    setUiClassFactory(DialogList::className(), &DialogList::create);
    setUiClassFactory("ZoneMap", &ZoneMap::create);
    setUiClassFactory("ZoneList", &ZoneList::create);
    setUiClassFactory("DyxZoneArrangement", &DyxZoneArrangement::create);
    // The key comes from the getter defined below, so the table and the look-ups cannot drift
    // apart on this name.
    setUiClassFactory(surroundEditorClassName(), &SurroundEditor::create);
    // The mapping views and the zone and group menus edit the engine
    // through its own operations.
    installMappingEditOps(&engineMappingEditOps());
    // The sample editor's wave view and the script wave display read and
    // edit the engine through its own operations.
    installSampleEditOps(&engineSampleEditOps());
    setUiClassFactory("WaveFormDisplay", &WaveFormDisplay::create);
    setUiClassFactory("SampleTimeScale", &SampleTimeScale::create);
    setUiClassFactory("SliceGrid", &SliceGrid::create);
    // The transport and the loops classes come in pairs: the form in the third argument, and the
    // control (SFC or Control in its name) in the second.
    setUiClassFactory(SampleSliceTransport::className(), nullptr, &SampleSliceTransport::create);
    setUiClassFactory(SampleSliceTransportSFC::className(), &SampleSliceTransportSFC::create);
    setUiClassFactory(SampleLoops::className(), nullptr, &SampleLoops::create);
    setUiClassFactory(SampleLoopsControl::className(), &SampleLoopsControl::create);
    setUiClassFactory(SampleLoopTransport::className(), nullptr, &SampleLoopTransport::create);
    // The loop transport's host has no row of the class table: the loop
    // bar's form names it, so the toolkit learns it directly.
    QV::QGL::registerControlFactory(SampleLoopTransportSFC::className(), &SampleLoopTransportSFC::create);
    setUiClassFactory(SampleBoundary::className(), &SampleBoundary::create);
    setUiClassFactory(RubberBandZoom::className(), &RubberBandZoom::create);
    setUiClassFactory(SelectionCtrl::className(), &SelectionCtrl::create);
    setUiClassFactory(SmoothWFDisplay::className(), &SmoothWFDisplay::create);
    setUiClassFactory(SimpleWaveFormDisplay::className(), &SimpleWaveFormDisplay::create);
    setUiClassFactory(SliceSensOverlay::className(), &SliceSensOverlay::create);
}

// The getters let a form builder name a class without including that control's header. They are
// declared noexcept because findControlOfClass takes a pointer to a noexcept function, and since
// C++17 a function without it does not convert to that type.
const char* buttonMenu2ClassName() noexcept { return ButtonMenuControl2::className(); }
const char* buttonMenuControlWrapperClassName() noexcept { return ButtonMenuControlWrapper::className(); }
const char* comboKnobClassName() noexcept { return ComboKnob::className(); }
const char* dialogListClassName() noexcept { return DialogList::className(); }
const char* ostrelEnvelopeClassName() noexcept { return OstrelEnvelopeControl::className(); }
const char* levelMeter2ClassName() noexcept { return LevelMeter2::className(); }
const char* levelMeter3ClassName() noexcept { return LevelMeter3::className(); }
const char* multiStateSwitchClassName() noexcept { return MultiStateSwitch::className(); }
const char* progressBarClassName() noexcept { return ProgressBar::className(); }
const char* rangeControlClassName() noexcept { return RangeControl::className(); }
const char* scriptSliderClassName() noexcept { return ScriptSlider::className(); }
const char* scriptSwitchClassName() noexcept { return ScriptSwitch::className(); }
const char* simpleWaveFormDisplayClassName() noexcept { return SimpleWaveFormDisplay::className(); }
const char* multiLineTextEditClassName() noexcept { return MultiLineTextEdit::className(); }
// This getter holds the literal itself, and the registration above reads it from here, so this is
// the one place in these functions where the name is written.
const char* surroundEditorClassName() noexcept { return "SurroundEditor"; }
const char* xFadeGraphClassName() noexcept { return XFadeGraph::className(); }

// Finds by id first and then checks the class name, so a control that has the id but another class
// is treated like a missing one. For example, with id 12 created as a RangeControl, asking for 12
// with progressBarClassName gives null, and asking with rangeControlClassName gives the control.
QV::QGL::Control* findControlOfClass(const QV::QGL::Form& form, int32_t id, const char* (*className)() noexcept)
{
    QV::QGL::Control* control = form.findControl(id);
    // The tests run left to right: a missing control or a null getter ends the check before
    // typeName() or the getter is called. A null getter thus gives null and does not mean "any
    // class".
    return control && className && control->typeName() == className() ? control : nullptr;
}
