#pragma once
// The program controls' rows of the UI class table, and the class-name
// getters through which form builders look a control up with a type check.
//
// Threads: GUI thread, at start-up (registerProgramUiClasses), and the
// look-ups where the forms are built.

#include <cstdint>

namespace QV::QGL {
class Control;
class Form;
} // namespace QV::QGL

// Sets the create function of every class of this library in the UI class
// table (setUiClassFactory), before the table is registered, and installs
// the engine operations the graph editors edit through (graph_edit_ops.h).
void registerProgramControls();

// The class names form resources give these classes.
const char* buttonMenu2ClassName() noexcept;
const char* buttonMenuControlWrapperClassName() noexcept;
const char* comboKnobClassName() noexcept;
const char* dialogListClassName() noexcept;
const char* ostrelEnvelopeClassName() noexcept;
const char* levelMeter2ClassName() noexcept;
const char* levelMeter3ClassName() noexcept;
const char* multiStateSwitchClassName() noexcept;
const char* progressBarClassName() noexcept;
const char* rangeControlClassName() noexcept;
const char* scriptSliderClassName() noexcept;
const char* scriptSwitchClassName() noexcept;
const char* simpleWaveFormDisplayClassName() noexcept;
const char* multiLineTextEditClassName() noexcept;
const char* surroundEditorClassName() noexcept;
const char* xFadeGraphClassName() noexcept;

// The control of the form with that id when the name it was created under
// is the getter's; null otherwise (a form builder then goes on without it).
QV::QGL::Control* findControlOfClass(const QV::QGL::Form& form, int32_t id, const char* (*className)() noexcept);
