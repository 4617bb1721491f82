#pragma once
// The base of the browser's scrollable info forms (`BrowserInfoBase`): a
// scrollable form whose text area (26) shows no bars of its own and takes
// no input, with the form's own vertical bar always shown in the skin's
// scrollbar pictures. The forms that derive from it fill the texts and lay
// them out.
//
// Threads: GUI thread.

#include "ui/toolkit/scrollable_pane.h"

#include <cstdint>

class BrowserInfoBase : public QV::QGL::ScrollableForm {
public:
    static constexpr int32_t kTextArea = 26;
    static constexpr int32_t kControl25 = 25;
    static constexpr int32_t kControl20 = 20;
    static constexpr int32_t kControl1 = 1;
    static constexpr int32_t kPartMode = 3;
    static constexpr int32_t kThumbPicture = 1037;
    static constexpr int32_t kTrackPicture = 981;
    static constexpr int32_t kBarThickness = 15;

    // Nothing when open; else the scrollable form's open, then the text
    // area and the form's own bar set up.
    void open() override;

    QV::QGL::Control* textArea() const noexcept { return textArea_; }

protected:
    QV::QGL::Control* textArea_ = nullptr;
    QV::QGL::Control* control25_ = nullptr;
    QV::QGL::Control* control20_ = nullptr;
    QV::QGL::Control* control1_ = nullptr;
};
