#include "ui/toolkit/switch_control.h"

#include "ui/toolkit/form.h"
#include "ui/toolkit/resource_part.h"
#include "ui/toolkit/text_edit_control.h"

#include "ui/window/key_codes.h"
#include "ui/window/picture.h"
#include "ui/window/window_events.h"

#include "varave/gp/localisation.h"

#include <algorithm>
#include <utility>

namespace QV::QGL {

namespace {

bool switchContains(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The shades over a plain plate: the on state and the hover.
constexpr uint32_t kOnShadeAlpha = 0x40000000u;
constexpr uint32_t kHoverShadeAlpha = 0x28000000u;

// Rec. 601 luma above the middle grey.
bool onLightPlate(uint32_t colour) noexcept
{
    const uint32_t r = (colour >> 16) & 0xFFu, g = (colour >> 8) & 0xFFu, b = colour & 0xFFu;
    return 299u * r + 587u * g + 114u * b > 128u * 1000u;
}

// 40 % of the caption over 60 % of the panels' dark grey (0x2A), its alpha
// kept: the caption of a disabled switch over a picture.
uint32_t fadedCaptionColour(uint32_t colour) noexcept
{
    uint32_t out = colour & 0xFF000000u;
    for (const int shift : {16, 8, 0}) {
        const uint32_t channel = (colour >> shift) & 0xFFu;
        out |= ((channel * 2u + 0x2Au * 3u) / 5u) << shift;
    }
    return out;
}

} // namespace

const uint32_t SwitchControl::kSwitchTag = partTag("SWCH");

Control* SwitchControl::create()
{
    return new SwitchControl;
}

// --- Value -------------------------------------------------------------------------

void SwitchControl::setValue(int32_t value)
{
    if (value == value_)
        return;
    value_ = value;
    invalidate();
}

void SwitchControl::setToggles(bool toggles)
{
    toggles_ = toggles;
}

// --- Look ----------------------------------------------------------------------------

void SwitchControl::setText(const char* text)
{
    setTextString(text ? std::string(text) : std::string());
}

void SwitchControl::setTextString(const std::string& text)
{
    if (panel_.setText(text))
        invalidate();
}

void SwitchControl::setTextColour(uint32_t colour)
{
    if (panel_.setTextColour(colour))
        invalidate();
}

void SwitchControl::setFont(int32_t id)
{
    if (panel_.setFont(id, form()))
        invalidate();
}

void SwitchControl::setPicture(int32_t id)
{
    if (panel_.setPicture(id, form()))
        invalidate();
}

void SwitchControl::setBackgroundMode(int32_t mode)
{
    if (panel_.setBackgroundMode(mode))
        invalidate();
}

void SwitchControl::setBackgroundColour(uint32_t colour)
{
    if (panel_.setBackgroundColour(colour))
        invalidate();
}

void SwitchControl::setTwoStateFrames(bool on)
{
    if (on == twoStateFrames_)
        return;
    twoStateFrames_ = on;
    invalidate();
}

void SwitchControl::setExtraFrameRun(bool on)
{
    if (on == extraFrameRun_)
        return;
    extraFrameRun_ = on;
    invalidate();
}

void SwitchControl::setShowOnState(bool on)
{
    if (on == showOnState_)
        return;
    showOnState_ = on;
    invalidate();
}

void SwitchControl::setHighlightOnState(bool on)
{
    if (on == highlightOnState_)
        return;
    highlightOnState_ = on;
    invalidate();
}

void SwitchControl::setTextInsets(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    const std::array<int32_t, 4> insets{left, right, top, bottom};
    if (insets == panel_.item().insets)
        return;
    panel_.item().insets = insets;
    invalidate();
}

void SwitchControl::setTextInsetLeft(int32_t pixels)
{
    const auto& i = panel_.item().insets;
    setTextInsets(pixels, i[1], i[2], i[3]);
}

void SwitchControl::setTextInsetRight(int32_t pixels)
{
    const auto& i = panel_.item().insets;
    setTextInsets(i[0], pixels, i[2], i[3]);
}

void SwitchControl::setTextInsetTop(int32_t pixels)
{
    const auto& i = panel_.item().insets;
    setTextInsets(i[0], i[1], pixels, i[3]);
}

void SwitchControl::setTextInsetBottom(int32_t pixels)
{
    const auto& i = panel_.item().insets;
    setTextInsets(i[0], i[1], i[2], pixels);
}

void SwitchControl::setElisionMode(int32_t mode, const std::string& alternate)
{
    const bool moded = panel_.item().setElisionMode(mode);
    if (panel_.item().setAlternateText(alternate) || moded)
        invalidate();
}

void SwitchControl::setTextAlignment(int32_t alignment)
{
    if (alignment == panel_.item().horizontal)
        return;
    panel_.item().horizontal = alignment;
    invalidate();
}

void SwitchControl::setPressedCaptionShift(int32_t x, int32_t y)
{
    if (x == shiftX_ && y == shiftY_)
        return;
    shiftX_ = x;
    shiftY_ = y;
    if (pressed_ > 0)
        invalidate();
}

// --- State ----------------------------------------------------------------------------

void SwitchControl::setHighlighted(bool on)
{
    const bool was = isHighlighted();
    highlights_ = on ? highlights_ + 1 : std::max(highlights_ - 1, 0);
    if (isHighlighted() != was)
        invalidate();
}

void SwitchControl::raisePressedCount()
{
    if (++pressed_ == 1)
        invalidate();
}

void SwitchControl::lowerPressedCount()
{
    if (pressed_ == 0)
        return;
    if (--pressed_ == 0)
        invalidate();
}

int32_t SwitchControl::currentFrame() const
{
    const bool hoverFrame = !twoStateFrames_ || extraFrameRun_;
    const int32_t perValue = twoStateFrames_ ? (extraFrameRun_ ? 3 : 2) : 4;
    int32_t look = 0;
    if (!isEnabled())
        look = twoStateFrames_ ? 0 : 3;
    else if (pressed_ > 0)
        look = twoStateFrames_ ? 1 : 2;
    else if (hoverFrame && (hovers_ > 0 || isHighlighted() || (highlightOnState_ && value_ != 0)))
        look = twoStateFrames_ ? 2 : 1;
    const int32_t shown = showOnState_ ? std::max(value_, 0) : 0;
    int32_t frame = int32_t(std::min<int64_t>(int64_t(shown) * perValue + look, INT32_MAX));
    if (const QV::UIA::Picture* picture = panel_.picture())
        frame = std::min(frame, picture->frames() - 1);
    return frame;
}

// --- Control ----------------------------------------------------------------------------

void SwitchControl::setEnabled(bool enabled)
{
    if (enabled == isEnabled())
        return;
    pressed_ = 0;
    hovers_ = 0;
    tracking_ = false;
    Control::setEnabled(enabled);
}

void SwitchControl::setVisible(bool visible)
{
    if (visible == isVisible())
        return;
    if (!visible) {
        pressed_ = 0;
        hovers_ = 0;
        tracking_ = false;
    }
    Control::setVisible(visible);
}

void SwitchControl::attach(Form& form)
{
    Control::attach(form);
    panel_.attach(form);
}

void SwitchControl::detach()
{
    panel_.detach(form());
    pressed_ = 0;
    hovers_ = 0;
    tracking_ = false;
    Control::detach();
}

bool SwitchControl::acceptsButton(int32_t button) const noexcept
{
    return !leftOnly_ || button == QV::UIA::MouseButton::Left;
}

bool SwitchControl::reportMouse(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kCaptureLostEvent) {
        // The release will not come: the listener hears the press end
        // (kEditEndEvent, no record) instead.
        if (std::exchange(tracking_, false))
            notifyListeners(kEditEndEvent, 0);
        return false;
    }
    if (!isEnabled() || !data)
        return false;
    if (code == QV::UIA::kMouseButtonEvent) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (!acceptsButton(mouse.button))
            return false;
        if (mouse.action == QV::UIA::kMousePress || mouse.action == QV::UIA::kMouseDoubleClick)
            tracking_ = captureMouse();
        else if (mouse.action == QV::UIA::kMouseRelease) {
            tracking_ = false;
            releaseMouse();
        }
        notifyListeners(kValueChangedEvent, data);
        return true;
    }
    if ((code == QV::UIA::kMouseMoveEvent || code == QV::UIA::kMouseDragMoveEvent) && hasCapture()) {
        notifyListeners(kValueChangedEvent, data);
        return true;
    }
    return false;
}

