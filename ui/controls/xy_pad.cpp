/*
 * Turns mouse presses and drags into cursor values between 0 and 1 and reports them to listeners.
 * The form does the work: a press picks a cursor and remembers where it began, moves go through
 * placeCentre into x and y, and layoutCursors derives the rectangles from those values.
 * movedIndex_ marks a running drag until release clears it, and pollDrag compares it with the
 * index seen by the previous poll. The pad wraps the form, lends it the mouse capture and sends
 * the notices.
 */
#include "ui/controls/xy_pad.h"

#include "ui/controls/control_pictures.h"

#include "ui/toolkit/label_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

constexpr int32_t kCursorLayer = 3;
constexpr int32_t kSelectedLayer = 4;

bool contains(const QV::GP::Rect& r, int32_t x, int32_t y) noexcept
{
    // Right and bottom edges are exclusive: a 16-pixel cursor at 0 covers 0 to 15, so neighbours
    // that touch share no pixel.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

// --- XY_Pad_Form ------------------------------------------------------------------------------

QV::QGL::Form* XY_Pad_Form::create()
{
    return new (std::nothrow) XY_Pad_Form;
}

void XY_Pad_Form::open()
{
    Form::open();
    // Looked up after the base class has opened the form. The result is null when the control is
    // absent or not a label, and the pad's area setters test for that.
    area_ = dynamic_cast<QV::QGL::LabelControl*>(findControl(kArea));
    layoutCursors();
}

void XY_Pad_Form::close()
{
    if (wasOpened()) {
        // cursors_ holds plain pointers to controls handed over to the form, so the list and the
        // selection are cleared together with the controls. reportedIndex_ is left alone: after a
        // close in mid-drag the next poll still reports the drag's end.
        for (XYCursor* cursor : cursors_)
            removeControl(cursor->id());
        cursors_.clear();
        selected_ = nullptr;
        movedIndex_ = -1;
    }
    Form::close();
}

void XY_Pad_Form::setSize(int32_t width, int32_t height)
{
    Form::setSize(width, height);
    layoutCursors();
}

void XY_Pad_Form::createCursors(int32_t n)
{
    for (XYCursor* cursor : cursors_)
        removeControl(cursor->id());
    cursors_.clear();
    selected_ = nullptr;
    movedIndex_ = -1;
    valueCount_ = std::max(n, 0);
    // An odd count rounds up: 3 values make 2 cursors, the second with values 2 and 3, though
    // setValue refuses index 3.
    for (int32_t i = 0; i < (valueCount_ + 1) / 2; ++i) {
        auto made = std::make_unique<XYCursor>();
        XYCursor& cursor = *made;
        cursor.setId(kFirstCursorId + i);
        cursor.firstValue = 2 * i;
        cursor.setBackgroundMode(QV::QGL::SwitchControl::kBackgroundPicture);
        cursor.setValue(0);
        cursor.setLayer(kCursorLayer);
        cursor.setTwoStateFrames(true);
        cursor.setExtraFrameRun(false);
        cursor.setRect({0, 0, kDefaultCursorSize, kDefaultCursorSize});
        // The form takes over the object, but the object itself does not move, so the reference
        // stays good for the calls below.
        addControl(std::move(made));
        setCursorPicture(cursor, XYCursor::kPicture);
        cursors_.push_back(&cursor);
    }
    // Needed even though setCursorPicture also lays out: each new cursor joined the list only
    // after that call, so the last one has not been placed yet.
    layoutCursors();
}

XYCursor* XY_Pad_Form::cursorOfValue(int32_t index) const noexcept
{
    // The negative test has to come first, since -1 / 2 is 0 in C++ and would name the first
    // cursor. The upper bound is the number of cursors, not valueCount_.
    if (index < 0 || index / 2 >= int32_t(cursors_.size()))
        return nullptr;
    return cursors_[std::size_t(index / 2)];
}

void XY_Pad_Form::setValue(double v, int32_t index)
{
    // An index out of range changes no value. movedIndex_ stays untouched, so values set from here
    // do not look like a drag to pollDrag.
    if (index >= 0 && index < valueCount_)
        if (XYCursor* cursor = cursorOfValue(index)) {
            const double clamped = std::clamp(v, 0.0, 1.0);
            (index % 2 == 0 ? cursor->x : cursor->y) = clamped;
        }
    layoutCursors();
}

void XY_Pad_Form::select(int32_t index)
{
    selectCursor(index >= 0 ? cursorOfValue(index) : nullptr);
}

void XY_Pad_Form::selectCursor(XYCursor* cursor)
{
    // The old cursor is reset before the new one is marked, so selecting the same cursor again
    // leaves it selected. Null merely clears the selection.
    if (XYCursor* old = selected_) {
        old->setValue(0);
        old->setLayer(kCursorLayer);
        old->setExtraFrameRun(mode_ == 0);
    }
    selected_ = cursor;
    if (cursor) {
        cursor->setLayer(kSelectedLayer);
        cursor->setValue(1);
        cursor->setExtraFrameRun(true);
    }
}

void XY_Pad_Form::setMode(int32_t mode)
{
    // The selected cursor is skipped because selectCursor keeps its extra frames on in every mode.
    for (XYCursor* cursor : cursors_)
        if (cursor != selected_)
            cursor->setExtraFrameRun(mode == 0);
    mode_ = mode;
}

void XY_Pad_Form::fitCursor(XYCursor& cursor)
{
    int32_t w = kDefaultCursorSize;
    int32_t h = kDefaultCursorSize;
    if (const QV::UIA::Picture* picture = heldPicture(this, cursor.pictureId())) {
        w = int32_t(picture->getFrameWidth());
        h = int32_t(picture->getFrameHeight());
    }
    // The top left corner stays put while the size changes; layoutCursors corrects the position
    // afterwards.
    const QV::GP::Rect& r = cursor.rect();
    if (w != cursor.width() || h != cursor.height())
        cursor.setRect({r.left, r.top, r.left + w, r.top + h});
}

void XY_Pad_Form::setCursorPicture(XYCursor& cursor, int32_t id)
{
    cursor.setPicture(id < 0 ? XYCursor::kPicture : id);
    // The size has to be right before the layout, as the distance a cursor can travel depends on
    // it.
    fitCursor(cursor);
    layoutCursors();
}

void XY_Pad_Form::layoutCursors()
{
    for (XYCursor* cursor : cursors_) {
        fitCursor(*cursor);
        const int32_t w = cursor->width();
        const int32_t h = cursor->height();
        // A cursor travels the form's size less its own, so values 0 and 1 keep it inside the pad.
        // In a 200-pixel form a 16-pixel cursor has 184 to travel: x = 0.25 gives 46.5, cut to 46,
        // and y = 1 gives top 0. The 0.5 rounds to the nearest pixel.
        const int32_t left = int32_t(double(width() - w) * cursor->x + 0.5);
        const int32_t top = int32_t(double(height() - h) * (1.0 - cursor->y) + 0.5);
        if (left != cursor->rect().left || top != cursor->rect().top)
            cursor->setRect({left, top, left + w, top + h});
    }
}

void XY_Pad_Form::centreOf(const XYCursor& cursor, int32_t& x, int32_t& y) noexcept
{
    x = cursor.rect().left + cursor.width() / 2;
    y = cursor.rect().top + cursor.height() / 2;
}

void XY_Pad_Form::placeCentre(XYCursor& cursor, double cx, double cy)
{
    const int32_t w = cursor.width();
    const int32_t h = cursor.height();
    // The inverse of layoutCursors: with width 200 and a 16-pixel cursor, a centre at 100 gives
    // (100 - 8) / 184 = 0.5. On an axis where the cursor fills the form the value is kept, which
    // also avoids a division by zero.
    if (width() - w > 0)
        cursor.x = std::clamp((cx - double(w / 2)) / double(width() - w), 0.0, 1.0);
    if (height() - h > 0)
        cursor.y = std::clamp(1.0 - (cy - double(h / 2)) / double(height() - h), 0.0, 1.0);
    // Set even if the clamped values did not change, so a drag pushed against an edge still counts
    // as one.
    movedIndex_ = cursor.firstValue;
}

bool XY_Pad_Form::press(int32_t x, int32_t y)
{
    if (mode_ == 0) {
        // The selection is dropped first, so a press on empty ground deselects and returns false.
        // Where cursors overlap, the first enabled one in creation order wins.
        selectCursor(nullptr);
        for (XYCursor* cursor : cursors_)
            if (cursor->isEnabled() && contains(cursor->rect(), x, y)) {
                selectCursor(cursor);
                break;
            }
    }
    XYCursor* cursor = selected_;
    if (!cursor || !cursor->isEnabled())
        return false;
    cursor->setHighlighted(true);
    const auto remember = [&] {
        cursor->pressX = x;
        cursor->pressY = y;
        centreOf(*cursor, cursor->pressCentreX, cursor->pressCentreY);
    };
    if (mode_ == 2) {
        // The layout must run before remember(), which reads the centre from the rectangle;
        // otherwise the drag would start from the old place. placeCentre also sets movedIndex_, so
        // in this mode a press alone already counts as a drag, while in the others the first move
        // starts it.
        placeCentre(*cursor, x, y);
        layoutCursors();
        if (host_)
            host_->captureMouse();
        remember();
        return true;
    }
    remember();
    if (host_ && (mode_ != 0 || contains(cursor->rect(), x, y)))
        host_->captureMouse();
    return true;
}

bool XY_Pad_Form::release()
{
    // Worked out before anything is cleared. A held capture counts too, so a press that took the
    // mouse and never moved also returns true.
    const bool dragged = movedIndex_ >= 0 || (host_ && host_->hasCapture());
    // Cleared before the mouse is let go: should that come back as a lost capture, the nested call
    // no longer finds a moved cursor.
    movedIndex_ = -1;
    if (host_ && host_->hasCapture())
        host_->releaseMouse();
    if (selected_)
        selected_->setHighlighted(false);
    return dragged;
}

bool XY_Pad_Form::handleEvent(int32_t code, intptr_t data)
{
    // The cases below read `data` as a mouse record, so an event without one goes straight to the
    // base class.
    if (!data)
        return Form::handleEvent(code, data);
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            return false;
        if (mouse.action == QV::UIA::kMousePress)
            return press(mouse.x, mouse.y);
        if (mouse.action == QV::UIA::kMouseRelease)
            return release();
        return false;
    }
    case QV::UIA::kMouseMoveEvent: {
        XYCursor* cursor = selected_;
        if (!host_ || !host_->hasCapture() || !cursor || !cursor->isEnabled())
            return false;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        // Measured from the press, not from the previous move, so rounding does not add up along
        // the drag. With sensitivity 0.5, a press at 100, the pointer at 140 and a centre at 60,
        // the new centre is 80.
        const double cx = double(sensitivityX_) * double(mouse.x - cursor->pressX) + cursor->pressCentreX;
        const double cy = double(sensitivityY_) * double(mouse.y - cursor->pressY) + cursor->pressCentreY;
        placeCentre(*cursor, cx, cy);
        layoutCursors();
        return true;
    }
    case QV::UIA::kMouseEnterEvent:
    case QV::UIA::kMouseLeaveEvent:
        // In these modes a press anywhere acts on the selected cursor, so it gets the hover events
        // of the whole pad.
        if (selected_ && (mode_ == 1 || mode_ == 2))
            selected_->handleEvent(code, data);
        return false;
    default:
        return Form::handleEvent(code, data);
    }
}

