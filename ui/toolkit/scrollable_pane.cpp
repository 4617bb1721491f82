/*
 * Scrolls content larger than its view and draws and works the scrollbars, for a control and for a
 * whole form. Bar, track and thumb rectangles are worked out on demand from the view, margins,
 * insets, policies and content size. Scrolling is held in offset_, normally zero or negative,
 * which is added to content positions to place them in the view. Mouse events go to
 * handlePaneEvent first; most of what it leaves is converted to content coordinates and passed on.
 * Changes to the room for content must end in updateScrollRange, which clamps the offset again.
 */
#include "ui/toolkit/scrollable_pane.h"

#include "ui/toolkit/form_container.h"
#include "ui/toolkit/mouse_record.h"
#include "ui/toolkit/picture_manager.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <utility>

namespace QV::QGL {

namespace {

bool paneContains(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Relies on the codes from kMouseButtonEvent to kMouseLeaveEvent being one run of numbers; callers
// test for the wheel separately.
bool isPaneMouse(int32_t code)
{
    return code >= QV::UIA::kMouseButtonEvent && code <= QV::UIA::kMouseLeaveEvent;
}

// The pane's geometry is computed in 64 bits and held to the 32-bit range:
// a view whose edges lie far apart (or near the ends of the range) must not
// wrap when margins, insets, bars and the offset are taken from it.
int32_t held(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// One thumb along a track: its start and length (0 when there is none) for
// a track of `trackLength` pixels less the insets `before` and `after`, the
// content's `extent`, the `visible` part of it and the scroll `offset`.
struct ThumbSpan {
    int32_t start = 0;
    int32_t length = 0;
};
// The thumb takes the visible share of the track, and the rest of the track maps onto the scroll
// range. With a track of 200, no insets, an extent of 1000, 250 visible and an offset of -300, the
// thumb is 200 * 250 / 1000 = 50 long and starts at (200 - 50) * 300 / 750 = 60.
ThumbSpan thumbSpan(int32_t trackLength, int32_t before, int32_t after, int32_t extent, int32_t visible,
               int32_t offset)
{
    const int64_t length = int64_t(trackLength) - before - after;
    if (length <= 0)
        return {};
    // At least 1, as an empty content would divide by zero.
    const int64_t whole = std::max(extent, 1);
    // The lower bound drops to the track's length on tracks under 8 pixels, since std::clamp needs
    // its bounds in order. Content smaller than the view gives a thumb as long as the track.
    const int64_t thumb = std::clamp<int64_t>(length * visible / whole, std::min<int64_t>(8, length), length);
    // At least 1 for the division below when everything is visible; the thumb then fills the track
    // and its start stays at the inset.
    const int64_t range = std::max<int64_t>(whole - visible, 1);
    const int64_t at = (length - thumb) * std::clamp<int64_t>(-int64_t(offset), 0, range) / range;
    return {held(int64_t(before) + at), held(thumb)};
}

} // namespace

namespace DETAIL {

// --- Geometry ----------------------------------------------------------------------------

void ScrollablePane::setViewRect(const Rect& view)
{
    if (view == view_)
        return;
    view_ = view;
    updateScrollRange();
}

void ScrollablePane::setContentSize(int32_t width, int32_t height)
{
    // A negative size counts as 0 before the comparison, so -5 after 0 changes nothing.
    const PanePoint size{std::max(width, 0), std::max(height, 0)};
    if (size == content_)
        return;
    content_ = size;
    updateScrollRange();
}

// Under kWhenNeeded the bar shows when the content is taller than the view less margins and
// insets. The horizontal bar is judged by its policy and not by horizontalBarShown, which calls
// this method: the two would call each other without end.
bool ScrollablePane::verticalBarShown() const
{
    if (vPolicy_ != kWhenNeeded)
        return vPolicy_ == kAlways;
    const int64_t room = int64_t(view_.height()) - margins_[1] - margins_[3] - insets_[1] - insets_[3];
    // A horizontal bar that must show takes room too.
    const bool hAlways = hPolicy_ == kAlways;
    // With 200 pixels of room, a horizontal bar set to kAlways that takes 16, and content 190
    // high, 190 > 184 and the bar shows.
    return contentExtent().y > room - (hAlways ? barRoom() : 0);
}

bool ScrollablePane::horizontalBarShown() const
{
    if (hPolicy_ != kWhenNeeded)
        return hPolicy_ == kAlways;
    const int64_t room = int64_t(view_.width()) - margins_[0] - margins_[2] - insets_[0] - insets_[2];
    // Here the vertical bar counts whatever its reason to show, because it narrows the view.
    return contentExtent().x > room - (verticalBarShown() ? barRoom() : 0);
}

// The view less margins and shown bars. The content insets are still inside it; callers that need
// the scrolled area take them off themselves.
Rect ScrollablePane::clientRect() const
{
    Rect r{held(int64_t(view_.left) + margins_[0]), held(int64_t(view_.top) + margins_[1]),
           held(int64_t(view_.right) - margins_[2]), held(int64_t(view_.bottom) - margins_[3])};
    if (verticalBarShown())
        r.right = held(int64_t(r.right) - barRoom());
    if (horizontalBarShown())
        r.bottom = held(int64_t(r.bottom) - barRoom());
    // A view too small for its margins and bars ends up empty instead of inverted.
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
    return r;
}

// The most negative offset a clamped scroll allows, where the content's far edge meets the view's.
// With a client 300 high, a top inset of 20 and content 1000 high it is 280 - 1000 = -720; content
// that fits gives 0, so it cannot scroll.
PanePoint ScrollablePane::lowestOffset() const
{
    const Rect client = clientRect();
    const PanePoint extent = contentExtent();
    const int64_t viewWidth = int64_t(client.width()) - insets_[0] - insets_[2];
    const int64_t viewHeight = int64_t(client.height()) - insets_[1] - insets_[3];
    return {held(std::min<int64_t>(viewWidth - extent.x, 0)), held(std::min<int64_t>(viewHeight - extent.y, 0))};
}

// True when the offset changed, which handlePaneEvent passes on for the wheel. The range runs from
// lowestOffset to 0; noClamp takes the offset as given, until the next updateScrollRange clamps
// it.
bool ScrollablePane::scrollTo(PanePoint offset, bool noClamp)
{
    if (!noClamp) {
        const PanePoint lowest = lowestOffset();
        offset.x = std::clamp(offset.x, lowest.x, 0);
        offset.y = std::clamp(offset.y, lowest.y, 0);
    }
    if (offset == offset_)
        return false;
    offset_ = offset;
    // The new offset is stored first so that layout and the repaint work from it.
    layout();
    paneRedraw();
    return true;
}

bool ScrollablePane::scrollBy(int32_t dx, int32_t dy)
{
    return scrollTo({held(int64_t(offset_.x) + dx), held(int64_t(offset_.y) + dy)});
}

// Unlike scrollTo, this lays out and repaints even when the offset stays, since the view, the bars
// or the content size may have changed around it.
void ScrollablePane::updateScrollRange()
{
    const PanePoint lowest = lowestOffset();
    offset_.x = std::clamp(offset_.x, lowest.x, 0);
    offset_.y = std::clamp(offset_.y, lowest.y, 0);
    layout();
    paneRedraw();
}

// --- Look ------------------------------------------------------------------------------------

void ScrollablePane::setVerticalScrollbarPolicy(int32_t policy)
{
    // Policies, thickness, margins and content insets change the room for content, so their
    // setters end in updateScrollRange; modes, pictures, colours and track insets leave that room
    // alone and just repaint.
    if (policy == vPolicy_)
        return;
    vPolicy_ = policy;
    updateScrollRange();
}

void ScrollablePane::setHorizontalScrollbarPolicy(int32_t policy)
{
    if (policy == hPolicy_)
        return;
    hPolicy_ = policy;
    updateScrollRange();
}

void ScrollablePane::setScrollbarThickness(int32_t pixels)
{
    if (pixels == thickness_)
        return;
    thickness_ = std::max(pixels, 0);
    updateScrollRange();
}

void ScrollablePane::setThicknessOffset(int32_t pixels)
{
    if (pixels == thicknessOffset_)
        return;
    thicknessOffset_ = pixels;
    updateScrollRange();
}

void ScrollablePane::setVerticalThumbMode(int32_t mode)
{
    parts_[kVThumb].mode = mode;
    paneRedraw();
}

void ScrollablePane::setVerticalTrackMode(int32_t mode)
{
    parts_[kVTrack].mode = mode;
    paneRedraw();
}

void ScrollablePane::setHorizontalThumbMode(int32_t mode)
{
    parts_[kHThumb].mode = mode;
    paneRedraw();
}

void ScrollablePane::setHorizontalTrackMode(int32_t mode)
{
    parts_[kHTrack].mode = mode;
    paneRedraw();
}

void ScrollablePane::setScrollbarButtonStyle(int32_t style)
{
    if (style == buttonStyle_)
        return;
    buttonStyle_ = style;
    paneRedraw();
}

void ScrollablePane::setArrowButtonPictures(int32_t mode, int32_t up, int32_t down, int32_t left, int32_t right)
{
    const std::pair<Part, int32_t> pictures[] = {
        {kUpButton, up}, {kDownButton, down}, {kLeftButton, left}, {kRightButton, right}};
    for (const auto& [part, id] : pictures) {
        parts_[part].mode = mode;
        setPartPicture(part, id);
    }
    paneRedraw();
}

void ScrollablePane::setPartPicture(Part part, int32_t id)
{
    // Read before set overwrites it. Without a manager, set stores the id but answers false, so
    // the comparison is what brings the repaint, as for an id going from 0 to 5.
    const int32_t before = parts_[part].picture.id();
    if (parts_[part].picture.set(id, pictures_, 0) || before != id)
        paneRedraw();
}

void ScrollablePane::setVerticalThumbPicture(int32_t id)
{
    setPartPicture(kVThumb, id);
}

void ScrollablePane::setVerticalTrackPicture(int32_t id)
{
    setPartPicture(kVTrack, id);
}

void ScrollablePane::setHorizontalThumbPicture(int32_t id)
{
    setPartPicture(kHThumb, id);
}

void ScrollablePane::setHorizontalTrackPicture(int32_t id)
{
    setPartPicture(kHTrack, id);
}

void ScrollablePane::setScrollbarColours(uint32_t thumb, uint32_t track, uint32_t corner)
{
    thumbColour_ = thumb;
    trackColour_ = track;
    cornerColour_ = corner;
    paneRedraw();
}

void ScrollablePane::setScrollbarTrackInsets(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    trackInsets_ = {left, top, right, bottom};
    paneRedraw();
}

void ScrollablePane::setContentInsets(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const std::array<int32_t, 4> insets{left, top, right, bottom};
    if (insets == insets_)
        return;
    insets_ = insets;
    updateScrollRange();
}

void ScrollablePane::setContentInsetLeft(int32_t pixels)
{
    setContentInsets(pixels, insets_[1], insets_[2], insets_[3]);
}

void ScrollablePane::setContentInsetRight(int32_t pixels)
{
    setContentInsets(insets_[0], insets_[1], pixels, insets_[3]);
}

void ScrollablePane::setMargins(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const std::array<int32_t, 4> margins{left, top, right, bottom};
    if (margins == margins_)
        return;
    margins_ = margins;
    updateScrollRange();
}

void ScrollablePane::setPaneBackgroundColour(uint32_t colour)
{
    if (colour == background_)
        return;
    background_ = colour;
    paneRedraw();
}

// Setting each part to the id it already has acquires the pictures whose ids were stored before
// there was a manager; a part that holds its picture keeps it. Nothing is repainted here.
void ScrollablePane::attachPictures(PictureManager* manager)
{
    pictures_ = manager;
    for (PartLook& part : parts_)
        part.picture.set(part.picture.id(), manager, 0);
}

// The ids stay in the parts, so a later attachPictures asks for the same pictures again. A second
// call finds no object held and gives nothing back twice.
void ScrollablePane::releasePictures(PictureManager* manager)
{
    for (PartLook& part : parts_)
        part.picture.release(manager);
    pictures_ = nullptr;
}

// --- Drag tracking -------------------------------------------------------------------------

void ScrollablePane::beginDragTracking()
{
    // The guards here and in endDragTracking make dragTrackingChanged run once per change, so the
    // start of a drag is matched by one end.
    if (dragging_)
        return;
    dragging_ = true;
    dragTrackingChanged(true);
}

void ScrollablePane::endDragTracking()
{
    if (!dragging_)
        return;
    dragging_ = false;
    // Cleared before the notice, so that code called from it does not see a thumb still held.
    thumbDrag_ = 0;
    dragTrackingChanged(false);
}

// --- Bars ----------------------------------------------------------------------------------

Rect ScrollablePane::verticalBar() const
{
    // A hidden bar gives an empty rectangle, and the track, thumb and buttons derived from it are
    // empty in turn, so drawing and hit tests need not ask whether the bar shows.
    if (!verticalBarShown())
        return {};
    const Rect client = clientRect();
    return {client.right, client.top, held(int64_t(client.right) + barRoom()), client.bottom};
}

Rect ScrollablePane::horizontalBar() const
{
    if (!horizontalBarShown())
        return {};
    const Rect client = clientRect();
    return {client.left, client.bottom, client.right, held(int64_t(client.bottom) + barRoom())};
}

// The length of one arrow button along the bar, 0 without kArrowButtons. With a bar room of 16, a
// bar of 200 gets 16 at each end, while a bar of 20 gets 10 at each end and has no track left.
int32_t ScrollablePane::buttonLength(int32_t barLength) const noexcept
{
    // Square buttons; a bar too short for two keeps half of itself each.
    return buttonStyle_ == kArrowButtons ? std::clamp(barRoom(), 0, std::max(barLength, 0) / 2) : 0;
}

// What the two buttons leave of the bar; without arrow buttons it is the whole bar.
Rect ScrollablePane::verticalTrack() const
{
    const Rect bar = verticalBar();
    const int32_t button = buttonLength(bar.height());
    return bar.isEmpty() ? Rect{} : Rect{bar.left, bar.top + button, bar.right, bar.bottom - button};
}

Rect ScrollablePane::horizontalTrack() const
{
    const Rect bar = horizontalBar();
    const int32_t button = buttonLength(bar.width());
    return bar.isEmpty() ? Rect{} : Rect{bar.left + button, bar.top, bar.right - button, bar.bottom};
}

Rect ScrollablePane::upButton() const
{
    const Rect bar = verticalBar();
    const int32_t button = buttonLength(bar.height());
    return button > 0 ? Rect{bar.left, bar.top, bar.right, bar.top + button} : Rect{};
}

Rect ScrollablePane::downButton() const
{
    const Rect bar = verticalBar();
    const int32_t button = buttonLength(bar.height());
    return button > 0 ? Rect{bar.left, bar.bottom - button, bar.right, bar.bottom} : Rect{};
}

Rect ScrollablePane::leftButton() const
{
    const Rect bar = horizontalBar();
    const int32_t button = buttonLength(bar.width());
    return button > 0 ? Rect{bar.left, bar.top, bar.left + button, bar.bottom} : Rect{};
}

Rect ScrollablePane::rightButton() const
{
    const Rect bar = horizontalBar();
    const int32_t button = buttonLength(bar.width());
    return button > 0 ? Rect{bar.right - button, bar.top, bar.right, bar.bottom} : Rect{};
}

// Along the track the thumb is placed by thumbSpan between the top and bottom track insets; the
// left and right ones only narrow it.
Rect ScrollablePane::verticalThumb() const
{
    const Rect track = verticalTrack();
    if (track.isEmpty())
        return {};
    // The content insets (a list's header row) stay put: only the rows
    // between them show the content, and the thumb tells that share.
    const ThumbSpan t = thumbSpan(track.height(), trackInsets_[1], trackInsets_[3], contentExtent().y,
                                  held(int64_t(clientRect().height()) - insets_[1] - insets_[3]), offset_.y);
    if (t.length == 0)
        return {};
    const int32_t top = held(int64_t(track.top) + t.start);
    return {held(int64_t(track.left) + trackInsets_[0]), top, held(int64_t(track.right) - trackInsets_[2]),
            held(int64_t(top) + t.length)};
}

// The vertical case with the axes swapped: the left and right track insets now bound the travel,
// and the top and bottom ones narrow the thumb.
Rect ScrollablePane::horizontalThumb() const
{
    const Rect track = horizontalTrack();
    if (track.isEmpty())
        return {};
    const ThumbSpan t = thumbSpan(track.width(), trackInsets_[0], trackInsets_[2], contentExtent().x,
                                  held(int64_t(clientRect().width()) - insets_[0] - insets_[2]), offset_.x);
    if (t.length == 0)
        return {};
    const int32_t left = held(int64_t(track.left) + t.start);
    return {left, held(int64_t(track.top) + trackInsets_[1]), held(int64_t(left) + t.length),
            held(int64_t(track.bottom) - trackInsets_[3])};
}

// Takes positions in the view's coordinates and answers true when the event was used up. data is
// read as the record that belongs to code, so the two must match.
bool ScrollablePane::handlePaneEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseWheelEvent) {
        const auto& wheel = *reinterpret_cast<const QV::UIA::WheelEventData*>(data);
        // With Ctrl held the wheel zooms what lies under the pointer: it
        // is left to the content.
        if (wheelMode_ == 0 || !paneContains(view_, wheel.x, wheel.y) ||
            (wheel.modifiers & QV::UIA::KeyCode::ModCtrl) != 0)
            return false;
        // A delta of 120 moves kWheelStep pixels and one of 60 half of that, cut towards zero. A
        // positive delta raises the offset towards 0, the start of the content.
        const int32_t pixels = int32_t(int64_t(wheel.delta) * kWheelStep / 120);
        const bool horizontal =
            wheelMode_ == 2 || !wheel.vertical || (wheel.modifiers & QV::UIA::KeyCode::ModShift) != 0;
        // False at the end of the range, where the offset stays, so the caller treats the wheel as
        // unused.
        return horizontal ? scrollBy(pixels, 0) : scrollBy(0, pixels);
    }
    if (code == QV::UIA::kMouseButtonEvent) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // Tested before the press filter and without a look at the position: a drag ends wherever
        // the pointer is let go.
        if (mouse.action == QV::UIA::kMouseRelease && thumbDrag_) {
            endDragTracking();
            return true;
        }
        if (mouse.action != QV::UIA::kMousePress || mouse.button != QV::UIA::MouseButton::Left)
            return false;
        // The steps are changes of the offset, so up and left are positive. Buttons not shown are
        // empty rectangles and contain no point.
        const struct {
            Rect r;
            int32_t dx, dy;
        } buttons[] = {{upButton(), 0, kArrowStep},
                       {downButton(), 0, -kArrowStep},
                       {leftButton(), kArrowStep, 0},
                       {rightButton(), -kArrowStep, 0}};
        for (const auto& button : buttons)
            if (paneContains(button.r, mouse.x, mouse.y)) {
                // The press is used up even when the pane cannot scroll further, so it does not
                // fall through to the content.
                scrollBy(button.dx, button.dy);
                return true;
            }
        const Rect vTrack = verticalTrack();
        const Rect hTrack = horizontalTrack();
        if (paneContains(vTrack, mouse.x, mouse.y)) {
            const Rect thumb = verticalThumb();
            if (paneContains(thumb, mouse.x, mouse.y)) {
                // thumbDrag_ is 1 for the vertical thumb, 2 for the horizontal one and 0 for none.
                // The pointer position and the offset at the press are what later moves are
                // measured from.
                thumbDrag_ = 1;
                dragFrom_ = mouse.y;
                offsetFrom_ = offset_.y;
                beginDragTracking();
            } else {
                // A press on the track pages towards it, by the rows shown
                // between the content insets, so no row is skipped.
                const int32_t page = held(int64_t(clientRect().height()) - insets_[1] - insets_[3]);
                // Above the thumb the page is added, which brings the offset nearer 0. With a
                // client 300 high and a header inset of 20 a page is 280.
                scrollBy(0, mouse.y < thumb.top ? page : -page);
            }
            return true;
        }
        if (paneContains(hTrack, mouse.x, mouse.y)) {
            const Rect thumb = horizontalThumb();
            if (paneContains(thumb, mouse.x, mouse.y)) {
                thumbDrag_ = 2;
                dragFrom_ = mouse.x;
                offsetFrom_ = offset_.x;
                beginDragTracking();
            } else {
                const int32_t page = held(int64_t(clientRect().width()) - insets_[0] - insets_[2]);
                scrollBy(mouse.x < thumb.left ? page : -page, 0);
            }
            return true;
        }
        return false;
    }
    // The position is not tested against the track, so a held thumb follows a pointer that strays
    // off the bar.
    if ((code == QV::UIA::kMouseMoveEvent || code == QV::UIA::kMouseDragMoveEvent) && thumbDrag_) {
        const auto& move = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        const bool vertical = thumbDrag_ == 1;
        const Rect track = vertical ? verticalTrack() : horizontalTrack();
        const Rect thumb = vertical ? verticalThumb() : horizontalThumb();
        const int64_t free = vertical ? int64_t(track.height()) - thumb.height() : int64_t(track.width()) - thumb.width();
        const int64_t range = -int64_t(vertical ? lowestOffset().y : lowestOffset().x);
        const int64_t moved = int64_t(vertical ? move.y : move.x) - dragFrom_;
        // With 150 free pixels for a range of 750, a pointer 30 pixels further gives 30 * 750 /
        // 150 = 150, so an offset of -300 becomes -450. Measuring from the press, and not from the
        // last move, keeps the rounding from adding up.
        const int64_t delta = free > 0 ? moved * range / free : 0;
        if (vertical)
            scrollTo({offset_.x, held(offsetFrom_ - delta)});
        else
            scrollTo({held(offsetFrom_ - delta), offset_.y});
        return true;
    }
    return false;
}

// The colour is also the fallback for a picture mode whose picture is not loaded.
void ScrollablePane::drawPart(QV::UIA::Picture& picture, const Rect& r, const PartLook& look, uint32_t colour) const
{
    if (r.isEmpty())
        return;
    if ((look.mode == kPartPicture || look.mode == kPartPictureStretched) && look.picture)
        QV::UIA::drawPictureNinePiece(picture, r, *look.picture.get(), 0);
    else
        picture.fillRect(r.left, r.top, r.width(), r.height(), colour);
}

// Tracks go before their thumbs, which lie on them and would be painted over otherwise.
void ScrollablePane::drawBars(QV::UIA::Picture& picture) const
{
    const Rect vTrack = verticalTrack();
    const Rect hTrack = horizontalTrack();
    drawPart(picture, vTrack, parts_[kVTrack], trackColour_);
    drawPart(picture, verticalThumb(), parts_[kVThumb], thumbColour_);
    drawPart(picture, hTrack, parts_[kHTrack], trackColour_);
    drawPart(picture, horizontalThumb(), parts_[kHThumb], thumbColour_);
    drawArrowButton(picture, upButton(), kUpButton);
    drawArrowButton(picture, downButton(), kDownButton);
    drawArrowButton(picture, leftButton(), kLeftButton);
    drawArrowButton(picture, rightButton(), kRightButton);
    // With both bars shown, the square where the column of one crosses the row of the other
    // belongs to neither, so it is filled here.
    if (!vTrack.isEmpty() && !hTrack.isEmpty())
        picture.fillRect(vTrack.left, hTrack.top, vTrack.width(), hTrack.height(), cornerColour_);
}

void ScrollablePane::drawArrowButton(QV::UIA::Picture& picture, const Rect& r, Part part) const
{
    if (r.isEmpty())
        return;
    const PartLook& look = parts_[part];
    if ((look.mode == kPartPicture || look.mode == kPartPictureStretched) && look.picture) {
        QV::UIA::drawPictureNinePiece(picture, r, *look.picture.get(), 0);
        return;
    }
    picture.fillRect(r.left, r.top, r.width(), r.height(), trackColour_);
    // A small triangle in the thumb colour, pointing the way it scrolls.
    const int32_t cx = r.left + r.width() / 2;
    const int32_t cy = r.top + r.height() / 2;
    // A 16 by 16 button gives a size of 4: lines of 1, 3, 5 and 7 pixels, with the tip on the side
    // the arrow points to. The minimum of 1 keeps a mark on tiny buttons.
    const int32_t size = std::max(std::min(r.width(), r.height()) / 4, 1);
    for (int32_t i = 0; i < size; ++i) {
        switch (part) {
        case kUpButton: picture.drawHorizontalLine(cx - i, cy - size / 2 + i, 2 * i + 1, thumbColour_); break;
        case kDownButton: picture.drawHorizontalLine(cx - i, cy + size / 2 - i, 2 * i + 1, thumbColour_); break;
        case kLeftButton: picture.drawVerticalLine(cx - size / 2 + i, cy - i, 2 * i + 1, thumbColour_); break;
        default: picture.drawVerticalLine(cx + size / 2 - i, cy - i, 2 * i + 1, thumbColour_); break;
        }
    }
}

} // namespace DETAIL

