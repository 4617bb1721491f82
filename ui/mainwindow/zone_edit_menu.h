#pragma once
// The zone edit menu: one menu of zone commands with one set of actions,
// shared by the mapping editor's edit menu and the zone list of the
// browser's monitor tab. Both build it with buildZoneEditMenu, refresh its
// group sub-menu with fillMoveToGroupMenu before it opens, and hand the
// picked entry to runZoneEditAction. Entries are matched by their values;
// the texts end in three blanks.
//
// Every action works on one instrument (its address, slot × 128 + program)
// and, where it says so, on its selected zones, through the installed
// MappingEditOps; most end by marking the instrument changed and queueing a
// change notice for the panels.
//
// Threads: GUI thread.

#include "ui/toolkit/menu_controls.h"

#include <cstdint>

class BEngine;
class Module;

namespace QV::QGL {
class PopupMenu;
}

// The entries' values.
enum ZoneEditEntry : int32_t {
    kZoneCut = 0,
    kZoneCopy = 1,
    kZonePaste = 2,
    kZoneDelete = 3,
    kZoneDuplicate = 4,
    kZoneExchangeSample = 5,
    kZoneSelectAll = 6,
    kZoneDeselectAll = 7,
    kZoneMoveToNewEmptyGroup = 8,
    kZoneMoveToNewCloneGroup = 9,
    kZoneMoveToExistingGroup = 10,
    kZoneSplitEmpty = 11,
    kZoneSplitClone = 12,
    kZoneBatchTools = 13,
    kZoneAutoFadeKey = 14,
    kZoneAutoFadeVelocity = 15,
    kZoneRemoveFadeKey = 16,
    kZoneRemoveFadeVelocity = 17,
    kZoneRootToLow = 18,
    kZoneRootToCentre = 19,
    kZoneRootToHigh = 20,
    // The entries of the existing groups: this plus the group index.
    kZoneGroupEntryBase = 1000,
};

// Change kinds the actions report to the engine.
inline constexpr int32_t kChangeMappingValues = 13;
inline constexpr int32_t kChangeZonesRemoved = 14;
inline constexpr int32_t kChangeZonesPasted = 15;
inline constexpr int32_t kChangeGroupsRemoved = 16;
inline constexpr int32_t kChangeGroupsPasted = 17;
inline constexpr int32_t kChangeZonesMoved = 18;
inline constexpr int32_t kChangeGroupsAdded = 19;

// Appends the menu's entries to the node at `path`, then fills its batch
// tools sub-menu.
void buildZoneEditMenu(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path);
// Empties the batch tools sub-menu (value 13) and fills it.
void fillZoneBatchToolsMenu(QV::QGL::PopupMenuControlBase& menu);
// Refills the existing-groups sub-menu (value 10) with one entry per group
// of the instrument ("name (n zones)   "); nothing without an engine or an
// instrument at an address up to 8,191.
void fillMoveToGroupMenu(QV::QGL::PopupMenuControlBase& menu, BEngine* engine, int32_t instrument);
// Runs the entry picked at `picked` (a path from the menu's root) on the
// instrument; `currentGroup` takes pasted zones. Nothing without a panel or
// an engine.
void runZoneEditAction(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& picked, Module* panel,
                       int32_t instrument, int32_t currentGroup);
// The same menu as an item list (the browser's hidden button menu): the
// entries with their sub-menus; the existing-groups sub-menu (value 10) is
// refilled by fillMoveToGroupPopup before the menu opens (nothing without
// an engine or an instrument at an address up to 8,191).
void fillZoneEditPopup(QV::QGL::PopupMenu& popup);
void fillMoveToGroupPopup(QV::QGL::PopupMenu& popup, BEngine* engine, int32_t instrument);
// Runs the selected item of `holder` (the top level or the sub-menu that
// holds the pick); a pick in the existing-groups sub-menu moves the zones
// to its group.
void runZonePopupAction(const QV::QGL::PopupMenu& holder, Module* panel, int32_t instrument, int32_t currentGroup);
// The action of one entry value, as the keyboard handling calls it
// (`target` the group of value 10, else ignored).
void runZoneEditValue(int32_t value, int32_t target, Module& panel, int32_t instrument, int32_t currentGroup);
