#pragma once
// Deletion that waits for the running dispatch: a control removed or a
// form deleted from inside its own event handler, listener or timer tick
// must not be freed while that call is still on the stack.
//
// Every entry into the toolkit's event delivery (a form manager's events
// and ticks, a form's events and timers, a control's listeners) holds a
// DispatchScope. While any is held, removed controls and dropped forms are
// retired instead of freed; they are freed when the outermost scope ends.
//
// Threads: GUI thread.

#include <memory>

namespace QV::QGL {

class Control;
class Form;

namespace DETAIL {

class DispatchScope {
public:
    DispatchScope() noexcept;
    // The outermost scope frees what was retired meanwhile (and what
    // freeing that retired in turn).
    ~DispatchScope();
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;
};

// True while a scope is held.
bool isDispatching() noexcept;
// Frees the object now when no dispatch runs, else when the outermost
// scope ends. Null is ignored.
void retire(std::unique_ptr<Control> control);
void retire(std::unique_ptr<Form> form);

} // namespace DETAIL
} // namespace QV::QGL
