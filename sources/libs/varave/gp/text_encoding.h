#pragma once
// Conversions between the text forms the program meets.
//
// Text inside the program is UTF-8 in byte strings. The platform boundary and
// several file formats want UTF-16, older files and resources carry
// Windows-1252 or Mac Roman, and network and path code uses percent escapes.
// Every function here is stateless and none of them throws: invalid UTF input
// is left out, and characters a code page cannot hold are replaced.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace QV::GP {

// Encoding numbers shared by makeStringFromEncoding and makeEncodedString.
// Any number not listed means UTF-8 through the system converter.
enum TextEncoding : std::int32_t {
    kEncodingWindows1252 = 0,
    kEncodingSystemAnsi = 1,     // the system's ANSI code page (1252 here)
    kEncodingSystemMac = 2,      // the system's Mac code page (Mac Roman)
    kEncodingResource1252 = 3,   // Windows-1252, as in old toolkit resources
    kEncodingPercentEscapes = 4, // "%41" stands for one byte; reading only
    kEncodingUTF7 = 5,
    kEncodingUTF8Unchecked = 6,  // bytes copied unchanged
    kEncodingUTF8 = 65001,
};

// The bytes copied as they are (a null pointer gives the empty string).
std::string makeString(const char* bytes, std::size_t length);
// The same, filling an existing string; returns it.
std::string& assignString(std::string& target, const char* bytes, std::size_t length);
// The bytes with every invalid UTF-8 sequence left out.
std::string makeValidUTF8String(const char* bytes, std::size_t length);
// Whether the bytes are UTF-8 throughout: no invalid sequence and none cut
// off at the end.
bool isValidUTF8(std::string_view bytes) noexcept;
// The length of the text's longest head of at most `limit` bytes that ends
// between two characters: a text cut there never splits one. A text no
// longer than `limit` keeps its length.
std::size_t cutUTF8Length(std::string_view text, std::size_t limit) noexcept;
// That head of the text.
std::string cutUTF8(std::string_view text, std::size_t limit);

// UTF-8 to UTF-16. Invalid UTF-8 is left out; code points above U+FFFF
// become surrogate pairs.
std::u16string toWideString(const std::string& utf8);
std::u16string toWideString(const char* begin, const char* end);

// UTF-16 to UTF-8. Unpaired surrogates are left out; a leading surrogate
// followed by a unit that is not a trailing surrogate is left out together
// with that unit.
std::string toUTF8String(const std::u16string& utf16);
std::string toUTF8String(const char16_t* utf16, std::size_t count);
// UTF-32 to UTF-8. Values above U+10FFFF and surrogate values are left out.
std::string toUTF8String(const std::u32string& utf32);
std::string toUTF8String(const char32_t* utf32, std::size_t count);

// Appends the bytes, leaving out invalid UTF-8. A length of -1 means a
// zero-terminated text, appended without checking. A null pointer or a
// length of 0 appends nothing.
void appendUTF8(std::string& target, const char* bytes, std::ptrdiff_t length);
// Appends the UTF-8 form of count UTF-16 units (-1: zero-terminated).
void appendWide(std::string& target, const char16_t* utf16, std::ptrdiff_t count);

// Decodes at most length bytes in the given encoding into UTF-8.
// Encodings 4 (percent escapes) and 6 (unchecked copy) use every byte; every
// other encoding stops at the first zero byte.
std::string makeStringFromEncoding(const char* bytes, std::size_t length, std::int32_t encoding);

// Encodes UTF-8 text into the given encoding. When lossy is given it is set
// to whether a code page had to substitute its default character "?".
// The output is cut at its first zero byte (except for encoding 6).
std::string makeEncodedString(const std::string& utf8, std::int32_t encoding, bool* lossy = nullptr);

namespace detail {
// Reads one UTF-8 code point at p and advances p past it. On invalid input
// p is advanced past the longest invalid prefix (at least one byte) and
// kInvalidCodePoint is returned. Requires p < end.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFFu;
char32_t decodeUTF8(const char*& p, const char* end);
// Appends the UTF-8 form of a valid code point.
void appendCodePoint(std::string& target, char32_t cp);
} // namespace detail

} // namespace QV::GP
