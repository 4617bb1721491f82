#pragma once
// Drag and drop: starting drags from controls, the drag run with its image
// and final effect, the drop targets of windows, and the events the
// controls see.
//
// Events (data: a pointer to the record named):
//   1300 drag entered or moved over a window   DragDropData
//   1301 drop                                  DragDropData
//   1303 drag left the target (or ended there) a zeroed DragDropData
//   1304 drag finished, at the drag's origin   int32 final effect
// Final effects: 1 copy, 2 move, 4 link, 64 cancelled (Escape), 128 dropped
// where nobody took it.
//
// The layer keeps one drag state for the process: the target that accepted
// the last 1300 and its effect, the controls that listen to the drag events
// (to scroll, for instance), and the drag's origin. A control that goes
// away must call forgetDropTarget.
//
// Threads: GUI thread; nothing is locked.

#include "ui/window/clipboard_format.h"
#include "ui/window/picture.h"

#include "platform/window/drag_drop.h"
#include "ui/window/window_events.h"
#include "varave/gp/async_events.h"

#include <cstdint>
#include <vector>

namespace QV::UIA {

class WindowBase;

inline constexpr int32_t kDragOverEvent = 1300;
inline constexpr int32_t kDropEvent = 1301;
inline constexpr int32_t kDragLeaveEvent = 1303;
inline constexpr int32_t kDragFinishedEvent = 1304;

inline constexpr int32_t kDragCancelled = 64;
inline constexpr int32_t kDragNotDropped = 128;

// The drag-start detector of list and text controls: a left press where the
// control allows a drag starts tracking; a move farther than the square
// root of 7 pixels from the press, once the drag delay has passed, starts
// the drag.
class DropSource {
public:
    // handleMouseEvent's answers.
    static constexpr int32_t kNotTracking = 0;
    static constexpr int32_t kTracking = 1;
    static constexpr int32_t kStartDrag = 2;

    virtual ~DropSource() = default;
    // Whether a drag may start at a press.
    virtual bool mayStartDragAt(const MouseEvent& event) = 0;
    // Milliseconds that must pass after the press (list controls take 200).
    virtual void setDragDelay(int32_t milliseconds) { dragDelay_ = milliseconds; }

    // Feeds a mouse event (code and its MouseEvent record); answers one of
    // the three values above. Time is the injectable clock's.
    int32_t handleMouseEvent(int32_t code, intptr_t data);
    void setEnabled(bool enabled) noexcept { enabled_ = enabled ? 1 : 0; }
    bool isTracking() const noexcept { return tracking_; }

private:
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
    int64_t pressTime_ = 0; // milliseconds
    int32_t dragDelay_ = 0;
    uint8_t enabled_ = 1;
    bool tracking_ = false;
};

// The record of the drag events.
class DragDropData {
public:
    // The point in client coordinates of the window under the pointer.
    int32_t x = 0;
    int32_t y = 0;
    // Shift 0x10000000, Ctrl 0x20000000, Alt 0x40000000.
    int32_t keyState = 0;
    platform::window::DataObject* dataObject = nullptr;
    // The chosen effect; the scroll bit is added when a listener registered.
    uint32_t effect = 0;
    // The effects the drag offers.
    uint32_t offeredEffects = 0;
    std::vector<EventTarget*> listeners;
    EventTarget* acceptingTarget = nullptr;

    bool hasFormat(uint16_t formatId) const;
    bool getData(ClipBoardFormat& format) const;
    // The internal payload of the drag when its type id is `typeId`
    // (payloads of this process only), else null.
    bool hasInternalData(int32_t typeId) const;
    InternalPayload* getInternalData(int32_t typeId) const;
    // Accepts the drag for `target`: of the offered effects that the target
    // allows, link when Shift and Ctrl are held or Alt alone, else copy when
    // Ctrl is held, else move, else copy; a single one (or none) as it is.
    // A chosen effect other than none records the target.
    void acceptDrop(EventTarget* target, uint32_t allowedEffects);
    // The control gets the drag's events too; the answered effect gets the
    // scroll bit.
    void addListener(EventTarget* control);
};

// The picture that follows the pointer, with the pointer's place in it.
struct DragImage {
    const Picture* picture = nullptr;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
};

// Drags one format; answers the drag-finished handling's result (false: no
// origin). Without a back end nothing is dragged and the answer is false.
bool startDrag(const ClipBoardFormat& format, uint32_t allowedEffects, const DragImage* image = nullptr);
// Drags an internal payload of this process with the window it comes from.
bool startInternalDrag(InternalPayload* payload, uint32_t allowedEffects, WindowBase* sourceWindow,
                       const DragImage* image = nullptr);
// The same with an origin that gets 1304 when the drag ends; answers the
// origin's answer.
bool startDragWithOrigin(EventTarget* origin, InternalPayload* payload, uint32_t allowedEffects,
                         WindowBase* sourceWindow, const DragImage* image = nullptr);
bool startDragWithOrigin(EventTarget* origin, const ClipBoardFormat& format, uint32_t allowedEffects,
                         const DragImage* image = nullptr);

// A control that goes away: no longer the remembered target, no listener,
// no origin.
void forgetDropTarget(EventTarget* target);
// Sends a drag event to the window's target and then to every listener of
// the drag; answers the window's answer.
bool deliverDragEvent(EventTarget& window, int32_t code, DragDropData& record);

// The drag state, for tests and diagnostics.
EventTarget* rememberedDropTarget() noexcept;
uint32_t rememberedDropEffect() noexcept;
const std::vector<EventTarget*>& dragListeners() noexcept;

// A window as its drop target sees it.
class DropTargetHost {
public:
    virtual ~DropTargetHost() = default;
    // The native window the target serves.
    virtual platform::window::WindowHandle dropTargetHandle() const = 0;
    // Where the window's drag events go.
    virtual EventTarget& dropEventTarget() = 0;
};

namespace DETAIL {

// The drop target of one window: registered with the back end for the
// window's handle while it lives, and turning the back end's calls into the
// events above.
class DropTargetImpl final : public platform::window::DropTarget {
public:
    explicit DropTargetImpl(DropTargetHost& host);
    // Revokes the registration.
    void revoke();
    bool registered() const noexcept { return registered_; }

    platform::window::HRESULT queryInterface(platform::window::InterfaceId id, void** out) override;
    // Only counted: the window owns the object.
    uint32_t addRef() override { return ++references_; }
    uint32_t release() override { return --references_; }

    platform::window::HRESULT dragEnter(platform::window::DataObject* data, uint32_t keyState,
                                        platform::window::ScreenPoint point, uint32_t& effect) override;
    platform::window::HRESULT dragOver(uint32_t keyState, platform::window::ScreenPoint point,
                                       uint32_t& effect) override;
    platform::window::HRESULT dragLeave() override;
    platform::window::HRESULT drop(platform::window::DataObject* data, uint32_t keyState,
                                   platform::window::ScreenPoint point, uint32_t& effect) override;

private:
    uint32_t enterOrOver(uint32_t keyState, platform::window::ScreenPoint point, uint32_t offered);
    void fillPoint(DragDropData& record, platform::window::ScreenPoint point) const;

    DropTargetHost& host_;
    platform::window::ComPtr<platform::window::DataObject> current_;
    uint32_t references_ = 0;
    bool registered_ = false;
};

} // namespace DETAIL

} // namespace QV::UIA
