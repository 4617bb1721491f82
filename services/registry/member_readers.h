#pragma once
// The typed member readers of product descriptions, in both text forms.
//
// XML: a member named X is every child element named X of the description's
// element that applies here (appliesHere); each one's value is read in
// document order, so the last applicable element's value stands. The member
// is found when at least one element applied.
//
// JSON: a member named X is the description's key X holding a value of the
// reader's kind, or an array whose first applicable object has a "Value" of
// that kind.
//
// Every reader answers whether the member was found and leaves the target
// unchanged when it was not.
//
// Values only; no locks.

#include "services/registry/applicability.h"
#include "services/registry/product_picture.h"
#include "services/support/json.h"
#include "services/support/upid.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QV::Pelvar {

// The child elements of one element with their names, collected in one
// walk: a description's reader looks up some forty members, and each walk
// of the DOM's siblings costs more than the lookups themselves.
class XmlChildren {
public:
    explicit XmlChildren(const XML::XmlNode& parent)
    {
        XML::XmlNode child = parent;
        for (bool more = XML::xmlFirstChildElement(child); more; more = XML::xmlNextSiblingElement(child))
            children_.emplace_back(XML::xmlNodeName(child), child);
    }

    // `read` (taking the element) for every child of the name that applies
    // here, in document order; true when at least one applied.
    template <class Read>
    bool forEachApplicable(std::string_view name, Read read) const
    {
        bool any = false;
        for (const auto& [childName, child] : children_) {
            if (childName != name || !appliesHere(child))
                continue;
            read(child);
            any = true;
        }
        return any;
    }
    // `read` for every child of the name, whatever system it is for.
    template <class Read>
    void forEach(std::string_view name, Read read) const
    {
        for (const auto& [childName, child] : children_)
            if (childName == name)
                read(child);
    }
    // The last child of the name that applies; false, `found` unchanged,
    // when none does.
    bool lastApplicable(std::string_view name, XML::XmlNode& found) const
    {
        return forEachApplicable(name, [&found](const XML::XmlNode& child) { found = child; });
    }

private:
    std::vector<std::pair<std::string, XML::XmlNode>> children_;
};

// The typed readers over children collected once.
bool readXmlInt(const XmlChildren& description, std::string_view name, std::int32_t& out);
bool readXmlText(const XmlChildren& description, std::string_view name, std::string& out);
bool readXmlProductFamily(const XmlChildren& description, std::string_view name, ProductFamilyRef& out);
bool readXmlPicture(const XmlChildren& description, std::string_view name, ProductPicture& picture);

// `read` (taking a JSON::Value, answering whether it gave the value) on the
// member itself, else on the "Value" of each applicable object of its array
// until one gives it.
template <class Read>
bool readJsonMember(const JSON::Object& description, std::string_view name, Read read)
{
    const JSON::Value* member = description.find(name);
    if (member == nullptr)
        return false;
    if (read(*member))
        return true;
    const std::shared_ptr<JSON::Array> list = JSON::arrayOf(*member);
    if (!list)
        return false;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::shared_ptr<JSON::Object> entry = list->getObject(i);
        if (!entry || !appliesHere(*entry))
            continue;
        if (const JSON::Value* value = entry->find("Value"))
            if (read(*value))
                return true;
    }
    return false;
}

// The element text as a decimal number (xmlTextToInt, xmlTextToUnsigned).
bool readXmlInt(const XML::XmlNode& description, std::string_view name, std::int32_t& out);
bool readXmlUnsigned(const XML::XmlNode& description, std::string_view name, std::uint32_t& out);
bool readXmlText(const XML::XmlNode& description, std::string_view name, std::string& out);
// For each applicable element the family is cleared, then read from its
// "Name" and "Version" children.
bool readXmlProductFamily(const XML::XmlNode& description, std::string_view name, ProductFamilyRef& out);

// A number, its fraction dropped; a number out of the type's range counts as
// none.
bool readJsonInt(const JSON::Object& description, std::string_view name, std::int32_t& out);
bool readJsonUnsigned(const JSON::Object& description, std::string_view name, std::uint32_t& out);
bool readJsonText(const JSON::Object& description, std::string_view name, std::string& out);
bool readJsonBool(const JSON::Object& description, std::string_view name, bool& out);
bool readJsonProductFamily(const JSON::Object& description, std::string_view name, ProductFamilyRef& out);
// A text that reads as a UUID that is not nil.
bool readJsonUpid(const JSON::Object& description, std::string_view name, qv::commons::UPID& out);

// A UUID text: its hexadecimal digits, exactly 32 of them, every other
// character ignored (braces, dashes). Nil for any other text.
qv::commons::UPID upidFromText(std::string_view text);

} // namespace QV::Pelvar
