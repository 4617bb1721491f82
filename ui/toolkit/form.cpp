/*
 * Owns a list of controls, loads it from a binary record and routes events, timer ticks and
 * drawing to it. Opening attaches the controls and acquires the background picture; closing takes
 * both back. Capture, keyboard, focus, hover and drag target are raw pointers to controls, so
 * controlDetached clears them when a control goes. Changes are reported up to container_, which
 * may be null. Repaint areas gather in invalid_ and in the controls until validate clears them.
 * handleEvent and runTimers hold a DispatchScope, so a control removed by its own handler outlives
 * that call.
 */
#include "ui/toolkit/form.h"

#include "ui/toolkit/dispatch_scope.h"
#include "ui/toolkit/factories.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/resource_part.h"

#include "ui/window/drag_drop.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include "platform/resources/resources.h"

#include <algorithm>
#include <exception>

namespace QV::QGL {

namespace {

bool isMouseEvent(int32_t code)
{
    return code >= QV::UIA::kMouseButtonEvent && code <= QV::UIA::kMouseLeaveEvent;
}

bool isKeyEvent(int32_t code)
{
    return code >= QV::UIA::kKeyDownEvent && code <= QV::UIA::kDeadKeyEvent;
}

// The right and bottom edges lie outside: a span from 10 to 20 holds 10 to 19, so two controls
// sharing an edge do not both claim a point.
bool contains(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Moves or stretches one axis of a rectangle by its anchor bits. Sizes and
// rectangles may come from a form resource: the sums saturate.
void anchorAxis(uint32_t mode, int64_t delta, int32_t& low, int32_t& high)
{
    auto move = [](int32_t& edge, int64_t by) { edge = Control::saturated(edge + by); };
    switch (mode) {
    // For an axis from 10 to 50 and a delta of 20, mode 1 stretches it to 10..70, mode 2 shifts it
    // to 30..70 and mode 3 to 20..60. Other values leave it alone.
    case 1:
        move(high, delta);
        break;
    case 2:
        move(low, delta);
        move(high, delta);
        break;
    case 3:
        // The half is cut toward zero: a delta of 5 moves both edges by 2, a delta of 1 moves
        // nothing.
        move(low, delta / 2);
        move(high, delta / 2);
        break;
    default:
        break;
    }
}

} // namespace

Form::Form() = default;

// close runs while container_ is still set, so the container hears of a released capture or
// keyboard. The pointer is cleared before formDestroyed, so calls back into this form from there
// no longer reach the container.
Form::~Form()
{
    close();
    background_.release(pictureManager());
    if (FormContainer* container = container_) {
        container_ = nullptr;
        container->formDestroyed(*this);
    }
}

PictureManager* Form::pictureManager() const noexcept
{
    return resources_ ? &resources_->pictures() : nullptr;
}

FontManager* Form::fontManager() const noexcept
{
    return resources_ ? &resources_->fonts() : nullptr;
}

// --- Lifecycle ---------------------------------------------------------------------

void Form::open()
{
    if (open_)
        return;
    open_ = true;
    opened_ = true;
    background_.set(background_.id(), pictureManager(), sizeVariant_);
    for (const auto& control : controls_)
        attachControl(*control);
    invalidate();
}

void Form::close()
{
    if (!open_)
        return;
    // The capture goes first, while the controls are still attached, so the holder gets its
    // capture-lost event.
    releaseCapture();
    setKeyboardControl(nullptr);
    // Focus, hover and drag target are dropped without a focus change or leave event.
    focus_ = nullptr;
    hover_ = nullptr;
    dragOver_ = nullptr;
    timers_.clear();
    for (const auto& control : controls_)
        detachControl(*control);
    background_.release(pictureManager());
    open_ = false;
}

void Form::refresh(int32_t)
{
    invalidate();
}

// --- Controls ----------------------------------------------------------------------

void Form::attachControl(Control& control)
{
    if (control.form() != this)
        control.attach(*this);
}

void Form::detachControl(Control& control)
{
    if (control.form() == this)
        control.detach();
}

// Removes the control from the form's pointers and timers before it can be freed. It uses
// dropCapture because releaseCapture would send the control an event.
void Form::controlDetached(Control& control)
{
    // A control going away is told nothing more.
    if (capture_ == &control)
        dropCapture();
    if (keyboard_ == &control)
        setKeyboardControl(nullptr);
    if (focus_ == &control)
        focus_ = nullptr;
    if (hover_ == &control)
        hover_ = nullptr;
    if (dragOver_ == &control)
        dragOver_ = nullptr;
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.control == &control; }),
                  timers_.end());
    if (container_)
        container_->controlDetached(control);
}

