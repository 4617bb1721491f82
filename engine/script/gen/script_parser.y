/* The script language's grammar. gen_script_tables.py puts one token
 * declaration per keyword (script_keywords.txt, with the scanner's codes)
 * where the @KEYWORD_TOKENS@ line stands; bison makes the LALR(1) tables.
 *
 * Every action hands its values to one operation of the processor; those
 * apply the compile-time rules and record semantic errors without stopping
 * the parse. In parse-only mode nothing is built (BUILD yields null) and
 * only syntax errors are found.
 *
 * Syntax errors: the tables take the most frequent reduction of a state for
 * every token without an action of its own, so an error is found only after
 * the finished constructs before the offending token have been reduced.
 * Recovery pops to the innermost open construct that can shift the error
 * token; its error production reports the construct's own message and ends
 * the parse. Where two error productions meet, the offending token (still
 * the lookahead) chooses between them. No further token is read.
 *
 * Values: names are texts of the scanner's name list, released by the
 * action that uses them; string literals are new arrays that the action
 * frees, and the destructor frees those popped by recovery or left as the
 * lookahead. Nodes are owned by the processor's registry until they hang
 * in the program, so recovery frees none of them itself.
 */

%define api.pure full
%define api.prefix {scriptyy}
%define lr.default-reduction most
%parse-param {ScriptProcessor* processor}
%lex-param {ScriptProcessor* processor}

%code requires {
#include <cstdint>
class ScriptProcessor;
class MPrsCallback;
class MPrsExpression;
class MPrsRealExpr;
class MPrsStatement;
class MPrsStringExpr;
}

%code {
#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_tokens.h"

#include <cstring>

// The initial and the largest depth of the parse stacks; they double on
// the way.
#define YYINITDEPTH 200
#define YYMAXDEPTH 5000

// The two messages of the driver itself, in the system's words.
#define YY_(text) scriptParserText(text)

namespace {

const char* scriptParserText(const char* text)
{
    if (std::strcmp(text, "syntax error") == 0)
        return "parse error";
    if (std::strcmp(text, "memory exhausted") == 0)
        return "parser stack overflow";
    return text;
}

int scriptyylex(SCRIPTYYSTYPE* value, ScriptProcessor* processor)
{
    ScriptTokenValue token{};
    const int32_t code = processor->nextToken(&token);
    static_assert(sizeof(*value) == sizeof(token), "one 64-bit value slot");
    std::memcpy(value, &token, sizeof(token));
    return code;
}

void scriptyyerror(ScriptProcessor* processor, const char* message)
{
    processor->parserError(message);
}

bool isKeyword(int token, const char* text)
{
    const char* keyword = scriptKeywordText(token);
    return keyword && std::strcmp(keyword, text) == 0;
}

// Where an integer operand was expected and two messages compete, a token
// that can only continue an integer operand shows that one was meant.
enum OperandContext { kConditionOperand, kTextOperand };

bool lookaheadContinuesOperand(int token, OperandContext context)
{
    if (token == '+' || token == '-' || token == '*' || token == '/' || isKeyword(token, "mod")
        || isKeyword(token, ".and.") || isKeyword(token, ".or."))
        return true;
    if (context == kTextOperand)
        return token == '&' || token == ')';
    return token == '=' || token == '#' || token == '<' || token == '>' || isKeyword(token, ">=")
        || isKeyword(token, "<=");
}

// After "not", a token that ends a condition shows that the condition is
// missing rather than an operand.
bool lookaheadEndsCondition(int token)
{
    return token == ')' || isKeyword(token, "and") || isKeyword(token, "or");
}

} // namespace

#define P processor
// Builds only when the compilation is more than a syntax check.
#define BUILD(e) (P->parseOnly ? nullptr : (e))
// Builds an expression and refuses one nested past the limit.
#define NEST(e) P->limitNesting(BUILD(e))
// Ends the parse with the message of an error production.
#define FAIL(message) do { P->parserError(message); YYABORT; } while (0)
}

%union {
    char* text;
    int32_t integer;
    double real;
    MPrsExpression* expr;
    MPrsRealExpr* realExpr;
    MPrsStringExpr* stringExpr;
    MPrsStatement* statement;
    MPrsCallback* callback;
}

%token <text> STRING_LIT 258
%token <text> INT_VAR 259
%token <text> INT_ARRAY 261
%token <text> REAL_VAR 262
%token <text> REAL_ARRAY 264
%token <integer> INT_LIT 265
%token <real> REAL_LIT 266
%token <text> IDENT 267
%token <text> STR_VAR 268
%token <text> STR_ARRAY 270
%token NEWLINE 271
@KEYWORD_TOKENS@

%destructor { delete[] $$; } STRING_LIT

%left "or"
%left "and"
%precedence "not"
/* Comparisons need none: they make conditions, which are no operands, so
   a chain of them is a syntax error by the grammar alone. */
%left '&'
%left ".or."
%left ".and."
%left '+' '-'
%left '*' '/' "mod"
%precedence UNARY ".not."

%type <callback> callback callback_head function_head function_definition
%type <statement> statements statement assignment declaration control_statement conditional_code
%type <statement> command play_note_call set_engine_par_call case_list case_clause
%type <text> int_variable real_variable string_variable ui_control_name any_array help_control_name
%type <text> id_name ui_id_name persistent_name
%type <expr> int_expr condition int_init_list
%type <realExpr> real_expr real_init_list
%type <stringExpr> string_expr

%%

script:
    top_item script
  | top_item
  ;

top_item:
    callback                { P->appendCallback($1); }
  | function_definition     { P->appendCallback($1); }
  | NEWLINE
  ;

/* ---- Callbacks and functions ------------------------------------------ */

callback:
    callback_head statements "end" "on" NEWLINE  { $$ = P->attachCallbackBody($1, $2); }
  | callback_head error                          { FAIL("statement(s) expected"); }
  | callback_head statements error               { FAIL("'end on' expected"); }
  | callback_head statements "end" error         { FAIL("'end on' expected"); }
  | callback_head statements "end" "on" error    { FAIL("newline expected"); }
  ;

callback_head:
    "on" "note"                 { $$ = BUILD(P->makeCallbackHead('n', nullptr)); }
  | "on" "release"              { $$ = BUILD(P->makeCallbackHead('r', nullptr)); }
  | "on" "controller"           { $$ = BUILD(P->makeCallbackHead('c', nullptr)); }
  | "on" "poly_at"              { $$ = BUILD(P->makeCallbackHead('a', nullptr)); }
  | "on" "init"                 { $$ = BUILD(P->makeCallbackHead('i', nullptr)); }
  | "on" "ui_control" '(' ui_control_name ')'
                                { $$ = BUILD(P->makeCallbackHead('u', $4)); }
  | "on" "ui_update"            { $$ = BUILD(P->makeCallbackHead('p', nullptr)); }
  | "on" "pgs_changed"          { $$ = BUILD(P->makeCallbackHead('g', nullptr)); }
  | "on" "midi_in"              { $$ = BUILD(P->makeCallbackHead('m', nullptr)); }
  | "on" "rpn"                  { $$ = BUILD(P->makeCallbackHead('R', nullptr)); }
  | "on" "nrpn"                 { $$ = BUILD(P->makeCallbackHead('N', nullptr)); }
  | "on" "listener"             { $$ = BUILD(P->makeCallbackHead('t', nullptr)); }
  | "on" "async_complete"       { $$ = BUILD(P->makeCallbackHead('A', nullptr)); }
  | "on" "persistence_changed"  { $$ = BUILD(P->makeCallbackHead('S', nullptr)); }
  ;

/* The control's name stays in the name list: the compile entry frees it. */
ui_control_name: INT_VAR | INT_ARRAY | REAL_ARRAY | STR_VAR ;
help_control_name: INT_VAR | INT_ARRAY | STR_VAR ;
persistent_name: INT_VAR | INT_ARRAY | REAL_VAR | REAL_ARRAY | STR_VAR | IDENT ;

