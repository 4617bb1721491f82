// The GUI thread's hot paths: a posted message through the headless queue
// to its window, a command posted to an event target through the hidden
// event window, one timer pass over N nodes, and an accelerator lookup that
// falls back from the keypad code to the main-keyboard one.
#include "ui/window/accelerator_manager.h"
#include "ui/window/async_event_window.h"
#include "ui/window/timer_manager.h"
#include "ui/window/window_layer.h"
#include "ui/window/window_platform.h"

#include "platform/headless/headless_backend.h"
#include "varave/gp/async_events.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

namespace pw = platform::window;

// Shared by the whole program and not reset between runs, so it only grows. Passing it to
// DoNotOptimize keeps the handler's work observable.
int64_t g_dispatched = 0;

intptr_t countingProc(pw::WindowHandle, uint32_t, uintptr_t, intptr_t)
{
    ++g_dispatched;
    return 0;
}

// One message is in flight at a time: each pass posts it, takes it out and dispatches it, so the
// queue never builds up and the time is that of a full round trip.
void BM_PostedMessageToWindow(benchmark::State& state)
{
    platform::headless::HeadlessBackend backend;
    pw::WindowCreation creation;
    creation.proc = &countingProc;
    const pw::WindowHandle window = backend.windows().createWindow(creation);
    pw::MessageQueue& queue = backend.messages();
    pw::Message message;
    for (auto _ : state) {
        queue.postMessage(window, pw::WM_USER, 1, 2);
        queue.getMessage(message);
        queue.dispatchMessage(message);
    }
    benchmark::DoNotOptimize(g_dispatched);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostedMessageToWindow);

// Being an AsyncEventTarget gives it the targetId() that postCommand addresses, so the command
// carries an id instead of a pointer.
class Counter : public QV::UIA::AsyncEventTarget<QV::UIA::EventTarget> {
public:
    bool handleEvent(int32_t, intptr_t) override
    {
        ++count;
        return true;
    }
    int64_t count = 0;
};

void BM_CommandToTargetThroughTheEventWindow(benchmark::State& state)
{
    platform::headless::HeadlessBackend backend;
    // The platform is set before initialize and cleared after shutdown, while the local backend
    // still exists. Otherwise the library would be left holding a pointer to a destroyed object.
    QV::UIA::setWindowPlatform(&backend);
    QV::UIA::initialize(QV::UIA::kInterfaceVersion, QV::UIA::kBuildWord);
    Counter target;
    pw::MessageQueue& queue = backend.messages();
    pw::Message message;
    for (auto _ : state) {
        QV::UIA::postCommand(target.targetId(), 1);
        queue.getMessage(message);
        queue.dispatchMessage(message);
    }
    benchmark::DoNotOptimize(target.count);
    state.SetItemsProcessed(state.iterations());
    QV::UIA::shutdown();
    QV::UIA::setWindowPlatform(nullptr);
}
BENCHMARK(BM_CommandToTargetThroughTheEventWindow);

class Ticked : public QV::UIA::EventTarget {
public:
    bool handleEvent(int32_t, intptr_t) override
    {
        ++ticks;
        return true;
    }
    int64_t ticks = 0;
};

void BM_TimerPass(benchmark::State& state)
{
    QV::UIA::TimerManager manager(QV::UIA::kBaseTickMilliseconds, nullptr);
    // Sized once and never grown, because addJob is given the addresses of its elements. The
    // intervals cycle through 40, 80, 120 and 160 and the last argument through 0 to 2: target 5
    // gets 80 and 2.
    std::vector<Ticked> targets(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < targets.size(); ++i)
        manager.addJob(&targets[i], 40 * int32_t(1 + i % 4), int32_t(i % 3));
    for (auto _ : state)
        manager.runRound();
    // Counts the registered targets per pass, whether or not their handler ran in it.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimerPass)->Arg(8)->Arg(64)->Arg(512);

void BM_AcceleratorLookupWithKeypadFallback(benchmark::State& state)
{
    // The 52 letter entries only fill the table. The key looked up, 0x20800031, differs from the
    // stored 0x20000031 in the bit 0x00800000 alone, so a hit needs the fallback.
    QV::UIA::AcceleratorManagerImplMap table;
    for (uint32_t key = 'A'; key <= 'Z'; ++key) {
        table.set(0x20000000 | key, int32_t(key));
        table.set(0x30000000 | key, int32_t(key + 100));
    }
    table.set(0x20000031, 1);
    int64_t found = 0;
    for (auto _ : state)
        found += table.lookup(0x20800031);
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_AcceleratorLookupWithKeypadFallback);

} // namespace
