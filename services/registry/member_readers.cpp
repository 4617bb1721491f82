#include "services/registry/member_readers.h"

#include "services/support/json_readers.h"

#include "varave/gp/uuid.h"

#include <optional>
#include <stdexcept>

namespace QV::Pelvar {

namespace {

template <class T>
bool readJsonNumberMember(const JSON::Object& description, std::string_view name, T& out)
{
    return readJsonMember(description, name, [&out](const JSON::Value& value) {
        const std::optional<double> number = JSON::numberOf(value);
        const std::optional<T> integer = number ? JSON::integerOf<T>(*number) : std::nullopt;
        if (!integer)
            return false;
        out = *integer;
        return true;
    });
}

} // namespace

bool readXmlInt(const XmlChildren& description, std::string_view name, std::int32_t& out)
{
    return description.forEachApplicable(
        name, [&out](const XML::XmlNode& e) { out = XML::xmlTextToInt(XML::xmlElementText(e)); });
}

bool readXmlText(const XmlChildren& description, std::string_view name, std::string& out)
{
    return description.forEachApplicable(name, [&out](const XML::XmlNode& e) { out = XML::xmlElementText(e); });
}

bool readXmlProductFamily(const XmlChildren& description, std::string_view name, ProductFamilyRef& out)
{
    // An incomplete family keeps what it read (a name without a version).
    return description.forEachApplicable(name, [&out](const XML::XmlNode& e) { readProductFamilyXml(e, out); });
}

bool readXmlPicture(const XmlChildren& description, std::string_view name, ProductPicture& picture)
{
    XML::XmlNode element;
    return description.lastApplicable(name, element) && readProductPictureXml(element, picture);
}

bool readXmlInt(const XML::XmlNode& description, std::string_view name, std::int32_t& out)
{
    return readXmlInt(XmlChildren(description), name, out);
}

bool readXmlUnsigned(const XML::XmlNode& description, std::string_view name, std::uint32_t& out)
{
    return XmlChildren(description).forEachApplicable(
        name, [&out](const XML::XmlNode& e) { out = XML::xmlTextToUnsigned(XML::xmlElementText(e)); });
}

bool readXmlText(const XML::XmlNode& description, std::string_view name, std::string& out)
{
    return readXmlText(XmlChildren(description), name, out);
}

bool readXmlProductFamily(const XML::XmlNode& description, std::string_view name, ProductFamilyRef& out)
{
    return readXmlProductFamily(XmlChildren(description), name, out);
}

bool readJsonInt(const JSON::Object& description, std::string_view name, std::int32_t& out)
{
    return readJsonNumberMember(description, name, out);
}

bool readJsonUnsigned(const JSON::Object& description, std::string_view name, std::uint32_t& out)
{
    return readJsonNumberMember(description, name, out);
}

bool readJsonText(const JSON::Object& description, std::string_view name, std::string& out)
{
    return readJsonText(description, name, out, jsonApplicability());
}

bool readJsonBool(const JSON::Object& description, std::string_view name, bool& out)
{
    return readJsonBool(description, name, out, jsonApplicability());
}

bool readJsonProductFamily(const JSON::Object& description, std::string_view name, ProductFamilyRef& out)
{
    return readJsonMember(description, name, [&out](const JSON::Value& value) {
        const std::shared_ptr<JSON::Object> object = JSON::objectOf(value);
        return object && readProductFamilyJson(*object, out);
    });
}

bool readJsonUpid(const JSON::Object& description, std::string_view name, qv::commons::UPID& out)
{
    return readJsonUuid(description, name, out, jsonApplicability());
}

qv::commons::UPID upidFromText(std::string_view text)
{
    try {
        return GP::parseUUID(std::string(text));
    } catch (const std::invalid_argument&) {
        return {};
    }
}

} // namespace QV::Pelvar
