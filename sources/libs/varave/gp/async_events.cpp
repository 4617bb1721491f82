#include "async_events.h"

#include "preallocated_atomic_stack.h"

#include "varave/gp/thread.h"

#include <atomic>
#include <mutex>

namespace QV::UIA {

namespace {

struct Slot {
    std::atomic<int32_t> id{0};
    std::atomic<EventTarget*> target{nullptr};
    std::atomic<bool> zeroPending{false};
};

struct Command {
    int32_t id = 0;
    int32_t code = 0;
};

struct Dispatcher {
    Dispatcher()
    {
        // Both stacks get the same fixed number of nodes: the output then
        // always has room for everything the input can hold, and neither
        // ever grows, so posting never reaches the heap.
        commands.input().grow(kMaxWaitingCommands);
        commands.output().grow(kMaxWaitingCommands);
    }

    Slot slots[kMaxAsyncTargets];
    // Registration and delivery; never taken by a post. Re-entrant, because
    // handlers register, unregister and pump from inside a delivery.
    std::recursive_mutex lock;
    int32_t lastId = 0;
    QV::GP::PreAllocatedAtomicQueue<Command> commands;
    std::atomic<bool> running{true};
    std::atomic<uint32_t> pumpThread{0};
    std::atomic<AsyncEventWakeup> wakeup{nullptr};
    // A post was taken while no wake-up was installed: a process starts
    // with posts accepted, and a driver's or a watcher's thread may post
    // before the GUI loop exists. The wake-up installed next answers for it.
    std::atomic<bool> unwoken{false};
};

Dispatcher& dispatcher()
{
    static Dispatcher instance;
    return instance;
}

Slot* findSlot(Dispatcher& d, int32_t id) noexcept
{
    if (id <= 0)
        return nullptr;
    for (Slot& slot : d.slots) {
        if (slot.id.load() == id)
            return &slot;
    }
    return nullptr;
}

bool deliver(Dispatcher& d, int32_t id, int32_t code)
{
    std::lock_guard lock(d.lock);
    Slot* slot = findSlot(d, id);
    EventTarget* target = slot ? slot->target.load() : nullptr;
    if (!target)
        return false;
    target->send(code, 0);
    return true;
}

uint32_t callingThreadId() noexcept
{
    QV::GP::ThreadHandle self;
    self.setToCurrentThread();
    return self.id();
}

} // namespace

int32_t registerAsyncTarget(EventTarget* target) noexcept
{
    Dispatcher& d = dispatcher();
    std::lock_guard lock(d.lock);
    for (Slot& slot : d.slots) {
        if (slot.id.load() != 0)
            continue;
        const int32_t id = ++d.lastId;
        slot.zeroPending.store(false);
        slot.target.store(target);
        slot.id.store(id);
        return id;
    }
    return 0;
}

void unregisterAsyncTarget(int32_t id) noexcept
{
    Dispatcher& d = dispatcher();
    std::lock_guard lock(d.lock);
    if (Slot* slot = findSlot(d, id)) {
        slot->id.store(0);
        slot->target.store(nullptr);
        slot->zeroPending.store(false);
    }
}

bool postCommand(int32_t targetId, int32_t code) noexcept
{
    Dispatcher& d = dispatcher();
    if (!d.running.load())
        return false;
    if (code == 0) {
        Slot* slot = findSlot(d, targetId);
        if (!slot)
            return false;
        slot->zeroPending.store(true);
    } else if (targetId <= 0 || !d.commands.push(Command{targetId, code})) {
        return false;
    }
    if (AsyncEventWakeup wakeup = d.wakeup.load()) {
        wakeup();
        return true;
    }
    // Marked before the wake-up is looked for again: either this thread sees
    // the one installed meanwhile, or the installer sees the mark; whichever
    // clears it wakes the loop.
    d.unwoken.store(true);
    if (AsyncEventWakeup late = d.wakeup.load(); late && d.unwoken.exchange(false))
        late();
    return true;
}

void postOrSendCommand(int32_t targetId, int32_t code, int32_t mode)
{
    const uint32_t gui = dispatcher().pumpThread.load();
    if (mode == 1 && gui != 0 && gui == callingThreadId())
        deliver(dispatcher(), targetId, code);
    else
        postCommand(targetId, code);
}

bool dispatchAsyncEvent(int32_t targetId, int32_t code) { return deliver(dispatcher(), targetId, code); }

int32_t pumpAsyncEvents()
{
    Dispatcher& d = dispatcher();
    d.pumpThread.store(callingThreadId());
    int32_t delivered = 0;
    Command command;
    while (d.running.load() && d.commands.tryPop(command)) {
        if (deliver(d, command.id, command.code))
            ++delivered;
    }
    for (Slot& slot : d.slots) {
        if (!d.running.load())
            break;
        if (slot.zeroPending.exchange(false) && deliver(d, slot.id.load(), 0))
            ++delivered;
    }
    return delivered;
}

void stopAsyncEvents() noexcept
{
    Dispatcher& d = dispatcher();
    d.running.store(false);
    Command dropped;
    while (d.commands.tryPop(dropped)) {
    }
    for (Slot& slot : d.slots)
        slot.zeroPending.store(false);
    d.unwoken.store(false);
}

void startAsyncEvents() noexcept { dispatcher().running.store(true); }

bool asyncEventsRunning() noexcept { return dispatcher().running.load(); }

uint32_t asyncEventThreadId() noexcept { return dispatcher().pumpThread.load(); }

void recordAsyncEventThread() noexcept { dispatcher().pumpThread.store(callingThreadId()); }

void forgetAsyncEventThread() noexcept { dispatcher().pumpThread.store(0); }

void setAsyncEventWakeup(AsyncEventWakeup wakeup) noexcept
{
    Dispatcher& d = dispatcher();
    d.wakeup.store(wakeup);
    // What was posted before there was a loop to wake waits for it: without
    // this, it would sleep through the loop's start until another post.
    if (wakeup && d.unwoken.exchange(false))
        wakeup();
}

} // namespace QV::UIA
