#pragma once
// LruCache: a small least-recently-used map. A hit moves the entry to the
// front; an insertion beyond the limit drops entries from the back. The
// limit may change; 0 keeps nothing. One thread at a time.

#include <cstddef>
#include <list>
#include <utility>

namespace QV::DB {

template <class Key, class Value>
class LruCache {
public:
    explicit LruCache(std::size_t limit) : limit_(limit) {}

    // The entry, moved to the front; null when absent.
    Value* find(const Key& key)
    {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == key) {
                entries_.splice(entries_.begin(), entries_, it);
                return &entries_.front().second;
            }
        }
        return nullptr;
    }
    // Stores at the front (replacing an entry of the same key), then trims.
    void put(const Key& key, Value value)
    {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == key) {
                entries_.erase(it);
                break;
            }
        }
        entries_.emplace_front(key, std::move(value));
        trim();
    }
    void setLimit(std::size_t limit)
    {
        limit_ = limit;
        trim();
    }
    std::size_t limit() const { return limit_; }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    // Every entry, front first, for in-place updates.
    std::list<std::pair<Key, Value>>& entries() { return entries_; }

private:
    void trim()
    {
        while (entries_.size() > limit_)
            entries_.pop_back();
    }

    std::list<std::pair<Key, Value>> entries_;
    std::size_t limit_;
};

} // namespace QV::DB