function_definition:
    function_head statements "end" "function" NEWLINE
        { $$ = P->attachFunctionBody($1, $2); }
  | function_head '(' ')' statements "end" "function" NEWLINE
        { $$ = P->attachFunctionBody($1, $4); }
  ;

function_head:
    "function" IDENT  { $$ = BUILD(P->makeFunctionHead($2)); P->releaseName($2); }
  ;

/* ---- Statements ---------------------------------------------------------- */

statements:
    statement statements  { $$ = P->appendStatements($1, $2); }
  | statement
  ;

statement:
    NEWLINE               { $$ = nullptr; }
  | assignment
  | declaration
  | control_statement
  | conditional_code
  | command
  ;

newlines: NEWLINE | newlines NEWLINE ;

int_variable: INT_VAR ;
real_variable: REAL_VAR ;
string_variable: STR_VAR ;

assignment:
    int_variable ":=" int_expr NEWLINE
        { $$ = BUILD(P->makeCommand('a', $1, nullptr, $3)); P->releaseName($1); }
  | int_variable error                              { FAIL("':=' expected"); }
  | int_variable ":=" int_expr error                { FAIL("newline expected"); }
  | INT_ARRAY '[' int_expr ']' ":=" int_expr NEWLINE
        { $$ = BUILD(P->makeCommand('a', $1, $3, $6)); P->releaseName($1); }
  | INT_ARRAY error                                 { FAIL("'[' expected"); }
  | INT_ARRAY '[' int_expr error                    { FAIL("']' expected"); }
  | INT_ARRAY '[' int_expr ']' error                { FAIL("':=' expected"); }
  | INT_ARRAY '[' int_expr ']' ":=" int_expr error  { FAIL("newline expected"); }

  | real_variable ":=" real_expr NEWLINE
        { $$ = BUILD(P->makeRealAssignment('a', $1, nullptr, $3)); P->releaseName($1); }
  | real_variable error                               { FAIL("':=' expected"); }
  | real_variable ":=" real_expr error                { FAIL("newline expected"); }
  | REAL_ARRAY '[' int_expr ']' ":=" real_expr NEWLINE
        { $$ = BUILD(P->makeRealAssignment('a', $1, $3, $6)); P->releaseName($1); }
  | REAL_ARRAY error                                  { FAIL("'[' expected"); }
  | REAL_ARRAY '[' int_expr error                     { FAIL("']' expected"); }
  | REAL_ARRAY '[' int_expr ']' error                 { FAIL("':=' expected"); }
  | REAL_ARRAY '[' int_expr ']' ":=" real_expr error  { FAIL("newline expected"); }

  | string_variable ":=" string_expr NEWLINE
        { $$ = BUILD(P->makeStringAssignment($1, nullptr, $3)); P->releaseName($1); }
  | string_variable error                               { FAIL("':=' expected"); }
  | string_variable ":=" string_expr error              { FAIL("newline expected"); }
  | STR_ARRAY '[' int_expr ']' ":=" string_expr NEWLINE
        { $$ = BUILD(P->makeStringAssignment($1, $3, $6)); P->releaseName($1); }
  | STR_ARRAY error                                     { FAIL("'[' expected"); }
  | STR_ARRAY '[' int_expr error                        { FAIL("']' expected"); }
  | STR_ARRAY '[' int_expr ']' error                    { FAIL("':=' expected"); }
  | STR_ARRAY '[' int_expr ']' ":=" string_expr error   { FAIL("newline expected"); }
  ;

/* ---- Declarations ---------------------------------------------------------- */

int_init_list:
    int_expr                    { $$ = P->startIntInitializers($1); }
  | int_init_list ',' int_expr  { $$ = P->appendIntInitializer($1, $3); }
  ;

real_init_list:
    real_expr                     { $$ = P->startRealInitializers($1); }
  | real_init_list ',' real_expr  { $$ = P->appendRealInitializer($1, $3); }
  ;

declaration:
    "declare" INT_VAR NEWLINE
        { $$ = BUILD(P->declareIntVariable('i', $2, nullptr, nullptr)); P->releaseName($2); }
  | "declare" REAL_VAR NEWLINE
        { $$ = BUILD(P->declareRealVariable('f', $2, nullptr, nullptr)); P->releaseName($2); }
  | "declare" STR_VAR NEWLINE
        { $$ = BUILD(P->declareIntVariable('s', $2, nullptr, nullptr)); P->releaseName($2); }
  | "declare" INT_VAR ":=" int_expr NEWLINE
        { $$ = BUILD(P->declareIntVariable('i', $2, nullptr, $4)); P->releaseName($2); }
  | "declare" REAL_VAR ":=" real_expr NEWLINE
        { $$ = BUILD(P->declareRealVariable('f', $2, nullptr, $4)); P->releaseName($2); }
  | "declare" INT_ARRAY '[' int_expr ']' ":=" '(' int_init_list ')' NEWLINE
        { $$ = BUILD(P->declareIntVariable('a', $2, $4, $8)); P->releaseName($2); }
  | "declare" INT_ARRAY '[' int_expr ']' NEWLINE
        { $$ = BUILD(P->declareIntVariable('a', $2, $4, nullptr)); P->releaseName($2); }
  | "declare" REAL_ARRAY '[' int_expr ']' ":=" '(' real_init_list ')' NEWLINE
        { $$ = BUILD(P->declareRealVariable('A', $2, $4, $8)); P->releaseName($2); }
  | "declare" REAL_ARRAY '[' int_expr ']' NEWLINE
        { $$ = BUILD(P->declareRealVariable('A', $2, $4, nullptr)); P->releaseName($2); }
  | "declare" STR_ARRAY '[' int_expr ']' NEWLINE
        { $$ = BUILD(P->declareIntVariable('S', $2, $4, nullptr)); P->releaseName($2); }
  | "declare" "const" INT_VAR ":=" int_expr NEWLINE
        { $$ = BUILD(P->declareIntVariable('c', $3, nullptr, $5)); P->releaseName($3); }
  | "declare" "const" REAL_VAR ":=" real_expr NEWLINE
        { $$ = BUILD(P->declareRealVariable('c', $3, nullptr, $5)); P->releaseName($3); }
  | "declare" "polyphonic" INT_VAR ":=" int_expr NEWLINE
        { $$ = BUILD(P->declareIntVariable('p', $3, nullptr, $5)); P->releaseName($3); }
  | "declare" "polyphonic" INT_VAR NEWLINE
        { $$ = BUILD(P->declareIntVariable('p', $3, nullptr, nullptr)); P->releaseName($3); }
  | "declare" "ui_button" INT_VAR NEWLINE
        { $$ = BUILD(P->declareUIControl('b', $3, nullptr, nullptr, nullptr, nullptr)); P->releaseName($3); }
  | "declare" "ui_switch" INT_VAR NEWLINE
        { $$ = BUILD(P->declareUIControl('W', $3, nullptr, nullptr, nullptr, nullptr)); P->releaseName($3); }
  | "declare" "ui_menu" INT_VAR NEWLINE
        { $$ = BUILD(P->declareUIControl('m', $3, nullptr, nullptr, nullptr, nullptr)); P->releaseName($3); }
  | "declare" "ui_file_selector" INT_VAR NEWLINE
        { $$ = BUILD(P->declareUIControl('f', $3, nullptr, nullptr, nullptr, nullptr)); P->releaseName($3); }
  | "declare" "ui_level_meter" INT_VAR NEWLINE
        { $$ = BUILD(P->declareUIControl('L', $3, nullptr, nullptr, nullptr, nullptr)); P->releaseName($3); }
  | "declare" "ui_text_edit" STR_VAR NEWLINE
        { $$ = BUILD(P->declareUIControl('x', $3, nullptr, nullptr, nullptr, nullptr)); P->releaseName($3); }
  | "declare" "ui_label" INT_VAR '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->declareUIControl('P', $3, nullptr, $5, $7, nullptr)); P->releaseName($3); }
  | "declare" "ui_slider" INT_VAR '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->declareUIControl('S', $3, nullptr, $5, $7, nullptr)); P->releaseName($3); }
  | "declare" "ui_waveform" INT_VAR '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->declareUIControl('w', $3, nullptr, $5, $7, nullptr)); P->releaseName($3); }
  | "declare" "ui_knob" INT_VAR '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->declareUIControl('k', $3, nullptr, $5, $7, $9)); P->releaseName($3); }
  | "declare" "ui_value_edit" INT_VAR '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->declareUIControl('K', $3, nullptr, $5, $7, $9)); P->releaseName($3); }
  | "declare" "ui_table" INT_ARRAY '[' int_expr ']' '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->declareUIControl('T', $3, $5, $8, $10, $12)); P->releaseName($3); }
  | "declare" "ui_xy" REAL_ARRAY '[' int_expr ']' NEWLINE
        { $$ = BUILD(P->declareUIControl('X', $3, $5, nullptr, nullptr, nullptr)); P->releaseName($3); }

  | "declare" error                                     { FAIL("variable expected"); }
  | "declare" INT_VAR error                             { FAIL("newline expected"); }
  | "declare" REAL_VAR error                            { FAIL("newline expected (real)"); }
  | "declare" INT_ARRAY error                           { FAIL("'[' expected"); }
  | "declare" REAL_ARRAY error                          { FAIL("'[' expected  (real)"); }
  | "declare" INT_ARRAY '[' int_expr error              { FAIL("']' or initializer list expected"); }
  | "declare" INT_ARRAY '[' int_expr ']' ":=" '(' int_init_list error
                                                        { FAIL("')' expected"); }
  | "declare" INT_ARRAY '[' int_expr ']' error          { FAIL("newline expected"); }
  ;