// The form owns the control from here on. On a closed form it is only stored, and open attaches it
// later. Ids are not compared, so they can repeat; findControl and removeControl then take the
// earliest.
Control* Form::addControl(std::unique_ptr<Control> control)
{
    if (!control)
        return nullptr;
    Control* added = control.get();
    controls_.push_back(std::move(control));
    if (open_)
        attachControl(*added);
    added->invalidate();
    return added;
}

Control* Form::findControl(int32_t id) const noexcept
{
    for (const auto& control : controls_)
        if (control->id() == id)
            return control.get();
    return nullptr;
}

bool Form::removeControl(int32_t id)
{
    const auto it =
        std::find_if(controls_.begin(), controls_.end(), [&](const auto& control) { return control->id() == id; });
    if (it == controls_.end())
        return false;
    Control& control = **it;
    // A control that is not attached can still have a timer, since addTimer does not ask for
    // attachment, so its references are cleared directly.
    if (control.form() == this)
        detachControl(control);
    else
        controlDetached(control);
    if (control.isVisible())
        invalidateRect(control.rect());
    // Removed from inside its own handler, listener or timer: freed once
    // that call has returned.
    std::unique_ptr<Control> removed = std::move(*it);
    controls_.erase(it);
    DETAIL::retire(std::move(removed));
    return true;
}

// Walks the layers from the top and each layer from the last control added, the reverse of the
// order in which draw paints, so the uppermost match is found. With enabledOnly a disabled control
// is passed over and one beneath it can be hit.
Control* Form::controlAt(int32_t x, int32_t y, bool enabledOnly) const noexcept
{
    for (int32_t layer = Control::kLayerCount - 1; layer >= 0; --layer) {
        for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
            const Control& c = **it;
            if (c.drawLayer() == layer && c.isVisible() && (c.isEnabled() || !enabledOnly) && contains(c.rect(), x, y))
                return it->get();
        }
    }
    return nullptr;
}

// --- Geometry ----------------------------------------------------------------------

QV::GP::Rect Form::frameRect() const noexcept
{
    return {x_, y_, Control::saturated(int64_t(x_) + width_), Control::saturated(int64_t(y_) + height_)};
}

void Form::geometryChanged(const QV::GP::Rect& old)
{
    if (container_)
        container_->formGeometryChanged(*this, old);
}

void Form::setPosition(int32_t x, int32_t y)
{
    if (x == x_ && y == y_)
        return;
    const QV::GP::Rect old = frameRect();
    x_ = x;
    y_ = y;
    geometryChanged(old);
    invalidate();
}

void Form::setSize(int32_t width, int32_t height)
{
    // Clamped before the comparison: with a minimum width of 200 and the height unchanged, asking
    // a form 200 wide for 150 does nothing.
    if (minimumOn_) {
        width = std::max(width, minimumWidth_);
        height = std::max(height, minimumHeight_);
    }
    if (width == width_ && height == height_)
        return;
    const int32_t oldWidth = width_;
    const int32_t oldHeight = height_;
    const QV::GP::Rect old = frameRect();
    width_ = width;
    height_ = height;
    // Anchoring works on the change between these two sizes, so each resize builds on where the
    // last one left the controls.
    anchorChildren(oldWidth, oldHeight, width, height);
    geometryChanged(old);
    invalidate();
}

