/* The Z2 patch language's grammar. bison makes the LALR(1) tables of a pure
 * parser (no state outside the parser object and its own stack).
 *
 * Every element's open tag calls the reader's begin action and pushes its
 * block code as its content starts; its end tag pops the code and calls the
 * end action. Each parsed object goes to BZ2PatchParser::buildObject with
 * its entry lists, after the block that encloses it has been pushed; the
 * builder owns the lists from then on. Empty forms of a block push and pop
 * nothing.
 *
 * Optional children are written as alternatives, never as empty rules: every
 * element starts with "<" and its keyword decides, so one token of look-ahead
 * is enough only when nothing has to be reduced before the keyword is seen.
 *
 * There is no error rule: the first syntax error ends the parse with 1, the
 * reader's error operation reports it with the line. A string longer than
 * the scanner accepts comes as a token no rule knows, so it is a syntax
 * error too.
 */

%define api.pure full
%define api.prefix {z2patch}
%parse-param {BZ2PatchParser* parser}
%lex-param {BZ2PatchParser* parser}

%code requires {
#include "engine/serialisation/engine_helpers.h"
class BZ2PatchParser;
}

%union {
    const char* text;
    TextPatchAttribute* pair;
    TextPatchAttributeList* list;
    TextPatchPointerList* vector;
    int32_t code;
}

%code {
#include "engine/patchio/textpatch/z2_grammar_support.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"

// The parse stack starts with 200 entries and doubles up to 1,000.
#define YYINITDEPTH 200
#define YYMAXDEPTH 1000

// The driver's two messages in the reader's words.
#define YY_(text) z2PatchParserText(text)

namespace {

int z2patchlex(Z2PATCHSTYPE* value, BZ2PatchParser* parser)
{
    value->text = nullptr;
    return nextParseToken(*parser, value);
}

void z2patcherror(BZ2PatchParser* parser, const char* message)
{
    reportParseError(*parser, message, 0, nullptr);
}

} // namespace
}

%destructor { delete $$; } <pair>
%destructor { delete $$; } <list>
%destructor { freeAttributeLists($$); } <vector>

%token <text> STRING
%token PI_OPEN "<?"
%token PI_CLOSE "?>"
%token END_OPEN "</"
%token EMPTY_CLOSE "/>"
%token K_xml "xml"
%token K_version "version"
%token K_name "name"
%token K_index "index"
%token K_type "type"
%token K_groupIdx "groupIdx"
%token K_value "value"
%token K_V "V"
%token K_Z2_Bank "Z2_Bank"
%token K_Z2_Container "Z2_Container"
%token K_Z2_Program "Z2_Program"
%token K_Z2_Group "Z2_Group"
%token K_Z2_Zone "Z2_Zone"
%token K_Z2_IntMod "Z2_IntMod"
%token K_Z2_ExtMod "Z2_ExtMod"
%token K_Z2_Effect "Z2_Effect"
%token K_Z2_Preset "Z2_Preset"
%token K_Slots "Slots"
%token K_Programs "Programs"
%token K_Parameters "Parameters"
%token K_Sample "Sample"
%token K_Groups "Groups"
%token K_Zones "Zones"
%token K_Loop "Loop"
%token K_Loops "Loops"
%token K_Polyphony "Polyphony"
%token K_VoiceGroup "VoiceGroup"
%token K_GroupStart "GroupStart"
%token K_StartCriteria "StartCriteria"
%token K_IntModulators "IntModulators"
%token K_ExtModulators "ExtModulators"
%token K_StatModulators "StatModulators"
%token K_GroupInsertFX "GroupInsertFX"
%token K_ProgramInsertFX "ProgramInsertFX"
%token K_ProgramSendFX "ProgramSendFX"
%token K_FXChain "FXChain"
%token K_PlayPosOffset "PlayPosOffset"
%token K_LoopOffset "LoopOffset"
%token K_PlaybackMode "PlaybackMode"
%token K_Targets "Targets"
%token K_Target "Target"
%token K_Slices "Slices"
%token K_Slice "Slice"
%token K_ZLEs "ZLEs"
%token K_ZLE "ZLE"
%token K_Segment "Segment"
%token K_Outputs "Outputs"
%token K_OutputsNextPlugin "OutputsNextPlugin"
%token K_Output "Output"
%token K_Scripts "Scripts"
%token K_Script "Script"
%token K_Compressor "Compressor"
%token K_Inverter "Inverter"
%token K_Dyx "Dyx"
%token K_Limiter "Limiter"
%token K_Gainer "Gainer"
%token K_SurroundPanner "SurroundPanner"
%token K_LoFi "LoFi"
%token K_Shaper "Shaper"
%token K_Stereo "Stereo"
%token K_Filter "Filter"
%token K_Distortion "Distortion"
%token K_Zeduzuvi "Zeduzuvi"
%token K_Rotator "Rotator"
%token K_Twang "Twang"
%token K_Cabinet "Cabinet"
%token K_Delay "Delay"
%token K_Chorus "Chorus"
%token K_Flanger "Flanger"
%token K_Phaser "Phaser"
%token K_Reverb "Reverb"
%token K_SendLevels "SendLevels"
%token K_IRC "IRC"
%token K_LFO "LFO"
%token K_Envelope "Envelope"
%token K_Arpegg "Arpegg"
%token K_EnvFollow "EnvFollow"
%token K_Glide "Glide"
%token K_ModTable "ModTable"
%token K_ModCurve "ModCurve"
%token K_Automation "Automation"
%token K_AutObj "AutObj"
%token K_MorphGroups "MorphGroups"
%token K_MorphGroup "MorphGroup"
%token K_MorphMaps "MorphMaps"
%token K_MorphMap "MorphMap"

