#include "ui/toolkit/form.h"

#include "ui/toolkit/factories.h"
#include "ui/toolkit/resource_manager.h"
#include "ui/toolkit/resource_part.h"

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
    case 1:
        move(high, delta);
        break;
    case 2:
        move(low, delta);
        move(high, delta);
        break;
    case 3:
        move(low, delta / 2);
        move(high, delta / 2);
        break;
    default:
        break;
    }
}

} // namespace

Form::Form() = default;

Form::~Form()
{
    close();
    background_.release(pictureManager());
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
    capture_ = nullptr;
    focus_ = nullptr;
    hover_ = nullptr;
    timers_.clear();
    for (const auto& control : controls_)
        detachControl(*control);
    background_.release(pictureManager());
    open_ = false;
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

void Form::forgetControl(Control& control)
{
    if (capture_ == &control)
        capture_ = nullptr;
    if (focus_ == &control)
        focus_ = nullptr;
    if (hover_ == &control)
        hover_ = nullptr;
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.control == &control; }),
                  timers_.end());
}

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
    forgetControl(control);
    detachControl(control);
    if (control.isVisible())
        invalidateRect(control.rect());
    controls_.erase(it);
    return true;
}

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

void Form::setPosition(int32_t x, int32_t y) noexcept
{
    x_ = x;
    y_ = y;
}

void Form::setSize(int32_t width, int32_t height)
{
    if (minimumOn_) {
        width = std::max(width, minimumWidth_);
        height = std::max(height, minimumHeight_);
    }
    if (width == width_ && height == height_)
        return;
    const int32_t oldWidth = width_;
    const int32_t oldHeight = height_;
    width_ = width;
    height_ = height;
    anchorChildren(oldWidth, oldHeight, width, height);
    invalidate();
}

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
        anchorAxis(control->anchor() & 0xF, dx, r.left, r.right);
        anchorAxis((control->anchor() >> 4) & 0xF, dy, r.top, r.bottom);
        control->setRect(r);
    }
}

QV::GP::Rect Form::toWindow(const QV::GP::Rect& rect) const noexcept
{
    return {rect.left + x_, rect.top + y_, rect.right + x_, rect.bottom + y_};
}

void Form::toWindow(int32_t& x, int32_t& y) const noexcept
{
    x += x_;
    y += y_;
}

// --- State ---------------------------------------------------------------------------

void Form::setVisible(bool visible)
{
    if (visible == visible_)
        return;
    visible_ = visible;
    invalidate();
}

void Form::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active)
        return;
    capture_ = nullptr;
    if (Control* hover = hover_) {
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

// --- Events --------------------------------------------------------------------------

bool Form::deliverMouse(int32_t code, intptr_t data, int32_t x, int32_t y)
{
    if (capture_)
        return capture_->handleEvent(code, data);
    Control* target = controlAt(x, y, true);
    if (code == QV::UIA::kMouseMoveEvent && target != hover_) {
        QV::UIA::MouseEventData at{x, y, 0};
        if (Control* old = hover_) {
            hover_ = nullptr;
            old->handleEvent(QV::UIA::kMouseLeaveEvent, reinterpret_cast<intptr_t>(&at));
        }
        hover_ = target;
        if (target)
            target->handleEvent(QV::UIA::kMouseEnterEvent, reinterpret_cast<intptr_t>(&at));
    }
    if (!target)
        return false;
    if (code == QV::UIA::kMouseButtonEvent) {
        const auto* button = reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        if (button->action == QV::UIA::kMousePress && target->takesFocus())
            setFocusControl(target);
    }
    return target->handleEvent(code, data);
}

bool Form::handleEvent(int32_t code, intptr_t data)
{
    if (code == kHintRequestEvent) {
        auto* request = reinterpret_cast<HintRequest*>(data);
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
    if (isKeyEvent(code))
        return focus_ && focus_->handleEvent(code, data);
    return false;
}

bool Form::setCapture(Control* control)
{
    if (!control || control->form() != this)
        return false;
    capture_ = control;
    return true;
}

void Form::releaseCapture()
{
    capture_ = nullptr;
}

void Form::setFocusControl(Control* control)
{
    if (control == focus_ || (control && control->form() != this))
        return;
    Control* old = focus_;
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
    // looked up again before it is told.
    std::vector<std::pair<Control*, int32_t>> due;
    for (Timer& t : timers_) {
        t.elapsed += std::max(elapsedMs, 0);
        if (t.elapsed >= t.period) {
            // One tick per run: a late run does not burst.
            t.elapsed = t.period > 0 ? t.elapsed % t.period : 0;
            due.emplace_back(t.control, t.id);
        }
    }
    for (const auto& timer : due) {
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
    needsRepaint_ = true;
}

void Form::controlStateChanged(Control& control)
{
    if (control.isVisible() && control.isEnabled())
        return;
    if (capture_ == &control)
        capture_ = nullptr;
    if (hover_ == &control)
        hover_ = nullptr;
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
    for (const auto& control : controls_)
        control->clearDirtyFlags();
}

void Form::drawBackground(QV::UIA::Picture& picture)
{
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
    Rect area{0, 0, width_, height_};
    if (picture.clipActive())
        area.intersect(picture.clipRect());
    picture.setClipRect(area);
    const Rect formClip = picture.clipRect();
    if (!formClip.isEmpty()) {
        drawBackground(picture);
        for (int32_t layer = 0; layer < Control::kLayerCount; ++layer) {
            for (const auto& control : controls_) {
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
    if (id < 0 || id > 0xFFFF)
        return false;
    if (!module && resources_)
        module = resources_->module();
    const platform::ResourceModule& m = module ? *module : platform::thisModule();
    const platform::ResourceBytes bytes = m.find("FRM", uint16_t(id));
    if (!bytes.data() || !readResource({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}))
        return false;
    resourceId_ = id;
    return true;
}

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
    const int32_t backgroundMode = uint8_t(in.readInt8());
    const uint32_t backgroundColour = in.readUInt32();
    const int32_t backgroundPicture = in.readInt32();
    const uint32_t count = in.readUInt32();
    if (!in.good() || version != kResourceVersion)
        return false;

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
    const auto named = std::count_if(controls_.begin(), controls_.end(),
                                     [](const auto& control) { return !control->typeName().empty(); });
    put(stream.writeUInt32(uint32_t(named)), 4);
    for (const auto& control : controls_) {
        if (control->typeName().empty())
            continue;
        QV::GP::MemoryStream body;
        body.memoryStorage().open(QV::GP::kModeWrite, 256, 2.0f);
        body.setByteOrder(stream.byteOrder());
        if (!control->writeResource(body))
            return false;
        const uint64_t length = uint64_t(body.memoryStorage().position());
        put(stream.writeString(control->typeName()), 4 + control->typeName().size());
        put(stream.writeUInt32(uint32_t(length)), 4);
        if (length > 0)
            put(stream.storage() ? stream.storage()->write(body.memoryStorage().data(), length) : 0, length);
    }
    return written == expected;
}

} // namespace QV::QGL