// Only stores the limit; a form that is already smaller keeps its size until the next setSize.
void Form::setMinimumSize(bool on, int32_t width, int32_t height)
{
    minimumOn_ = on;
    minimumWidth_ = width;
    minimumHeight_ = height;
}

void Form::anchorChildren(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight)
{
    const int64_t dx = int64_t(newWidth) - oldWidth;
    const int64_t dy = int64_t(newHeight) - oldHeight;
    for (const auto& control : controls_) {
        Rect r = control->rect();
        // The low four bits anchor the horizontal axis, the next four the vertical: 0x21 stretches
        // the right edge and moves the control down with the bottom.
        anchorAxis(control->anchor() & 0xF, dx, r.left, r.right);
        anchorAxis((control->anchor() >> 4) & 0xF, dy, r.top, r.bottom);
        control->setRect(r);
    }
}

QV::GP::Rect Form::toWindow(const QV::GP::Rect& rect) const
{
    int32_t x = 0;
    int32_t y = 0;
    toWindow(x, y);
    return {rect.left + x, rect.top + y, rect.right + x, rect.bottom + y};
}

// Undoes controlsToWindow: with the form at window (100, 50) and a control shift of (0, -30), the
// window point (110, 60) becomes (10, 40).
void Form::windowToControls(int32_t& x, int32_t& y) const
{
    int32_t originX = 0;
    int32_t originY = 0;
    toWindow(originX, originY);
    int32_t shiftX = 0;
    int32_t shiftY = 0;
    controlOrigin(shiftX, shiftY);
    x -= originX + shiftX;
    y -= originY + shiftY;
}

void Form::toWindow(int32_t& x, int32_t& y) const
{
    x += x_;
    y += y_;
    if (container_)
        container_->containerToWindow(x, y);
}

void Form::controlsToWindow(int32_t& x, int32_t& y) const
{
    int32_t shiftX = 0;
    int32_t shiftY = 0;
    controlOrigin(shiftX, shiftY);
    x += shiftX;
    y += shiftY;
    toWindow(x, y);
}

// --- State ---------------------------------------------------------------------------

void Form::setVisible(bool visible)
{
    if (visible == visible_)
        return;
    // The rectangle stays the same; geometryChanged is how the container hears of the change.
    const QV::GP::Rect old = frameRect();
    visible_ = visible;
    geometryChanged(old);
    invalidate();
}

void Form::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active)
        return;
    releaseCapture();
    if (Control* hover = hover_) {
        // Cleared before the event, so a handler that calls back into the form finds no hover to
        // leave a second time.
        hover_ = nullptr;
        QV::UIA::MouseEventData left;
        hover->handleEvent(QV::UIA::kMouseLeaveEvent, reinterpret_cast<intptr_t>(&left));
    }
}

// --- Background -----------------------------------------------------------------------

void Form::setBackgroundMode(int32_t mode)
{
    if (mode == backgroundMode_)
        return;
    backgroundMode_ = mode;
    invalidate();
}

void Form::setBackgroundColour(uint32_t colour)
{
    if (colour == backgroundColour_)
        return;
    backgroundColour_ = colour;
    invalidate();
}

void Form::setBackgroundPicture(int32_t id)
{
    // Until the form opens only the id is kept; opening acquires it.
    if (background_.set(id, open_ ? pictureManager() : nullptr, sizeVariant_))
        invalidate();
}

bool Form::isTransparent() const
{
    // The top byte is alpha: 0xFF102030 is opaque, 0x80102030 is not.
    const bool colourOpaque = (backgroundColour_ >> 24) == 0xFF;
    switch (backgroundMode_) {
    case kBackgroundColour:
    // The picture is drawn over the colour, so an opaque colour is enough whatever the picture
    // holds.
    case kBackgroundColourAndPicture:
        return !colourOpaque;
    case kBackgroundPicture:
        // Without a picture drawBackground paints nothing in this mode, so the form counts as
        // transparent.
        return !background_ || background_.get()->transparent() != 0;
    default:
        return true;
    }
}