%type <pair> v_entry
%type <list> value_list open_values
%type <list> effect_kind modulator_kind table
%type <list> fx_Compressor fx_Inverter fx_Dyx fx_Limiter fx_Gainer fx_SurroundPanner fx_LoFi fx_Shaper fx_Stereo fx_Distortion fx_Zeduzuvi fx_Rotator fx_Twang fx_Cabinet fx_Delay fx_Chorus fx_Flanger fx_Phaser fx_Reverb fx_SendLevels fx_IRC fx_Filter
%type <list> mod_LFO mod_Envelope mod_EnvFollow mod_Arpegg mod_Glide
%type <list> target slice_items zle_items slice zle
%type <vector> targets target_items

%%

document:
      PI_OPEN K_xml K_version '=' STRING PI_CLOSE root
    ;

root:
      multi
    | container
    | program
    | preset
    | outputs
    ;

/* --- Values ------------------------------------------------------------- */

value_list:
      v_entry { $$ = appendAttribute(*parser, nullptr, $1); }
    | value_list v_entry { $$ = appendAttribute(*parser, $1, $2); }
    ;

v_entry:
      '<' K_V K_name '=' STRING K_value '=' STRING EMPTY_CLOSE
        { $$ = new TextPatchAttribute{$5, $8}; }
    | '<' K_V K_name '=' STRING K_value '=' STRING '>' END_OPEN K_V '>'
        { $$ = new TextPatchAttribute{$5, $8}; }
    ;

/* The content and end of an element opened with ">": a value list or
   nothing, up to "</" (the caller matches the element's name). */
open_values:
      '>' END_OPEN { $$ = nullptr; }
    | '>' value_list END_OPEN { $$ = $2; }
    ;

parameters:
      '<' K_Parameters EMPTY_CLOSE
    | '<' K_Parameters open_values K_Parameters '>'
        { buildSettings(*parser, Z2Object::kSettings, $3); }
    ;

/* --- Multi ---------------------------------------------------------------- */

multi:
      '<' K_Z2_Bank K_name '=' STRING K_version '=' STRING '>'
        { parser->beginMulti($5, $8); parser->pushBlock(Z2Block::kMulti); }
      parameters multi_after_parameters END_OPEN K_Z2_Bank '>'
        { parser->popBlock(); parser->endMulti(); }
    ;

multi_after_parameters:
      scripts multi_outputs
    | multi_outputs
    ;

multi_outputs:
      outputs slots
    | outputs outputs_next slots
    ;

slots:
      '<' K_Slots EMPTY_CLOSE
    | '<' K_Slots '>' { parser->pushBlock(Z2Block::kSlots); }
      slot_items END_OPEN K_Slots '>' { parser->popBlock(); }
    ;

slot_items:
      container
    | slot_items container
    ;

outputs:
      '<' K_Outputs EMPTY_CLOSE
    | '<' K_Outputs '>' END_OPEN K_Outputs '>'
    | '<' K_Outputs '>' { parser->pushBlock(Z2Block::kOutputs); }
      parameters output_items END_OPEN K_Outputs '>' { parser->popBlock(); }
    ;

output_items:
      %empty
    | output_items output
    ;

outputs_next:
      '<' K_OutputsNextPlugin EMPTY_CLOSE
    | '<' K_OutputsNextPlugin '>' END_OPEN K_OutputsNextPlugin '>'
    | '<' K_OutputsNextPlugin '>' { parser->pushBlock(Z2Block::kOutputsNextPlugin); }
      outputs_next_items END_OPEN K_OutputsNextPlugin '>' { parser->popBlock(); }
    ;

