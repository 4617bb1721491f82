#pragma once
// The XML document wrapper: a document holder, a node handle and the free
// operations every XML reader and writer of the program goes through.
//
// Names, attribute values and texts cross the wrapper as UTF-8; the DOM's
// UTF-16 is converted in both directions with ill-formed sequences left out.
// Names compare byte for byte, exactly and case-sensitively.
//
// Parsing never validates, never loads an external DTD and never resolves an
// external entity (a document that needs one fails to parse); entity expansion
// is bounded, so a document cannot make the parser run out of memory.
//
// No locks: a holder, its handles and the readers over it are used by one
// thread at a time; different threads may work on different documents once
// initXmlSubsystem (init_xml.h) has run. The first document made or parsed
// starts the XML library under the wrapper (once, under a lock of its own).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QV::GP {
class FileName;
class Stream;
} // namespace QV::GP

namespace QV::XML {

// Opaque stand-ins for the XML library's own types; only the wrapper's
// sources know what they are.
struct DomNode;
struct DomDocument;
struct DomParser;

// The framing in front of a document inside a platform stream: the magic
// "XML " (X in the most significant byte), framing version 1, then the
// document's length in bytes; every word in the stream's byte order.
inline constexpr std::uint32_t kXmlFramingMagic = 0x584D4C20;
inline constexpr std::uint32_t kXmlFramingVersion = 1;

// One DOM document and, when it was parsed, the parser that owns it. Empty
// when constructed; released (both fields empty) by releaseXmlDocument and by
// its destructor. Not copyable: it owns what it holds.
struct XmlDocument {
    XmlDocument() = default;
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;
    XmlDocument(XmlDocument&& other) noexcept;
    XmlDocument& operator=(XmlDocument&& other) noexcept;

    DomDocument* document = nullptr;
    DomParser* parser = nullptr;
};

// A non-owning handle on one DOM node (document, element, text or attribute),
// valid while its document lives. Navigation takes the handle by reference,
// moves it on success and leaves it unchanged on failure.
struct XmlNode {
    DomNode* node = nullptr;

