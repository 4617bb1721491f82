#pragma once
// Windows with drop targets whose controls record what they hear, for the
// drag-and-drop tests on both back ends.

#include "window_test_support.h"

#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"

#include "platform/headless/headless_backend.h"

#include <string>
#include <utility>
#include <vector>

namespace uia_test {

// Logs "<name> <code>" for every drag event and keeps the final effects of
// 1304.
class Recorder : public QV::UIA::EventTarget {
public:
    explicit Recorder(std::string name) : name_(std::move(name)) {}
    bool handleEvent(int32_t code, intptr_t data) override
    {
        if (code < QV::UIA::kDragOverEvent || code > QV::UIA::kDragFinishedEvent)
            return false;
        log.push_back(name_ + " " + std::to_string(code));
        if (code == QV::UIA::kDragFinishedEvent)
            finished.push_back(*reinterpret_cast<const int32_t*>(data));
        return true;
    }
    std::vector<std::string> log;
    std::vector<int32_t> finished;

private:
    std::string name_;
};

class Payload : public QV::UIA::InternalPayload {
public:
    Payload(int32_t type, int32_t value) : InternalPayload(type), value(value) {}
    int32_t value;
};

// A control that accepts drags with its effects, may register a listener,
// and reads what is dropped.
class AcceptingControl : public Recorder {
public:
    AcceptingControl() : Recorder("target") {}
    bool handleEvent(int32_t code, intptr_t data) override
    {
        Recorder::handleEvent(code, data);
        auto& record = *reinterpret_cast<QV::UIA::DragDropData*>(data);
        if (code == QV::UIA::kDragOverEvent) {
            if (listener)
                record.addListener(listener);
            if (acceptEffects)
                record.acceptDrop(this, acceptEffects);
            return record.acceptingTarget == this;
        }
        if (code == QV::UIA::kDropEvent) {
            // As the mapping editor does: it accepts once more on the drop.
            if (acceptAgainOnDrop)
                record.acceptDrop(this, acceptEffects);
            lastPoint = {record.x, record.y};
            dropEffect = record.effect;
            QV::UIA::FileListClipBoardFormat files;
            droppedFiles.clear();
            if (record.getData(files)) {
                for (const auto& file : files.files())
                    droppedFiles.push_back(file.fullPath());
            }
            QV::UIA::TextClipBoardFormat text;
            droppedText = record.getData(text) ? text.getText() : "";
            auto* payload = static_cast<Payload*>(record.getInternalData(internalType));
            payloadValue = payload ? payload->value : -1;
        }
        return true;
    }
    uint32_t acceptEffects = 3;
    bool acceptAgainOnDrop = false;
    QV::UIA::EventTarget* listener = nullptr;
    int32_t internalType = -1;
    std::pair<int32_t, int32_t> lastPoint{-1, -1};
    uint32_t dropEffect = 0;
    std::vector<std::string> droppedFiles;
    std::string droppedText;
    int32_t payloadValue = -1;
};


// A window (native window, window object, drop target) whose control is
// its own drop event target. Opened once the layer runs, closed before it
// stops.
class DropWindow : public QV::UIA::DropTargetHost {
public:
    // `owner`: the window this one belongs to (none: a window of its own).
    void open(pw::Backend& backend, pw::WindowHandle owner = pw::kNoWindow)
    {
        pw::WindowCreation creation;
        creation.parent = owner;
        creation.proc = [](pw::WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
        window.attachNativeWindow(backend.windows().createWindow(creation));
        dropTarget = std::make_unique<QV::UIA::DETAIL::DropTargetImpl>(*this);
    }
    void close()
    {
        if (dropTarget)
            dropTarget->revoke();
        QV::UIA::forgetDropTarget(&target);
        window.close();
    }
    pw::WindowHandle dropTargetHandle() const override { return window.getHandle(); }
    QV::UIA::EventTarget& dropEventTarget() override { return target; }

    QV::UIA::WindowBase window;
    AcceptingControl target;
    std::unique_ptr<QV::UIA::DETAIL::DropTargetImpl> dropTarget;
};

// Window A covers (10, 10)-(110, 110) of the screen, window B
// (200, 0)-(300, 100).
class DragDropTest : public WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        windowA.open(backend);
        windowB.open(backend);
        backend.headlessDragDrop().setWindowRect(windowA.window.getHandle(), {10, 10, 110, 110});
        backend.headlessDragDrop().setWindowRect(windowB.window.getHandle(), {200, 0, 300, 100});
    }
    void script(std::vector<platform::headless::DragInput> inputs)
    {
        backend.headlessDragDrop().script(std::move(inputs));
    }
    static platform::headless::DragInput move(int32_t x, int32_t y, uint32_t keys = pw::MK_LBUTTON)
    {
        return {platform::headless::DragInput::Kind::Move, {x, y}, keys};
    }
    static platform::headless::DragInput escape() { return {platform::headless::DragInput::Kind::Escape, {}, 0}; }
    static platform::headless::DragInput release() { return {platform::headless::DragInput::Kind::Release, {}, 0}; }

    void TearDown() override
    {
        windowA.close();
        windowB.close();
        WindowLayerTest::TearDown();
    }

    DropWindow windowA;
    DropWindow windowB;
};

} // namespace uia_test
