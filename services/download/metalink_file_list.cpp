#include "services/download/metalink_file_list.h"

#include "varave/qvxml/qvxml.h"

#include <atomic>
#include <charconv>
#include <unordered_set>

namespace QV::Pelvar {

namespace XML = QV::XML;

namespace {

std::atomic<int32_t> gNextPartId { 0 };

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

std::string lowerCopy(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// A decimal number as the whole text (surrounding white space allowed).
bool parseDecimal(std::string_view text, uint64_t& value)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool parseIndex(std::string_view text, int32_t& value)
{
    uint64_t number = 0;
    if (!parseDecimal(text, number) || number > static_cast<uint64_t>(INT32_MAX))
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

bool childElement(const XML::XmlNode& parent, std::string_view name, XML::XmlNode& out)
{
    XML::XmlNode node = parent;
    if (!XML::xmlFirstChildElement(node, name))
        return false;
    out = node;
    return true;
}

// A part of the "pieces" element: its own index and type when it names them.
void readPart(PartInfo& part, const XML::XmlNode& hash)
{
    std::string value;
    if (XML::xmlGetAttribute(hash, "piece", value)) {
        int32_t index = 0;
        if (parseIndex(value, index))
            part.index = index;
    }
    part.digestType = kMetalinkHashNone;
    if (XML::xmlGetAttribute(hash, "type", value))
        part.digestType = metalinkHashType(value);
    part.digest = XML::xmlElementText(hash);
}

} // namespace

uint32_t metalinkHashType(std::string_view name)
{
    if (equalsIgnoringCase(name, "md5"))
        return kMetalinkHashMD5;
    if (equalsIgnoringCase(name, "sha-1"))
        return kMetalinkHashSHA1;
    if (equalsIgnoringCase(name, "sha-256"))
        return kMetalinkHashSHA256;
    return kMetalinkHashNone;
}

std::string metalinkHashName(uint32_t type)
{
    switch (type) {
    case kMetalinkHashMD5: return "md5";
    case kMetalinkHashSHA1: return "sha-1";
    case kMetalinkHashSHA256: return "sha-256";
    default: return {};
    }
}

bool digestTextsEqual(std::string_view a, std::string_view b)
{
    return equalsIgnoringCase(a, b);
}

bool isSafeDownloadName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

bool isFetchableUrl(std::string_view url)
{
    const auto hasScheme = [url](std::string_view scheme) {
        return url.size() > scheme.size() && equalsIgnoringCase(url.substr(0, scheme.size()), scheme);
    };
    return hasScheme("http://") || hasScheme("https://");
}

PartInfo PartInfo::make(int32_t index, const std::string& url, uint64_t offset, uint64_t length)
{
    PartInfo part;
    part.id = gNextPartId.fetch_add(1, std::memory_order_relaxed);
    part.index = index;
    part.url = url;
    part.offset = offset;
    part.length = length;
    return part;
}

bool FileInfo::readXml(const XML::XmlNode& file, bool* refusedOut)
{
    *this = FileInfo();
    bool refused = false;
    const auto finish = [&](bool result) {
        if (refusedOut)
            *refusedOut = refused;
        return result;
    };
    if (!XML::xmlNodeIsNamed(file, "file") || !XML::xmlGetAttribute(file, "name", name))
        return finish(false);

    XML::XmlNode resources;
    const bool resourcesLayout = childElement(file, "resources", resources);
    XML::XmlNode urlElement;
    if (!childElement(resourcesLayout ? resources : file, "url", urlElement))
        return finish(false);
    url = XML::xmlElementText(urlElement);

    XML::XmlNode sizeElement;
    if (!childElement(file, "size", sizeElement) || !parseDecimal(XML::xmlElementText(sizeElement), size))
        return finish(false);

    // A name that could leave the download folder, or a URL we would not
    // fetch, is refused rather than passed over: the list is then unusable.
    if (!isSafeDownloadName(name) || !isFetchableUrl(url)) {
        refused = true;
        return finish(false);
    }

    XML::XmlNode hashes = file;
    if (resourcesLayout && !childElement(file, "verification", hashes))
        return finish(checkParts());

    XML::XmlNode hash = hashes;
    for (bool more = XML::xmlFirstChildElement(hash, "hash"); more; more = XML::xmlNextSiblingElement(hash, "hash")) {
        std::string typeName;
        if (!XML::xmlGetAttribute(hash, "type", typeName))
            continue;
        const uint32_t type = metalinkHashType(typeName);
        if (type == kMetalinkHashNone)
            continue;
        digestType = type;
        digest = XML::xmlElementText(hash);
        break;
    }

    XML::XmlNode pieces;
    if (childElement(hashes, "pieces", pieces) && !readParts(pieces, refused))
        return finish(false);
    return finish(checkParts());
}

bool FileInfo::readParts(const XML::XmlNode& pieces, bool& refused)
{
    const uint32_t defaultType = metalinkHashType(XML::xmlAttributeValue(pieces, "type"));
    std::string lengthText;
    uint64_t length = 0;
    if (!XML::xmlGetAttribute(pieces, "length", lengthText) || !parseDecimal(lengthText, length))
        return false;

    uint64_t offset = 0;
    int32_t number = 0;
    std::size_t count = 0;
    XML::XmlNode hash = pieces;
    for (bool more = XML::xmlFirstChildElement(hash, "hash"); more; more = XML::xmlNextSiblingElement(hash, "hash")) {
        // A length of 0 would give any number of parts at offset 0.
        if (length == 0 || ++count > kMaxPartsPerFile) {
            refused = true;
            return false;
        }
        if (offset > size)
            return false;
        PartInfo part = PartInfo::make(number, url, offset, length);
        readPart(part, hash);
        if (part.digestType == kMetalinkHashNone)
            part.digestType = defaultType;
        parts.emplace(part.index, std::move(part));
        // offset <= size here, so only a length near 2^64 can wrap it.
        if (length > UINT64_MAX - offset)
            return false;
        offset += length;
        ++number;
    }
    if (!parts.empty()) {
        // The last part takes the rest of the file.
        const uint64_t before = length * static_cast<uint64_t>(parts.size() - 1);
        if (length != 0 && before / length != parts.size() - 1)
            return false;
        if (before > size)
            return false;
        parts.rbegin()->second.length = size - before;
    }
    return true;
}

bool FileInfo::checkParts()
{
    maxPartLength = 0;
    valid = false;
    if (parts.empty()) {
        valid = true;
        return true;
    }
    uint64_t sum = 0;
    for (const auto& [index, part] : parts) {
        if (part.offset != sum)
            return false;
        if (part.length > maxPartLength)
            maxPartLength = part.length;
        if (part.length > UINT64_MAX - sum)
            return false;
        sum += part.length;
    }
    valid = sum == size;
    return valid;
}

bool FileInfo::writeXml(const XML::XmlNode& file) const
{
    XML::setXmlAttribute(file, "name", name);
    XML::XmlNode urlElement;
    XML::addXmlTextElement(file, "url", &url, &urlElement);
    XML::setXmlAttribute(urlElement, "type", "http");
    XML::addXmlTextElement(file, "size", std::to_string(size));
    if (!digest.empty() && digestType != kMetalinkHashNone) {
        XML::XmlNode hash;
        XML::addXmlTextElement(file, "hash", &digest, &hash);
        XML::setXmlAttribute(hash, "type", metalinkHashName(digestType));
    }
    if (!parts.empty()) {
        XML::XmlNode pieces;
        XML::addXmlTextElement(file, "pieces", nullptr, &pieces);
        const PartInfo& first = parts.begin()->second;
        XML::setXmlAttribute(pieces, "type", metalinkHashName(first.digestType));
        XML::setXmlAttribute(pieces, "length", std::to_string(first.length));
        for (const auto& [index, part] : parts)
            XML::addXmlTextElement(pieces, "hash", part.digest);
    }
    return true;
}

bool FileInfo::operator==(const FileInfo& other) const
{
    if (this == &other)
        return true;
    if (name != other.name || values != other.values || digestType != other.digestType
        || !digestTextsEqual(digest, other.digest) || size != other.size)
        return false;
    if (parts.size() != other.parts.size())
        return parts.empty() || other.parts.empty();
    for (auto a = parts.begin(), b = other.parts.begin(); a != parts.end(); ++a, ++b) {
        const PartInfo& x = a->second;
        const PartInfo& y = b->second;
        if (x.index != y.index || x.offset != y.offset || x.length != y.length || x.digestType != y.digestType
            || !digestTextsEqual(x.digest, y.digest))
            return false;
    }
    return true;
}

bool MetalinkFileList::readXml(const XML::XmlDocument& document)
{
    files.clear();
    refused_ = false;
    XML::XmlNode root;
    if (!XML::xmlDocumentElement(document, root) || !XML::xmlNodeIsNamed(root, "metalink"))
        return false;
    XML::XmlNode element = root;
    for (bool more = XML::xmlFirstChildElement(element, "file"); more;
         more = XML::xmlNextSiblingElement(element, "file")) {
        if (files.size() == kMaxMetalinkFiles) {
            refused_ = true;
            break;
        }
        FileInfo file;
        bool refused = false;
        if (file.readXml(element, &refused))
            files.push_back(std::move(file));
        refused_ = refused_ || refused;
    }
    return true;
}

bool MetalinkFileList::writeXml(XML::XmlDocument& document) const
{
    XML::createXmlDocument(document, "metalink");
    XML::XmlNode root;
    if (!XML::xmlDocumentElement(document, root))
        return false;
    for (const FileInfo& file : files) {
        XML::XmlNode element;
        if (!XML::addXmlTextElement(root, "file", nullptr, &element) || !file.writeXml(element))
            return false;
    }
    return true;
}

bool MetalinkFileList::totalSize(uint64_t& total) const
{
    total = 0;
    for (const FileInfo& file : files) {
        if (file.size > UINT64_MAX - total)
            return false;
        total += file.size;
    }
    return true;
}

bool MetalinkFileList::isValid() const
{
    if (files.empty() || files.size() > kMaxMetalinkFiles || refused_)
        return false;
    uint64_t total = 0;
    if (!totalSize(total))
        return false;
    std::unordered_set<std::string> digests;
    for (const FileInfo& file : files) {
        if (!file.isUsable() || !isSafeDownloadName(file.name) || !isFetchableUrl(file.url))
            return false;
        if (!file.digest.empty() && !digests.insert(lowerCopy(file.digest)).second)
            return false;
    }
    return true;
}

void MetalinkFileList::ensureOne()
{
    if (files.empty())
        files.emplace_back();
}

bool MetalinkFileList::operator==(const MetalinkFileList& other) const
{
    return this == &other || files == other.files;
}

} // namespace QV::Pelvar
