#pragma once
// The headless back end's screens, cursors, clipboard and drag run: all
// scripted by tests, nothing shown.
//
// - Screens: the monitors, desktop facts and foreground rectangle a test
//   sets (none at first).
// - Cursors: a distinct handle per shape; cursors made from images are
//   kept (image and hot spot) until destroyed.
// - Clipboard: one data object inside the process; flushing keeps it.
// - Drag and drop: windows get screen rectangles (setWindowRect); a drag
//   runs through scripted input (pointer moves with a key state, Escape, a
//   release). The target of the topmost registered window under the
//   pointer is told of it. When the script runs out the buttons are
//   released where the pointer is.
//
// Threads: GUI thread.

#include "platform/window/clipboard.h"
#include "platform/window/cursors.h"
#include "platform/window/drag_drop.h"
#include "platform/window/screen_info.h"

#include <deque>
#include <map>
#include <vector>

namespace platform::headless {

namespace pw = platform::window;

class HeadlessScreens final : public pw::ScreenInfo {
public:
    std::vector<pw::MonitorInfo> monitors() override { return monitors_; }
    pw::DesktopInfo desktop() override { return desktop_; }
    std::optional<QV::GP::Rect> foregroundWindowRect() override { return foreground_; }
    std::uint64_t foregroundWindowId() override { return foregroundId_; }

    void setMonitors(std::vector<pw::MonitorInfo> monitors) { monitors_ = std::move(monitors); }
    void setDesktop(const pw::DesktopInfo& desktop) { desktop_ = desktop; }
    void setForegroundWindowRect(std::optional<QV::GP::Rect> rect) { foreground_ = rect; }
    void setForegroundWindowId(std::uint64_t id) { foregroundId_ = id; }

private:
    std::vector<pw::MonitorInfo> monitors_;
    pw::DesktopInfo desktop_;
    std::optional<QV::GP::Rect> foreground_;
    std::uint64_t foregroundId_ = 0;
};

class HeadlessCursors final : public pw::CursorService {
public:
    // What a made cursor holds.
    struct MadeCursor {
        pw::ArgbImage image;
        int32_t hotSpotX = 0;
        int32_t hotSpotY = 0;
    };

    pw::CursorHandle loadCursor(pw::SystemCursor shape) override
    {
        return pw::CursorHandle(std::uintptr_t(shape) + 1);
    }
    // Handles from 0x1000 on, one per cursor made.
    pw::CursorHandle createCursor(const pw::ArgbImage& image, int32_t hotSpotX, int32_t hotSpotY) override;
    void destroyCursor(pw::CursorHandle cursor) override { made_.erase(std::uintptr_t(cursor)); }

    // The cursor made under that handle, or null (never made, or destroyed).
    const MadeCursor* madeCursor(pw::CursorHandle cursor) const;
    std::size_t madeCursorCount() const noexcept { return made_.size(); }

private:
    std::map<std::uintptr_t, MadeCursor> made_;
    std::uintptr_t next_ = 0x1000;
};

class HeadlessClipboard final : public pw::Clipboard {
public:
    pw::HRESULT setClipboard(pw::DataObject* object) override;
    pw::HRESULT getClipboard(pw::DataObject** object) override;
    pw::HRESULT flushClipboard() override { return pw::S_OK; }
    // What the clipboard holds (no reference for the caller).
    pw::DataObject* content() const noexcept { return content_.get(); }

private:
    pw::ComPtr<pw::DataObject> content_;
};

// One step of a scripted drag.
struct DragInput {
    enum class Kind { Move, Escape, Release };
    Kind kind = Kind::Move;
    pw::ScreenPoint point; // Move: where the pointer goes
    uint32_t keyState = pw::MK_LBUTTON; // Move: the keys and buttons held
};

class HeadlessDragDrop final : public pw::DragDrop {
public:
    ~HeadlessDragDrop() override;

    pw::HRESULT doDragDrop(pw::DataObject* data, pw::DropSource* source, uint32_t allowedEffects,
                           uint32_t& effect, const pw::DragImage* image) override;
    pw::HRESULT registerDragDrop(pw::WindowHandle window, pw::DropTarget* target) override;
    pw::HRESULT revokeDragDrop(pw::WindowHandle window) override;
    bool screenToClient(pw::WindowHandle window, pw::ScreenPoint& point) override;

    // Places a window on the screen (windows without a place cover nothing
    // and have their client origin at (0, 0)).
    void setWindowRect(pw::WindowHandle window, const QV::GP::Rect& rect) { rects_[window] = rect; }
    // The input the next drags consume, in order.
    void script(std::vector<DragInput> inputs) { inputs_.assign(inputs.begin(), inputs.end()); }
    std::size_t inputsLeft() const noexcept { return inputs_.size(); }
    // The image the last drag showed (empty without one).
    const pw::DragImage& lastImage() const noexcept { return lastImage_; }
    // How many targets are registered.
    std::size_t targetCount() const noexcept { return targets_.size(); }

private:
    pw::DropTarget* targetAt(pw::ScreenPoint point) const;

    std::map<pw::WindowHandle, pw::DropTarget*> targets_;
    std::vector<pw::WindowHandle> order_; // registration order; later ones lie on top
    std::map<pw::WindowHandle, QV::GP::Rect> rects_;
    std::deque<DragInput> inputs_;
    pw::DragImage lastImage_;
};

} // namespace platform::headless