// --- ScrollablePaneControl -----------------------------------------------------------------

PanePoint ScrollablePaneControl::toContent(int32_t x, int32_t y) const
{
    // Takes away the client corner, the insets and the offset. With a client left of 10, no inset
    // and an offset of -50, x = 30 gives 30 - 10 + 50 = 70; fromContent turns 70 back into 30.
    const Rect client = clientRect();
    const auto& insets = contentInsets();
    return {held(int64_t(x) - client.left - insets[0] - scrollOffset().x),
            held(int64_t(y) - client.top - insets[1] - scrollOffset().y)};
}

PanePoint ScrollablePaneControl::fromContent(int32_t x, int32_t y) const
{
    const Rect client = clientRect();
    const auto& insets = contentInsets();
    return {held(int64_t(x) + client.left + insets[0] + scrollOffset().x),
            held(int64_t(y) + client.top + insets[1] + scrollOffset().y)};
}

void ScrollablePaneControl::setRect(const Rect& rect)
{
    // Both rectangles must change together: the base keeps the control's, and the pane derives its
    // bars and scroll range from the view.
    Control::setRect(rect);
    setViewRect(rect);
}

void ScrollablePaneControl::attach(Form& form)
{
    Control::attach(form);
    // A pane read from a form resource got its rectangle without setRect.
    setViewRect(rect());
    // Acquires the pictures whose ids were set while the control had no form to take them from.
    attachPictures(form.pictureManager());
}

