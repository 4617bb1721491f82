#include "services/registry/supersession.h"

#include "varave/gp/string_utils.h"

#include <algorithm>
#include <stdexcept>

namespace QV::Pelvar {

namespace {

// A UUID text reduced to ASCII; nothing for text that is no UUID or nil.
std::optional<qv::commons::UPID> supersededUpid(const std::string& text)
{
    try {
        const qv::commons::UPID upid = GP::parseUUID(GP::toASCII(text));
        if (!qv::commons::isNil(upid))
            return upid;
    } catch (const std::invalid_argument&) {
    }
    return std::nullopt;
}

} // namespace

bool SupersessionOrder::operator()(const SupersessionEntry& a, const SupersessionEntry& b) const noexcept
{
    const VersionRangeLess byRange;
    if (byRange(a.range, b.range))
        return true;
    if (byRange(b.range, a.range))
        return false;
    if (a.upid != b.upid)
        return std::lexicographical_compare(a.upid.begin(), a.upid.end(), b.upid.begin(), b.upid.end());
    return byRange(a.productRange, b.productRange);
}

bool readSupersessionEntryXml(const XML::XmlNode& element, SupersessionEntry& entry)
{
    if (!XML::xmlNodeIsNamed(element, "UPID") || !readVersionRangeXml(element, entry.productRange))
        return false;
    const std::optional<qv::commons::UPID> upid = supersededUpid(XML::xmlElementText(element));
    if (!upid)
        return false;
    entry.upid = *upid;
    return true;
}

void writeSupersessionEntryXml(const XML::XmlNode& parent, const SupersessionEntry& entry)
{
    XML::XmlNode element;
    if (!XML::addXmlTextElement(parent, "UPID", nullptr, &element))
        return;
    writeVersionRangeXml(element, entry.productRange);
    XML::setXmlElementText(element, GP::uuidToString(entry.upid));
}

bool SupportsSupersession::readSupersessionXml(const XML::XmlNode& element)
{
    VersionRange range;
    if (!XML::xmlNodeIsNamed(element, "Supersession") || !readVersionRangeXml(element, range))
        return false;
    XML::XmlNode child = element;
    for (bool more = XML::xmlFirstChildElement(child, "UPID"); more; more = XML::xmlNextSiblingElement(child, "UPID")) {
        SupersessionEntry entry;
        entry.range = range;
        if (!readSupersessionEntryXml(child, entry))
            return false;
        addSupersession(entry);
    }
    return true;
}

bool SupportsSupersession::readSupersessionJson(const JSON::Object& object)
{
    VersionRange range;
    if (!readVersionRangeJson(object, range))
        return false;
    const std::shared_ptr<JSON::Array> products = object.getArray("UPID");
    if (!products)
        return false;
    for (std::size_t i = 0; i < products->size(); ++i) {
        const std::shared_ptr<JSON::Object> product = products->getObject(i);
        if (!product)
            continue;
        SupersessionEntry entry;
        entry.range = range;
        const std::string* text = product->getString("UPID");
        const std::optional<qv::commons::UPID> upid = text ? supersededUpid(*text) : std::nullopt;
        if (!readVersionRangeJson(*product, entry.productRange) || !upid)
            return false;
        entry.upid = *upid;
        addSupersession(entry);
    }
    return true;
}

void SupportsSupersession::writeSupersessionXml(const XML::XmlNode& parent) const
{
    XML::XmlNode group;
    const SupersessionEntry* previous = nullptr;
    for (const SupersessionEntry& entry : supersessions_) {
        if (previous == nullptr || !(previous->range == entry.range)) {
            if (!XML::addXmlTextElement(parent, "Supersession", nullptr, &group))
                return;
            writeVersionRangeXml(group, entry.range);
        }
        writeSupersessionEntryXml(group, entry);
        previous = &entry;
    }
}

} // namespace QV::Pelvar
