#include "sampleimport/writer/xml_values.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

namespace morvex {
namespace {

constexpr const char* kXmlValuesSource = "CZantrel";

// The units between the n-th and (n+1)-th double quote found from `from`
// (1-based; n counts from 1); empty when the quotes are missing.
std::u16string quotedPiece(const std::u16string& text, int32_t from, int n)
{
    int32_t open = from - 1;
    for (int i = 0; i < n; ++i) {
        open = InStrFrom(open + 1, text, u"\"");
        if (open == 0)
            return {};
    }
    const int32_t close = InStrFrom(open + 1, text, u"\"");
    if (close == 0)
        return {};
    return MidStr(text, open + 1, close - open - 1);
}

// The element at `position`: its opening tag's inside, its name and the
// 1-based position of the last unit of its closing tag (0 when missing).
struct ElementSpan {
    std::u16string inside;
    std::u16string name;
    int32_t end = 0;
};

ElementSpan findElement(const std::u16string& text, int32_t position)
{
    ElementSpan span;
    span.inside = GetTagText(text, position);
    const std::size_t blank = span.inside.find(u' ');
    span.name = blank == std::u16string::npos ? span.inside : span.inside.substr(0, blank);
    const std::u16string closing = u"</" + span.name + u">";
    const int32_t at = position >= 1 ? InStrFrom(position, text, closing) : 0;
    if (at != 0)
        span.end = at + StrLen(closing) - 1;
    return span;
}

} // namespace

std::u16string GetXMLAttribute(const std::u16string& text, const std::u16string& key, int32_t& position,
                               bool keepPosition)
{
    const int32_t found = InStrFrom(position, text, key);
    if (!keepPosition)
        position = found != 0 ? found + 1 : 1;
    if (found == 0)
        return {};
    const int32_t valueAt = found + StrLen(key) + 1;
    const int32_t close = InStrFrom(valueAt, text, u"\"");
    if (close == 0)
        return {};
    return MidStr(text, valueAt, close - valueAt);
}

std::u16string GetTagText(const std::u16string& text, int32_t position)
{
    const int32_t from = std::max(position, 0) + 1;
    const int32_t close = InStrFrom(from, text, u">");
    if (close == 0)
        return from <= StrLen(text) ? text.substr(static_cast<std::size_t>(from - 1)) : std::u16string();
    return text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(close - from));
}

std::u16string GetTagTextInBuffer(const CTextBuffer& buffer, int32_t position)
{
    return GetTagText(buffer.Text(), position);
}

void ReadElementValues(const std::u16string& text, int32_t position, TextList& names, TextList& values)
{
    names.clear();
    values.clear();
    const ElementSpan span = findElement(text, position);
    if (span.end == 0) {
        AssertFailed(kXmlValuesSource, "ReadElementValues", __LINE__);
        return;
    }
    // Only the element's own text is searched, so nothing behind it is read.
    const std::u16string element = text.substr(static_cast<std::size_t>(position - 1),
                                                static_cast<std::size_t>(span.end - position + 1));
    const std::u16string ownClose = u"/" + span.name;
    for (int32_t child = InStrFrom(2, element, u"<"); child != 0; child = InStrFrom(child + 1, element, u"<")) {
        if (MidStr(element, child, 3) == u"<V ") {
            names.push_back(quotedPiece(element, child, 1));
            values.push_back(quotedPiece(element, child, 3));
            continue;
        }
        const std::u16string inside = GetTagText(element, child);
        if (inside == ownClose)
            break;
        names.push_back(inside);
        values.emplace_back();
    }
}

void ReadElementValuesFromBuffer(const CTextBuffer& buffer, int32_t position, TextList& names, TextList& values)
{
    ReadElementValues(buffer.Text(), position, names, values);
}

void RewriteElement(CTextBuffer& buffer, int32_t position, TextList names, TextList values)
{
    const std::u16string text = buffer.Text();
    const ElementSpan span = findElement(text, position);
    if (span.end == 0) {
        AssertFailed(kXmlValuesSource, "RewriteElement", __LINE__);
        return;
    }
    std::u16string element = u"<" + span.inside + u">\r";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::u16string value = i < values.size() ? values[i] : std::u16string();
        if (!value.empty())
            element += u"<V name=" + QuoteStr(names[i]) + u" value=" + QuoteStr(value) + u" />\r";
        else
            element += u"<" + names[i] + u">\r";
    }
    element += u"</" + span.name + u">\r";
    buffer.Assign(text.substr(0, static_cast<std::size_t>(position - 1)) + element
                  + text.substr(static_cast<std::size_t>(span.end)));
}

void SetXMLKeyVal(CTextBuffer& buffer, const int32_t& start, const std::u16string& key, const std::u16string& value,
                  const XmlKeyOptions& options)
{
    std::u16string search = key;
    if (options.valueLineName != 0)
        search = u"V name=" + QuoteStr(key) + u" value=";
    if (search.empty() || search.back() != u'=')
        search += u"=";
    const std::u16string text = buffer.Text();
    const int32_t found = InStrFrom(std::max(start, 1), text, search);
    if (found == 0) {
        AssertFailed(kXmlValuesSource, "SetXMLKeyVal", __LINE__);
        return;
    }
    const int32_t valueAt = found + StrLen(search) + 1;
    const int32_t close = InStrFrom(valueAt, text, u"\"");
    if (close == 0) {
        AssertFailed(kXmlValuesSource, "SetXMLKeyVal", __LINE__);
        return;
    }
    std::u16string edited = text;
    DeleteStr(edited, valueAt, close - valueAt);
    InsertStr(edited, valueAt, value);
    buffer.Assign(edited);
}

std::u16string EscapeXMLValue(const std::u16string& text, int32_t& entityGrowth)
{
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    entityGrowth = 0;
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t unit : text) {
        switch (unit) {
        case u'&':
            out += u"&amp;";
            entityGrowth += 4;
            break;
        case u'"':
            out += u"&quot;";
            entityGrowth += 5;
            break;
        case u'\'':
            out += u"&apos;";
            entityGrowth += 5;
            break;
        case u'<':
            out += u"&lt;";
            entityGrowth += 3;
            break;
        case u'%':
            out += u"%%";
            break;
        default:
            if (unit >= 128) {
                out += u'%';
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += kHex[(unit >> shift) & 0xF];
            } else {
                out += unit;
            }
            break;
        }
    }
    return out;
}

std::u16string UnescapeXMLEntities(const std::u16string& text)
{
    std::u16string out = ReplaceStr(text, u"&amp;", u"&", false);
    out = ReplaceStr(out, u"&quot;", u"\"", false);
    out = ReplaceStr(out, u"&apos;", u"'", false);
    out = ReplaceStr(out, u"&lt;", u"<", false);
    const std::size_t at = out.find(u"&#");
    if (at == std::u16string::npos || at + 6 > out.size())
        return out;
    const std::u16string digits = out.substr(at + 2, 3);
    for (const char16_t d : digits)
        if (d < u'0' || d > u'9')
            return out;
    if (out[at + 5] != u';')
        return out;
    const int code = (digits[0] - u'0') * 100 + (digits[1] - u'0') * 10 + (digits[2] - u'0');
    return ReplaceStr(out, u"&#" + digits + u";", std::u16string(1, static_cast<char16_t>(code)), true);
}

bool IsFileParameterName(const std::u16string& name)
{
    return name == u"file" || name == u"file_ex" || name == u"file_ex2";
}

} // namespace morvex
