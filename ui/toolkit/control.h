#pragma once
// Controls: the rectangles of a form that draw themselves, take mouse and
// key events and report to their listeners.
//
// A control lives in one form (its container), which owns it. Positions and
// the rectangle are in the form's coordinates (left, top, right, bottom;
// right and bottom exclusive). Setters return early when the value is
// unchanged; otherwise they store it and invalidate.
//
// Listeners are told (control id, event code, record): 100001 value
// changed, 100002 focus changed, 100003 hint request, 100004 edit start or
// focus moved.
//
// Threads: GUI thread.

#include "varave/gp/region.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV::GP {
class Stream;
}
namespace QV::UIA {
class Picture;
}

namespace QV::QGL {

using QV::GP::Rect;
class Form;
class FormContainer;

// Listener events.
inline constexpr int32_t kValueChangedEvent = 100001;
inline constexpr int32_t kFocusChangedEvent = 100002;
inline constexpr int32_t kHintRequestEvent = 100003;
inline constexpr int32_t kEditStartEvent = 100004;
// The window layer's timer tick, which a form hands its controls' timers.
inline constexpr int32_t kTimerTickEvent = 2;

// What a control's timer tick carries.
struct ControlTimerTick {
    int32_t timerId = 0;
};

class ControlListener {
public:
    virtual ~ControlListener() = default;
    // True when the listener handled the event.
    virtual bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) = 0;
};

class Control {
public:
    // Invalidation flags; 0 passed to invalidate means all of them.
    static constexpr uint32_t kAllDirty = 0xFFFFFFFFu;
    // Drawing layers; 8 and above draw as kLayerAboveMax.
    static constexpr int32_t kLayerCount = 8;
    static constexpr int32_t kLayerAboveMax = 6;
    // The tag and version of the part every control's resource record
    // starts with.
    static const uint32_t kResourceTag;
    static constexpr uint32_t kResourceVersion = 1;

    Control() = default;
    // A control deleted while attached is forgotten by its form first
    // (capture, focus, keyboard, timers).
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    int32_t id() const noexcept { return id_; }
    virtual void setId(int32_t id);
    // The name the control was created under by a factory ("" otherwise).
    const std::string& typeName() const noexcept { return typeName_; }
    void setTypeName(std::string name) { typeName_ = std::move(name); }

    const Rect& rect() const noexcept { return rect_; }
    // Rectangles come from files: the sizes saturate rather than overflow.
    int32_t width() const noexcept { return saturated(int64_t(rect_.right) - rect_.left); }
    int32_t height() const noexcept { return saturated(int64_t(rect_.bottom) - rect_.top); }
    static int32_t saturated(int64_t value) noexcept
    {
        return int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
    }
    // Invalidates the old and the new rectangle.
    virtual void setRect(const Rect& rect);
    // How the form moves the control when it is resized: the low four bits
    // horizontally (1 stretch the right edge, 2 move with the right edge,
    // 3 keep centred), the next four vertically (bottom edge).
    uint32_t anchor() const noexcept { return anchor_; }
    void setAnchor(uint32_t anchor) noexcept { anchor_ = anchor; }
    int32_t layer() const noexcept { return layer_; }
    // The layer the control is drawn in: 0 to 7, anything from 8 on as 6.
    int32_t drawLayer() const noexcept;
    void setLayer(int32_t layer);

    bool isEnabled() const noexcept { return enabled_; }
    // Both tell the form; hiding invalidates the rectangle in it (the
    // control no longer paints there), showing and enabling invalidate the
    // control.
    virtual void setEnabled(bool enabled);
    bool isVisible() const noexcept { return visible_; }
    virtual void setVisible(bool visible);
    // Whether the control takes the keyboard focus on a press.
    bool takesFocus() const noexcept { return takesFocus_; }
    void setTakesFocus(bool takesFocus) noexcept { takesFocus_ = takesFocus; }
    bool isFocused() const noexcept { return focused_; }
    // Attached: stores the flag, invalidates and tells the listeners
    // 100002. Not attached: nothing.
    virtual void setFocused(bool focused);
    // Whether the control, while focused, takes what is typed as text (a
    // multi-line editor): a press beside it then takes the focus from it.
    virtual bool takesTypedText() const noexcept { return false; }
    // The cursor kind shown over the control (0: the form's).
    int32_t cursorKind() const noexcept { return cursorKind_; }
    void setCursorKind(int32_t kind) noexcept { cursorKind_ = kind; }
    // The key of the hint text shown for the control ("" for none).
    const std::string& hintKey() const noexcept { return hintKey_; }
    void setHintKey(std::string key) { hintKey_ = std::move(key); }
    // The object the program bound the control to (a panel); not owned.
    ControlListener* owner() const noexcept { return owner_; }
    void setOwner(ControlListener* owner) noexcept { owner_ = owner; }

