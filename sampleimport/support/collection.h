#pragma once
// CCollection: the library's small keyed list of texts. It holds two
// parallel lists, keys and values, in the order they were added; a key may
// occur more than once, and a lookup answers from the first equal key. The
// settings file, catalogue maps and the target model's named values all
// keep their texts in one.
//
// Threads: one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The text a lookup gives for a key that is not there. Callers compare
// against it: no stored value is ever taken for it by accident, since a
// lookup compares whole texts.
inline constexpr const char16_t* kNotThere = u"XKW##NOTTHERE##XKW";

class CCollection {
public:
    CCollection() = default;
    virtual ~CCollection() = default;

    // Appends `key` to the keys and `value` to the values (value first, as
    // every caller passes them). A key that is already there is added again.
    void Add(const std::u16string& value, const std::u16string& key);
    // The value of the first key equal to `key` (exact, case-sensitive), or
    // kNotThere when no key is equal.
    std::u16string Lookup(const std::u16string& key) const;
    // The same, into `result`.
    void Lookup(std::u16string& result, const std::u16string& key) const { result = Lookup(key); }
    // Number of (key, value) pairs.
    int32_t Count() const { return static_cast<int32_t>(keys.size()); }

private:
    // In the order added; keys[i] belongs to values[i].
    std::vector<std::u16string> keys;
    std::vector<std::u16string> values;
};

// The value of `key` in the collection into `value`, and whether the key is
// there: a missing key (or no collection) gives false and an empty value.
// Only the sentinel itself means missing: a stored value that merely starts
// like it, or is a part of it, is present.
bool CollectionGet(const CCollection* collection, const std::u16string& key, std::u16string& value);
inline bool FindInCollection(const CCollection* collection, const std::u16string& key, std::u16string& value)
{
    return CollectionGet(collection, key, value);
}

} // namespace morvex