/* ---- Control statements ---------------------------------------------------- */

control_statement:
    "if" '(' condition ')' statements "end" "if" NEWLINE
        { $$ = BUILD(P->makeBlockStatement('i', $3, $5, nullptr)); }
  | "if" '(' condition ')' statements "else" statements "end" "if" NEWLINE
        { $$ = BUILD(P->makeBlockStatement('i', $3, $5, $7)); }
  | "if" '(' condition ')' statements "else" "end" "if" NEWLINE
        { $$ = BUILD(P->makeBlockStatement('i', $3, $5, nullptr)); }
  | "if" '(' condition ')' "else" statements "end" "if" NEWLINE
        { $$ = BUILD(P->makeBlockStatement('i', $3, nullptr, $6)); }
  | "if" '(' condition ')' "else" "end" "if" NEWLINE
        { $$ = BUILD(P->makeBlockStatement('i', $3, nullptr, nullptr)); }
  | "if" '(' condition ')' "end" "if" NEWLINE
        { $$ = BUILD(P->makeBlockStatement('i', $3, nullptr, nullptr)); }
  | "if" error                                            { FAIL("'(' expected"); }
  | "if" '(' error
        { FAIL(lookaheadContinuesOperand(yychar, kConditionOperand) ? "expression expected" : "boolean expression expected"); }
  | "if" '(' condition error                              { FAIL("')' expected"); }
  | "if" '(' condition ')' error                          { FAIL("statement(s) expected"); }
  | "if" '(' condition ')' statements error               { FAIL("'else' or 'end if' expected"); }
  | "if" '(' condition ')' statements "end" error         { FAIL("'end if' expected"); }
  | "if" '(' condition ')' statements "end" "if" error    { FAIL("newline expected"); }
  | "if" '(' condition ')' statements "else" error        { FAIL("statement(s) expected"); }
  | "if" '(' condition ')' statements "else" statements error
                                                          { FAIL("'end if' expected"); }
  | "if" '(' condition ')' statements "else" statements "end" error
                                                          { FAIL("'end if' expected"); }
  | "if" '(' condition ')' statements "else" statements "end" "if" error
                                                          { FAIL("newline expected"); }

  | "while" '(' condition ')' statements "end" "while" NEWLINE
        { $$ = BUILD(P->makeBlockStatement('h', $3, $5, nullptr)); }
  | "while" '(' condition ')' "end" "while" NEWLINE
        { $$ = BUILD(P->makeBlockStatement('h', $3, nullptr, nullptr)); }
  | "while" error                                               { FAIL("'(' expected"); }
  | "while" '(' error
        { FAIL(lookaheadContinuesOperand(yychar, kConditionOperand) ? "expression expected" : "boolean expression expected"); }
  | "while" '(' condition error                                 { FAIL("')' expected"); }
  | "while" '(' condition ')' error                             { FAIL("statement(s) expected"); }
  | "while" '(' condition ')' statements error                  { FAIL("'end while' expected"); }
  | "while" '(' condition ')' statements "end" error            { FAIL("'end while' expected"); }
  | "while" '(' condition ')' statements "end" "while" error    { FAIL("newline expected"); }

  | "select" '(' int_expr ')' newlines case_list "end" "select" NEWLINE
        { $$ = BUILD(P->makeBlockStatement('s', $3, $6, nullptr)); }
  | "select" error                                              { FAIL("'(' expected"); }
  | "select" '(' int_expr error                                 { FAIL("')' expected"); }
  | "select" '(' int_expr ')' error                             { FAIL("statement(s) expected"); }
  | "select" '(' int_expr ')' newlines error                    { FAIL("statement(s) expected"); }
  | "select" '(' int_expr ')' newlines case_list error          { FAIL("'end select' expected"); }
  | "select" '(' int_expr ')' newlines case_list "end" error    { FAIL("'end select' expected"); }
  | "select" '(' int_expr ')' newlines case_list "end" "select" error
                                                                { FAIL("newline expected"); }

  | "call" IDENT NEWLINE
        { $$ = BUILD(P->makeCommand('F', $2, nullptr, nullptr)); P->releaseName($2); }
  | "call" IDENT '(' ')' NEWLINE
        { $$ = BUILD(P->makeCommand('F', $2, nullptr, nullptr)); P->releaseName($2); }
  ;

case_list:
    case_clause
  | case_list case_clause  { $$ = P->appendStatements($1, $2); }
  ;

case_clause:
    "case" int_expr statements                  { $$ = BUILD(P->makeCaseBranch($2, nullptr, $3)); }
  | "case" int_expr "to" int_expr statements    { $$ = BUILD(P->makeCaseBranch($2, $4, $5)); }
  | "case" int_expr error                       { FAIL("statement(s) expected"); }
  ;

/* ---- Conditional code and parse-time commands -------------------------------- */

conditional_code:
    "SET_CONDITION" '(' IDENT ')'
        { P->setCondition($3); P->releaseName($3); $$ = nullptr; }
  | "RESET_CONDITION" '(' IDENT ')'
        { P->resetCondition($3); P->releaseName($3); $$ = nullptr; }
  | "USE_CODE_IF" '(' IDENT ')' statements "END_USE_CODE"
        { $$ = P->useConditionalCode($3, $5, false); P->releaseName($3); }
  | "USE_CODE_IF_NOT" '(' IDENT ')' statements "END_USE_CODE"
        { $$ = P->useConditionalCode($3, $5, true); P->releaseName($3); }
  | "make_perfview" NEWLINE     { P->performanceView = 1; $$ = nullptr; }
  | "hide_inst_icon" NEWLINE    { P->hideInstrumentIcon = 1; $$ = nullptr; }
  | "show_library_tab" NEWLINE  { P->showLibraryTab(); $$ = nullptr; }
  ;

/* ---- Built-in commands ------------------------------------------------------- */