// --- XY_Pad -----------------------------------------------------------------------------------

XY_Pad::XY_Pad()
{
    setFormClassName(XY_Pad_Form::className());
    setFormId(XY_Pad_Form::kFormId);
}

XY_Pad_Form* XY_Pad::padForm() const noexcept
{
    // Null while no form of this class is embedded. The setters below then do nothing and keep
    // nothing for later, so they have to be called once the form exists.
    return dynamic_cast<XY_Pad_Form*>(embeddedForm());
}

void XY_Pad::attach(QV::QGL::Form& form)
{
    SubFormControl::attach(form);
    if (XY_Pad_Form* pad = padForm()) {
        // The form captures the mouse through its host; without one, moves are ignored and only
        // the press itself can change a value.
        pad->setHost(this);
        pad->setSize(width(), height());
    }
}

void XY_Pad::setRect(const QV::GP::Rect& rect)
{
    SubFormControl::setRect(rect);
    // The new width and height are read after the base class has taken the rectangle; the form's
    // setSize then places the cursors anew.
    if (XY_Pad_Form* pad = padForm())
        pad->setSize(width(), height());
}

bool XY_Pad::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kCaptureLostEvent) {
        // A menu or a dialog took the mouse mid-drag: the form ends the drag
        // as a release would, and the listeners hear it as the release (no
        // mouse record) so that the drag's end is polled.
        XY_Pad_Form* pad = padForm();
        const bool dragged = pad && pad->release();
        SubFormControl::handleEvent(code, data);
        if (dragged) {
            // Listeners have to expect this zero in place of a mouse record. The notice is a
            // local, valid only during the call.
            XYPadNotice notice{QV::UIA::kMouseButtonEvent, 0};
            notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
        }
        return false;
    }
    const bool handled = SubFormControl::handleEvent(code, data);
    if (handled && (code == QV::UIA::kMouseButtonEvent || code == QV::UIA::kMouseMoveEvent)) {
        XYPadNotice notice{code, data};
        notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
    }
    return handled;
}

