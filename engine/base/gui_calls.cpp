#include "engine/base/gui_calls.h"

#include "engine/base/message_box.h"
#include "engine/base/pool_mem.h"
#include "varave/gp/message_box.h"

#include <new>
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
    InvokeInGuiThread* queue = g_guiThreadQueue.load();
    // A warning that could not be queued would otherwise keep its kind
    // silent for good.
    if (!queue || !queue->post(std::function<void()>([warning] { showPoolWarning(warning); })))
        rearmPoolWarnings();
}
} // namespace

bool startGuiThreadQueue()
{
    if (g_guiThreadQueue.load())
        return true;
    auto* queue = new (std::nothrow) InvokeInGuiThread();
    g_guiThreadQueue.store(queue);
    if (queue)
        setPoolWarningPoster(postPoolWarning);
    return queue != nullptr;
}

void stopGuiThreadQueue()
{
    // The pools fall back to their own poster before the queue goes.
    setPoolWarningPoster(nullptr);
    delete g_guiThreadQueue.exchange(nullptr);
}

InvokeInGuiThread* guiThreadQueue() noexcept { return g_guiThreadQueue.load(); }

bool invokeInGuiThread(std::function<void()> closure) noexcept
{
    InvokeInGuiThread* queue = g_guiThreadQueue.load();
    return queue && queue->post(std::move(closure));
}
