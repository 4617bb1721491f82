#pragma once
// List2ControlEx: the extended list base of the browser's monitor and
// navigator lists. A ListControl2 with the program's dialog-list look
// (styleDialogList) and the icon strip of the shared default style, that
// tells its listeners 100201 (no record) before each redraw of its pane,
// and that keeps a scroll position over a refill (save, refill, restore).
//
// Threads: GUI thread.

#include "ui/toolkit/list_control.h"

#include <cstdint>

class List2ControlEx : public QV::QGL::ListControl2 {
public:
    // What the pane's redraw tells first.
    static constexpr int32_t kRedrawEvent = 100201;
    static constexpr uint32_t kListColour = 0xFF2F2F2Fu;

    // The icon strip the lists made from now on take (the browser's forms
    // set 661); 0 at start.
    static int32_t defaultIconStrip() noexcept;
    static void setDefaultIconStrip(int32_t pictureId) noexcept;

    List2ControlEx();

    // The pane's scroll offset kept, and scrolled back to, clamped to what
    // the content allows now.
    void saveScrollOffset() noexcept { saved_ = scrollOffset(); }
    void restoreScrollOffset() { scrollTo(saved_); }
    QV::QGL::PanePoint savedScrollOffset() const noexcept { return saved_; }

    void paneRedraw() override;

private:
    QV::QGL::PanePoint saved_{0, 0};
};
