#include "ui/window/drag_drop.h"

#include "ui/window/device_context.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_base.h"
#include "ui/window/window_platform.h"

#include "varave/gp/clock.h"

#include <algorithm>
#include <bit>

namespace QV::UIA {

namespace pw = platform::window;

namespace {

struct DragState {
    EventTarget* target = nullptr;
    uint32_t effect = 0;
    std::vector<EventTarget*> listeners; // sorted, no duplicates
    EventTarget* origin = nullptr;
};

DragState& dragState()
{
    static DragState state;
    return state;
}

EventTarget* takeRememberedTarget()
{
    DragState& state = dragState();
    EventTarget* target = state.target;
    state.target = nullptr;
    state.effect = 0;
    return target;
}

void sendToListeners(int32_t code, intptr_t data)
{
    // A listener may go away (and leave the set) while it is told.
    const std::vector<EventTarget*> listeners = dragState().listeners;
    for (EventTarget* listener : listeners) {
        const auto& now = dragState().listeners;
        if (std::binary_search(now.begin(), now.end(), listener))
            listener->send(code, data);
    }
}

void sendLeave(EventTarget* target)
{
    DragDropData zeroed;
    if (target)
        target->send(kDragLeaveEvent, reinterpret_cast<intptr_t>(&zeroed));
    sendToListeners(kDragLeaveEvent, reinterpret_cast<intptr_t>(&zeroed));
}

int32_t modifiersOf(uint32_t keyState)
{
    int32_t modifiers = 0;
    if (keyState & pw::MK_SHIFT)
        modifiers |= KeyCode::ModShift;
    if (keyState & pw::MK_CONTROL)
        modifiers |= KeyCode::ModCtrl;
    if (keyState & pw::MK_ALT)
        modifiers |= KeyCode::ModAlt;
    return modifiers;
}

int64_t nowMilliseconds() { return currentClock().nowMicros() / 1000; }

// The drag source of one drag run: ends the drag on Escape, drops when no
// button is held any more.
class DropSourceImpl final : public pw::DropSource {
public:
    pw::HRESULT queryInterface(pw::InterfaceId id, void** out) override
    {
        return pw::answerInterface(static_cast<pw::DropSource*>(this), pw::InterfaceId::DropSource, id, out);
    }
    // Only counted: the drag run owns the object.
    uint32_t addRef() override { return ++references_; }
    uint32_t release() override { return --references_; }

    pw::HRESULT queryContinueDrag(bool escapePressed, uint32_t keyState) override
    {
        if (escapePressed) {
            cancelled = true;
            return pw::DRAGDROP_S_CANCEL;
        }
        if (keyState & (pw::MK_LBUTTON | pw::MK_RBUTTON | pw::MK_MBUTTON))
            return pw::S_OK;
        return pw::DRAGDROP_S_DROP;
    }
    pw::HRESULT giveFeedback(uint32_t) override { return pw::DRAGDROP_S_USEDEFAULTCURSORS; }