outputs_next_items:
      output
    | outputs_next_items output
    ;

/* A bus: its values (or its Parameters block) with its name and version
   make object 15; the effects of its chain follow. */
output:
      '<' K_Output K_index '=' STRING K_name '=' STRING K_version '=' STRING EMPTY_CLOSE
        { parser->setOutputIndex($5); buildBus(*parser, nullptr, $8, $11); }
    | '<' K_Output K_index '=' STRING K_name '=' STRING K_version '=' STRING '>'
        { parser->setOutputIndex($5); }
      output_body
    ;

output_body:
      END_OPEN K_Output '>'
        { buildBus(*parser, nullptr, $<text>-5, $<text>-2); }
    | value_list END_OPEN K_Output '>'
        { buildBus(*parser, $1, $<text>-5, $<text>-2); }
    | '<' K_Parameters EMPTY_CLOSE
        { buildBus(*parser, nullptr, $<text>-5, $<text>-2); }
      fx_chain END_OPEN K_Output '>'
    | '<' K_Parameters open_values K_Parameters '>'
        {
            // The builder owns the list now; the parser's stack must not
            // free it again should the chain turn out broken.
            buildBus(*parser, $3, $<text>-5, $<text>-2);
            $3 = nullptr;
        }
      fx_chain END_OPEN K_Output '>'
    ;

scripts:
      '<' K_Scripts EMPTY_CLOSE
    | '<' K_Scripts '>' END_OPEN K_Scripts '>'
    | '<' K_Scripts '>' { parser->pushBlock(Z2Block::kScripts); }
      script_items END_OPEN K_Scripts '>' { parser->popBlock(); }
    ;

script_items:
      script
    | script_items script
    ;

script:
      '<' K_Script K_index '=' STRING K_version '=' STRING EMPTY_CLOSE
        { buildIndexed(*parser, Z2Object::kScript, nullptr, $5, $8); }
    | '<' K_Script K_index '=' STRING K_version '=' STRING open_values K_Script '>'
        { buildIndexed(*parser, Z2Object::kScript, $9, $5, $8); }
    ;

/* --- Bank ------------------------------------------------------------------ */

container:
      '<' K_Z2_Container K_index '=' STRING K_name '=' STRING K_type '=' STRING K_version '=' STRING '>'
        { parser->beginContainer($5, $8, $11, $14); parser->pushBlock(Z2Block::kBank); }
      parameters container_after_parameters END_OPEN K_Z2_Container '>'
        { parser->popBlock(); parser->endContainer(); }
    ;

container_after_parameters:
      automation polyphony programs
    | polyphony programs
    ;

programs:
      '<' K_Programs EMPTY_CLOSE
    | '<' K_Programs '>' { parser->pushBlock(Z2Block::kPrograms); }
      program_items END_OPEN K_Programs '>' { parser->popBlock(); }
    ;

program_items:
      program
    | program_items program
    ;

/* --- Instrument ------------------------------------------------------------- */

program:
      '<' K_Z2_Program K_index '=' STRING K_name '=' STRING K_version '=' STRING '>'
        { parser->beginProgram($5, $8, $11); parser->pushBlock(Z2Block::kProgram); }
      parameters scripts program_after_scripts END_OPEN K_Z2_Program '>'
        { parser->popBlock(); parser->endProgram(); }
    ;

program_after_scripts:
      automation program_after_automation
    | program_after_automation
    ;

program_after_automation:
      morph_groups morph_maps program_tail
    | program_tail
    ;

program_tail:
      polyphony program_insert_fx program_send_fx groups zones
    ;

automation:
      '<' K_Automation EMPTY_CLOSE
    | '<' K_Automation '>' END_OPEN K_Automation '>'
    | '<' K_Automation '>' { parser->pushBlock(Z2Block::kAutomation); }
      automation_items END_OPEN K_Automation '>' { parser->popBlock(); }
    ;

automation_items:
      aut_obj
    | automation_items aut_obj
    ;

aut_obj:
      '<' K_AutObj K_version '=' STRING EMPTY_CLOSE
        { buildVersioned(*parser, Z2Object::kAutomation, nullptr, $5); }
    | '<' K_AutObj K_version '=' STRING open_values K_AutObj '>'
        { buildVersioned(*parser, Z2Object::kAutomation, $6, $5); }
    ;

