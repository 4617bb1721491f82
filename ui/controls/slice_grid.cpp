/*
 * Draws the slice markers of the current zone and turns mouse input on them into slice edits.
 * handleEvent sends presses, moves and releases to their handlers, which branch on mode_; a press
 * acts on the marker or candidate frame that the last move stored, so moves must come first. Slice
 * markers and regions are table indexes and hold only until the table changes, which is why the
 * methods look the view up again instead of keeping it. Edits run through SampleEditOps, and the
 * listeners then hear of them through a WaveNotice.
 */
#include "ui/controls/slice_grid.h"

#include "app/ui_class_registry.h"

#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/slice_table.h"

#include "platform/window/drag_drop.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/form_container.h"
#include "ui/toolkit/frame.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

using QV::QGL::Rect;

constexpr int32_t kSliceFormat = 4; // "dropFormatSlice"
constexpr int32_t kHitHalfWidth = 8;
constexpr int32_t kHitRows = 7;
constexpr int32_t kRegionTop = 5;

// A missing zone, list or table gives a count of 0, and a negative count is raised to 0, so
// callers can loop up to the count without testing the pointer.
const BSliceEntry* sliceEntries(const SampleView& view, int32_t& count) noexcept
{
    const BSliceList* list = view.zone ? view.zone->sliceList() : nullptr;
    const BSliceEntry* entries = list ? list->entries() : nullptr;
    count = entries ? std::max(list->count(), 0) : 0;
    return entries;
}

// Walks from the control's form over its container to the hosting frame; a missing link on the way
// gives null.
QV::UIA::WindowBase* hostWindow(const QV::QGL::Control& control)
{
    const QV::QGL::Form* form = control.form();
    QV::QGL::Frame* frame = form && form->container() ? form->container()->hostingFrame() : nullptr;
    return frame ? frame->window() : nullptr;
}

} // namespace

int32_t SampleEditorDropData::type() noexcept { return gDropFormatIds[kSliceFormat]; }

QV::QGL::Control* SliceGrid::create() { return new (std::nothrow) SliceGrid; }

SliceGrid::~SliceGrid() = default;

void SliceGrid::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    anchor_.set(kAnchorPicture, form.pictureManager(), form.sizeVariant());
}

// The anchor picture goes back to the form's picture manager before the base class detaches, while
// form() can still be asked for it.
void SliceGrid::detach()
{
    if (form())
        anchor_.release(form()->pictureManager());
    Control::detach();
}

// The hovered marker and the candidate were found under the old mode. Left in place, a press
// before the next move would act on them in the new one, such as removing a marker that was merely
// hovered.
void SliceGrid::setMode(int32_t mode)
{
    mode_ = mode;
    hovered_ = -1;
    candidate_ = -1;
    invalidate();
}

// The view is filled in even when the answer is false, so callers must use it only after true.
// ready() is tested first because the zone is dereferenced right after it.
bool SliceGrid::gridView(SampleView& view) const
{
    view = lookUpSampleView(binding);
    return view.ready() && view.zone->sliceList() && view.zone->sliceList()->entries() && view.inGridMode();
}

// The sum is made in 64 bits so that a long sample plus its offset cannot overflow. With 48000
// frames and an end offset of −8000, the slice at 40000 is the end slice.
bool SliceGrid::isEndSlice(const SampleView& view, int32_t position) noexcept
{
    return int64_t(position) == int64_t(view.frames()) + view.zone->sampleEnd;
}

// Tests the flag rows at the top of the grid, both limits included, and returns an index into the
// whole table. Columns are half open: a line at pixel 100 answers to x from 92 to 107. Where two
// markers overlap, the earlier table entry wins.
int32_t SliceGrid::markerAt(int32_t x, int32_t y) const
{
    SampleView view;
    if (y < rect().top || y > rect().top + kHitRows || !gridView(view))
        return -1;
    int32_t count = 0;
    const BSliceEntry* entries = sliceEntries(view, count);
    const int32_t zoom = view.zoom();
    for (int32_t i = 0; i < count; ++i) {
        if (isEndSlice(view, entries[i].position))
            continue;
        const int64_t p = int64_t(rect().left) + pixelOfFrame(entries[i].position, zoom);
        if (p - kHitHalfWidth <= x && x < p + kHitHalfWidth)
            return i;
    }
    return -1;
}

