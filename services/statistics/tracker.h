#pragma once
// The process-wide tracker behind the statistics functions: the request
// context, the event store and the sender thread, and what the start and
// the stop of the client do with them. Internal to the client.

#include "services/statistics/event_store.h"
#include "services/statistics/request_context.h"
#include "services/statistics/statistics.h"
#include "services/statistics/worker_thread.h"

#include <atomic>
#include <cstdint>

namespace qv::tovk {

// The grace the shutdown gives outstanding requests before cancelling them.
inline constexpr int64_t kShutdownGraceTicks = 500000; // 50 ms

class Tracker {
public:
    Tracker();
    ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // False (the event dropped, its callback never called) while transfers
    // are off; `sendWhenOff` marks the one event sent regardless.
    bool trackEvent(const Event& event, void* context, EventCallback callback, bool sendWhenOff = false);
    void init(const qv::commons::VersionNumber& version, int32_t flavour, bool withSystemInformation);
    bool flush(const Event& event, void* context, uint32_t timeoutMs);
    void shutdown();
    // Switches transfers off: queues "Opt out", drops every other queued
    // event and deletes the offline cache.
    void switchTransfersOff();

    RequestContext requestContext;
    EventStore store;
    WorkerThread worker;
    std::atomic<bool> sendStartEventOnInit{true};
    std::atomic<bool> sendEndEventOnShutdown{true};
    std::atomic<int64_t> startTicks{0};
    // Set by init when no configuration server is set: nothing is fetched,
    // the sender never starts, and the events wait in the offline cache.
    std::atomic<bool> offline{false};

private:
    void downloadConfiguration();
};

// Created on first use.
Tracker& tracker();

// Runs when the configuration download has finished: stores a newer
// configuration and starts the sender.
void onConfigurationDownloaded(Tracker& tracker, bool success, const std::string& body);

} // namespace qv::tovk
