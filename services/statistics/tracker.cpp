/*
 * Ties the event store, the HTTP requests and the sender thread together in one Tracker, and
 * offers free functions that work on a single shared instance. An event goes into the store, the
 * worker is notified, and the worker posts it in batches. The worker is started when the
 * configuration download ends, so without a download events only gather in the store. The stored
 * transfer choice decides whether events are accepted and whether the offline cache is read,
 * written or deleted. Start, init and shutdown must run in that order, because the start event
 * needs the session marker and the settings.
 */
#include "services/statistics/tracker.h"

#include "services/statistics/statistics_clock.h"
#include "services/statistics/statistics_configuration.h"
#include "services/statistics/statistics_names.h"
#include "services/statistics/statistics_settings.h"
#include "services/statistics/system_info.h"

#include <memory>
#include <mutex>
#include <sstream>

namespace qv::tovk {

namespace {

// Guards the marker pointer, which start and shutdown replace while a start event may be reading
// it.
std::mutex gMarkerMutex;
std::unique_ptr<SessionMarker> gSessionMarker;

bool previousSessionAborted()
{
    std::lock_guard<std::mutex> lock(gMarkerMutex);
    // Without a marker, as when transfers are off, the answer is false.
    return gSessionMarker && gSessionMarker->previousSessionAborted();
}

} // namespace

Event makeApplicationStartEvent()
{
    Event event(names::applicationStart, true);
    // Sent as the number 1 or 0. The marker must already be set, or the event reports 0.
    event.property(names::abnormalTermination) = Value(int64_t{previousSessionAborted() ? 1 : 0});
    return event;
}

Event makeApplicationEndEvent()
{
    return Event(names::applicationEnd, true);
}

Event makeOptOutEvent()
{
    return Event(names::optOut, true);
}

// --- Tracker -------------------------------------------------------------------

Tracker::Tracker() : worker(store, requestContext) {}

Tracker::~Tracker()
{
    // The configuration download would start the sender: it goes first.
    requestContext.cancelAll(0);
    worker.stop(0);
}

// Built on first use; C++ makes this initialization thread-safe.
Tracker& tracker()
{
    static Tracker instance;
    return instance;
}

bool Tracker::trackEvent(const Event& event, void* context, EventCallback callback, bool sendWhenOff)
{
    // The choice is read under the store's lock, so that no event is queued
    // behind a switch-off.
    if (!store.enqueue(event, context, std::move(callback), sendWhenOff,
                       sendWhenOff ? std::function<bool()>{} : std::function<bool()>(isStatisticsTransferAllowed)))
        return false;
    worker.notify();
    return true;
}

// Runs when the download ends, well or badly. After a failure the sender starts with the
// configuration already stored.
void onConfigurationDownloaded(Tracker& tracker, bool success, const std::string& body)
{
    if (success) {
        Configuration downloaded;
        // Emptied so that a body without a URL does not pass off the initial value of a new
        // Configuration as a downloaded one.
        downloaded.serviceUrl.clear();
        std::istringstream in(body);
        parseStatisticsConfig(in, downloaded);
        storeConfigurationIfNewer(downloaded);
    }
    tracker.worker.start();
}

void Tracker::downloadConfiguration()
{
    requestContext.get(configurationServer() + kConfigurationPath,
                       [this](bool success, const std::string& body) { onConfigurationDownloaded(*this, success, body); });
}

void Tracker::init(const qv::commons::VersionNumber& version, int32_t flavour, bool withSystemInformation)
{
    // Set before the provider below is registered, since that subtracts it from the current time.
    startTicks.store(statisticsClock().now());
    // With transfers off nothing is read, fetched or sent: the cached events
    // are deleted unread.
    const bool allowed = isStatisticsTransferAllowed();
    if (allowed)
        store.loadOfflineCache();
    else
        store.deleteOfflineCache();
    // Must come before the start event: properties are merged when an event is queued, so a later
    // call would leave that event without them.
    if (withSystemInformation) {
        setSystemInfoProperties(store, version, flavour, gatherSystemInfoFacts());
        store.registerProvider(names::timeSinceStart, [this](void*) {
            // Worked out anew for each event and cut to whole seconds: 2.9 seconds after the start
            // gives 2.
            return Value((statisticsClock().now() - startTicks.load()) / kTicksPerSecond);
        });
    }
    if (sendStartEventOnInit.load())
        trackEvent(makeApplicationStartEvent(), nullptr, {});
    // Done before the download, whose end starts the sender.
    if (flavour == 1 || flavour == 2)
        chooseSecondProjectToken(true);
    offline.store(configurationServer().empty());
    if (allowed && !offline.load())
        downloadConfiguration();
}

// Returns true only if the event was delivered within the timeout. Refusal, a failed post and a
// timeout all give false.
bool Tracker::flush(const Event& event, void* context, uint32_t timeoutMs)
{
    // No sender runs to deliver it: the event is kept for the offline cache
    // and nobody waits for it.
    if (offline.load()) {
        trackEvent(event, context, {});
        return false;
    }
    // Shared with the callback, so that a delivery reported after the timeout still finds a live
    // result.
    auto result = std::make_shared<AsyncHttpResult>();
    if (!trackEvent(event, context, AsyncHttpResult::completion(result)))
        return false;
    // Widened to 64 bits before multiplying, as the product in ticks may not fit in 32.
    return result->wait(int64_t{timeoutMs} * kTicksPerMillisecond).first;
}

// The end event is queued first, so it can still be sent in the grace period or reach the cache
// with the other leftovers.
void Tracker::shutdown()
{
    if (sendEndEventOnShutdown.load())
        trackEvent(makeApplicationEndEvent(), nullptr, {});
    // One deadline serves both waits, so together they share a single grace period.
    const int64_t deadline = statisticsClock().now() + kShutdownGraceTicks;
    requestContext.cancelAll(deadline);
    worker.stop(deadline);
    if (isStatisticsTransferAllowed()) {
        // Written after the worker has stopped, so that the sender no longer takes events out of
        // the store.
        store.writeOfflineCache();
    } else {
        store.takeKeptEvents();
        store.deleteOfflineCache();
    }
}

void Tracker::switchTransfersOff()
{
    // The new state is stored by switchOff() itself, to fit with trackEvent() reading it under the
    // store's lock. The dropped events' callbacks run here, on the caller's thread, after
    // switchOff() has returned.
    for (QueuedEvent& dropped : store.switchOff(makeOptOutEvent(), [] { storeTransferState(kTransferOff); }))
        if (dropped.callback)
            dropped.callback(false, "Transfer not allowed");
    store.deleteOfflineCache();
    // Wakes the sender for the opt-out event, the one event still to go out.
    worker.notify();
}

// --- Facade ----------------------------------------------------------------------

void setStatisticsProperty(const std::string& name, const Value& value)
{
    tracker().store.setProperty(name, value);
}

void registerStatisticsPropertyProvider(const std::string& name, PropertyProvider provider)
{
    tracker().store.registerProvider(name, std::move(provider));
}

void setStatisticsOfflineCache(const std::u16string& path, uint64_t limit)
{
    tracker().store.setOfflineCache(path, limit, names::sessionId);
}

void setSendStartEventOnInit(bool send)
{
    tracker().sendStartEventOnInit.store(send);
}

void setSendEndEventOnShutdown(bool send)
{
    tracker().sendEndEventOnShutdown.store(send);
}

void startStatisticsClient(const std::string& applicationName, const qv::commons::VersionNumber& version,
                           int32_t flavour, bool withSystemInformation)
{
    // Comes first, because the transfer choice and the marker below depend on the application's
    // settings.
    setStatisticsSettings(applicationName);
    {
        // The marker is stored only for a session whose events may be sent:
        // with transfers off nothing of the session is stored.
        auto marker = isStatisticsTransferAllowed() ? std::make_unique<SessionMarker>(applicationName) : nullptr;
        std::lock_guard<std::mutex> lock(gMarkerMutex);
        // The old marker ends up in the local variable, which is declared before the lock and so
        // destroyed after the mutex is released.
        gSessionMarker.swap(marker);
    }
    initStatistics(version, flavour, withSystemInformation);
}

void initStatistics(const qv::commons::VersionNumber& version, int32_t flavour, bool withSystemInformation)
{
    tracker().init(version, flavour, withSystemInformation);
}

void trackStatisticsEvent(const Event& event, void* context)
{
    tracker().trackEvent(event, context, {});
}

bool flushStatistics(const Event& event, void* context, uint32_t timeoutMs)
{
    return tracker().flush(event, context, timeoutMs);
}

void shutdownStatistics()
{
    tracker().shutdown();
    {
        std::lock_guard<std::mutex> lock(gMarkerMutex);
        gSessionMarker.reset();
    }
    // Comes last: shutdown() still reads the transfer choice to decide what happens to the cache.
    resetStatisticsSettings();
}

bool isStatisticsTransferAllowed()
{
    // Any state other than off counts as allowed, so the user has to switch transfers off
    // explicitly.
    return readTransferState() != kTransferOff;
}

void setStatisticsTransferAllowed(bool allowed)
{
    // Only the change from allowed to off drops events and queues an opt-out. Switching off twice
    // sends one opt-out, as the second call merely stores the state again.
    if (!allowed && isStatisticsTransferAllowed())
        tracker().switchTransfersOff();
    else
        storeTransferState(allowed ? kTransferOn : kTransferOff);
}

} // namespace qv::tovk
