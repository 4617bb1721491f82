#pragma once
// CursorShapeValueEdit ("CursorShapeValueEdit"): a value field that shows
// the program's vertical double-arrow cursor (kind 15) while the pointer
// moves over it idle, and the arrow again after a left release. Otherwise
// a plain parameter value edit.
//
// Threads: GUI thread.

#include "app/parameter_controls.h"

#include <cstdint>

class CursorShapeValueEdit : public ParameterValueEdit {
public:
    static constexpr int32_t kIdleCursor = 15;

    static const char* className() noexcept { return "CursorShapeValueEdit"; }
    static QV::QGL::Control* create();

    bool handleEvent(int32_t code, intptr_t data) override;
};
