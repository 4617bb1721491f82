#pragma once
// The hint window: a small popup above a form manager's window that shows
// one control of the program's (the hint label) at the control's own
// rectangle, given in the window's client coordinates. The control is
// borrowed: it is attached to the hint window's form while shown and
// detached when hidden; one deleted while shown just goes.
//
// Threads: GUI thread.

#include "ui/toolkit/frame.h"

#include "varave/gp/region.h"

#include <memory>

namespace QV::QGL {

class Control;
class FormManager;

class HintWindow {
public:
    // A hint window for the owner's window, with the owner's pictures and
    // fonts. Nothing native is made until the first show.
    explicit HintWindow(FormManager& owner);
    ~HintWindow();
    HintWindow(const HintWindow&) = delete;
    HintWindow& operator=(const HintWindow&) = delete;

    // Hides a shown control first, then shows this one (opening the popup
    // the first time).
    void show(Control& control);
    void hide();
    // The control shown, null when hidden.
    Control* control() const noexcept;
    bool isShown() const noexcept { return control() != nullptr; }
    // Moves and sizes the popup to the control's rectangle when it changed
    // (the program sets the rectangle and text after showing); runs on the
    // hint window's own tick too.
    void follow();
    // The popup frame, null before the first show.
    Window<QV::UIA::PopupWindow>* frame() const noexcept { return window_.get(); }

private:
    class HintForm;
    class HintManager;

    FormManager& owner_;
    std::unique_ptr<HintManager> manager_;
    std::unique_ptr<HintForm> form_;
    std::unique_ptr<Window<QV::UIA::PopupWindow>> window_;
    QV::GP::Rect placed_;
};

} // namespace QV::QGL