void Form::collectOpaqueRegion(QV::GP::Region& region) const
{
    const QV::GP::Rect area = frameRect();
    if (!isTransparent()) {
        region.uniteRect(area);
        return;
    }
    // Gathered apart from region, because the offset below, from control to frame coordinates,
    // must not shift what the caller has already collected.
    QV::GP::Region covered;
    for (const auto& control : controls_)
        if (control->isVisible())
            control->collectOpaqueRegion(covered);
    covered.offset(x_, y_);
    covered.intersectRect(area);
    region.unite(region, covered);
}

// --- Events --------------------------------------------------------------------------

bool Form::deliverMouse(int32_t code, intptr_t data, int32_t x, int32_t y)
{
    // The holder gets the event without a hit test, so a drag goes on with the pointer outside it.
    if (capture_)
        return capture_->handleEvent(code, data);
    if (code == QV::UIA::kMouseButtonEvent && keyboard_ && !contains(keyboard_->rect(), x, y)) {
        const auto action = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data)->action;
        // A press outside the control that holds the keyboard ends its
        // entry first (a text edit commits what was typed); the press then
        // goes to what lies under it, which the commit may have enabled
        // (a dialog's button that waits for a valid name).
        if (action == QV::UIA::kMousePress || action == QV::UIA::kMouseDoubleClick)
            keyboard_->handleEvent(code, data);
    }
    Control* target = controlAt(x, y, true);
    // The pointer entering the form (a sub-form's control passes its own
    // enter on) enters the control under it once, as a move would.
    const bool entering = code == QV::UIA::kMouseEnterEvent;
    if ((code == QV::UIA::kMouseMoveEvent || entering) && target != hover_) {
        QV::UIA::MouseEventData at{x, y, 0};
        if (Control* old = hover_) {
            hover_ = nullptr;
            old->handleEvent(QV::UIA::kMouseLeaveEvent, reinterpret_cast<intptr_t>(&at));
        }
        hover_ = target;
        if (target)
            target->handleEvent(QV::UIA::kMouseEnterEvent, reinterpret_cast<intptr_t>(&at));
    }
    // An enter was already passed on by the hover change above; sending it again would enter the
    // control twice.
    if (!target || entering)
        return target != nullptr;
    if (code == QV::UIA::kMouseButtonEvent) {
        const auto* button = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // The whole chain of forms down to the control: the window routes
        // the keys to the focused control of each level in turn.
        if (button->action == QV::UIA::kMousePress && target->takesFocus())
            focusThroughForms(*target);
    }
    return target->handleEvent(code, data);
}

// Over and drop events are hit-tested, while a leave goes to the remembered dragOver_ and needs no
// data. The coordinates are converted from window to control terms, unlike those of mouse events,
// which are used as they come.
bool Form::deliverDrag(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kDragLeaveEvent) {
        Control* left = dragOver_;
        dragOver_ = nullptr;
        return left && left->handleEvent(code, data);
    }
    if (!data)
        return false;
    const auto& drag = *reinterpret_cast<const QV::UIA::DragDropData*>(data);
    int32_t x = drag.x;
    int32_t y = drag.y;
    windowToControls(x, y);
    Control* target = controlAt(x, y, true);
    if (code == QV::UIA::kDragOverEvent && target != dragOver_) {
        if (Control* left = dragOver_) {
            dragOver_ = nullptr;
            QV::UIA::DragDropData zeroed;
            left->handleEvent(QV::UIA::kDragLeaveEvent, reinterpret_cast<intptr_t>(&zeroed));
        }
        // The leave may have changed the form.
        target = controlAt(x, y, true);
        dragOver_ = target;
    }
    // A drop ends the drag. The target is forgotten before its handler runs, so a later leave is
    // not sent to it.
    if (code == QV::UIA::kDropEvent)
        dragOver_ = nullptr;
    return target && target->handleEvent(code, data);
}

