#pragma once
// Forms: a rectangle of a window that owns a list of controls, draws its
// background and its controls by layer, and routes the window's events to
// them. A form is not a control; sub-forms embed forms in controls.
//
// A form is built in two phases: construct it, then open it (usually after
// a form resource filled it with controls). The first open builds, later
// ones only reopen: a derived form looks its controls up once. Coordinates
// of controls and events are the form's own (0, 0 its top-left corner);
// the form's position places it in its container (a window's form manager,
// or the sub-form control that embeds it), which it tells about repaints,
// moves, the capture, the keyboard and its cursor.
//
// Threads: GUI thread.

#include "ui/toolkit/control.h"
#include "ui/toolkit/form_container.h"
#include "ui/toolkit/resource_ref.h"

#include "varave/gp/region.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {
class ResourceModule;
}

namespace QV::QGL {

class ResourceManager;
class PictureManager;
class FontManager;

// The record of kHintRequestEvent handed to a form: the point asked about
// (form coordinates); the form answers with the key of the hint of the
// topmost control there that has one.
struct HintRequest {
    int32_t x = 0;
    int32_t y = 0;
    bool answered = false;
    std::string text;
};

class Form {
public:
    // The form resource version this toolkit reads and writes.
    static constexpr uint32_t kResourceVersion = 6;
    // Background modes.
    static constexpr int32_t kBackgroundNone = 0;
    static constexpr int32_t kBackgroundColour = 1;
    static constexpr int32_t kBackgroundPicture = 2;       // the picture drawn to the form's size
    static constexpr int32_t kBackgroundColourAndPicture = 3; // the colour, then the picture over it

    Form();
    // Closes the form, deletes its controls and leaves its container.
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // --- Identity and resources ----------------------------------------------
    // The form resource the form was loaded from; -1 until one was loaded.
    int32_t resourceId() const noexcept { return resourceId_; }
    // The pictures and fonts of the form and its controls (not owned; may
    // be null). Set it before opening.
    void setResourceManager(ResourceManager* manager) noexcept { resources_ = manager; }
    ResourceManager* resourceManager() const noexcept { return resources_; }
    PictureManager* pictureManager() const noexcept;
    FontManager* fontManager() const noexcept;
    // Which size of the fonts the form's controls acquire (0: normal).
    uint8_t sizeVariant() const noexcept { return sizeVariant_; }
    void setSizeVariant(uint8_t variant) noexcept { sizeVariant_ = variant; }

    // --- Lifecycle ---------------------------------------------------------------
    // The first call builds (attaches every control; derived forms look
    // their controls up after calling the base), later calls reopen
    // (attach the controls again after a close). Idempotent while open.
    virtual void open();
    // Detaches every control, drops the capture, the focus and the timers.
    virtual void close();
    bool isOpen() const noexcept { return open_; }
    bool wasOpened() const noexcept { return opened_; }
    // Brings what the form shows up to date; `reason` is the caller's (0:
    // everything). The base repaints the whole form.
    virtual void refresh(int32_t reason);

    // --- Container ---------------------------------------------------------------
    FormContainer* container() const noexcept { return container_; }
    // Set by the form manager or sub-form control that takes the form (null
    // when it lets it go).
    void setContainer(FormContainer* container) noexcept { container_ = container; }

    // The forms this form holds itself (a stacked form's pages), null for
    // the others: the form manager reaches their timers and hints through
    // it.
    virtual FormContainer* innerForms() noexcept { return nullptr; }
    const FormContainer* innerForms() const noexcept { return const_cast<Form*>(this)->innerForms(); }

    // --- Controls ------------------------------------------------------------------
    // Takes the control; while the form is open it is attached at once.
    Control* addControl(std::unique_ptr<Control> control);
    // The first child with that id, or null.
    Control* findControl(int32_t id) const noexcept;
    // Detaches and deletes the first child with that id; false when none.
    bool removeControl(int32_t id);
    const std::vector<std::unique_ptr<Control>>& controls() const noexcept { return controls_; }
    // The topmost visible control under a point (highest drawing layer, and
    // within a layer the one added last); with `enabledOnly` disabled
    // controls are passed over.
    Control* controlAt(int32_t x, int32_t y, bool enabledOnly) const noexcept;