    bool cancelled = false;

private:
    uint32_t references_ = 0;
};

// The drag image as the back end shows it: a transparent picture with its
// alpha; any other drawn opaque, with light grey (0xC0C0C0) as the colour
// that shows through.
pw::DragImage makeDragImage(const DragImage& image)
{
    pw::DragImage result;
    result.offsetX = image.offsetX;
    result.offsetY = image.offsetY;
    const Picture& picture = *image.picture;
    if (picture.transparent()) {
        result.image = picture.createAlphaBitmap();
        return result;
    }
    PictureDC dc(picture.width(), picture.height());
    dc.drawPicture(0, 0, picture, 0);
    if (std::unique_ptr<Picture> bitmap = dc.takeBitmap()) {
        result.image = bitmap->createAlphaBitmap();
        result.image.colourKey = 0xC0C0C0;
    }
    return result;
}

bool finishDrag(int32_t finalEffect)
{
    DragState& state = dragState();
    EventTarget* origin = state.origin;
    state.origin = nullptr;
    if (!origin) {
        state.listeners.clear();
        return false;
    }
    const bool result = origin->send(kDragFinishedEvent, reinterpret_cast<intptr_t>(&finalEffect));
    sendToListeners(kDragFinishedEvent, reinterpret_cast<intptr_t>(&finalEffect));
    return result;
}

bool runDrag(EventTarget* origin, const ClipBoardFormat& format, uint32_t allowedEffects, const DragImage* image)
{
    pw::Backend* backend = windowPlatform();
    if (!backend)
        return false;
    dragState().origin = origin;
    const pw::ComPtr<pw::DataObject> data(new DETAIL::DirectDataObject(format));
    DropSourceImpl source;
    source.addRef();
    pw::DragImage shown;
    if (image && image->picture && image->picture->pixels())
        shown = makeDragImage(*image);
    uint32_t effect = 0;
    backend->dragDrop().doDragDrop(data.get(), &source, allowedEffects, effect,
                                   shown.image.isEmpty() ? nullptr : &shown);
    const int32_t finalEffect = source.cancelled ? kDragCancelled
                                : effect != 0    ? static_cast<int32_t>(effect)
                                                 : kDragNotDropped;
    source.release();
    return finishDrag(finalEffect);
}

} // namespace

// --- Drag start --------------------------------------------------------------------

int32_t DropSource::handleMouseEvent(int32_t code, intptr_t data)
{
    const auto* event = reinterpret_cast<const MouseEvent*>(data);
    if (code == kMouseButtonEvent && event) {
        tracking_ = false;
        if (event->button == 1 && event->action != 2 && event->action != 3 && enabled_ && mayStartDragAt(*event)) {
            pressX_ = event->x;
            pressY_ = event->y;
            pressTime_ = nowMilliseconds();
            tracking_ = true;
            return kTracking;
        }
        return kNotTracking;
    }
    if ((code == kMouseDragMoveEvent || code == kMouseMoveEvent) && tracking_ && event) {
        const int64_t dx = int64_t(event->x) - pressX_;
        const int64_t dy = int64_t(event->y) - pressY_;
        if (dx * dx + dy * dy <= 7)
            return kTracking;
        if (nowMilliseconds() - pressTime_ < dragDelay_)
            return kTracking;
        tracking_ = false;
        return kStartDrag;
    }
    if (code == kMouseLeaveEvent)
        tracking_ = false;
    return kNotTracking;
}

// --- The event record -----------------------------------------------------------------

bool DragDropData::hasFormat(uint16_t formatId) const
{
    return dataObject &&
           dataObject->queryGetData({formatId, nullptr, pw::DVASPECT_CONTENT, -1, pw::TYMED_HGLOBAL}) == pw::S_OK;
}

bool DragDropData::getData(ClipBoardFormat& format) const { return readDataObjectFormat(dataObject, format); }

bool DragDropData::hasInternalData(int32_t typeId) const { return getInternalData(typeId) != nullptr; }

InternalPayload* DragDropData::getInternalData(int32_t typeId) const
{
    InternalClipBoardFormat format;
    if (!readDataObjectFormat(dataObject, format) || !format.payload())
        return nullptr;
    return format.payload()->typeId() == typeId ? format.payload() : nullptr;
}

void DragDropData::acceptDrop(EventTarget* target, uint32_t allowedEffects)
{
    const uint32_t left = offeredEffects & allowedEffects & ~pw::DROPEFFECT_SCROLL;
    uint32_t chosen = left;
    if (std::popcount(left) > 1) {
        const uint32_t modifiers = static_cast<uint32_t>(keyState);
        const bool shift = modifiers & uint32_t(KeyCode::ModShift);
        const bool control = modifiers & uint32_t(KeyCode::ModCtrl);
        if ((left & pw::DROPEFFECT_LINK) && ((shift && control) || modifiers == uint32_t(KeyCode::ModAlt)))
            chosen = pw::DROPEFFECT_LINK;
        else if (control && (left & pw::DROPEFFECT_COPY))
            chosen = pw::DROPEFFECT_COPY;
        else if (left & pw::DROPEFFECT_MOVE)
            chosen = pw::DROPEFFECT_MOVE;
        else
            chosen = pw::DROPEFFECT_COPY;
    }
    effect = chosen | (effect & pw::DROPEFFECT_SCROLL);
    if (chosen != 0)
        acceptingTarget = target;
}

void DragDropData::addListener(EventTarget* control)
{
    if (std::find(listeners.begin(), listeners.end(), control) == listeners.end())
        listeners.push_back(control);
    effect |= pw::DROPEFFECT_SCROLL;
}

// --- Drag runs ----------------------------------------------------------------------

bool startDrag(const ClipBoardFormat& format, uint32_t allowedEffects, const DragImage* image)
{
    return runDrag(nullptr, format, allowedEffects, image);
}

bool startInternalDrag(InternalPayload* payload, uint32_t allowedEffects, WindowBase* sourceWindow,
                       const DragImage* image)
{
    return startDragWithOrigin(nullptr, payload, allowedEffects, sourceWindow, image);
}

bool startDragWithOrigin(EventTarget* origin, InternalPayload* payload, uint32_t allowedEffects,
                         WindowBase* sourceWindow, const DragImage* image)
{
    return runDrag(origin, InternalClipBoardFormat(payload, sourceWindow), allowedEffects, image);
}

bool startDragWithOrigin(EventTarget* origin, const ClipBoardFormat& format, uint32_t allowedEffects,
                         const DragImage* image)
{
    return runDrag(origin, format, allowedEffects, image);
}

void forgetDropTarget(EventTarget* target)
{
    DragState& state = dragState();
    if (state.target == target) {
        state.target = nullptr;
        state.effect = 0;
    }
    // A control that dies while it listens, or while its drag runs, must not
    // be told of the drag any more.
    std::erase(state.listeners, target);
    if (state.origin == target)
        state.origin = nullptr;
}

bool deliverDragEvent(EventTarget& window, int32_t code, DragDropData& record)
{
    const bool accepted = window.send(code, reinterpret_cast<intptr_t>(&record));
    sendToListeners(code, reinterpret_cast<intptr_t>(&record));
    return accepted;
}

EventTarget* rememberedDropTarget() noexcept { return dragState().target; }

uint32_t rememberedDropEffect() noexcept { return dragState().effect; }

const std::vector<EventTarget*>& dragListeners() noexcept { return dragState().listeners; }

// --- Drop targets ---------------------------------------------------------------------

namespace DETAIL {

DropTargetImpl::DropTargetImpl(DropTargetHost& host) : host_(host)
{
    if (pw::Backend* backend = windowPlatform())
        registered_ = pw::succeeded(backend->dragDrop().registerDragDrop(host.dropTargetHandle(), this));
}

void DropTargetImpl::revoke()
{
    if (!registered_)
        return;
    registered_ = false;
    if (pw::Backend* backend = windowPlatform())
        backend->dragDrop().revokeDragDrop(host_.dropTargetHandle());
}

pw::HRESULT DropTargetImpl::queryInterface(pw::InterfaceId id, void** out)
{
    return pw::answerInterface(static_cast<pw::DropTarget*>(this), pw::InterfaceId::DropTarget, id, out);
}

void DropTargetImpl::fillPoint(DragDropData& record, pw::ScreenPoint point) const
{
    if (pw::Backend* backend = windowPlatform())
        backend->dragDrop().screenToClient(host_.dropTargetHandle(), point);
    record.x = point.x;
    record.y = point.y;
}

uint32_t DropTargetImpl::enterOrOver(uint32_t keyState, pw::ScreenPoint point, uint32_t offered)
{
    DragDropData record;
    fillPoint(record, point);
    record.keyState = modifiersOf(keyState);
    record.dataObject = current_.get();
    record.offeredEffects = offered;
    EventTarget* previous = takeRememberedTarget();

    // An internal drag is offered only to the window it started in and to
    // the windows that window owns: the editor windows beside the main
    // window take the browser's files as the same editors inside it do.
    bool deliver = true;
    InternalClipBoardFormat internal;
    if (readDataObjectFormat(current_.get(), internal) && internal.sourceWindow()) {
        const pw::WindowHandle source = internal.sourceWindow()->getHandle();
        const pw::WindowHandle here = host_.dropTargetHandle();
        pw::Backend* backend = windowPlatform();
        deliver = here == source ||
                  (source != pw::kNoWindow && backend && backend->windows().getParent(here) == source);
    }

    const bool accepted = deliver && deliverDragEvent(host_.dropEventTarget(), kDragOverEvent, record);
    DragState& state = dragState();
    // A form accepts without naming a target (forms are no event targets):
    // its drop comes back the way the drag came, through the window.
    EventTarget* acceptedBy = record.acceptingTarget;
    if (accepted && !acceptedBy && (record.effect & ~pw::DROPEFFECT_SCROLL) != 0)
        acceptedBy = &host_.dropEventTarget();
    if (accepted && acceptedBy) {
        state.target = acceptedBy;
        state.effect = record.effect & ~pw::DROPEFFECT_SCROLL;
    }
    // The target the pointer left is told so, whether or not another one
    // took its place.
    if (previous && previous != state.target) {
        DragDropData zeroed;
        previous->send(kDragLeaveEvent, reinterpret_cast<intptr_t>(&zeroed));
    }
    for (EventTarget* listener : record.listeners) {
        auto at = std::lower_bound(state.listeners.begin(), state.listeners.end(), listener);
        if (at == state.listeners.end() || *at != listener)
            state.listeners.insert(at, listener);
    }
    return accepted ? record.effect : pw::DROPEFFECT_NONE;
}

pw::HRESULT DropTargetImpl::dragEnter(pw::DataObject* data, uint32_t keyState, pw::ScreenPoint point,
                                      uint32_t& effect)
{
    current_ = pw::ComPtr<pw::DataObject>(data);
    effect = enterOrOver(keyState, point, effect);
    return pw::S_OK;
}

pw::HRESULT DropTargetImpl::dragOver(uint32_t keyState, pw::ScreenPoint point, uint32_t& effect)
{
    effect = enterOrOver(keyState, point, effect);
    return pw::S_OK;
}

pw::HRESULT DropTargetImpl::dragLeave()
{
    current_ = {};
    sendLeave(takeRememberedTarget());
    return pw::S_OK;
}

pw::HRESULT DropTargetImpl::drop(pw::DataObject* data, uint32_t keyState, pw::ScreenPoint point, uint32_t& effect)
{
    current_ = {};
    const pw::ComPtr<pw::DataObject> dropped(data);
    DragDropData record;
    fillPoint(record, point);
    record.keyState = modifiersOf(keyState);
    record.dataObject = dropped.get();
    // A target may accept once more when the drop comes (the mapping editor
    // does): it chooses among what the drag offers, else its acceptance
    // would clear the effect and the source would hear of a refused drop
    // although the drop was taken.
    record.offeredEffects = effect;

    // The drop goes to the target that accepted the last move, with the
    // effect it chose; then the target and the listeners hear the drag end.
    DragState& state = dragState();
    const uint32_t remembered = state.effect;
    EventTarget* target = takeRememberedTarget();
    if (target && remembered != 0) {
        record.effect = remembered;
        target->send(kDropEvent, reinterpret_cast<intptr_t>(&record));
        sendToListeners(kDropEvent, reinterpret_cast<intptr_t>(&record));
    }
    sendLeave(target);
    state.listeners.clear();
    // Whatever the drop events set in motion may have named a new target.
    if (EventTarget* late = takeRememberedTarget())
        sendLeave(late);
    effect = record.effect;
    return pw::S_OK;
}

} // namespace DETAIL

} // namespace QV::UIA
