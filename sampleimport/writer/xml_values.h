#pragma once
// Reading and editing XML-like texts without an XML parser, and the value
// escaping of the instrument document. The functions rely on the layout the
// writer produces itself: each value in double quotes right after its key,
// one value per "<V name=" line, every element closed by its own closing
// tag. Values are taken and written as raw text; escaping is the callers'
// business (EscapeXMLValue).
//
// Positions are 1-based, 0 = not found, as everywhere in the library's text
// functions.
//
// Threads: stateless; any thread (one thread per buffer).

#include "sampleimport/writer/text_buffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

using TextList = std::vector<std::u16string>;

// ---- Quoted values after a key ----

// The value that follows `key` (which includes its "=", such as
// "<Sample file="), searched from `position`: the units after the opening
// quote up to the next double quote; empty when the key is absent. With
// keepPosition the position is left alone; otherwise it becomes one past
// where the key was found, or 1 when it was not found, so a caller walks
// every occurrence until the position comes back as 1.
std::u16string GetXMLAttribute(const std::u16string& text, const std::u16string& key, int32_t& position,
                               bool keepPosition);
inline std::u16string GetNextXMLAttribute(const std::u16string& text, const std::u16string& key, int32_t& position)
{
    return GetXMLAttribute(text, key, position, false);
}

// The units after `position` up to, not including, the next ">" (the inside
// of the tag whose "<" stands there); the rest of the text when no ">"
// follows.
std::u16string GetTagText(const std::u16string& text, int32_t position);
std::u16string GetTagTextInBuffer(const CTextBuffer& buffer, int32_t position);

// ---- One element's values ----

// Reads the element whose "<" stands at `position` into two parallel lists.
// Each "<V " line gives its name and value (the texts between the first and
// second and the third and fourth double quotes); any other tag inside the
// element gives its inside as a name with an empty value (a nested
// element's opening tag, or "/Loop" for its closing tag), up to the
// element's own closing tag. Both lists are emptied first. An element
// without its closing tag leaves them empty and is reported to
// AssertFailed.
void ReadElementValues(const std::u16string& text, int32_t position, TextList& names, TextList& values);
void ReadElementValuesFromBuffer(const CTextBuffer& buffer, int32_t position, TextList& names, TextList& values);
inline void ParseValuePairs(const CTextBuffer& buffer, int32_t position, TextList& names, TextList& values)
{
    ReadElementValuesFromBuffer(buffer, position, names, values);
}

// Replaces the element whose "<" stands at `position` (through the end of
// its closing tag) by one rebuilt from the lists: its opening tag, then per
// entry <V name="n" value="v" /> or, for an empty value, <n>, then its
// closing tag; every line ends with CR alone. The text around the element
// stays. An element without its closing tag is reported to AssertFailed and
// left unchanged.
void RewriteElement(CTextBuffer& buffer, int32_t position, TextList names, TextList values);
inline void WriteValuePairs(CTextBuffer& buffer, int32_t position, TextList names, TextList values)
{
    RewriteElement(buffer, position, std::move(names), std::move(values));
}

// Options of SetXMLKeyVal.
struct XmlKeyOptions {
    // Non-zero: the key is the name of a V line, and the value replaced is
    // that line's value.
    uint8_t valueLineName = 0;
};

// Replaces the quoted value after `key` (an "=" is added when the key does
// not end with one), searching from max(start, 1); `start` is not changed.
// The new value is inserted unchanged. A key that is not there is reported
// to AssertFailed and changes nothing.
void SetXMLKeyVal(CTextBuffer& buffer, const int32_t& start, const std::u16string& key, const std::u16string& value,
                  const XmlKeyOptions& options);

// ---- Escaping ----

// The text made safe for a double-quoted value: "&" "&amp;", '"' "&quot;",
// "'" "&apos;", "<" "&lt;" (">" stays), "%" "%%", and every unit of 128 or
// above "%" with four lower-case hexadecimal digits (high byte first).
// `entityGrowth` receives the units the four entities added (the percent
// layer is not counted).
std::u16string EscapeXMLValue(const std::u16string& text, int32_t& entityGrowth);
inline std::u16string EscapeXmlText(const std::u16string& text, int32_t& entityGrowth)
{
    return EscapeXMLValue(text, entityGrowth);
}
// "&amp;", "&quot;", "&apos;" and "&lt;" decoded, in that order and in any
// letter case; then the first "&#" when three decimal digits and ";" follow
// it: that reference, wherever it repeats, becomes the character of its
// code. Other numeric references, "&gt;" and the percent layer stay.
std::u16string UnescapeXMLEntities(const std::u16string& text);
inline std::u16string UnescapeXmlText(const std::u16string& text) { return UnescapeXMLEntities(text); }

// True for exactly "file", "file_ex" and "file_ex2" (letter case counts):
// the value-pair names that hold a zone's sample file.
bool IsFileParameterName(const std::u16string& name);
inline bool IsSampleFileKey(const std::u16string& name) { return IsFileParameterName(name); }

} // namespace morvex
