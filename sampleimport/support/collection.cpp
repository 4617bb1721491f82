/*
 * Appends pairs to two parallel lists and scans them from the front on lookup; CollectionGet turns
 * the sentinel for a missing key into a flag.
 */
#include "sampleimport/support/collection.h"

#include <utility>

namespace morvex {

void CCollection::Add(const std::u16string& value, const std::u16string& key)
{
    keys.push_back(key);
    values.push_back(value);
}

std::u16string CCollection::Lookup(const std::u16string& key) const
{
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key)
            return values[i];
    }
    return kNotThere;
}

bool CollectionGet(const CCollection* collection, const std::u16string& key, std::u16string& value)
{
    std::u16string found = collection != nullptr ? collection->Lookup(key) : std::u16string(kNotThere);
    if (found == kNotThere) {
        // A miss also clears what the caller's text held before.
        value.clear();
        return false;
    }
    value = std::move(found);
    return true;
}

} // namespace morvex
