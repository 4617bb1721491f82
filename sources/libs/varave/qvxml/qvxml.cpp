/*
 * Builds, parses, walks, edits and writes XML documents on top of the Xerces-C DOM, handing
 * callers opaque handles and UTF-8 text while the DOM holds UTF-16. Input from a file or a stream
 * ends up as one block of bytes in a single parse routine, and output goes through one serialising
 * helper into memory before it reaches a stream or a file. A document holder owns its tree, and
 * node handles are plain pointers into that tree, so they become invalid once the holder is
 * released, refilled or destroyed. Creating or parsing a document starts the XML library first,
 * and holders have to be released before that library is terminated.
 */
#include "varave/qvxml/qvxml.h"

#include "varave/gp/base64.h"
#include "varave/gp/error_handler.h"
#include "varave/gp/file_container_storage.h"
#include "varave/gp/file_name.h"
#include "varave/gp/file_system.h"
#include "varave/gp/file_type.h"
#include "varave/gp/stream.h"
#include "varave/gp/text_encoding.h"
#include "varave/qvxml/init_xml.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <locale>
#include <memory>
#include <sstream>
#include <utility>

namespace QV::XML {

using namespace xercesc;

// The opaque handle types are the DOM's own objects seen from outside.
struct DomParser;

namespace {

// Expansions of declared entities one document may make (the predefined ones
// such as "&amp;" do not count): plenty for any real document (the program's
// own writers declare none), few enough that nested entities cannot exhaust
// memory or time.
constexpr XMLSize_t kEntityExpansionLimit = 1000;
// Bytes read per step when loading: the buffer grows only as data arrives.
constexpr uint32_t kLoadPiece = 64 * 1024;

DOMNode* dom(const XmlNode& node)
{
    return reinterpret_cast<DOMNode*>(node.node);
}
XmlNode handle(DOMNode* node)
{
    // The parameter type matters: a DOMElement or DOMDocument pointer is converted to DOMNode
    // here, with any base-class adjustment, before the type is hidden. The reverse cast in dom()
    // yields DOMNode, so both sides must use exactly that type.
    return XmlNode { reinterpret_cast<DomNode*>(node) };
}
DOMDocument* dom(const XmlDocument& holder)
{
    // Document handles are made from DOMDocument pointers, not DOMNode pointers. The two can
    // differ in address because DOMDocument has several base classes, so a document handle must
    // not be reinterpreted as a node handle.
    return reinterpret_cast<DOMDocument*>(holder.document);
}

// Callers pass the result on through c_str(), so for the DOM a text ends at its first null
// character.
std::u16string wide(std::string_view text)
{
    return GP::toWideString(text.data(), text.data() + text.size());
}

std::string utf8(const XMLCh* text)
{
    // The DOM returns null for nodes without a value, which becomes an empty string here.
    if (!text)
        return std::string();
    return GP::toUTF8String(text, XMLString::stringLen(text));
}

// Compares the full name including a prefix: a node "x:item" matches "x:item" but not "item". A
// null node matches no name.
bool named(DOMNode* node, std::string_view name)
{
    return node && utf8(node->getNodeName()) == name;
}

// Refuses every external entity: a document may not make the parser read a
// local file or reach the network.
class RefusingEntityResolver : public XMLEntityResolver {
public:
    InputSource* resolveEntity(XMLResourceIdentifier*) override
    {
        // The flag is set before the throw, so parseXmlDocument still fails the document if the
        // parser handles the exception itself.
        refused = true;
        throw SAXException("external entities are not allowed");
    }
    bool refused = false;
};

// Counts what the parser reports and ends the parse at the first error: the
// document fails anyway, and the parser would otherwise go on expanding
// entities after it reported the expansion limit.
class CountingErrorHandler : public ErrorHandler {
public:
    // Warnings neither count nor stop the parse.
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException& e) override
    {
        ++errors;
        throw e;
    }
    void fatalError(const SAXParseException& e) override
    {
        ++errors;
        throw e;
    }
    void resetErrors() override { errors = 0; }
    int errors = 0;
};

// A serialisation target appending to a caller's vector.
class VectorFormatTarget : public XMLFormatTarget {
public:
    explicit VectorFormatTarget(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void writeChars(const XMLByte* const toWrite, const XMLSize_t count, XMLFormatter* const) override
    {
        bytes_.insert(bytes_.end(), toWrite, toWrite + count);
    }
    void flush() override {}

private:
    std::vector<uint8_t>& bytes_;
};

// Writes the whole document to the target and reports failure as false, including exceptions
// thrown while the target stores bytes. Output that arrived before a failure stays in the target.
bool serialise(const XmlDocument& holder, XMLFormatTarget& target)
{
    DOMDocument* document = dom(holder);
    if (!document)
        return false;
    static const XMLCh kLS[] = u"LS";
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(kLS);
    if (!implementation)
        return false;
    DOMLSSerializer* serializer = implementation->createLSSerializer();
    DOMLSOutput* output = implementation->createLSOutput();
    bool ok = true;
    try {
        // Pretty printing adds line breaks and indentation, so a parsed document is not written
        // back byte for byte.
        serializer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, true);
        output->setByteStream(&target);
        ok = serializer->write(document, output);
    } catch (...) {
        ok = false;
    }
    // Both objects belong to the caller of the factory; the catch above swallows every exception
    // so that these two calls are reached on failure too.
    output->release();
    serializer->release();
    return ok;
}

// Reads a 12-byte header of magic, version and length, and leaves the stream at the first byte of
// the XML. The size is changed only on success.
bool startsWithFraming(GP::Stream& stream, uint32_t& size)
{
    const uint32_t magic = stream.readUInt32();
    const uint32_t version = stream.readUInt32();
    const uint32_t length = stream.readUInt32();
    // The three values mean something only if the storage is still usable after the reads, so this
    // comes before they are examined.
    if (!stream.storage() || !stream.storage()->canTransfer())
        return false;
    // Versions up to the current one are accepted, later ones refused.
    if (magic != kXmlFramingMagic || version > kXmlFramingVersion)
        return false;
    size = length;
    return true;
}

// Reads a leading decimal number and ignores what follows: " 42px" gives 42, "0x10" gives 0.
template <class Integer>
Integer extract(const std::string& text)
{
    std::istringstream in(text);
    // Without the classic locale, a global locale with digit grouping could change how "1,000" is
    // read; here it gives 1.
    in.imbue(std::locale::classic());
    Integer value = 0;
    in >> value; // 0 when nothing can be read, the limit on overflow
    return value;
}

} // namespace