    bool empty() const { return node == nullptr; }
    explicit operator bool() const { return node != nullptr; }
    bool operator==(const XmlNode&) const = default;
};

// The cursor form of the handle used by the registry and service readers.
using XmlElementCursor = XmlNode;

// --- Documents -------------------------------------------------------------

// Releases the holder's document, then makes a new one (no namespace, no
// document type) whose root element has the name. True.
bool createXmlDocument(XmlDocument& holder, std::string_view rootName);
// Frees the parser (and its document) or the document; both fields empty.
void releaseXmlDocument(XmlDocument& holder);
// False when the holder has no document. Index -1: the first child of the
// document node that is an element (comments and processing instructions
// before it are passed over). Otherwise the document node's child at that
// index, when it is an element.
bool xmlDocumentElement(const XmlDocument& holder, XmlNode& node, int32_t index = -1);
// Releases the holder's document, then parses the bytes (not copied while
// parsing). The holder keeps whatever document the parser built, also the
// part built before a parse error, so that a reader can look at it. True when
// the bytes parsed without error; false after a parse error, a refused
// external entity or an exceeded entity expansion.
bool parseXmlDocument(XmlDocument& holder, const std::vector<uint8_t>& bytes);
bool parseXmlDocument(XmlDocument& holder, const void* bytes, std::size_t length);
inline bool loadXmlDocumentFromMemory(XmlDocument& holder, const std::vector<uint8_t>& bytes)
{
    return parseXmlDocument(holder, bytes);
}
// Releases the holder's document. Size 0 reads the framing first (a wrong
// magic or a framing version above 1 fails) and takes the size from it. Then
// reads that many bytes and parses them. The buffer grows only as bytes
// arrive: a stream with fewer bytes fails without parsing anything. False on
// any failure, also a parse error.
bool loadXmlDocumentFromStream(XmlDocument& holder, GP::Stream& stream, uint32_t size);
// Loads a whole file (or a content inside a container file) as a document
// without framing. An empty file asks for the framing and so fails; false too
// when the file cannot be opened or is 4 GiB or larger.
bool loadXmlDocumentFromFile(XmlDocument& holder, const GP::FileName& name);
// Writes the document pretty-printed into the stream, after the framing when
// withHeader is set. A document whose text does not fit 32 bits goes to the
// platform error handler (source "qvxml", line 895) when framed. False when
// the holder has no document or the stream did not take every byte.
bool serialiseXmlDocument(const XmlDocument& holder, GP::Stream& stream, bool withHeader);
// Appends the pretty-printed document to the vector (never clears it).
// False when the holder has no document.
bool serialiseXmlDocumentToBuffer(const XmlDocument& holder, std::vector<uint8_t>& bytes);
// Writes the document into the file without framing; folders are created.
// A plain file is written beside the old one and renamed over it, so the old
// file stays whole until the new one is; a name inside a container file
// writes that content. False when nothing could be written.
bool saveXmlDocumentToFile(const XmlDocument& holder, const GP::FileName& name);

// --- Nodes -----------------------------------------------------------------

// The node's name as UTF-8 ("#document" for the document node); empty for an
// empty handle.
std::string xmlNodeName(const XmlNode& node);
bool xmlNodeIsNamed(const XmlNode& node, std::string_view name);
bool xmlIsElement(const XmlNode& node);

// Moves to the first child element (with the name, in the second form).
bool xmlFirstChildElement(XmlNode& node);
bool xmlFirstChildElement(XmlNode& node, std::string_view name);
// Moves to the next following sibling element (with the name).
bool xmlNextSiblingElement(XmlNode& node);
bool xmlNextSiblingElement(XmlNode& node, std::string_view name);
// Moves to the parent node; false when there is none.
bool xmlParentNode(XmlNode& node);

// Elements only: the value of the first attribute (in the DOM's attribute map
// order) with that name. False, value unchanged, otherwise.
bool xmlGetAttribute(const XmlNode& node, std::string_view name, std::string& value);
inline bool getXmlAttribute(const XmlNode& node, std::string_view name, std::string& value)
{
    return xmlGetAttribute(node, name, value);
}
// The attribute's value, or empty text when it is missing.
std::string xmlAttributeValue(const XmlNode& node, std::string_view name);

// False when the node has no child nodes at all. Otherwise true, with the
// value of the last child that is a text node (CDATA sections, comments and
// elements are not), or empty text when none is.
bool xmlGetElementText(const XmlNode& node, std::string& text);
// The text of xmlGetElementText, or empty text.
std::string xmlElementText(const XmlNode& node);

// The first child text node gets the value; without one a text node is
// appended. Numbers are written in decimal, a bool as "1" or "0".
void setXmlElementText(const XmlNode& element, std::string_view value);
void setXmlElementText(const XmlNode& element, const char* value);
void setXmlElementText(const XmlNode& element, int32_t value);
void setXmlElementText(const XmlNode& element, uint32_t value);
void setXmlElementText(const XmlNode& element, bool value);

// Whether the text, as it stands (valid UTF-8), is an XML 1.0 name that an
// element or attribute may carry. Callers that name elements after data
// check with it first.
bool isXmlName(std::string_view name);

// Sets the attribute, replacing one of that name. Names must be valid XML
// names (callers use fixed names or check with isXmlName; the library throws
// otherwise).
void setXmlAttribute(const XmlNode& element, std::string_view name, std::string_view value);

// Appends an element with the name as the parent's last child; with a text,
// a text node with it under the new element; with an out handle, the new
// element there (the parent's own handle may be passed). False when the
// parent handle is empty.
bool addXmlTextElement(const XmlNode& parent, std::string_view name, const std::string* text, XmlNode* out);
inline bool addXmlTextElement(const XmlNode& parent, std::string_view name, const std::string& text)
{
    return addXmlTextElement(parent, name, &text, nullptr);
}
// Shorthand: appends an empty element and moves the handle into it.
inline bool addXmlTextElement(XmlNode& node, std::string_view name)
{
    return addXmlTextElement(node, name, nullptr, &node);
}

inline void copyXmlNode(XmlNode& target, const XmlNode& source) { target = source; }

// The text as a decimal integer by stream extraction: leading white space
// skipped, reading stops at the first character that cannot belong to the
// number; 0 when no number can be read, the type's limit on overflow.
int32_t xmlTextToInt(const std::string& text);
uint32_t xmlTextToUnsigned(const std::string& text);

// Base64 (A-Z a-z 0-9 + /, "=" padding) without line breaks; empty for no bytes.
std::string encodeXmlBase64(const void* bytes, std::size_t length);
// Decodes base64 text (white space ignored). True, with the bytes in the
// buffer, only when the text decodes and fits the capacity; otherwise false
// and the buffer untouched. decodedLength (when given) receives the count.
bool decodeXmlBase64(const std::string& text, void* buffer, std::size_t capacity,
                     std::size_t* decodedLength = nullptr);

} // namespace QV::XML
