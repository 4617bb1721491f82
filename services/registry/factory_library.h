#pragma once
// The factory libraries a product brings ("FactoryLibrary"): per range of
// the product's versions, one library with its own UPID, name, content
// directory and relevance.
//
// XML only (the JSON form carries none). An element "FactoryLibrary" with the
// range attributes comes in two forms:
// - full, with children: "UPID" (the last applicable one), "Name" (required,
//   not empty), "Directory" (optional; its "mode" "registry", in any letter
//   case, reads the directory from the registry and then needs a directory
//   text) and "Relevance" elements;
// - short: the element's text, trimmed, is the library's name.
// A later declaration for the same range replaces the earlier one.
//
// A library declared without a usable UPID gets one derived from its owner:
// a name-based (version 5, SHA-1) UUID under the owner's UPID of the text
// "<minimum>-<maximum>/<name>" (both bounds four-part), so that it is the
// same library at every start and distinct per name and range. A random
// (version 4) UUID is taken only while the owner's UPID is nil.
//
// Values only; no locks.

#include "services/registry/relevance.h"
#include "services/registry/version_range.h"
#include "services/support/upid.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace QV::Pelvar {

enum class FactoryDirectoryMode : std::int32_t {
    subdir = 0,
    registry = 1,
};

struct FactoryLibraryEntry {
    VersionRange range; // a copy of its key
    qv::commons::UPID upid {};
    std::string name;
    std::string directory;
    FactoryDirectoryMode directoryMode = FactoryDirectoryMode::subdir;
    Relevance relevance;
    bool full = false; // declared with child elements
};

// Another name of the same record, used by the product database's code.
using FactoryLibraryInfo = FactoryLibraryEntry;

// The name-based UUID of a library declared without one (see above).
qv::commons::UPID factoryLibraryUpid(const qv::commons::UPID& owner, const VersionRange& range,
                                     std::string_view name);

// The full form of one element; `owner` is the declaring product's UPID.
bool readFactoryLibraryEntryXml(const XML::XmlNode& element, const qv::commons::UPID& owner,
                                FactoryLibraryEntry& entry);
// The children of a library's element: "Name" and "Directory" and the
// relevance of a full entry, or the name as the element's text. The UPID is
// not written.
void writeFactoryLibraryEntryXml(const XML::XmlNode& element, const FactoryLibraryEntry& entry);

class SupportsFactoryLibrary {
public:
    using Libraries = std::map<VersionRange, FactoryLibraryEntry, VersionRangeLess>;

    const Libraries& factoryLibraries() const { return factoryLibraries_; }
    Libraries& factoryLibraries() { return factoryLibraries_; }

    // One "FactoryLibrary" element: false for another name, an invalid range,
    // a full form that does not read or a short form without a name.
    bool readFactoryLibraryXml(const XML::XmlNode& element, const qv::commons::UPID& owner);
    // One "FactoryLibrary" element per range under the parent, in range order.
    void writeFactoryLibrariesXml(const XML::XmlNode& parent) const;

    // The library of the first range that contains the version; a library
    // with an empty name when none does.
    const FactoryLibraryEntry& factoryLibraryFor(const VersionNumber& version) const;

private:
    Libraries factoryLibraries_;
};

} // namespace QV::Pelvar