void XY_Pad::createCursors(int32_t n)
{
    if (XY_Pad_Form* pad = padForm())
        pad->createCursors(n);
}

int32_t XY_Pad::valueCount() const noexcept
{
    const XY_Pad_Form* pad = padForm();
    return pad ? pad->valueCount() : 0;
}

double XY_Pad::value(int32_t index) const noexcept
{
    const XY_Pad_Form* pad = padForm();
    const XYCursor* cursor = pad ? pad->cursorOfValue(index) : nullptr;
    if (!cursor)
        return 0.0;
    return index % 2 == 0 ? cursor->x : cursor->y;
}

int32_t XY_Pad::selectedValueIndex() const noexcept
{
    const XY_Pad_Form* pad = padForm();
    // Always the even index of the pair, whichever of the two values was used to select the
    // cursor.
    return pad && pad->selected() ? pad->selected()->firstValue : -1;
}

int32_t XY_Pad::pollDrag(int32_t& index) noexcept
{
    XY_Pad_Form* pad = padForm();
    if (!pad)
        return kNoDrag;
    const int32_t moved = pad->movedIndex();
    const int32_t reported = pad->reportedIndex();
    int32_t result = kNoDrag;
    // Dragging the cursor with first value 2 yields began, goes on for each further poll, then
    // ended after the release, all with index 2, and nothing after that. A drag that starts and
    // stops between two polls goes unreported.
    if (moved >= 0 && reported == -1) {
        index = moved;
        result = kDragBegan;
    } else if (moved == -1 && reported >= 0) {
        index = reported;
        result = kDragEnded;
    } else if (moved >= 0 && reported >= 0) {
        index = moved;
        result = kDragGoesOn;
    }
    // Stored last, because the ended case reads the old index. Each poll uses up the change, so a
    // second poller would miss it.
    pad->setReportedIndex(moved);
    return result;
}