command:
    "make_persistent" '(' persistent_name ')' NEWLINE
        { $$ = BUILD(P->makeCommand('P', $3, nullptr, nullptr)); P->releaseName($3); }
  | "make_instr_persistent" '(' persistent_name ')' NEWLINE
        { $$ = BUILD(P->makeCommand('z', $3, nullptr, nullptr)); P->releaseName($3); }
  | "read_persistent_var" '(' persistent_name ')' NEWLINE
        { $$ = BUILD(P->makeCommand('v', $3, nullptr, nullptr)); P->releaseName($3); }
  | "pgs_create_key" '(' IDENT ',' INT_LIT ')' NEWLINE
        { if (!P->parseOnly) P->createPersistentKey($3, $5); P->releaseName($3); $$ = nullptr; }
  | "pgs_create_str_key" '(' IDENT ')' NEWLINE
        { if (!P->parseOnly) P->createPersistentTextKey($3); P->releaseName($3); $$ = nullptr; }
  | "pgs_set_key_val" '(' IDENT ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeSetKeyStatement($3, $5, $7)); P->releaseName($3); }
  | "pgs_set_str_key_val" '(' IDENT ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeSetTextKeyStatement($3, $5)); P->releaseName($3); }
  | "set_control_par" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeControlPar(kStatementSetControlPar, $3, $5, $7, nullptr)); }
  | "set_control_par_arr" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeControlPar(kStatementSetControlParArray, $3, $5, $7, $9)); }
  | "set_control_par_str" '(' int_expr ',' int_expr ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeControlParStr($3, $5, $7, nullptr)); }
  | "set_control_par_str_arr" '(' int_expr ',' int_expr ',' string_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeControlParStr($3, $5, $7, $9)); }
  | "set_control_help" '(' help_control_name ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeControlHelp($3, $5)); P->releaseName($3); }
  | "change_tune" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeEventChange('t', $3, $5, $7)); }
  | "change_tune" '(' int_expr error                                    { FAIL("',' expected"); }
  | "change_tune" '(' int_expr ',' int_expr ',' int_expr error         { FAIL("')' expected"); }
  | "change_tune" '(' int_expr ',' int_expr ',' int_expr ')' error     { FAIL("newline expected"); }

  | "change_vol" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeEventChange('v', $3, $5, $7)); }
  | "change_vol" error                                                  { FAIL("'(' expected"); }
  | "change_vol" '(' int_expr error                                     { FAIL("',' expected"); }
  | "change_vol" '(' int_expr ',' int_expr ',' int_expr error          { FAIL("')' expected"); }
  | "change_vol" '(' int_expr ',' int_expr ',' int_expr ')' error      { FAIL("newline expected"); }

  | "change_pan" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeEventChange('p', $3, $5, $7)); }
  | "change_pan" error                                                  { FAIL("'(' expected"); }
  | "change_pan" '(' int_expr error                                     { FAIL("',' expected"); }
  | "change_pan" '(' int_expr ',' int_expr ',' int_expr error          { FAIL("')' expected"); }
  | "change_pan" '(' int_expr ',' int_expr ',' int_expr ')' error      { FAIL("newline expected"); }

  | "change_note" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('N', nullptr, $3, $5)); }
  | "change_note" error                                  { FAIL("'(' expected"); }
  | "change_note" '(' int_expr error                     { FAIL("',' expected"); }
  | "change_note" '(' int_expr ',' int_expr error        { FAIL("')' expected"); }
  | "change_note" '(' int_expr ',' int_expr ')' error    { FAIL("newline expected"); }

  | "change_velo" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('V', nullptr, $3, $5)); }
  | "change_velo" error                                  { FAIL("'(' expected"); }
  | "change_velo" '(' int_expr error                     { FAIL("',' expected"); }
  | "change_velo" '(' int_expr ',' int_expr error        { FAIL("')' expected"); }
  | "change_velo" '(' int_expr ',' int_expr ')' error    { FAIL("newline expected"); }

  | "inc" '(' int_variable ')' NEWLINE
        { $$ = BUILD(P->makeCommand('i', $3, nullptr, nullptr)); P->releaseName($3); }
  | "inc" '(' INT_ARRAY '[' int_expr ']' ')' NEWLINE
        { $$ = BUILD(P->makeCommand('i', $3, $5, nullptr)); P->releaseName($3); }
  | "inc" error                                          { FAIL("'(' expected"); }
  | "inc" '(' error                                      { FAIL("variable expected"); }
  | "inc" '(' int_variable error                         { FAIL("')' expected"); }
  | "inc" '(' int_variable ')' error                     { FAIL("newline expected"); }
  | "inc" '(' INT_ARRAY error                            { FAIL("'[' expected"); }
  | "inc" '(' INT_ARRAY '[' int_expr error               { FAIL("']' expected"); }
  | "inc" '(' INT_ARRAY '[' int_expr ']' error           { FAIL("')' expected"); }
  | "inc" '(' INT_ARRAY '[' int_expr ']' ')' error       { FAIL("newline expected"); }

  | "dec" '(' int_variable ')' NEWLINE
        { $$ = BUILD(P->makeCommand('d', $3, nullptr, nullptr)); P->releaseName($3); }
  | "dec" '(' INT_ARRAY '[' int_expr ']' ')' NEWLINE
        { $$ = BUILD(P->makeCommand('d', $3, $5, nullptr)); P->releaseName($3); }
  | "dec" error                                          { FAIL("'(' expected"); }
  | "dec" '(' error                                      { FAIL("variable expected"); }
  | "dec" '(' int_variable error                         { FAIL("')' expected"); }
  | "dec" '(' int_variable ')' error                     { FAIL("newline expected"); }
  | "dec" '(' INT_ARRAY error                            { FAIL("'[' expected"); }
  | "dec" '(' INT_ARRAY '[' int_expr error               { FAIL("']' expected"); }
  | "dec" '(' INT_ARRAY '[' int_expr ']' error           { FAIL("')' expected"); }
  | "dec" '(' INT_ARRAY '[' int_expr ']' ')' error       { FAIL("newline expected"); }

  | play_note_call NEWLINE  { $$ = P->acceptPlayNote($1); }
  | set_engine_par_call NEWLINE  { P->registerNode($1); $$ = $1; }
  | "set_engine_par_m" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeEngineParMulti(kStatementSetEngineParMulti, $3, $5, $7, $9, $11)); }

  | "message" '(' string_expr ')' NEWLINE         { $$ = BUILD(P->makeMessage($3)); }
  | "message" error                               { FAIL("'(' expected"); }
  | "message" '(' error
        { FAIL(lookaheadContinuesOperand(yychar, kTextOperand) ? "expression expected" : "string expression expected"); }
  | "message" '(' string_expr ')' error           { FAIL("newline expected"); }

  | "set_script_title" '(' string_expr ')' NEWLINE  { $$ = BUILD(P->makeScriptTitle($3)); }
  | "set_script_title" error                        { FAIL("'(' expected"); }
  | "set_script_title" '(' error
        { FAIL(lookaheadContinuesOperand(yychar, kTextOperand) ? "expression expected" : "string expression expected"); }
  | "set_script_title" '(' string_expr ')' error    { FAIL("newline expected"); }

  | "wait" '(' int_expr ')' NEWLINE          { $$ = BUILD(P->makeCommand('w', nullptr, nullptr, $3)); }
  | "wait" error                             { FAIL("'(' expected"); }
  | "wait" '(' error                         { FAIL("expression expected"); }
  | "wait" '(' int_expr ')' error            { FAIL("newline expected"); }

  | "wait_ticks" '(' int_expr ')' NEWLINE    { $$ = BUILD(P->makeCommand('W', nullptr, nullptr, $3)); }
  | "wait_ticks" error                       { FAIL("'(' expected"); }
  | "wait_ticks" '(' error                   { FAIL("expression expected"); }
  | "wait_ticks" '(' int_expr ')' error      { FAIL("newline expected"); }

  | "stop_wait" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('T', nullptr, $3, $5)); }
  | "stop_wait" error                        { FAIL("'(' expected"); }
  | "stop_wait" '(' error                    { FAIL("expression expected"); }
  | "stop_wait" '(' int_expr ')' error       { FAIL("newline expected"); }

  | "exit" NEWLINE  { $$ = BUILD(P->makeCommand('e', nullptr, nullptr, nullptr)); }

  /* Event commands: the event (or marks) first, as the executor reads them. */
  | "note_off" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('X', nullptr, $3, nullptr)); }
  | "note_off_no_cb" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeNoteOffWithoutCallback(P->makeCommand('X', nullptr, $3, nullptr))); }
  | "ignore_event" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('-', nullptr, $3, nullptr)); }
  | "set_event_mark" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('S', nullptr, $3, $5)); }
  | "delete_event_mark" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('D', nullptr, $3, $5)); }
  | "set_kill_priority" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('k', nullptr, $3, $5)); }
  | "allow_group" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('@', nullptr, $3, nullptr)); }
  | "disallow_group" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('~', nullptr, $3, nullptr)); }
  | "dont_use_machine_mode" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('\\', nullptr, $3, nullptr)); }
  | "will_never_terminate" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('\'', nullptr, $3, nullptr)); }
  | "reset_rls_trig_counter" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('_', nullptr, $3, nullptr)); }
  | "cc_delivery_request" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('y', nullptr, $3, nullptr)); }
  | "ignore_controller" NEWLINE
        { $$ = BUILD(P->makeCommand(';', nullptr, nullptr, nullptr)); }
  | "ignore_midi" NEWLINE
        { $$ = BUILD(P->makeCommand('m', nullptr, nullptr, nullptr)); }
  | "fade_in" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeEventStatement(kStatementFadeIn, $3, $5, nullptr, nullptr)); }
  | "fade_out" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeEventStatement(kStatementFadeOut, $3, $5, $7, nullptr)); }
  | "set_event_par" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeEventStatement(kStatementSetEventPar, $3, $5, $7, nullptr)); }
  | "set_event_par_arr" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeEventStatement(kStatementSetEventParArray, $3, $5, $7, $9)); }
  | "get_event_ids" '(' INT_ARRAY ')' NEWLINE
        { $$ = BUILD(P->makeCommand('E', $3, nullptr, nullptr)); P->releaseName($3); }
  | "sort" '(' INT_ARRAY ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('O', $3, nullptr, $5)); P->releaseName($3); }
  | "sort" '(' REAL_ARRAY ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('O', $3, nullptr, $5)); P->releaseName($3); }

  /* ---- User-interface statements: controls, the panel, the keyboard ---- */
  | "move_control" '(' ui_control_name ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeMoveControl(kStatementMoveControl, $3, $5, $7)); P->releaseName($3); }
  | "move_control_px" '(' ui_control_name ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeMoveControl(kStatementMoveControlPixels, $3, $5, $7)); P->releaseName($3); }
  | "set_ui_height" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('q', nullptr, $3, nullptr)); }
  | "set_ui_height_px" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('Q', nullptr, $3, nullptr)); }
  | "set_ui_width_px" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeKeyboardSetting('w', $3)); }
  | "set_ui_color" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeUiColor($3)); }
  | "set_skin_offset" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('o', nullptr, $3, nullptr)); }
  | "fs_navigate" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeCommand('Z', nullptr, $3, $5)); }
  | "add_text_line" '(' INT_VAR ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeControlText(1, $3, $5)); P->releaseName($3); }
  | "set_text" '(' INT_VAR ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeControlText(0, $3, $5)); P->releaseName($3); }
  | "set_knob_label" '(' INT_VAR ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeKnobLabel($3, $5)); P->releaseName($3); }
  | "set_knob_unit" '(' INT_VAR ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeKnobUnit($3, $5)); P->releaseName($3); }
  | "set_knob_defval" '(' INT_VAR ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeKnobDefault($3, $5)); P->releaseName($3); }
  | "add_menu_item" '(' INT_VAR ',' string_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeAddMenuItem($3, $5, $7)); P->releaseName($3); }
  | "set_menu_item_value" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeMenuItemChange($3, $5, $7, nullptr, 0)); }
  | "set_menu_item_visibility" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeMenuItemChange($3, $5, $7, nullptr, 1)); }
  | "set_menu_item_str" '(' int_expr ',' int_expr ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeMenuItemChange($3, $5, nullptr, $7, 2)); }
  | "set_table_steps_shown" '(' INT_ARRAY ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeTableStepsShown($3, $5)); P->releaseName($3); }
  | "hide_part" '(' help_control_name ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeHidePart($3, $5)); P->releaseName($3); }
  | "attach_zone" '(' INT_VAR ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeWaveformStatement(kStatementAttachZone, $3, $5, $7, nullptr)); P->releaseName($3); }
  | "set_ui_wf_property" '(' INT_VAR ',' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeWaveformStatement(kStatementSetWaveformProperty, $3, $5, $7, $9)); P->releaseName($3); }
  | "attach_level_meter" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeAttachLevelMeter($3, $5, $7, $9, $11)); }
  | "set_group_dyn_par_name" '(' int_expr ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeGroupDynParName($3, $5)); }
  | "set_snapshot_type" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeKeyboardSetting('d', $3)); }
  | "set_key_type" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeKeyStatement('y', $3, $5)); }
  | "set_key_color" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeKeyStatement('c', $3, $5)); }
  | "set_key_pressed" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeKeyPressed($3, $5)); }
  | "set_key_name" '(' int_expr ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeKeyName($3, $5)); }
  | "set_keyrange" '(' int_expr ',' int_expr ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeKeyRange($3, $5, $7)); }
  | "remove_keyrange" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeKeyboardSetting('b', $3)); }
  | "set_key_pressed_support" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeKeyboardSetting('a', $3)); }
  | "set_touchstrip_par" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeTouchstripPar($3, $5, $7)); }
  /* File, MIDI-file, engine-job and rack statements. The MIDI-file
     statements need no line break after them. */
  | "set_listener" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementSetListener, $3, $5)); }
  | "change_listener_par" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementChangeListenerPar, $3, $5)); }
  | "reset_zsp_timer" NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementResetZspTimer)); }
  | "load_ir_sample" '(' string_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementLoadIrSample, $5, $7, nullptr, nullptr, $3)); }
  | "load_midi_file" '(' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementLoadMidiFile, nullptr, nullptr, nullptr, nullptr, $3)); }
  | "save_midi_file" '(' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementSaveMidiFile, nullptr, nullptr, nullptr, nullptr, $3)); }
  | "mf_insert_file" '(' string_expr ',' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementMidiInsertFile, $5, $7, $9, nullptr, $3)); }
  | "set_voice_limit" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementSetVoiceLimit, $3, $5)); }
  | "load_ir_sample_m" '(' string_expr ',' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementLoadIrSampleMulti, $5, $7, $9, nullptr, $3)); }
  | "set_controller" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementSetController, $3, $5)); }
  | "set_rpn" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementSetRpn, $3, $5)); }
  | "set_nrpn" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementSetNrpn, $3, $5)); }
  | "load_patch" '(' string_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementLoadPatch, $5, nullptr, nullptr, nullptr, $3)); }
  | "load_next_patch" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementLoadNextPatch, $3, $5)); }
  | "reset_engine" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementResetEngine, $3)); }
  | "purge_group" '(' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementPurgeGroup, $3, $5)); }
  | "unload_slot" '(' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementUnloadSlot, $3)); }
  | "set_midi" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementSetMidi, $3, $5, $7, $9)); }
  | "redirect_midi" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementRedirectMidi, $3, $5, $7)); }
  | "redirect_output" '(' int_expr ',' int_expr ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeJobCommand(kStatementRedirectOutput, $3, $5, $7)); }
  | "save_array" '(' INT_ARRAY ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeArrayFileCommand(kStatementSaveArray, $3, $5, nullptr)); P->releaseName($3); }
  | "save_array" '(' STR_ARRAY ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeArrayFileCommand(kStatementSaveArray, $3, $5, nullptr)); P->releaseName($3); }
  | "load_array" '(' INT_ARRAY ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeArrayFileCommand(kStatementLoadArray, $3, $5, nullptr)); P->releaseName($3); }
  | "load_array" '(' STR_ARRAY ',' int_expr ')' NEWLINE
        { $$ = BUILD(P->makeArrayFileCommand(kStatementLoadArray, $3, $5, nullptr)); P->releaseName($3); }
  | "save_array_str" '(' INT_ARRAY ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeArrayFileCommand(kStatementSaveArrayToPath, $3, nullptr, $5)); P->releaseName($3); }
  | "save_array_str" '(' STR_ARRAY ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeArrayFileCommand(kStatementSaveArrayToPath, $3, nullptr, $5)); P->releaseName($3); }
  | "load_array_str" '(' INT_ARRAY ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeArrayFileCommand(kStatementLoadArrayFromPath, $3, nullptr, $5)); P->releaseName($3); }
  | "load_array_str" '(' STR_ARRAY ',' string_expr ')' NEWLINE
        { $$ = BUILD(P->makeArrayFileCommand(kStatementLoadArrayFromPath, $3, nullptr, $5)); P->releaseName($3); }
  | "mf_get_next" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiGetNext, $3)); }
  | "mf_get_prev" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiGetPrev, $3)); }
  | "mf_get_next_at" '(' int_expr ',' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiGetNextAt, $3, $5)); }
  | "mf_get_prev_at" '(' int_expr ',' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiGetPrevAt, $3, $5)); }
  | "mf_get_first" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiGetFirst, $3)); }
  | "mf_get_last" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiGetLast, $3)); }
  | "mf_set_length" '(' int_expr ',' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetLength, $3, $5)); }
  | "mf_remove_event" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiRemoveEvent, $3)); }
  | "mf_set_mark" '(' int_expr ',' int_expr ',' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetMark, $3, $5, $7)); }
  | "mf_reset" '(' ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiReset)); }
  | "mf_set_channel" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetChannel, $3)); }
  | "mf_set_command" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetCommand, $3)); }
  | "mf_set_byte_one" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetByteOne, $3)); }
  | "mf_set_byte_two" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetByteTwo, $3)); }
  | "mf_set_event_par" '(' int_expr ',' int_expr ',' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetEventPar, $3, $5, $7)); }
  | "mf_set_note_length" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetNoteLength, $3)); }
  | "mf_set_pos" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetPos, $3)); }
  | "mf_insert_event" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiInsertEvent, $3, $5, $7, $9, nullptr, $11)); }
  | "mf_set_export_area" '(' string_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetExportArea, $5, $7, $9, $11, $3)); }
  | "mf_get_mark" '(' int_expr ',' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiGetMark, $3, $5)); }
  | "mf_set_buffer_size" '(' int_expr ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiSetBufferSize, $3)); }
  | "mf_get_buffer_size" '(' ')'
        { $$ = BUILD(P->makeJobCommand(kStatementMidiGetBufferSize)); }
  ;

