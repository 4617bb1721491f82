#include "engine/base/gui_calls.h"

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
}

bool startGuiThreadQueue()
{
    if (g_guiThreadQueue.load())
        return true;
    auto* queue = new (std::nothrow) InvokeInGuiThread();
    g_guiThreadQueue.store(queue);
    return queue != nullptr;
}

void stopGuiThreadQueue() { delete g_guiThreadQueue.exchange(nullptr); }

InvokeInGuiThread* guiThreadQueue() noexcept { return g_guiThreadQueue.load(); }

bool invokeInGuiThread(std::function<void()> closure) noexcept
{
    InvokeInGuiThread* queue = g_guiThreadQueue.load();
    return queue && queue->post(std::move(closure));
}
