#include "varave/gp/file_url.h"

#include "varave/gp/stream.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>

namespace QV::GP {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::size_t kMaxStoredText = 4095;
// Old records of another style than Windows are rooted on the system drive:
// the first two characters of the Windows folder, which this system lacks.
constexpr char kSystemDrive[] = "C:";

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool startsEscape(const std::string& text, std::size_t at)
{
    return at + 2 < text.size() && hexValue(text[at + 1]) >= 0 && hexValue(text[at + 2]) >= 0;
}

void appendEscaped(std::string& out, unsigned char c)
{
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// The characters a URL path keeps as they are: unreserved, sub-delimiters,
// ":", "@" and "/".
bool isPathCharacter(unsigned char c)
{
    if (isLetter(char(c)) || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
        return true;
    default:
        return false;
    }
}

void appendPathEscaped(std::string& out, const std::string& text)
{
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isPathCharacter(c))
            out += ch;
        else
            appendEscaped(out, c);
    }
}

// Units of the text as UTF-16, as a wide buffer would hold them.
std::size_t wideLength(const std::string& text)
{
    return toWideString(text).size();
}

bool fitsCapacity(const std::string& text, std::size_t capacity)
{
    return wideLength(text) < capacity;
}

bool isDriveAt(const std::string& text, std::size_t at)
{
    return text.size() >= at + 2 && isLetter(text[at]) && (text[at + 1] == ':' || text[at + 1] == '|')
        && (text.size() == at + 2 || text[at + 2] == '/' || text[at + 2] == '\\');
}

// Unescaped bytes that are not UTF-8 were escaped from the ANSI code page.
std::string bytesToUtf8(const std::string& bytes)
{
    if (makeValidUTF8String(bytes.data(), bytes.size()).size() == bytes.size())
        return bytes;
    return makeStringFromEncoding(bytes.data(), bytes.size(), kEncodingWindows1252);
}

std::string readStoredText(Stream& stream, bool& terminated)
{
    std::string text;
    terminated = false;
    IStorage* storage = stream.storage();
    while (storage && storage->canTransfer() && text.size() < kMaxStoredText) {
        char c = 0;
        if (storage->read(&c, 1) != 1)
            break;
        if (c == 0) {
            terminated = true;
            break;
        }
        text += c;
    }
    if (text.size() == kMaxStoredText)
        terminated = true;
    return text;
}

void readOldBody(FileName& name, Stream& stream, uint32_t version, uint32_t style, uint32_t kind)
{
    std::string root;
    std::string folder;
    std::string base;
    std::string extension;
    switch (kind) {
    case FileName::kFile:
        root = stream.readString();
        folder = stream.readString();
        base = stream.readString();
        extension = stream.readString();
        break;
    case FileName::kFolder:
        root = stream.readString();
        folder = stream.readString();
        break;
    case FileName::kVolumeRoot:
        root = stream.readString();
        break;
    default:
        return;
    }
    if (style == 3 && version <= 1)
        style = 2;
    int32_t encoding = kEncodingSystemAnsi;
    if (style != 1) {
        // The folder of another system's name lies below its volume: on the
        // system drive it starts at that drive's top folder, not at the
        // drive's current folder.
        root = kSystemDrive;
        if (!folder.empty() && folder[0] != '\\' && folder[0] != ':' && folder[0] != '/')
            folder.insert(folder.begin(), '\\');
        if (style == 2) {
            std::replace(folder.begin(), folder.end(), ':', '\\');
            encoding = kEncodingSystemMac;
        } else if (style == 3) {
            std::replace(folder.begin(), folder.end(), '/', '\\');
        }
    }
    auto convert = [encoding](const std::string& text) {
        return makeStringFromEncoding(text.data(), text.size(), encoding);
    };
    name.setRoot(convert(root));
    if (!folder.empty())
        name.setFolder(convert(folder), false);
    if (!base.empty()) {
        if (!extension.empty()) {
            name.setFileName(convert(base) + convert(extension), true);
        } else {
            name.setFileName(convert(base), true);
            name.appendExtension(".", true);
        }
    }
}

} // namespace

