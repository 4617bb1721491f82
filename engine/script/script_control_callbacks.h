#pragma once
// ScriptControlCallbacks: where a compilation leaves the ui_control callback
// of a control, so that the control's events run it. The control records
// own the slot; a failed compilation clears every slot, since the callbacks
// it named are deleted with the rest of the tree.
//
// Threads: the thread that compiles or resets the script slot.

#include <cstdint>

class MPrsCallback;

class ScriptControlCallbacks {
public:
    virtual ~ScriptControlCallbacks() = default;
    // Makes `callback` the one the control of variable index
    // `controlIndex` runs, replacing an earlier one.
    virtual void setControlCallback(int32_t controlIndex, MPrsCallback* callback) noexcept = 0;
    // Forgets the callbacks of every control.
    virtual void clearControlCallbacks() noexcept = 0;
};