    // --- Geometry ----------------------------------------------------------------------
    int32_t width() const noexcept { return width_; }
    int32_t height() const noexcept { return height_; }
    int32_t x() const noexcept { return x_; }
    int32_t y() const noexcept { return y_; }
    // The area the form covers in its container's coordinates.
    QV::GP::Rect frameRect() const noexcept;
    // Moves the form in its container (which repaints where it was).
    void setPosition(int32_t x, int32_t y);
    // The size, raised to the minimum size when that is on; the children
    // follow their anchors and the form is invalidated. Nothing when the
    // size does not change.
    virtual void setSize(int32_t width, int32_t height);
    void setMinimumSize(bool on, int32_t width, int32_t height);
    bool hasMinimumSize() const noexcept { return minimumOn_; }
    // Moves or stretches each child by its anchor for a change of size.
    virtual void anchorChildren(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight);
    // A rectangle or point of the form in its window's client coordinates:
    // the form's position and, through the container, every position
    // beyond it (a sub-form's control, the form that holds that control).
    QV::GP::Rect toWindow(const QV::GP::Rect& rect) const;
    void toWindow(int32_t& x, int32_t& y) const;
    // A point of the form's controls (a control's rectangle) in the
    // window's client coordinates: toWindow after the controls' origin, which
    // a scrolled form moves.
    void controlsToWindow(int32_t& x, int32_t& y) const;
    // A point of the window's client area in the coordinates the form's
    // controls lie in (a scrolled form's content coordinates): where a drag
    // is over them.
    void windowToControls(int32_t& x, int32_t& y) const;
    // Resizable forms carry two size values in their resource (the first is
    // the form's own width); both 0 for the others.
    bool isResizable() const noexcept { return resizable_; }
    int32_t resourceWidth() const noexcept { return resourceWidth_; }
    int32_t resourceHeight() const noexcept { return resourceHeight_; }

    // --- State ---------------------------------------------------------------------------
    bool isVisible() const noexcept { return visible_; }
    void setVisible(bool visible);
    bool isActive() const noexcept { return active_; }
    // Clearing it ends the pointer tracking of the children: the capture is
    // released and the control under the pointer is told the mouse left.
    virtual void setActive(bool active);

    // --- Background ----------------------------------------------------------------------
    int32_t backgroundMode() const noexcept { return backgroundMode_; }
    void setBackgroundMode(int32_t mode);
    uint32_t backgroundColour() const noexcept { return backgroundColour_; }
    void setBackgroundColour(uint32_t colour);
    int32_t backgroundPictureId() const noexcept { return background_.id(); }
    void setBackgroundPicture(int32_t id);
    // What the redraw asks: true when the form leaves pixels of its area
    // uncovered or not opaque (no background, a colour with alpha, a
    // picture alone that has transparent pixels or is missing), so that
    // what lies beneath must be drawn first.
    virtual bool isTransparent() const;
    // Adds the part the form covers with opaque colour, in its container's
    // coordinates: the whole form when it is not transparent, else what its
    // opaque controls cover.
    virtual void collectOpaqueRegion(QV::GP::Region& region) const;

    // --- Events -------------------------------------------------------------------------
    // Mouse events (window-layer records in form coordinates) go to the
    // capturing control, else presses and moves to the topmost visible
    // enabled control under the pointer (a press also gives it the focus
    // when it takes focus); key and text events go to the focused control;
    // kHintRequestEvent (HintRequest) is answered from the controls' hint
    // keys. Drags over the form and drops (QV::UIA::DragDropData, in window
    // coordinates) go to the topmost visible enabled control under the
    // point; the control a drag was over before hears the drag leave
    // (kDragLeaveEvent) when it moves to another, and so does the last one
    // when the form is told the drag left. True when handled.
    virtual bool handleEvent(int32_t code, intptr_t data);
    // Gives the mouse to a control; one that held it before is told with
    // kCaptureLostEvent.
    bool setCapture(Control* control);
    // Takes the capture from the control that holds it (its form hidden,
    // closed or made inactive), which is told with kCaptureLostEvent (no
    // record): it forgets its press, whose release will not reach it.
    // A form that holds other forms takes it from their controls too.
    virtual void releaseCapture();
    Control* capturingControl() const noexcept { return capture_; }
    // Moves the keyboard focus (null: none).
    void setFocusControl(Control* control);
    Control* focusControl() const noexcept { return focus_; }
    // The control that holds the keyboard (null: none); the container is
    // told when it changes. A control of another form is refused.
    bool setKeyboardControl(Control* control);
    Control* keyboardControl() const noexcept { return keyboard_; }
    // Asks the container to show a cursor over the form.
    void setCursor(platform::window::CursorHandle cursor);

    // --- Timers ---------------------------------------------------------------------------
    // A control's timer: runTimers sends it kTimerTickEvent with the id each
    // time `periodMs` has passed. Adding an existing (control, id) changes
    // its period.
    void addTimer(Control* control, int32_t id, int32_t periodMs);
    void removeTimer(Control* control, int32_t id);
    std::size_t timerCount() const noexcept { return timers_.size(); }
    // Advances the timers by the time since the last call (the form
    // manager's tick).
    void runTimers(int32_t elapsedMs);

