#pragma once
// The on-screen keyboard the main window's rack hosts: the keyboard section
// shown as the header's F3 shows it, and the panel the rack made from the
// form resource by its class names.

#include "ui/mainwindow/keyboard_module.h"

#include "app/form_manager.h"
#include "app/main_panels.h"

#include "ui/toolkit/sub_form_control.h"

namespace kbdtest {

// The rack's keyboard; null when the rack or a class is missing.
inline KeyboardModule* hostKeyboardInRack(ZantrelFormManager& manager)
{
    RackContainerPanel* rack = manager.rack();
    if (!rack)
        return nullptr;
    // F3's way: the setting, then the relayout the header asks for.
    manager.keyboardVisible = true;
    manager.requestRelayout(true);
    auto* host = dynamic_cast<QV::QGL::SubFormControl*>(static_cast<QV::QGL::Form*>(rack)->findControl(4));
    return host ? dynamic_cast<KeyboardModule*>(host->embeddedForm()) : nullptr;
}

} // namespace kbdtest