// The order of the tests matters: the leave lies within the range of isMouseEvent and must be
// caught before it, as it belongs to the hovered control and not to whatever lies under a point. A
// mouse event without data falls through and answers false.
bool Form::handleEvent(int32_t code, intptr_t data)
{
    DETAIL::DispatchScope scope;
    if (code == QV::UIA::kDragOverEvent || code == QV::UIA::kDropEvent || code == QV::UIA::kDragLeaveEvent)
        return deliverDrag(code, data);
    if (code == kHintRequestEvent) {
        auto* request = reinterpret_cast<HintRequest*>(data);
        // The same walk as in controlAt, but a disabled control answers too, and one without a
        // hint key gives way to what lies beneath.
        for (int32_t layer = Control::kLayerCount - 1; layer >= 0; --layer) {
            for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
                const Control& c = **it;
                if (c.drawLayer() == layer && c.isVisible() && !c.hintKey().empty() &&
                    contains(c.rect(), request->x, request->y)) {
                    request->answered = true;
                    request->text = c.hintKey();
                    return true;
                }
            }
        }
        return false;
    }
    if (code == QV::UIA::kMouseLeaveEvent) {
        if (Control* old = hover_) {
            hover_ = nullptr;
            return old->handleEvent(code, data);
        }
        return false;
    }
    if (isMouseEvent(code) && data) {
        const auto* mouse = reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        return deliverMouse(code, data, mouse->x, mouse->y);
    }
    if (isKeyEvent(code)) {
        // The control holding the keyboard first, else the focused one.
        Control* to = keyboard_ ? keyboard_ : focus_;
        // There is no second try: when the keyboard holder does not use a key, the focused control
        // is not asked.
        return to && to->handleEvent(code, data);
    }
    return false;
}

bool Form::setCapture(Control* control)
{
    if (!control || control->form() != this)
        return false;
    Control* previous = capture_;
    capture_ = control;
    // The container is told only when a capture begins; a hand-over between two controls does not
    // concern it.
    if (!previous && container_)
        container_->formCaptureChanged(*this, true);
    // A control taking the mouse from another (a menu opened mid-drag):
    // the release will reach the new holder, so the old one forgets its
    // press.
    if (previous && previous != control)
        previous->handleEvent(QV::UIA::kCaptureLostEvent, 0);
    return true;
}

// Ends the capture without telling the holder, for a control that is going away or has let go by
// itself. releaseCapture adds the event.
void Form::dropCapture()
{
    if (!capture_)
        return;
    capture_ = nullptr;
    if (container_)
        container_->formCaptureChanged(*this, false);
}

void Form::releaseCapture()
{
    Control* holder = capture_;
    if (!holder)
        return;
    // Dropped before the holder is told, so a release it makes in answer finds no capture and does
    // not recurse.
    dropCapture();
    holder->handleEvent(QV::UIA::kCaptureLostEvent, 0);
}

void Form::controlReleasedCapture(Control& control)
{
    if (capture_ == &control)
        dropCapture();
}

bool Form::setKeyboardControl(Control* control)
{
    if (control && control->form() != this)
        return false;
    if (control == keyboard_)
        return true;
    // The container hears only of changes between held and free: going from one control to another
    // reports nothing, going from a control to null reports false.
    const bool had = keyboard_ != nullptr;
    keyboard_ = control;
    if (had != (control != nullptr) && container_)
        container_->formKeyboardChanged(*this, control != nullptr);
    return true;
}

void Form::setCursor(platform::window::CursorHandle cursor)
{
    if (container_)
        container_->setFormCursor(*this, cursor);
}

void Form::setFocusControl(Control* control)
{
    if (control == focus_ || (control && control->form() != this))
        return;
    Control* old = focus_;
    // Stored before either control is told, so code run by setFocused already finds the new focus
    // here.
    focus_ = control;
    if (old)
        old->setFocused(false);
    if (control)
        control->setFocused(true);
}

// --- Timers ---------------------------------------------------------------------------

void Form::addTimer(Control* control, int32_t id, int32_t periodMs)
{
    if (!control)
        return;
    for (Timer& t : timers_) {
        // Adding a timer again changes its period and keeps the time counted: 600 ms into a period
        // of 1000, a change to 500 makes it due at the next run.
        if (t.control == control && t.id == id) {
            t.period = periodMs;
            return;
        }
    }
    timers_.push_back({control, id, periodMs, 0});
}

