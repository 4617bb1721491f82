#pragma once
// Drag and drop: the modal drag run of a drag source, and the drop targets
// of windows.
//
// A drag runs in doDragDrop until the pointer button is released (a drop)
// or the source cancels (Escape). Meanwhile the back end asks the source
// whether to go on after every input (queryContinueDrag), and tells the
// drop target of the window under the pointer what happens: the target of
// one of our windows is called directly, a window of another program
// through the back end's drag protocol. Data dragged in from another
// program arrives at our targets as a data object of the back end.
//
// Key states carry the MK_ bits; effects the DROPEFFECT_ bits. Points are
// in screen pixels.
//
// Threads: GUI thread.

#include "platform/window/argb_image.h"
#include "platform/window/data_object.h"
#include "platform/window/message.h"

#include <cstdint>

namespace platform::window {

inline constexpr uint32_t MK_LBUTTON = 0x01;
inline constexpr uint32_t MK_RBUTTON = 0x02;
inline constexpr uint32_t MK_SHIFT = 0x04;
inline constexpr uint32_t MK_CONTROL = 0x08;
inline constexpr uint32_t MK_MBUTTON = 0x10;
inline constexpr uint32_t MK_ALT = 0x20;

inline constexpr uint32_t DROPEFFECT_NONE = 0;
inline constexpr uint32_t DROPEFFECT_COPY = 1;
inline constexpr uint32_t DROPEFFECT_MOVE = 2;
inline constexpr uint32_t DROPEFFECT_LINK = 4;
inline constexpr uint32_t DROPEFFECT_SCROLL = 0x80000000;

struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class DropSource : public Unknown {
public:
    // After every input of the drag: DRAGDROP_S_CANCEL ends the drag
    // without a drop, DRAGDROP_S_DROP drops where the pointer is, S_OK goes on.
    virtual HRESULT queryContinueDrag(bool escapePressed, uint32_t keyState) = 0;
    // DRAGDROP_S_USEDEFAULTCURSORS lets the back end show its pointers.
    virtual HRESULT giveFeedback(uint32_t effect) = 0;

protected:
    ~DropSource() = default;
};

class DropTarget : public Unknown {
public:
    // `effect` comes in as the effects the drag offers and goes out as the
    // one the target would take (DROPEFFECT_NONE: none).
    virtual HRESULT dragEnter(DataObject* data, uint32_t keyState, ScreenPoint point, uint32_t& effect) = 0;
    virtual HRESULT dragOver(uint32_t keyState, ScreenPoint point, uint32_t& effect) = 0;
    virtual HRESULT dragLeave() = 0;
    // `effect` goes out as the effect of the drop.
    virtual HRESULT drop(DataObject* data, uint32_t keyState, ScreenPoint point, uint32_t& effect) = 0;

protected:
    ~DropTarget() = default;
};

// The picture that follows the pointer during a drag, with the pointer's
// place inside it.
struct DragImage {
    ArgbImage image;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
};

class DragDrop {
public:
    virtual ~DragDrop() = default;
    // Runs a drag of `data` offering `allowedEffects` until it ends.
    // DRAGDROP_S_DROP with the effect the target answered at the drop, or
    // DRAGDROP_S_CANCEL with DROPEFFECT_NONE (cancelled by the source, or
    // released where no target took it). E_INVALIDARG for null objects;
    // E_FAIL when the pointer cannot be taken.
    virtual HRESULT doDragDrop(DataObject* data, DropSource* source, uint32_t allowedEffects, uint32_t& effect,
                               const DragImage* image) = 0;
    // Makes the target (referenced) receive the drags over the window;
    // E_INVALIDARG for a window that does not exist or a null target.
    virtual HRESULT registerDragDrop(WindowHandle window, DropTarget* target) = 0;
    // Releases the window's target; E_INVALIDARG when it has none.
    virtual HRESULT revokeDragDrop(WindowHandle window) = 0;
    // A screen point in the window's client coordinates; false when the
    // window is unknown.
    virtual bool screenToClient(WindowHandle window, ScreenPoint& point) = 0;
};

} // namespace platform::window
