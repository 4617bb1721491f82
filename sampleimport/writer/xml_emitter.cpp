#include "sampleimport/writer/xml_emitter.h"

#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <cmath>

namespace morvex {

std::u16string IndexAttr(int32_t index)
{
    if (index < 0)
        return {};
    return u" index=" + QuoteStr(IntToStr(index));
}

std::u16string VersionAttr(const std::u16string& version)
{
    if (version.empty())
        return {};
    return u" version=" + QuoteStr(version);
}

std::u16string FloatValueText(double value)
{
    if (value == 0.0 || std::isnan(value))
        return u"0";
    return CStrDouble(value);
}

std::u16string YesNo(int32_t flag)
{
    return flag != 0 ? u"yes" : u"no";
}

std::u16string NoYes(int32_t flag)
{
    return flag != 0 ? u"no" : u"yes";
}

std::u16string ValuePairText(const std::u16string& name, const std::u16string& value)
{
    return u"<V name=" + QuoteStr(name) + u" value=" + QuoteStr(value) + u"/>" + kLineEnd;
}

void AddValue(CTextBuffer& buffer, const std::u16string& name, const std::u16string& value)
{
    buffer.Append(ValuePairText(name, ReplaceStr(value, u",", u".", true)));
}

void AddValueFloat(CTextBuffer& buffer, const std::u16string& name, float value)
{
    AddValue(buffer, name, FloatValueText(value));
}

void AddValueDouble(CTextBuffer& buffer, const std::u16string& name, double value)
{
    AddValue(buffer, name, FloatValueText(value));
}

void OpenElement(CTextBuffer& buffer, const std::u16string& tag, int32_t index, const std::u16string& name,
                 const std::u16string& version, int32_t kind)
{
    std::u16string line = u"<" + tag;
    if (name.empty()) {
        line += IndexAttr(index) + VersionAttr(version);
    } else {
        switch (kind) {
        case 1:
        case 2:
            line += IndexAttr(index) + u" name=" + QuoteStr(name) + VersionAttr(version);
            break;
        case kElementSingleProgram:
            line += IndexAttr(index) + u" name=" + QuoteStr(name) + u" type=\"single_program\"" + VersionAttr(version);
            break;
        case kElementMultiProgram:
            line += IndexAttr(index) + u" name=" + QuoteStr(name) + u" type=\"multi_program\"" + VersionAttr(version);
            break;
        case 5:
        case 7:
        case 8:
            line += IndexAttr(index) + VersionAttr(version);
            break;
        case 4:
        case 6:
            line += u" type=" + QuoteStr(name) + VersionAttr(version);
            break;
        default:
            line += IndexAttr(index) + u" groupIdx=" + QuoteStr(name) + VersionAttr(version);
            break;
        }
    }
    line += u">";
    line += kLineEnd;
    buffer.Append(line);
}

void AddEmptyElement(CTextBuffer& buffer, const std::u16string& tag, const std::u16string& version)
{
    buffer.Append(u"<" + tag + u" version=" + QuoteStr(version) + u"/>" + kLineEnd);
}

void AddEmptyIndexedElement(CTextBuffer& buffer, const std::u16string& tag, int32_t index,
                            const std::u16string& version)
{
    buffer.Append(u"<" + tag + u" index=" + QuoteStr(IntToStr(index)) + u" version=" + QuoteStr(version) + u"/>"
                  + kLineEnd);
}

void WrapElement(CTextBuffer& buffer, const std::u16string& tag, CTextBuffer& child)
{
    buffer.Append(u"<" + tag + u">" + kLineEnd);
    buffer.Append(child);
    buffer.Append(u"</" + tag + u">" + kLineEnd);
    child.Reset();
}

namespace {

// Where the quoted value after key + "=" lies: the 1-based position of the
// key, and of the value's first unit and its closing quote. False when the
// key or the closing quote is missing.
struct AttrSpan {
    int32_t keyAt = 0;
    int32_t valueAt = 0;
    int32_t closeAt = 0;
};

bool findAttr(const std::u16string& text, const std::u16string& key, AttrSpan& span)
{
    const std::u16string keyEq = key + u"=";
    span.keyAt = InStr(text, keyEq);
    if (span.keyAt == 0)
        return false;
    span.valueAt = span.keyAt + StrLen(keyEq) + 1;
    span.closeAt = InStrFrom(span.valueAt, text, u"\"");
    return span.closeAt != 0;
}

} // namespace

std::u16string GetAttrValue(const CTextBuffer& buffer, const std::u16string& key)
{
    const std::u16string text = buffer.Text();
    AttrSpan span;
    if (!findAttr(text, key, span))
        return {};
    return MidStr(text, span.valueAt, span.closeAt - span.valueAt);
}

void SetAttrValue(CTextBuffer& buffer, const std::u16string& key, const std::u16string& value)
{
    const std::u16string text = buffer.Text();
    AttrSpan span;
    if (!findAttr(text, key, span))
        return;
    if (MidStr(text, span.valueAt, span.closeAt - span.valueAt) == value)
        return;
    const std::u16string oldAttr = MidStr(text, span.keyAt, span.closeAt - span.keyAt + 1);
    BufReplaceAt(buffer, oldAttr, key + u"=" + QuoteStr(value), span.keyAt);
}

void SetAttrValueInt(CTextBuffer& buffer, const std::u16string& key, int32_t value)
{
    SetAttrValue(buffer, key, IntToStr(value));
}

} // namespace morvex
