#pragma once

// An asynchronous event target that runs one method of its owner on the GUI
// thread each time a command is posted to it: how a driver hears, from a
// thread of its own or a library's, news it must act on where its device
// list may change.

#include "varave/gp/async_events.h"

#include <cstdint>

namespace QV::QSA {

template <class Owner, void (Owner::*method)()>
class GuiThreadCall final : public QV::UIA::AsyncEventTarget<> {
public:
    explicit GuiThreadCall(Owner& owner) noexcept
        : owner(owner)
    {
    }
    bool handleEvent(int32_t, intptr_t) override
    {
        (owner.*method)();
        return true;
    }

private:
    Owner& owner;
};

} // namespace QV::QSA
