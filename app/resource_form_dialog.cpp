#include "app/resource_form_dialog.h"

#include "app/form_manager.h"

#include "ui/toolkit/control.h"
#include "ui/window/window_description.h"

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
    if (!openForm(form_, -1))
        return false;
    const QV::UIA::WindowDescription description = dialogcontrols::modalDescription(owner, style, title);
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

void ResourceFormDialog::finish(int32_t result)
{
    result_ = result;
    close();
}
