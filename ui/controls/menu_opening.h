#pragma once
// Opening a control's drawn menu: the menu control is attached to the
// control's form (so that it can take the mouse there) and opened at a
// point of that form, with the pictures of the window that shows it;
// closing lets it go again.
//
// Threads: GUI thread.

#include <cstdint>

class EasyPopupMenuControl;

namespace QV::QGL {
class Form;
}

// Opens the menu with its tip at the form's point (x, y): false, the menu
// left detached, without a window, for an empty menu or when the mouse
// cannot be taken.
bool openMenuAt(EasyPopupMenuControl& menu, QV::QGL::Form& form, int32_t x, int32_t y);
// Closes the menu when open and detaches it when attached.
void closeMenu(EasyPopupMenuControl& menu);
