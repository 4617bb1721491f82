/*
 * Holds a control's state and routes what needs a form through form_, which attach sets and detach
 * clears; without it, pictures, mouse capture and keyboard are refused. Changes gather as bits in
 * dirty_, and while one is set collectUpdateRegion adds the rectangle to the area to repaint.
 * Events go out through notifyListeners, and the resource methods store the state in one fixed
 * field order. The free function at the end carries focus up through nested forms.
 */
#include "ui/toolkit/control.h"

#include "ui/toolkit/dispatch_scope.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/resource_part.h"
#include "ui/toolkit/stacked_form.h"
#include "ui/toolkit/sub_form_control.h"

#include <algorithm>

namespace QV::QGL {

const uint32_t Control::kResourceTag = partTag("CTRL");

Control::~Control()
{
    if (form_)
        form_->controlDetached(*this);
}

void Control::setId(int32_t id)
{
    id_ = id;
}

void Control::setRect(const Rect& rect)
{
    if (rect == rect_)
        return;
    // collectUpdateRegion only knows the current rectangle, so the old area must reach the form
    // before rect_ is overwritten.
    if (form_)
        form_->invalidateRect(rect_);
    rect_ = rect;
    invalidate();
}

int32_t Control::drawLayer() const noexcept
{
    // Layer 7 stays 7, 8 or 200 gives 6, and -1 gives 0. layer_ keeps the raw value, which
    // writeResource writes back unchanged.
    if (layer_ >= kLayerCount)
        return kLayerAboveMax;
    return layer_ < 0 ? 0 : layer_;
}

void Control::setLayer(int32_t layer)
{
    if (layer == layer_)
        return;
    layer_ = layer;
    invalidate();
}

void Control::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (form_)
        form_->controlStateChanged(*this);
    invalidate();
}

void Control::setVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    if (form_) {
        form_->controlStateChanged(*this);
        if (!visible)
            form_->invalidateRect(rect_);
    }
    if (visible)
        invalidate();
}

void Control::setFocused(bool focused)
{
    if (!form_)
        return;
    // No early return for an unchanged flag here: setting the same focus twice notifies the
    // listeners twice.
    focused_ = focused;
    invalidate();
    notifyListeners(kFocusChangedEvent, 0);
}

void Control::attach(Form& form)
{
    form_ = &form;
}

void Control::detach()
{
    // The form is told while form_ is still set. focused_ is then cleared directly, so listeners
    // get no focus event from this method.
    if (form_)
        form_->controlDetached(*this);
    focused_ = false;
    form_ = nullptr;
}

void Control::invalidate(uint32_t flags)
{
    // Bits are kept even without a form, and attach does not report them to the form by itself.
    dirty_ |= flags ? flags : kAllDirty;
    if (form_)
        form_->controlInvalidated(*this);
}

void Control::collectUpdateRegion(QV::GP::Region& region) const
{
    if (dirty_ != 0)
        region.uniteRect(rect_);
}

bool Control::isTransparent() const { return true; }

void Control::collectOpaqueRegion(QV::GP::Region& region) const
{
    if (!isTransparent())
        region.uniteRect(rect_);
}

void Control::draw(QV::UIA::Picture&) {}