// The parser together with what it must not outlive.
struct DomParser {
    SecurityManager security;
    RefusingEntityResolver resolver;
    CountingErrorHandler errors;
    XercesDOMParser parser; // declared last: destroyed (with its document) first
};

// ------------------------------------------------------------ documents

XmlDocument::~XmlDocument()
{
    // This calls into the XML library, so a holder with a document must be gone before
    // terminateXmlSubsystem runs.
    releaseXmlDocument(*this);
}

// The source is emptied so that one holder releases the tree. The tree itself does not move, so
// node handles taken earlier remain usable.
XmlDocument::XmlDocument(XmlDocument&& other) noexcept
    : document(std::exchange(other.document, nullptr)), parser(std::exchange(other.parser, nullptr))
{
}

XmlDocument& XmlDocument::operator=(XmlDocument&& other) noexcept
{
    // On self-assignment the release would destroy the very document about to be taken over.
    if (this != &other) {
        releaseXmlDocument(*this);
        document = std::exchange(other.document, nullptr);
        parser = std::exchange(other.parser, nullptr);
    }
    return *this;
}

// The new document already contains its root element. The name must be a valid XML name: the DOM
// throws a DOMException otherwise, which is not caught here and leaves the holder empty. isXmlName
// can check it beforehand.
bool createXmlDocument(XmlDocument& holder, std::string_view rootName)
{
    releaseXmlDocument(holder);
    startXmlLibrary();
    static const XMLCh kCore[] = u"Core";
    DOMImplementation* implementation = DOMImplementationRegistry::getDOMImplementation(kCore);
    if (!implementation)
        return false;
    DOMDocument* document = implementation->createDocument(nullptr, wide(rootName).c_str(), nullptr);
    // The parser pointer stays null, which tells releaseXmlDocument that the document is to be
    // released directly.
    holder.document = reinterpret_cast<DomDocument*>(document);
    return document != nullptr;
}

