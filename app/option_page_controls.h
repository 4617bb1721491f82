#pragma once
// What the pages of the option dialogs build with and bind to: tick boxes,
// exclusive pairs and whole-number edits made in code, and the switches of
// a page looked up by id (a page of a form resource leaves out a switch
// its resource lacks; dialogcontrols::typedControl binds the other
// controls).
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"

#include <cstdint>

namespace QV::QGL {
class SwitchControl;
class ValueEditControl;
} // namespace QV::QGL

namespace optionpages {
QV::QGL::SwitchControl* switchAt(QV::QGL::Form& form, int32_t id);
// Sets the switch's state when the form has that switch.
void setSwitch(QV::QGL::Form& form, int32_t id, bool on);
// Whether the switch is on (false when the form has none of that id).
bool switchOn(QV::QGL::Form& form, int32_t id);
// A tick box: a toggling switch with its caption beside it.
QV::QGL::SwitchControl* addTickBox(QV::QGL::Form& form, int32_t id, int32_t top, const char* caption,
                                   QV::QGL::ControlListener* listener);
// One of the two switches of an exclusive pair, and the pair shown.
void addPairSwitch(QV::QGL::Form& form, int32_t id, int32_t left, int32_t top, const char* text,
                   QV::QGL::ControlListener* listener);
void showPair(QV::QGL::Form& form, int32_t firstId, int32_t secondId, bool second);
// A whole-number edit of a range.
QV::QGL::ValueEditControl* addNumberEdit(QV::QGL::Form& form, int32_t id, const QV::GP::Rect& rect, int32_t minimum,
                                         int32_t maximum, QV::QGL::ControlListener* listener);
} // namespace optionpages