// The notice is a local whose address travels as the event's data, so a listener must copy what it
// wants to keep beyond the call.
void SliceGrid::notify(int32_t code, intptr_t event, int32_t kind, int32_t x, int32_t y, int32_t value)
{
    WaveNotice notice{code, event, kind, x, y, value};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

void SliceGrid::clearDragOut() noexcept
{
    armed_ = false;
    dragOutSlice_ = -1;
    dragOutZone_ = -1;
}

// The edit operation is given a frame, not an index, so the table is read again afterwards and
// searched for that frame to mark the new slice as edited. If no entry sits exactly there, nothing
// is marked.
void SliceGrid::addSliceAt(int32_t frame)
{
    SampleView view;
    SampleEditOps* edits = ops();
    if (!edits || !gridView(view) || view.program->editor.loopSeamView)
        return;
    edits->addSlice(*view.engine, view.address, view.zoneIndex, frame);
    int32_t count = 0;
    const BSliceEntry* entries = sliceEntries(view, count);
    for (int32_t i = 0; i < count; ++i)
        if (entries[i].position == frame) {
            markEdited(i, false);
            break;
        }
    // markEdited reports a change itself only when it flips a flag; this report covers the added
    // slice in the other cases too.
    edits->instrumentChanged(*view.engine, view.address, kSlicesChanged, 0, 0);
    notify(QV::UIA::kMouseButtonEvent, 0, kAddedOrRemovedNotice, frame, -1, -1);
    invalidate();
}

void SliceGrid::removeMarker(int32_t marker)
{
    SampleView view;
    SampleEditOps* edits = ops();
    if (!edits || !gridView(view))
        return;
    edits->removeSlice(*view.engine, view.address, view.zoneIndex, marker);
    edits->instrumentChanged(*view.engine, view.address, kSlicesChanged, 0, 0);
    notify(QV::UIA::kMouseButtonEvent, 0, kAddedOrRemovedNotice, 0, 0, -1);
    // After a removal the old index may name another slice, or none, so the hover is dropped until
    // the next move finds a marker.
    hovered_ = -1;
    invalidate();
}

void SliceGrid::moveMarker(int32_t marker, int32_t x, bool live)
{
    SampleView view;
    SampleEditOps* edits = ops();
    if (!edits || !gridView(view))
        return;
    // x is in form coordinates and is made relative to the grid first; a negative frame, from a
    // pointer left of the grid, is held at 0.
    const int32_t frame = std::max(frameOfPixel(x - rect().left, view.zoom()), 0);
    edits->moveSlice(*view.engine, view.address, view.zoneIndex, marker, frame, live);
    invalidate();
    notify(id(), 0, kMovedNotice, 0, 0, marker);
}

// Forced calls flip the edited flag both ways; unforced ones can only set it. An entry with flags
// 5 (edited and selected) is left alone when unforced and toggled when forced, while one with the
// anchor bit 8 is refused in both cases.
void SliceGrid::markEdited(int32_t slice, bool forced)
{
    SampleView view;
    SampleEditOps* edits = ops();
    if (!edits || !gridView(view))
        return;
    int32_t count = 0;
    const BSliceEntry* entries = sliceEntries(view, count);
    if (slice < 0 || slice >= count || (entries[slice].flags & kAnchorFlag) != 0)
        return;
    if (!forced && (entries[slice].flags & kEditedFlag) != 0)
        return;
    edits->toggleSliceFlag(*view.engine, view.address, view.zoneIndex, slice);
    edits->instrumentChanged(*view.engine, view.address, kSlicesChanged, 0, 0);
    invalidate();
}

// Works in three steps: a marker or candidate is handled by mode, an unused press looks for a
// region, and a region found is then selected and reported. The drag-out state is cleared first,
// so armed_ further down can only come from this press.
bool SliceGrid::handleLeftPress(const QV::UIA::MouseButtonEventData& mouse, intptr_t data)
{
    clearDragOut();
    bool consumed = false;
    if (mode_ == kAdd) {
        if (candidate_ >= 0) {
            addSliceAt(candidate_);
            consumed = true;
        }
    } else if (mode_ == kRemove) {
        if (hovered_ >= 0) {
            removeMarker(hovered_);
            consumed = true;
        }
    } else if (mode_ == kToggleEdited) {
        if (hovered_ >= 0) {
            markEdited(hovered_, true);
            consumed = true;
        }
    } else if (hovered_ >= 0) {
        // The marker passes from hovered to dragged, and the mode change sends the following moves
        // to moveMarker. The press column is kept so that the release can tell a drag from a
        // click.
        dragged_ = hovered_;
        dragX_ = mouse.x;
        pressX_ = mouse.x;
        pressY_ = mouse.y;
        mode_ = kDragging;
        hovered_ = -1;
        invalidate();
        consumed = true;
    }
    // A press that no marker took selects the region under it in every
    // mode: with the lock or remove button down the slices can still be
    // picked and dragged to the mapping editor.
    if (SampleView view; !consumed && showSelection && gridView(view) && mouse.y >= rect().top + kRegionTop &&
                         mouse.y < rect().bottom) {
        int32_t count = 0;
        const BSliceEntry* entries = sliceEntries(view, count);
        const int32_t zoom = view.zoom();
        // A region spans two neighbouring entries, so n entries make n − 1 regions. The left edge
        // belongs to the region and the right one to its neighbour: from 100 to 140 takes x 100 to
        // 139.
        for (int32_t i = 0; i + 1 < count; ++i) {
            const int32_t from = rect().left + pixelOfFrame(entries[i].position, zoom);
            const int32_t to = rect().left + pixelOfFrame(entries[i + 1].position, zoom);
            if (mouse.x >= from && mouse.x < to) {
                armed_ = true;
                dragOutZone_ = view.zoneIndex;
                dragOutSlice_ = i;
                // Shift is tested first and wins when Control is held as well.
                selectionMode_ = (mouse.modifiers & QV::UIA::KeyCode::ModShift) != 0   ? kSelectRange
                                 : (mouse.modifiers & QV::UIA::KeyCode::ModCtrl) != 0 ? kSelectToggle
                                                                                       : kSelectOnly;
                pressX_ = mouse.x;
                pressY_ = mouse.y;
                consumed = true;
                break;
            }
        }
    }
    // Capture brings the later moves and the release to the grid even when the pointer leaves it,
    // for marker drags and region drags alike.
    if (consumed)
        captureMouse();
    if (armed_) {
        SampleView view;
        if (SampleEditOps* edits = ops(); edits && gridView(view)) {
            edits->selectSlices(*view.engine, view.address, dragOutZone_, dragOutSlice_, selectionMode_);
            int32_t count = 0;
            const BSliceEntry* entries = sliceEntries(view, count);
            // The flag is read after selectSlices has run, since a Control press may have switched
            // the region off; in that case the notice reports no slice.
            const bool selected = dragOutSlice_ < count && (entries[dragOutSlice_].flags & kSelectedFlag) != 0;
            if (selectionMode_ == kSelectToggle && !selected)
                dragOutSlice_ = -1;
        }
        notify(QV::UIA::kMouseButtonEvent, data, kRegionNotice, 0, 0, dragOutSlice_);
        invalidate();
    }
    return consumed;
}

bool SliceGrid::handleLeftRelease(const QV::UIA::MouseButtonEventData& mouse)
{
    if (mode_ == kDragging) {
        const int32_t marker = dragged_;
        // The final move runs while the marker index is still known, and with live false. A
        // release at the press column does not mark the slice as edited.
        moveMarker(marker, mouse.x, false);
        if (mouse.x != pressX_)
            markEdited(marker, false);
        dragged_ = -1;
        mode_ = kNormal;
    }
    bool consumed = false;
    if (hasCapture()) {
        releaseMouse();
        consumed = true;
    }
    clearDragOut();
    return consumed;
}

// The press merely captures the mouse in the top strip; the slice is added or removed at the
// release.
bool SliceGrid::handleRightButton(const QV::UIA::MouseButtonEventData& mouse)
{
    SampleView view;
    if (!gridView(view) || view.program->editor.loopSeamView)
        return false;
    const bool inTopStrip = mouse.y - rect().top <= kRegionTop;
    if (mouse.action == QV::UIA::kMousePress) {
        if (!inTopStrip)
            return false;
        captureMouse();
        return true;
    }
    if (mouse.action != QV::UIA::kMouseRelease)
        return false;
    // Index 0 is treated like no marker, so this button cannot remove the first slice. In the
    // strip, a hover of −1 or 0 adds a slice at the pointer, while a hover of 3 removes slice 3.
    if (hovered_ <= 0 && inTopStrip)
        addSliceAt(std::max(frameOfPixel(mouse.x - rect().left, view.zoom()), 0));
    else if (hovered_ > 0)
        removeMarker(hovered_);
    const bool held = hasCapture();
    if (held)
        releaseMouse();
    clearDragOut();
    return held;
}

void SliceGrid::handleMove(const QV::UIA::MouseEventData& mouse)
{
    // The drag-out starts when either axis passes the limit: 5 pixels do not start it, 6 do. A
    // smaller move falls through to the hover handling below.
    if (armed_ && (std::abs(mouse.x - pressX_) > kDragDistance || std::abs(mouse.y - pressY_) > kDragDistance)) {
        // Disarming and giving up the capture come before the drag starts, so that later moves
        // cannot start it twice and the grid does not hold the mouse meanwhile.
        armed_ = false;
        if (hasCapture())
            releaseMouse();
        SampleEditorDropData payload;
        QV::UIA::startInternalDrag(&payload, platform::window::DROPEFFECT_COPY, hostWindow(*this));
        return;
    }
    if (mode_ == kNormal || mode_ == kRemove || mode_ == kToggleEdited) {
        const int32_t marker = markerAt(mouse.x, mouse.y);
        if (marker != hovered_) {
            hovered_ = marker;
            invalidate();
        }
    } else if (mode_ == kAdd) {
        SampleView view;
        candidate_ = gridView(view) ? std::max(frameOfPixel(mouse.x - rect().left, view.zoom()), 0) : -1;
        // The candidate's flag follows the pointer, so each move repaints here, whereas the marker
        // modes repaint only when the hovered index changes.
        invalidate();
    } else if (mode_ == kDragging) {
        dragX_ = mouse.x;
        moveMarker(dragged_, mouse.x, true);
    }
}

bool SliceGrid::handleEvent(int32_t code, intptr_t data)
{
    if (!isEnabled())
        return Control::handleEvent(code, data);
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        if (!data)
            break;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button == QV::UIA::MouseButton::Left) {
            if (mouse.action == QV::UIA::kMousePress && handleLeftPress(mouse, data))
                return true;
            if (mouse.action == QV::UIA::kMouseRelease && handleLeftRelease(mouse))
                return true;
        } else if (mouse.button == QV::UIA::MouseButton::Right && handleRightButton(mouse)) {
            return true;
        }
        break;
    }
    case QV::UIA::kMouseMoveEvent:
        if (data)
            handleMove(*reinterpret_cast<const QV::UIA::MouseEventData*>(data));
        break;
    case QV::UIA::kCaptureLostEvent:
        // A menu or a dialog took the mouse: a marker drag ends where it
        // was, stored as its release stores it.
        if (mode_ == kDragging) {
            // The release handler reads only the column, so the press row just fills the field.
            const QV::UIA::MouseButtonEventData release{dragX_, pressY_, 0, QV::UIA::MouseButton::Left,
                                                        QV::UIA::kMouseRelease};
            handleLeftRelease(release);
        }
        clearDragOut();
        break;
    case QV::UIA::kMouseEnterEvent:
        dragged_ = -1;
        invalidate();
        break;
    // Hover and candidate go, but the dragged marker and the mode stay, so a captured drag goes on
    // outside the grid.
    case QV::UIA::kMouseLeaveEvent:
        hovered_ = -1;
        candidate_ = -1;
        invalidate();
        break;
    default:
        break;
    }
    return Control::handleEvent(code, data);
}

