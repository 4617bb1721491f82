#pragma once
// The usage-statistics client: events with named properties, collected in a
// queue and sent in batches to the statistics service by a thread of its
// own, unless the user has switched transfers off. The functions here are
// the whole of what the program calls; they report no errors (registry,
// network, parse and file failures leave the previous state).
//
// Threads: the start, the stop and the transfer switch run on the GUI
// thread; tracking and the property functions may be called from any
// thread.

#include "varave/gp/statistics_property_value.h"
#include "varave/gp/version_number.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qv::tovk {

using Value = StatisticsPropertyValue;

// Computes a property when an event is tracked, from the context pointer
// given to the tracking call (every caller here passes null). Runs under the
// event store's lock: it must not call back into the client.
using PropertyProvider = std::function<Value(void* context)>;

// Called once after the event's batch was posted: (delivered, response body
// or failure message).
using EventCallback = std::function<void(bool delivered, const std::string& response)>;

// One event: data = {"event": name, "properties": {...}}.
class Event {
public:
    Event(const std::string& name, bool keepWhenUndelivered);

    const std::string& name() const;
    // The property of that name, created as a default value when missing.
    Value& property(const std::string& name);
    bool hasProperty(const std::string& name) const;
    const Value::Map& properties() const;

    Value data;
    // An undelivered event goes back into the queue and may be written to the
    // offline cache.
    bool keepWhenUndelivered = true;
};

// "Application start" with "Abnormal termination" 1 when the previous
// session did not end cleanly, else 0.
Event makeApplicationStartEvent();
Event makeApplicationEndEvent();
Event makeOptOutEvent();

// --- The client ------------------------------------------------------------

void setStatisticsProperty(const std::string& name, const Value& value);
void registerStatisticsPropertyProvider(const std::string& name, PropertyProvider provider);
// The offline cache file (UTF-16 path) and its limit of events; an empty
// path or a limit of 0 keeps no cache.
void setStatisticsOfflineCache(const std::u16string& path, uint64_t limit);
void setSendStartEventOnInit(bool send);
void setSendEndEventOnShutdown(bool send);

// Flavour codes: 0 "Productive", 1 "Beta", 2 "Test", 3 "Demo".
void startStatisticsClient(const std::string& applicationName, const qv::commons::VersionNumber& version,
                           int32_t flavour, bool withSystemInformation);
// The start without the settings and the session marker (startStatisticsClient
// calls it).
void initStatistics(const qv::commons::VersionNumber& version, int32_t flavour, bool withSystemInformation);

// Queues the event (dropped when transfers are off).
void trackStatisticsEvent(const Event& event, void* context);
// Queues the event and waits at most the time-out for its batch to be
// delivered, which also sends every event queued before it. False at once
// when transfers are off, and after a time-out or a failed post. Without a
// configuration server (configurationServer() empty) nothing is fetched or
// sent: the events are kept and the flush answers false at once.
bool flushStatistics(const Event& event, void* context, uint32_t timeoutMs);
// Tracks "Application end" (unless switched off), cancels outstanding
// requests after a 50 ms grace, stops the sender and writes the waiting
// events to the offline cache.
void shutdownStatistics();

// Transfers are allowed unless the user switched them off. Switching them
// off queues one "Opt out" event, the only one sent from then on: the queue
// is emptied and the offline cache deleted.
bool isStatisticsTransferAllowed();
void setStatisticsTransferAllowed(bool allowed);

} // namespace qv::tovk