void releaseXmlDocument(XmlDocument& holder)
{
    // A parsed document belongs to its parser and is destroyed with it; releasing it as well would
    // free it twice. A created document has no parser and is released itself. With both pointers
    // null nothing happens, so repeated calls are harmless.
    if (holder.parser)
        delete holder.parser;
    else if (holder.document)
        dom(holder)->release();
    holder.parser = nullptr;
    holder.document = nullptr;
}

bool xmlDocumentElement(const XmlDocument& holder, XmlNode& node, int32_t index)
{
    DOMDocument* document = dom(holder);
    if (!document)
        return false;
    // Index -1 asks for the first element at the top level, passing over comments, processing
    // instructions and a document type.
    if (index == -1) {
        for (DOMNode* child = document->getFirstChild(); child; child = child->getNextSibling()) {
            if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
                node = handle(child);
                return true;
            }
        }
        return false;
    }
    if (index < 0)
        return false;
    // Other indexes count every top-level node, not just elements. For "<!--c--><root/>" index 0
    // is the comment and gives false, index 1 gives the root. Past the end, item() returns null.
    DOMNode* child = document->getChildNodes()->item(XMLSize_t(index));
    if (!child || child->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    node = handle(child);
    return true;
}

bool parseXmlDocument(XmlDocument& holder, const std::vector<uint8_t>& bytes)
{
    return parseXmlDocument(holder, bytes.data(), bytes.size());
}

bool parseXmlDocument(XmlDocument& holder, const void* bytes, std::size_t length)
{
    releaseXmlDocument(holder);
    startXmlLibrary();
    // The bundle lives on the heap because the parser keeps plain pointers to its sibling members;
    // their addresses must stay the same when the holder takes over.
    auto bundle = std::make_unique<DomParser>();
    XercesDOMParser& parser = bundle->parser;
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setLoadExternalDTD(false);
    // Keeps the parser from opening an entity's address by itself when the resolver supplies no
    // source.
    parser.setDisableDefaultEntityResolution(true);
    // Entity text goes into the tree as plain text. Reference nodes would keep
    // a copy of every expansion besides, which makes nested entities cost far
    // more than the expansion limit suggests.
    parser.setCreateEntityReferenceNodes(false);
    parser.setXMLEntityResolver(&bundle->resolver);
    bundle->security.setEntityExpansionLimit(kEntityExpansionLimit);
    parser.setSecurityManager(&bundle->security);
    parser.setErrorHandler(&bundle->errors);

    bool failed = false;
    try {
        static const char kSourceName[] = "XMLParser";
        // The last argument leaves the bytes with the caller. They need to live until parse()
        // returns; the tree holds its own copies.
        MemBufInputSource source(static_cast<const XMLByte*>(bytes), length, kSourceName, false);
        parser.parse(source);
    } catch (...) {
        failed = true;
    }
    // Failure can show as an exception, a counted error, the parser's own count or a refused
    // entity, and one of them is enough.
    failed = failed || bundle->errors.errors > 0 || parser.getErrorCount() > 0 || bundle->resolver.refused;
    DOMDocument* document = parser.getDocument();
    // The holder takes the parser even after a failure and may then hold a partial tree, so
    // callers must go by the return value rather than by a non-null document.
    holder.parser = bundle.release();
    holder.document = reinterpret_cast<DomDocument*>(document);
    return !failed && document != nullptr;
}

bool loadXmlDocumentFromStream(XmlDocument& holder, GP::Stream& stream, uint32_t size)
{
    releaseXmlDocument(holder);
    GP::IStorage* storage = stream.storage();
    if (!storage || !storage->canTransfer())
        return false;
    // Size 0 means the length is not known to the caller and has to come from the frame header in
    // the stream.
    if (size == 0 && !startsWithFraming(stream, size))
        return false;
    std::vector<uint8_t> bytes;
    try {
        // The size comes from the caller or the file: trust it only as far as
        // bytes actually arrive.
        while (bytes.size() < size) {
            // A size of 150,000 is read as 65,536, 65,536 and 18,928 bytes. A size far beyond the
            // real data therefore costs at most one piece more than what arrives.
            const size_t piece = std::min<size_t>(kLoadPiece, size - bytes.size());
            const size_t at = bytes.size();
            bytes.resize(at + piece);
            if (stream.readBytes(bytes.data() + at, piece) != piece)
                return false;
        }
    } catch (...) {
        // Running out of memory while the buffer grows counts as a failed load.
        return false;
    }
    return parseXmlDocument(holder, bytes);
}