void Form::removeTimer(Control* control, int32_t id)
{
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [&](const Timer& t) { return t.control == control && t.id == id; }),
                  timers_.end());
}

void Form::runTimers(int32_t elapsedMs)
{
    // A tick may add or remove timers (and controls): each due timer is
    // looked up again before it is told, and a control removed meanwhile is
    // freed after the run.
    DETAIL::DispatchScope scope;
    std::vector<std::pair<Control*, int32_t>> due;
    for (Timer& t : timers_) {
        t.elapsed += std::max(elapsedMs, 0);
        // With a period of 100 and 90 already counted, a run of 250 gives 340: one tick, and 40
        // carried over. A period of 0 is due in every run.
        if (t.elapsed >= t.period) {
            // One tick per run: a late run does not burst.
            t.elapsed = t.period > 0 ? t.elapsed % t.period : 0;
            due.emplace_back(t.control, t.id);
        }
    }
    for (const auto& timer : due) {
        // Compares pointers without following them, so a timer whose control has gone is simply
        // not found.
        const bool present = std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) {
            return t.control == timer.first && t.id == timer.second;
        });
        if (!present)
            continue;
        ControlTimerTick tick{timer.second};
        timer.first->handleEvent(kTimerTickEvent, reinterpret_cast<intptr_t>(&tick));
    }
}

// --- Drawing --------------------------------------------------------------------------

void Form::controlInvalidated(Control&)
{
    contentInvalidated();
}

void Form::contentInvalidated()
{
    // Adds nothing to invalid_: the dirty area stays with the control, and collectUpdateRegion
    // asks for it there.
    needsRepaint_ = true;
    if (container_)
        container_->formInvalidated(*this);
}

void Form::controlStateChanged(Control& control)
{
    if (control.isVisible() && control.isEnabled())
        return;
    // The control lives on, so unlike in controlDetached it is told that capture, hover and focus
    // are gone.
    if (capture_ == &control)
        releaseCapture();
    if (hover_ == &control) {
        // The pointer has left it as far as the control can tell: a
        // sub-form hidden under the pointer passes the leave on, so the
        // control inside it that showed the hover draws plain again.
        hover_ = nullptr;
        QV::UIA::MouseEventData left;
        control.handleEvent(QV::UIA::kMouseLeaveEvent, reinterpret_cast<intptr_t>(&left));
    }
    if (focus_ == &control) {
        focus_ = nullptr;
        control.setFocused(false);
    }
}

void Form::invalidate()
{
    invalidateRect({0, 0, width_, height_});
}

void Form::invalidateRect(const QV::GP::Rect& rect)
{
    invalid_.uniteRect(rect);
    needsRepaint_ = true;
    if (container_)
        container_->formInvalidated(*this);
}

void Form::collectUpdateRegion(QV::GP::Region& region) const
{
    region.unite(region, invalid_);
    for (const auto& control : controls_)
        if (control->isVisible())
            control->collectUpdateRegion(region);
}

void Form::validate()
{
    needsRepaint_ = false;
    invalid_.clear();
    // Includes hidden controls, which collectUpdateRegion leaves out, and goes down into the forms
    // that controls embed.
    for (const auto& control : controls_) {
        control->clearDirtyFlags();
        if (FormContainer* embedded = control->embeddedContainer())
            for (int32_t i = 0; i < embedded->formCount(); ++i)
                if (Form* form = embedded->formAt(i))
                    form->validate();
    }
}

void Form::drawBackground(QV::UIA::Picture& picture)
{
    // Coordinates start at 0 because draw has moved the origin to the form. The colour goes first,
    // as the picture lies over it.
    if (backgroundMode_ == kBackgroundColour || backgroundMode_ == kBackgroundColourAndPicture)
        picture.fillRect(0, 0, width_, height_, backgroundColour_);
    if ((backgroundMode_ == kBackgroundPicture || backgroundMode_ == kBackgroundColourAndPicture) && background_)
        QV::UIA::drawPictureNinePiece(picture, {0, 0, width_, height_}, *background_.get(), 0);
}

