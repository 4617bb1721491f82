/*
 * Counts nested dispatches and keeps objects dropped meanwhile in one function-local static. An
 * inner scope only lowers the count; the outermost one frees both lists.
 */
#include "ui/toolkit/dispatch_scope.h"

#include "ui/toolkit/control.h"
#include "ui/toolkit/form.h"

#include <vector>

namespace QV::QGL::DETAIL {

namespace {

struct Retired {
    int32_t depth = 0;
    std::vector<std::unique_ptr<Control>> controls;
    std::vector<std::unique_ptr<Form>> forms;
};

Retired& retired() noexcept
{
    static Retired state;
    return state;
}

} // namespace

DispatchScope::DispatchScope() noexcept { ++retired().depth; }

DispatchScope::~DispatchScope()
{
    Retired& state = retired();
    if (state.depth > 1) {
        --state.depth;
        return;
    }
    // Still counted as dispatching while the retired objects go: a form's
    // destructor may retire more, which this loop then frees too.
    while (!state.controls.empty() || !state.forms.empty()) {
        // The lists are moved out because a destructor run by the clears may append to state; the
        // loop then takes another round.
        auto forms = std::move(state.forms);
        auto controls = std::move(state.controls);
        state.forms.clear();
        state.controls.clear();
        forms.clear();
        controls.clear();
    }
    --state.depth;
}

bool isDispatching() noexcept { return retired().depth > 0; }

// Outside a dispatch the control is not stored, so the parameter's own destructor frees it before
// the caller goes on.
void retire(std::unique_ptr<Control> control)
{
    if (control && isDispatching())
        retired().controls.push_back(std::move(control));
}

void retire(std::unique_ptr<Form> form)
{
    if (form && isDispatching())
        retired().forms.push_back(std::move(form));
}

} // namespace QV::QGL::DETAIL
