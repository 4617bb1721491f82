#pragma once
// An ordered list of (key, value text) pairs in which items describe
// themselves. Appending never replaces, so a key may occur twice; a lookup
// takes the first entry with the key, comparing bytes exactly.

#include <string>
#include <utility>
#include <vector>

namespace QV::SOUND {

class DescriptionList {
public:
    using Entry = std::pair<std::string, std::string>;

    void append(std::string key, std::string value)
    {
        entries_.emplace_back(std::move(key), std::move(value));
    }
    // The value of the first entry with the key; null when there is none.
    const std::string* find(const std::string& key) const
    {
        for (const Entry& entry : entries_) {
            if (entry.first == key)
                return &entry.second;
        }
        return nullptr;
    }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

} // namespace QV::SOUND
