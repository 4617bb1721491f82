#include "engine/base/gui_calls.h"

#include "engine/base/message_box.h"
#include "engine/memory/pool_mem.h"
#include "varave/gp/message_box.h"

#include <atomic>
#include <new>
#include <thread>
#include <utility>

int32_t ClosureQueue::runAll()
{
    if (running_.exchange(true))
        return 0;
    struct Leave {
        std::atomic<bool>& running;
        ~Leave() { running.store(false); }
    } leave{running_};

    int32_t ran = 0;
    std::function<void()> closure;
    while (tryPop(closure)) {
        // An empty closure has nothing to run; it must not end the run and
        // strand the closures behind it.
        if (!closure)
            continue;
        auto current = std::move(closure);
        closure = nullptr;
        current();
        ++ran;
    }
    return ran;
}

InvokeInGuiThread::InvokeInGuiThread()
{
    queue_.input().grow(kPresetNodes);
    queue_.output().grow(kPresetNodes);
    queue_.input().setGrowthPolicy(QV::GP::PreAllocatedGrowth::doubleNodes);
    queue_.output().setGrowthPolicy(QV::GP::PreAllocatedGrowth::doubleNodes);
}

InvokeInGuiThread::~InvokeInGuiThread() = default;

bool InvokeInGuiThread::post(const std::function<void()>& closure)
{
    const bool queued = queue_.push(closure);
    QV::UIA::postCommand(targetId(), kRunClosures);
    return queued;
}

bool InvokeInGuiThread::post(std::function<void()>&& closure) noexcept
{
    const bool queued = queue_.push(std::move(closure));
    QV::UIA::postCommand(targetId(), kRunClosures);
    return queued;
}

bool InvokeInGuiThread::handleEvent(int32_t code, intptr_t)
{
    if (code == kRunClosures)
        queue_.runAll();
    return true;
}

namespace {
std::atomic<InvokeInGuiThread*> g_guiThreadQueue{nullptr};
// Posters in flight. Stopping takes the queue away first and then waits for
// this to reach zero before deleting it, so a worker or a pool that loaded the
// queue a moment earlier never posts into freed memory. All of it is
// sequentially consistent: either a poster sees no queue, or the stop sees
// the poster.
std::atomic<int> g_postersInFlight{0};

template <typename Post>
bool postToQueue(Post&& post) noexcept
{
    g_postersInFlight.fetch_add(1);
    InvokeInGuiThread* queue = g_guiThreadQueue.load();
    const bool posted = queue != nullptr && post(*queue);
    g_postersInFlight.fetch_sub(1);
    return posted;
}

// GUI thread. The pools post each kind of warning once; it may come again
// only after the user has seen this box.
void showPoolWarning(PoolWarning warning)
{
    BMessageBox().showNow(poolWarningText(warning), QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok,
                          QV::GP::MessageBoxResult::noDefault);
    rearmPoolWarnings();
}

// The pools' poster while the queue runs. It runs on the allocating thread,
// the audio thread included, so it only queues: the closure captures one
// enumerator and fits std::function's own storage, and the queue's preset
// nodes take it without the heap.
void postPoolWarning(PoolWarning warning) noexcept
{
    // A warning that could not be queued would otherwise keep its kind
    // silent for good.
    if (!postToQueue([warning](InvokeInGuiThread& queue) {
            return queue.post(std::function<void()>([warning] { showPoolWarning(warning); }));
        }))
        rearmPoolWarnings();
}
} // namespace

bool startGuiThreadQueue()
{
    if (g_guiThreadQueue.load())
        return true;
    auto* queue = new (std::nothrow) InvokeInGuiThread();
    if (!queue)
        return false;
    InvokeInGuiThread* expected = nullptr;
    if (!g_guiThreadQueue.compare_exchange_strong(expected, queue)) {
        delete queue; // another start won; its queue serves
        return true;
    }
    setPoolWarningPoster(postPoolWarning);
    return true;
}

void stopGuiThreadQueue()
{
    // The pools fall back to their own poster before the queue goes.
    setPoolWarningPoster(nullptr);
    InvokeInGuiThread* queue = g_guiThreadQueue.exchange(nullptr);
    while (g_postersInFlight.load() != 0)
        std::this_thread::yield();
    delete queue;
}

InvokeInGuiThread* guiThreadQueue() noexcept { return g_guiThreadQueue.load(); }

bool onGuiThread() noexcept
{
    const InvokeInGuiThread* queue = g_guiThreadQueue.load();
    return queue && queue->onOwnerThread();
}

bool invokeInGuiThread(std::function<void()> closure) noexcept
{
    return postToQueue([&closure](InvokeInGuiThread& queue) { return queue.post(std::move(closure)); });
}
