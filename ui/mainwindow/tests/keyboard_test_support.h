#pragma once
// The on-screen keyboard the main window's rack hosts: the keyboard section
// shown, the rack at least as wide as the keyboard's form, and the panel the
// rack made from the form resource by its class names.

#include "ui/mainwindow/keyboard_module.h"

#include "app/form_manager.h"
#include "app/main_panels.h"

#include "ui/toolkit/sub_form_control.h"

#include <algorithm>

namespace kbdtest {

// The rack's keyboard; null when the rack or a class is missing.
inline KeyboardModule* hostKeyboardInRack(ZantrelFormManager& manager)
{
    RackContainerPanel* rack = manager.rack();
    if (!rack)
        return nullptr;
    manager.keyboardVisible = true;
    rack->setSize(std::max(rack->width(), 664), std::max(rack->height(), 80));
    rack->update();
    auto* host = dynamic_cast<QV::QGL::SubFormControl*>(static_cast<QV::QGL::Form*>(rack)->findControl(4));
    return host ? dynamic_cast<KeyboardModule*>(host->embeddedForm()) : nullptr;
}

} // namespace kbdtest
