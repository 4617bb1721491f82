#pragma once
// Small text helpers the product-description readers and writers share.

#include <cctype>
#include <charconv>
#include <cstdint>
#include <optional>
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

// The text as a whole signed decimal 32-bit number, blanks around it
// allowed; nothing for any other text or a number out of range.
inline std::optional<std::int32_t> decimalInt32Text(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace QV::Pelvar
