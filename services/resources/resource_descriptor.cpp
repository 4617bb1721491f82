// The resource descriptor document.

#include "services/resources/resource_descriptor.h"

namespace QV::Pelvar {

bool writeResourceDescriptor(const ResourceEntry& entry, XML::XmlDocument& document)
{
    XML::XmlNode root;
    if (!XML::createXmlDocument(document, "resource") || !XML::xmlDocumentElement(document, root))
        return false;
    XML::addXmlTextElement(root, "version", qv::commons::VersionNumber::toString(entry.version, 4));
    if (!entry.vendor.empty())
        XML::addXmlTextElement(root, "vendor", entry.vendor);
    XML::addXmlTextElement(root, "name", entry.name);
    XML::addXmlTextElement(root, "type", entry.type);
    return true;
}

} // namespace QV::Pelvar
