#pragma once
// Stacked forms: a form that shows one of several forms laid over each
// other (pages), each added under a form resource id and shown by that id.
//
// The stacked form owns its pages and is their container: each page lies
// at the stacked form's top-left corner at its size, the shown one is
// visible, the others hidden. The shown page is drawn over the stacked
// form's own background and controls and takes the events first; the
// stacked form's own controls get what the page leaves. Pages open and
// close with the stacked form and take its pictures and fonts.
//
// Threads: GUI thread.

#include "ui/toolkit/form.h"
#include "ui/toolkit/form_container.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV::QGL {

class StackedForm : public Form, public FormContainer {
public:
    StackedForm() = default;
    ~StackedForm() override;

    // Adds a page under a form resource id: the given form, or without one
    // a plain form loaded from ("FRM", formId) of this binary (left empty
    // when there is none). With `shown` it becomes the page shown, else it
    // is hidden unless no page is shown yet. An id already used is refused
    // (null; the form given is deleted).
    Form* addForm(int32_t formId, bool shown, std::unique_ptr<Form> form = nullptr);
    // Shows the page of that id and hides the others; false (nothing
    // changes) for an id no page has.
    bool showForm(int32_t formId);
    // The id of the page shown, -1 when none.
    int32_t shownFormId() const noexcept { return shown_; }
    Form* shownForm() const noexcept { return formById(shown_); }
    Form* formById(int32_t formId) const noexcept;

    // --- Form ----------------------------------------------------------------------------
    FormContainer* innerForms() noexcept override { return this; }
    void open() override;
    void close() override;
    // The pages follow the size.
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;
    void collectUpdateRegion(QV::GP::Region& region) const override;
    void validate() override;
    // The pages' controls lose it too: a page's capture goes up through the
    // stacked form without being the stacked form's own.
    void releaseCapture() override;

    // --- FormContainer --------------------------------------------------------------------
    int32_t formCount() const override { return int32_t(pages_.size()); }
    Form* formAt(int32_t index) const override;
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
    struct Page {
        int32_t id;
        std::unique_ptr<Form> form;
    };
    void openPage(Form& page);

    std::vector<Page> pages_;
    int32_t shown_ = -1;
};

} // namespace QV::QGL