// ------------------------------------------------------------ URL functions

bool isUrl(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon < 2 || !isLetter(text[0]))
        return false;
    return std::all_of(text.begin(), text.begin() + std::ptrdiff_t(colon),
        [](char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

bool isFileUrl(const std::string& text)
{
    if (text.size() < 5 || text[4] != ':')
        return false;
    std::string scheme = text.substr(0, 4);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return scheme == "file";
}

UrlResult urlFromPath(const std::string& path, std::string& url, std::size_t capacity)
{
    url.clear();
    if (path.empty())
        return UrlResult::kFailed;
    std::string result;
    const bool unc
        = path.size() > 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    if (isUrl(path)) {
        result = path;
    } else if (isDriveAt(path, 0)) {
        std::string rest = path.substr(2);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        result = "file:///";
        result += path[0];
        result += ':';
        appendPathEscaped(result, rest);
    } else if (unc) {
        std::string rest = path.substr(2);
        std::replace(rest.begin(), rest.end(), '\\', '/');
        result = "file://";
        appendPathEscaped(result, rest);
    } else if (path[0] == '/') {
        result = "file://";
        appendPathEscaped(result, path);
    } else {
        result = path;
    }
    if (!fitsCapacity(result, capacity))
        return UrlResult::kFailed;
    url = std::move(result);
    return url == path ? UrlResult::kUnchanged : UrlResult::kOk;
}

bool pathFromUrl(const std::string& url, std::string& path, std::size_t capacity)
{
    path.clear();
    if (!isFileUrl(url))
        return false;
    std::string rest = url.substr(5);
    std::string host;
    if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
        const std::size_t slash = rest.find('/', 2);
        host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
        std::string lower = host;
        std::transform(lower.begin(), lower.end(), lower.begin(),
            [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
        if (lower == "localhost")
            host.clear();
    }
    const std::string bytes = unescapeUrlText(rest);
    if (bytes.find('\0') != std::string::npos)
        return false;
    std::string result;
    if (!host.empty()) {
        const std::string server = unescapeUrlText(host);
        if (server.find('\0') != std::string::npos)
            return false;
        result = "\\\\" + server + bytes;
        std::replace(result.begin(), result.end(), '/', '\\');
    } else if (isDriveAt(bytes, 0) || (!bytes.empty() && bytes[0] == '/' && isDriveAt(bytes, 1))) {
        const std::size_t at = bytes[0] == '/' ? 1 : 0;
        result = bytes.substr(at, 1) + ":" + bytes.substr(at + 2);
        std::replace(result.begin(), result.end(), '/', '\\');
    } else if (!bytes.empty() && bytes[0] == '/') {
        result = bytes;
    } else {
        return false;
    }
    result = bytesToUtf8(result);
    if (!fitsCapacity(result, capacity))
        return false;
    path = std::move(result);
    return true;
}

bool escapeUrlText(const std::string& text, std::string& out, std::size_t capacity)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        bool escape = c <= 0x20 || c >= 0x7F;
        switch (c) {
        case '"':
        case '<':
        case '>':
        case '^':
        case '`':
        case '{':
        case '|':
        case '}':
        case '#':
        case '?':
            escape = true;
            break;
        case '%':
            escape = !startsEscape(text, i);
            break;
        default:
            break;
        }
        if (escape)
            appendEscaped(result, c);
        else
            result += char(c);
    }
    if (!fitsCapacity(result, capacity))
        return false;
    out = std::move(result);
    return true;
}

std::string unescapeUrlText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && startsEscape(text, i)) {
            out += char(hexValue(text[i + 1]) << 4 | hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// ------------------------------------------------------------ helpers

std::string fileUrlFromPath(const FileName& name)
{
    std::string url;
    if (urlFromPath(name.fullPath(), url) == UrlResult::kFailed)
        return std::string();
    percentEncodeHighBytes(url);
    return url;
}

bool fileUrlFromPathAnsi(std::string& out, const FileName& name)
{
    out.clear();
    if (name.fullPath().empty())
        return false;
    std::string url;
    if (urlFromPath(name.fullPath(), url) == UrlResult::kFailed)
        return false;
    fixUpFileUrl(url);
    out = std::move(url);
    return true;
}

bool escapeUrl(std::string& out, const std::string& text, bool unescapeFirst)
{
    out.clear();
    if (text.empty())
        return false;
    std::string source = text;
    if (unescapeFirst) {
        source = unescapeUrlText(text);
        if (!fitsCapacity(source, kMaxUrlLength))
            return false;
    }
    std::string escaped;
    if (!escapeUrlText(source, escaped))
        return false;
    fixUpFileUrl(escaped);
    out = std::move(escaped);
    return true;
}

void percentEncodeHighBytes(std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80)
            appendEscaped(out, c);
        else
            out += ch == '\\' ? '/' : ch;
    }
    text = std::move(out);
}