void ScrollablePaneControl::detach()
{
    endDragTracking();
    // The manager is reached through form(), so the pictures go back before the base detaches.
    releasePictures(form() ? form()->pictureManager() : nullptr);
    Control::detach();
}

bool ScrollablePaneControl::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kCaptureLostEvent) {
        // A thumb held when the capture was taken stays where it is.
        endDragTracking();
        return Control::handleEvent(code, data);
    }
    if (!isPaneMouse(code) && code != QV::UIA::kMouseWheelEvent)
        return Control::handleEvent(code, data);
    const bool wasThumbDrag = isDragTracking();
    if (handlePaneEvent(code, data)) {
        if (code == QV::UIA::kMouseButtonEvent) {
            // The capture starts with the press that grabs a thumb, so that the drag goes on
            // outside the control; a used button event that leaves no drag gives it up.
            if (isDragTracking() && !wasThumbDrag)
                captureMouse();
            else if (!isDragTracking())
                releaseMouse();
        }
        return true;
    }
    // A wheel the pane left is not offered to handleContentEvent, only reported as unused.
    if (code == QV::UIA::kMouseWheelEvent)
        return false;
    // The cast counts on the record of each mouse code starting with its position.
    const auto& at = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
    const PanePoint content = toContent(at.x, at.y);
    return handleContentEvent(code, data, content.x, content.y);
}

