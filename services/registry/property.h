#pragma once
// A member of a product description whose value may differ by host target,
// product version and platform: a named list of entries, each a value under
// a PropertyCondition, in document order. Descriptions carry
// Property<std::string> "BinName", Property<std::uint32_t> "Visibility" and
// PlatformProperty "RegKey".
//
// XML form: one element per entry, named after the property, the condition
// as attributes and the value as text (an unsigned value in the unsigned
// number form below). Every occurrence becomes an entry, whatever system it
// is for; an element whose text does not read is skipped.
//
// JSON form: a member named after the property holding a plain value (one
// entry under the default condition), an object with condition members and
// "Value" (one entry), or an array of such objects. Reading takes only
// "platform", "os_max" and "os_min" of the condition; writing writes every
// condition member that differs from the default.
//
// The value for a query (target mask, product version) is that of the most
// specific entry that applies, the later one of two equally specific ones,
// or the caller's default when none applies.
//
// Values only; one thread at a time.

#include "services/registry/property_condition.h"
#include "services/support/json.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QV::Pelvar {

// The unsigned number form of property texts and plug-in ids: "0x" and
// hexadecimal digits, or decimal digits; the whole text, no blanks, no sign,
// the prefix in lower case only, the value within 32 bits. Nothing otherwise.
std::optional<std::uint32_t> unsignedNumberText(std::string_view text);

template <class T>
struct PropertyEntry {
    PropertyCondition condition;
    T value {};
};

template <class T>
class Property {
public:
    using Entry = PropertyEntry<T>;

    // No entries; the tag is the name with invalid UTF-8 left out.
    explicit Property(std::string name);
    Property(const Property&) = default;
    Property& operator=(const Property&) = default;
    virtual ~Property();

    // The member of that name. False when it is missing or of no readable
    // kind (an object whose "Value" does not read included); true for an
    // array, also when no element gave an entry. Entries are appended.
    virtual bool readJson(const JSON::Object& object);
    // The child elements of the description's element named by the tag.
    // False when there is none; true otherwise, also when no element gave an
    // entry. Entries are appended.
    virtual bool readXml(const XML::XmlNode& element);

    // Nothing for no entries.
    void writeJson(JSON::Object& parent) const;
    // One child element of the parent per entry; nothing for no entries.
    void writeXml(const XML::XmlNode& parent) const;

    const std::string& name() const { return name_; }
    const std::string& tag() const { return tag_; }
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>& entries() { return entries_; }
    void append(const PropertyCondition& condition, T value) { entries_.push_back({ condition, std::move(value) }); }
    void clear() { entries_.clear(); }

    // The entry at the index; past the end, one shared entry of the default
    // condition and value, read-only.
    const Entry& entry(std::size_t index) const;
    // Whether the entry at the index applies to the query (false past the end).
    bool entryApplies(std::size_t index, TargetMask targets, const VersionNumber& version) const;
    // Whether any entry applies to the query.
    bool anyApplies(TargetMask targets, const VersionNumber& version) const;
    // The value of the most specific applying entry, the later on a tie;
    // `fallback` when none applies.
    T valueFor(TargetMask targets, const VersionNumber& version, const T& fallback) const;

private:
    std::string name_;
    std::string tag_;
    std::vector<Entry> entries_;
};

// The string property that resolves a value for this system once it is read
// (the registry key): after a successful read, when an entry applies to
// target 1 ("Standalone") at version zero, the resolved text becomes the
// value for that query, with the previous resolved text as the fallback, and
// the property counts as resolved. Otherwise both stay as they were.
class PlatformProperty : public Property<std::string> {
public:
    PlatformProperty(std::string name, std::string defaultText);

    bool readJson(const JSON::Object& object) override;
    bool readXml(const XML::XmlNode& element) override;

    bool isResolved() const { return resolved_; }
    const std::string& resolvedText() const { return resolvedText_; }
    // Sets the text and marks the property resolved (the registry-key rule
    // of the readers).
    void setResolved(std::string text);
    // Sets the text and leaves the flag.
    void setResolvedText(std::string text) { resolvedText_ = std::move(text); }
    void clearResolution(std::string defaultText);

private:
    void resolve();

    bool resolved_ = false;
    std::string resolvedText_;
};

extern template class Property<std::uint32_t>;
extern template class Property<std::string>;

} // namespace QV::Pelvar
