#pragma once
// Two small controls of the sample editor's wave form.
//
// SampleBoundary ("SampleBoundary"): the handle of the current zone's
// sample start (which 0) or sample end (which 1). The owner places it at the
// boundary's pixel; the user drags it along its bottom 10 rows. The value
// goes to the engine live while the drag runs and as final on release
// (SampleEditOps::setSampleStart, setSampleEnd), which also marks the
// instrument changed (kind 8 start, 9 end). Shift drags at a quarter of the
// speed without snapping to slices. It reaches the engine and the
// instrument through its owning panel.
//
// RubberBandZoom ("RubberBandZoom"): a transparent overlay that draws a
// translucent band while the user drags out a range to zoom into (a left
// press with Alt, or any in zoom mode), clamped to the control; the owner
// reads the band when the notice of its release arrives. It keeps a stack of
// earlier zoom rectangles for the owner's zoom-back.
//
// Notices (event 100001): a WaveNotice (code 1000, the mouse event) on a
// handle's press and release and on the release that completes a band; a
// null payload for the handle's drag and hover moves.
//
// Threads: GUI thread.

#include "ui/controls/sample_edit_ops.h"
#include "ui/controls/sample_view.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include <cstdint>
#include <vector>

class Module;

class SampleBoundary : public QV::QGL::Control {
public:
    enum Which : int32_t { kStart = 0, kEnd = 1 };
    static constexpr uint32_t kStartColour = 0xFF7FE400u;
    static constexpr uint32_t kEndColour = 0xFFFF890Eu;
    static constexpr uint32_t kDisabledColour = 0xFF929292u;
    static constexpr int32_t kStartPicture = 1068;
    static constexpr int32_t kEndPicture = 1069;
    static constexpr int32_t kDisabledStartPicture = 1093;
    static constexpr int32_t kDisabledEndPicture = 1094;
    // The rows at the bottom the handle is dragged by.
    static constexpr int32_t kHandleRows = 10;
    static constexpr float kFineFactor = 0.25f;
    // Instrument change kinds.
    static constexpr int32_t kStartChanged = 8;
    static constexpr int32_t kEndChanged = 9;

    static const char* className() noexcept { return "SampleBoundary"; }
    static QV::QGL::Control* create();

    SampleBoundary() = default;
    ~SampleBoundary() override;

    void setEditOps(SampleEditOps* ops) noexcept { ops_ = ops; }
    // Stores the panel when it is not null.
    void setOwner(Module* panel) noexcept;
    bool isDragging() const noexcept { return hasCapture() && pressX_ >= 0; }
    int32_t currentValue() const noexcept { return current_; }

    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    // 0 the sample start, 1 the sample end.
    int32_t which = kStart;

private:
    SampleEditOps* ops() const noexcept { return sampleEditOpsOr(ops_); }
    SampleView view() const;
    void apply(int32_t x, float factor, bool live, bool snap);
    void notifyPress(int32_t code, intptr_t event);

    SampleEditOps* ops_ = nullptr;
    QV::QGL::DETAIL::PictureRef picture_;
    Module* owner_ = nullptr;
    int32_t atPress_ = -1;
    int32_t current_ = -1;
    int32_t pressX_ = -1;
    // Whether Shift was held at the last press or move: a drag whose mouse
    // is taken ends as a release with it would.
    bool lastFine_ = false;
};

class RubberBandZoom : public QV::QGL::Control {
public:
    static constexpr uint32_t kBandColour = 0xA0E6E6E6u;

    static const char* className() noexcept { return "RubberBandZoom"; }
    static QV::QGL::Control* create();

    void setZoomMode(bool on) noexcept { zoomMode_ = on; }
    bool zoomMode() const noexcept { return zoomMode_; }
    void setFullHeight(bool on) noexcept { fullHeight_ = on; }
    // The range dragged out; it stays after the release until the next press.
    const QV::GP::Rect& band() const noexcept { return band_; }
    bool bandOpen() const noexcept { return startX_ != -1 || startY_ != -1; }
    // Appends to the history; 0.
    int32_t pushZoom(const QV::GP::Rect& rect);
    // The last pushed rectangle into `out` and 0, or −1 (out untouched) when
    // the history is empty.
    int32_t popZoom(QV::GP::Rect& out);

    bool isTransparent() const override { return true; }
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    uint32_t bandColour = kBandColour;

private:
    // Follows the mouse while a band is open; false when none is.
    bool updateBand(int32_t x, int32_t y);
    void endBand();

    QV::GP::Rect band_{0, 0, 0, 0};
    int32_t startX_ = -1;
    int32_t startY_ = -1;
    bool zoomMode_ = false;
    bool fullHeight_ = false;
    std::vector<QV::GP::Rect> history_;
};
