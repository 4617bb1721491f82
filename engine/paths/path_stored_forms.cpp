// The forms in which a path is stored: the ":::" form of older patches, the
// "@" form of the preferences and newer text patches (with the "#" record of
// a foreign-format path), and the binary form inside serialised objects.
//
// Every length read from a stored text stops at the end of that text, and the
// writers refuse what their reader could not read back the same.

#include "engine/import/foreign_path.h"
#include "engine/paths/path.h"
#include "engine/paths/path_internal.h"

#include "varave/gp/stream.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <cstdio>

using bpath_detail::fromAnsi;
using bpath_detail::hexValue;

namespace {

// Element texts carry a three-digit length.
constexpr std::size_t kMaximumEscapedLength = 999;

// A fixed-width decimal field: the digits among its first width characters
// (fewer at the end of the text), read up to the first non-digit.
std::size_t readDecimal(const char* text, std::size_t length, std::size_t width)
{
    std::size_t value = 0;
    for (std::size_t i = 0; i < std::min(width, length); ++i) {
        if (text[i] < '0' || text[i] > '9')
            break;
        value = value * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    return value;
}

uint16_t toBcd(unsigned value)
{
    return static_cast<uint16_t>(((value / 1000 % 10) << 12) | ((value / 100 % 10) << 8) | ((value / 10 % 10) << 4)
                                 | (value % 10));
}

// Un-escapes an element text: "%%" is "%", "%" and up to four hex digits one
// UTF-16 unit, every other character the unit of its value. A "%" that is
// followed by neither stays a "%".
std::string decodeElementText(const char* text, std::size_t length, bool codePage)
{
    if (codePage)
        return fromAnsi(std::string(text, length));
    std::u16string units;
    units.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        const char c = text[i];
        if (c != '%') {
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
            ++i;
            continue;
        }
        if (i + 1 < length && text[i + 1] == '%') {
            units.push_back(u'%');
            i += 2;
            continue;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (digits < 4 && i + 1 + digits < length && hexValue(text[i + 1 + digits]) >= 0) {
            value = value * 16 + static_cast<unsigned>(hexValue(text[i + 1 + digits]));
            ++digits;
        }
        units.push_back(digits == 0 ? u'%' : static_cast<char16_t>(value));
        i += 1 + digits;
    }
    return QV::GP::toUTF8String(units);
}

std::string escapeElementText(const std::string& utf8)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char16_t unit : QV::GP::toWideString(utf8)) {
        if (unit == u'%') {
            out += "%%";
        } else if (unit < 32 || unit > 127) {
            out.push_back('%');
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(kDigits[(unit >> shift) & 0xF]);
        } else {
            out.push_back(static_cast<char>(unit));
        }
    }
    return out;
}

// Appends the three-digit length of the escaped text, the field a code keeps
// between length and text (if any), and the escaped text; false when the
// length does not fit its digits.
bool appendLengthAndText(std::string& out, const std::string& utf8, const char* afterLength = "")
{
    const std::string escaped = escapeElementText(utf8);
    if (escaped.size() > kMaximumEscapedLength)
        return false;
    char length[8];
    std::snprintf(length, sizeof length, "%03zu", escaped.size());
    out += length;
    out += afterLength;
    out += escaped;
    return true;
}

bool streamGood(const QV::GP::Stream& stream)
{
    return stream.storage() != nullptr && stream.storage()->canTransfer();
}

} // namespace

std::size_t escapedLength(const std::string& utf8)
{
    std::size_t length = 0;
    for (const char16_t unit : QV::GP::toWideString(utf8))
        length += unit == u'%' ? 2 : (unit < 32 || unit > 127) ? 5 : 1;
    return length;
}

// ------------------------------------------------------------------ the ":::" form

void BPath::parse(BString& text, int style)
{
    parse(text.text(), style);
    text.release();
}

