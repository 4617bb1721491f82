/*
 * Runs a form resource as a modal dialog: the constructor loads the form, runModal opens it in a
 * window and comes back when that window is done, and finish ends it with a result. Nested dialogs
 * are chained through outer_, the innermost one held in a file-wide pointer.
 */
#include "app/resource_form_dialog.h"

#include "app/form_manager.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_description.h"
#include "ui/window/return_key.h"
#include "ui/window/window_events.h"

namespace {

ResourceFormDialog* gRunningFormDialog = nullptr;

} // namespace

ResourceFormDialog::ResourceFormDialog(QV::QGL::ResourceManager* resources, int32_t formId, int32_t initialResult)
    : result_(initialResult)
{
    setResourceManager(resources);
    form_.setResourceManager(resources);
    form_.loadResource(formId);
}

ResourceFormDialog::~ResourceFormDialog() = default;

void ResourceFormDialog::listenTo(int32_t id)
{
    if (QV::QGL::Control* control = form_.findControl(id))
        control->addListener(this);
}

bool ResourceFormDialog::runModal(QV::UIA::WindowBase* owner, const char* title, bool counted, uint32_t style)
{
    // A form that fails to open returns before the running pointer and the modal count are
    // touched, so nothing needs undoing.
    if (!openForm(form_, -1))
        return false;
    const QV::UIA::WindowDescription description = dialogcontrols::modalDescription(owner, style, title);
    // With dialog B run from inside A, running() gives B, then A again once B's createWindow
    // returns.
    outer_ = gRunningFormDialog;
    gRunningFormDialog = this;
    if (counted)
        raiseModalDialogCount();
    const bool ran = createWindow(description);
    if (counted)
        lowerModalDialogCount();
    gRunningFormDialog = outer_;
    return ran;
}

ResourceFormDialog* ResourceFormDialog::running() noexcept { return gRunningFormDialog; }

void ResourceFormDialog::beginOpeningEntry(QV::QGL::TextEditControl* field)
{
    if (!field)
        return;
    // Select-all is forced only for this beginEdit; the field's own setting is put back for later
    // clicks.
    const bool clickSelects = field->selectsAllOnEdit();
    field->setSelectsAllOnEdit(true);
    if (field->beginEdit())
        openingEntry_ = field;
    field->setSelectsAllOnEdit(clickSelects);
}

bool ResourceFormDialog::handleEvent(int32_t code, intptr_t data)
{
    // The entry has to end before the base class sees the query; an edit in any other field is
    // left to the base class.
    if (code == QV::UIA::kEscapeQueryEvent && openingEntry_ && openingEntry_->isEditing())
        openingEntry_->endEdit(false);
    return QV::QGL::Dialog::handleEvent(code, data);
}

bool ResourceFormDialog::takeReturn(int32_t code, intptr_t data)
{
    if (code != QV::UIA::kKeyDownEvent || !data || !defaultButton_)
        return false;
    if (!QV::UIA::isPlainReturnKeyDown(code, data))
        return false;
    QV::QGL::Control* button = form_.findControl(defaultButton_);
    if (!button || !button->isVisible() || !button->isEnabled())
        return false;
    // Calls the handler directly, so the button works here even without listenTo.
    onControlEvent(defaultButton_, QV::QGL::kValueChangedEvent, 0);
    return true;
}

void ResourceFormDialog::finish(int32_t result)
{
    result_ = result;
    close();
}
