#pragma once
// The form manager: the forms of one window, in drawing order (the last
// added on top). It routes the window's events to them, runs their timers
// on the window's tick, keeps the focus, the mouse capture and the
// keyboard across them, a modal form, the hint window and the hint keys of
// the controls under the pointer, and collects and draws what must be
// repainted.
//
// The forms are not owned: their owner (a panel's creator, a dialog)
// deletes them, and a form being deleted leaves its manager by itself.
// Positions of forms are in the window's client coordinates.
//
// The program's own form manager derives from this one; the operations it
// adapts are virtual.
//
// Threads: GUI thread.

#include "ui/toolkit/form_container.h"

#include "ui/window/window_base.h"

#include "varave/gp/region.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::UIA {
class Picture;
}

namespace QV::QGL {

class HintWindow;
class ResourceManager;

class FormManager : public FormContainer {
public:
    // Flag word bits.
    // Forms are opened as they are added; without it they open when the
    // window opens (kWindowCreatedEvent).
    static constexpr uint32_t kOpenAddedForms = 0x1;
    // Draw modes of draw().
    static constexpr int32_t kDrawBackground = 0x1; // what no opaque form covers is cleared first
    static constexpr int32_t kDrawForms = 0x2;
    static constexpr int32_t kDrawAll = kDrawBackground | kDrawForms;

    // The flag word starts as the toolkit-wide one (ToolkitSettings).
    FormManager();
    // Runs teardown.
    ~FormManager() override;
    FormManager(const FormManager&) = delete;
    FormManager& operator=(const FormManager&) = delete;

    uint32_t flags() const noexcept { return flags_; }
    void setFlags(uint32_t flags) noexcept { flags_ = flags; }
    // The pictures and fonts of the forms added without a resource manager
    // of their own, and of the hint window. Not owned; may be null.
    ResourceManager* resourceManager() const noexcept { return resources_; }
    void setResourceManager(ResourceManager* manager) noexcept { resources_ = manager; }

    // --- Forms ------------------------------------------------------------------
    // Takes the form: with a resource id of 0 or more and a form that has
    // loaded none yet, loads form resource ("FRM", id) into it first (false,
    // nothing added, when that fails). Sets its visible flag and, with
    // kOpenAddedForms or once the window is open, opens it. Adding a form
    // twice only sets the flag.
    bool addForm(Form& form, int32_t resourceId, bool visible);
    // Lets the form go (closed only when `close`); the modal, focused,
    // capturing and hovered form pointers that named it are cleared, and a
    // modal form's flag goes down.
    void removeForm(Form& form, bool close);
    int32_t formCount() const override { return int32_t(forms_.size()); }
    Form* formAt(int32_t index) const override;
    bool contains(const Form& form) const noexcept;
    // The largest right and bottom edges of the visible forms (0 x 0 when
    // none is visible).
    QV::UIA::Size contentSize() const;
    // Moves a form (window client coordinates).
    void setFormPosition(Form& form, int32_t x, int32_t y);
    // Resizes a form, then relayouts with it.
    void resizeForm(Form& form, int32_t width, int32_t height);

    // --- What the program's form manager adapts ---------------------------------
    // After a form changed size (null: none in particular; the two values
    // are the caller's): lays the forms out again and repaints the window.
    virtual void relayoutAfterResize(Form* form, int32_t a, int32_t b);
    // Lays out one form or (null) all of them. The base keeps the
    // positions and repaints the window.
    virtual void layoutForms(Form* form);
    // on: the form (one of these forms) gets every input first and alone;
    // the others lose their pointer tracking and the window layer's
    // modal-form flag is set when it is not set already. off: when it is
    // the modal form, it stops being one and the flag is cleared.
    virtual void setModalForm(Form* form, bool on);
    // Takes the keyboard focus from the form that holds it; true when a
    // form held it.
    virtual bool dropFocusedForm();
    // The window's tick: runs every form's control timers (embedded forms'
    // too) by the time passed.
    virtual void tick(int32_t elapsedMs);
    // A window event (window_events.h codes, records in client
    // coordinates): mouse events go to the modal form alone, else to the
    // form holding the capture, else to the topmost visible form under the
    // pointer; keys to the modal form, else the focused form, else the
    // visible forms from the top until one handles them; the window's
    // opening opens the forms still closed; a size change relayouts. True
    // when a form handled it. `extra` is the caller's and unused here.
    virtual bool handleEvent(int32_t code, intptr_t data, intptr_t extra = 0);
    // Called when the pointer comes onto a control with a hint key while
    // hints are on, once per control entered. The base does nothing.
    virtual void showHelpTag(const std::string& key);
    // Called when hints are switched off. The base does nothing.
    virtual void hintsSwitchedOff();

    // --- Hints ----------------------------------------------------------------------
    // Shows the hint window holding the control (its rectangle in window
    // client coordinates places it), hiding any hint first. Nothing while a
    // popup menu is open.
    virtual void showHint(Control& control);
    // Hides the hint window; nothing while a popup menu is open.
    virtual void hideHint();
    bool hintsOn() const noexcept { return hintsOn_; }
    // Off hides the hint and calls hintsSwitchedOff, once per change.
    void setHintsOn(bool on);
    // The control the hint window shows, null when hidden.
    Control* hintControl() const noexcept;
    HintWindow* hintWindow() const noexcept { return hint_.get(); }

