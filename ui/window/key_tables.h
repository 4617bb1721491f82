#pragma once
// From key messages to key codes: the tables that turn virtual keys and scan
// codes into key codes (adapted to the keyboard layout), and the state of
// the modifier keys and pointer buttons.
//
// Two process-wide tables of 256 entries: one by virtual key, one by scan
// code (scan code + 0x80 for keys on the numeric keypad); -1 marks an entry
// without a key. The virtual-key table holds the special keys from the start;
// the layout adds the characters.
//
// Threads: GUI thread. The tables carry no lock.

#include <cstdint>

namespace QV::UIA {

// Fills both tables once per process (every entry -1 first) and keeps a copy
// of the virtual-key table as its default. Answers true.
bool buildKeyTables();
// Resets the virtual-key table to its default and gives every key still
// without an entry the upper-case form of the character the back end's
// layout types for it. Run when the layer initialises and when the layout
// changes; without a back end or layout the defaults stay.
void adaptKeyTablesToLayout();

// The table entries, -1 outside the tables.
int32_t virtualKeyTableEntry(uint32_t virtualKey);
int32_t scanCodeTableEntry(uint32_t index);

// The key part for a virtual key: its table entry, or else the upper-case
// form of the character the layout types for it (0 when none). With
// `remember` set the character is written into the table.
int32_t keyValueFromVirtualKey(uint32_t virtualKey, uint32_t scanCode, bool remember);

// True when a key message's key lies on the numeric keypad: Enter with the
// extended bit, the navigation keys (Page Up to Down, Insert, Delete)
// without it, and the keypad's own keys.
bool isKeypadKey(uint32_t virtualKey, intptr_t lParam);

// The key code of a key-up message (WM_KEYUP wParam and lParam): the key
// value (remembered in the table) with the keypad bit, ORed with the
// modifiers held now. `scanKey`, when given, receives the scan-code table
// entry of the message's scan code (-1 when none).
int32_t translateKeyUp(uint32_t virtualKey, intptr_t lParam, int32_t* scanKey);

// The modifier keys held now, as key-code modifier bits (Shift, Ctrl, Alt,
// Caps Lock on; Win only together with one of those; never Num). 0 without
// a back end.
int32_t getModifierState();
// The pointer buttons held now (MouseButton bits).
int32_t getMouseButtonState();

} // namespace QV::UIA