void Form::draw(QV::UIA::Picture& picture)
{
    if (!visible_ || !picture.pixels())
        return;
    const int32_t originX = picture.originX();
    const int32_t originY = picture.originY();
    const Rect savedClip = picture.clipRect();
    const bool savedActive = picture.clipActive();
    picture.setOrigin(originX + x_, originY + y_);
    Rect area = drawArea();
    if (picture.clipActive())
        area.intersect(picture.clipRect());
    picture.setClipRect(area);
    // When nothing is left of the clip, the drawing is skipped but the restore at the end still
    // runs.
    const Rect formClip = picture.clipRect();
    if (!formClip.isEmpty()) {
        // A visible opaque control that covers the whole clip hides the
        // background and everything drawn before it.
        int32_t startLayer = -1;
        std::size_t startIndex = 0;
        for (int32_t layer = Control::kLayerCount - 1; layer >= 0 && startLayer < 0; --layer) {
            for (std::size_t i = controls_.size(); i-- > 0;) {
                const Control& c = *controls_[i];
                // These tests come before the region, which is built only for a control that could
                // cover the clip.
                if (c.drawLayer() != layer || !c.isVisible() || !c.rect().contains(formClip) || c.isTransparent())
                    continue;
                QV::GP::Region opaque;
                c.collectOpaqueRegion(opaque);
                if (opaque.rectIn(formClip) == QV::GP::Region::kInside) {
                    startLayer = layer;
                    startIndex = i;
                    break;
                }
            }
        }
        if (startLayer < 0)
            drawBackground(picture);
        // With startLayer 1 and startIndex 3, layer 0 is skipped, layer 1 begins at control 3 and
        // higher layers at control 0. Without a covering control, -1 becomes 0 and the layers are
        // walked in full.
        for (int32_t layer = std::max(startLayer, 0); layer < Control::kLayerCount; ++layer) {
            for (std::size_t i = layer == startLayer ? startIndex : 0; i < controls_.size(); ++i) {
                const auto& control = controls_[i];
                if (!control->isVisible() || control->drawLayer() != layer)
                    continue;
                Rect clip = control->rect();
                clip.intersect(formClip);
                if (clip.isEmpty())
                    continue;
                picture.setClipRect(clip);
                try {
                    control->draw(picture);
                } catch (const std::exception&) {
                    // A control that cannot draw (a text from a file that is
                    // not UTF-8) is left out; the others still draw.
                }
                // Stands after the catch, so the form's clip comes back after a control that threw
                // as well.
                picture.restoreClip(formClip, true);
            }
        }
    }
    picture.setOrigin(originX, originY);
    picture.restoreClip(savedClip, savedActive);
}

// --- Form resources -------------------------------------------------------------------

