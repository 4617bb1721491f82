/*
 * Checks the lookups of language codes and update ratings against tables: letter case is ignored,
 * the whole text must match, and a word outside the list gives 0.
 */
#include "varave/gp/vocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Vocabulary, LanguageIds)
{
    const std::pair<const char*, int> cases[] = {
        {"all", 1}, {"en", 2}, {"eng", 2}, {"ENG", 2}, {"de", 3}, {"Deu", 3}, {"es", 4}, {"spa", 4},
        {"fr", 5},  {"FRA", 5}, {"jp", 6}, {"JPN", 6}, {"ja", 0}, {"", 0}, {"english", 0}, {" en", 0},
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(qv::commons::languageId(text), id) << text;
}

TEST(Vocabulary, UpdateRatings)
{
    const std::pair<const char*, int> cases[] = {
        {"critical", 1}, {"Critical", 1}, {"IMPORTANT", 2}, {"maintenance", 3},
        {"Optional", 4}, {"", 0},         {"urgent", 0},    {"critical ", 0},
    };
    for (const auto& [text, rating] : cases)
        EXPECT_EQ(qv::commons::updateRating(text), rating) << text;
}

TEST(Vocabulary, TextWithAZeroByteIsNotCutShort)
{
    using namespace std::string_literals;
    // The s suffix keeps all four characters; a lookup that stopped at the zero byte would see
    // "de" and return 3.
    EXPECT_EQ(qv::commons::languageId("de\0x"s), 0);
}

} // namespace
