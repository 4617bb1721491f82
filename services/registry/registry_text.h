#pragma once
// Small text helpers the product-description readers and writers share.

#include <cctype>
#include <string>
#include <string_view>

namespace QV::Pelvar {

// ASCII letters lower-cased, every other byte as it is: the names the
// readers compare against are ASCII, and this never fails on a text that is
// not valid UTF-8.
inline std::string asciiLowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The first letter upper-cased ("content" gives "Content").
inline std::string capitalised(std::string_view text)
{
    std::string result(text);
    if (!result.empty())
        result[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(result[0])));
    return result;
}

} // namespace QV::Pelvar
