/*
 * Builds simple option page controls in code and reaches switches again by their id, keeping no
 * state of its own. Ids therefore have to be unique within a form, including the caption ids
 * addTickBox derives. Setting a switch the form lacks does nothing, and reading one gives false.
 */
#include "app/option_page_controls.h"

#include "app/dialog_controls.h"

#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/value_edit_control.h"

namespace {

constexpr int32_t kTickBoxMargin = 12;
constexpr int32_t kTickBoxPageWidth = 800;
constexpr int32_t kPairButtonHeight = 22;

} // namespace

namespace optionpages {

QV::QGL::SwitchControl* switchAt(QV::QGL::Form& form, int32_t id)
{
    // Null both for an unknown id and for a control of another type, so callers have one case to
    // check.
    return dynamic_cast<QV::QGL::SwitchControl*>(form.findControl(id));
}

// A tick box: a toggling switch with its caption beside it.
QV::QGL::SwitchControl* addTickBox(QV::QGL::Form& form, int32_t id, int32_t top, const char* caption,
                                   QV::QGL::ControlListener* listener)
{
    auto* box = dialogcontrols::addButton(form, id, {kTickBoxMargin, top, kTickBoxMargin + 16, top + 16}, "", true,
                                          listener);
    // The caption takes id 1000 + id, so box 7 also occupies 1007. It spans x from 36 to 788.
    dialogcontrols::addText(form, 1000 + id, {kTickBoxMargin + 24, top, kTickBoxPageWidth - kTickBoxMargin, top + 16},
                            caption);
    return box;
}

// One of the two switches of an exclusive pair.
void addPairSwitch(QV::QGL::Form& form, int32_t id, int32_t left, int32_t top, const char* text,
                   QV::QGL::ControlListener* listener)
{
    // Nothing here links the switch to its partner; the page keeps the pair exclusive through
    // showPair.
    dialogcontrols::addButton(form, id, {left, top, left + 80, top + kPairButtonHeight}, text, true, listener);
}

void setSwitch(QV::QGL::Form& form, int32_t id, bool on)
{
    if (QV::QGL::SwitchControl* button = switchAt(form, id))
        button->setValue(on ? 1 : 0);
}

bool switchOn(QV::QGL::Form& form, int32_t id)
{
    QV::QGL::SwitchControl* button = switchAt(form, id);
    return button && button->value() != 0;
}

void showPair(QV::QGL::Form& form, int32_t firstId, int32_t secondId, bool second)
{
    // Both switches are written on each call, so one is on and the other off whatever they showed
    // before.
    setSwitch(form, firstId, !second);
    setSwitch(form, secondId, second);
}

QV::QGL::ValueEditControl* addNumberEdit(QV::QGL::Form& form, int32_t id, const QV::GP::Rect& rect, int32_t minimum,
                                         int32_t maximum, QV::QGL::ControlListener* listener)
{
    auto* edit = dialogcontrols::addControl<QV::QGL::ValueEditControl>(form, id, rect, listener);
    edit->setFont(1);
    edit->setValueType(QV::QGL::EditValue::kInt32);
    // The format fits the integer type set above; change them together.
    edit->setFormat("%d");
    edit->setMinimum(minimum);
    edit->setMaximum(maximum);
    edit->setDragSensitivity(1.0);
    return edit;
}

} // namespace optionpages