void BPath::parse(const char* text, int style)
{
    if (text == nullptr || *text == '\0')
        return;
    const std::string ansi(text);
    if (ansi.compare(0, 3, ":::") != 0) {
        setAnsiText(text, style);
        return;
    }
    if (ansi.size() < 4)
        return;
    switch (ansi[3]) {
    case 'd': case 'e': case 'g': case 'i': case 's':
        clear();
        elements_.push_back({kUnsupportedPathText, BPathElement::kFile, 0});
        rehash();
        return;
    case 'm':
        break;
    default:
        return;
    }
    const char* rest = ansi.data() + 4;
    const std::size_t restLength = ansi.size() - 4;
    const std::size_t lengthDigits = std::min<std::size_t>(3, restLength);
    const std::size_t containerLength =
        std::min(readDecimal(rest, restLength, 3), restLength - lengthDigits);
    const std::string containerText(rest + lengthDigits, containerLength);
    const std::string innerText(rest + lengthDigits + containerLength);

    BPath container;
    container.setAnsiText(containerText.c_str(), style);
    container.normalise();
    BPath inner;
    inner.setAnsiText(innerText.c_str(), style);
    if (inner.impl_ || (!inner.elements_.empty() && inner.elements_.front().kind == BPathElement::kDrive))
        inner = inner.dropLeading(1);
    if (container.elements_.empty())
        return;
    setContainerPath(container, inner);
}

// ------------------------------------------------------------------ the "@" and "#" forms

void BPath::setEncoded(const char* text, bool codePage)
{
    clear();
    if (text == nullptr || *text == '\0')
        return;
    const std::string stored(text);
    if (stored[0] == '#') {
        impl_ = parseStoredWrapper(text);
        return;
    }
    if (stored[0] == '@')
        parseStoredElements(stored, codePage);
    rehash();
}

void BPath::parseStoredElements(const std::string& stored, bool codePage)
{
    std::size_t position = 1;
    while (position < stored.size()) {
        BPathElement element;
        position += decodePathElement(element, stored.data() + position, stored.size() - position, codePage);
        elements_.push_back(std::move(element));
    }
}

