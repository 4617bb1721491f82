/*
 * Opens a panel's right-click menu and reads back the pick, with a hidden button menu on the
 * panel's own form as the only state. A right press accepted by opensMenu leads to open, which
 * finds or makes that control, refills its model and pops it up; when the control reports a
 * change, the panel asks picked for the entry.
 */
#include "app/panels/module_context_menu.h"

#include "app/form_manager.h"
#include "app/mod_name_dialog.h"
#include "app/module.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/menu_opening.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/window/window_events.h"

#include "engine/text/bstring.h"

#include <cstdio>
#include <memory>

ButtonMenuControlWrapper* ModuleContextMenu::ensure(Module& panel)
{
    QV::QGL::Form& form = panel;
    if (auto* held = dynamic_cast<ButtonMenuControlWrapper*>(form.findControl(kControlId)))
        return held;
    std::unique_ptr<QV::QGL::Control> made(ButtonMenuControlWrapper::create());
    // The raw pointer is taken before ownership moves to the form in addControl, and serves for
    // the rest of the function.
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(made.get());
    if (!menu)
        return nullptr;
    menu->setId(kControlId);
    menu->setRect({0, 0, 0, 0});
    form.addControl(std::move(made));
    menu->setVisible(false);
    // Just the out parameter that bindControl asks for; the value is not used afterwards.
    QV::QGL::Control* bound = nullptr;
    panel.bindControl(bound, kControlId);
    return menu;
}

std::string moduleNameLine(const char* name, int32_t group, int32_t index, int32_t further)
{
    // A very long name is cut so that the line fits in 511 bytes, before the conversion to UTF-8.
    char line[512];
    std::snprintf(line, sizeof line, "  name: %s  (group: %d, idx: %d, gen: %d)", name ? name : "", group, index,
                  further);
    std::string utf8;
    ansiToUtf8(utf8, line);
    return utf8;
}

bool ModuleContextMenu::open(Module& panel, int32_t x, int32_t y, const char* name, int32_t group, int32_t index,
                             int32_t further)
{
    if (!panel.formManager())
        return false;
    ButtonMenuControlWrapper* menu = ensure(panel);
    if (!menu)
        return false;
    QV::QGL::PopupMenu& model = menu->model();
    model.removeAllItems();
    model.addItem(kDeleteText, nullptr, 0);
    model.addSeparator();
    model.addItemString(moduleNameLine(name, group, index, further), nullptr, 0);
    return openMenuAt(menu->menuForPopup(), panel, x, y);
}

int32_t ModuleContextMenu::picked(Module& panel)
{
    QV::QGL::Form& form = panel;
    auto* menu = dynamic_cast<ButtonMenuControlWrapper*>(form.findControl(kControlId));
    if (!menu || menu->model().findSelectedMenu() != &menu->model())
        return -1;
    return menu->model().selectedIndex();
}

bool ModuleContextMenu::opensMenu(int32_t code, intptr_t data, int32_t& x, int32_t& y)
{
    if (code != QV::UIA::kMouseButtonEvent || !data)
        return false;
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    if (mouse.button != QV::UIA::MouseButton::Right || mouse.action != QV::UIA::kMousePress)
        return false;
    x = mouse.x;
    y = mouse.y;
    return true;
}

bool askNewModuleName(Module& panel, const char* current, std::string& name)
{
    ZantrelFormManager* manager = panel.formManager();
    if (!manager)
        return false;
    QV::QGL::Frame* frame = manager->hostingFrame();
    return askModuleName(manager->resourceManager(), frame ? frame->window() : nullptr, current, name);
}
