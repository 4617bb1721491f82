#include "ui/browser/model/broadcast.h"

#include <algorithm>

namespace BRWS {

namespace {

// Raises a worker's depth for one scope, also when a listener throws.
class DepthGuard {
public:
    explicit DepthGuard(Broadcast::Worker& worker) : worker_(worker) { ++worker_.depth; }
    ~DepthGuard() { --worker_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    Broadcast::Worker& worker_;
};

void compact(Broadcast::Worker& worker)
{
    if (worker.depth > 0 || !worker.compaction)
        return;
    worker.compaction = false;
    worker.listeners.remove(nullptr);
}

} // namespace

Broadcast::Broadcast() : worker_(std::make_shared<Worker>(this)) {}

Broadcast::~Broadcast()
{
    // A walk still running (this broadcaster destroyed from inside it)
    // stops at its next step.
    worker_->owner = nullptr;
    {
        // Everyone still subscribed hears it once; removals during these
        // calls only mark their entries, so the walk stays valid.
        DepthGuard guard(*worker_);
        for (auto it = worker_->listeners.begin(); it != worker_->listeners.end(); ++it)
            if (Listener* listener = *it)
                listener->changed(nullptr);
    }
    // Dropped without another call; a walk still running keeps the nodes
    // it stands on until it ends.
    if (worker_->depth > 0) {
        std::fill(worker_->listeners.begin(), worker_->listeners.end(), nullptr);
        worker_->compaction = true;
    } else {
        worker_->listeners.clear();
    }
}

void Broadcast::addListener(Listener* listener, bool notifyNow)
{
    if (!listener)
        return;
    worker_->listeners.push_back(listener);
    if (notifyNow)
        listener->changed(this);
}

void Broadcast::removeListener(Listener* listener)
{
    if (!listener)
        return;
    Worker& worker = *worker_;
    const auto found = std::find(worker.listeners.begin(), worker.listeners.end(), listener);
    if (found == worker.listeners.end())
        return;
    if (worker.depth <= 0) {
        worker.listeners.erase(found);
    } else {
        *found = nullptr;
        worker.compaction = true;
    }
}

void Broadcast::broadcast()
{
    // The walk keeps the list alive should a listener destroy this
    // broadcaster.
    const std::shared_ptr<Worker> worker = worker_;
    if (worker->depth >= 1)
        return;
    {
        DepthGuard guard(*worker);
        for (auto it = worker->listeners.begin(); it != worker->listeners.end() && worker->owner; ++it)
            if (Listener* listener = *it)
                listener->changed(worker->owner);
    }
    compact(*worker);
}

std::size_t Broadcast::listenerCount() const
{
    return static_cast<std::size_t>(std::count_if(worker_->listeners.begin(), worker_->listeners.end(),
                                                  [](const Listener* l) { return l != nullptr; }));
}

} // namespace BRWS
