#pragma once
// The group edit menu: the commands on the groups of one instrument (the
// edit flag, deleting, the clipboard, and exporting and importing single
// groups as ".zqg" group files). The group editor's menu button shows it as
// an item-list menu (fillGroupEditPopup, runGroupPanelAction), the group
// list of the browser's monitor tab in a menu control's node
// (buildGroupEditMenu, runGroupEditAction). Entries are matched by value.
//
// Threads: GUI thread.

#include "ui/toolkit/menu_controls.h"

#include <cstdint>

class BEngine;
class BPath;
class Module;

namespace QV::QGL {
class PopupMenu;
}

enum GroupEditEntry : int32_t {
    kGroupDelete = 0,
    kGroupPurgeEmpty = 1,
    kGroupSetEditFlag = 2,
    kGroupCopy = 3,
    kGroupCut = 4,
    kGroupPasteWithSamples = 5,
    kGroupPasteWithoutSamples = 6,
    kGroupExport = 7,
    kGroupImport = 8,
    kGroupDuplicate = 9,
};

void buildGroupEditMenu(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path);
void fillGroupEditPopup(QV::QGL::PopupMenu& popup);
// For the browser: the entry picked at `picked` on the instrument; nothing
// for a negative instrument or without menu, panel or engine.
void runGroupEditAction(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& picked, Module* panel,
                        BEngine* engine, int32_t instrument);
// For the group panel: the action of the menu's selected item.
void runGroupPanelAction(const QV::QGL::PopupMenu& menu, Module* panel, BEngine* engine, int32_t instrument);
// One action by value.
void runGroupEditValue(int32_t value, Module& panel, BEngine& engine, int32_t instrument);
// Imports a group file into a new group of the instrument. A file that does
// not load leaves the instrument as it was: its empty group goes again.
void importGroupFile(const BPath& path, Module* panel, BEngine* engine, int32_t instrument);

// The file name an exported group is offered under: its name with ".zqg",
// path separators and ".." replaced, so that the file stays in the folder
// the user picks.
std::string groupExportFileName(const std::string& groupName);