bool SwitchControl::handleEvent(int32_t code, intptr_t data)
{
    if (mode_ == kModeReportMouse)
        return reportMouse(code, data);
    switch (code) {
    case QV::UIA::kCaptureLostEvent:
        // The release will not come: the press is dropped, drawn up again.
        if (tracking_ && inside_)
            lowerPressedCount();
        tracking_ = false;
        inside_ = false;
        return false;
    case QV::UIA::kMouseEnterEvent:
        if (++hovers_ == 1)
            invalidate();
        return true;
    case QV::UIA::kMouseLeaveEvent:
        if (hovers_ > 0 && --hovers_ == 0)
            invalidate();
        return true;
    case QV::UIA::kMouseButtonEvent: {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (!isEnabled() || !acceptsButton(mouse.button))
            return false;
        int32_t action = mouse.action;
        if (action == QV::UIA::kMouseDoubleClick) {
            // A switch that turns itself on and off takes each click of a
            // quick pair, or the second is lost and it stays on.
            if (!doubleClickPress_ && !toggles_)
                return true;
            action = QV::UIA::kMousePress;
        }
        if (action == QV::UIA::kMousePress) {
            if (!tracking_) {
                tracking_ = true;
                inside_ = true;
                raisePressedCount();
                captureMouse();
            }
            return true;
        }
        if (action != QV::UIA::kMouseRelease || !tracking_)
            return false;
        tracking_ = false;
        if (inside_)
            lowerPressedCount();
        inside_ = false;
        releaseMouse();
        if (!switchContains(rect(), mouse.x, mouse.y))
            return true;
        if (toggles_)
            setValue(value_ != 0 ? 0 : 1);
        if (notifies_)
            notifyListeners(kValueChangedEvent, data); // may remove this switch: nothing after it
        return true;
    }
    case QV::UIA::kMouseMoveEvent: {
        if (!tracking_)
            return false;
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseEventData*>(data);
        const bool in = switchContains(rect(), mouse.x, mouse.y);
        if (in != inside_) {
            inside_ = in;
            if (in)
                raisePressedCount();
            else
                lowerPressedCount();
        }
        return true;
    }
    default:
        return Control::handleEvent(code, data);
    }
}

