#pragma once
// The value conventions every reader of the key/value text patches shares.
//
// A reader walks its entry list with a cursor and a fixed order of expected
// keys: in one pass it tests each expected key, in order, against the entry
// under the cursor; a match converts and stores the value, counts it and
// advances the cursor. A pass that consumed nothing skips one entry,
// uncounted. So keys may come in any order, repeated keys are read again
// (the last wins) and unknown keys are ignored. Keys are exact and
// case-sensitive.
//
// Values: booleans are true exactly for "yes"; integers read as the C
// library's atoi does (saturated to 32 bits instead of overflowing); reals
// as atof, always in the "C" locale; versions as two hexadecimal numbers
// "major.minor".
//
// Threads: pure; a reader belongs to the thread that reads its list.

#include "engine/serialisation/engine_helpers.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class BString;

namespace SER {

// atoi: leading blanks, an optional sign, the digits up to the first other
// character; 0 without digits. A value beyond 32 bits saturates.
int32_t parseTextInt(const char* text) noexcept;
// atof in the "C" locale: 0 when nothing converts.
double parseTextReal(const char* text) noexcept;
// Base-10 unsigned 64-bit number (leading blanks, optional sign; a minus
// negates modulo 2^64; saturates at the largest value).
uint64_t parseTextUInt64(const char* text) noexcept;
// "major.minor", both hexadecimal, as major × 256 + minor in 16 bits; false
// when either part is missing or both are 0.
bool parseTextVersion(const char* text, uint16_t& version) noexcept;
// A double as a float, out-of-range values becoming ±infinity.
float toFloat(double value) noexcept;

// Bit words: `count` 64-bit words as 16 × count lower-case hexadecimal
// digits, each word most significant byte first.
std::string formatRoutingWords(const uint64_t* words, int32_t count);
// Fills the words for which 16 digits are present (a digit pair that is not
// hexadecimal gives the byte 0); further words and digits are left alone.
void parseRoutingWords(uint64_t* words, int32_t count, std::string_view text) noexcept;

// The keys `format` gives for the numbers 0 .. count - 1 (one integer
// conversion in the format).
std::vector<std::string> formatIndexedKeys(const char* format, int32_t count);

// A word of an enumerated key and the code it stands for.
struct TextWord {
    const char* word;
    int32_t code;
};

class TextKeyReader {
public:
    explicit TextKeyReader(const TextPatchAttributeList& list) noexcept : list_(list) {}

    // Runs `pass` until the list is read; a pass that consumed nothing
    // skips one entry. Answers the number of entries consumed.
    template <class Pass>
    int32_t run(Pass&& pass)
    {
        while (!atEnd()) {
            const size_t before = cursor_;
            pass(*this);
            if (cursor_ == before)
                ++cursor_;
        }
        return consumed_;
    }

    bool atEnd() const noexcept { return cursor_ >= list_.entries.size(); }
    // The entry under the cursor; null at the end.
    const TextPatchAttribute* current() const noexcept { return atEnd() ? nullptr : &list_.entries[cursor_]; }
    // Whether the entry under the cursor has exactly this key.
    bool at(const char* key) const noexcept
    {
        // A reader asks for each of its keys in turn; most are not the one
        // under the cursor and differ from it in the first byte already.
        const TextPatchAttribute* entry = current();
        return entry && entry->name && entry->name[0] == key[0] && std::strcmp(entry->name, key) == 0;
    }
    // Counts the entry under the cursor and moves on.
    void consume() noexcept;
    int32_t consumed() const noexcept { return consumed_; }

    // Each tests the entry under the cursor; on a match the value is
    // stored, the entry consumed and true answered.
    bool readBool(const char* key, bool& out) noexcept;
    // A switch that files hold either as a boolean or as a number (the
    // import library writes some group switches as 0 and 1): true for "yes"
    // and for an integer other than 0.
    bool readSwitch(const char* key, bool& out) noexcept;
    bool readInt(const char* key, int32_t& out) noexcept;
    // Narrower and unsigned fields keep the low bits of the 32-bit value, as
    // the stored fields always have.
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, int32_t> && !std::is_same_v<T, bool>
                 && sizeof(T) <= sizeof(int32_t))
    bool readInt(const char* key, T& out) noexcept
    {
        int32_t value = 0;
        if (!readInt(key, value))
            return false;
        out = static_cast<T>(value);
        return true;
    }
    bool readReal(const char* key, float& out) noexcept;
    bool readReal(const char* key, double& out) noexcept;
    bool readUInt64(const char* key, uint64_t& out) noexcept;
    bool readText(const char* key, BString& out);
    bool readText(const char* key, std::string& out);
    // A value read and counted but stored nowhere.
    bool readAny(const char* key) noexcept;
    // The word's code when the value is one of `words`; any other word is
    // neither stored nor consumed.
    template <size_t N>
    bool readWord(const char* key, const TextWord (&words)[N], int32_t& out) noexcept
    {
        return readWord(key, words, N, out);
    }
    bool readWord(const char* key, const TextWord* words, size_t count, int32_t& out) noexcept;
    // A version: stored only when it parses and is not 0.0. When the entry
    // after it is "version" again, that later value is the one used and
    // both entries count.
    bool readVersion(const char* key, uint16_t& out) noexcept;
    bool readVersion(const char* key, int16_t& out) noexcept;

private:
    // On a match: `out` takes the converted value, the entry is consumed.
    template <class T, class Convert>
    bool readAs(const char* key, T& out, Convert&& convert)
    {
        if (!at(key))
            return false;
        out = convert(current()->value);
        consume();
        return true;
    }

    const TextPatchAttributeList& list_;
    size_t cursor_ = 0;
    int32_t consumed_ = 0;
};

} // namespace SER
