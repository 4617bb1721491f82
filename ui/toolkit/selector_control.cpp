#include "ui/toolkit/selector_control.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/picture_manager.h"
#include "ui/toolkit/resource_part.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/picture_combiner.h"
#include "ui/window/window_events.h"

#include <algorithm>
#include <cmath>

namespace QV::QGL {

namespace {

bool selectorContains(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

const uint32_t SelectorControl::kSelectorTag = partTag("SELC");

Control* SelectorControl::create()
{
    return new SelectorControl;
}

// --- Value ---------------------------------------------------------------------------

double SelectorControl::quantise(double value) const noexcept
{
    value = std::clamp(finiteOr(value, 0.0), 0.0, 1.0);
    // n steps split 0..1 into n equal intervals: n + 1 positions, so that
    // a range of whole numbers keeps every one of them and an even count
    // keeps the middle.
    if (steps_ >= 1)
        value = std::round(value * steps_) / steps_;
    return value;
}

void SelectorControl::setNormalisedValue(double value)
{
    value = quantise(value);
    if (std::fabs(value - value_) <= kMinimumChange)
        return;
    value_ = value;
    invalidate();
}

void SelectorControl::setValue(double value)
{
    const double span = maximum_ - minimum_;
    setNormalisedValue(span == 0.0 ? 0.0 : (value - minimum_) / span);
}

void SelectorControl::setRange(double minimum, double maximum)
{
    minimum_ = finiteOr(minimum, 0.0);
    maximum_ = finiteOr(maximum, 1.0);
    default_ = std::clamp(default_, std::min(minimum_, maximum_), std::max(minimum_, maximum_));
    invalidate();
}

void SelectorControl::setSteps(int32_t steps)
{
    steps_ = std::max(steps, 0);
    const double stepped = quantise(value_);
    if (stepped != value_) {
        value_ = stepped;
        invalidate();
    }
}

void SelectorControl::setDefaultValue(double value)
{
    default_ = std::clamp(finiteOr(value, minimum_), std::min(minimum_, maximum_), std::max(minimum_, maximum_));
}

void SelectorControl::reset()
{
    const double span = maximum_ - minimum_;
    const double target = quantise(span == 0.0 ? 0.0 : (default_ - minimum_) / span);
    if (target == value_)
        return;
    value_ = target;
    invalidate();
}

// --- Look ------------------------------------------------------------------------------

void SelectorControl::setKind(int32_t kind)
{
    if (kind == kind_)
        return;
    kind_ = kind;
    invalidate();
}

void SelectorControl::setPicture(int32_t id)
{
    const int32_t before = picture_.id();
    if (picture_.set(id, form() ? form()->pictureManager() : nullptr, 0) || before != id)
        invalidate();
}

void SelectorControl::setColour(uint32_t colour)
{
    if (colour == colour_)
        return;
    colour_ = colour;
    invalidate();
}

int32_t SelectorControl::currentFrame() const
{
    const int32_t frames = picture_ ? picture_.get()->frames() : 1;
    return std::clamp(int32_t(std::lround(value_ * (frames - 1))), 0, frames - 1);
}

// --- Control ----------------------------------------------------------------------------

void SelectorControl::attach(Form& form)
{
    Control::attach(form);
    picture_.set(picture_.id(), form.pictureManager(), 0);
}

void SelectorControl::detach()
{
    if (form())
        picture_.release(form()->pictureManager());
    dragging_ = false;
    Control::detach();
}

void SelectorControl::dragTo(int32_t x, int32_t y, int32_t modifiers)
{
    // A slider this control draws itself moves its handle (width - 8) pixels
    // over the range, along its longer side: the handle stays under the
    // pointer. A knob or a pictured slider has no handle to follow and drags
    // by its sensitivity.
    const bool drawnSlider = kind_ == kSlider && !picture_;
    const bool upright = drawnSlider ? height() > width() : vertical_;
    const int32_t pixels = upright ? lastY_ - y : x - lastX_;
    lastX_ = x;
    lastY_ = y;
    const int32_t travel = (upright ? height() : width()) - 8;
    const double perPixel = drawnSlider && travel > 0 ? 1.0 / travel : sensitivity_;
    double step = double(pixels) * perPixel;
    if (modifiers & QV::UIA::KeyCode::ModShift)
        step *= fine_;
    dragValue_ = std::clamp(dragValue_ + step, 0.0, 1.0);
    setNormalisedValue(dragValue_);
}

bool SelectorControl::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kCaptureLostEvent) {
        // The release will not come: the drag ends here, and the listeners
        // hear it as the release at the last point.
        if (!dragging_)
            return false;
        dragging_ = false;
        QV::UIA::MouseButtonEventData release{lastX_, lastY_, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
        notifyListeners(kValueChangedEvent, reinterpret_cast<intptr_t>(&release));
        return false;
    }
    if (!isEnabled())
        return false;
    switch (code) {
    case QV::UIA::kMouseButtonEvent: {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (mouse.button != QV::UIA::MouseButton::Left)
            return false;
        if (mouse.action == QV::UIA::kMouseDoubleClick && selectorContains(rect(), mouse.x, mouse.y)) {
            reset();
        } else if (mouse.action == QV::UIA::kMousePress && selectorContains(rect(), mouse.x, mouse.y)) {
            dragging_ = true;
            lastX_ = mouse.x;
            lastY_ = mouse.y;
            dragValue_ = value_;
            captureMouse();
        } else if (mouse.action == QV::UIA::kMouseRelease && dragging_) {
            dragging_ = false;
            releaseMouse();
        } else {
            return false;
        }
        notifyListeners(kValueChangedEvent, data); // may delete the selector: nothing after it
        return true;
    }
    case QV::UIA::kMouseMoveEvent:
    case QV::UIA::kMouseDragMoveEvent: {
        if (!dragging_)
            return false;
        const auto& move = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        dragTo(move.x, move.y, move.modifiers);
        QV::UIA::MouseButtonEventData record{move.x, move.y, move.modifiers, QV::UIA::MouseButton::Left, 0};
        notifyListeners(kValueChangedEvent, reinterpret_cast<intptr_t>(&record));
        return true;
    }
    default:
        return Control::handleEvent(code, data);
    }
}

void SelectorControl::draw(QV::UIA::Picture& picture)
{
    const Rect& r = rect();
    if (picture_) {
        QV::UIA::drawPictureNinePiece(picture, r, *picture_.get(), currentFrame());
        return;
    }
    const uint32_t track = 0xFF404040u;
    if (kind_ == kSlider) {
        const bool upright = height() > width();
        if (upright) {
            const int32_t cx = r.left + width() / 2;
            picture.fillRect(cx - 2, r.top + 2, 4, height() - 4, track);
            const int32_t y = r.bottom - 4 - int32_t(std::lround(value_ * (height() - 8)));
            picture.fillRect(r.left + 1, y - 2, width() - 2, 4, colour_);
        } else {
            const int32_t cy = r.top + height() / 2;
            picture.fillRect(r.left + 2, cy - 2, width() - 4, 4, track);
            const int32_t x = r.left + 4 + int32_t(std::lround(value_ * (width() - 8)));
            picture.fillRect(x - 2, r.top + 1, 4, height() - 2, colour_);
        }
        return;
    }
    // A knob: a ring over 270 degrees from the lower left, the pointer at
    // the value.
    const float cx = float(r.left) + float(width()) / 2.0f;
    const float cy = float(r.top) + float(height()) / 2.0f;
    const float radius = float(std::min(width(), height())) / 2.0f - 2.0f;
    if (radius <= 1.0f)
        return;
    constexpr float kPi = 3.14159265f;
    const float start = 0.75f * kPi;
    const int32_t segments = 36;
    for (int32_t i = 0; i < segments; ++i) {
        const float a0 = start + 1.5f * kPi * float(i) / segments;
        const float a1 = start + 1.5f * kPi * float(i + 1) / segments;
        const bool lit = float(i + 1) / segments <= float(value_) + 1e-6f;
        picture.drawLineAntialiased(cx + radius * std::cos(a0), cy + radius * std::sin(a0),
                                    cx + radius * std::cos(a1), cy + radius * std::sin(a1), lit ? colour_ : track);
    }
    const float angle = start + 1.5f * kPi * float(value_);
    picture.drawLineAntialiased(cx, cy, cx + (radius - 2.0f) * std::cos(angle), cy + (radius - 2.0f) * std::sin(angle),
                                colour_);
}

bool SelectorControl::readResource(QV::GP::Stream& stream)
{
    if (!Control::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kSelectorTag, kSelectorVersion))
        return false;
    QV::GP::Stream& s = part.data();
    const int32_t kind = uint8_t(s.readInt8());
    const double minimum = s.readFloat64();
    const double maximum = s.readFloat64();
    const double value = s.readFloat64();
    const double defaultValue = s.readFloat64();
    const int32_t steps = s.readInt32();
    const double sensitivity = s.readFloat64();
    const double fine = s.readFloat64();
    const bool vertical = s.readInt8() != 0;
    const int32_t pictureId = s.readInt32();
    const uint32_t colour = s.readUInt32();
    if (!part.good())
        return false;
    setKind(kind);
    setRange(minimum, maximum);
    setSteps(steps);
    value_ = quantise(value);
    setDefaultValue(defaultValue);
    sensitivity_ = finiteOr(sensitivity, 0.005);
    fine_ = finiteOr(fine, 0.1);
    vertical_ = vertical;
    setPicture(pictureId);
    setColour(colour);
    invalidate();
    return true;
}

bool SelectorControl::writeResource(QV::GP::Stream& stream) const
{
    if (!Control::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kSelectorTag, kSelectorVersion);
    QV::GP::Stream& s = part.data();
    s.writeInt8(int8_t(uint8_t(kind_)));
    s.writeFloat64(minimum_);
    s.writeFloat64(maximum_);
    s.writeFloat64(value_);
    s.writeFloat64(default_);
    s.writeInt32(steps_);
    s.writeFloat64(sensitivity_);
    s.writeFloat64(fine_);
    s.writeInt8(vertical_ ? 1 : 0);
    s.writeInt32(picture_.id());
    s.writeUInt32(colour_);
    return part.finish();
}

} // namespace QV::QGL
