#include "streaming_engine.h"

#include "background_loader.h"
#include "stream_region.h"
#include "stream_request_execute.h"

#include "varave/gp/clock.h"

#include <atomic>

namespace {

std::atomic<double>& urgency() noexcept
{
    static std::atomic<double> value{0.0};
    return value;
}

void flushAllStreamRequests() { runPendingStreamRequests(nullptr); }

} // namespace

double diskUrgency() noexcept { return urgency().load(std::memory_order_relaxed); }

void raiseDiskUrgency(double value) noexcept
{
    std::atomic<double>& u = urgency();
    double seen = u.load(std::memory_order_relaxed);
    while (value > seen && !u.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

void setDiskUrgency(double value) noexcept { urgency().store(value, std::memory_order_relaxed); }

namespace {

std::atomic<bool>& streamOverload() noexcept
{
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace

void raiseStreamOverload() noexcept { streamOverload().store(true, std::memory_order_relaxed); }

bool takeStreamOverload() noexcept { return streamOverload().exchange(false, std::memory_order_relaxed); }

void wakeStreamingThread() noexcept { BStreamingEngine::instance().wake(); }

BStreamingEngine& BStreamingEngine::instance() noexcept
{
    static BStreamingEngine* engine = new BStreamingEngine; // outlives static teardown: render threads may wake it
    return *engine;
}

bool BStreamingEngine::startStreamingThread() noexcept
{
    if (event_.isCreated() || !event_.create())
        return false;
    if (!streamRequestLock().isCreated() && !createStreamRequestLock()) {
        event_.close();
        return false;
    }
    stopCount.store(0);
    if (!startThread("Disk", 1)) {
        event_.close();
        return false;
    }
    // Requests queued while no thread ran are served at the first wake.
    event_.set();
    return true;
}

void BStreamingEngine::stopStreamingThread() noexcept
{
    if (!handle.hasHandle())
        return;
    stopCount.fetch_add(1);
    event_.set();
    handle.join();
    handle.close();
    event_.close();
}

int32_t BStreamingEngine::nextWaitMilliseconds() noexcept { return diskUrgency() > kPollUrgency ? 1 : -1; }

bool BStreamingEngine::serviceWake() noexcept
{
    // Only this thread lowers the value; a raise by the executor in between
    // is kept because the exchange fails and is retried on the new value.
    std::atomic<double>& u = urgency();
    double seen = u.load(std::memory_order_relaxed);
    while (!u.compare_exchange_weak(seen, seen * kUrgencyDecay, std::memory_order_relaxed)) {
    }
    if (stopCount.load() > 0)
        return false;
    serveStreamRequests();
    return true;
}

void BStreamingEngine::run()
{
    // The wait goes through the engine clock, so that tests can drive it.
    do {
        const int32_t ms = nextWaitMilliseconds();
        currentClock().waitFor(event_, ms < 0 ? -1 : int64_t(ms) * 1000);
    } while (serviceWake());
}

void registerStreamingServices(bool install) noexcept
{
    setEngineService(BEngineServiceKind::disk, install ? &BStreamingEngine::instance() : nullptr);
    setEngineService(BEngineServiceKind::bgLoading, install ? &BBackgroundLoader::instance() : nullptr);
    setStreamRequestFlush(install ? &flushAllStreamRequests : nullptr);
    setStreamRequestExecutor(install ? &diskStreamRequestExecutor() : nullptr);
}
