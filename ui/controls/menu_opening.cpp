/*
 * Climbs from a form to the window that shows it, turns the form's point into a screen point and
 * pops the menu up there. The menu is attached before it opens and detached again if opening
 * fails; closing runs in the reverse order.
 */
#include "ui/controls/menu_opening.h"

#include "ui/controls/drawn_popup_menu.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/form_container.h"
#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/resource_manager.h"

#include "ui/window/window_base.h"

bool openMenuAt(EasyPopupMenuControl& menu, QV::QGL::Form& form, int32_t x, int32_t y)
{
    const QV::QGL::FormContainer* container = form.container();
    QV::QGL::Frame* frame = container ? container->hostingFrame() : nullptr;
    const QV::UIA::WindowBase* window = frame ? frame->window() : nullptr;
    if (!window || menu.isEmpty())
        return false;
    // A frame that is no ManagerContainer has no pictures to lend; the menu then opens with a null
    // picture store.
    auto* holder = dynamic_cast<QV::QGL::ManagerContainer*>(frame);
    QV::QGL::FormManager* manager = holder ? holder->formManager() : nullptr;
    QV::QGL::ResourceManager* resources = manager ? manager->resourceManager() : nullptr;
    // Changes x and y in place from form to window coordinates, which clientToScreen below needs.
    form.controlsToWindow(x, y);
    if (!menu.isAttached())
        menu.attach(form);
    if (menu.popupAt(window->clientToScreen({x, y}), resources ? &resources->pictures() : nullptr))
        return true;
    menu.detach();
    return false;
}

void closeMenu(EasyPopupMenuControl& menu)
{
    if (menu.isOpen())
        menu.close();
    if (menu.isAttached())
        menu.detach();
}
