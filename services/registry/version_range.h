#pragma once
// A range of product or application versions and the part-by-part order the
// registry keys its maps with.
//
// A zero bound (all four parts 0) is open on that side; a range with both
// bounds zero covers every version. A range whose bounds are both set and
// whose maximum lies below its minimum is invalid: normalising it opens both
// bounds and reports it, and the element or member that carried it is not
// read.
//
// Ranges order by their minimum, then their maximum, each compared part by
// part (major, minor, patch, build). VersionNumber's own operator< treats a
// version without a build as equal to the same version with any build, which
// is no strict weak order; it must never key a map.
//
// Values only; no locks.

#include "services/support/json.h"
#include "varave/gp/version_number.h"
#include "varave/qvxml/qvxml.h"

#include <string>
#include <string_view>

namespace QV::Pelvar {

using qv::commons::VersionNumber;

// -1, 0 or 1 by the four parts alone (the build flag plays no part).
int compareVersionParts(const VersionNumber& a, const VersionNumber& b) noexcept;
inline bool sameVersionParts(const VersionNumber& a, const VersionNumber& b) noexcept
{
    return compareVersionParts(a, b) == 0;
}

// The four-part text ("1.5.0.0").
std::string versionText(const VersionNumber& version);
// A version attribute or member: the text reduced to plain ASCII (a text with
// any other byte counts as empty), then read as a dotted version; empty or
// unreadable text gives zero.
VersionNumber versionFromText(std::string_view text);

struct VersionRange {
    VersionNumber minVersion;
    VersionNumber maxVersion;

    bool isOpen() const noexcept { return minVersion.isZero() && maxVersion.isZero(); }
    // v is not below a set minimum and not above a set maximum.
    bool contains(const VersionNumber& version) const noexcept;
    // Both bounds set and the maximum below the minimum: both bounds become
    // zero and the answer is false. Otherwise true, the range unchanged.
    bool normalise() noexcept;
    // The same bounds, part by part.
    bool operator==(const VersionRange& other) const noexcept;
};

inline bool normaliseVersionRange(VersionRange& range) noexcept { return range.normalise(); }

// The map-key order: minimum, then maximum, part by part.
struct VersionRangeLess {
    bool operator()(const VersionRange& a, const VersionRange& b) const noexcept;
};

// The attributes "minVersion" and "maxVersion" of an element. An absent
// attribute leaves its bound; the range is then normalised and the result is
// its validity.
bool readVersionRangeXml(const XML::XmlNode& element, VersionRange& range);
// The members "minVersion" and "maxVersion", each a string; a present member
// of another kind fails at once. Normalised as in XML.
bool readVersionRangeJson(const JSON::Object& object, VersionRange& range);
// Each bound only when it is set, as four-part text.
void writeVersionRangeXml(const XML::XmlNode& element, const VersionRange& range);
void writeVersionRangeJson(JSON::Object& object, const VersionRange& range);

} // namespace QV::Pelvar
