#include "services/registry/product_picture.h"

#include "services/registry/applicability.h"

#include "varave/gp/base64.h"

#include <stdexcept>

namespace QV::Pelvar {

bool readProductFamilyXml(const XML::XmlNode& element, ProductFamilyRef& family)
{
    family = ProductFamilyRef();
    XML::XmlNode child = element;
    if (!XML::xmlFirstChildElement(child, "Name"))
        return false;
    family.Name = XML::xmlElementText(child);
    child = element;
    if (!XML::xmlFirstChildElement(child, "Version"))
        return false;
    family.Version = XML::xmlTextToUnsigned(XML::xmlElementText(child));
    return true;
}

bool readProductFamilyJson(const JSON::Object& object, ProductFamilyRef& family)
{
    const std::string* name = object.getString("Name");
    const std::optional<double> version = object.getNumber("Version");
    if (name == nullptr || !version)
        return false;
    family.Name = *name;
    family.Version = JSON::integerOf<std::uint32_t>(*version).value_or(0);
    return true;
}

void writeProductFamilyXml(const XML::XmlNode& element, const ProductFamilyRef& family)
{
    if (family.empty())
        return;
    XML::addXmlTextElement(element, "Name", family.Name);
    XML::XmlNode version;
    if (XML::addXmlTextElement(element, "Version", nullptr, &version))
        XML::setXmlElementText(version, family.Version);
}

void writeProductFamilyJson(JSON::Object& object, const ProductFamilyRef& family)
{
    if (family.empty())
        return;
    object.addText("Name", family.Name);
    object.addNumber("Version", family.Version);
}

void setProductPictureData(ProductPicture& picture, std::string_view base64)
{
    picture.text.clear();
    picture.family = ProductFamilyRef();
    try {
        picture.data = GP::base64Decode(base64);
        picture.kind = PictureKind::data;
    } catch (const std::logic_error&) {
        picture.data.clear();
        picture.kind = PictureKind::none;
    }
}

bool readProductPictureXml(const XML::XmlNode& element, ProductPicture& picture)
{
    XML::XmlNode child = element;
    if (XML::xmlFirstChildElement(child, "ProductFamily")) {
        picture = ProductPicture();
        picture.kind = PictureKind::family;
        readProductFamilyXml(child, picture.family);
        return true;
    }
    child = element;
    if (XML::xmlFirstChildElement(child, "Data")) {
        setProductPictureData(picture, XML::xmlElementText(child));
        return true;
    }
    std::string text;
    if (!XML::xmlGetElementText(element, text) || text.empty())
        return false;
    picture = ProductPicture();
    picture.kind = PictureKind::text;
    picture.text = std::move(text);
    return true;
}

bool readProductPictureJson(const JSON::Value& value, ProductPicture& picture)
{
    if (const std::string* text = JSON::stringOf(value)) {
        picture = ProductPicture();
        picture.kind = PictureKind::text;
        picture.text = *text;
        return true;
    }
    const std::shared_ptr<JSON::Object> object = JSON::objectOf(value);
    if (!object)
        return false;
    if (const std::shared_ptr<JSON::Object> family = object->getObject("ProductFamily")) {
        picture = ProductPicture();
        picture.kind = PictureKind::family;
        readProductFamilyJson(*family, picture.family);
        return true;
    }
    if (const std::string* data = object->getString("Data")) {
        setProductPictureData(picture, *data);
        return true;
    }
    return false;
}

void writeProductPictureXml(const XML::XmlNode& element, const ProductPicture& picture)
{
    switch (picture.kind) {
    case PictureKind::none:
        break;
    case PictureKind::text:
        XML::setXmlElementText(element, picture.text);
        break;
    case PictureKind::data:
        XML::addXmlTextElement(element, "Data", GP::base64Encode(picture.data));
        break;
    case PictureKind::family: {
        XML::XmlNode family;
        if (XML::addXmlTextElement(element, "ProductFamily", nullptr, &family))
            writeProductFamilyXml(family, picture.family);
        break;
    }
    }
}

void writeProductPictureJson(JSON::Object& object, std::string key, const ProductPicture& picture)
{
    switch (picture.kind) {
    case PictureKind::none:
        break;
    case PictureKind::text:
        object.addText(std::move(key), picture.text);
        break;
    case PictureKind::data: {
        auto data = std::make_shared<JSON::Object>();
        data->addString("Data", GP::base64Encode(picture.data));
        object.addObject(std::move(key), data);
        break;
    }
    case PictureKind::family: {
        auto family = std::make_shared<JSON::Object>();
        auto reference = std::make_shared<JSON::Object>();
        writeProductFamilyJson(*reference, picture.family);
        family->addObject("ProductFamily", reference);
        object.addObject(std::move(key), family);
        break;
    }
    }
}

bool readXmlPicture(const XML::XmlNode& description, std::string_view name, ProductPicture& picture)
{
    XML::XmlNode element;
    return lastApplicableChild(description, name, element) && readProductPictureXml(element, picture);
}

bool readJsonPicture(const JSON::Object& description, std::string_view name, ProductPicture& picture)
{
    const JSON::Value* member = description.find(name);
    if (member == nullptr)
        return false;
    if (readProductPictureJson(*member, picture))
        return true;
    const std::shared_ptr<JSON::Array> list = JSON::arrayOf(*member);
    if (!list)
        return false;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::shared_ptr<JSON::Object> entry = list->getObject(i);
        if (!entry || !appliesHere(*entry))
            continue;
        if (const JSON::Value* value = entry->find("Value"))
            if (readProductPictureJson(*value, picture))
                return true;
    }
    return false;
}

void addXmlPicture(const XML::XmlNode& parent, std::string_view name, const ProductPicture& picture)
{
    if (picture.kind == PictureKind::none)
        return;
    XML::XmlNode element;
    if (XML::addXmlTextElement(parent, name, nullptr, &element))
        writeProductPictureXml(element, picture);
}

} // namespace QV::Pelvar
