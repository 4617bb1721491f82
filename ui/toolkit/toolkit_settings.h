#pragma once
// Settings that hold for the whole toolkit: what the application chooses
// once at start-up (and the program's own form manager changes), read by
// the form managers, text edits and popup menus made afterwards.
//
// Threads: GUI thread.

#include <array>
#include <cstdint>

namespace QV::QGL {

class PopupMenu;

struct ToolkitSettings {
    // Read by a form manager's mouse-down handling: while non-zero, a press
    // that gives no control of any form the keyboard focus takes the focus
    // from the form that holds it (as a click beside a text field ends its
    // editing). 0 leaves the focus where it is.
    uint8_t pressDropsFocus = 1;
    // The flag word a new form manager starts with (FormManager::flags).
    uint32_t newFormManagerFlags = 0;
    // The byte new text edits copy; the text edit reads it when it is made.
    uint8_t newTextEditByte = 1;
    // The popup menu that is open now, null when none is. While one is open
    // a form manager neither shows nor hides a hint.
    PopupMenu* openPopupMenu = nullptr;
};

// The process's settings.
ToolkitSettings& toolkitSettings() noexcept;

// How popup menus look: the font resource and the four colours (background,
// selected background, separator or shadow, text), and a flag word. A new
// popup menu takes the values set when it is made.
struct PopupMenuLook {
    int32_t fontId = 0;
    std::array<uint32_t, 4> colours{0xFFF8F8F8u, 0xFFCFCFCFu, 0x73000000u, 0xFF000000u};
    int32_t flag = 0;
};

void setPopupMenuDefaults(int32_t fontId, uint32_t colour0, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                          int32_t flag) noexcept;
const PopupMenuLook& popupMenuDefaults() noexcept;

} // namespace QV::QGL
