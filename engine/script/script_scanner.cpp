#include "engine/script/script_scanner.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>

MIDIScanner::MIDIScanner()
{
    stringBuffer_ = new char[kInitialStringCapacity];
    stringPos_ = stringBuffer_;
    stringCapacity_ = kInitialStringCapacity;
    const lconv* conventions = std::localeconv();
    if (conventions && conventions->decimal_point && conventions->decimal_point[0])
        decimalPoint_ = conventions->decimal_point[0];
}

MIDIScanner::~MIDIScanner()
{
    freeNames();
    delete[] stringBuffer_;
}

void MIDIScanner::setSource(const char* text) noexcept
{
    source_ = text;
    lineCounter_ = 1;
    tokenLine_ = 1;
}

int MIDIScanner::yylex()
{
    return 0;
}

void MIDIScanner::LexerError(const char* message)
{
    throw ScriptScannerError(message ? message : "script scanner failure");
}

void MIDIScanner::LexerOutput(const char*, int)
{
    // Line feeds inside string literals fall to the echo output; nothing
    // reads it, so it must not reach the standard output.
}

int MIDIScanner::LexerInput(char* buffer, int maxSize)
{
    if (!source_ || maxSize <= 0)
        return 0;
    const size_t rest = strnlen(source_, size_t(maxSize));
    std::memcpy(buffer, source_, rest);
    source_ += rest;
    return int(rest);
}

void MIDIScanner::releaseName(char* text) noexcept
{
    if (!text)
        return;
    const auto at = std::find(names_.begin(), names_.end(), text);
    if (at != names_.end()) {
        *at = names_.back();
        names_.pop_back();
    }
    delete[] text;
}

void MIDIScanner::freeNames() noexcept
{
    for (char* text : names_)
        delete[] text;
    names_.clear();
}

int32_t MIDIScanner::nameToken(ScriptTokenValue* value, int32_t code)
{
    // Reserve first, so that a failed growth cannot leave a text outside
    // both the list and the caller's hands.
    names_.reserve(names_.size() + 1);
    char* text = new char[size_t(yyleng) + 1];
    std::memcpy(text, yytext, size_t(yyleng) + 1);
    names_.push_back(text);
    value->text = text;
    return code;
}

void MIDIScanner::appendToString(const char* bytes, int32_t count)
{
    const int64_t used = stringPos_ - stringBuffer_;
    int64_t capacity = stringCapacity_;
    while (used + count > capacity)
        capacity *= 2;
    if (capacity > INT32_MAX)
        throw ScriptScannerError("string literal too long");
    if (capacity != stringCapacity_) {
        char* grown = new char[size_t(capacity)];
        std::memcpy(grown, stringBuffer_, size_t(used));
        delete[] stringBuffer_;
        stringBuffer_ = grown;
        stringPos_ = grown + used;
        stringCapacity_ = int32_t(capacity);
    }
    std::memcpy(stringPos_, bytes, size_t(count));
    stringPos_ += count;
}

int32_t MIDIScanner::finishString(ScriptTokenValue* value)
{
    // The terminating zero is placed under the same growth rule as the text.
    appendToString("", 1);
    const size_t length = size_t(stringPos_ - stringBuffer_);
    char* text = new char[length];
    std::memcpy(text, stringBuffer_, length);
    value->text = text;
    return kTokenStringLit;
}

int32_t MIDIScanner::decimalValue(const char* digits, int32_t count) noexcept
{
    int64_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        result = result * 10 + (digits[i] - '0');
        if (result > INT32_MAX)
            return INT32_MAX;
    }
    return int32_t(result);
}

int32_t MIDIScanner::hexValue(const char* text, int32_t count) noexcept
{
    // Digits beyond the eighth shift out: the value keeps the low 32 bits.
    uint32_t result = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char c = text[i];
        const uint32_t digit = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        result = (result << 4) | digit;
    }
    return int32_t(result);
}

double MIDIScanner::realValue(const char* text) noexcept
{
    // "." is the separator whatever the user's locale: read in the "C"
    // locale, with the C runtime's overflow (infinity) and underflow rules.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (cLocale)
        return strtod_l(text, nullptr, cLocale);
    return std::strtod(text, nullptr);
}
