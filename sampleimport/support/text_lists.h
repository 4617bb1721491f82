#pragma once
// Lists made from texts: splitting at a delimiter, number lists, and copies
// of integer lists.
//
// Threads: stateless; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// Clears `pieces`, splits `text` at every `delimiter` (which may be longer
// than one character, such as CR LF) and adds every piece trimmed with
// TrimControlChars; returns the count. A text without the delimiter, an
// empty text and an empty delimiter give one piece ("a;;b" at ";" gives
// three, the middle one empty).
int32_t SplitStr(const std::u16string& text, const std::u16string& delimiter, std::vector<std::u16string>& pieces);
// SplitStr at "|".
int32_t SplitBarList(const std::u16string& text, std::vector<std::u16string>& pieces);
inline int32_t SplitAtBar(std::vector<std::u16string>& pieces, const std::u16string& text)
{
    return SplitBarList(text, pieces);
}
// Removes every space, splits at "|" and fills `values` with each piece's
// ValDouble.
void ParseNumberList(const std::u16string& text, std::vector<double>& values);
// `target` becomes a copy of `source`.
void CopyIntVector(std::vector<int32_t>& target, const std::vector<int32_t>& source);

} // namespace morvex
