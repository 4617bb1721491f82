/*
 * Turns a left-button drag into press, drag and release notices for its listeners, and shows a
 * resize cursor while the pointer is over it. It does not move itself: each step is left in the
 * delta fields for listeners to act on. A release, a lost capture or a value-changed event ends
 * the drag through reset.
 */
#include "ui/controls/draggable_separator.h"

#include "ui/controls/control_cursor.h"

#include "app/cursor_kinds.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <new>

namespace {

constexpr int32_t kResizeNorthSouthCursor = 4;

} // namespace

QV::QGL::Control* DraggableSeparator::create()
{
    return new (std::nothrow) DraggableSeparator;
}

bool DraggableSeparator::setPicture(int32_t id)
{
    QV::QGL::Form* f = form();
    // While detached there is no manager to load from; attach sets the same id again with the
    // form's manager.
    const bool loaded = picture_.set(id, f ? f->pictureManager() : nullptr, 0);
    if (loaded)
        invalidate();
    return loaded;
}

void DraggableSeparator::setSize(int32_t width, int32_t height)
{
    if (width == this->width() && height == this->height())
        return;
    const QV::GP::Rect& r = rect();
    setRect({r.left, r.top, r.left + width, r.top + height});
}

void DraggableSeparator::setVisible(bool visible)
{
    Control::setVisible(visible);
    // A hidden separator is disabled as well, so it ignores the mouse; showing it enables it
    // again.
    setEnabled(visible);
}

void DraggableSeparator::attach(QV::QGL::Form& form)
{
    Control::attach(form);
    picture_.set(picture_.id(), form.pictureManager(), 0);
}

void DraggableSeparator::detach()
{
    // Releasing needs the form's manager, so it comes before the base drops the form.
    if (form())
        picture_.release(form()->pictureManager());
    Control::detach();
}

void DraggableSeparator::notify(int32_t code, intptr_t data, int32_t phase)
{
    // The notice lives on the stack, so a listener must read it during the call and not keep the
    // pointer.
    SeparatorNotice notice{code, data, phase};
    notifyListeners(QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&notice));
}

// The last position follows both axes, but a locked axis keeps its delta of 0 from the press. On
// the vertical axis, going from (100, 50) to (103, 48) gives deltas 0 and -2.
void DraggableSeparator::takeMove(int32_t x, int32_t y)
{
    if (axis_ == kHorizontal || axis_ == kBothAxes)
        deltaX_ = x - lastX_;
    if (axis_ == kVertical || axis_ == kBothAxes)
        deltaY_ = y - lastY_;
    lastX_ = x;
    lastY_ = y;
}

void DraggableSeparator::reset()
{
    releaseMouse();
    lastX_ = -1;
    lastY_ = -1;
    deltaX_ = 0;
    deltaY_ = 0;
}

bool DraggableSeparator::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kValueChangedEvent) {
        reset();
        showControlCursor(*this, kArrowCursor);
        return true;
    }
    if (code == QV::UIA::kCaptureLostEvent) {
        // A menu or a dialog took the mouse: the drag ends, heard as its
        // release (without the release's record).
        if (!isDragging())
            return false;
        reset();
        showControlCursor(*this, kArrowCursor);
        notify(QV::UIA::kMouseButtonEvent, 0, SeparatorNotice::kRelease);
        return false;
    }
    // The two cases above come before this test, so a drag can also end on a disabled control or
    // without event data.
    if (!isEnabled() || !data)
        return false;
    switch (code) {
    case QV::UIA::kMouseEnterEvent:
        showControlCursor(*this, kResizeNorthSouthCursor);
        return true;
    case QV::UIA::kMouseMoveEvent: {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        showControlCursor(*this, kResizeNorthSouthCursor);
        if (!isDragging())
            return true;
        takeMove(mouse.x, mouse.y);
        notify(code, data, SeparatorNotice::kDrag);
        return true;
    }
    case QV::UIA::kMouseButtonEvent: {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            return false;
        // A double click counts as a press, so a quick second press starts a drag too.
        if (mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick) {
            lastX_ = mouse.x;
            lastY_ = mouse.y;
            deltaX_ = 0;
            deltaY_ = 0;
            captureMouse();
            notify(code, data, SeparatorNotice::kPress);
            return true;
        }
        if (mouse.action != QV::UIA::kMouseRelease)
            return false;
        // Read before reset ends the drag, because it decides below whether a release is reported.
        const bool dragging = isDragging();
        if (dragging && (mouse.x != lastX_ || mouse.y != lastY_)) {
            // The step the release made on its own comes as a last move.
            takeMove(mouse.x, mouse.y);
            if (deltaX_ != 0 || deltaY_ != 0)
                notify(QV::UIA::kMouseMoveEvent, data, SeparatorNotice::kDrag);
        }
        reset();
        showControlCursor(*this, kArrowCursor);
        if (dragging)
            notify(code, data, SeparatorNotice::kRelease);
        return true;
    }
    default:
        return false;
    }
}

void DraggableSeparator::draw(QV::UIA::Picture& picture)
{
    const QV::UIA::Picture* grip = picture_.get();
    if (!grip || !isVisible())
        return;
    // Centred across the width and aligned with the top: at width 200, a 40-pixel grip starts 80
    // pixels in.
    const int32_t x = rect().left + (width() - int32_t(grip->getFrameWidth())) / 2;
    QV::UIA::copyPicture(picture, x, rect().top, *grip, 0);
}