/* A statement here, a value inside an integer expression. */
play_note_call:
    "play_note" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = BUILD(P->makePlayNote($3, $5, $7, $9)); }
  | "play_note" error
        { FAIL("'(' expected"); }
  | "play_note" '(' int_expr error
        { FAIL("',' expected - play_note() needs 4 arguments"); }
  | "play_note" '(' int_expr ',' int_expr error
        { FAIL("',' expected - play_note() needs 4 arguments"); }
  | "play_note" '(' int_expr ',' int_expr ',' int_expr error
        { FAIL("',' expected - play_note() needs 4 arguments"); }
  | "play_note" '(' int_expr ',' int_expr ',' int_expr ',' int_expr error
        { FAIL("')' expected - play_note() needs 4 arguments"); }
  ;

/* A statement here, a value inside an integer expression. */
set_engine_par_call:
    "set_engine_par" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = BUILD(P->makeSetEnginePar($3, $5, $7, $9, $11)); }
  ;

/* ---- Integer expressions ------------------------------------------------------- */

any_array: INT_ARRAY | REAL_ARRAY | STR_ARRAY ;
ui_id_name: INT_VAR | INT_ARRAY | REAL_ARRAY | STR_VAR ;
id_name: INT_VAR | REAL_VAR ;

int_expr:
    int_variable                   { $$ = NEST(P->makeIntVariableRef($1, nullptr)); P->releaseName($1); }
  | INT_ARRAY '[' int_expr ']'     { $$ = NEST(P->makeIntVariableRef($1, $3)); P->releaseName($1); }
  | INT_LIT                        { $$ = NEST(P->makeIntConstant($1)); }
  | '(' int_expr ')'               { $$ = $2; }
  | int_expr '+' int_expr          { $$ = NEST(P->makeIntBinary($1, $3, '+')); }
  | int_expr '-' int_expr          { $$ = NEST(P->makeIntBinary($1, $3, '-')); }
  | int_expr '*' int_expr          { $$ = NEST(P->makeIntBinary($1, $3, '*')); }
  | int_expr '/' int_expr          { $$ = NEST(P->makeIntBinary($1, $3, '/')); }
  | int_expr "mod" int_expr        { $$ = NEST(P->makeIntBinary($1, $3, 'm')); }
  | int_expr ".and." int_expr      { $$ = NEST(P->makeIntBinary($1, $3, 'a')); }
  | int_expr ".or." int_expr       { $$ = NEST(P->makeIntBinary($1, $3, 'o')); }
  | '-' int_expr %prec UNARY       { $$ = NEST(P->makeIntUnary($2, '-')); }
  | ".not." int_expr               { $$ = NEST(P->makeIntUnary($2, 'n')); }
  | "num_elements" '(' any_array ')'
        { $$ = NEST(P->makeNumElements($3)); P->releaseName($3); }
  | "random" '(' int_expr ',' int_expr ')'                 { $$ = NEST(P->makeIntBinary($3, $5, 'r')); }
  | "change_time_with_pitch" '(' int_expr ',' int_expr ')' { $$ = NEST(P->makeIntBinary($3, $5, 'T')); }
  | "sh_left" '(' int_expr ',' int_expr ')'                { $$ = NEST(P->makeIntBinary($3, $5, 'L')); }
  | "sh_right" '(' int_expr ',' int_expr ')'               { $$ = NEST(P->makeIntBinary($3, $5, 'R')); }
  | "event_status" '(' int_expr ')'                        { $$ = NEST(P->makeIntUnary($3, 'e')); }
  | "by_marks" '(' int_expr ')'                            { $$ = NEST(P->makeIntUnary($3, 'B')); }
  | "by_track" '(' int_expr ')'                            { $$ = NEST(P->makeIntUnary($3, 'T')); }
  | "abs" '(' int_expr ')'                                 { $$ = NEST(P->makeIntUnary($3, 'A')); }
  | "lsb" '(' int_expr ')'                                 { $$ = NEST(P->makeIntUnary($3, 'l')); }
  | "msb" '(' int_expr ')'                                 { $$ = NEST(P->makeIntUnary($3, 'm')); }
  | "search" '(' INT_ARRAY ',' int_expr ')'
        { $$ = NEST(P->makeSearch($3, $5)); P->releaseName($3); }
  | "get_ui_id" '(' ui_id_name ')'  { $$ = NEST(P->makeVariableId($3)); P->releaseName($3); }
  | "get_id" '(' id_name ')'        { $$ = NEST(P->makeVariableId($3)); P->releaseName($3); }
  | "real_to_int" '(' real_expr ')'         { $$ = NEST(P->makeRealToInt('a', $3)); }
  | "ticks_to_ms" '(' int_expr ')'          { $$ = NEST(P->makeIndexConversion('t', $3)); }
  | "ms_to_ticks" '(' int_expr ')'          { $$ = NEST(P->makeIndexConversion('m', $3)); }
  | "guiidx_to_slotidx" '(' int_expr ')'    { $$ = NEST(P->makeIndexConversion('g', $3)); }
  | "slotidx_to_guiidx" '(' int_expr ')'    { $$ = NEST(P->makeIndexConversion('s', $3)); }
  | "num_slices" '(' int_expr ')'           { $$ = NEST(P->makeSliceQuery('n', $3, nullptr)); }
  | "num_slices_zone" '(' int_expr ')'      { $$ = NEST(P->makeSliceQuery('z', $3, nullptr)); }
  | "slice_start" '(' int_expr ',' int_expr ')'               { $$ = NEST(P->makeSliceQuery('0', $3, $5)); }
  | "slice_length" '(' int_expr ',' int_expr ')'              { $$ = NEST(P->makeSliceQuery('l', $3, $5)); }
  | "slice_idx_loop_start" '(' int_expr ',' int_expr ')'      { $$ = NEST(P->makeSliceQuery('s', $3, $5)); }
  | "slice_idx_loop_end" '(' int_expr ',' int_expr ')'        { $$ = NEST(P->makeSliceQuery('e', $3, $5)); }
  | "slice_loop_count" '(' int_expr ',' int_expr ')'          { $$ = NEST(P->makeSliceQuery('c', $3, $5)); }
  | "zone_slice_start" '(' int_expr ',' int_expr ')'          { $$ = NEST(P->makeSliceQuery('1', $3, $5)); }
  | "zone_slice_length" '(' int_expr ',' int_expr ')'         { $$ = NEST(P->makeSliceQuery('m', $3, $5)); }
  | "zone_slice_idx_loop_start" '(' int_expr ',' int_expr ')' { $$ = NEST(P->makeSliceQuery('t', $3, $5)); }
  | "zone_slice_idx_loop_end" '(' int_expr ',' int_expr ')'   { $$ = NEST(P->makeSliceQuery('f', $3, $5)); }
  | "zone_slice_loop_count" '(' int_expr ',' int_expr ')'     { $$ = NEST(P->makeSliceQuery('d', $3, $5)); }
  | "get_sample_length" '(' int_expr ')'    { $$ = NEST(P->makeSampleLength('0', $3)); }
  | "find_group" '(' string_expr ')'        { $$ = NEST(P->makeFindGroup($3)); }
  | "find_mod" '(' int_expr ',' string_expr ')'
        { $$ = NEST(P->makeFindModOrTarget($3, nullptr, $5)); }
  | "find_target" '(' int_expr ',' int_expr ',' string_expr ')'
        { $$ = NEST(P->makeFindModOrTarget($3, $5, $7)); }
  | "get_keyrange_min_note" '(' int_expr ')'  { $$ = NEST(P->makeKeyRangeQuery('e', $3)); }
  | "get_keyrange_max_note" '(' int_expr ')'  { $$ = NEST(P->makeKeyRangeQuery('f', $3)); }
  | "get_voice_limit" '(' int_expr ')'        { $$ = NEST(P->makeKeyRangeQuery('a', $3)); }
  | "pgs_get_key_val" '(' IDENT ',' int_expr ')'
        { $$ = NEST(P->makeKeyValueExpression($3, $5)); P->releaseName($3); }
  | play_note_call                            { $$ = NEST(P->makeStatementValue(P->acceptPlayNote($1))); }
  | set_engine_par_call                       { $$ = NEST(P->makeStatementValue($1)); }
  | "get_engine_par" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeGetEnginePar($3, $5, $7, $9))); }
  | "get_engine_par_m" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeEngineParMulti(kStatementGetEngineParMulti, $3, $5, $7, $9, nullptr))); }
  | "get_event_par" '(' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeEventStatement(kStatementGetEventPar, $3, $5, nullptr, nullptr))); }
  | "get_event_par_arr" '(' int_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeEventStatement(kStatementGetEventParArray, $3, $5, $7, nullptr))); }
  | "get_control_par" '(' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeControlPar(kStatementGetControlPar, $3, $5, nullptr, nullptr))); }
  | "get_control_par_arr" '(' int_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeControlPar(kStatementGetControlParArray, $3, $5, $7, nullptr))); }

  | INT_ARRAY error                                  { FAIL("'[' expected"); }
  | INT_ARRAY '[' int_expr error                     { FAIL("']' expected"); }
  | '(' int_expr error                               { FAIL("')' expected"); }
  | "random" error                                   { FAIL("'(' expected"); }
  | "random" '(' int_expr error                      { FAIL("',' expected - random() needs 2 arguments"); }
  | "random" '(' int_expr ',' int_expr error         { FAIL("')' expected"); }
  | error                                            { FAIL("expression expected"); }

  /* ---- User-interface statements that give a value ---- */
  | "get_key_type" '(' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeKeyboardSetting('y', $3))); }
  | "get_key_color" '(' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeKeyboardSetting('c', $3))); }
  | "get_key_triggerstate" '(' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeKeyboardSetting('t', $3))); }
  | "get_menu_item_value" '(' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeMenuItemQuery($3, $5, 0))); }
  | "get_menu_item_visibility" '(' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeMenuItemQuery($3, $5, 1))); }
  | "get_ui_wf_property" '(' INT_VAR ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeWaveformStatement(kStatementGetWaveformProperty, $3, $5, $7, nullptr))); P->releaseName($3); }
  /* File, MIDI-file, engine-job and rack statements that give a value. */
  | "get_purge_state" '(' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementGetPurgeState, $3))); }
  | "get_group_par" '(' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementGetGroupPar, $3, $5))); }
  | "find_zone" '(' string_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementFindZone, nullptr, nullptr, nullptr, nullptr, $3))); }
  | "load_ir_sample" '(' string_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementLoadIrSample, $5, $7, nullptr, nullptr, $3))); }
  | "load_midi_file" '(' string_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementLoadMidiFile, nullptr, nullptr, nullptr, nullptr, $3))); }
  | "save_midi_file" '(' string_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementSaveMidiFile, nullptr, nullptr, nullptr, nullptr, $3))); }
  | "mf_insert_file" '(' string_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiInsertFile, $5, $7, $9, nullptr, $3))); }
  | "set_voice_limit" '(' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementSetVoiceLimit, $3, $5))); }
  | "save_array" '(' INT_ARRAY ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeArrayFileCommand(kStatementSaveArray, $3, $5, nullptr))); P->releaseName($3); }
  | "save_array" '(' STR_ARRAY ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeArrayFileCommand(kStatementSaveArray, $3, $5, nullptr))); P->releaseName($3); }
  | "load_array" '(' INT_ARRAY ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeArrayFileCommand(kStatementLoadArray, $3, $5, nullptr))); P->releaseName($3); }
  | "load_array" '(' STR_ARRAY ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeArrayFileCommand(kStatementLoadArray, $3, $5, nullptr))); P->releaseName($3); }
  | "save_array_str" '(' INT_ARRAY ',' string_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeArrayFileCommand(kStatementSaveArrayToPath, $3, nullptr, $5))); P->releaseName($3); }
  | "save_array_str" '(' STR_ARRAY ',' string_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeArrayFileCommand(kStatementSaveArrayToPath, $3, nullptr, $5))); P->releaseName($3); }
  | "load_array_str" '(' INT_ARRAY ',' string_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeArrayFileCommand(kStatementLoadArrayFromPath, $3, nullptr, $5))); P->releaseName($3); }
  | "load_array_str" '(' STR_ARRAY ',' string_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeArrayFileCommand(kStatementLoadArrayFromPath, $3, nullptr, $5))); P->releaseName($3); }
  | "mf_insert_event" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiInsertEvent, $3, $5, $7, $9, nullptr, $11))); }
  | "mf_set_export_area" '(' string_expr ',' int_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiSetExportArea, $5, $7, $9, $11, $3))); }
  | "mf_get_mark" '(' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetMark, $3, $5))); }
  | "mf_set_buffer_size" '(' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiSetBufferSize, $3))); }
  | "mf_get_buffer_size" '(' ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetBufferSize))); }
  | "mf_get_num_tracks" '(' ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetNumTracks))); }
  | "mf_get_channel" '(' ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetChannel))); }
  | "mf_get_command" '(' ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetCommand))); }
  | "mf_get_byte_one" '(' ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetByteOne))); }
  | "mf_get_byte_two" '(' ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetByteTwo))); }
  | "mf_get_pos" '(' ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetPos))); }
  | "mf_get_track_idx" '(' ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetTrackIndex))); }
  | "mf_get_id" '(' ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetId))); }
  | "mf_get_note_length" '(' ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetNoteLength))); }
  | "mf_get_event_par" '(' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetEventPar, $3, $5))); }
  | "mf_get_length" '(' int_expr ')'
        { $$ = NEST(P->makeStatementValue(P->makeJobCommand(kStatementMidiGetLength, $3))); }
  ;

