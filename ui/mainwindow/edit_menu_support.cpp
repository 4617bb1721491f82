/*
 * Appends entries to a menu control's node, singly or from a table, and wraps a message box and a
 * change notice. addMenuEntries walks the table and hands its rows to the three single-entry
 * helpers, which each pass the control an entry they have just made.
 */
#include "ui/mainwindow/edit_menu_support.h"

#include "app/edit_context.h"
#include "app/module.h"

#include "engine/base/message_box.h"

#include <memory>

void addMenuItem(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path, const std::string& text,
                 int32_t value)
{
    menu.addMenuEntry(path, std::make_unique<QV::QGL::DETAIL::CommonMenuEntry>(text, value));
}

void addMenuSubMenu(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path, const std::string& text,
                    int32_t value)
{
    menu.addMenuEntry(path, std::make_unique<QV::QGL::DETAIL::SubMenuMenuEntry>(text, value));
}

void addMenuSeparator(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path)
{
    menu.addMenuEntry(path, std::make_unique<QV::QGL::DETAIL::SeparatorMenuEntry>());
}

void addMenuEntries(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path,
                    std::span<const EditMenuEntry> entries)
{
    for (const EditMenuEntry& entry : entries) {
        // Tested first, because a separator row has no text: passing its null pointer on as a
        // std::string would be undefined behaviour. Any negative value counts, not just -1.
        if (entry.value < 0)
            addMenuSeparator(menu, path);
        else if (entry.subMenu)
            addMenuSubMenu(menu, path, entry.text, entry.value);
        else
            addMenuItem(menu, path, entry.text, entry.value);
    }
}

int showEditMenuMessage(const std::string& text, int icon, int buttons)
{
    return BMessageBox().show(BString(text.c_str()), icon, buttons, 0);
}

void queueInstrumentNotice(Module& panel, int32_t instrument)
{
    const ChangeRecord record{instrument, 0};
    panel.queueChange(&record, true);
}
