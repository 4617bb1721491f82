// The resource meta file.

#include "services/resources/resource_meta.h"

#include "services/registry/applicability.h"
#include "varave/gp/string_utils.h"

#include <boost/algorithm/string/case_conv.hpp>

namespace QV::Pelvar {

namespace {

std::string trimBlanks(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool lastApplicableText(const XML::XmlNode& root, std::string_view name, std::string& text)
{
    XML::XmlNode found;
    if (!lastApplicableChild(root, name, found))
        return false;
    text = XML::xmlElementText(found);
    return true;
}

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    return boost::algorithm::to_lower_copy(a) == boost::algorithm::to_lower_copy(b);
}

} // namespace

bool resourceEntryFromXml(const XML::XmlDocument& document, ResourceEntry& entry)
{
    XML::XmlNode root;
    if (!XML::xmlDocumentElement(document, root) || XML::xmlNodeName(root) != "resource")
        return false;
    std::string version;
    if (!XML::xmlGetAttribute(root, "version", version))
        return false;
    entry.version = qv::commons::VersionNumber::fromString(GP::toASCII(version));
    std::string vendor;
    lastApplicableText(root, "vendor", vendor);
    if (!sameIgnoringCase(vendor, entry.vendor))
        return false;
    std::string name;
    if (!lastApplicableText(root, "name", name) || !sameIgnoringCase(name, entry.name))
        return false;
    std::string type;
    return lastApplicableText(root, "type", type) && sameIgnoringCase(type, trimBlanks(entry.type));
}

bool resourceEntryToXml(const ResourceEntry& entry, XML::XmlDocument& document)
{
    XML::XmlNode root;
    if (!XML::createXmlDocument(document, "resource") || !XML::xmlDocumentElement(document, root))
        return false;
    XML::setXmlAttribute(root, "version", qv::commons::VersionNumber::toString(entry.version, 4));
    if (!entry.vendor.empty())
        XML::addXmlTextElement(root, "vendor", entry.vendor);
    XML::addXmlTextElement(root, "name", entry.name);
    XML::addXmlTextElement(root, "type", entry.type);
    return true;
}

} // namespace QV::Pelvar
