#include "services/registry/applicability.h"

#include "services/registry/property_condition.h"
#include "services/registry/version_range.h"

#include <optional>
#include <string>

namespace QV::Pelvar {

namespace {

// `member(name)` gives the attribute or member of that name of one
// occurrence, when present.
template <class MemberOf>
bool occurrenceApplies(MemberOf member)
{
    if (const std::optional<std::string> platform = member("platform"))
        if (!platform->empty() && *platform != "PC" && *platform != "All")
            return false;
    const VersionNumber running = runningOSVersion();
    for (const char* name : { "minOSVersion", "minOSVersionWin" })
        if (const std::optional<std::string> text = member(name))
            if (running < versionFromText(*text))
                return false;
    for (const char* name : { "maxOSVersion", "maxOSVersionWin" })
        if (const std::optional<std::string> text = member(name))
            if (running > versionFromText(*text))
                return false;
    return true;
}

} // namespace

bool appliesHere(const XML::XmlNode& element)
{
    return occurrenceApplies([&element](const char* name) -> std::optional<std::string> {
        std::string value;
        if (!XML::xmlGetAttribute(element, name, value))
            return std::nullopt;
        return value;
    });
}

bool appliesHere(const JSON::Object& object)
{
    return occurrenceApplies([&object](const char* name) -> std::optional<std::string> {
        const std::string* value = object.getString(name);
        return value ? std::optional<std::string>(*value) : std::nullopt;
    });
}

const JsonPlatformTest& jsonApplicability()
{
    static const JsonPlatformTest test = [](const JSON::Object& object) { return appliesHere(object); };
    return test;
}

bool conditionHoldsHere(const JSON::Object& object)
{
    PropertyCondition condition;
    condition.readJson(object);
    return condition.platformTest();
}

bool lastApplicableChild(const XML::XmlNode& parent, std::string_view name, XML::XmlNode& found)
{
    XML::XmlNode child = parent;
    bool any = false;
    for (bool more = XML::xmlFirstChildElement(child, name); more; more = XML::xmlNextSiblingElement(child, name)) {
        if (appliesHere(child)) {
            found = child;
            any = true;
        }
    }
    return any;
}

} // namespace QV::Pelvar