    // --- Drawing --------------------------------------------------------------------------
    // Marks the whole form, or a rectangle of it, for repainting.
    void invalidate();
    void invalidateRect(const QV::GP::Rect& rect);
    // The area to repaint: the form's own marks and every visible control's
    // update region.
    virtual void collectUpdateRegion(QV::GP::Region& region) const;
    // Forgets the marks and the controls' dirty flags (after a repaint).
    virtual void validate();
    // Whether anything was invalidated since the last validate: what the
    // form's window polls to schedule a repaint.
    bool needsRepaint() const noexcept { return needsRepaint_; }
    // Draws the background and the visible controls layer by layer into
    // `picture` at the form's position; each control draws with the clip set
    // to its rectangle, and one that throws is left out while the others
    // draw. The picture's origin and clip are as before afterwards.
    virtual void draw(QV::UIA::Picture& picture);

protected:
    // The area draw paints, in the form's coordinates: the form's own
    // (a scrolled form's content is larger).
    virtual QV::GP::Rect drawArea() const { return {0, 0, width_, height_}; }
    // Something the form shows beyond its controls changed: the container
    // is told that the form needs repainting.
    void contentInvalidated();
    // Where the controls' origin lies in the form (a scrolled form's
    // content moves); (0, 0) by default.
    virtual void controlOrigin(int32_t& x, int32_t& y) const
    {
        x = 0;
        y = 0;
    }

public:
    // --- Form resources -------------------------------------------------------------------
    // Loads form resource ("FRM", id) of the module (null: this binary) into
    // the form; see readResource. Sets the resource id on success.
    bool loadResource(int32_t id, const platform::ResourceModule* module = nullptr);
    // Reads a form record: version 6, the size, for resizable forms the two
    // size values, the background, then per control its class name and its
    // record (a u32 byte length and the control's parts). Controls of an
    // unknown class, or whose parts do not read, are skipped; a control
    // whose length runs past the record ends the reading. False (nothing
    // changed) for another version or a cut header.
    bool readResource(std::span<const uint8_t> record);
    // Writes the form record readResource reads, with every control that
    // has a type name.
    bool writeResource(QV::GP::Stream& stream) const;

    // --- Told by the controls --------------------------------------------------------------
    void controlInvalidated(Control& control);
    void controlStateChanged(Control& control);
    // The control lets go of the capture itself: it is not told.
    void controlReleasedCapture(Control& control);
    // The control is being detached or deleted: every pointer to it goes
    // (capture, focus, keyboard, timers), and the container is told.
    void controlDetached(Control& control);

protected:
    // What invalidate and invalidateRect marked since the last validate, in
    // the form's own coordinates (controls' dirty flags not included).
    const QV::GP::Region& ownMarks() const noexcept { return invalid_; }

private:
    struct Timer {
        Control* control;
        int32_t id;
        int32_t period;
        int32_t elapsed;
    };

    void attachControl(Control& control);
    // Clears the capture and tells the container, not the control.
    void dropCapture();
    void detachControl(Control& control);
    void geometryChanged(const QV::GP::Rect& old);
    void drawBackground(QV::UIA::Picture& picture);
    bool deliverMouse(int32_t code, intptr_t data, int32_t x, int32_t y);
    bool deliverDrag(int32_t code, intptr_t data);

    std::vector<std::unique_ptr<Control>> controls_;
    FormContainer* container_ = nullptr;
    ResourceManager* resources_ = nullptr;
    uint8_t sizeVariant_ = 0;
    int32_t resourceId_ = -1;
    bool open_ = false;
    bool opened_ = false;
    bool visible_ = true;
    bool active_ = true;
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool minimumOn_ = false;
    int32_t minimumWidth_ = 0;
    int32_t minimumHeight_ = 0;
    bool resizable_ = false;
    int32_t resourceWidth_ = 0;
    int32_t resourceHeight_ = 0;
    int32_t backgroundMode_ = kBackgroundNone;
    uint32_t backgroundColour_ = 0;
    DETAIL::PictureRef background_;
    Control* capture_ = nullptr;
    Control* focus_ = nullptr;
    Control* hover_ = nullptr;
    Control* keyboard_ = nullptr;
    Control* dragOver_ = nullptr;
    std::vector<Timer> timers_;
    QV::GP::Region invalid_;
    bool needsRepaint_ = false;
};

} // namespace QV::QGL
