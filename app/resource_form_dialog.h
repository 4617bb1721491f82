#pragma once
// ResourceFormDialog: a modal dialog showing one form built from a form
// resource, whose buttons end it with a result code. The small settings and
// question dialogs of the shell (the name entry, the batch tools' settings)
// are made of one each: they look their controls up by id and class name,
// handle their notices in onControlEvent and end through finish(). Closing
// the window keeps the result the dialog was made with.
//
// Threads: GUI thread.

#include "app/dialog_controls.h"

#include "ui/toolkit/dialog.h"
#include "ui/toolkit/form.h"

#include <cstdint>

namespace QV::QGL {
class ResourceManager;
class TextEditControl;
}
namespace QV::UIA {
class WindowBase;
}

class ResourceFormDialog : public QV::QGL::Dialog, protected QV::QGL::ControlListener {
public:
    ResourceFormDialog(QV::QGL::ResourceManager* resources, int32_t formId, int32_t initialResult);
    ~ResourceFormDialog() override;

    QV::QGL::Form& form() noexcept { return form_; }
    const QV::QGL::Form& form() const noexcept { return form_; }
    int32_t result() const noexcept { return result_; }

    // Runs the dialog modally over `owner` (null: none) titled `title`,
    // with the open-modal-dialog count raised while it runs when `counted`,
    // and the window style word `style`. False when no window could be
    // made.
    bool runModal(QV::UIA::WindowBase* owner, const char* title, bool counted, uint32_t style = 0);
    // The dialog of this kind that runs now, innermost first; null when none.
    static ResourceFormDialog* running() noexcept;

    // Stores the result and closes the dialog.
    void finish(int32_t result);

    template <class ControlType>
    ControlType* control(int32_t id, const char* className) const
    {
        return dialogcontrols::typedControl<ControlType>(form_, id, className);
    }

protected:
    // The dialog hears the notices of the control (when the form has it).
    void listenTo(int32_t id);
    // The form has opened in the dialog's window: its controls have their
    // fonts and pictures.
    virtual void opened() {}
    // Starts the field's entry as the dialog opens, its whole text
    // selected: a user types the name without clicking the field first.
    // Escape during that entry closes the dialog in one press, as it would
    // had the dialog not started the entry itself.
    void beginOpeningEntry(QV::QGL::TextEditControl* field);
    bool handleEvent(int32_t code, intptr_t data) override;
    // Return that no control of the form takes presses this button, as in
    // the system's dialogs (0: none).
    void setDefaultButton(int32_t id) noexcept { defaultButton_ = id; }

private:
    class Page : public QV::QGL::Form {
    public:
        explicit Page(ResourceFormDialog& owner) : owner_(owner) {}
        void open() override
        {
            QV::QGL::Form::open();
            owner_.opened();
        }
        bool handleEvent(int32_t code, intptr_t data) override
        {
            return QV::QGL::Form::handleEvent(code, data) || owner_.takeReturn(code, data);
        }

    private:
        ResourceFormDialog& owner_;
    };

    // A Return the form left: the default button's press.
    bool takeReturn(int32_t code, intptr_t data);

    Page form_{*this};
    QV::QGL::TextEditControl* openingEntry_ = nullptr;
    int32_t defaultButton_ = 0;
    int32_t result_;
    ResourceFormDialog* outer_ = nullptr;
};
