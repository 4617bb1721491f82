/*
 * Compiles program text by running the generated parser over a ModGrammarState that joins the
 * target program and a scanner of its own. nextModToken passes the scanner's tokens on. The report
 * functions hand errors to the program, which shows them and drops the nodes built so far.
 */
#include "engine/modlang/mod_language.h"

#include "engine/modlang/mod_grammar_support.h"

#include <cstring>
#include <stdexcept>

// --- The scanner -------------------------------------------------------------

ModScanner::ModScanner(std::string_view text) : ModGenFlexLexer(nullptr, nullptr), text_(text) {}

ModScanner::~ModScanner() = default;

int ModScanner::yylex() { return 0; }

// Flex's default ends the process; the exception instead lets ModProgram::compile discard its
// nodes and rethrow.
void ModScanner::LexerError(const char* message) { throw std::runtime_error(message); }

int ModScanner::LexerInput(char* buffer, int maxSize)
{
    // 0 tells flex the input has ended. Ten characters with room for 8 arrive as 8, 2, then 0.
    if (maxSize <= 0 || read_ >= text_.size())
        return 0;
    const std::size_t n = std::min(text_.size() - read_, std::size_t(maxSize));
    std::memcpy(buffer, text_.data() + read_, n);
    read_ += n;
    return int(n);
}

// Flex echoes unmatched text through here; it is dropped.
void ModScanner::LexerOutput(const char*, int) {}

// --- The grammar's services ----------------------------------------------------

int nextModToken(ModGrammarState& state, MODGRAMMARSTYPE& value)
{
    ModToken token;
    const int32_t code = state.scanner.scan(token);
    // Other tokens carry no value and leave `value` untouched.
    if (code == NUMBER)
        value.number = token.number;
    else if (code == REGISTER || code == FUNCTION)
        value.reg = token.reg;
    return code;
}

void reportModSyntaxError(ModGrammarState& state, const char* driverMessage)
{
    // Bison's wording for a parser stack that cannot grow.
    const bool exhausted = driverMessage && std::strcmp(driverMessage, "memory exhausted") == 0;
    state.program.reportError(exhausted ? "parser stack overflow" : "parse error");
}

void reportModExpectation(ModGrammarState& state, const char* message) { state.program.reportError(message); }

void reportModOverflow(ModGrammarState& state) { state.program.reportError("parser stack overflow"); }

// --- The compiler ----------------------------------------------------------------

void ModLanguage::compile(ModProgram& program, std::string_view text)
{
    ModGrammarState state(program, text);
    modgrammarparse(state);
}

ModProgramCompiler& modLanguage() noexcept
{
    static ModLanguage language;
    return language;
}
