#pragma once
// The popup window an open menu level shows in: a frameless, topmost popup
// that is never activated, owned by the frame of the menu's form, at the
// level's screen position and size. Its one form draws the level and hands
// the mouse events it gets to the menu as screen points, where the menu
// hovers and picks rows as it does for the events of its own window.
//
// A level window goes with its level: retire() lets the level go and
// closes the native window, and the window layer deletes the object once
// the native window is gone (at once, or after the event the window is
// handling when the close came from one of its own events). A level window
// whose native window goes first (its owner closed) tells the menu as it
// is deleted.
//
// Threads: GUI thread.

#include "ui/toolkit/frame.h"

namespace QV::QGL {

class Form;
class PopupMenuControlBase;
class ResourceManager;

namespace DETAIL {

class StandardMenuControl;

// A point of a form (its own coordinates) on the screen, through the window
// of the frame that hosts it; the form's window point when none does.
QV::UIA::Point formToScreen(const Form& form, QV::UIA::Point at);

class MenuLevelWindow : public Window<QV::UIA::PopupWindow> {
public:
    // Opens and shows a popup for the level, owned by the frame; null when
    // the native window cannot be made.
    static MenuLevelWindow* create(PopupMenuControlBase& menu, StandardMenuControl& level, Frame& owner,
                                 ResourceManager* resources);
    ~MenuLevelWindow() override;

    // Lets the level go and closes the native window; the object must not
    // be used afterwards.
    void retire();
    // Moves and sizes the popup to the level when the level moved or
    // changed size (runs on the window's tick too).
    void follow();
    // The level shown, null once retired.
    StandardMenuControl* level() const noexcept;

private:
    class LevelForm;
    class LevelManager;

    MenuLevelWindow(Frame& owner, LevelManager* manager);

    LevelManager* manager_;
    // The menu told when the window goes first; null once retired.
    PopupMenuControlBase* menu_ = nullptr;
    QV::GP::Rect placed_;
};

} // namespace DETAIL
} // namespace QV::QGL
