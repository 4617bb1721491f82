#include "services/registry/version_range.h"

#include "varave/gp/string_utils.h"

#include <array>
#include <utility>

namespace QV::Pelvar {

namespace {

std::array<std::uint32_t, 4> partsOf(const VersionNumber& v)
{
    return { v.getMajor(), v.getMinor(), v.getPatch(), v.getBuild() };
}

} // namespace

int compareVersionParts(const VersionNumber& a, const VersionNumber& b) noexcept
{
    const auto left = partsOf(a);
    const auto right = partsOf(b);
    for (std::size_t i = 0; i < left.size(); ++i)
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    return 0;
}

std::string versionText(const VersionNumber& version) { return VersionNumber::toString(version, 4); }

VersionNumber versionFromText(std::string_view text)
{
    return VersionNumber::fromString(GP::toASCII(std::string(text)));
}

bool VersionRange::contains(const VersionNumber& version) const noexcept
{
    if (!minVersion.isZero() && version < minVersion)
        return false;
    return maxVersion.isZero() || !(version > maxVersion);
}

bool VersionRange::normalise() noexcept
{
    if (!minVersion.isZero() && !maxVersion.isZero() && maxVersion < minVersion) {
        minVersion = VersionNumber();
        maxVersion = VersionNumber();
        return false;
    }
    return true;
}

bool VersionRange::operator==(const VersionRange& other) const noexcept
{
    return sameVersionParts(minVersion, other.minVersion) && sameVersionParts(maxVersion, other.maxVersion);
}

bool VersionRangeLess::operator()(const VersionRange& a, const VersionRange& b) const noexcept
{
    if (const int c = compareVersionParts(a.minVersion, b.minVersion); c != 0)
        return c < 0;
    return compareVersionParts(a.maxVersion, b.maxVersion) < 0;
}

bool readVersionRangeXml(const XML::XmlNode& element, VersionRange& range)
{
    std::string text;
    if (XML::xmlGetAttribute(element, "minVersion", text))
        range.minVersion = versionFromText(text);
    if (XML::xmlGetAttribute(element, "maxVersion", text))
        range.maxVersion = versionFromText(text);
    return range.normalise();
}

bool readVersionRangeJson(const JSON::Object& object, VersionRange& range)
{
    const std::pair<const char*, VersionNumber*> bounds[] = { { "minVersion", &range.minVersion },
                                                              { "maxVersion", &range.maxVersion } };
    for (const auto& [key, bound] : bounds) {
        const JSON::Value* value = object.find(key);
        if (value == nullptr)
            continue;
        const std::string* text = JSON::stringOf(*value);
        if (text == nullptr)
            return false;
        *bound = versionFromText(*text);
    }
    return range.normalise();
}

void writeVersionRangeXml(const XML::XmlNode& element, const VersionRange& range)
{
    if (!range.minVersion.isZero())
        XML::setXmlAttribute(element, "minVersion", versionText(range.minVersion));
    if (!range.maxVersion.isZero())
        XML::setXmlAttribute(element, "maxVersion", versionText(range.maxVersion));
}

void writeVersionRangeJson(JSON::Object& object, const VersionRange& range)
{
    if (!range.minVersion.isZero())
        object.addString("minVersion", versionText(range.minVersion));
    if (!range.maxVersion.isZero())
        object.addString("maxVersion", versionText(range.maxVersion));
}

} // namespace QV::Pelvar
