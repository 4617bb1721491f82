#pragma once
// What the zone and group edit menus share: entries appended to a menu
// control's node, their message boxes and the change notice they queue.
//
// Threads: GUI thread.

#include "ui/toolkit/menu_controls.h"

#include <cstdint>
#include <span>
#include <string>

class Module;

// An entry with the value, a sub-menu entry and a separator at the end of
// the node at `path`; nothing when the path names no node.
void addMenuItem(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path, const std::string& text,
                 int32_t value);
void addMenuSubMenu(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path, const std::string& text,
                    int32_t value);
void addMenuSeparator(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path);

// One entry of a menu's table: a value of -1 is a separator.
struct EditMenuEntry {
    int32_t value;
    const char* text;
    bool subMenu = false;
};
inline constexpr EditMenuEntry kEditMenuSeparator{-1, nullptr};
// Appends the table's entries in order.
void addMenuEntries(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path,
                    std::span<const EditMenuEntry> entries);

// A message box (QV::GP::showMessageBox codes, OK the default): the answer.
int showEditMenuMessage(const std::string& text, int icon, int buttons);

// The panels' change notice for the instrument.
void queueInstrumentNotice(Module& panel, int32_t instrument);
