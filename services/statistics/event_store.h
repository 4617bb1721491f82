#pragma once
// The statistics client's event store: the properties added to every event
// when it is tracked (fixed values and providers), the queue of events
// waiting to be sent, and the offline cache file that keeps undelivered
// events from one run to the next. One mutex guards all of it.
// Internal to the client.

#include "services/statistics/statistics.h"

#include <cpprest/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qv::tovk {

struct QueuedEvent {
    web::json::value json; // properties merged
    bool keepWhenUndelivered = true;
    EventCallback callback;
    // The one event sent after the user switched transfers off ("Opt out").
    bool sendWhenOff = false;
};

// Files larger than this are not read.
inline constexpr uint64_t kMaxOfflineCacheBytes = 16u << 20;

class EventStore {
public:
    void setProperty(const std::string& name, const Value& value);
    void registerProvider(const std::string& name, PropertyProvider provider);

    // Merges the fixed properties and the providers' values into the event
    // (its own properties win), sets "Was cached" 0 and appends it. `admit`
    // (the transfer choice) is asked under the store's lock first; false
    // when it refuses.
    bool enqueue(const Event& event, void* context, EventCallback callback, bool sendWhenOff = false,
                 const std::function<bool()>& admit = {});
    // Appends a copy, kept, without callback.
    void requeue(const web::json::value& event, bool sendWhenOff = false);
    // The first `maximum` entries, in order.
    std::vector<QueuedEvent> takeBatch(size_t maximum);
    size_t queueLength() const;
    // Removes every entry but those sent when transfers are off; returns the
    // removed ones.
    std::vector<QueuedEvent> dropUnlessSentWhenOff();
    // Under the store's lock: runs `switchOff`, appends the event as the one
    // sent when transfers are off and removes every other entry, which it
    // returns. No event tracked meanwhile slips in behind the switch.
    std::vector<QueuedEvent> switchOff(const Event& optOut, const std::function<void()>& switchOff);

    void setOfflineCache(const std::u16string& path, uint64_t limit, const std::string& sessionKeyName);
    // Appends the cached events, marked "Was cached" 1.
    void loadOfflineCache();
    // Writes every kept event still queued (the oldest trimmed to the limit,
    // a session cut at the front dropped whole) and empties the queue.
    void writeOfflineCache();
    // Removes the cache file.
    void deleteOfflineCache();
    // The JSON of every kept entry in queue order; the queue is emptied and
    // the callbacks dropped uncalled.
    std::vector<web::json::value> takeKeptEvents();

private:
    // Both with the lock held.
    QueuedEvent merged(const Event& event, void* context, EventCallback callback, bool sendWhenOff) const;
    std::vector<QueuedEvent> takeAllButSentWhenOff();
    std::string cacheFile() const;

    mutable std::mutex mutex_;
    std::map<std::string, Value> staticProperties_;
    std::map<std::string, PropertyProvider> providers_;
    std::vector<QueuedEvent> queue_;
    std::u16string cachePath_;
    uint64_t cacheLimit_ = 0;
    std::string sessionKeyName_;
};

// The cache trim: drops the oldest events beyond the limit, and with them
// the rest of the session of the newest dropped one (by the session key;
// an event without one, or with 0, ends no session).
void trimCachedEvents(std::vector<web::json::value>& events, uint64_t limit, const std::string& sessionKeyName);
// The valid events of a cache file's text, each marked "Was cached" 1; none
// when the text is not a JSON array or holds an element that is not an
// object.
std::vector<web::json::value> parseCachedEvents(const std::string& text);

} // namespace qv::tovk
