#pragma once
// The products a description supersedes ("Supersession"): for a range of
// this product's versions, another product by UPID and the range of that
// product's versions.
//
// Entries are kept ordered and unique: by the superseding range (minimum,
// then maximum, part by part), then by the superseded UPID (its 16 bytes
// compared as unsigned values, the first differing byte deciding), then by
// the superseded range's minimum and maximum, part by part. An entry equal
// in all of these to a kept one is not added again.
//
// XML: an element "Supersession" with the superseding range's attributes and
// one child "UPID" per superseded product, with that product's range
// attributes and the UPID as text. JSON (read only): one object per element
// with the range members and "UPID", an array of objects with the range
// members and "UPID" (the text). A bad child stops the read with failure,
// keeping the entries added before it.
//
// Values only; no locks.

#include "services/registry/version_range.h"
#include "services/support/json.h"
#include "services/support/upid.h"
#include "varave/qvxml/qvxml.h"

#include <set>

namespace QV::Pelvar {

struct SupersessionEntry {
    VersionRange range;        // versions of this product that supersede
    qv::commons::UPID upid {}; // the superseded product
    VersionRange productRange; // versions of the superseded product
};

struct SupersessionOrder {
    bool operator()(const SupersessionEntry& a, const SupersessionEntry& b) const noexcept;
};

class SupportsSupersession {
public:
    using Entries = std::set<SupersessionEntry, SupersessionOrder>;

    const Entries& supersessions() const { return supersessions_; }
    // False when an equal entry is kept already.
    bool addSupersession(const SupersessionEntry& entry) { return supersessions_.insert(entry).second; }
    void clearSupersessions() { supersessions_.clear(); }

    // One "Supersession" element; false for another name, an invalid range
    // or a bad "UPID" child (a range that is invalid, a text that is no
    // UUID or the nil UUID).
    bool readSupersessionXml(const XML::XmlNode& element);
    // One element of the "Supersession" array; non-object "UPID" elements
    // are skipped.
    bool readSupersessionJson(const JSON::Object& object);
    // One "Supersession" element per superseding range under the parent,
    // in range order.
    void writeSupersessionXml(const XML::XmlNode& parent) const;

private:
    Entries supersessions_;
};

// The entry's "UPID" child of a "Supersession" element.
bool readSupersessionEntryXml(const XML::XmlNode& element, SupersessionEntry& entry);
void writeSupersessionEntryXml(const XML::XmlNode& parent, const SupersessionEntry& entry);

} // namespace QV::Pelvar
