/* The Mod language's grammar. bison makes the LALR(1) tables of a pure
 * parser; its actions build the program's tree through ModProgram's node
 * constructors, which fold constants and refuse what the language forbids.
 *
 * The first syntax error is reported as "parse error" (the driver's
 * "memory exhausted" as "parser stack overflow"); where one of the error
 * rules below matches the place, a second report names what was expected.
 * Every report throws away what the compile built, so a program with an
 * error does nothing, and the parse ends at once: there is no recovery.
 */

%define api.pure full
%define api.prefix {modgrammar}
%parse-param {ModGrammarState& state}
%lex-param {ModGrammarState& state}

%code requires {
#include "engine/modlang/mod_program.h"
struct ModGrammarState;

// An expression and the depth of its tree.
struct ModGrammarExpression {
    ModPExpression* node;
    int32_t depth;
};
}

%union {
    float number;
    int32_t reg;
    char letter;
    ModGrammarExpression expression;
    ModPStatement* statement;
}

%code {
#include "engine/modlang/mod_grammar_support.h"

// The parse stack starts with 200 entries and doubles up to 1,000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 1000

namespace {

int modgrammarlex(MODGRAMMARSTYPE* value, ModGrammarState& state)
{
    return nextModToken(state, *value);
}

void modgrammarerror(ModGrammarState& state, const char* message)
{
    reportModSyntaxError(state, message);
}

} // namespace

// Ends the parse after a second report naming what was expected.
#define EXPECTED(text) do { reportModExpectation(state, text); YYABORT; } while (0)
// An expression of the two operands' depth plus one; a tree deeper than
// the parse stack may hold is refused as an overflow of it.
#define COMBINE(out, made, a, b) do { \
        (out).node = (made); \
        (out).depth = 1 + ((a) > (b) ? (a) : (b)); \
        if ((out).depth > kMaxModExpressionDepth) { reportModOverflow(state); YYABORT; } \
    } while (0)
}

%token NEWLINE ASSIGN GREATER_EQUAL LESS_EQUAL UNKNOWN
%token <number> NUMBER
%token <reg> REGISTER FUNCTION
%token K_ON K_END K_INIT K_MODULATE K_NOTE K_RELEASE K_IF K_ELSE K_AND K_OR K_NOT
%token K_MAKE_TABLE K_HAS_TAIL K_HAS_NO_TAIL K_FTABLE K_VINVERT

%type <letter> callback_name
%type <statement> statement_list statement if_statement
%type <expression> expression condition

%left K_OR
%left K_AND
%precedence K_NOT
%left '+' '-'
%left '*' '/'
%precedence NEGATE

%%

program
    : item
    | program item
    ;

item
    : callback
    | NEWLINE
    ;

callback
    : K_ON callback_name statement_list K_END K_ON NEWLINE { state.program.setBlock($3, $2); }
    ;

callback_name
    : K_INIT     { $$ = 'i'; }
    | K_MODULATE { $$ = 'm'; }
    | K_NOTE     { $$ = 'n'; }
    | K_RELEASE  { $$ = 'r'; }
    ;

statement_list
    : statement                { $$ = $1; }
    | statement_list statement { $$ = state.program.appendStatement($1, $2); }
    ;

statement
    : NEWLINE                                              { $$ = nullptr; }
    | REGISTER ASSIGN expression NEWLINE                   { $$ = state.program.makeAssign($1, $3.node); }
    | REGISTER '[' expression ']' ASSIGN expression NEWLINE { $$ = state.program.makeTableWrite($1, $3.node, $6.node); }
    | K_MAKE_TABLE '(' REGISTER ')' NEWLINE                { $$ = state.program.makeTableDeclaration($3); }
    | K_HAS_TAIL '(' expression ')' NEWLINE                { $$ = state.program.makeGate($3.node); }
    | if_statement                                         { $$ = $1; }
    | REGISTER error                                       { EXPECTED("':=' expected"); }
    | REGISTER ASSIGN expression error                     { EXPECTED("newline expected"); }
    ;