morph_groups:
      '<' K_MorphGroups EMPTY_CLOSE
    | '<' K_MorphGroups '>' END_OPEN K_MorphGroups '>'
    | '<' K_MorphGroups '>' { parser->pushBlock(Z2Block::kMorphGroups); }
      morph_group_items END_OPEN K_MorphGroups '>' { parser->popBlock(); }
    ;

morph_group_items:
      morph_group
    | morph_group_items morph_group
    ;

morph_group:
      '<' K_MorphGroup K_version '=' STRING EMPTY_CLOSE
        { buildVersioned(*parser, Z2Object::kMorphGroup, nullptr, $5); }
    | '<' K_MorphGroup K_version '=' STRING open_values K_MorphGroup '>'
        { buildVersioned(*parser, Z2Object::kMorphGroup, $6, $5); }
    ;

morph_maps:
      '<' K_MorphMaps EMPTY_CLOSE
    | '<' K_MorphMaps '>' END_OPEN K_MorphMaps '>'
    | '<' K_MorphMaps '>' { parser->pushBlock(Z2Block::kMorphMaps); }
      morph_map_items END_OPEN K_MorphMaps '>' { parser->popBlock(); }
    ;

morph_map_items:
      morph_map
    | morph_map_items morph_map
    ;

morph_map:
      '<' K_MorphMap K_version '=' STRING EMPTY_CLOSE
        { buildVersioned(*parser, Z2Object::kMorphMap, nullptr, $5); }
    | '<' K_MorphMap K_version '=' STRING open_values K_MorphMap '>'
        { buildVersioned(*parser, Z2Object::kMorphMap, $6, $5); }
    ;

polyphony:
      '<' K_Polyphony EMPTY_CLOSE
    | '<' K_Polyphony '>' { parser->pushBlock(Z2Block::kPolyphony); }
      voice_group_items END_OPEN K_Polyphony '>' { parser->popBlock(); }
    ;

voice_group_items:
      voice_group
    | voice_group_items voice_group
    ;

voice_group:
      '<' K_VoiceGroup K_index '=' STRING K_version '=' STRING EMPTY_CLOSE
        { buildIndexed(*parser, Z2Object::kVoiceGroup, nullptr, $5, $8); }
    | '<' K_VoiceGroup K_index '=' STRING K_version '=' STRING open_values K_VoiceGroup '>'
        { buildIndexed(*parser, Z2Object::kVoiceGroup, $9, $5, $8); }
    ;

/* --- Effect chains ------------------------------------------------------------ */

program_insert_fx:
      '<' K_ProgramInsertFX EMPTY_CLOSE
    | '<' K_ProgramInsertFX '>' END_OPEN K_ProgramInsertFX '>'
    | '<' K_ProgramInsertFX '>' { parser->pushBlock(Z2Block::kProgramInsertFX); }
      effect_items END_OPEN K_ProgramInsertFX '>' { parser->popBlock(); }
    ;

program_send_fx:
      '<' K_ProgramSendFX EMPTY_CLOSE
    | '<' K_ProgramSendFX '>' END_OPEN K_ProgramSendFX '>'
    | '<' K_ProgramSendFX '>' { parser->pushBlock(Z2Block::kProgramSendFX); }
      effect_items END_OPEN K_ProgramSendFX '>' { parser->popBlock(); }
    ;

group_insert_fx:
      '<' K_GroupInsertFX EMPTY_CLOSE
    | '<' K_GroupInsertFX '>' END_OPEN K_GroupInsertFX '>'
    | '<' K_GroupInsertFX '>' { parser->pushBlock(Z2Block::kGroupInsertFX); }
      effect_items END_OPEN K_GroupInsertFX '>' { parser->popBlock(); }
    ;

/* An output bus's chain (and a chain preset) pushes no block: its effects
   go where the enclosing block says. */
fx_chain:
      '<' K_FXChain EMPTY_CLOSE
    | '<' K_FXChain '>' END_OPEN K_FXChain '>'
    | '<' K_FXChain '>' effect_items END_OPEN K_FXChain '>'
    ;

effect_items:
      effect
    | effect_items effect
    ;

effect:
      '<' K_Z2_Effect K_index '=' STRING K_version '=' STRING '>' effect_kind END_OPEN K_Z2_Effect '>'
        { buildTyped(*parser, Z2Object::kEffect, nullptr, $10, $5, $8); }
    | '<' K_Z2_Effect K_index '=' STRING K_version '=' STRING '>' value_list effect_kind END_OPEN K_Z2_Effect '>'
        { buildTyped(*parser, Z2Object::kEffect, $10, $11, $5, $8); }
    ;

/* --- Group ------------------------------------------------------------------------ */

