#include "sampleimport/support/text_lists.h"

#include "sampleimport/support/text_helpers.h"

#include <algorithm>

namespace morvex {

int32_t SplitStr(const std::u16string& text, const std::u16string& delimiter, std::vector<std::u16string>& pieces)
{
    pieces.clear();
    std::size_t from = 0;
    if (!delimiter.empty()) {
        for (std::size_t at; (at = text.find(delimiter, from)) != std::u16string::npos; from = at + delimiter.size())
            pieces.push_back(TrimControlChars(text.substr(from, at - from)));
    }
    pieces.push_back(TrimControlChars(text.substr(from)));
    return static_cast<int32_t>(pieces.size());
}

int32_t SplitBarList(const std::u16string& text, std::vector<std::u16string>& pieces)
{
    return SplitStr(text, u"|", pieces);
}

void ParseNumberList(const std::u16string& text, std::vector<double>& values)
{
    std::u16string compact = text;
    compact.erase(std::remove(compact.begin(), compact.end(), u' '), compact.end());
    std::vector<std::u16string> pieces;
    SplitBarList(compact, pieces);
    values.clear();
    for (const std::u16string& piece : pieces)
        values.push_back(ValDouble(piece));
}

void CopyIntVector(std::vector<int32_t>& target, const std::vector<int32_t>& source) { target = source; }

} // namespace morvex