bool ScrollablePaneControl::handleContentEvent(int32_t, intptr_t, int32_t, int32_t)
{
    return false;
}

void ScrollablePaneControl::draw(QV::UIA::Picture& picture)
{
    const Rect& r = rect();
    // A colour with alpha 0 means no fill, and what lies behind the pane shows through.
    if (paneBackgroundColour() >> 24)
        picture.fillRect(r.left, r.top, width(), height(), paneBackgroundColour());
    const Rect client = clientRect();
    const int32_t originX = picture.originX();
    const int32_t originY = picture.originY();
    const Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    Rect clip = client;
    // The clip may shrink but not grow past the one in force, so the content stays inside what
    // already limits the drawing.
    if (picture.clipActive())
        clip.intersect(picture.clipRect());
    if (!clip.isEmpty()) {
        picture.setClipRect(clip);
        const auto& insets = contentInsets();
        // From here (0, 0) is the corner of the content, so drawContent works in content
        // coordinates and need not know the scroll offset.
        picture.setOrigin(originX + client.left + insets[0] + scrollOffset().x,
                          originY + client.top + insets[1] + scrollOffset().y);
        // The picture is the caller's and may be drawn on afterwards, so its origin and clip are
        // put back even when drawContent throws.
        try {
            drawContent(picture);
        } catch (...) {
            picture.setOrigin(originX, originY);
            picture.restoreClip(savedClip, savedActive);
            throw;
        }
        picture.setOrigin(originX, originY);
        picture.restoreClip(savedClip, savedActive);
    }
    // The bars lie outside the client rectangle, so they are drawn once the narrower clip is gone,
    // and also when the client is empty.
    drawBars(picture);
}