if_statement
    : K_IF '(' condition ')' statement_list K_END K_IF NEWLINE
        { $$ = state.program.makeIf($3.node, $5, nullptr); }
    | K_IF '(' condition ')' statement_list K_ELSE statement_list K_END K_IF NEWLINE
        { $$ = state.program.makeIf($3.node, $5, $7); }
    | K_IF error                                                   { EXPECTED("'(' expected"); }
    | K_IF '(' error                                               { EXPECTED("boolean expression expected"); }
    | K_IF '(' condition error                                     { EXPECTED("')' expected"); }
    | K_IF '(' condition ')' error                                 { EXPECTED("statement(s) expected"); }
    | K_IF '(' condition ')' statement_list error                  { EXPECTED("'else' or 'end if' expected"); }
    | K_IF '(' condition ')' statement_list K_END error            { EXPECTED("'end if' expected"); }
    | K_IF '(' condition ')' statement_list K_END K_IF error       { EXPECTED("newline expected"); }
    | K_IF '(' condition ')' statement_list K_ELSE error           { EXPECTED("statement(s) expected"); }
    | K_IF '(' condition ')' statement_list K_ELSE statement_list error
        { EXPECTED("'end if' expected"); }
    | K_IF '(' condition ')' statement_list K_ELSE statement_list K_END error
        { EXPECTED("'end if' expected"); }
    | K_IF '(' condition ')' statement_list K_ELSE statement_list K_END K_IF error
        { EXPECTED("newline expected"); }
    ;

expression
    : NUMBER                                  { $$ = { state.program.makeConstant($1), 1 }; }
    | REGISTER                                { $$ = { state.program.makeRegisterRead($1), 1 }; }
    | '-' expression %prec NEGATE             { COMBINE($$, state.program.makeUnary($2.node, '-'), $2.depth, 0); }
    | '(' expression ')'                      { $$ = $2; }
    | expression '+' expression               { COMBINE($$, state.program.makeBinary($1.node, $3.node, '+'), $1.depth, $3.depth); }
    | expression '-' expression               { COMBINE($$, state.program.makeBinary($1.node, $3.node, '-'), $1.depth, $3.depth); }
    | expression '*' expression               { COMBINE($$, state.program.makeBinary($1.node, $3.node, '*'), $1.depth, $3.depth); }
    | expression '/' expression               { COMBINE($$, state.program.makeBinary($1.node, $3.node, '/'), $1.depth, $3.depth); }
    | FUNCTION '(' expression ')'             { COMBINE($$, state.program.makeUnary($3.node, char($1)), $3.depth, 0); }
    | K_FTABLE '(' REGISTER ',' expression ')' { COMBINE($$, state.program.makeTableLookup($3, $5.node), $5.depth, 0); }
    | K_VINVERT '(' ')'                       { $$ = { state.program.makeLetter('i'), 1 }; }
    ;

condition
    : expression '<' expression        { COMBINE($$, state.program.makeBinary($1.node, $3.node, '<'), $1.depth, $3.depth); }
    | expression '>' expression        { COMBINE($$, state.program.makeBinary($1.node, $3.node, '>'), $1.depth, $3.depth); }
    | expression LESS_EQUAL expression { COMBINE($$, state.program.makeBinary($1.node, $3.node, 'l'), $1.depth, $3.depth); }
    | expression GREATER_EQUAL expression { COMBINE($$, state.program.makeBinary($1.node, $3.node, 'g'), $1.depth, $3.depth); }
    | expression '=' expression        { COMBINE($$, state.program.makeBinary($1.node, $3.node, '='), $1.depth, $3.depth); }
    | expression '#' expression        { COMBINE($$, state.program.makeBinary($1.node, $3.node, '#'), $1.depth, $3.depth); }
    | K_NOT condition                  { COMBINE($$, state.program.makeUnary($2.node, '!'), $2.depth, 0); }
    | '(' condition ')'                { $$ = $2; }
    | condition K_AND condition        { COMBINE($$, state.program.makeBinary($1.node, $3.node, '&'), $1.depth, $3.depth); }
    | condition K_OR condition         { COMBINE($$, state.program.makeBinary($1.node, $3.node, '|'), $1.depth, $3.depth); }
    ;

%%
