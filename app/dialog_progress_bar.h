#pragma once
// What the shell's dialogs show on the progress bars of their forms. The
// program's "ProgressBar" control lies above the shell (ui/controls), so a
// dialog reaches the bar its form resource names through this interface,
// which the control implements.
//
// Threads: GUI thread; the progress dialogs call it from their operation's
// thread too, under their form's lock.

#include "ui/toolkit/form.h"

#include <cstdint>
#include <string>

class DialogProgressBar {
public:
    virtual ~DialogProgressBar() = default;
    // The fill colour and the font resource of the text.
    virtual void setBarLook(uint32_t colour, int32_t fontId) = 0;
    // The fraction (clamped to 0..1) of the width filled.
    virtual void setBarFraction(float fraction) = 0;
    // The text over the bar (UTF-8).
    virtual void setBarText(const std::string& text) = 0;
    // On: the busy block bounces from position 0 by `step` pixels a tick;
    // off: the fraction shows again, the block at 0 with that step.
    virtual void setBarBusy(bool on, int32_t step) = 0;
};

// The "ProgressBar" of the form with that id, or null.
inline DialogProgressBar* findDialogProgressBar(const QV::QGL::Form& form, int32_t id)
{
    QV::QGL::Control* control = form.findControl(id);
    if (!control || control->typeName() != "ProgressBar")
        return nullptr;
    return dynamic_cast<DialogProgressBar*>(control);
}