std::size_t BPath::decodePathElement(BPathElement& element, const char* text, std::size_t length, bool codePage)
{
    element = BPathElement();
    if (length == 0)
        return 0;

    // A code with a length field and text: skip characters, read LLL (and
    // NNN when counted), take the text, skip NNN more. Every count stops at
    // the end of the text.
    auto textElement = [&](int16_t kind, std::size_t skip, bool withExtra) -> std::size_t {
        std::size_t at = std::min(1 + skip, length);
        const std::size_t textLength = readDecimal(text + at, length - at, 3);
        at = std::min(at + 3, length);
        std::size_t extra = 0;
        if (withExtra) {
            extra = readDecimal(text + at, length - at, 3);
            at = std::min(at + 3, length);
        }
        const std::size_t taken = std::min(textLength, length - at);
        element.text = decodeElementText(text + at, taken, codePage);
        element.kind = kind;
        at += taken;
        return std::min(at + extra, length);
    };

    switch (text[0]) {
    case 'v':
        return textElement(BPathElement::kDrive, 0, false);
    case 'd': case 'g': case 's':
        return textElement(BPathElement::kFolder, 0, false);
    case 'a':
        return textElement(BPathElement::kFolder, 1, false);
    case 'm':
        return textElement(BPathElement::kMonolith, 0, false);
    case 'M':
        return textElement(BPathElement::kFileContainer, 0, false);
    case 'f':
        return textElement(BPathElement::kFile, 0, true);
    case 'F':
        return textElement(BPathElement::kFile, 5, true);
    case 'b':
        element.kind = BPathElement::kUp;
        return 1;
    case 'k':
        element.kind = BPathElement::kFactoryRoot;
        return 1;
    case 'L':
        element.kind = BPathElement::kLibraryFromContext;
        return 1;
    case 'c': {
        element.kind = BPathElement::kLibrary;
        element.libraryId = toBcd(static_cast<unsigned>(readDecimal(text + 1, length - 1, 3)));
        return std::min<std::size_t>(4, length);
    }
    case 'C': {
        // Three hex digits; a fourth when it is a decimal digit: the writer
        // gives ids from 0x1000 on four digits, and library ids are BCD, so
        // their fourth digit is always decimal, while the next code never
        // begins with a digit.
        element.kind = BPathElement::kLibrary;
        unsigned value = 0;
        std::size_t at = 1;
        for (; at < 4 && at < length; ++at) {
            const int digit = hexValue(text[at]);
            if (digit < 0)
                break;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        if (at == 4 && at < length && text[at] >= '0' && text[at] <= '9') {
            value = value * 16 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        element.libraryId = static_cast<uint16_t>(value);
        return std::min<std::size_t>(std::max<std::size_t>(at, 4), length);
    }
    case 'x': {
        // Prefixes are skipped in a loop: a text of many of them must not
        // nest calls.
        std::size_t skipped = 0;
        while (skipped < length && text[skipped] == 'x') {
            if (length - skipped <= 6)
                return length;
            skipped += 6;
        }
        return skipped + decodePathElement(element, text + skipped, length - skipped, codePage);
    }
    default:
        return 1;
    }
}

bool BPath::encodePathElement(const BPathElement& element, std::string& out)
{
    std::string code;
    // The codes that carry the element's text follow it with the text's
    // length and the text (an empty drive text gives "v000"); a file keeps a
    // field of its own between the two.
    bool withText = false;
    const char* afterLength = "";
    switch (element.kind) {
    case BPathElement::kDrive:
        code = "v";
        withText = true;
        break;
    case BPathElement::kFolder:
        code = "d";
        withText = true;
        break;
    case BPathElement::kUp:
        code = "b";
        break;
    case BPathElement::kFile:
        code = "F00000";
        withText = true;
        afterLength = "000";
        break;
    case BPathElement::kLibraryDecimal:
    case BPathElement::kLibrary: {
        // The older kind holds its id in decimal; the stored form knows only
        // the BCD kind.
        const uint16_t id = element.kind == BPathElement::kLibraryDecimal ? toBcd(element.libraryId) : element.libraryId;
        // Four digits whose last is a-f would run into the next code.
        if (id >= 0x1000 && (id & 0xF) >= 0xA)
            return false;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%03x", static_cast<unsigned>(id));
        code = "C";
        code += digits;
        break;
    }
    case BPathElement::kFactoryRoot:
        code = "k";
        break;
    case BPathElement::kMonolith:
        code = "m";
        withText = true;
        break;
    case BPathElement::kFileContainer:
        code = "M";
        withText = true;
        break;
    case BPathElement::kLibraryFromContext:
        code = "L";
        break;
    default:
        break; // kind 7 and unknown kinds are written as nothing
    }
    if (withText && !appendLengthAndText(code, element.text, afterLength))
        return false;
    out += code;
    return true;
}

std::string BPath::storedText() const
{
    std::string out = "@";
    for (const auto& element : elements_) {
        if (!encodePathElement(element, out))
            return std::string();
    }
    return out;
}

BString BPath::toStoredString() const
{
    if (impl_)
        return impl_->storedForm();
    const std::string stored = storedText();
    return stored.empty() ? BString() : BString(stored.c_str());
}

// ------------------------------------------------------------------ binary form

bool BPath::write(QV::GP::Stream& stream) const
{
    if (impl_) {
        const BString stored = impl_->storedForm();
        if (stored.isNull())
            return false;
        stream.writeInt32(-1);
        stream.writeString(stored.text());
        return streamGood(stream);
    }
    stream.writeInt32(static_cast<int32_t>(elements_.size()));
    for (const auto& element : elements_) {
        if (!streamGood(stream))
            break;
        stream.writeInt8(static_cast<int8_t>(element.kind));
        switch (element.kind) {
        case BPathElement::kLibraryDecimal:
        case BPathElement::kLibrary:
            stream.writeInt16(static_cast<int16_t>(element.libraryId));
            break;
        case BPathElement::kDrive:
        case BPathElement::kFolder:
        case BPathElement::kFile:
        case BPathElement::kMonolith:
        case BPathElement::kFileContainer:
            stream.writeWideString(element.text);
            break;
        default:
            break;
        }
    }
    return streamGood(stream);
}

bool BPath::read(QV::GP::Stream& stream)
{
    clear();
    const int32_t count = stream.readInt32();
    if (!streamGood(stream))
        return false;
    if (count < 0) {
        const std::string stored = stream.readString();
        if (!streamGood(stream))
            return false;
        impl_ = parseStoredWrapper(stored.c_str());
        return true;
    }
    // The count is not trusted: elements are added only as their bytes arrive.
    for (int32_t i = 0; i < count; ++i) {
        BPathElement element;
        element.kind = stream.readInt8();
        switch (element.kind) {
        case BPathElement::kLibraryDecimal:
            element.libraryId = toBcd(stream.readUInt16());
            element.kind = BPathElement::kLibrary;
            break;
        case BPathElement::kLibrary:
            element.libraryId = static_cast<uint16_t>(stream.readInt16());
            break;
        case BPathElement::kDrive:
        case BPathElement::kFolder:
        case BPathElement::kFile:
        case BPathElement::kMonolith:
        case BPathElement::kFileContainer:
            element.text = stream.readWideString();
            break;
        default:
            break;
        }
        if (!streamGood(stream)) {
            // Path sets order by the hash: it must match what is kept.
            rehash();
            return false;
        }
        elements_.push_back(std::move(element));
    }
    rehash();
    return true;
}
