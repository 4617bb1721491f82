#pragma once
// Case mapping, ASCII filters, case-insensitive search, tokenising, small
// edits, number parsing, hex output and the local date-and-time text, all
// over UTF-8 byte strings. Stateless free functions.
//
// Positions that can report "none" are std::ptrdiff_t with -1 for none.
// The case functions, matchPrefix and findNoCase throw std::out_of_range
// with kInvalidUTF8Message on malformed UTF-8; nothing else here throws.

#include <cstddef>
#include <cstdint>
#include <string>

namespace boost::posix_time {
class ptime;
}

namespace QV::GP {

inline constexpr const char* kInvalidUTF8Message =
    "Invalid UTF-8 sequence encountered while trying to encode UTF-32 character";

// --- Case and ASCII ---------------------------------------------------------

// Maps every code point below U+10000 to its upper or lower case form, in
// place; higher code points stay. The text is rebuilt from the first
// character whose UTF-8 length changes.
void toUpperCase(std::string& text);
void toLowerCase(std::string& text);
// Upper-cases the bytes [offset, min(offset + length, size)). An offset at or
// past the end does nothing; a range that starts or ends inside a UTF-8
// sequence is malformed.
void toUpperCaseRange(std::string& text, std::size_t offset, std::size_t length);

// The upper and lower case form of one code point (identity above U+FFFF).
char32_t toUpperCodePoint(char32_t cp);
char32_t toLowerCodePoint(char32_t cp);

// A copy when every byte is from 1 to 127, otherwise the empty string.
std::string toASCII(const std::string& text);
std::string toASCII(const char* bytes, std::size_t length);
// True when the text is not empty and every byte is from 1 to 127.
bool isPlainASCII(const std::string& text);

// --- Search and edit --------------------------------------------------------

// How many bytes of text, from offset, match other code point by code point
// (exactly, or through the upper-case mapping when exactCase is false).
std::size_t matchPrefix(const std::string& text, std::size_t offset, const std::string& other, bool exactCase);
// Occurrences of one byte from offset on.
std::size_t countChar(const std::string& text, char character, std::size_t offset = 0);
// Replaces every occurrence left to right; replacements are never rescanned.
// An empty pattern does nothing.
void replaceAll(std::string& text, const std::string& pattern, const std::string& replacement);
void replaceChar(std::string& text, char character, char with);
// Erases min(count, rest) bytes at offset and inserts replacement there;
// nothing when offset is at or past the end.
void replaceRange(std::string& text, std::size_t offset, std::size_t count, const std::string& replacement);
// Erases the run of character that starts at offset, if there is one.
void removeRunAt(std::string& text, char character, std::size_t offset);
// Deletes every space, and with the flags every line-break character
// (0x0A 0x0C 0x0D 0x1C-0x1F) and tab (0x09 0x0B), anywhere in the text.
void removeWhitespace(std::string& text, bool lineBreaks, bool tabs);
// Removes leading (left) and trailing (right) bytes that belong to set.
void trimChars(std::string& text, const std::string& set, bool left, bool right);
// trimChars with the whitespace set of removeWhitespace.
void trimWhitespace(std::string& text, bool lineBreaks, bool tabs, bool left, bool right);
// Removes the run of character at the end, but never the first byte.
void trimTrailingChar(std::string& text, char character);
// Cuts the text after the last occurrence of character (or just before it
// with dropCharacter). Without an occurrence the text is emptied, or kept
// with keepWhenAbsent.
void truncateAtLast(std::string& text, char character, bool dropCharacter, bool keepWhenAbsent);
// Reads the token starting at position up to the next separator byte into
// token and returns the separator's position, or -1 when the token runs to
// the end or position is at or past the end. Continue with the result + 1.
std::ptrdiff_t nextToken(const std::string& text, const std::string& separators, std::string& token,
                         std::ptrdiff_t position, bool skipEmpty);
// The first byte offset at or after position where pattern matches without
// regard to case, or -1.
std::ptrdiff_t findNoCase(const std::string& text, const std::string& pattern, std::ptrdiff_t position = 0);

// --- Numbers and hex --------------------------------------------------------

// Each reads one number with stream extraction (leading whitespace skipped)
// from the ASCII form of text at offset. Returns the position after the
// number, or -1 with value untouched on failure.
std::ptrdiff_t parseInt32(const std::string& text, std::int32_t& value, std::ptrdiff_t offset = 0);
std::ptrdiff_t parseUInt32(const std::string& text, std::uint32_t& value, std::ptrdiff_t offset = 0);
std::ptrdiff_t parseHexUInt32(const std::string& text, std::uint32_t& value, std::ptrdiff_t offset = 0);
std::ptrdiff_t parseUInt64(const std::string& text, std::uint64_t& value, std::ptrdiff_t offset = 0);
std::ptrdiff_t parseFloat(const std::string& text, float& value, std::ptrdiff_t offset = 0);

// Two lower-case hex digits per byte.
std::string bytesToHex(const void* bytes, std::size_t length);
std::string bytesToHex(const std::string& bytes);
// Appends value in upper-case hex, zero-padded to minimumDigits.
void appendHexUpper(std::string& text, std::uint32_t value, int minimumDigits);
// 0-9 for digits, 10-15 for A-F in either case; false for anything else.
bool hexDigitValue(char character, int& value);

// --- Date and time ----------------------------------------------------------

// The user's short date, a space and the time as "%H:%M:%S", in UTF-8; the
// empty string for the special values. The time point is formatted as it is
// (no time-zone conversion).
std::string formatDateTime(const boost::posix_time::ptime& time);

} // namespace QV::GP