/* ---- Real expressions ------------------------------------------------------------ */

real_expr:
    real_variable                  { $$ = NEST(P->makeRealVariableRef($1, nullptr)); P->releaseName($1); }
  | REAL_ARRAY '[' int_expr ']'    { $$ = NEST(P->makeRealVariableRef($1, $3)); P->releaseName($1); }
  | REAL_LIT                       { $$ = NEST(P->makeRealConstant($1)); }
  | "int_to_real" '(' int_expr ')' { $$ = NEST(P->makeIntToReal('a', $3)); }
  | '(' real_expr ')'              { $$ = $2; }
  | real_expr '+' real_expr        { $$ = NEST(P->makeRealBinary($1, $3, '+')); }
  | real_expr '-' real_expr        { $$ = NEST(P->makeRealBinary($1, $3, '-')); }
  | real_expr '*' real_expr        { $$ = NEST(P->makeRealBinary($1, $3, '*')); }
  | real_expr '/' real_expr        { $$ = NEST(P->makeRealBinary($1, $3, '/')); }
  | "pow" '(' real_expr ',' real_expr ')'  { $$ = NEST(P->makeRealBinary($3, $5, 'p')); }
  | '-' real_expr %prec UNARY      { $$ = NEST(P->makeRealUnary($2, '-')); }
  | "abs" '(' real_expr ')'        { $$ = NEST(P->makeRealUnary($3, 'A')); }
  | "acos" '(' real_expr ')'       { $$ = NEST(P->makeRealUnary($3, 'B')); }
  | "asin" '(' real_expr ')'       { $$ = NEST(P->makeRealUnary($3, 'C')); }
  | "atan" '(' real_expr ')'       { $$ = NEST(P->makeRealUnary($3, 'D')); }
  | "ceil" '(' real_expr ')'       { $$ = NEST(P->makeRealUnary($3, 'E')); }
  | "floor" '(' real_expr ')'      { $$ = NEST(P->makeRealUnary($3, 'F')); }
  | "round" '(' real_expr ')'      { $$ = NEST(P->makeRealUnary($3, 'G')); }
  | "tan" '(' real_expr ')'        { $$ = NEST(P->makeRealUnary($3, 'H')); }
  | "sqrt" '(' real_expr ')'       { $$ = NEST(P->makeRealUnary($3, 's')); }
  | "log" '(' real_expr ')'        { $$ = NEST(P->makeRealUnary($3, 'l')); }
  | "exp" '(' real_expr ')'        { $$ = NEST(P->makeRealUnary($3, 'e')); }
  | "sin" '(' real_expr ')'        { $$ = NEST(P->makeRealUnary($3, 'i')); }
  | "cos" '(' real_expr ')'        { $$ = NEST(P->makeRealUnary($3, 'c')); }

  | REAL_ARRAY error                   { FAIL("'[' expected"); }
  | REAL_ARRAY '[' int_expr error      { FAIL("']' expected"); }
  | '(' real_expr error                { FAIL("')' expected"); }
  ;

