#pragma once
// The module context menu of the modulator panels and the assignment
// strips (and of any editor panel that removes and renames its module the
// same way): a right press opens "  Delete  " and the name line
// "  name: %s  (group: %d, idx: %d, gen: %d)"; the pick comes back to the
// panel as 100001 of control kControlId, a hidden button menu on the
// panel's form that ensure() adds.
//
// Threads: GUI thread.

#include <cstdint>
#include <string>

class ButtonMenuControlWrapper;
class Module;

class ModuleContextMenu {
public:
    static constexpr int32_t kControlId = 195643562;
    static constexpr int32_t kDeleteEntry = 0;
    static constexpr int32_t kNameEntry = 2;
    static constexpr const char* kDeleteText = "  Delete  ";

    // The menu control of the panel, added hidden (and listened to) once.
    static ButtonMenuControlWrapper* ensure(Module& panel);
    // Fills the menu (the name line from `name`, the code-page name, and the
    // three numbers) and opens it at the panel's point (x, y): false when
    // the panel has no form manager or the menu cannot open.
    static bool open(Module& panel, int32_t x, int32_t y, const char* name, int32_t group, int32_t index,
                     int32_t further);
    // The entry the user picked (kDeleteEntry, kNameEntry), -1 for none.
    static int32_t picked(Module& panel);
    // Whether a mouse event is the one that opens the menu (a right press).
    static bool opensMenu(int32_t code, intptr_t data, int32_t& x, int32_t& y);
};

// The name line of the menu.
std::string moduleNameLine(const char* name, int32_t group, int32_t index, int32_t further);

// "Enter Name" over the panel's window: true and the new name (UTF-8) on OK.
bool askNewModuleName(Module& panel, const char* current, std::string& name);
