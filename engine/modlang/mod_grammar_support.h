#pragma once
// What the Mod grammar's actions (gen/mod_grammar.y) need beside the
// program's node constructors: the compile's state, its tokens and its
// reports. Internal to the Mod language (mod_language.cpp).

#include "engine/modlang/mod_grammar.hh"
#include "engine/modlang/mod_program.h"
#include "engine/modlang/mod_scanner.h"

#include <cstdint>
#include <string_view>

// The deepest expression tree a compile builds; deeper ones are refused as
// an overflow of the parse stack (evaluating and freeing a tree recurse
// over its depth).
inline constexpr int32_t kMaxModExpressionDepth = 1000;

struct ModGrammarState {
    ModGrammarState(ModProgram& target, std::string_view text) : program(target), scanner(text) {}

    ModProgram& program;
    ModScanner scanner;
};

// The next token and its value.
int nextModToken(ModGrammarState& state, MODGRAMMARSTYPE& value);
// The driver's report: "parse error" ("parser stack overflow" for an
// exhausted stack). Empties the program.
void reportModSyntaxError(ModGrammarState& state, const char* driverMessage);
// The second report of an error rule: what was expected there.
void reportModExpectation(ModGrammarState& state, const char* message);
// An expression too deep: "parser stack overflow". Empties the program.
void reportModOverflow(ModGrammarState& state);
