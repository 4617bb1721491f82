#pragma once
// ScriptSymbolIDScanner: maps one whole built-in name, prefix included
// ("$ENGINE_PAR_CUTOFF", "~QV_MATH_PI", "%CC"), to its symbol id: 0 .. 642
// a built-in constant (builtin_constants.h), 643 .. 693 the built-in variable
// id - 643, -1 not exactly a built-in name. Ids 0 and 1 each name a "$" and a
// "~" constant; the caller's prefix picks the table. The automaton is made by
// flex from gen/symbol_id_scanner.l (class prefix "ScriptSymbolID") out of
// the same list as the constant tables.
//
// Threads: control thread, used by the compilation that holds the engine's
// script compile mutex. Not reentrant.

#ifndef ZANTREL_SYMBOL_ID_FLEX_LEXER
#define ZANTREL_SYMBOL_ID_FLEX_LEXER
#undef yyFlexLexer
#define yyFlexLexer ScriptSymbolIDFlexLexer
#include <FlexLexer.h>
#undef yyFlexLexer
#endif

#include "engine/script/script_tokens.h"

#include <cstdint>

class ScriptSymbolIDScanner : public ScriptSymbolIDFlexLexer {
public:
    // Input buffer of the generated part, made at the first lookup and kept.
    static constexpr int kInputBufferBytes = 64;
    static constexpr int32_t kFirstVariableId = 643;
    static constexpr int32_t kLastVariableId = 693;

    // No text, the echo output discarded.
    ScriptSymbolIDScanner();
    ~ScriptSymbolIDScanner() override;
    ScriptSymbolIDScanner(const ScriptSymbolIDScanner&) = delete;
    ScriptSymbolIDScanner& operator=(const ScriptSymbolIDScanner&) = delete;

    // The generated automaton: the next token's id, 0 at the end.
    int yylex() override;
    // Throws ScriptScannerError (the default would end the process).
    void LexerError(const char* message) override;

protected:
    // Copies up to `maxSize` bytes of the name from the read position.
    int LexerInput(char* buffer, int maxSize) override;
    // The echo output goes nowhere.
    void LexerOutput(const char* buffer, int size) override;

private:
    friend int32_t findBuiltInSymbolId(ScriptSymbolIDScanner& scanner, const char* name) noexcept;

    const char* text_ = nullptr;
    int32_t length_ = 0;
    int32_t readPosition_ = 0;
};

// The symbol id of `name` (NUL-terminated), or -1: null, empty, a name that
// is no built-in name or only begins with one, or an internal failure of the
// scanner. Case-sensitive.
int32_t findBuiltInSymbolId(ScriptSymbolIDScanner& scanner, const char* name) noexcept;
