#include "ui/controls/control_classes.h"

#include "ui/controls/combo_fader.h"
#include "ui/controls/combo_knob.h"
#include "ui/controls/curve_editor.h"
#include "ui/controls/graph_display.h"
#include "ui/controls/graph_edit_ops.h"
#include "ui/controls/ir_envelope.h"
#include "ui/controls/log_freq_grid.h"
#include "ui/controls/ostrel_envelope_control.h"
#include "ui/controls/script_controls.h"
#include "ui/controls/step_editor.h"
#include "ui/controls/zone_envelope_editor.h"

#include "app/ui_class_registry.h"

#include "ui/toolkit/form.h"

void registerProgramControls()
{
    setUiClassFactory(ComboKnob::className(), &ComboKnob::create);
    setUiClassFactory(ComboKnobSubForm::className(), nullptr, &ComboKnobSubForm::create);
    setUiClassFactory(ScriptSlider::className(), &ScriptSlider::create);
    setUiClassFactory(ScriptSliderSubForm::className(), nullptr, &ScriptSliderSubForm::create);
    setUiClassFactory(ScriptSwitch::className(), &ScriptSwitch::create);
    setUiClassFactory(ScriptSwitchSubForm::className(), nullptr, &ScriptSwitchSubForm::create);
    setUiClassFactory(ComboFader::className(), &ComboFader::create);
    setUiClassFactory(ComboFaderSubFormUni::className(), nullptr, &ComboFaderSubFormUni::create);
    setUiClassFactory(ComboFaderSubFormBi::className(), nullptr, &ComboFaderSubFormBi::create);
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
}

const char* buttonMenu2ClassName() noexcept { return "ButtonMenu2"; }
const char* buttonMenuControlWrapperClassName() noexcept { return "ButtonMenuControlWrapper"; }
const char* comboKnobClassName() noexcept { return ComboKnob::className(); }
const char* dialogListClassName() noexcept { return "DialogList"; }
const char* ostrelEnvelopeClassName() noexcept { return OstrelEnvelopeControl::className(); }
const char* levelMeter2ClassName() noexcept { return "LevelMeter2"; }
const char* levelMeter3ClassName() noexcept { return "LevelMeter3"; }
const char* multiStateSwitchClassName() noexcept { return "MultiStateSwitch"; }
const char* progressBarClassName() noexcept { return "ProgressBar"; }
const char* rangeControlClassName() noexcept { return "RangeControl"; }
const char* scriptSliderClassName() noexcept { return ScriptSlider::className(); }
const char* scriptSwitchClassName() noexcept { return ScriptSwitch::className(); }
const char* simpleWaveFormDisplayClassName() noexcept { return "SimpleWaveFormDisplay"; }
const char* multiLineTextEditClassName() noexcept { return "MultiLineTextEdit"; }
const char* surroundEditorClassName() noexcept { return "SurroundEditor"; }
const char* xFadeGraphClassName() noexcept { return XFadeGraph::className(); }

QV::QGL::Control* findControlOfClass(const QV::QGL::Form& form, int32_t id, const char* (*className)() noexcept)
{
    QV::QGL::Control* control = form.findControl(id);
    return control && className && control->typeName() == className() ? control : nullptr;
}
