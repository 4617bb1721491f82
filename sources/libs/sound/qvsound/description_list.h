#pragma once
// An ordered list of (key, value text) pairs in which items describe
// themselves. Appending never replaces, so a key may occur twice; a lookup
// takes the first entry with the key, comparing bytes exactly.
//
// Values become text as a classic-locale output stream prints them: decimal
// integers ("-" before negative ones), bools "1" and "0", floats in the
// stream's default form (at most six significant digits, trailing zeros
// dropped, exponent form for very small or large values: 0.5 gives "0.5",
// 127 gives "127").

#include "sound/qvsound/uuid.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QV::SOUND {

class DescriptionList {
public:
    using Entry = std::pair<std::string, std::string>;

    // A text value, unchanged.
    void append(std::string key, std::string value);
    void appendUInt32(std::string key, uint32_t value);
    void appendInt32(std::string key, int32_t value);
    void appendUInt64(std::string key, uint64_t value);
    void appendFloat(std::string key, float value);
    void appendBool(std::string key, bool value);
    // A key without a value: the empty text.
    void appendNone(std::string key);

    // The value of the first entry with the key; null when there is none.
    const std::string* find(const std::string& key) const;
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// True and the value of the first entry with the key copied into text;
// false, text unchanged, when there is none.
bool findText(const DescriptionList& list, const std::string& key, std::string& text);
// True whenever the key is found; value is written only when the text reads
// as an unsigned decimal number from its start.
bool findUInt32(const DescriptionList& list, const std::string& key, uint32_t& value);

// An identity as text: Data1, Data2 and Data3 in decimal, then each of the
// eight bytes, all separated by single blanks ("1 2 3 4 5 6 7 8 9 10 11").
std::string identityText(const Uuid& uuid);

} // namespace QV::SOUND
