#pragma once
// Puts the on-screen keyboard into the main window's rack as the rack
// container hosts it: the control class and the form class by their names
// in the UI class table, the form from its resource, at the rack's top-left
// corner.

#include "ui/mainwindow/keyboard_module.h"

#include "app/edit_context.h"
#include "app/form_manager.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/sub_form_control.h"

#include <algorithm>
#include <memory>

namespace kbdtest {

// The hosted panel; null when a class is missing.
inline KeyboardModule* hostKeyboardInRack(ZantrelFormManager& manager)
{
    Module* rack = manager.rack();
    if (!rack)
        return nullptr;
    rack->setSize(std::max(rack->width(), 664), std::max(rack->height(), 80));
    EditLock lock(manager.editContext());
    std::unique_ptr<QV::QGL::Control> control = QV::QGL::createControl("KeyboardModuleSubFormControl");
    auto* host = dynamic_cast<QV::QGL::SubFormControl*>(control.get());
    if (!host)
        return nullptr;
    host->setFormClassName("KeyboardModule");
    host->setFormId(KeyboardModule::kFormId);
    host->setRect({0, 0, 664, 74});
    rack->addControl(std::move(control));
    return dynamic_cast<KeyboardModule*>(host->embeddedForm());
}

} // namespace kbdtest
