/*
 * Implements the scripted cursors, clipboard and drag loop in memory. Drop targets live in a map
 * that owns one reference each, with a parallel list giving their stacking order; registering and
 * revoking must change both together. A drag consumes the scripted inputs one by one, asks the
 * source after each whether to go on, and only then tells the target under the pointer.
 */
#include "platform/headless/headless_services.h"

#include <algorithm>

namespace platform::headless {

pw::CursorHandle HeadlessCursors::createCursor(const pw::ArgbImage& image, int32_t hotSpotX, int32_t hotSpotY)
{
    if (image.isEmpty())
        return pw::kNoCursor;
    // Numbers are not reused, so the handle of a destroyed cursor never finds a later one.
    const std::uintptr_t handle = next_++;
    made_[handle] = MadeCursor{image, hotSpotX, hotSpotY};
    return pw::CursorHandle(handle);
}

const HeadlessCursors::MadeCursor* HeadlessCursors::madeCursor(pw::CursorHandle cursor) const
{
    const auto it = made_.find(std::uintptr_t(cursor));
    return it == made_.end() ? nullptr : &it->second;
}

pw::HRESULT HeadlessClipboard::setClipboard(pw::DataObject* object)
{
    // Setting null empties the clipboard, and getClipboard then fails.
    content_ = pw::ComPtr<pw::DataObject>(object);
    return pw::S_OK;
}

pw::HRESULT HeadlessClipboard::getClipboard(pw::DataObject** object)
{
    if (!object)
        return pw::E_POINTER;
    *object = nullptr;
    if (!content_)
        return pw::E_FAIL;
    // This reference belongs to the caller, who must release it.
    content_->addRef();
    *object = content_.get();
    return pw::S_OK;
}

HeadlessDragDrop::~HeadlessDragDrop()
{
    // Gives back the references taken at registration for windows that were not revoked.
    for (auto& [window, target] : targets_)
        target->release();
}

pw::HRESULT HeadlessDragDrop::registerDragDrop(pw::WindowHandle window, pw::DropTarget* target)
{
    // A window has one target at a time; a second registration is refused and the first stays.
    if (window == pw::kNoWindow || !target || targets_.count(window))
        return pw::E_INVALIDARG;
    target->addRef();
    targets_[window] = target;
    order_.push_back(window);
    return pw::S_OK;
}

pw::HRESULT HeadlessDragDrop::revokeDragDrop(pw::WindowHandle window)
{
    auto it = targets_.find(window);
    if (it == targets_.end())
        return pw::E_INVALIDARG;
    // Both entries go before the release, which may destroy the target, so no lookup can reach a
    // dead one.
    pw::DropTarget* target = it->second;
    targets_.erase(it);
    order_.erase(std::find(order_.begin(), order_.end(), window));
    target->release();
    return pw::S_OK;
}

bool HeadlessDragDrop::screenToClient(pw::WindowHandle window, pw::ScreenPoint& point)
{
    if (window == pw::kNoWindow)
        return false;
    // With a rectangle at left 100, top 50, the point (130, 70) becomes (30, 20).
    if (auto it = rects_.find(window); it != rects_.end()) {
        point.x -= it->second.left;
        point.y -= it->second.top;
    }
    return true;
}

pw::DropTarget* HeadlessDragDrop::targetAt(pw::ScreenPoint point) const
{
    for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
        auto rect = rects_.find(*it);
        if (rect == rects_.end())
            continue;
        const QV::GP::Rect& r = rect->second;
        // Right and bottom are exclusive: a window from 0 to 100 covers x = 99 but not 100, so
        // adjoining windows never both match.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return targets_.at(*it);
    }
    return nullptr;
}

pw::HRESULT HeadlessDragDrop::doDragDrop(pw::DataObject* data, pw::DropSource* source, uint32_t allowedEffects,
                                         uint32_t& effect, const pw::DragImage* image)
{
    effect = pw::DROPEFFECT_NONE;
    if (!data || !source)
        return pw::E_INVALIDARG;
    lastImage_ = image ? *image : pw::DragImage{};
    // The targets may go away while they are called; the one in charge is
    // held for as long as the pointer is over it.
    pw::ComPtr<pw::DropTarget> current;
    uint32_t answered = pw::DROPEFFECT_NONE;
    pw::ScreenPoint point;
    uint32_t keyState = pw::MK_LBUTTON;
    // Also forgets the last answer, so one target's acceptance cannot count for the next.
    auto leave = [&] {
        if (current)
            current->dragLeave();
        current = {};
        answered = pw::DROPEFFECT_NONE;
    };
    for (;;) {
        DragInput input;
        // An exhausted script yields a release on every further turn, so the source must answer it
        // with drop or cancel for the loop to end.
        if (inputs_.empty()) {
            input.kind = DragInput::Kind::Release;
        } else {
            input = inputs_.front();
            inputs_.pop_front();
        }
        bool escape = false;
        switch (input.kind) {
        case DragInput::Kind::Move:
            point = input.point;
            keyState = input.keyState;
            break;
        case DragInput::Kind::Escape:
            escape = true;
            break;
        case DragInput::Kind::Release:
            // Only the buttons are cleared; modifier keys from the last move still reach the
            // source and the drop.
            keyState &= ~(pw::MK_LBUTTON | pw::MK_RBUTTON | pw::MK_MBUTTON);
            break;
        }
        // The source decides first: if a move ends the drag, no target hears of its new point.
        const pw::HRESULT verdict = source->queryContinueDrag(escape, keyState);
        if (verdict == pw::DRAGDROP_S_CANCEL) {
            leave();
            return pw::DRAGDROP_S_CANCEL;
        }
        if (verdict == pw::DRAGDROP_S_DROP) {
            // A drop counts only over a target whose last answer was not none; otherwise the
            // target gets a leave and the caller a cancel.
            if (!current || answered == pw::DROPEFFECT_NONE) {
                leave();
                return pw::DRAGDROP_S_CANCEL;
            }
            uint32_t dropped = allowedEffects;
            // The local reference keeps the target alive during drop, even if it revokes its own
            // window there.
            const pw::ComPtr<pw::DropTarget> target = current;
            current = {};
            target->drop(data, keyState, point, dropped);
            effect = dropped & ~pw::DROPEFFECT_SCROLL;
            return pw::DRAGDROP_S_DROP;
        }
        pw::DropTarget* under = targetAt(point);
        uint32_t offered = allowedEffects;
        // Targets are compared, not windows, so moving between two windows that share one target
        // is a dragOver. A target revoked under the pointer is no longer found and gets its leave
        // here.
        if (under != current.get()) {
            leave();
            if (under) {
                current = pw::ComPtr<pw::DropTarget>(under);
                current->dragEnter(data, keyState, point, offered);
                answered = offered;
            }
        } else if (current) {
            current->dragOver(keyState, point, offered);
            answered = offered;
        }
        source->giveFeedback(answered);
    }
}

} // namespace platform::headless