bool SwitchControl::isTransparent() const
{
    return panel_.isTransparent();
}

void SwitchControl::drawTick(QV::UIA::Picture& picture, const Rect& r, uint32_t colour)
{
    const float w = float(r.right - r.left);
    const float h = float(r.bottom - r.top);
    const float x0 = float(r.left) + 0.22f * w;
    const float y0 = float(r.top) + 0.52f * h;
    const float x1 = float(r.left) + 0.42f * w;
    const float y1 = float(r.top) + 0.74f * h;
    const float x2 = float(r.left) + 0.80f * w;
    const float y2 = float(r.top) + 0.26f * h;
    // Two strokes a pixel apart: a line of one pixel is too faint.
    for (const float dy : {0.0f, 1.0f}) {
        picture.drawLineAntialiased(x0, y0 + dy, x1, y1 + dy, colour);
        picture.drawLineAntialiased(x1, y1 + dy, x2, y2 + dy, colour);
    }
}

void SwitchControl::draw(QV::UIA::Picture& picture)
{
    const Rect& r = rect();
    const bool pressedLook = pressed_ > 0 && isEnabled();
    panel_.drawBackground(picture, r, currentFrame());
    if (panel_.backgroundMode() == kBackgroundColour) {
        // Without a picture the states are shades over the colour. A switch
        // without a caption (a tick box) shows its on state as a tick too: a
        // shade alone is hard to tell from off on a small plate.
        // The on and hover shades lighten a dark plate and darken a light
        // one: white over a light plate (the rack headers' S and M) would
        // leave the state unseen.
        const uint32_t shade = onLightPlate(panel_.backgroundColour()) ? 0x00000000u : 0x00FFFFFFu;
        if (showOnState_ && value_ != 0) {
            DETAIL::TextPanel::fillRect(picture, r, shade | kOnShadeAlpha);
            if (panel_.text().empty())
                drawTick(picture, r, panel_.textColour());
        }
        if (pressedLook)
            DETAIL::TextPanel::fillRect(picture, r, 0x50000000u);
        else if (hovers_ > 0 || isHighlighted())
            DETAIL::TextPanel::fillRect(picture, r, shade | kHoverShadeAlpha);
        if (isHighlighted())
            picture.drawRect(r.left, r.top, width(), height(), panel_.textColour());
    }
    if (!isEnabled() && panel_.drawsPicture() && !panel_.text().empty()) {
        // The picture's disabled frame dims the plate only: a caption drawn
        // over it in its own colour made a button that takes no click look
        // usable. It fades toward the panels' dark grey, as on a plain plate.
        DETAIL::TextItem faded = panel_.item();
        faded.colour = fadedCaptionColour(faded.colour);
        faded.draw(picture, panel_.font(), r);
    } else {
        panel_.item().draw(picture, panel_.font(), r, pressedLook ? shiftX_ : 0, pressedLook ? shiftY_ : 0);
    }
    if (!isEnabled())
        panel_.drawDisabledLook(picture, r);
}