// --- ScrollableForm ----------------------------------------------------------------------------

void ScrollableForm::setSize(int32_t width, int32_t height)
{
    // The view starts at (0, 0), not at x() and y(): pane geometry in a form is relative to the
    // form, and draw adds the position.
    Form::setSize(width, height);
    setViewRect({0, 0, this->width(), this->height()});
}

ScrollableForm::~ScrollableForm()
{
    // The form's own destructor closes it without reaching the override.
    releasePictures(pictureManager());
}

void ScrollableForm::open()
{
    Form::open();
    // attachPictures does not repaint, so updateScrollRange follows it to lay out and draw with
    // the pictures.
    attachPictures(pictureManager());
    updateScrollRange();
}

void ScrollableForm::close()
{
    // The drag ends first, so that dragTrackingChanged can tell the container before the form
    // closes.
    endDragTracking();
    if (isOpen())
        releasePictures(pictureManager());
    Form::close();
}

bool ScrollableForm::handleEvent(int32_t code, intptr_t data)
{
    if (!isPaneMouse(code) && code != QV::UIA::kMouseWheelEvent)
        return Form::handleEvent(code, data);
    // The pointer leaving the form (or the window) leaves the control it
    // hovered wherever the pointer went: the point may lie outside the view.
    if (code == QV::UIA::kMouseLeaveEvent)
        return Form::handleEvent(code, data);
    if (handlePaneEvent(code, data)) {
        // The wheel moved the content under a pointer at rest: the control
        // now under it is hovered, and the one it left is not any more.
        if (code == QV::UIA::kMouseWheelEvent && !capturingControl()) {
            const auto& wheel = *reinterpret_cast<const QV::UIA::WheelEventData*>(data);
            QV::UIA::MouseEventData at{wheel.x, wheel.y, wheel.modifiers};
            // The qualified name keeps an override in a derived class from seeing this made-up
            // move. The code is no longer the wheel's, so the call goes one level deep and no
            // further.
            ScrollableForm::handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&at));
        }
        return true;
    }
    if (code == QV::UIA::kMouseWheelEvent) {
        // A wheel the pane leaves (Ctrl held) goes to the control under the
        // pointer, found in content coordinates as for the other mouse
        // events: the view may be scrolled.
        int32_t originX = 0;
        int32_t originY = 0;
        controlOrigin(originX, originY);
        DETAIL::LocalMouseRecord local(code, data, originX, originY);
        return Form::handleEvent(code, local.data());
    }
    const auto& at = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
    const Rect client = clientRect();
    int32_t originX = 0;
    int32_t originY = 0;
    controlOrigin(originX, originY);
    // The pane's own tests use the view position in at; the base gets a record made with the
    // content's origin, as the controls are placed in content coordinates.
    DETAIL::LocalMouseRecord local(code, data, originX, originY);
    // Outside the view only the capturing control still hears the mouse;
    // a move onto the bars or the margins leaves the control it hovered.
    if (!paneContains(client, at.x, at.y) && !capturingControl()) {
        if (code == QV::UIA::kMouseMoveEvent)
            Form::handleEvent(QV::UIA::kMouseLeaveEvent, local.data());
        // A press elsewhere in the window reaches this form while one of its
        // controls holds the keyboard: that control ends its entry (a text
        // edit commits what was typed), as a press beside it inside the view
        // does. The press itself belongs elsewhere.
        if (code == QV::UIA::kMouseButtonEvent) {
            const auto action = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data)->action;
            if (Control* keyboard = keyboardControl();
                keyboard && (action == QV::UIA::kMousePress || action == QV::UIA::kMouseDoubleClick))
                keyboard->handleEvent(code, local.data());
        }
        return false;
    }
    return Form::handleEvent(code, local.data());
}

