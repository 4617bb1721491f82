#pragma once
// The operations through which every line of an instrument document is
// written: the element opener with its attribute variants, empty and
// wrapping elements, the value pair <V name="..." value="..."/>, the number
// and boolean texts, and the editing of an attribute value in text already
// written.
//
// Every line ends with CR LF. Attribute values stand in double quotes and
// are copied unchanged: nothing here escapes XML (EscapeXMLValue does, for
// the callers that need it). Numbers are written in the "C" locale whatever
// the host's: "%f" of the value widened to double, a point as decimal mark.
//
// Threads: stateless; any thread (one thread per buffer).

#include "sampleimport/writer/text_buffer.h"

#include <cstdint>
#include <string>

namespace morvex {

// CR LF.
inline constexpr const char16_t* kLineEnd = u"\r\n";

// ---- Attribute pieces (each begins with a blank, or is empty) ----

// ` index="n"`; empty for a negative index.
std::u16string IndexAttr(int32_t index);
// ` version="v"`; empty for an empty version.
std::u16string VersionAttr(const std::u16string& version);

// ---- Numbers and booleans ----

// The "%f" text of a value ("0.500000", "-12.000000"), or "0" when the value
// equals 0 (either sign) or is not a number: the rule of AddValueFloat.
std::u16string FloatValueText(double value);
// "yes" for a non-zero flag, "no" for zero; NoYes the inverse.
std::u16string YesNo(int32_t flag);
std::u16string NoYes(int32_t flag);

// ---- Value pairs ----

// Appends <V name="name" value="value"/> and CR LF. Every "," in the value
// becomes "." first (a decimal comma of the host must not reach the file);
// the name is written unchanged.
void AddValue(CTextBuffer& buffer, const std::u16string& name, const std::u16string& value);
inline void WriteValueLine(CTextBuffer& buffer, const std::u16string& name, const std::u16string& value)
{
    AddValue(buffer, name, value);
}
// AddValue with FloatValueText of the value.
void AddValueFloat(CTextBuffer& buffer, const std::u16string& name, float value);
void AddValueDouble(CTextBuffer& buffer, const std::u16string& name, double value);
// The line that AddValue would append, as a text, without the comma rule.
std::u16string ValuePairText(const std::u16string& name, const std::u16string& value);

// ---- Elements ----

// Kinds of OpenElement, by the attributes written with a non-empty name.
enum ElementKind : int32_t {
    kElementGroupIdx = 0,  // index, groupIdx=name, version (also 3 and unknown kinds)
    kElementNamed = 1,     // index, name, version (also 2)
    kElementTyped = 4,     // type=name, version, no index (also 6)
    kElementUnnamed = 5,   // index, version: the name is dropped (also 7, 8)
    kElementMultiProgram = 9,   // index, name, type="multi_program", version
    kElementSingleProgram = 10, // index, name, type="single_program", version
};

// "<tag" + attributes + ">" CR LF. With an empty name the kind is ignored
// and only the index and version attributes are written; otherwise the kind
// chooses as listed in ElementKind. The caller writes the closing line.
void OpenElement(CTextBuffer& buffer, const std::u16string& tag, int32_t index, const std::u16string& name,
                 const std::u16string& version, int32_t kind);
// <tag version="v"/> CR LF; the version is written even when empty.
void AddEmptyElement(CTextBuffer& buffer, const std::u16string& tag, const std::u16string& version);
// <tag index="n" version="v"/> CR LF; both always written.
void AddEmptyIndexedElement(CTextBuffer& buffer, const std::u16string& tag, int32_t index,
                            const std::u16string& version);
// <tag> CR LF, the child's text, </tag> CR LF; then the child is reset so
// that it can collect the next element.
void WrapElement(CTextBuffer& buffer, const std::u16string& tag, CTextBuffer& child);

// ---- Attribute editing in written text ----

// The quoted value after the first key + "=" of the buffer's text; empty
// when the key is not there.
std::u16string GetAttrValue(const CTextBuffer& buffer, const std::u16string& key);
// Replaces the first key="old" by key="value" when the values differ (exact
// comparison); the rest of the text is kept. A missing key, or a value
// without its closing quote, changes nothing; the writer edits only text it
// wrote itself with that attribute.
void SetAttrValue(CTextBuffer& buffer, const std::u16string& key, const std::u16string& value);
void SetAttrValueInt(CTextBuffer& buffer, const std::u16string& key, int32_t value);

} // namespace morvex
