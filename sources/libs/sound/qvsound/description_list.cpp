/*
 * Collects key and text pairs in the order they are appended and looks them up by a linear search.
 * The typed append methods turn their value into text and end in append, which takes over the
 * strings. The free functions build on find or write out an identity.
 */
#include "sound/qvsound/description_list.h"

#include "varave/gp/string_utils.h"

#include <locale>
#include <sstream>

namespace QV::SOUND {

namespace {

template <class T> std::string classicText(T value)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a "." even when the program's global locale uses
    // a comma.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

} // namespace

void DescriptionList::append(std::string key, std::string value)
{
    entries_.emplace_back(std::move(key), std::move(value));
}

void DescriptionList::appendUInt32(std::string key, uint32_t value)
{
    append(std::move(key), std::to_string(value));
}

void DescriptionList::appendInt32(std::string key, int32_t value)
{
    append(std::move(key), std::to_string(value));
}

void DescriptionList::appendUInt64(std::string key, uint64_t value)
{
    append(std::move(key), std::to_string(value));
}

void DescriptionList::appendFloat(std::string key, float value)
{
    append(std::move(key), classicText(value));
}

void DescriptionList::appendBool(std::string key, bool value)
{
    append(std::move(key), value ? "1" : "0");
}

void DescriptionList::appendNone(std::string key)
{
    append(std::move(key), std::string());
}

const std::string* DescriptionList::find(const std::string& key) const
{
    for (const Entry& entry : entries_) {
        // The returned pointer refers into the vector, so a later append may invalidate it.
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

bool findText(const DescriptionList& list, const std::string& key, std::string& text)
{
    const std::string* found = list.find(key);
    if (!found)
        return false;
    text = *found;
    return true;
}

bool findUInt32(const DescriptionList& list, const std::string& key, uint32_t& value)
{
    const std::string* found = list.find(key);
    if (!found)
        return false;
    // The parse result is not passed on: true means the key exists, not that its text was a
    // number.
    GP::parseUInt32(*found, value);
    return true;
}

std::string identityText(const Uuid& uuid)
{
    std::string text
        = std::to_string(uuid.data1) + " " + std::to_string(uuid.data2) + " " + std::to_string(uuid.data3);
    // to_string promotes the byte to int, so 65 becomes "65" and not the letter "A".
    for (uint8_t byte : uuid.data4)
        text += " " + std::to_string(byte);
    return text;
}

} // namespace QV::SOUND