void ScrollableForm::draw(QV::UIA::Picture& picture)
{
    if (!isVisible() || !picture.pixels())
        return;
    const int32_t originX = picture.originX();
    const int32_t originY = picture.originY();
    const Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    // The form's own colour wins in kBackgroundColour mode; in other modes the pane's is used.
    const uint32_t fill = backgroundMode() == kBackgroundColour ? backgroundColour() : paneBackgroundColour();
    if (fill >> 24)
        picture.fillRect(x(), y(), width(), height(), fill);
    Rect clip = clientRect();
    // clientRect is relative to the form. For a form at (100, 50), a client of {0, 0, 300, 200}
    // becomes {100, 50, 400, 250}.
    clip = {clip.left + x(), clip.top + y(), clip.right + x(), clip.bottom + y()};
    if (picture.clipActive())
        clip.intersect(picture.clipRect());
    if (!clip.isEmpty()) {
        picture.setClipRect(clip);
        const Rect client = clientRect();
        const auto& insets = contentInsets();
        // Form::draw adds the form's position; the content lies further in.
        picture.setOrigin(originX + client.left + insets[0] + scrollOffset().x,
                          originY + client.top + insets[1] + scrollOffset().y);
        Form::draw(picture);
        picture.setOrigin(originX, originY);
    }
    picture.restoreClip(savedClip, savedActive);
    // The bars are computed relative to the form, and drawBars does not add its position as
    // Form::draw does, so the origin carries it.
    picture.setOrigin(originX + x(), originY + y());
    drawBars(picture);
    picture.setOrigin(originX, originY);
    picture.restoreClip(savedClip, savedActive);
}

