#pragma once
// What the editor panels' value edits (Module, module_values.cpp) need of
// the program's controls that edit an engine parameter, and the events
// those controls hand their panel.
//
// A control bound to a parameter looks up its (form resource id, control
// id) pair in the control-to-parameter table when it is attached and keeps
// the tag and the secondary tag. Knobs and faders ("ComboKnob",
// "ComboFader") implement ParameterKnob; the panel's poll finds them among
// its form's controls by their type name. A value edit that writes a
// parameter is a ParameterValueEdit.
//
// Threads: GUI thread.

#include "ui/toolkit/value_edit_control.h"

#include <cstdint>
#include <string>

namespace QV::QGL {
class Control;
class Form;
} // namespace QV::QGL

// The form resource id a control of `form` looks its pair up with: the
// panel's (Module::formResourceId) for a panel, else the form's own.
int32_t parameterFormId(const QV::QGL::Form& form);

class ParameterControl {
public:
    // What the secondary tag is.
    static constexpr int32_t kNoSecondary = 0;
    // An ordinary parameter shown by a menu on the knob.
    static constexpr int32_t kSecondaryParameter = 1;
    // The send-output choice, written to tag 488.
    static constexpr int32_t kSecondarySendOutput = 2;

    virtual ~ParameterControl() = default;

    // Looks the pair up (lookupControlParameter) and keeps the control id;
    // the control's attach calls it.
    void bindParameter(int32_t formId, int32_t controlId) noexcept;
    int32_t parameterTag() const noexcept { return tag_; }
    int32_t secondaryTag() const noexcept { return secondaryTag_; }
    int32_t parameterControlId() const noexcept { return controlId_; }
    int32_t secondaryKind() const noexcept { return secondaryKind_; }
    void setSecondaryKind(int32_t kind) noexcept { secondaryKind_ = kind; }
    // For a control that keeps its tag itself (a parameter control that
    // may be bound to another tag after its lookup).
    void setParameterTag(int32_t tag) noexcept { tag_ = tag; }
    void setSecondaryTag(int32_t tag) noexcept { secondaryTag_ = tag; }
    void setParameterControlId(int32_t id) noexcept { controlId_ = id; }

private:
    int32_t tag_ = 0;
    int32_t secondaryTag_ = 0;
    int32_t controlId_ = 0;
    int32_t secondaryKind_ = kNoSecondary;
};

// A knob or fader: a position 0..1 and a value text; a knob ("ComboKnob")
// also has a secondary menu, an alternative label shown while its main
// control is disabled, and a modulation display. A fader ignores those.
// The parameter part is a virtual base: a program control that is a
// parameter control through its own base too has one tag.
class ParameterKnob : public virtual ParameterControl {
public:
    virtual QV::QGL::Control& knobControl() noexcept = 0;
    virtual float knobValue() const noexcept = 0;
    virtual void setKnobValue(float position) = 0;
    virtual void setKnobText(const std::string& text) = 0;
    // Selects the item of the secondary menu whose id is `value`.
    virtual void setSecondaryValue(int32_t) {}
    virtual void setMainEnabled(bool) {}
    // A modulation amount (0 or more) shown on the knob, or its value again.
    virtual void showModulation(float) {}
    virtual void hideModulation() {}
};

// A value edit bound to a parameter: the panel writes its value times the
// scale, rounded, to its tag, and shows the tag's value divided by it.
class ParameterValueEdit : public QV::QGL::ValueEditControl {
public:
    float scale = 1.0f;
    int32_t tag = 0;
};

// What a knob or fader tells its panel.
struct KnobEvent {
    static constexpr int32_t kMainValue = 1;
    static constexpr int32_t kSecondaryValue = 2;
    static constexpr int32_t kTypedText = 4;

    ParameterKnob* knob = nullptr;
    int32_t kind = kMainValue;
    float secondaryValue = 0.0f;
    // The mouse was released: the last event of a drag.
    bool final = false;
    bool first = false;
    // What the user typed (kind 4).
    std::string text;
};

// What a switch tells its panel: its value is the switch's state index
// (a toolkit switch), or the knob's position.
struct SwitchEvent {
    static constexpr int32_t kValueChanged = 1;

    QV::QGL::Control* control = nullptr;
    int32_t kind = kValueChanged;
    bool final = false;
    bool first = false;
};