bool loadXmlDocumentFromFile(XmlDocument& holder, const GP::FileName& name)
{
    releaseXmlDocument(holder);
    GP::FileStream file;
    if (!file.open(name, GP::kModeRead))
        return false;
    const uint64_t size = file.size();
    // The loader takes a 32-bit size: without this check a file of 4,294,967,300 bytes would be
    // passed on as 4. An empty file passes 0 and so goes down the frame header path, where no
    // header is found.
    if (size > UINT32_MAX)
        return false;
    return loadXmlDocumentFromStream(holder, file, uint32_t(size));
}

bool serialiseXmlDocument(const XmlDocument& holder, GP::Stream& stream, bool withHeader)
{
    // The target takes the library's memory manager: no document, no start.
    if (!holder.document)
        return false;
    // The text is collected in memory first because the header carries its length and precedes it.
    // It also means a failed serialisation writes nothing to the stream. The 1,023 is a starting
    // capacity that grows.
    MemBufFormatTarget target(1023);
    if (!serialise(holder, target))
        return false;
    const XMLSize_t length = target.getLen();
    if (withHeader) {
        if (length > UINT32_MAX)
            GP::assertionFailed("qvxml", 895);
        // Evaluation stops at the first short write. With the header a text of 300 bytes takes 312
        // in the stream.
        if (stream.writeUInt32(kXmlFramingMagic) != 4 || stream.writeUInt32(kXmlFramingVersion) != 4
            || stream.writeUInt32(uint32_t(length)) != 4)
            return false;
    }
    GP::IStorage* storage = stream.storage();
    return storage && storage->write(target.getRawBuffer(), length) == length;
}

bool serialiseXmlDocumentToBuffer(const XmlDocument& holder, std::vector<uint8_t>& bytes)
{
    // Bytes already in the vector are kept and the document is added after them.
    VectorFormatTarget target(bytes);
    return serialise(holder, target);
}

bool saveXmlDocumentToFile(const XmlDocument& holder, const GP::FileName& name)
{
    std::vector<uint8_t> bytes;
    // Serialising comes before any file access, so a document that cannot be written leaves an
    // existing file as it was.
    if (!serialiseXmlDocumentToBuffer(holder, bytes))
        return false;
    GP::FileName target(name);
    if (!target.fileType())
        target.setFileType(GP::getFileType(0));

    // A name that points inside a container is written by the container code; the temporary file
    // and rename below apply to plain disk files.
    if (target.kind() == GP::FileName::kFile && !target.subPath().empty())
        return GP::writeContainerContent(target, bytes.data(), bytes.size()) == GP::ContentWrite::kWritten;

    std::string path;
    if (!GP::diskPathOf(target, path) || !GP::createFolder(GP::FileName(target, GP::FileName::kFolder), true))
        return false;
    std::string temporaryPath;
    // The temporary file is made from the target's own path because rename() cannot move a file
    // between file systems.
    if (!GP::createTemporaryFileBeside(path, temporaryPath))
        return false;
    GP::FileName temporary(temporaryPath);
    temporary.setFileType(target.fileType());
    bool ok = false;
    {
        GP::FileStorage file;
        if (file.open(temporary, GP::kModeWrite, GP::kLockNone)) {
            ok = file.write(bytes.data(), bytes.size()) == bytes.size();
            // close() stands on the left so that it runs even after a short write, and its own
            // failure also fails the save.
            ok = file.close() && ok;
        }
    }
    // Reached with the file already closed by the end of the block above. On POSIX systems
    // rename() replaces an existing target in one step, so a reader finds the old content or the
    // new, not a mixture.
    ok = ok && std::rename(temporaryPath.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temporaryPath.c_str());
    return ok;
}

// ------------------------------------------------------------ nodes