groups:
      '<' K_Groups EMPTY_CLOSE
    | '<' K_Groups '>' END_OPEN K_Groups '>'
    | '<' K_Groups '>' group_items END_OPEN K_Groups '>'
    ;

group_items:
      group
    | group_items group
    ;

group:
      '<' K_Z2_Group K_index '=' STRING K_name '=' STRING K_version '=' STRING '>'
        { parser->beginGroup($5, $8, $11); parser->pushBlock(Z2Block::kGroup); }
      parameters group_after_parameters END_OPEN K_Z2_Group '>'
        { parser->popBlock(); parser->endGroup(); }
    ;

group_after_parameters:
      automation group_tail
    | group_tail
    ;

group_tail:
      play_pos_offset loop_offset group_start playback_mode group_insert_fx int_modulators ext_modulators
    ;

play_pos_offset:
      '<' K_PlayPosOffset K_version '=' STRING EMPTY_CLOSE
        { buildModule(*parser, Z2Object::kPlayPosOffset, nullptr, $5); }
    | '<' K_PlayPosOffset K_version '=' STRING open_values K_PlayPosOffset '>'
        { buildModule(*parser, Z2Object::kPlayPosOffset, $6, $5); }
    ;

loop_offset:
      '<' K_LoopOffset K_version '=' STRING EMPTY_CLOSE
        { buildModule(*parser, Z2Object::kLoopOffset, nullptr, $5); }
    | '<' K_LoopOffset K_version '=' STRING open_values K_LoopOffset '>'
        { buildModule(*parser, Z2Object::kLoopOffset, $6, $5); }
    ;

playback_mode:
      '<' K_PlaybackMode K_version '=' STRING EMPTY_CLOSE
        { buildModule(*parser, Z2Object::kSourceMode, nullptr, $5); }
    | '<' K_PlaybackMode K_version '=' STRING open_values K_PlaybackMode '>'
        { buildModule(*parser, Z2Object::kSourceMode, $6, $5); }
    ;

group_start:
      '<' K_GroupStart EMPTY_CLOSE
    | '<' K_GroupStart '>' END_OPEN K_GroupStart '>'
    | '<' K_GroupStart '>' { parser->pushBlock(Z2Block::kGroupStart); }
      start_criteria_items END_OPEN K_GroupStart '>' { parser->popBlock(); }
    ;

start_criteria_items:
      start_criteria
    | start_criteria_items start_criteria
    ;

start_criteria:
      '<' K_StartCriteria K_index '=' STRING K_version '=' STRING EMPTY_CLOSE
        { buildIndexed(*parser, Z2Object::kStartCriterion, nullptr, $5, $8); }
    | '<' K_StartCriteria K_index '=' STRING K_version '=' STRING open_values K_StartCriteria '>'
        { buildIndexed(*parser, Z2Object::kStartCriterion, $9, $5, $8); }
    ;

int_modulators:
      '<' K_IntModulators EMPTY_CLOSE
    | '<' K_IntModulators '>' END_OPEN K_IntModulators '>'
    | '<' K_IntModulators '>' { parser->pushBlock(Z2Block::kIntModulators); }
      int_mod_items END_OPEN K_IntModulators '>' { parser->popBlock(); }
    ;

int_mod_items:
      int_mod
    | int_mod_items int_mod
    ;

int_mod:
      '<' K_Z2_IntMod K_index '=' STRING K_version '=' STRING '>' targets modulator_kind END_OPEN K_Z2_IntMod '>'
        { buildModulator(*parser, Z2Object::kInternalModulator, nullptr, $11, $10, $5, $8); }
    | '<' K_Z2_IntMod K_index '=' STRING K_version '=' STRING '>' targets value_list modulator_kind
      END_OPEN K_Z2_IntMod '>'
        { buildModulator(*parser, Z2Object::kInternalModulator, $11, $12, $10, $5, $8); }
    ;

ext_modulators:
      '<' K_ExtModulators EMPTY_CLOSE
    | '<' K_ExtModulators '>' END_OPEN K_ExtModulators '>'
    | '<' K_ExtModulators '>' { parser->pushBlock(Z2Block::kExtModulators); }
      ext_mod_items END_OPEN K_ExtModulators '>' { parser->popBlock(); }
    ;

ext_mod_items:
      ext_mod
    | ext_mod_items ext_mod
    ;

