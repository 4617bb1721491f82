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

namespace QV::Pelvar {

// Calls `read` (taking the element) for every applicable child element of
// that name, in document order; true when at least one applied.
template <class Read>
bool forEachApplicableChild(const XML::XmlNode& parent, std::string_view name, Read read)
{
    XML::XmlNode child = parent;
    bool any = false;
    for (bool more = XML::xmlFirstChildElement(child, name); more; more = XML::xmlNextSiblingElement(child, name)) {
        if (!appliesHere(child))
            continue;
        read(child);
        any = true;
    }
    return any;
}

// Calls `read` (taking the element) for every child element of that name,
// whatever system it is for.
template <class Read>
void forEachChild(const XML::XmlNode& parent, std::string_view name, Read read)
{
    XML::XmlNode child = parent;
    for (bool more = XML::xmlFirstChildElement(child, name); more; more = XML::xmlNextSiblingElement(child, name))
        read(child);
}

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