std::string xmlNodeName(const XmlNode& node)
{
    return node ? utf8(dom(node)->getNodeName()) : std::string();
}

bool xmlNodeIsNamed(const XmlNode& node, std::string_view name)
{
    return named(dom(node), name);
}

bool xmlIsElement(const XmlNode& node)
{
    return node && dom(node)->getNodeType() == DOMNode::ELEMENT_NODE;
}

namespace {

// The search includes the starting node itself, so callers pass the first child or the next
// sibling. The flag is needed because an empty name would match no element.
DOMNode* nextElement(DOMNode* from, std::string_view name, bool anyName)
{
    for (DOMNode* at = from; at; at = at->getNextSibling()) {
        if (at->getNodeType() == DOMNode::ELEMENT_NODE && (anyName || named(at, name)))
            return at;
    }
    return nullptr;
}

bool moveTo(XmlNode& node, DOMNode* found)
{
    // On failure the caller's handle stays where it was, so a loop over siblings ends with the
    // handle on the last element found.
    if (!found)
        return false;
    node = handle(found);
    return true;
}

} // namespace

bool xmlFirstChildElement(XmlNode& node)
{
    // The handle itself moves down to the child; a caller who still needs the parent keeps a copy
    // or goes back with xmlParentNode.
    return node && moveTo(node, nextElement(dom(node)->getFirstChild(), {}, true));
}

bool xmlFirstChildElement(XmlNode& node, std::string_view name)
{
    return node && moveTo(node, nextElement(dom(node)->getFirstChild(), name, false));
}

bool xmlNextSiblingElement(XmlNode& node)
{
    return node && moveTo(node, nextElement(dom(node)->getNextSibling(), {}, true));
}

bool xmlNextSiblingElement(XmlNode& node, std::string_view name)
{
    // Elements with other names are passed over: in "<r><a/><b/><a/></r>" the step from the first
    // "a" by that name lands on the third child.
    return node && moveTo(node, nextElement(dom(node)->getNextSibling(), name, false));
}

bool xmlParentNode(XmlNode& node)
{
    // The parent of the root element is the document node, which is not an element; one step
    // further up gives false.
    return node && moveTo(node, dom(node)->getParentNode());
}

bool xmlGetAttribute(const XmlNode& node, std::string_view name, std::string& value)
{
    if (!xmlIsElement(node))
        return false;
    DOMNamedNodeMap* attributes = dom(node)->getAttributes();
    if (!attributes)
        return false;
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        DOMNode* attribute = attributes->item(i);
        if (named(attribute, name)) {
            // An attribute that is present but empty gives true with an empty value. When it is
            // absent the value is left untouched.
            value = utf8(attribute->getNodeValue());
            return true;
        }
    }
    return false;
}

std::string xmlAttributeValue(const XmlNode& node, std::string_view name)
{
    std::string value;
    // The result is ignored on purpose of the simpler form: an absent attribute and an empty one
    // both give an empty string.
    xmlGetAttribute(node, name, value);
    return value;
}

bool xmlGetElementText(const XmlNode& node, std::string& text)
{
    if (!node || !dom(node)->hasChildNodes())
        return false;
    // The last direct text child wins and text inside child elements is not collected:
    // "<a>x<b/>y</a>" gives "y". Children without a text node among them give true and an empty
    // text; no children at all gives false and leaves the text unchanged.
    const XMLCh* last = nullptr;
    for (DOMNode* child = dom(node)->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() == DOMNode::TEXT_NODE)
            last = child->getNodeValue();
    }
    text = utf8(last);
    return true;
}

std::string xmlElementText(const XmlNode& node)
{
    std::string text;
    xmlGetElementText(node, text);
    return text;
}

void setXmlElementText(const XmlNode& element, std::string_view value)
{
    DOMNode* node = dom(element);
    if (!node)
        return;
    const std::u16string text = wide(value);
    for (DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
        // Only the first text child is overwritten; child elements and other nodes stay in place.
        if (child->getNodeType() == DOMNode::TEXT_NODE) {
            child->setNodeValue(text.c_str());
            return;
        }
    }
    // Without a text child the new one goes to the end: "<a><b/></a>" set to "5" becomes
    // "<a><b/>5</a>".
    node->appendChild(node->getOwnerDocument()->createTextNode(text.c_str()));
}