void Control::addListener(ControlListener* listener)
{
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void Control::removeListener(ControlListener* listener)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

bool Control::notifyListeners(int32_t code, intptr_t data, bool firstOnly)
{
    // A listener may remove itself (or others) while it is told: walk a
    // copy. It may also remove this control from its form: the control is
    // then freed once the dispatch is over.
    DETAIL::DispatchScope scope;
    // A listener removed during the walk is still called from this copy, so it must outlive the
    // loop.
    const std::vector<ControlListener*> listeners = listeners_;
    bool handled = false;
    for (ControlListener* listener : listeners) {
        // The call stands left of the ||, so later listeners are told even after one has answered
        // true; swapped, they would be skipped.
        handled = listener->onControlEvent(id_, code, data) || handled;
        if (handled && firstOnly)
            break;
    }
    return handled;
}

QV::UIA::Picture* Control::acquirePicture(int32_t id)
{
    PictureManager* pictures = form_ ? form_->pictureManager() : nullptr;
    return pictures ? pictures->acquire(id, form_->sizeVariant()) : nullptr;
}

void Control::releasePicture(int32_t id)
{
    // Does nothing once form_ is null, so a derived detach has to release its pictures before
    // calling the base.
    if (PictureManager* pictures = form_ ? form_->pictureManager() : nullptr)
        pictures->release(id);
}

bool Control::captureMouse()
{
    return form_ && form_->setCapture(this);
}

void Control::releaseMouse()
{
    if (hasCapture())
        form_->controlReleasedCapture(*this);
}

bool Control::hasCapture() const noexcept
{
    return form_ && form_->capturingControl() == this;
}

bool Control::captureKeyboard()
{
    return form_ && form_->setKeyboardControl(this);
}

void Control::releaseKeyboard()
{
    // The null passed on names no control: without this check, a control could take the keyboard
    // from another holder.
    if (hasKeyboard())
        form_->setKeyboardControl(nullptr);
}

bool Control::hasKeyboard() const noexcept
{
    return form_ && form_->keyboardControl() == this;
}

bool Control::handleEvent(int32_t, intptr_t)
{
    return false;
}

namespace {

// Whether a rectangle read from a form has a width and a height that the
// 32-bit geometry of the layout can hold: edges further apart are damage.
bool canBeLaidOut(const Rect& r)
{
    // Spans are taken in 64 bits: left -2000000000 and right 2000000000 give 4000000000, above
    // INT32_MAX, and are refused. Negative spans pass down to -INT32_MAX, which can still be
    // negated in 32 bits.
    const auto fits = [](int64_t span) { return span >= -int64_t(INT32_MAX) && span <= INT32_MAX; };
    return fits(int64_t(r.right) - r.left) && fits(int64_t(r.bottom) - r.top);
}

} // namespace

bool Control::readResource(QV::GP::Stream& stream)
{
    ResourcePartReader part;
    if (!part.open(stream, kResourceTag, kResourceVersion))
        return false;
    QV::GP::Stream& s = part.data();
    // Reads into locals, in the order writeResource writes; members change only after the whole
    // part and the rectangle have passed the check.
    const int32_t id = s.readInt32();
    Rect rect;
    rect.left = s.readInt32();
    rect.top = s.readInt32();
    rect.right = s.readInt32();
    rect.bottom = s.readInt32();
    const bool enabled = s.readInt8() != 0;
    const bool visible = s.readInt8() != 0;
    const bool takesFocus = s.readInt8() != 0;
    const int32_t cursorKind = s.readInt32();
    std::string hintKey = s.readString();
    const uint32_t anchor = s.readUInt32();
    const int32_t layer = s.readInt32();
    if (!part.good() || !canBeLaidOut(rect))
        return false;
    // Assigned directly rather than through the setters, so the form gets no state change calls
    // and a single invalidate covers all fields.
    id_ = id;
    rect_ = rect;
    enabled_ = enabled;
    visible_ = visible;
    takesFocus_ = takesFocus;
    cursorKind_ = cursorKind;
    hintKey_ = std::move(hintKey);
    anchor_ = anchor;
    layer_ = layer;
    invalidate();
    return true;
}

bool Control::writeResource(QV::GP::Stream& stream) const
{
    ResourcePartWriter part(stream, kResourceTag, kResourceVersion);
    QV::GP::Stream& s = part.data();
    s.writeInt32(id_);
    s.writeInt32(rect_.left);
    s.writeInt32(rect_.top);
    s.writeInt32(rect_.right);
    s.writeInt32(rect_.bottom);
    s.writeInt8(enabled_ ? 1 : 0);
    s.writeInt8(visible_ ? 1 : 0);
    s.writeInt8(takesFocus_ ? 1 : 0);
    s.writeInt32(cursorKind_);
    s.writeString(hintKey_);
    s.writeUInt32(anchor_);
    s.writeInt32(layer_);
    return part.finish();
}

// Each round sets the focus in one form, then climbs to the control hosting that form. For a
// control on a stacked form's page inside a sub-form control, the page focuses the control, the
// inner loop steps up to the stacked form, and the next round focuses the sub-form control in its
// own form.
void focusThroughForms(Control& control)
{
    for (Control* focused = &control; focused;) {
        Form* form = focused->form();
        if (!form)
            return;
        form->setFocusControl(focused);
        // A stacked form hands its shown page every key it gets itself: the
        // chain goes on from the control that hosts the stacked form.
        while (auto* stack = dynamic_cast<StackedForm*>(form->container()))
            form = stack;
        // The cast gives null when the container is no sub-form control, which ends the climb.
        focused = dynamic_cast<SubFormControl*>(form->container());
    }
}

} // namespace QV::QGL
