#include "sampleimport/support/text_edit.h"

#include "sampleimport/support/text_helpers.h"

#include <algorithm>

namespace morvex {

namespace {

bool containsIgnoringCase(const std::vector<std::u16string>& names, const std::u16string& name)
{
    const std::u16string lowered = LCaseStr(name);
    return std::any_of(names.begin(), names.end(), [&](const std::u16string& n) { return LCaseStr(n) == lowered; });
}

bool contains(const std::vector<std::u16string>& names, const std::u16string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

void DeleteStr(std::u16string& text, int32_t p, int32_t n)
{
    const int64_t keepTail = int64_t { StrLen(text) } - p - n + 1;
    const int64_t keepHead = int64_t { p } - 1;
    text = LeftStr(text, static_cast<int32_t>(std::clamp<int64_t>(keepHead, -1, INT32_MAX)))
        + RightStr(text, static_cast<int32_t>(std::clamp<int64_t>(keepTail, -1, INT32_MAX)));
}

void InsertStr(std::u16string& text, int32_t p, const std::u16string& insert)
{
    const std::size_t at = p <= 1 ? 0 : std::min(static_cast<std::size_t>(p) - 1, text.size());
    text.insert(at, insert);
}

std::u16string SpliceStr(const std::u16string& text, const std::u16string& search,
                         const std::u16string& replacement, int32_t p)
{
    if (p <= 1)
        return replacement + text.substr(std::min(search.size(), text.size()));
    const std::size_t at = std::min(static_cast<std::size_t>(p) - 1, text.size());
    const std::size_t after = std::min(at + search.size(), text.size());
    return text.substr(0, at) + replacement + text.substr(after);
}

std::u16string ReplaceStr(const std::u16string& text, const std::u16string& search,
                          const std::u16string& replacement, bool caseSensitive)
{
    if (search.empty())
        return text;
    const std::u16string haystack = caseSensitive ? text : LCaseStr(text);
    const std::u16string needle = caseSensitive ? search : LCaseStr(search);
    std::u16string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = haystack.find(needle, from);
        if (at == std::u16string::npos)
            break;
        out.append(text, from, at - from);
        out += replacement;
        from = at + needle.size();
    }
    out.append(text, from);
    return out;
}

std::u16string UnquoteStr(const std::u16string& text)
{
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.substr(1, text.size() - 2);
    return text;
}

std::u16string DropLastChar(const std::u16string& text) { return text.empty() ? text : text.substr(0, text.size() - 1); }

std::u16string DropLastTwoChars(const std::u16string& text)
{
    return text.size() < 2 ? std::u16string() : text.substr(0, text.size() - 2);
}

std::u16string MacQuoteToApostrophe(const std::u16string& text)
{
    std::u16string out = text;
    const std::size_t at = out.find(u'\u00D5');
    if (at != std::u16string::npos)
        out[at] = u'\'';
    return out;
}

std::u16string HexByteStr(uint8_t value)
{
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    if (value < 16)
        return std::u16string(1, kDigits[value]);
    return { kDigits[value >> 4], kDigits[value & 0xF] };
}

std::u16string CrLfStr() { return u"\r\n"; }

std::u16string XmlOpenTag(const std::u16string& name) { return u"<" + TrimControlChars(name) + u">"; }

std::u16string XmlCloseTag(const std::u16string& name) { return u"</" + TrimControlChars(name) + u">"; }

std::u16string WCharToStr(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

std::u16string CopyStr(const std::u16string& text) { return text; }

std::u16string MakeUniqueName(const std::u16string& name, const std::vector<std::u16string>& names, int32_t flag)
{
    if (flag != -1)
        return name;
    std::u16string candidate = name;
    for (int64_t k = 1; containsIgnoringCase(names, candidate); ++k)
        candidate = name + IntToStr(static_cast<int32_t>(k));
    return candidate;
}

void MakeUniqueSampleName(std::u16string& name, const std::vector<std::u16string>& names, int32_t maxLength)
{
    const std::u16string original = name;
    for (int32_t k = 1; contains(names, name); ++k) {
        const std::u16string number = IntToStr(k);
        const int32_t digits = StrLen(number);
        if (maxLength <= 0) {
            name = original + u" " + number;
            continue;
        }
        const std::u16string ending = UCaseStr(RightStr(name, 2));
        if (ending == u"-L" || ending == u"-R") {
            name = LeftStr(name, maxLength - digits - 2) + u" " + number + ending;
        } else {
            const std::u16string padded = name + SpaceStr(maxLength - StrLen(name));
            name = LeftStr(padded, maxLength - digits) + u" " + number;
        }
    }
}

} // namespace morvex
