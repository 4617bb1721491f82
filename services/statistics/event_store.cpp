#include "services/statistics/event_store.h"

#include "services/statistics/statistics_json.h"
#include "services/statistics/statistics_names.h"
#include "varave/gp/text_encoding.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qv::tovk {

// --- Event -------------------------------------------------------------------

Event::Event(const std::string& name, bool keep)
    : data(Value::Map{{names::event, Value(name)}, {names::properties, Value(Value::Map{})}}),
      keepWhenUndelivered(keep)
{
}

const std::string& Event::name() const
{
    return data.asMap().at(names::event).asText();
}

Value& Event::property(const std::string& name)
{
    return data.asMap().at(names::properties).asMap()[name];
}

bool Event::hasProperty(const std::string& name) const
{
    return properties().count(name) != 0;
}

const Value::Map& Event::properties() const
{
    return data.asMap().at(names::properties).asMap();
}

// --- Properties and queue ----------------------------------------------------

void EventStore::setProperty(const std::string& name, const Value& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    providers_.erase(name);
    staticProperties_[name] = value;
}

void EventStore::registerProvider(const std::string& name, PropertyProvider provider)
{
    std::lock_guard<std::mutex> lock(mutex_);
    staticProperties_.erase(name);
    providers_[name] = std::move(provider);
}

QueuedEvent EventStore::merged(const Event& event, void* context, EventCallback callback, bool sendWhenOff) const
{
    Event merged = event;
    for (const auto& [name, value] : staticProperties_)
        if (!merged.hasProperty(name))
            merged.property(name) = value;
    for (const auto& [name, provider] : providers_)
        if (!merged.hasProperty(name))
            merged.property(name) = provider ? provider(context) : Value();
    QueuedEvent entry{toJson(merged.data), merged.keepWhenUndelivered, std::move(callback), sendWhenOff};
    setJsonProperty(entry.json, names::wasCached, Value(uint64_t{0}));
    return entry;
}

bool EventStore::enqueue(const Event& event, void* context, EventCallback callback, bool sendWhenOff,
                         const std::function<bool()>& admit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (admit && !admit())
        return false;
    queue_.push_back(merged(event, context, std::move(callback), sendWhenOff));
    return true;
}

std::vector<QueuedEvent> EventStore::switchOff(const Event& optOut, const std::function<void()>& switchOff)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (switchOff)
        switchOff();
    std::vector<QueuedEvent> dropped = takeAllButSentWhenOff();
    queue_.push_back(merged(optOut, nullptr, {}, true));
    return dropped;
}

void EventStore::requeue(const web::json::value& event, bool sendWhenOff)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(QueuedEvent{event, true, {}, sendWhenOff});
}

std::vector<QueuedEvent> EventStore::takeBatch(size_t maximum)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t count = std::min(maximum, queue_.size());
    std::vector<QueuedEvent> batch(std::make_move_iterator(queue_.begin()),
                                   std::make_move_iterator(queue_.begin() + static_cast<std::ptrdiff_t>(count)));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    return batch;
}

size_t EventStore::queueLength() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

std::vector<QueuedEvent> EventStore::takeAllButSentWhenOff()
{
    std::vector<QueuedEvent> kept;
    std::vector<QueuedEvent> dropped;
    for (QueuedEvent& entry : queue_)
        (entry.sendWhenOff ? kept : dropped).push_back(std::move(entry));
    queue_ = std::move(kept);
    return dropped;
}

std::vector<QueuedEvent> EventStore::dropUnlessSentWhenOff()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return takeAllButSentWhenOff();
}

// --- Offline cache -------------------------------------------------------------

void EventStore::setOfflineCache(const std::u16string& path, uint64_t limit, const std::string& sessionKeyName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    cachePath_ = path;
    cacheLimit_ = limit;
    sessionKeyName_ = sessionKeyName;
}

std::string EventStore::cacheFile() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (cachePath_.empty() || cacheLimit_ == 0)
        return {};
    return QV::GP::toUTF8String(cachePath_);
}

std::vector<web::json::value> parseCachedEvents(const std::string& text)
{
    std::vector<web::json::value> events;
    std::error_code error;
    web::json::value root = web::json::value::parse(text, error);
    if (error || !root.is_array())
        return events;
    for (const web::json::value& element : root.as_array()) {
        // A file that is not made of events is not ours to pick from.
        if (!element.is_object())
            return {};
        if (!isValidJsonEvent(element))
            continue;
        events.push_back(element);
        setJsonProperty(events.back(), names::wasCached, Value(uint64_t{1}));
    }
    return events;
}

void EventStore::loadOfflineCache()
{
    const std::string file = cacheFile();
    if (file.empty())
        return;
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error || !std::filesystem::is_regular_file(status))
        return;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaxOfflineCacheBytes)
        return;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in)
        return;
    for (const web::json::value& event : parseCachedEvents(text.str()))
        requeue(event);
}

void trimCachedEvents(std::vector<web::json::value>& events, uint64_t limit, const std::string& sessionKeyName)
{
    if (events.size() <= limit)
        return;
    size_t dropped = events.size() - static_cast<size_t>(limit);
    const int32_t session = intJsonProperty(events[dropped - 1], sessionKeyName);
    if (session != 0)
        while (dropped < events.size() && intJsonProperty(events[dropped], sessionKeyName) == session)
            ++dropped;
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(dropped));
}

std::vector<web::json::value> EventStore::takeKeptEvents()
{
    std::vector<QueuedEvent> queue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue.swap(queue_);
    }
    std::vector<web::json::value> kept;
    for (QueuedEvent& entry : queue)
        if (entry.keepWhenUndelivered)
            kept.push_back(std::move(entry.json));
    return kept;
}

void EventStore::writeOfflineCache()
{
    const std::string file = cacheFile();
    if (file.empty())
        return;
    std::vector<web::json::value> events = takeKeptEvents();
    uint64_t limit = 0;
    std::string sessionKey;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        limit = cacheLimit_;
        sessionKey = sessionKeyName_;
    }
    trimCachedEvents(events, limit, sessionKey);
    const std::filesystem::path path(file);
    if (!path.has_parent_path() || !path.has_filename())
        return;
    web::json::value array = web::json::value::array(events.size());
    for (size_t i = 0; i < events.size(); ++i)
        array[i] = std::move(events[i]);
    // Written beside the file and renamed over it, so that a crash while
    // writing keeps the previous cache whole.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << jsonText(array);
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error)
        std::filesystem::remove(temporary, error);
}

void EventStore::deleteOfflineCache()
{
    const std::string file = cacheFile();
    if (file.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

} // namespace qv::tovk
