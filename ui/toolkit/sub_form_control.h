#pragma once
// Sub-form controls: a control that embeds a form, created by class name
// through the form factories, registered as "SubForm". The control owns
// the form; the form lies at the control's top-left corner and takes the
// mouse and key events that reach the control.
//
// The form is made when the control is attached (createForm), given the
// outer form's pictures and fonts, loaded from form resource ("FRM", form
// id) when the id is 0 or more, and opened; it is closed when the control
// is detached, and deleted with the control or when the form id changes.
//
// Resource part "SUBF" version 1 after the control part: string form class
// name, i32 form resource id.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/form_container.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QV::QGL {

class SubFormControl : public Control, public FormContainer {
public:
    static const uint32_t kSubFormTag;
    static constexpr uint32_t kSubFormVersion = 1;
    // Sub-forms nest this deep at most: a control deeper makes no form
    // (a form resource that embeds itself).
    static constexpr int32_t kMaxNesting = 16;

    static const char* className() noexcept { return "SubForm"; }
    static Control* create();

    SubFormControl() = default;
    ~SubFormControl() override;

    const std::string& formClassName() const noexcept { return formClass_; }
    void setFormClassName(std::string name) { formClass_ = std::move(name); }
    int32_t formId() const noexcept { return formId_; }
    // A new id: stores it, closes and deletes the form, and when attached
    // builds the form of the new id at once (else at the next attach). The
    // same id changes nothing.
    void setFormId(int32_t id);
    // The embedded form, null before the first attach (or for an empty
    // class name).
    Form* embeddedForm() const noexcept { return form_.get(); }
    // The cursor over the control: the outer form's container shows it.
    void setCursor(platform::window::CursorHandle cursor);

    // Makes the form: the form class registered under the class name, a
    // plain Form when none is, nothing for an empty name. Derived controls
    // make their own.
    virtual std::unique_ptr<Form> createForm();

    // --- Control -----------------------------------------------------------------
    void attach(Form& form) override;
    void detach() override;
    FormContainer* embeddedContainer() noexcept override { return this; }
    // Mouse events (moved into the form's coordinates) and keys go to the
    // form; true when the form or the control handled it.
    bool handleEvent(int32_t code, intptr_t data) override;
    void collectUpdateRegion(QV::GP::Region& region) const override;
    bool isTransparent() const override;
    void collectOpaqueRegion(QV::GP::Region& region) const override;
    void draw(QV::UIA::Picture& picture) override;
    bool readResource(QV::GP::Stream& stream) override;
    bool writeResource(QV::GP::Stream& stream) const override;

    // --- FormContainer ----------------------------------------------------------------
    int32_t formCount() const override { return form_ ? 1 : 0; }
    Form* formAt(int32_t index) const override { return index == 0 ? form_.get() : nullptr; }
    Frame* hostingFrame() const override;
    void containerToWindow(int32_t& x, int32_t& y) const override;
    void setFormCursor(Form& form, platform::window::CursorHandle cursor) override;
    void formCaptureChanged(Form& form, bool captured) override;
    void formKeyboardChanged(Form& form, bool held) override;
    void formInvalidated(Form& form) override;
    void formGeometryChanged(Form& form, const QV::GP::Rect& old) override;
    void controlDetached(Control& control) override;
    void formDestroyed(Form& form) override;

private:
    void dropForm();

    std::string formClass_;
    int32_t formId_ = -1;
    std::unique_ptr<Form> form_;
};

} // namespace QV::QGL