bool SwitchControl::readResource(QV::GP::Stream& stream)
{
    if (!Control::readResource(stream))
        return false;
    ResourcePartReader part;
    if (!part.open(stream, kSwitchTag, kSwitchVersion))
        return false;
    QV::GP::Stream& s = part.data();
    const int32_t value = s.readInt32();
    std::string text = s.readString();
    const int32_t fontId = s.readInt32();
    const int32_t pictureId = s.readInt32();
    const int32_t backgroundMode = uint8_t(s.readInt8());
    const uint32_t colour = s.readUInt32();
    const uint32_t textColour = s.readUInt32();
    const bool toggles = s.readInt8() != 0;
    const bool leftOnly = s.readInt8() != 0;
    const bool doubleClickPress = s.readInt8() != 0;
    const int32_t mode = s.readInt32();
    const bool twoState = s.readInt8() != 0;
    const bool showOnState = s.readInt8() != 0;
    std::array<int32_t, 4> insets{};
    for (int32_t& inset : insets)
        inset = s.readInt32();
    const int32_t alignment = s.readInt32();
    if (!part.good())
        return false;
    setValue(value);
    setTextString(QV::GP::getResourceTexts().translate(text));
    setFont(fontId);
    setPicture(pictureId);
    setBackgroundMode(backgroundMode);
    setBackgroundColour(colour);
    setTextColour(textColour);
    toggles_ = toggles;
    leftOnly_ = leftOnly;
    doubleClickPress_ = doubleClickPress;
    mode_ = mode;
    setTwoStateFrames(twoState);
    setShowOnState(showOnState);
    setTextInsets(insets[0], insets[1], insets[2], insets[3]);
    setTextAlignment(alignment);
    return true;
}

bool SwitchControl::writeResource(QV::GP::Stream& stream) const
{
    if (!Control::writeResource(stream))
        return false;
    ResourcePartWriter part(stream, kSwitchTag, kSwitchVersion);
    QV::GP::Stream& s = part.data();
    s.writeInt32(value_);
    s.writeString(panel_.text());
    s.writeInt32(panel_.fontId());
    s.writeInt32(panel_.pictureId());
    s.writeInt8(int8_t(uint8_t(panel_.backgroundMode())));
    s.writeUInt32(panel_.backgroundColour());
    s.writeUInt32(panel_.textColour());
    s.writeInt8(toggles_ ? 1 : 0);
    s.writeInt8(leftOnly_ ? 1 : 0);
    s.writeInt8(doubleClickPress_ ? 1 : 0);
    s.writeInt32(mode_);
    s.writeInt8(twoStateFrames_ ? 1 : 0);
    s.writeInt8(showOnState_ ? 1 : 0);
    for (int32_t inset : panel_.item().insets)
        s.writeInt32(inset);
    s.writeInt32(panel_.item().horizontal);
    return part.finish();
}

} // namespace QV::QGL
