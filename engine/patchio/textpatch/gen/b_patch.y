/* The grammar of the generation-1 patch language (format B). bison makes the
 * LALR(1) tables of a pure parser.
 *
 * The accepted text, blanks and line feeds anywhere between tokens, "#" to
 * the end of a line a comment:
 *
 *   document  := item*
 *   item      := element | object
 *   element   := Rack attr attr '{' item* '}'          version, name
 *              | Instrument attr attr attr '{' item* '}'  version, name, index
 *              | Group attr attr attr '{' item* '}'    version, name, index
 *              | Zone attr attr attr '{' item* '}'     version, group index, number
 *              | Preset attr '{' item* '}'             version
 *   object    := KIND attr* '{' entry* '}'
 *              | Effect WORD attr* '{' entry* '}'      the word is the kind
 *              | Automation attr* '{' entry* '}'
 *   entry     := WORD '=' attr
 *              | Cell attr attr attr attr              row, column, low key, high key
 *   attr      := WORD | STRING
 *
 * KIND is one of the object keywords (Settings 0, SendLevels 1, Sample 2,
 * Loop 3, SourceMode 7, StartCriterion 8, IntMod 21, ExtMod 22, ExtModAt 23,
 * VoiceGroup 24, StepTable 25); "Effect 9" writes any other kind by number.
 * A WORD is a run of letters, digits and "_.+-:"; a STRING is quoted, with
 * the entities &quot; &apos; &amp; &lt; and &#NNN;.
 *
 * An element's or object's header attributes are pushed on the loader's
 * attribute stack last first, so that its handler pops them in the order
 * they are written: an instrument "Instrument 0.60 "Piano" 0" pops 0x0060,
 * "Piano", 0. An element's handler runs at its "{"; an object goes to the
 * builder at its "}", with the class of the element around it (Group 0,
 * Zone 1, Instrument 2, Rack 3, Preset 4; Automation is always class 5; an
 * object outside any element has class -1 and is dropped). A Cell entry
 * becomes the four entries "m_iRow", "m_iCol", "zorazidLowKey" and
 * "zorazidHighKey".
 *
 * There is no error rule: the first syntax error ends the parse with 1, the
 * loader's error operation reports it with the line.
 */

%define api.pure full
%define api.prefix {bpatch}
// Its token names carry a prefix: the generation-2 grammar beside it has
// tokens of the same names, and the two parsers share a unity batch.
%define api.token.prefix {BP_}
%parse-param {BFormatBParser* parser}
%lex-param {BFormatBParser* parser}

%code requires {
#include "engine/serialisation/engine_helpers.h"
class BFormatBParser;
}

%union {
    const char* text;
    TextPatchAttributeList* list;
    int32_t code;
}

%code {
#include "engine/patchio/textpatch/b_patch_parser.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 1000

namespace {

int bpatchlex(BPATCHSTYPE* value, BFormatBParser* parser)
{
    value->text = nullptr;
    return parser->nextToken(value->text, value->code);
}

void bpatcherror(BFormatBParser* parser, const char* message)
{
    parser->reportParseError(message);
}

// Appends one entry (or a header attribute, key unused) to a list.
TextPatchAttributeList* appendEntry(TextPatchAttributeList* list, const char* key, const char* value)
{
    if (!list)
        list = new TextPatchAttributeList;
    list->entries.push_back(TextPatchAttribute{key, value});
    return list;
}

} // namespace
}

%destructor { delete $$; } <list>

%token <text> STRING WORD
%token <code> OBJECT
%token K_Rack K_Instrument K_Group K_Zone K_Preset K_Effect K_Automation K_Cell

%type <text> attr
%type <list> attrs entries

%%

document
    : items
    ;

items
    : %empty
    | items item
    ;

item
    : element
    | object
    ;

element
    : K_Rack attr attr '{'
        { if (!parser->openElement(BFormatBParser::kElementRack, appendEntry(appendEntry(nullptr, nullptr, $2), nullptr, $3))) YYABORT; }
      items '}'
        { parser->closeElement(); }
    | K_Instrument attr attr attr '{'
        { if (!parser->openElement(BFormatBParser::kElementInstrument, appendEntry(appendEntry(appendEntry(nullptr, nullptr, $2), nullptr, $3), nullptr, $4))) YYABORT; }
      items '}'
        { parser->closeElement(); }
    | K_Group attr attr attr '{'
        { if (!parser->openElement(BFormatBParser::kElementGroup, appendEntry(appendEntry(appendEntry(nullptr, nullptr, $2), nullptr, $3), nullptr, $4))) YYABORT; }
      items '}'
        { parser->closeElement(); }
    | K_Zone attr attr attr '{'
        { if (!parser->openElement(BFormatBParser::kElementZone, appendEntry(appendEntry(appendEntry(nullptr, nullptr, $2), nullptr, $3), nullptr, $4))) YYABORT; }
      items '}'
        { parser->closeElement(); }
    | K_Preset attr '{'
        { if (!parser->openElement(BFormatBParser::kElementPreset, appendEntry(nullptr, nullptr, $2))) YYABORT; }
      items '}'
        { parser->closeElement(); }
    ;

object
    : OBJECT attrs '{' entries '}'
        { if (!parser->parsedObject(parser->objectClass(), $1, $2, $4)) YYABORT; }
    | K_Effect WORD attrs '{' entries '}'
        { if (!parser->parsedObject(parser->objectClass(), BFormatBParser::kindOfWord($2), $3, $5)) YYABORT; }
    | K_Automation attrs '{' entries '}'
        { if (!parser->parsedObject(BFormatBParser::kClassAutomation, 0, $2, $4)) YYABORT; }
    ;

attrs
    : %empty                { $$ = nullptr; }
    | attrs attr            { $$ = appendEntry($1, nullptr, $2); }
    ;

entries
    : %empty                { $$ = new TextPatchAttributeList; }
    | entries WORD '=' attr { $$ = appendEntry($1, $2, $4); }
    | entries K_Cell attr attr attr attr
        {
            $$ = appendEntry(appendEntry(appendEntry(appendEntry($1, "m_iRow", $3), "m_iCol", $4),
                                         "zorazidLowKey", $5), "zorazidHighKey", $6);
        }
    ;

attr
    : WORD
    | STRING
    ;

%%