/* ---- Conditions -------------------------------------------------------------------- */

condition:
    int_expr '<' int_expr      { $$ = NEST(P->makeIntBinary($1, $3, '<')); }
  | int_expr '>' int_expr      { $$ = NEST(P->makeIntBinary($1, $3, '>')); }
  | int_expr ">=" int_expr     { $$ = NEST(P->makeIntBinary($1, $3, 'g')); }
  | int_expr "<=" int_expr     { $$ = NEST(P->makeIntBinary($1, $3, 'l')); }
  | int_expr '=' int_expr      { $$ = NEST(P->makeIntBinary($1, $3, '=')); }
  | int_expr '#' int_expr      { $$ = NEST(P->makeIntBinary($1, $3, '#')); }
  | real_expr '<' real_expr    { $$ = NEST(P->makeRealComparison($1, $3, '<')); }
  | real_expr '>' real_expr    { $$ = NEST(P->makeRealComparison($1, $3, '>')); }
  | real_expr ">=" real_expr   { $$ = NEST(P->makeRealComparison($1, $3, 'g')); }
  | real_expr "<=" real_expr   { $$ = NEST(P->makeRealComparison($1, $3, 'l')); }
  | real_expr '=' real_expr    { $$ = NEST(P->makeRealComparison($1, $3, '=')); }
  | real_expr '#' real_expr    { $$ = NEST(P->makeRealComparison($1, $3, '#')); }
  | "not" condition            { $$ = NEST(P->makeIntUnary($2, '!')); }
  | '(' condition ')'          { $$ = $2; }
  | condition "and" condition  { $$ = NEST(P->makeIntBinary($1, $3, '&')); }
  | condition "or" condition   { $$ = NEST(P->makeIntBinary($1, $3, '|')); }
  | "array_equal" '(' INT_ARRAY ',' INT_ARRAY ')'
        { $$ = NEST(P->makeArrayEqual($3, $5)); P->releaseName($3); P->releaseName($5); }
  | "in_range" '(' int_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeInRange($3, $5, $7, 'r')); }
  | "pgs_key_exists" '(' IDENT ')'
        { $$ = NEST(P->makeKeyExistsCondition($3)); P->releaseName($3); }
  | "pgs_str_key_exists" '(' IDENT ')'
        { $$ = NEST(P->makeTextKeyExistsCondition($3)); P->releaseName($3); }

  | "not" error
        { FAIL(lookaheadEndsCondition(yychar) ? "boolean expression expected" : "expression expected"); }
  | '(' condition error                                   { FAIL("')' expected"); }
  | "in_range" error                                      { FAIL("'(' expected"); }
  | "in_range" '(' int_expr error                         { FAIL("',' expected - in_range() needs three arguments"); }
  | "in_range" '(' int_expr ',' int_expr error            { FAIL("',' expected - in_range() needs three arguments"); }
  | "in_range" '(' int_expr ',' int_expr ',' int_expr error
                                                          { FAIL("')' expected"); }
  ;

