#pragma once
// The bars-and-beats edit: ValueEditBarsBeats ("ValueEditBarsBeats", form
// resource 386), three integer fields (controls 4, 5 and 6) that never take
// the keyboard focus, embedded by a ValueEditBarsBeatsSFC
// ("ValueEditBarsBeatsSFC"). The owning panel reads the fields; the form
// accepts their changes and does nothing else with them.
//
// Threads: GUI thread.

#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include <array>
#include <cstdint>
#include <memory>

namespace QV::QGL {
class ValueEditControl;
}

class ValueEditBarsBeats : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kFormId = 386;
    static constexpr std::array<int32_t, 3> kFieldIds{4, 5, 6};

    static const char* className() noexcept { return "ValueEditBarsBeats"; }
    static QV::QGL::Form* create();

    // Field 0, 1 or 2 (controls 4, 5, 6); null before the form opened or
    // where the resource has none.
    QV::QGL::ValueEditControl* field(int32_t index) const noexcept;

    void open() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

private:
    std::array<QV::QGL::ValueEditControl*, 3> fields_{};
};

class ValueEditBarsBeatsSFC : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "ValueEditBarsBeatsSFC"; }
    static QV::QGL::Control* create();

    ValueEditBarsBeatsSFC();
    ValueEditBarsBeats* barsBeats() const noexcept { return dynamic_cast<ValueEditBarsBeats*>(embeddedForm()); }
    std::unique_ptr<QV::QGL::Form> createForm() override;
};
