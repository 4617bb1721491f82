#pragma once
// The token vocabulary of the script scanner: the codes MIDIScanner::scan
// returns and the parser's tables expect, and the value cell a token fills.
//
// Codes: 0 end of input; 1 .. 127 a single byte returned as itself; a byte
// of 128 or more outside strings and comments comes back as a negative code
// (the byte taken as a signed char), which the parser treats as the end of
// input; 258 .. 271 literals, names and the line end; 272 .. 549 one code per
// keyword. 260, 263 and 269 exist in the parser's table but are never
// returned.

#include <cstdint>
#include <stdexcept>

// What both scanners' error operation throws: an internal failure of a
// generated automaton or its buffer (never a script error). The compile
// entry turns it into a compile error and restarts the scanner.
class ScriptScannerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum ScriptToken : int32_t {
    kTokenEnd = 0,
    kTokenStringLit = 258, // value.text: a new array owned by the receiver
    kTokenIntVar = 259,    // "$name"; value.text (in the name list)
    kTokenIntArray = 261,  // "%name"
    kTokenRealVar = 262,   // "~name"
    kTokenRealArray = 264, // "?name"
    kTokenIntLit = 265,    // value.integer
    kTokenRealLit = 266,   // value.real
    kTokenIdent = 267,     // a plain name that is no keyword
    kTokenStrVar = 268,    // "@name"
    kTokenStrArray = 270,  // "!name"
    kTokenNewline = 271,
    kTokenFirstKeyword = 272,
    kTokenLastKeyword = 549,
};

// The 64-bit cell one scan fills: a text for the string and name tokens, a
// signed 32-bit integer in its low half for INT_LIT, a double for REAL_LIT;
// other tokens leave it unchanged.
union ScriptTokenValue {
    char* text;
    int32_t integer;
    double real;
    uint64_t bits;
};
static_assert(sizeof(ScriptTokenValue) == 8, "one 64-bit cell");

// Whether the code is one of the seven name tokens, whose texts the scanner
// records in its name list.
constexpr bool isScriptNameToken(int32_t code) noexcept
{
    return code == kTokenIntVar || code == kTokenIntArray || code == kTokenRealVar || code == kTokenRealArray
        || code == kTokenIdent || code == kTokenStrVar || code == kTokenStrArray;
}

// The keyword's token code, -1 for a text that is no keyword (aliases give
// their partner's code). Case-sensitive. Any thread.
int32_t scriptKeywordCode(const char* text) noexcept;
// The keyword text of a code from 272 to 549, null otherwise.
const char* scriptKeywordText(int32_t code) noexcept;
