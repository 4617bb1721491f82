/*
 * Forwards menu operations to the back end's menu store, which holds the items; a wrapper carries
 * nothing but a handle, so copies of it refer to the same menu. The store is looked up again on
 * every call, and without one an operation answers its failure value or does nothing. A menu needs
 * create() before it can be filled, and a submenu needs its handle before insertSubMenu puts it
 * into a parent. findItem is built on the position queries and descends through temporary
 * wrappers.
 */
#include "ui/window/menu.h"

#include "ui/window/key_names.h"
#include "ui/window/window_platform.h"

#include "varave/gp/text_encoding.h"

#include <string>

namespace QV::UIA {

namespace pw = platform::window;

namespace {

pw::MenuStore* store()
{
    pw::Backend* backend = windowPlatform();
    return backend ? &backend->menus() : nullptr;
}

// Runs after a successful insertion, so the count already includes the new item: appending to a
// menu of three answers 4, while the item itself sits at index 3.
int32_t insertionResult(pw::MenuStore& menus, pw::MenuHandle menu, int32_t position)
{
    return position < 0 ? menus.getMenuItemCount(menu) : position;
}

} // namespace

int32_t HMenu::insertItem(int32_t position, std::string_view text, int32_t commandId, uint32_t flags,
                          uint32_t accelerator)
{
    pw::MenuStore* menus = store();
    if (!menus)
        return -1;
    // Converted by pointer range because a string_view need not end in a zero.
    std::u16string itemText = QV::GP::toWideString(text.data(), text.data() + text.size());
    std::string acceleratorText;
    // The tab is added only when a name was produced, so an item without one shows its plain text.
    if (appendAcceleratorText(acceleratorText, static_cast<int32_t>(accelerator)))
        itemText += u'\t' + QV::GP::toWideString(acceleratorText);
    pw::MenuItemInfo info;
    info.mask = pw::MIIM_FTYPE | pw::MIIM_STRING | pw::MIIM_DATA | pw::MIIM_ID | pw::MIIM_STATE;
    info.type = (flags & MenuItemFlag::NewColumn) ? pw::MFT_MENUBREAK : pw::MFT_STRING;
    info.state = ((flags & MenuItemFlag::Disabled) ? pw::MFS_DISABLED : 0u)
                 | ((flags & MenuItemFlag::Checked) ? pw::MFS_CHECKED : 0u)
                 | ((flags & MenuItemFlag::Default) ? pw::MFS_DEFAULT : 0u);
    info.id = static_cast<uint32_t>(commandId);
    // Kept as item data so that the accelerator can be read back from the menu itself rather than
    // parsed from the text.
    info.data = accelerator;
    info.text = std::move(itemText);
    if (!menus->insertMenuItem(handle_, position < 0 ? -1 : position, info))
        return -1;
    return insertionResult(*menus, handle_, position);
}

int32_t HMenu::insertSeparator(int32_t position)
{
    pw::MenuStore* menus = store();
    if (!menus || !menus->insertMenu(handle_, position < 0 ? -1 : position, pw::MF_SEPARATOR, 0, {}))
        return -1;
    return insertionResult(*menus, handle_, position);
}

int32_t HMenu::insertSubMenu(int32_t position, std::string_view text, const HMenu& subMenu)
{
    pw::MenuStore* menus = store();
    if (!menus)
        return -1;
    const std::u16string wide = QV::GP::toWideString(text.data(), text.data() + text.size());
    // With MF_POPUP the id argument carries the submenu's handle instead of a command id.
    if (!menus->insertMenu(handle_, position < 0 ? -1 : position, pw::MF_POPUP,
                           static_cast<uintptr_t>(subMenu.handle()), wide))
        return -1;
    return insertionResult(*menus, handle_, position);
}

int32_t HMenu::getItemCount() const
{
    pw::MenuStore* menus = store();
    return menus ? menus->getMenuItemCount(handle_) : -1;
}

int32_t HMenu::getItemId(int32_t position) const
{
    pw::MenuStore* menus = store();
    return menus ? static_cast<int32_t>(menus->getMenuItemID(handle_, position)) : -1;
}

HMenu HMenu::getSubMenu(int32_t position) const
{
    pw::MenuStore* menus = store();
    return HMenu(menus ? menus->getSubMenu(handle_, position) : pw::kNoMenu);
}

int32_t HMenu::getItemKind(int32_t position) const
{
    // The sign is tested before the cast to unsigned, which would turn -1 into a huge position.
    pw::MenuStore* menus = store();
    const uint32_t state =
        (menus && position >= 0) ? menus->getMenuState(handle_, static_cast<uint32_t>(position), pw::MF_BYPOSITION)
                                 : pw::kNoMenuItem;
    if (state == pw::kNoMenuItem)
        return MenuItemKind::Command;
    // Tested before the separator bit, so an item whose state has both bits counts as a submenu.
    if (state & pw::MF_POPUP)
        return MenuItemKind::SubMenu;
    if (state & pw::MF_SEPARATOR)
        return MenuItemKind::Separator;
    return MenuItemKind::Command;
}

// The first match wins when an id occurs twice. `position` counts within the menu returned in
// `menu`, which may be a submenu; both outputs stay untouched when nothing is found. Without a
// back end the count is -1 and the loop never runs.
bool HMenu::findItem(int32_t commandId, pw::MenuHandle& menu, int32_t& position) const
{
    const int32_t count = getItemCount();
    for (int32_t i = 0; i < count; ++i) {
        switch (getItemKind(i)) {
        case MenuItemKind::SubMenu:
            if (getSubMenu(i).findItem(commandId, menu, position))
                return true;
            break;
        // Separators are inserted with id 0, so they are skipped lest a search for command 0 stop
        // at one.
        case MenuItemKind::Separator:
            break;
        default:
            if (getItemId(i) == commandId) {
                menu = handle_;
                position = i;
                return true;
            }
        }
    }
    return false;
}

void HMenu::enableItem(int32_t commandId, bool enabled)
{
    // The search by command covers the submenus too, so no second search
    // by position is needed.
    if (pw::MenuStore* menus = store())
        menus->enableMenuItem(handle_, static_cast<uint32_t>(commandId),
                              pw::MF_BYCOMMAND | (enabled ? pw::MF_ENABLED : pw::MF_GRAYED));
}

// Overwrites the handle without destroying the menu it named, so an earlier menu must already have
// another owner.
bool HMenuBar::create()
{
    pw::MenuStore* menus = store();
    handle_ = menus ? menus->createMenu() : pw::kNoMenu;
    return isValid();
}

bool HPopupMenu::create()
{
    pw::MenuStore* menus = store();
    handle_ = menus ? menus->createPopupMenu() : pw::kNoMenu;
    return isValid();
}

// Goes through the menu's search by command, so the item may also lie in one of its submenus;
// without a menu the call does nothing.
void MenuItemRef::enable(bool enabled)
{
    if (menu)
        menu->enableItem(commandId, enabled);
}

} // namespace QV::UIA
