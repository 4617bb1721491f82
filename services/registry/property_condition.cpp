#include "services/registry/property_condition.h"

#include "services/registry/registry_text.h"
#include "services/registry/version_range.h"

#include "varave/gp/system_facts.h"

#include <array>
#include <bit>
#include <cctype>
#include <utility>

namespace QV::Pelvar {

namespace {

// In the order the documents list them.
constexpr std::array<std::pair<std::string_view, TargetMask>, 9> kTargetNames { {
    { "All", kTargetAll },
    { "Standalone", kTargetStandalone },
    { "VST", kTargetVST },
    { "VST64", kTargetVST64 },
    { "AU", kTargetAU },
    { "RTAS", kTargetRTAS },
    { "AAX", kTargetAAX },
    { "AAX64", kTargetAAX64 },
    { "DXi", kTargetDXi },
} };

bool isTargetSeparator(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isspace(u) || std::ispunct(u);
}

void addConditionVersion(const XML::XmlNode* element, JSON::Object* object, const char* name,
                      const VersionNumber& version)
{
    if (version.isZero())
        return;
    if (element)
        XML::setXmlAttribute(*element, name, versionText(version));
    else
        object->addString(name, versionText(version));
}

} // namespace

VersionNumber runningOSVersion() { return VersionNumber(GP::windowsMajorVersion(), 0, 0, 0); }

TargetMask targetMaskFromText(std::string_view text)
{
    TargetMask mask = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isTargetSeparator(text[at]))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !isTargetSeparator(text[end]))
            ++end;
        const std::string_view word = text.substr(at, end - at);
        for (const auto& [name, bits] : kTargetNames)
            if (word == name)
                mask |= bits;
        at = end;
    }
    return mask;
}

std::string targetMaskText(TargetMask mask)
{
    for (const auto& [name, bits] : kTargetNames)
        if (bits == mask)
            return std::string(name);
    std::string text;
    for (TargetMask bit = 1; bit < kTargetAll; bit <<= 1) {
        if ((mask & bit) == 0)
            continue;
        if (!text.empty())
            text += ' ';
        text += targetMaskText(bit);
    }
    return text;
}

ConditionPlatform platformFromText(std::string_view text)
{
    const std::string lower = asciiLowerCase(text);
    if (lower == "win" || lower == "pc")
        return kPlatformWindows;
    if (lower == "mac")
        return kPlatformMac;
    return kPlatformAny;
}

PropertyCondition::PropertyCondition() : PropertyCondition(Pelvar::runningOSVersion()) {}

PropertyCondition::PropertyCondition(const VersionNumber& runningOS) : runningOSVersion(runningOS) {}

void PropertyCondition::setMinimum(VersionNumber& minimum, VersionNumber& maximum, std::string_view text)
{
    minimum = versionFromText(text);
    if (!maximum.isZero() && minimum > maximum)
        maximum = minimum;
}

void PropertyCondition::setMaximum(VersionNumber& minimum, VersionNumber& maximum, std::string_view text)
{
    maximum = versionFromText(text);
    if (!maximum.isZero() && minimum > maximum)
        minimum = maximum;
}

void PropertyCondition::setOSMax(std::string_view text)
{
    if (platform == kPlatformAny || platform == kPlatformWindows)
        setMaxOSVersionWin(text);
    if (platform == kPlatformAny || platform == kPlatformMac)
        setMaxOSVersionMac(text);
}

void PropertyCondition::setOSMin(std::string_view text)
{
    if (platform == kPlatformAny || platform == kPlatformWindows)
        setMinOSVersionWin(text);
    if (platform == kPlatformAny || platform == kPlatformMac)
        setMinOSVersionMac(text);
}