ext_mod:
      '<' K_Z2_ExtMod K_index '=' STRING K_version '=' STRING '>' targets END_OPEN K_Z2_ExtMod '>'
        { buildModulator(*parser, Z2Object::kExternalModulator, nullptr, nullptr, $10, $5, $8); }
    | '<' K_Z2_ExtMod K_index '=' STRING K_version '=' STRING '>' targets table END_OPEN K_Z2_ExtMod '>'
        { buildModulator(*parser, Z2Object::kExternalModulator, nullptr, $11, $10, $5, $8); }
    | '<' K_Z2_ExtMod K_index '=' STRING K_version '=' STRING '>' targets value_list END_OPEN K_Z2_ExtMod '>'
        { buildModulator(*parser, Z2Object::kExternalModulator, $11, nullptr, $10, $5, $8); }
    | '<' K_Z2_ExtMod K_index '=' STRING K_version '=' STRING '>' targets value_list table END_OPEN K_Z2_ExtMod '>'
        { buildModulator(*parser, Z2Object::kExternalModulator, $11, $12, $10, $5, $8); }
    ;

/* The modulation targets: each target's list starts with its "index". */
targets:
      '<' K_Targets '>' { parser->pushBlock(Z2Block::kTargets); }
      target_items END_OPEN K_Targets '>' { parser->popBlock(); $$ = $5; }
    ;

target_items:
      target { $$ = appendToList(*parser, nullptr, $1); }
    | target_items target { $$ = appendToList(*parser, $1, $2); }
    ;

target:
      '<' K_Target K_index '=' STRING EMPTY_CLOSE
        { $$ = indexedItem($5, nullptr); }
    | '<' K_Target K_index '=' STRING '>' END_OPEN K_Target '>'
        { $$ = indexedItem($5, nullptr); }
    | '<' K_Target K_index '=' STRING '>' value_list END_OPEN K_Target '>'
        { $$ = indexedItem($5, $7); }
    | '<' K_Target K_index '=' STRING '>' table END_OPEN K_Target '>'
        { $$ = joinLists(indexedItem($5, nullptr), $7); }
    | '<' K_Target K_index '=' STRING '>' value_list table END_OPEN K_Target '>'
        { $$ = joinLists(indexedItem($5, $7), $8); }
    ;

table:
      '<' K_ModTable K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 0, nullptr, $5); }
    | '<' K_ModTable K_version '=' STRING open_values K_ModTable '>'
        { $$ = typedList($6, 0, nullptr, $5); }
    | '<' K_ModCurve K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 0, nullptr, $5); }
    | '<' K_ModCurve K_version '=' STRING open_values K_ModCurve '>'
        { $$ = typedList($6, 0, nullptr, $5); }
    ;

/* --- Zone ------------------------------------------------------------------------------ */

zones:
      '<' K_Zones EMPTY_CLOSE
    | '<' K_Zones '>' END_OPEN K_Zones '>'
    | '<' K_Zones '>' zone_items END_OPEN K_Zones '>'
    ;

zone_items:
      zone
    | zone_items zone
    ;

zone:
      '<' K_Z2_Zone K_index '=' STRING K_groupIdx '=' STRING K_version '=' STRING '>'
        { parser->beginZone($5, $8, $11); parser->pushBlock(Z2Block::kZone); }
      parameters loops sample slices zone_end
    ;

zone_end:
      END_OPEN K_Z2_Zone '>'
        { parser->endZone(); parser->popBlock(); }
    | zles END_OPEN K_Z2_Zone '>'
        { parser->endZone(); parser->popBlock(); }
    ;

loops:
      '<' K_Loops EMPTY_CLOSE
    | '<' K_Loops '>' END_OPEN K_Loops '>'
    | '<' K_Loops '>' { parser->pushBlock(Z2Block::kLoops); }
      loop_items END_OPEN K_Loops '>' { parser->popBlock(); }
    ;

loop_items:
      loop
    | loop_items loop
    ;

loop:
      '<' K_Loop K_index '=' STRING K_version '=' STRING EMPTY_CLOSE
        { buildIndexed(*parser, Z2Object::kLoop, nullptr, $5, $8); }
    | '<' K_Loop K_index '=' STRING K_version '=' STRING open_values K_Loop '>'
        { buildIndexed(*parser, Z2Object::kLoop, $9, $5, $8); }
    ;

sample:
      '<' K_Sample '>' value_list END_OPEN K_Sample '>'
        { buildSettings(*parser, Z2Object::kSample, $4); }
    ;

slices:
      '<' K_Slices EMPTY_CLOSE
    | '<' K_Slices '>' END_OPEN K_Slices '>'
    | '<' K_Slices '>' { parser->pushBlock(Z2Block::kSlices); }
      slice_items END_OPEN K_Slices '>'
        { buildSettings(*parser, Z2Object::kSlices, $5); parser->popBlock(); }
    ;

