#pragma once
// SampleSliceTransport ("SampleSliceTransport"): the small form of switches
// that plays slices in the sample editor, hosted by a
// SampleSliceTransportSFC ("SampleSliceTransportSFC"), a plain sub-form
// control that embeds it by class name. It finds switches 46, 3 and 4; a
// change of switch 3 calls the owning panel's slice action 3, of switch 4
// its slice action 1, each with the transport's slice. By the form's width
// w: 30 or more shows all three, 13 to 29 switches 46 and 3, 1 to 12 only
// switch 3, 0 or less none; a hidden switch is also disabled.
//
// Threads: GUI thread.

#include "ui/controls/sample_editor_actions.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/sub_form_control.h"

#include <cstdint>

namespace QV::QGL {
class SwitchControl;
}

class SampleSliceTransport : public QV::QGL::Form, public QV::QGL::ControlListener {
public:
    static constexpr int32_t kPlaySwitch = 46;
    static constexpr int32_t kSwitchThree = 3;
    static constexpr int32_t kSwitchFour = 4;

    static const char* className() noexcept { return "SampleSliceTransport"; }
    static QV::QGL::Form* create();

    // The switch of that id (46, 3 or 4); null before the form opened or
    // where the resource has none.
    QV::QGL::SwitchControl* switchControl(int32_t id) const noexcept;

    void open() override;
    void setSize(int32_t width, int32_t height) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    // Set by the owner.
    int32_t slice = -1;
    SampleEditorActions* owner = nullptr;

private:
    void layout();

    QV::QGL::SwitchControl* play_ = nullptr;
    QV::QGL::SwitchControl* three_ = nullptr;
    QV::QGL::SwitchControl* four_ = nullptr;
};

class SampleSliceTransportSFC : public QV::QGL::SubFormControl {
public:
    static const char* className() noexcept { return "SampleSliceTransportSFC"; }
    static QV::QGL::Control* create();

    SampleSliceTransport* transport() const noexcept { return dynamic_cast<SampleSliceTransport*>(embeddedForm()); }
};