bool Form::loadResource(int32_t id, const platform::ResourceModule* module)
{
    // The lookup takes a 16-bit id; without this test 65537 would wrap to 1 and load another form.
    if (id < 0 || id > 0xFFFF)
        return false;
    // The module passed in wins, then the resource manager's, then this binary.
    if (!module && resources_)
        module = resources_->module();
    const platform::ResourceModule& m = module ? *module : platform::thisModule();
    const platform::ResourceBytes bytes = m.find("FRM", uint16_t(id));
    if (!bytes.data() || !readResource({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
        return false;
    resourceId_ = id;
    return true;
}

// The header is read whole into locals before anything changes, so a short record or another
// version leaves the form as it was. Controls are then added to those already there; one of an
// unknown class or with an unreadable record is left out, and the result is still true.
bool Form::readResource(std::span<const uint8_t> record)
{
    RecordReader in(record);
    const uint32_t version = in.readUInt32();
    const int32_t width = in.readInt32();
    const int32_t height = in.readInt32();
    const bool resizable = in.readInt8() != 0;
    int32_t resourceWidth = 0;
    int32_t resourceHeight = 0;
    if (resizable) {
        resourceWidth = in.readInt32();
        resourceHeight = in.readInt32();
    }
    // The cast keeps a byte above 127 positive: 200 reads as -56 and becomes 200 again.
    const int32_t backgroundMode = uint8_t(in.readInt8());
    const uint32_t backgroundColour = in.readUInt32();
    const int32_t backgroundPicture = in.readInt32();
    const uint32_t count = in.readUInt32();
    if (!in.good() || version != kResourceVersion)
        return false;

    // Assigned directly and not through setSize, so the minimum size, the anchors and the
    // container's geometry notice play no part in loading.
    width_ = width;
    height_ = height;
    resizable_ = resizable;
    resourceWidth_ = resourceWidth;
    resourceHeight_ = resourceHeight;
    setBackgroundMode(backgroundMode);
    setBackgroundColour(backgroundColour);
    setBackgroundPicture(backgroundPicture);

    // Each control: its class name, then its record framed by its length.
    // The loop ends where the bytes do, whatever the count says.
    for (uint32_t i = 0; i < count; ++i) {
        std::string className;
        if (!in.readName(className))
            break;
        const uint32_t length = in.readUInt32();
        if (!in.good() || length > in.left())
            break;
        const std::span<const uint8_t> body = record.subspan(std::size_t(in.position()), length);
        // Skipped before the control is made, so the next name is read from the right place
        // whatever becomes of this one: a body of 40 bytes at position 100 leaves the reader at
        // 140.
        in.skip(length);
        std::unique_ptr<Control> control = createControl(className);
        if (!control)
            continue;
        RecordReader controlStream(body);
        if (control->readResource(controlStream))
            addControl(std::move(control));
    }
    invalidate();
    return true;
}

// put adds up the bytes written and the bytes wanted, and the sums are compared once at the end,
// so a short write yields false without stopping the work. A control that fails ends it at once,
// with the earlier part already in the stream.
bool Form::writeResource(QV::GP::Stream& stream) const
{
    uint64_t written = 0;
    uint64_t expected = 0;
    auto put = [&](uint64_t got, uint64_t want) {
        written += got;
        expected += want;
    };
    put(stream.writeUInt32(kResourceVersion), 4);
    put(stream.writeInt32(width_), 4);
    put(stream.writeInt32(height_), 4);
    put(stream.writeInt8(resizable_ ? 1 : 0), 1);
    if (resizable_) {
        put(stream.writeInt32(resourceWidth_), 4);
        put(stream.writeInt32(resourceHeight_), 4);
    }
    put(stream.writeInt8(int8_t(uint8_t(backgroundMode_))), 1);
    put(stream.writeUInt32(backgroundColour_), 4);
    put(stream.writeInt32(background_.id()), 4);
    // Controls without a type name cannot be made again by createControl and are left out; this
    // count must follow the same rule as the loop below.
    const auto named = std::count_if(controls_.begin(), controls_.end(),
                                     [](const auto& control) { return !control->typeName().empty(); });
    put(stream.writeUInt32(uint32_t(named)), 4);
    for (const auto& control : controls_) {
        if (control->typeName().empty())
            continue;
        // The length stands before the body in the stream, so the body is written to memory first
        // to learn it. It takes the target's byte order, as its bytes are copied unchanged.
        QV::GP::MemoryStream body;
        body.memoryStorage().open(QV::GP::kModeWrite, 256, 2.0f);
        body.setByteOrder(stream.byteOrder());
        if (!control->writeResource(body))
            return false;
        const uint64_t length = uint64_t(body.memoryStorage().position());
        put(stream.writeString(control->typeName()), 4 + control->typeName().size());
        put(stream.writeUInt32(uint32_t(length)), 4);
        // Without a storage 0 is counted against length, which makes the final comparison fail.
        if (length > 0)
            put(stream.storage() ? stream.storage()->write(body.memoryStorage().data(), length) : 0, length);
    }
    return written == expected;
}

} // namespace QV::QGL
