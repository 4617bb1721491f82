#pragma once
// Toolkit dialogs: a modal dialog of the window layer whose client area is
// a child window frame showing a form manager's forms.
//
// A dialog is built, given its resource manager and its form(s), run with
// createWindow (which returns when the dialog has ended) and then read and
// deleted by its opener. A listener of the dialog's buttons stores the
// result in the dialog and calls close (QV::UIA::Dialog::close).
//
// Threads: GUI thread.

#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/frame.h"

#include "ui/window/dialog.h"
#include "ui/window/window_description.h"

#include <cstdint>
#include <memory>

namespace QV::QGL {

class Form;
class ResourceManager;

class Dialog : public QV::UIA::Dialog {
public:
    // With no form manager the dialog makes and owns one, whose flag word
    // becomes `flags` (FormManager::kOpenAddedForms opens forms as they are
    // added); a given one is used as it is and not owned.
    explicit Dialog(FormManager* manager = nullptr, uint32_t flags = FormManager::kOpenAddedForms);
    ~Dialog() override;

    FormManager& formManager() const noexcept { return *manager_; }
    // The pictures and fonts of the dialog's forms; not owned.
    void setResourceManager(ResourceManager* resources) noexcept;
    ResourceManager* resourceManager() const noexcept { return resources_; }

    // Adds the form to the dialog's form manager with the dialog's
    // resource manager (when it has none), loading form resource ("FRM",
    // id) into it first when the id is 0 or more; false when that fails.
    bool openForm(Form& form, int32_t resourceId);

    // Fills what the description leaves open: without a size (0x1 clear)
    // the right and bottom edges become the left and top ones plus the form
    // manager's content size, and 0x1 and 0x4 (client size) are set.
    void completeDescription(QV::UIA::WindowDescription& description) const;
    // Completes the description and runs the dialog modally; returns when
    // it has ended. False when no dialog could be made.
    bool createWindow(QV::UIA::WindowDescription description);

    // Opening makes the content frame; the focus goes on to it; keys that
    // reach the dialog itself go to the form manager; the rest as the
    // window layer's dialog, except that Escape goes to a control holding
    // the keyboard (an open menu) and then leaves the dialog open.
    bool handleEvent(int32_t code, intptr_t data) override;

    // The child frame showing the forms, null while the dialog does not
    // run.
    Window<QV::UIA::ChildWindow>* content() const noexcept { return content_.get(); }

private:
    std::unique_ptr<FormManager> own_;
    FormManager* manager_;
    ResourceManager* resources_ = nullptr;
    std::unique_ptr<Window<QV::UIA::ChildWindow>> content_;
};

} // namespace QV::QGL