void ScrollableForm::dragTrackingChanged(bool tracking)
{
    // A control of the form holding the mouse has the container's capture
    // already, and keeps it.
    if (container() && !capturingControl())
        container()->formCaptureChanged(*this, tracking);
}

void ScrollableForm::controlOrigin(int32_t& x, int32_t& y) const
{
    const Rect client = clientRect();
    // Where the corner of the content lies in the view. With a client left of 10, an inset of 5
    // and an offset of -100 it is -85, so a control at 120 appears at 35.
    x = client.left + contentInsets()[0] + scrollOffset().x;
    y = client.top + contentInsets()[1] + scrollOffset().y;
}

Rect ScrollableForm::drawArea() const
{
    const PanePoint extent = contentExtent();
    // Covers the whole content, scrolled out or not, and at least the form's own size when the
    // content is smaller.
    return {0, 0, std::max(extent.x, width()), std::max(extent.y, height())};
}

void ScrollableForm::collectUpdateRegion(QV::GP::Region& region) const
{
    QV::GP::Region own;
    // Collected apart from region, which may already hold marks that must not be shifted or cut
    // with these.
    Form::collectUpdateRegion(own);
    if (own.isEmpty())
        return;
    // The form's own marks come from scrolling, moving and hiding, which
    // may change any part of the view and its bars: the view is repainted
    // whole. Controls that only changed their looks repaint their own
    // rectangles, moved from content to view coordinates, so that a lamp
    // blinking in a big form does not redraw everything else in it.
    if (!ownMarks().isEmpty()) {
        region.uniteRect({0, 0, width(), height()});
        return;
    }
    const Rect client = clientRect();
    const auto& insets = contentInsets();
    own.offset(client.left + insets[0] + scrollOffset().x, client.top + insets[1] + scrollOffset().y);
    // Marks of controls scrolled out of sight fall away here, and those of a half-visible one stop
    // short of the bars.
    own.intersectRect(client);
    region.unite(region, own);
}

} // namespace QV::QGL
