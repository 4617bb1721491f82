/*
 * Maps fixed words to numeric codes through constant tables that are built on first use and only
 * read afterwards.
 */
#include "varave/gp/vocabulary.h"

#include <locale>
#include <map>
#include <string>

namespace qv::commons {

namespace {

int lookUp(const std::map<std::string, int, std::less<>>& table, std::string_view text)
{
    const std::locale locale;
    std::string key(text);
    // Only the searched text is lower-cased, so table keys must be written in lower case or they
    // can never match.
    for (char& c : key)
        c = std::tolower(c, locale);
    const auto it = table.find(key);
    // An unknown word and the listed empty rating both give 0, so callers cannot tell them apart.
    return it == table.end() ? 0 : it->second;
}

} // namespace

int languageId(std::string_view text)
{
    static const std::map<std::string, int, std::less<>> table = {
        {"all", 1}, {"en", 2}, {"eng", 2}, {"de", 3}, {"deu", 3}, {"es", 4},
        {"spa", 4}, {"fr", 5}, {"fra", 5}, {"jp", 6}, {"jpn", 6},
    };
    return lookUp(table, text);
}

int updateRating(std::string_view text)
{
    static const std::map<std::string, int, std::less<>> table = {
        {"critical", 1}, {"important", 2}, {"maintenance", 3}, {"optional", 4}, {"", 0},
    };
    return lookUp(table, text);
}

} // namespace qv::commons
