#pragma once
// CheckBoxArray ("CheckBoxArray"): a column of picture check boxes, one
// row per `rowPitch` pixels. The picture holds four frames of equal height
// stacked vertically; a row's state picks one: 0 frame 3, 1 frame 2, 3
// frame 1, any other frame 0. With `skipFirst` row 0 is neither drawn nor
// clickable. A left press (or double click) on a row's box tells the
// listeners 100001 with a CheckBoxArrayNotice; the owner changes the
// states.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <cstdint>
#include <vector>

struct CheckBoxArrayNotice {
    int32_t code = 1000;
    intptr_t data = 0; // the mouse record
    int32_t row = -1;
};

class CheckBoxArray : public QV::QGL::Control {
public:
    static constexpr int32_t kDefaultRowPitch = 16;

    static const char* className() noexcept { return "CheckBoxArray"; }
    static QV::QGL::Control* create();

    int32_t pictureId() const noexcept { return picture_.id(); }
    // Loaded at once while attached, else at attach.
    void setPicture(int32_t id);
    int32_t count() const noexcept { return int32_t(states_.size()); }
    // Rows beyond the old count start at state 0; a negative count is 0.
    void setCount(int32_t count);
    int32_t rowPitch() const noexcept { return rowPitch_; }
    void setRowPitch(int32_t pixels);
    bool skipsFirst() const noexcept { return skipFirst_; }
    void setSkipFirst(bool skip);
    // 0 for a row out of range; setting one out of range does nothing.
    int32_t state(int32_t row) const noexcept;
    void setState(int32_t row, int32_t state);
    // The frame a state shows.
    static int32_t frameOfState(int32_t state) noexcept;
    // The top of a row's box in form coordinates (the boxes are centred in
    // their rows when the frame is well below the pitch).
    int32_t rowTop(int32_t row) const noexcept;
    // The row whose box holds the point, -1 for none (or a skipped row).
    int32_t rowAt(int32_t x, int32_t y) const noexcept;

    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

private:
    int32_t frameWidth() const noexcept;
    int32_t frameHeight() const noexcept;

    QV::QGL::DETAIL::PictureRef picture_;
    int32_t rowPitch_ = kDefaultRowPitch;
    bool skipFirst_ = false;
    std::vector<int32_t> states_;
};
