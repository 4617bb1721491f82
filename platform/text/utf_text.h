#pragma once
// UTF-8 and UTF-16 code points, and the system converter between the two.
//
// The readers and writers here are what every text conversion in the program
// is built from (the base library's text encodings, the settings store, the
// window layer). The whole-text converters behave as the system's own
// converter does without its strict flag: every invalid sequence becomes one
// U+FFFD, so no valid character next to damage is lost.
// Stateless; any thread; nothing throws but std::bad_alloc.

#include <string>
#include <string_view>

namespace platform::text {

// What a reader answers for an invalid sequence.
inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFFu;
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Reads one UTF-8 code point at p and advances p past it. On invalid input
// (overlong forms, surrogates, values above U+10FFFF, a cut sequence) p is
// advanced past the longest invalid prefix, at least one byte, and
// kInvalidCodePoint is answered. Requires p < end.
char32_t decodeUtf8(const char*& p, const char* end);

// Reads one UTF-16 code point at p and advances p past it: a surrogate pair
// gives its code point; a lone surrogate advances one unit and answers
// kInvalidCodePoint. Requires p < end.
char32_t decodeUtf16(const char16_t*& p, const char16_t* end);

// Append the form of a valid code point (not a surrogate, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);
void appendUtf16(std::u16string& out, char32_t codePoint);

// Whole texts, each invalid sequence replaced by U+FFFD.
std::u16string utf16FromUtf8(std::string_view utf8);
std::string utf8FromUtf16(std::u16string_view utf16);

} // namespace platform::text
