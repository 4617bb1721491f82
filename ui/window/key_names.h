#pragma once
// The display names of keys and modifier keys, and the text of a shortcut
// ("Ctrl+S"), as menus show them beside their commands.
//
// Names are translated in the "keys" domain of the localisation catalogues
// of the language set at start-up; without a language, or without a
// translation, the listed English name is shown. Both tables are built on
// first use and never rebuilt, so a later change of language does not reach
// them.
//
// Threads: any thread. The tables are built once under a one-time guard and
// read-only afterwards.

#include "ui/window/key_codes.h"

#include "varave/gp/localisation.h"

#include <cstdint>
#include <string>

namespace QV::UIA {

struct KeyName {
    int32_t code = 0;              // the key code, or the modifier bit
    const char* name = nullptr;    // the listed English name
    const std::string* displayName = nullptr; // its translation, or the name itself
};

// The key table (Esc to NumLock, Space, F1 to F12) and the modifier table
// ("Ctrl+", "Alt+", "Shift+", "Win+", "Num "), each in display order and
// ended by an entry of code 0.
const KeyName* getKeyNames();
const KeyName* getModifierNames();

// The "keys" catalogue of the current language (empty without a language).
QV::GP::TranslationTable& keyNameCatalogue();

// Appends the text of a key code to `text` (UTF-8): the modifier names in
// table order, whatever bits are set (Caps Lock has none), then the key's
// name, or for a key without one the character of its low byte. A code of 0,
// or one with a key part of 0, appends nothing and answers false.
bool appendAcceleratorText(std::string& text, int32_t keyCode);

} // namespace QV::UIA
