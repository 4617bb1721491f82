/*
 * Maps keyword text to its token code and back over one constant table. Text is found by a linear
 * search, while a code is used directly as a position, so the table's leading entries must stay in
 * code order.
 */
#include "engine/script/script_tokens.h"

#include <cstring>
#include <iterator>

namespace {

struct KeywordEntry {
    const char* text;
    int32_t code;
};

// Every keyword in token-code order, then the aliases.
constexpr KeywordEntry kKeywords[] = {
#include "engine/script/script_keywords.inc"
};
constexpr int32_t kKeywordCount = kTokenLastKeyword - kTokenFirstKeyword + 1;
// At least 549 - 272 + 1 = 278 entries keep the highest position scriptKeywordText uses, 277,
// inside the table.
static_assert(std::size(kKeywords) >= size_t(kKeywordCount));

} // namespace

int32_t scriptKeywordCode(const char* text) noexcept
{
    if (!text)
        return -1;
    for (const KeywordEntry& entry : kKeywords)
        if (std::strcmp(entry.text, text) == 0)
            return entry.code;
    return -1;
}

const char* scriptKeywordText(int32_t code) noexcept
{
    if (code < kTokenFirstKeyword || code > kTokenLastKeyword)
        return nullptr;
    return kKeywords[code - kTokenFirstKeyword].text;
}