bool assignPercentEncoded(std::string& text, const char* bytes, std::size_t length)
{
    text.assign(bytes ? bytes : "", bytes ? length : 0);
    percentEncodeHighBytes(text);
    return text.find('\0') == std::string::npos;
}

bool fixUpFileUrl(std::string& text)
{
    percentEncodeHighBytes(text);
    if (text.compare(0, 8, "file:///") == 0)
        text.insert(7, "localhost");
    return true;
}

FileName fileNameFromFileUrl(const std::string& url)
{
    FileName name;
    std::string path;
    if (pathFromUrl(url, path))
        name.setPath(path);
    return name;
}

bool pathFromFileUrl(const std::string& url, std::string& out)
{
    out.clear();
    return pathFromUrl(url, out);
}

bool setPathFromFileUrl(const std::string& url, FileName& out)
{
    std::string path;
    if (!pathFromFileUrl(url, path))
        return false;
    out.clear();
    out.setPath(path);
    return true;
}

FileName folderNameFromText(const std::string& text)
{
    FileName name;
    name.setFolder(text, false);
    return name;
}

bool FileUrl::setText(const std::string& text, bool unescapeFirst)
{
    std::string url;
    if (!escapeUrl(url, text, unescapeFirst) || !isUrl(url))
        return false;
    text_ = std::move(url);
    return true;
}

bool FileUrl::setFileName(const FileName& name)
{
    const std::string url = fileUrlFromPath(name);
    if (!isFileUrl(url))
        return false;
    text_ = url;
    return true;
}

FileName FileUrl::fileName() const
{
    return fileNameFromFileUrl(text_);
}

// ------------------------------------------------------------ stored record

void writeFileName(const FileName& name, Stream& stream)
{
    stream.writeUInt32(3);
    stream.writeInt8(1);
    stream.writeInt8(int8_t(name.kind()));
    std::string url;
    if (urlFromPath(name.fullPath(), url) == UrlResult::kOk) {
        if (name.kind() == FileName::kFile)
            url += name.subPath();
        if (IStorage* storage = stream.storage())
            storage->write(url.data(), url.size());
    }
    stream.writeInt8(0);
}

void readFileName(FileName& name, Stream& stream)
{
    name.clear();
    const uint32_t version = stream.readUInt32();
    const uint32_t style = uint8_t(stream.readInt8());
    const uint32_t kind = uint8_t(stream.readInt8());
    if (version < 3) {
        readOldBody(name, stream, version, style, kind);
        return;
    }
    bool terminated = false;
    const std::string text = readStoredText(stream, terminated);
    if (kind == FileName::kNone || !terminated)
        return;
    const std::size_t marker = text.find('<');
    const std::string url = text.substr(0, marker);
    std::string path;
    if (!pathFromUrl(url, path)) {
        name.clear();
        return;
    }
    name.setPathChecked(path);
    if (name.kind() == FileName::kFile && marker != std::string::npos)
        name.setSubPath(text.substr(marker));
}

} // namespace QV::GP