/* ---- Strings --------------------------------------------------------------------------- */

string_expr:
    STRING_LIT
        { $$ = NEST(P->makeStringExpression('s', $1, nullptr, nullptr, nullptr, nullptr)); delete[] $1; }
  | string_variable             { $$ = NEST(P->makeStringVariableRef($1, nullptr)); P->releaseName($1); }
  | STR_ARRAY '[' int_expr ']'  { $$ = NEST(P->makeStringVariableRef($1, $3)); P->releaseName($1); }
  | int_expr %prec '&'
        { $$ = NEST(P->makeStringExpression('e', nullptr, $1, nullptr, nullptr, nullptr)); }
  | real_expr %prec '&'
        { $$ = NEST(P->makeStringExpression('R', nullptr, nullptr, $1, nullptr, nullptr)); }
  | string_expr '&' string_expr
        { $$ = NEST(P->makeStringExpression('c', nullptr, nullptr, nullptr, $1, $3)); }
  | "group_name" '(' int_expr ')'
        { $$ = NEST(P->makeStringExpression('g', nullptr, $3, nullptr, nullptr, nullptr)); }
  | "output_channel_name" '(' int_expr ')'
        { $$ = NEST(P->makeStringExpression('O', nullptr, $3, nullptr, nullptr, nullptr)); }
  | "get_key_name" '(' int_expr ')'
        { $$ = NEST(P->makeStringExpression('k', nullptr, $3, nullptr, nullptr, nullptr)); }
  | "get_keyrange_name" '(' int_expr ')'
        { $$ = NEST(P->makeStringExpression('r', nullptr, $3, nullptr, nullptr, nullptr)); }
  | "get_folder" '(' int_expr ')'
        { $$ = NEST(P->makeStringExpression('f', nullptr, $3, nullptr, nullptr, nullptr)); }
  | "get_menu_item_str" '(' int_expr ',' int_expr ')'  { $$ = NEST(P->makeMenuOrFileText('b', $3, $5)); }
  | "fs_get_filename" '(' int_expr ',' int_expr ')'    { $$ = NEST(P->makeMenuOrFileText('a', $3, $5)); }
  | "pgs_get_str_key_val" '(' IDENT ')'
        { $$ = NEST(P->makeTextKeyValueExpression($3)); P->releaseName($3); }
  | "get_engine_par_disp" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeEngineParDisplay($3, $5, $7, $9)); }
  | "get_engine_par_disp_m" '(' int_expr ',' int_expr ',' int_expr ',' int_expr ')'
        { $$ = NEST(P->makeEngineParDisplayMulti($3, $5, $7, $9)); }
  ;

%%