slice_items:
      slice
    | slice_items slice { $$ = joinLists($1, $2); }
    ;

slice:
      '<' K_Slice K_index '=' STRING EMPTY_CLOSE
        { $$ = indexedItem($5, nullptr); }
    | '<' K_Slice K_index '=' STRING open_values K_Slice '>'
        { $$ = indexedItem($5, $6); }
    ;

zles:
      '<' K_ZLEs EMPTY_CLOSE
    | '<' K_ZLEs '>' END_OPEN K_ZLEs '>'
    | '<' K_ZLEs '>' { parser->pushBlock(Z2Block::kZLEs); }
      zle_items END_OPEN K_ZLEs '>'
        { buildSettings(*parser, Z2Object::kZoneEnvelope, $5); parser->popBlock(); }
    ;

zle_items:
      zle
    | zle_items zle { $$ = joinLists($1, $2); }
    ;

zle:
      '<' K_ZLE K_index '=' STRING EMPTY_CLOSE
        { $$ = indexedItem($5, nullptr); }
    | '<' K_ZLE K_index '=' STRING open_values K_ZLE '>'
        { $$ = indexedItem($5, $6); }
    ;

/* --- Module preset ------------------------------------------------------------------------ */

preset:
      '<' K_Z2_Preset K_version '=' STRING '>' { parser->beginPreset($5); }
      preset_item END_OPEN K_Z2_Preset '>'
    ;

preset_item:
      playback_mode
    | int_mod
    | effect
    | table { buildSettings(*parser, Z2Object::kModulationTable, $1); }
    | fx_chain
    | script
    ;


effect_kind:
      fx_Compressor
    | fx_Inverter
    | fx_Dyx
    | fx_Limiter
    | fx_Gainer
    | fx_SurroundPanner
    | fx_LoFi
    | fx_Shaper
    | fx_Stereo
    | fx_Distortion
    | fx_Zeduzuvi
    | fx_Rotator
    | fx_Twang
    | fx_Cabinet
    | fx_Delay
    | fx_Chorus
    | fx_Flanger
    | fx_Phaser
    | fx_Reverb
    | fx_SendLevels
    | fx_IRC
    | fx_Filter
    ;

fx_Compressor:
      '<' K_Compressor K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 26, nullptr, $5); }
    | '<' K_Compressor K_version '=' STRING open_values K_Compressor '>'
        { $$ = typedList($6, 26, nullptr, $5); }
    ;

fx_Inverter:
      '<' K_Inverter K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 29, nullptr, $5); }
    | '<' K_Inverter K_version '=' STRING open_values K_Inverter '>'
        { $$ = typedList($6, 29, nullptr, $5); }
    ;

fx_Dyx:
      '<' K_Dyx K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 30, nullptr, $5); }
    | '<' K_Dyx K_version '=' STRING open_values K_Dyx '>'
        { $$ = typedList($6, 30, nullptr, $5); }
    ;

fx_Limiter:
      '<' K_Limiter K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 27, nullptr, $5); }
    | '<' K_Limiter K_version '=' STRING open_values K_Limiter '>'
        { $$ = typedList($6, 27, nullptr, $5); }
    ;

fx_Gainer:
      '<' K_Gainer K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 28, nullptr, $5); }
    | '<' K_Gainer K_version '=' STRING open_values K_Gainer '>'
        { $$ = typedList($6, 28, nullptr, $5); }
    ;

fx_SurroundPanner:
      '<' K_SurroundPanner K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 31, nullptr, $5); }
    | '<' K_SurroundPanner K_version '=' STRING open_values K_SurroundPanner '>'
        { $$ = typedList($6, 31, nullptr, $5); }
    ;

fx_LoFi:
      '<' K_LoFi K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 32, nullptr, $5); }
    | '<' K_LoFi K_version '=' STRING open_values K_LoFi '>'
        { $$ = typedList($6, 32, nullptr, $5); }
    ;

fx_Shaper:
      '<' K_Shaper K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 38, nullptr, $5); }
    | '<' K_Shaper K_version '=' STRING open_values K_Shaper '>'
        { $$ = typedList($6, 38, nullptr, $5); }
    ;

fx_Stereo:
      '<' K_Stereo K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 39, nullptr, $5); }
    | '<' K_Stereo K_version '=' STRING open_values K_Stereo '>'
        { $$ = typedList($6, 39, nullptr, $5); }
    ;

fx_Distortion:
      '<' K_Distortion K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 33, nullptr, $5); }
    | '<' K_Distortion K_version '=' STRING open_values K_Distortion '>'
        { $$ = typedList($6, 33, nullptr, $5); }
    ;