    // The form the control is attached to, null when detached.
    Form* form() const noexcept { return form_; }
    bool isAttached() const noexcept { return form_ != nullptr; }
    // Called by the form when it opens (or takes the control while open),
    // and when it closes or gives the control away. A derived control
    // acquires its pictures and fonts in attach and gives them back in
    // detach, calling the base first (attach) or last (detach). Detaching
    // makes the form forget the control: its capture, focus, keyboard and
    // timers go with it.
    virtual void attach(Form& form);
    virtual void detach();
    // The forms the control embeds (a sub-form control's), null for the
    // others: the form manager reaches their timers, hints and repaints
    // through it.
    virtual FormContainer* embeddedContainer() noexcept { return nullptr; }

    // Or-s the flags (0: all) into the dirty flags and tells the form. A
    // control that batches its changes may hold its requests back.
    virtual void invalidate(uint32_t flags = 0);
    uint32_t dirtyFlags() const noexcept { return dirty_; }
    void clearDirtyFlags() noexcept { dirty_ = 0; }
    // Adds what must be repainted to `region`: by default the whole
    // rectangle when any flag is set.
    virtual void collectUpdateRegion(QV::GP::Region& region) const;
    // What the redraw asks: true when the control leaves pixels of its
    // rectangle uncovered or not opaque, so that what lies beneath (the
    // form's background, lower controls) must be drawn first. The base
    // answers true.
    virtual bool isTransparent() const;
    // Adds the part the control covers with opaque colour, in form
    // coordinates: by default its rectangle when it is not transparent.
    virtual void collectOpaqueRegion(QV::GP::Region& region) const;
    // Draws the control into the form's picture (the form has set the
    // origin to its own and the clip to the control's rectangle). May throw
    // (a text that is not UTF-8): the form then draws the others.
    virtual void draw(QV::UIA::Picture& picture);

    // Listeners are told in registration order; a listener added twice is
    // told once.
    void addListener(ControlListener* listener);
    void removeListener(ControlListener* listener);
    const std::vector<ControlListener*>& listeners() const noexcept { return listeners_; }
    // Tells every listener (control id, code, data) and or-s the answers;
    // with firstOnly, stops at the first that answers true.
    virtual bool notifyListeners(int32_t code, intptr_t data, bool firstOnly = false);

    // A picture of the form's picture manager by resource id, counting a
    // use; null when detached, without a manager or for an unknown id. Give
    // it back with releasePicture.
    QV::UIA::Picture* acquirePicture(int32_t id);
    void releasePicture(int32_t id);

    // The mouse goes to this control until released; both through the
    // form (false when detached).
    bool captureMouse();
    void releaseMouse();
    bool hasCapture() const noexcept;
    // The keyboard goes to this control until released (a text field being
    // edited); while a control holds it the window layer's keyboard-capture
    // flag is set. Both through the form (false when detached).
    bool captureKeyboard();
    void releaseKeyboard();
    bool hasKeyboard() const noexcept;

    // An event from the form: mouse events carry QV::UIA mouse records in
    // form coordinates, key events the key records, kTimerTickEvent a
    // ControlTimerTick. True when handled; the base handles nothing.
    virtual bool handleEvent(int32_t code, intptr_t data);

    // The control's resource record: here the control part (id, rectangle,
    // enabled, visible, takes focus, cursor kind, hint key, anchor, layer);
    // a derived class reads and writes its own part after the base's. A
    // part that is cut, of another tag or of a later version fails the read
    // and changes nothing of that part.
    virtual bool readResource(QV::GP::Stream& stream);
    virtual bool writeResource(QV::GP::Stream& stream) const;

private:
    int32_t id_ = 0;
    std::string typeName_;
    Rect rect_;
    uint32_t anchor_ = 0;
    int32_t layer_ = 0;
    bool enabled_ = true;
    bool visible_ = true;
    bool takesFocus_ = false;
    bool focused_ = false;
    int32_t cursorKind_ = 0;
    std::string hintKey_;
    ControlListener* owner_ = nullptr;
    Form* form_ = nullptr;
    uint32_t dirty_ = 0;
    std::vector<ControlListener*> listeners_;
};

// Gives the control its form's focus and every sub-form control that hosts
// that form (or the stacked form showing it as a page), up to the window's
// top-level form, the focus of its own form:
// a window routes keys down that chain of focused controls, so a control
// deep in nested forms gets them once the user clicked it.
void focusThroughForms(Control& control);

// Shows and enables a control, or hides and disables it; nothing for null
// (a control the form resource does not have).
inline void showControl(Control* control, bool shown)
{
    if (!control)
        return;
    control->setVisible(shown);
    control->setEnabled(shown);
}

} // namespace QV::QGL
