#pragma once
// The product family a description belongs to, and the pictures of a
// description ("Icon", "Header", "Logo").
//
// A family reference is a name and a version; an empty name means no family.
// A picture is none (not written), a text (a file name), picture bytes
// (carried as padded base64 in both text forms) or a family reference (the
// family's picture).
//
// XML picture element: a child "ProductFamily" makes a family reference;
// else a child "Data" holds base64 (text that is not strict base64 leaves the
// picture at none, and the read still succeeds); else the element's own text
// is the file name (an element without text fails). JSON: a string is a file
// name; an object holds "ProductFamily" or "Data".
//
// Values only; no locks.

#include "services/support/json.h"
#include "varave/qvxml/qvxml.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QV::Pelvar {

struct ProductFamilyRef {
    std::string Name;
    std::uint32_t Version = 0;

    bool empty() const { return Name.empty(); }
    bool operator==(const ProductFamilyRef&) const = default;
};

// Children "Name" (text) and "Version" (unsigned decimal text). Both are
// cleared first; a missing child fails, keeping what was read before it.
bool readProductFamilyXml(const XML::XmlNode& element, ProductFamilyRef& family);
// "Name" a string and "Version" a number (fraction dropped); either missing
// or of another kind fails and changes nothing.
bool readProductFamilyJson(const JSON::Object& object, ProductFamilyRef& family);
// Only for a named family: children "Name" and "Version" of the element.
void writeProductFamilyXml(const XML::XmlNode& element, const ProductFamilyRef& family);
// Only for a named family: members "Name" and "Version" of the object.
void writeProductFamilyJson(JSON::Object& object, const ProductFamilyRef& family);

enum class PictureKind : std::int32_t {
    none = 0,
    text = 1,
    data = 2,
    family = 3,
};

struct ProductPicture {
    PictureKind kind = PictureKind::none;
    std::string text;
    std::vector<std::uint8_t> data;
    ProductFamilyRef family;

    bool operator==(const ProductPicture&) const = default;
};
// Another name of the same record, used by the product database's code.
using ProductImage = ProductPicture;

// Kind data with the bytes of strict base64 text; kind none with no bytes
// when the text is not base64.
void setProductPictureData(ProductPicture& picture, std::string_view base64);

// The picture of one element (rules above).
bool readProductPictureXml(const XML::XmlNode& element, ProductPicture& picture);
// The picture of a member's value (rules above); anything else fails.
bool readProductPictureJson(const JSON::Value& value, ProductPicture& picture);
// Fills the element with a picture of a kind other than none.
void writeProductPictureXml(const XML::XmlNode& element, const ProductPicture& picture);
// The member `key`, for a picture of a kind other than none.
void writeProductPictureJson(JSON::Object& object, std::string key, const ProductPicture& picture);

// The member lookups of a description: in XML the last applicable child
// element of the name; in JSON the member's own value, else the first
// applicable object of its array whose "Value" reads as a picture. False,
// the picture unchanged, when none gives one.
bool readXmlPicture(const XML::XmlNode& description, std::string_view name, ProductPicture& picture);
bool readJsonPicture(const JSON::Object& description, std::string_view name, ProductPicture& picture);
// The element of the name under the parent, for a picture of a kind other
// than none.
void addXmlPicture(const XML::XmlNode& parent, std::string_view name, const ProductPicture& picture);

} // namespace QV::Pelvar