fx_Zeduzuvi:
      '<' K_Zeduzuvi K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 34, nullptr, $5); }
    | '<' K_Zeduzuvi K_version '=' STRING open_values K_Zeduzuvi '>'
        { $$ = typedList($6, 34, nullptr, $5); }
    ;

fx_Rotator:
      '<' K_Rotator K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 35, nullptr, $5); }
    | '<' K_Rotator K_version '=' STRING open_values K_Rotator '>'
        { $$ = typedList($6, 35, nullptr, $5); }
    ;

fx_Twang:
      '<' K_Twang K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 36, nullptr, $5); }
    | '<' K_Twang K_version '=' STRING open_values K_Twang '>'
        { $$ = typedList($6, 36, nullptr, $5); }
    ;

fx_Cabinet:
      '<' K_Cabinet K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 37, nullptr, $5); }
    | '<' K_Cabinet K_version '=' STRING open_values K_Cabinet '>'
        { $$ = typedList($6, 37, nullptr, $5); }
    ;

fx_Delay:
      '<' K_Delay K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 44, nullptr, $5); }
    | '<' K_Delay K_version '=' STRING open_values K_Delay '>'
        { $$ = typedList($6, 44, nullptr, $5); }
    ;

fx_Chorus:
      '<' K_Chorus K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 40, nullptr, $5); }
    | '<' K_Chorus K_version '=' STRING open_values K_Chorus '>'
        { $$ = typedList($6, 40, nullptr, $5); }
    ;

fx_Flanger:
      '<' K_Flanger K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 41, nullptr, $5); }
    | '<' K_Flanger K_version '=' STRING open_values K_Flanger '>'
        { $$ = typedList($6, 41, nullptr, $5); }
    ;

fx_Phaser:
      '<' K_Phaser K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 42, nullptr, $5); }
    | '<' K_Phaser K_version '=' STRING open_values K_Phaser '>'
        { $$ = typedList($6, 42, nullptr, $5); }
    ;

fx_Reverb:
      '<' K_Reverb K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 43, nullptr, $5); }
    | '<' K_Reverb K_version '=' STRING open_values K_Reverb '>'
        { $$ = typedList($6, 43, nullptr, $5); }
    ;

fx_SendLevels:
      '<' K_SendLevels K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 45, nullptr, $5); }
    | '<' K_SendLevels K_version '=' STRING open_values K_SendLevels '>'
        { $$ = typedList($6, 45, nullptr, $5); }
    ;

fx_IRC:
      '<' K_IRC K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 46, nullptr, $5); }
    | '<' K_IRC K_version '=' STRING open_values K_IRC '>'
        { $$ = typedList($6, 46, nullptr, $5); }
    ;

fx_Filter:
      '<' K_Filter K_type '=' STRING K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 25, $5, $8); }
    | '<' K_Filter K_type '=' STRING K_version '=' STRING open_values K_Filter '>'
        { $$ = typedList($9, 25, $5, $8); }
    ;

modulator_kind:
      mod_LFO
    | mod_Envelope
    | mod_EnvFollow
    | mod_Arpegg
    | mod_Glide
    ;

mod_LFO:
      '<' K_LFO K_type '=' STRING K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 20, $5, $8); }
    | '<' K_LFO K_type '=' STRING K_version '=' STRING open_values K_LFO '>'
        { $$ = typedList($9, 20, $5, $8); }
    ;

mod_Envelope:
      '<' K_Envelope K_type '=' STRING K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 21, $5, $8); }
    | '<' K_Envelope K_type '=' STRING K_version '=' STRING open_values K_Envelope '>'
        { $$ = typedList($9, 21, $5, $8); }
    ;

mod_EnvFollow:
      '<' K_EnvFollow K_type '=' STRING K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 22, $5, $8); }
    | '<' K_EnvFollow K_type '=' STRING K_version '=' STRING open_values K_EnvFollow '>'
        { $$ = typedList($9, 22, $5, $8); }
    ;

mod_Arpegg:
      '<' K_Arpegg K_type '=' STRING K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 23, $5, $8); }
    | '<' K_Arpegg K_type '=' STRING K_version '=' STRING open_values K_Arpegg '>'
        { $$ = typedList($9, 23, $5, $8); }
    ;

mod_Glide:
      '<' K_Glide K_type '=' STRING K_version '=' STRING EMPTY_CLOSE
        { $$ = typedList(nullptr, 24, $5, $8); }
    | '<' K_Glide K_type '=' STRING K_version '=' STRING open_values K_Glide '>'
        { $$ = typedList($9, 24, $5, $8); }
    ;
%%
