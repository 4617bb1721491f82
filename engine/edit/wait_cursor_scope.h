#pragma once
// The main window's wait cursor for a scope of engine work on the GUI
// thread (a destructive sample edit, a reload, peak blocks being built):
// shown at the start, the arrow back at the end, also when the scope is
// left by an exception. Nothing without a form manager or when not asked.

#include "engine/model/engine.h"
#include "engine/services/engine_gui.h"

class BWaitCursorScope {
public:
    explicit BWaitCursorScope(BEngine& engine, bool show = true) noexcept
        : manager_(show ? engine.formManager() : nullptr)
    {
        if (manager_)
            manager_->showWaitCursor(0);
    }
    ~BWaitCursorScope()
    {
        if (manager_)
            manager_->showArrowCursor(0);
    }
    BWaitCursorScope(const BWaitCursorScope&) = delete;
    BWaitCursorScope& operator=(const BWaitCursorScope&) = delete;

private:
    BFormManager* manager_;
};