void XY_Pad::setSensitivityX(float factor) noexcept
{
    if (XY_Pad_Form* pad = padForm())
        pad->setSensitivityX(factor);
}

void XY_Pad::setSensitivityY(float factor) noexcept
{
    if (XY_Pad_Form* pad = padForm())
        pad->setSensitivityY(factor);
}

void XY_Pad::setMode(int32_t mode)
{
    if (XY_Pad_Form* pad = padForm())
        pad->setMode(mode);
}

void XY_Pad::setAreaPicture(int32_t id)
{
    // The area is null until the form has been opened, and the call then has no effect.
    if (XY_Pad_Form* pad = padForm(); pad && pad->area())
        pad->area()->setPicture(id < 0 ? XY_Pad_Form::kAreaPicture : id);
}

void XY_Pad::setAreaFrame(int32_t frame)
{
    if (XY_Pad_Form* pad = padForm(); pad && pad->area())
        pad->area()->setFrame(frame);
}

void XY_Pad::setAreaVisible(bool visible)
{
    if (XY_Pad_Form* pad = padForm(); pad && pad->area())
        pad->area()->setVisible(visible);
}

void XY_Pad::setCursorPicture(int32_t id, int32_t index)
{
    XY_Pad_Form* pad = padForm();
    if (XYCursor* cursor = pad ? pad->cursorOfValue(index) : nullptr)
        pad->setCursorPicture(*cursor, id);
}

void XY_Pad::setCursorActive(int32_t index, bool on)
{
    XY_Pad_Form* pad = padForm();
    if (XYCursor* cursor = pad ? pad->cursorOfValue(index) : nullptr) {
        // Disabling does not deselect: presses and moves then skip the cursor, while a drag
        // already running stays marked until release.
        cursor->setEnabled(on);
        cursor->setVisible(on);
    }
}