void SliceGrid::drawMarker(QV::UIA::Picture& picture, int32_t x, int32_t top, int32_t bottom, uint32_t colour,
                           bool anchor, bool signed_) const
{
    picture.drawVerticalLine(x, top, bottom - top, colour);
    if (anchor) {
        if (const QV::UIA::Picture* image = anchor_.get())
            QV::UIA::copyPicture(picture, x, top, *image, 0);
        return;
    }
    // The flag is a triangle of shrinking rows: a height of 5 gives widths 5, 4, 3, 2 and 1.
    // Anchors have returned before this and get neither flag nor sign.
    for (int32_t row = 0; row < flagHeight; ++row)
        picture.drawHorizontalLine(x, top + row, flagHeight - row, colour);
    if (!signed_)
        return;
    // The sign stands left of the line: a bar over x − 5 to x − 3 for remove, and in add mode also
    // an upright through its middle at x − 4, making a plus.
    if (mode_ == kRemove || mode_ == kAdd)
        picture.drawHorizontalLine(x - 5, top + 2, 3, colour);
    if (mode_ == kAdd)
        picture.drawVerticalLine(x - 4, top + 1, 3, colour);
}

void SliceGrid::draw(QV::UIA::Picture& picture)
{
    SampleView view;
    if (!isVisible() || !gridView(view))
        return;
    const Rect& r = rect();
    const Rect clip = picture.clipRect();
    const int32_t top = r.top;
    const int32_t bottom = r.bottom - kBottomRows;
    const int32_t zoom = view.zoom();
    int32_t count = 0;
    const BSliceEntry* entries = sliceEntries(view, count);
    auto inClip = [&](int32_t x) { return x >= clip.left && x <= clip.right; };
    for (int32_t i = 0; i < count; ++i) {
        if (isEndSlice(view, entries[i].position))
            continue;
        const int32_t x = r.left + pixelOfFrame(entries[i].position, zoom);
        if (!inClip(x))
            continue;
        // Later tests override earlier ones, so dragged beats hovered and hovered beats edited.
        // The first slice is not shown as edited, whatever its flag.
        uint32_t colour = kMarkerColour;
        if (i > 0 && (entries[i].flags & kEditedFlag) != 0)
            colour = kEditedColour;
        if (i == hovered_)
            colour = kHoverColour;
        if (i == dragged_)
            colour = kDraggedColour;
        drawMarker(picture, x, top, bottom, colour, (entries[i].flags & kAnchorFlag) != 0, i == hovered_);
    }
    if (mode_ == kAdd && candidate_ >= 0) {
        const int32_t x = r.left + pixelOfFrame(candidate_, zoom);
        if (inClip(x))
            drawMarker(picture, x, top, bottom, kHoverColour, false, true);
    }
    if (showSelection) {
        for (int32_t i = 0; i + 1 < count; ++i) {
            if ((entries[i].flags & kSelectedFlag) == 0 || isEndSlice(view, entries[i].position))
                continue;
            const int32_t from = r.left + pixelOfFrame(entries[i].position, zoom);
            const int32_t to = r.left + pixelOfFrame(entries[i + 1].position, zoom);
            // Two slices can fall on the same pixel at a coarse zoom; such a region has no width
            // and is skipped.
            if (to > from)
                picture.fillRect(from, top + kRegionTop, to - from, bottom - top - kRegionTop, kRegionColour);
        }
    }
}
