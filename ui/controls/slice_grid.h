#pragma once
// SliceGrid ("SliceGrid"): the strip of slice markers over the sample
// editor's wave view, for a current zone in grid mode. Each slice of the
// zone's slice table but the end slice (at the sample's length plus the
// zone's end offset) is a flag-topped line at pixel position ÷ zoom. The
// user drags markers to move slices, adds and removes slices with the right
// button or in the owner's modes, selects slice regions with the left
// button (plain, Control toggles, Shift extends) and drags a selected
// region out as a "dropFormatSlice" drag (SampleEditorDropData), from which
// the mapping editor builds zones. Every edit goes through SampleEditOps and
// marks the instrument changed (kind 6).
//
// Notices (WaveNotice, event 100001): kind 105 a region pressed (code 1000,
// the mouse event, value the slice or −1 when Control deselected it), 104 a
// slice added (code 1000, x its frame, y and value −1) or removed (code
// 1000, value −1), 102 a slice moved, live and final (code the grid's id,
// value the marker).
//
// Threads: GUI thread.

#include "ui/controls/sample_edit_ops.h"
#include "ui/controls/sample_view.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/resource_ref.h"

#include "ui/window/clipboard_format.h"
#include "ui/window/window_events.h"

#include <cstdint>

// The drag payload of a slice region: it carries nothing; a drop target
// recognises the "dropFormatSlice" type and reads the current zone and its
// slice selection from the engine.
class SampleEditorDropData : public QV::UIA::InternalPayload {
public:
    // The type registered for "dropFormatSlice" (0 before the formats were
    // registered).
    static int32_t type() noexcept;
    SampleEditorDropData() noexcept : InternalPayload(type()) {}
};

class SliceGrid : public QV::QGL::Control {
public:
    enum Mode : int32_t { kNormal = 0, kRemove = 1, kAdd = 2, kToggleEdited = 3, kDragging = 4 };
    enum Selection : int32_t { kSelectOnly = 0, kSelectToggle = 1, kSelectRange = 2 };
    // Slice flags.
    static constexpr int32_t kEditedFlag = 1;
    static constexpr int32_t kSelectedFlag = 4;
    static constexpr int32_t kAnchorFlag = 8;
    static constexpr int32_t kAnchorPicture = 815;
    static constexpr uint32_t kMarkerColour = 0xA03BD3FFu;
    static constexpr uint32_t kEditedColour = 0xFFA1A1A1u;
    static constexpr uint32_t kHoverColour = 0xFFF0F0F0u;
    static constexpr uint32_t kDraggedColour = 0xFFFFFFFFu;
    static constexpr uint32_t kRegionColour = 0x4066CCFFu;
    // The rows below the markers the grid leaves to the wave.
    static constexpr int32_t kBottomRows = 11;
    // A region press turns into a drag-out beyond this many pixels.
    static constexpr int32_t kDragDistance = 5;
    // Notice kinds.
    static constexpr int32_t kMovedNotice = 102;
    static constexpr int32_t kAddedOrRemovedNotice = 104;
    static constexpr int32_t kRegionNotice = 105;
    // Instrument change kind of slice edits.
    static constexpr int32_t kSlicesChanged = 6;

    static QV::QGL::Control* create();

    SliceGrid() = default;
    ~SliceGrid() override;

    void setEditOps(SampleEditOps* ops) noexcept { ops_ = ops; }
    // The owner's add, remove and toggle buttons: stores the mode, clears
    // the hovered marker and the candidate, invalidates.
    void setMode(int32_t mode);
    int32_t mode() const noexcept { return mode_; }
    int32_t hoveredMarker() const noexcept { return hovered_; }
    int32_t draggedMarker() const noexcept { return dragged_; }
    int32_t candidatePosition() const noexcept { return candidate_; }
    bool dragOutArmed() const noexcept { return armed_; }
    int32_t dragOutSlice() const noexcept { return dragOutSlice_; }
    // The marker under a point (form coordinates), −1 for none.
    int32_t markerAt(int32_t x, int32_t y) const;

    void attach(QV::QGL::Form& form) override;
    void detach() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    void draw(QV::UIA::Picture& picture) override;

    SampleViewBinding binding;
    // Fills the selected slices' regions and lets them be pressed.
    bool showSelection = false;
    int32_t flagHeight = 5;

private:
    SampleEditOps* ops() const noexcept { return sampleEditOpsOr(ops_); }
    // The view when its zone has a sample, a slice table and a grid mode.
    bool gridView(SampleView& view) const;
    // Slice i is the zone's end slice.
    static bool isEndSlice(const SampleView& view, int32_t position) noexcept;
    bool handleLeftPress(const QV::UIA::MouseButtonEventData& mouse, intptr_t data);
    bool handleLeftRelease(const QV::UIA::MouseButtonEventData& mouse);
    bool handleRightButton(const QV::UIA::MouseButtonEventData& mouse);
    void handleMove(const QV::UIA::MouseEventData& mouse);
    void addSliceAt(int32_t frame);
    void removeMarker(int32_t marker);
    void moveMarker(int32_t marker, int32_t x, bool live);
    void markEdited(int32_t slice, bool forced);
    void clearDragOut() noexcept;
    void notify(int32_t code, intptr_t event, int32_t kind, int32_t x, int32_t y, int32_t value);
    void drawMarker(QV::UIA::Picture& picture, int32_t x, int32_t top, int32_t bottom, uint32_t colour, bool anchor,
                    bool signed_) const;

    SampleEditOps* ops_ = nullptr;
    int32_t dragOutSlice_ = -1;
    int32_t dragOutZone_ = -1;
    int32_t selectionMode_ = kSelectOnly;
    bool armed_ = false;
    QV::QGL::DETAIL::PictureRef anchor_;
    int32_t pressX_ = -1;
    int32_t pressY_ = -1;
    int32_t hovered_ = -1;
    int32_t candidate_ = -1;
    int32_t dragged_ = -1;
    // Where a marker drag last moved: one whose mouse is taken ends there.
    int32_t dragX_ = -1;
    int32_t mode_ = kNormal;
};