    // --- State --------------------------------------------------------------------------
    Form* modalForm() const noexcept { return modal_; }
    Form* focusedForm() const noexcept { return focus_; }
    Form* capturingForm() const noexcept { return capture_; }
    // The form whose control holds the keyboard, null when none does.
    Form* keyboardForm() const noexcept { return keyboard_; }
    // The control under the pointer (in the deepest embedded form), as the
    // last pointer event found it.
    Control* hoveredControl() const noexcept { return hoverControl_; }
    // The frame showing the forms; set by the frame.
    Frame* hostingFrame() const override { return frame_; }
    void setHostingFrame(Frame* frame) noexcept { frame_ = frame; }
    // The window is open (kWindowCreatedEvent came, kWindowDestroyedEvent
    // not yet).
    bool windowOpen() const noexcept { return windowOpen_; }
    // The window is closing: the hint goes, the capture is let go.
    virtual void windowClosing();

    // --- Drag image -------------------------------------------------------------------
    // A control drawn over every form while the user drags something, its
    // top left at a point of the window's client area; the form that runs
    // the drag moves it with the pointer and drops it when the drag ends.
    // Not owned: it stays attached to the giver's form, which gives it its
    // pictures; detached, it is dropped. Showing another replaces it.
    void showDragImage(Control& image, int32_t x, int32_t y);
    void moveDragImage(int32_t x, int32_t y);
    void dropDragImage();
    Control* dragImage() const noexcept { return dragImage_; }
    // Where the drag image lies in the window (empty when none is shown).
    QV::GP::Rect dragImageRect() const noexcept;

    // --- Drawing ----------------------------------------------------------------------
    // Marks the whole window for repainting.
    void markWholeWindow() noexcept { wholeWindow_ = true; }
    bool wholeWindowMarked() const noexcept { return wholeWindow_; }
    // The size of the window's client area, for the whole-window mark.
    void setWindowSize(int32_t width, int32_t height) noexcept;
    // Adds what must be repainted (window client coordinates): the whole
    // window when marked, else every visible form's update region and the
    // areas forms left.
    void collectDirtyRegion(QV::GP::Region& region) const;
    // Draws the region into the picture (the window's back buffer) as the
    // mode says, then forgets the marks of every form. Each rectangle is
    // drawn from the topmost form that covers it with opaque colour; the
    // drag image comes last, over all of them.
    void draw(QV::UIA::Picture& picture, const QV::GP::Region& region, int32_t mode);
    // Raised while the frame shows its back buffer: nothing is drawn into
    // it meanwhile.
    void beginPaint() noexcept { ++paintDepth_; }
    void endPaint() noexcept { --paintDepth_; }
    bool isPainting() const noexcept { return paintDepth_ > 0; }

    // Closes every form and lets it go, hides and deletes the hint window,
    // gives back the modal and keyboard flags. Runs again harmlessly.
    void teardown();

    // --- FormContainer -------------------------------------------------------------------
    void containerToWindow(int32_t& x, int32_t& y) const override;
    void setFormCursor(Form& form, platform::window::CursorHandle cursor) override;
    void formCaptureChanged(Form& form, bool captured) override;
    void formKeyboardChanged(Form& form, bool held) override;
    void formInvalidated(Form& form) override;
    void formGeometryChanged(Form& form, const QV::GP::Rect& old) override;
    void controlDetached(Control& control) override;
    void formDestroyed(Form& form) override;
    // The form whose cursor the window shows, null when none asked.
    Form* cursorForm() const noexcept { return cursorForm_; }

private:
    Form* formAtPoint(int32_t x, int32_t y) const;
    bool routeMouse(int32_t code, intptr_t data);
    bool routeKey(int32_t code, intptr_t data);
    // After a press: takes the focus from a focused field that takes typed
    // text in any of the forms, unless the press was on it.
    void endTypingBesides(const Control* pressed);
    void trackHover(Form* form, int32_t x, int32_t y);
    void forget(Form& form);
    void openForms();
    void drawDragImage(QV::UIA::Picture& picture, const QV::GP::Rect& clip);

    std::vector<Form*> forms_;
    uint32_t flags_;
    ResourceManager* resources_ = nullptr;
    Frame* frame_ = nullptr;
    Form* modal_ = nullptr;
    Form* focus_ = nullptr;
    Form* capture_ = nullptr;
    Form* keyboard_ = nullptr;
    Form* hoverForm_ = nullptr;
    Control* hoverControl_ = nullptr;
    Form* cursorForm_ = nullptr;
    bool hintsOn_ = false;
    bool windowOpen_ = false;
    bool wholeWindow_ = false;
    int32_t windowWidth_ = 0;
    int32_t windowHeight_ = 0;
    int32_t paintDepth_ = 0;
    QV::GP::Region left_; // areas forms left (moved, hidden, removed)
    Control* dragImage_ = nullptr;
    int32_t dragImageX_ = 0;
    int32_t dragImageY_ = 0;
    std::unique_ptr<HintWindow> hint_;
};

} // namespace QV::QGL
