#pragma once
// The status bar, the bottom line of the main window (form resource 49):
// the engine's latest status message, or with the preference
// "memoryUsageDebug" on the system's memory figures on every update tick,
// and at its right end the resize grip that resizes the window's content
// by dragging.
//
// Threads: GUI thread.

#include "app/main_panels.h"

#include "ui/mainwindow/main_window_engine_ops.h"

#include "ui/toolkit/label_control.h"

#include <cstdint>

class StatusBar : public StatusBarPanel {
public:
    static constexpr int32_t kTextLabel = 1;
    static constexpr int32_t kGrip = 2;

    // The grip (control class "ResizeHelper"): a left press (a double click
    // too) captures the mouse and keeps the offset between the content's
    // size and the pointer; while captured, a move asks for pointer + offset
    // as the new content size; any other button event ends the drag.
    class ResizeControl : public QV::QGL::LabelControl {
    public:
        static const char* className() noexcept { return "ResizeHelper"; }
        static QV::QGL::Control* create();
        void setOwner(StatusBar* owner) noexcept { owner_ = owner; }
        StatusBar* owner() const noexcept { return owner_; }
        int32_t offsetX() const noexcept { return offsetX_; }
        int32_t offsetY() const noexcept { return offsetY_; }
        bool handleEvent(int32_t code, intptr_t data) override;

    private:
        int32_t offsetX_ = 0;
        int32_t offsetY_ = 0;
        StatusBar* owner_ = nullptr;
    };

    StatusBar();
    void buildForm() override;
    bool handleEvent(int32_t code, intptr_t data) override;

    // The engine operations (null: the real ones over the bound engine).
    void setEngineOps(MainWindowEngineOps* ops) noexcept { ops_ = ops ? ops : &engineOps_; }
    QV::QGL::LabelControl* textLabel() const noexcept { return text_; }
    ResizeControl* grip() const noexcept { return grip_; }

private:
    EngineMainWindowOps engineOps_;
    MainWindowEngineOps* ops_ = &engineOps_;
    QV::QGL::LabelControl* text_ = nullptr;
    ResizeControl* grip_ = nullptr;
};
