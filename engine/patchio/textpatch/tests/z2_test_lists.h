#pragma once
// Entry lists built in a test: the texts live as long as the list.

#include "engine/serialisation/engine_helpers.h"

#include <deque>
#include <initializer_list>
#include <string>
#include <utility>

namespace z2test {

class EntryList {
public:
    EntryList(std::initializer_list<std::pair<const char*, const char*>> entries, int32_t code = 0)
    {
        list.code = code;
        for (const auto& [key, value] : entries)
            add(key, value);
    }
    EntryList& add(std::string key, std::string value)
    {
        texts_.push_back(std::move(key));
        const char* k = texts_.back().c_str();
        texts_.push_back(std::move(value));
        list.entries.push_back({k, texts_.back().c_str()});
        return *this;
    }
    // A heap copy for the builder, which takes ownership of what it gets.
    TextPatchAttributeList* release() const { return new TextPatchAttributeList(list); }
    operator const TextPatchAttributeList&() const { return list; }

    TextPatchAttributeList list;

private:
    std::deque<std::string> texts_;
};

} // namespace z2test
