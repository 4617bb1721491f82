#pragma once
// Conversions between the 8-bit texts of source files and the library's
// UTF-16 texts. The "ANSI code page" of the library is Windows-1252, by a
// table of its own: the five bytes that Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value, so
// every byte converts and converts back.
//
// Threads: stateless; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace morvex {

constexpr uint32_t kCodePageAnsi = 0; // the library's ANSI code page: Windows-1252
constexpr uint32_t kCodePageWindows1252 = 1252;
constexpr uint32_t kCodePageUtf8 = 65001;

// Converts the zero-terminated `text` of `codePage` (0, 1252 or 65001) into
// `buffer`, which holds `capacity` UTF-16 units including the terminator.
// Invalid UTF-8 becomes one U+FFFD per invalid sequence. Returns `buffer`,
// or null when a pointer is null, the code page is another one or the text
// and its terminator do not fit; the buffer is then left empty (when it has
// room for the terminator).
char16_t* MultiToWide(const char* text, char16_t* buffer, int32_t capacity, uint32_t codePage);

// Converts the zero-terminated UTF-16 `text` into `buffer` of `size` bytes
// including the terminator, in `codePage` (0, 1252 or 65001). A character
// the code page lacks becomes "?"; an unpaired surrogate becomes "?" in
// Windows-1252 and U+FFFD in UTF-8. Returns `buffer`, or null as MultiToWide.
char* WideToMulti(const char16_t* text, char* buffer, int32_t size, uint32_t codePage);

// One byte of the ANSI code page as its UTF-16 unit.
char16_t AnsiToUnit(unsigned char byte) noexcept;
// Bytes of the ANSI code page as UTF-16, one unit per byte (zero bytes
// included).
std::u16string AnsiToWide(std::string_view bytes);

// UTF-8 of a UTF-16 text up to its first zero unit; an unpaired surrogate
// becomes U+FFFD.
std::string WideToUtf8(const std::u16string& text);
// UTF-16 of UTF-8 bytes up to the first zero byte; each invalid sequence
// becomes one U+FFFD.
std::u16string Utf8ToWide(const std::string& bytes);
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF); a zero byte counts as a character.
bool IsValidUtf8(std::string_view bytes);

} // namespace morvex