void PropertyCondition::readXml(const XML::XmlNode& element)
{
    using Setter = void (PropertyCondition::*)(std::string_view);
    static constexpr std::pair<const char*, Setter> kAttributes[] = {
        { "minVersion", &PropertyCondition::setMinVersion },
        { "maxVersion", &PropertyCondition::setMaxVersion },
        { "platform", &PropertyCondition::setPlatform },
        { "minOSVersionWin", &PropertyCondition::setMinOSVersionWin },
        { "maxOSVersionWin", &PropertyCondition::setMaxOSVersionWin },
        { "minOSVersionMac", &PropertyCondition::setMinOSVersionMac },
        { "maxOSVersionMac", &PropertyCondition::setMaxOSVersionMac },
        { "os_max", &PropertyCondition::setOSMax },
        { "os_min", &PropertyCondition::setOSMin },
    };
    std::string text;
    if (XML::xmlGetAttribute(element, "target", text))
        target = targetMaskFromText(text);
    for (const auto& [name, setter] : kAttributes)
        if (XML::xmlGetAttribute(element, name, text))
            (this->*setter)(text);
}

void PropertyCondition::readJson(const JSON::Object& object)
{
    if (const std::string* text = object.getString("platform")) {
        const std::size_t underscore = text->rfind('_');
        setPlatform(underscore == std::string::npos ? std::string_view(*text)
                                                    : std::string_view(*text).substr(0, underscore));
    }
    if (const std::string* text = object.getString("os_max"))
        setOSMax(*text);
    if (const std::string* text = object.getString("os_min"))
        setOSMin(*text);
}

namespace {

void writeConditionMembers(const PropertyCondition& c, const XML::XmlNode* element, JSON::Object* object)
{
    const auto addText = [&](const char* name, const std::string& text) {
        if (element)
            XML::setXmlAttribute(*element, name, text);
        else
            object->addString(name, text);
    };
    if (c.target != kTargetAll)
        addText("target", targetMaskText(c.target));
    addConditionVersion(element, object, "minVersion", c.minVersion);
    addConditionVersion(element, object, "maxVersion", c.maxVersion);
    if (c.platform != kPlatformAny)
        addText("platform", c.platform == kPlatformWindows ? "Win" : "Mac");
    addConditionVersion(element, object, "minOSVersionWin", c.minOSVersionWin);
    addConditionVersion(element, object, "maxOSVersionWin", c.maxOSVersionWin);
    addConditionVersion(element, object, "minOSVersionMac", c.minOSVersionMac);
    addConditionVersion(element, object, "maxOSVersionMac", c.maxOSVersionMac);
}

} // namespace

void PropertyCondition::writeXml(const XML::XmlNode& element) const { writeConditionMembers(*this, &element, nullptr); }

void PropertyCondition::writeJson(JSON::Object& object) const { writeConditionMembers(*this, nullptr, &object); }

bool PropertyCondition::platformTest() const noexcept
{
    if (platform != kPlatformAny && platform != kPlatformWindows)
        return false;
    if (!minOSVersionWin.isZero() && runningOSVersion < minOSVersionWin)
        return false;
    return maxOSVersionWin.isZero() || !(runningOSVersion > maxOSVersionWin);
}

bool PropertyCondition::matches(TargetMask targets, const VersionNumber& version) const noexcept
{
    if (!platformTest() || (target & targets) == 0)
        return false;
    if (!minVersion.isZero() && version < minVersion)
        return false;
    return maxVersion.isZero() || !(version > maxVersion);
}

int PropertyCondition::specificity() const noexcept
{
    int score = 8 - std::popcount(target & 0xFFu);
    for (const VersionNumber* bound : { &minVersion, &maxVersion, &minOSVersionWin, &maxOSVersionWin })
        score += bound->isZero() ? 0 : 1;
    return score;
}

bool PropertyCondition::isDefault() const noexcept { return *this == PropertyCondition(runningOSVersion); }

bool PropertyCondition::operator==(const PropertyCondition& other) const noexcept
{
    return target == other.target && platform == other.platform
        && sameVersionParts(minVersion, other.minVersion) && sameVersionParts(maxVersion, other.maxVersion)
        && sameVersionParts(minOSVersionWin, other.minOSVersionWin)
        && sameVersionParts(maxOSVersionWin, other.maxOSVersionWin)
        && sameVersionParts(minOSVersionMac, other.minOSVersionMac)
        && sameVersionParts(maxOSVersionMac, other.maxOSVersionMac);
}

} // namespace QV::Pelvar
