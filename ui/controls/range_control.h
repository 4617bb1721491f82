#pragma once
// RangeControl ("RangeControl"): a bar that selects a sub-range of 0..1
// with two handles. The strip from `start` to `end` (fractions of the
// width) is filled in the colour; each handle is a 12-pixel zone around its
// edge (where the zones overlap they are pushed apart, the start zone
// tested first). Dragging a handle moves its edge, keeping the start at
// least 0.01 below the end. It sends no notices: the owner reads and
// writes the fields.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"

#include <cstdint>

class RangeControl : public QV::QGL::Control {
public:
    static constexpr uint32_t kDefaultColour = 0x40F4AE44u;
    // Drag modes, and the hit-test results.
    static constexpr int32_t kNoHandle = 0;
    static constexpr int32_t kStartHandle = 1;
    static constexpr int32_t kEndHandle = 2;
    static constexpr int32_t kHandleHalfWidth = 6;
    static constexpr float kMinimumGap = 0.01f;

    static const char* className() noexcept { return "RangeControl"; }
    static QV::QGL::Control* create();

    uint32_t colour() const noexcept { return colour_; }
    void setColour(uint32_t colour);
    float start() const noexcept { return start_; }
    float end() const noexcept { return end_; }
    // Stored as given (the owner keeps 0 <= start < end <= 1); repaints.
    void setRange(float start, float end);
    int32_t dragMode() const noexcept { return dragMode_; }

    // The handle at a point of the form: kStartHandle, kEndHandle or
    // kNoHandle.
    int32_t hitTest(int32_t x, int32_t y) const noexcept;
    // The filled strip: its left edge and width.
    int32_t stripLeft() const noexcept;
    int32_t stripWidth() const noexcept;

    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

private:
    void endDrag();

    uint32_t colour_ = kDefaultColour;
    float start_ = 0.0f;
    float end_ = 0.25f;
    int32_t dragMode_ = kNoHandle;
    int32_t pressX_ = 0;
};
