#pragma once
// The Mod language: the compiler from the text of a modulation target's
// program to its tree (ModProgram). A flex scanner (gen/mod_scanner.l) and
// a bison grammar (gen/mod_grammar.y) build the tree through the program's
// node constructors; every program uses this compiler unless it is given
// another one.
//
// Reports go through the program: "Error: parse error" first, then, where
// the place has one, a second message naming what was expected there; after
// a report the program runs nothing. A table-mode refusal is reported and
// the rest compiles.
//
// Threads: any thread, one compile per program at a time; compiles share
// nothing (each has its own scanner and parser state).

#include "engine/modlang/mod_program.h"

class ModLanguage final : public ModProgramCompiler {
public:
    void compile(ModProgram& program, std::string_view text) override;
};

// The process's one (stateless) compiler.
ModProgramCompiler& modLanguage() noexcept;
