#pragma once
// The program's UI classes by resource name: form resources and sub-form
// controls create their controls and forms through the toolkit's factory
// tables, which RegisterUiClasses fills once at start-up, together with the
// toolkit defaults only the program chooses and the drag-and-drop formats.
//
// Every class the program's forms may name has one entry in uiClassTable().
// The table is const and this library cannot link the libraries above it
// that own most of the classes, so each of them sets its rows' create
// functions through setUiClassFactory from its registration function
// (docs/gui-layers.md), before RegisterUiClasses runs. An entry with no
// function, in the table or set, registers nothing, so a form naming it
// gets the toolkit's unknown-class case.
//
// Threads: GUI thread, at start-up.

#include "ui/toolkit/factories.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

struct UiClassEntry {
    enum Kind : int32_t { kControl = 0, kForm = 1 };
    const char* name;
    Kind kind;
    // One of the two, by kind; null while the class is not part of the
    // program.
    QV::QGL::ControlCreateFunction createControl;
    QV::QGL::FormCreateFunction createForm = nullptr;
};

// The program's classes in registration order (the toolkit's "List" comes
// before them).
const std::vector<UiClassEntry>& uiClassTable();

// Records the create function of the table's row of that name, in the one
// slot each row has beside the table: `control` for a control row, `form`
// for a form row (the other one null). Refused, with nothing changed: a
// name the table lacks, a function of the other kind or none, and a second,
// different function for a row that has one (in the table or set before).
// The same function again is accepted.
bool setUiClassFactory(std::string_view name, QV::QGL::ControlCreateFunction control,
                       QV::QGL::FormCreateFunction form = nullptr);

// Forgets every function set through setUiClassFactory (the table's own
// stay), for a process that sets its rows again from the start.
void clearUiClassFactories();

// The popup-menu defaults the program sets.
inline constexpr int32_t kPopupMenuFont = 56;
inline constexpr uint32_t kPopupMenuColours[4] = {0xFFF8F8F8u, 0xFFCFCFCFu, 0x73000000u, 0xFF000000u};
// Button-menu controls open their menu at their bottom-left corner (1),
// or over their top-left corner (0).
inline constexpr int32_t kButtonMenuPlacement = 1;
int32_t buttonMenuPlacement() noexcept;
// Stores the process-wide placement mode of the button menus.
void setMenuPlacementMode(int32_t mode) noexcept;

// "List", the popup-menu defaults, every table entry with a create
// function (the table's or the one set), in the table's order, the
// button-menu placement, then registerDropFormats.
void RegisterUiClasses();

// The eight drag-and-drop formats, in their registration order.
inline constexpr std::array<const char*, 8> kDropFormatNames{
    "BrowserDropFormatFile", "BrowserDropFormatModule", "BrowserDropFormatLibrary", "BrowserDropFormatAutomation",
    "dropFormatSlice",       "dropFormatPreset",        "dropFormatGroup",          "dropFormatDBAttribute"};
// Their ids, 0 before registerDropFormats.
extern int32_t gDropFormatIds[8];
void registerDropFormats();
