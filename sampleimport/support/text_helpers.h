#pragma once
// The import library's text functions, in the manner of the classic BASIC
// string functions: texts are UTF-16, character positions are 1-based, a
// search that finds nothing gives 0, and out-of-range lengths are forgiven.
// Every function returns a new text and leaves its arguments unchanged.
// Case functions change the ASCII letters only.
//
// Threads: stateless; any thread.

#include <cstdint>
#include <string>

namespace morvex {

// ---- Positions, lengths and parts ----

int32_t StrLen(const std::u16string& text);
// Position of the first `search` in `text`; 0 when absent; 1 for an empty
// search text.
int32_t InStr(const std::u16string& text, const std::u16string& search);
// The same for an 8-bit search text in the ANSI code page (null: 0).
int32_t InStr(const std::u16string& text, const char* search);
// The same from the 1-based `start`. A start below 1 finds nothing; an
// empty search text gives the start while it lies inside the text or just
// behind it.
int32_t InStrFrom(int32_t start, const std::u16string& text, const std::u16string& search);
// Position of the last `search`; 0 when absent. An empty search text gives
// the text's length.
int32_t InStrLast(const std::u16string& text, const std::u16string& search);
inline int32_t InStrRev(const std::u16string& text, const std::u16string& search)
{
    return InStrLast(text, search);
}

// The first n units; the whole text when n >= length; empty when n <= 0.
std::u16string LeftStr(const std::u16string& text, int32_t n);
// The last n units, likewise.
std::u16string RightStr(const std::u16string& text, int32_t n);
// n units from the 1-based `start` (fewer at the end); empty when n <= 0;
// the whole text, whatever the start, when n >= length. A start below 1
// counts as 1; a start past the end gives an empty text.
std::u16string MidStr(const std::u16string& text, int32_t start, int32_t n);
// Copy of `text` in which the units from the 1-based `position` on are
// replaced by those of `replacement`, as many as fit inside the text (the
// text never grows). A position outside the text changes nothing.
std::u16string OverwriteStr(const std::u16string& text, int32_t position, const std::u16string& replacement);
// n spaces (empty when n <= 0).
std::u16string SpaceStr(int32_t n);
// A one-unit text of a character code's low 16 bits (a byte value gives
// the unit of the same value).
std::u16string ChrStr(int32_t code);
std::u16string CrStr();
std::u16string LfStr();
// The first unit masked to 7 bits; 0 for an empty text.
int32_t AscLow7(const std::u16string& text);
// "-L" for channel 0, "-R" for channel 1, empty otherwise.
std::u16string ChannelSuffix(int32_t channel);
// The text in double quotes (nothing escaped), or in "{" and "}".
std::u16string QuoteStr(const std::u16string& text);
std::u16string BraceStr(const std::u16string& text);
inline std::u16string WrapInBraces(const std::u16string& text) { return BraceStr(text); }

// ---- Case and trimming ----

std::u16string LCaseStr(const std::u16string& text);
std::u16string UCaseStr(const std::u16string& text);
// Without trailing / leading spaces.
std::u16string RTrimStr(const std::u16string& text);
std::u16string LTrimStr(const std::u16string& text);
// Without the leading and trailing units that belong to `set`.
std::u16string TrimChars(const std::u16string& text, const std::u16string& set);
// TrimChars with the single unit 1, then 2, ... up to 32 (the space), one
// pass each: " \tab" gives "\tab", since the tab is examined before the
// space is removed.
std::u16string TrimControlChars(const std::u16string& text);

// ---- Numbers and texts ----

// Decimal text with "-" for negative values.
std::u16string IntToStr(int32_t value);
// Decimal text of a byte (0 to 255).
std::u16string ByteToStr(uint8_t value);
// The printf form "%f" of a value: six fraction digits, "." as separator,
// as long as the value needs.
std::u16string FloatToStr(double value);

inline std::u16string CStrInt(int32_t value) { return IntToStr(value); }
inline std::u16string CStrByte(uint8_t value) { return ByteToStr(value); }
inline std::u16string CStrFloat(float value) { return FloatToStr(value); }
inline std::u16string CStrDouble(double value) { return FloatToStr(value); }

// Value of a decimal text after TrimControlChars: the integer part (an
// optional sign and the digits up to the first other unit, saturated to 32
// bits; 0 without digits) plus, after a ".", the value of the first nine
// units divided by ten to the number of units taken. No exponent is read:
// "1.5e3" gives 1.005. "-0.25" gives -0.25.
double ValDouble(const std::u16string& text);
// ValDouble truncated toward zero; -2,147,483,648 when out of range.
int32_t ValInt(const std::u16string& text);
float ValFloat(const std::u16string& text);
inline float ValSingle(const std::u16string& text) { return ValFloat(text); }

// ---- 8-bit conversions ----

// Each byte of the zero-terminated `text` as the unit of the same value
// (0 to 255); null gives an empty text.
std::u16string WidenText(const char* text);
// The low byte of each unit.
std::string NarrowText(const std::u16string& text);
inline std::string ToNarrowText(const std::u16string& text) { return NarrowText(text); }
// Writes the first `length` bytes of NarrowText(text) into the field at
// `field`; a field longer than the text is completed with zero bytes. A
// null field or a length below 1 writes nothing.
void CopyStrToBytes(unsigned char* field, const std::u16string& text, int32_t length);
// Weighted sum of NarrowText(text): each byte, as a signed 8-bit number,
// times a weight running 1 .. 32 and again from 1; the 32-bit sum restarts
// at 0 whenever it reaches 2^31. "AB" gives 197.
uint32_t TextChecksum(const std::u16string& text);

} // namespace morvex
