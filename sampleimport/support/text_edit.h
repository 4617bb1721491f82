#pragma once
// Editing helpers over the text functions: deleting, inserting and replacing
// parts of texts, small text builders, and the unique names the converters
// give to the programs and samples of one conversion. Positions are 1-based;
// out-of-range positions and counts are forgiven as by LeftStr and RightStr.
//
// Threads: stateless; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// Removes n characters at position p, in place: the first p - 1 characters
// followed by the last (length - p - n + 1).
void DeleteStr(std::u16string& text, int32_t p, int32_t n);
// Inserts `insert` before position p, in place (at the front for p <= 1, at
// the end for a position past it).
void InsertStr(std::u16string& text, int32_t p, const std::u16string& insert);
// Replaces as many characters at position p as `search` has (they are not
// compared) by `replacement`; when fewer remain the text ends with the
// replacement; at p <= 1 the replacement starts the text.
std::u16string SpliceStr(const std::u16string& text, const std::u16string& search,
                         const std::u16string& replacement, int32_t p);
// Every occurrence of `search` replaced, scanning left to right and going on
// behind each inserted replacement. With `caseSensitive` clear both are
// compared lower-cased (ASCII) and the rest keeps its case. An empty search
// text replaces nothing.
std::u16string ReplaceStr(const std::u16string& text, const std::u16string& search,
                          const std::u16string& replacement, bool caseSensitive);
// Without its first and last character when both are a double quote.
std::u16string UnquoteStr(const std::u16string& text);
// Without the last character (empty stays empty), or the last two (empty
// when shorter than 2).
std::u16string DropLastChar(const std::u16string& text);
inline std::u16string RemoveLastChar(const std::u16string& text) { return DropLastChar(text); }
std::u16string DropLastTwoChars(const std::u16string& text);
// The first U+00D5 (the Mac right single quote as the code page brings it
// in) replaced by "'".
std::u16string MacQuoteToApostrophe(const std::u16string& text);
inline std::u16string FixMacApostrophe(const std::u16string& text) { return MacQuoteToApostrophe(text); }
// Upper-case hexadecimal without a leading zero: 0x00 "0", 0x0F "F", 0xAB "AB".
std::u16string HexByteStr(uint8_t value);
std::u16string CrLfStr();
// "<name>" and "</name>" with the name trimmed by TrimControlChars.
std::u16string XmlOpenTag(const std::u16string& name);
inline std::u16string MakeTag(const std::u16string& name) { return XmlOpenTag(name); }
std::u16string XmlCloseTag(const std::u16string& name);
// A text from a zero-terminated wide C string (null gives an empty text).
std::u16string WCharToStr(const char16_t* text);
std::u16string CopyStr(const std::u16string& text);

// With `flag` -1: while `name` equals a name of the list ignoring ASCII case
// it becomes the name as first given followed directly by 1, 2, ... (the
// first that is free; the comparison restarts at the list's start after
// each change). Other flags give the name unchanged.
std::u16string MakeUniqueName(const std::u16string& name, const std::vector<std::u16string>& names, int32_t flag);
// In place, while the name equals (case-sensitively) a name of the list: with
// maxLength 0 it becomes the name as first given, a space and k = 1, 2, ...;
// with maxLength m > 0 the current name is cut so that a space and k fit m
// characters (padded with spaces first; a name ending in "-L" or "-R" keeps
// that ending, upper-cased, behind k), which gives m + 1 characters for a
// long name ("PIANOSTRIN-L", m = 12 → "PIANOSTRI 1-L").
void MakeUniqueSampleName(std::u16string& name, const std::vector<std::u16string>& names, int32_t maxLength);
inline void MakeUniqueNameMax(std::u16string& name, const std::vector<std::u16string>& names, int32_t maxLength)
{
    MakeUniqueSampleName(name, names, maxLength);
}
inline void UniquifyNameInPlace(std::u16string& name, const std::vector<std::u16string>& names)
{
    MakeUniqueSampleName(name, names, 0);
}

} // namespace morvex