// Needed for string literals: without this overload a char pointer would convert to bool ahead of
// string_view, and the text would become "1". Null sets an empty text.
void setXmlElementText(const XmlNode& element, const char* value)
{
    setXmlElementText(element, std::string_view(value ? value : ""));
}

void setXmlElementText(const XmlNode& element, int32_t value)
{
    // The view refers to a temporary string, which lives until the call has returned.
    setXmlElementText(element, std::string_view(std::to_string(value)));
}

void setXmlElementText(const XmlNode& element, uint32_t value)
{
    setXmlElementText(element, std::string_view(std::to_string(value)));
}

void setXmlElementText(const XmlNode& element, bool value)
{
    setXmlElementText(element, std::string_view(value ? "1" : "0"));
}

bool isXmlName(std::string_view name)
{
    const std::u16string wideName = wide(name);
    // The conversion leaves ill-formed sequences out: such a text is no name.
    if (wideName.empty() || utf8(wideName.c_str()) != name)
        return false;
    // Applies the XML 1.0 name rules: "1st" is refused, "x:item" is accepted.
    return XMLChar1_0::isValidName(wideName.c_str(), wideName.size());
}

void setXmlAttribute(const XmlNode& element, std::string_view name, std::string_view value)
{
    if (!xmlIsElement(element))
        return;
    DOMElement* node = static_cast<DOMElement*>(dom(element));
    DOMAttr* attribute = node->getOwnerDocument()->createAttribute(wide(name).c_str());
    attribute->setValue(wide(value).c_str());
    // Setting an attribute that already exists hands the old attribute node back to the caller,
    // who has to release it.
    if (DOMAttr* replaced = node->setAttributeNode(attribute))
        replaced->release();
}

bool addXmlTextElement(const XmlNode& parent, std::string_view name, const std::string* text, XmlNode* out)
{
    DOMNode* node = dom(parent);
    if (!node)
        return false;
    // A document node has no owner document, so it must serve as its own factory when the new
    // element becomes the root.
    DOMDocument* document = node->getNodeType() == DOMNode::DOCUMENT_NODE ? static_cast<DOMDocument*>(node)
                                                                          : node->getOwnerDocument();
    DOMElement* element = document->createElement(wide(name).c_str());
    node->appendChild(element);
    // A null text leaves the element without children, while an empty string still adds an empty
    // text node, for which xmlGetElementText returns true.
    if (text)
        element->appendChild(document->createTextNode(wide(*text).c_str()));
    // Written last, so the output may be the same handle as the parent.
    if (out)
        *out = handle(element);
    return true;
}

int32_t xmlTextToInt(const std::string& text)
{
    // Out-of-range text is clamped: "3000000000" gives 2147483647 here, while the unsigned variant
    // returns it in full.
    return extract<int32_t>(text);
}

uint32_t xmlTextToUnsigned(const std::string& text)
{
    return extract<uint32_t>(text);
}

// ------------------------------------------------------------ base64

std::string encodeXmlBase64(const void* bytes, std::size_t length)
{
    if (!bytes || length == 0)
        return std::string();
    return GP::base64Encode(bytes, length);
}

bool decodeXmlBase64(const std::string& text, void* buffer, std::size_t capacity, std::size_t* decodedLength)
{
    std::string compact;
    compact.reserve(text.size());
    for (const char c : text) {
        // Whitespace is dropped so that text wrapped or indented inside an element still decodes.
        // The cast is required because isspace is undefined for negative char values.
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact.push_back(c);
    }
    std::vector<uint8_t> decoded;
    try {
        decoded = GP::base64Decode(compact);
    } catch (const std::exception&) {
        return false;
    }
    // Everything is decoded before the size is compared, so a false result leaves the buffer
    // untouched: "QUJD" decodes to 3 bytes and fails with a capacity of 2. A null buffer is
    // accepted when there is nothing to copy.
    if (decoded.size() > capacity || (!buffer && !decoded.empty()))
        return false;
    if (!decoded.empty())
        std::copy(decoded.begin(), decoded.end(), static_cast<uint8_t*>(buffer));
    if (decodedLength)
        *decodedLength = decoded.size();
    return true;
}

} // namespace QV::XML
