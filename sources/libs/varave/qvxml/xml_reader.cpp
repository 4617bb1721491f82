#include "varave/qvxml/xml_reader.h"

namespace QV::XML {

XmlReader::XmlReader(const XmlNode& node) : current(node), matched(node) {}

bool XmlReader::findChild(std::string_view name)
{
    XmlNode child = matched;
    if (matched && xmlFirstChildElement(child, name)) {
        matched = child;
        current = child;
        return true;
    }
    recordMissing(name);
    current = matched;
    return false;
}

bool XmlReader::findNextSibling(std::string_view name, XmlNode& node)
{
    XmlNode at = node;
    current = at;
    while (xmlNextSiblingElement(at)) {
        current = at;
        if (xmlNodeIsNamed(at, name)) {
            node = at;
            matched = at;
            return true;
        }
    }
    recordMissing(name);
    return false;
}

void XmlReader::toParent()
{
    if (!matched) {
        current = XmlNode {};
        return;
    }
    xmlParentNode(matched);
    current = matched;
}

bool XmlReader::text(std::string& value) const
{
    return xmlGetElementText(current, value);
}

void XmlReader::textAsInt(int32_t& value) const
{
    value = xmlTextToInt(xmlElementText(current));
}

void XmlReader::textAsUnsigned(uint32_t& value) const
{
    value = xmlTextToUnsigned(xmlElementText(current));
}

void XmlReader::textAsString(std::string& value) const
{
    value = xmlElementText(current);
}

void XmlReader::recordMissing(std::string_view name)
{
    if (!recordErrors)
        return;
    std::string path;
    for (XmlNode at = matched; at;) {
        path.insert(0, xmlNodeName(at) + ":");
        if (!xmlParentNode(at))
            break;
    }
    path.append(name);
    errors.push_back(std::move(path));
}

} // namespace QV::XML
