// The build operations of the statements that reach beyond the script:
// files, the script MIDI buffer, engine jobs and the rack. Each applies its
// command's rules of place (script kind, callback) before it builds; a
// broken rule records its message and builds nothing, the operands staying
// registered until the failed compilation releases them.

#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <memory>

namespace {

// A statement of `kind` registered with the current line.
MPrsStatement* newJobStatement(ScriptProcessor& processor, uint32_t kind)
{
    // The unique_ptr owns the node while registerNode runs, so an exception there frees it;
    // release() comes last and hands the caller a bare pointer.
    auto statement = std::make_unique<MPrsStatement>();
    statement->kind = kind;
    processor.registerNode(statement.get());
    return statement.release();
}

// Where a statement may stand.
enum JobPlace : uint32_t {
    kAnyScript,
    kInstrumentOnly,
    kMultiOnly,
};

// One row of the rule table. makeJobCommand tests the place first, then notInInit, then
// controlOrPersistence, and stops at the first that fails, so a statement gets one message at
// most.
struct JobRule {
    uint32_t kind;
    JobPlace place;
    // Refused in the init callback (after the place test).
    bool notInInit;
    // ui_control or persistence_changed only.
    bool controlOrPersistence;
    const char* placeMessage;
    // Shared by both callback flags, so a row that sets either of them must supply it; it may be
    // null where both are false.
    const char* callbackMessage;
};

// Searched by kind, not by position, so the rows may stand in any order, but the first row of a
// kind wins. Kinds without a row, such as kStatementSaveMidiFile or kStatementResetZspTimer, pass
// makeJobCommand without these tests.
constexpr JobRule kJobRules[] = {
    {kStatementLoadIrSample, kInstrumentOnly, false, false,
     "load_ir_sample() may only be called from a instrument script!", nullptr},
    {kStatementLoadIrSampleMulti, kMultiOnly, false, false,
     "load_ir_sample_m() may only be called from a multi script!", nullptr},
    {kStatementLoadMidiFile, kInstrumentOnly, false, false,
     "load_midi_file() may only be called from a instrument script!", nullptr},
    {kStatementSetController, kInstrumentOnly, false, false, "set_controller() is not allowed in a multi script!",
     nullptr},
    {kStatementSetRpn, kInstrumentOnly, false, false, "set_rpn() is not allowed in a multi script!", nullptr},
    {kStatementSetNrpn, kInstrumentOnly, false, false, "set_nrpn() is not allowed in a multi script!", nullptr},
    {kStatementLoadPatch, kMultiOnly, false, false, "load_patch() may only be called from a multi script!", nullptr},
    {kStatementLoadNextPatch, kMultiOnly, false, false, "load_patch() may only be called from a multi script!",
     nullptr},
    {kStatementResetEngine, kMultiOnly, true, false, "reset_engine() is only allowed in a multi script!",
     "reset_engine() is not allowed in this callback type!"},
    {kStatementPurgeGroup, kInstrumentOnly, false, true, "purge_group() is not allowed in a multi script!",
     "purge_group() is only allowed in an UI control or persistence_changed callback!"},
    {kStatementUnloadSlot, kMultiOnly, false, false, "unload_slot() is only allowed in a multi script!", nullptr},
    {kStatementSetMidi, kMultiOnly, true, false, "set_midi() is only allowed in a multi script!",
     "set_midi() is not allowed in this callback type!"},
    {kStatementRedirectMidi, kMultiOnly, true, false, "redirect_midi() is only allowed in a multi script!",
     "redirect_midi() is not allowed in this callback type!"},
    {kStatementRedirectOutput, kInstrumentOnly, true, false, "redirect_output() is only allowed in an instrument script!",
     "redirect_output() is not allowed in this callback type!"},
    {kStatementSetVoiceLimit, kInstrumentOnly, false, false, "set_voice_limit() is not allowed in the Multiscript!",
     nullptr},
    {kStatementGetPurgeState, kInstrumentOnly, false, false,
     "get_purge_state() may not be called from a multi script!", nullptr},
    {kStatementGetGroupPar, kInstrumentOnly, false, false, "get_group_par() is not allowed in the Multiscript!",
     nullptr},
};

// Points into the constant table, so the result stays valid and is not to be freed; null means
// that the kind has no row.
const JobRule* jobRule(uint32_t kind) noexcept
{
    for (const JobRule& rule : kJobRules)
        if (rule.kind == kind)
            return &rule;
    return nullptr;
}

} // namespace

// The gate of makeJobCommand: a kind unknown here is turned away there before anything is built,
// and without a message. A new job statement needs a case here, and a row in kJobRules if its
// place is restricted. The array file kinds are listed too, though makeArrayFileCommand has its
// own rules for them.
bool ScriptProcessor::isJobStatement(uint32_t kind) noexcept
{
    switch (kind) {
    case kStatementLoadIrSample:
    case kStatementLoadIrSampleMulti:
    case kStatementLoadMidiFile:
    case kStatementSaveMidiFile:
    case kStatementMidiInsertFile:
    case kStatementSaveArray:
    case kStatementLoadArray:
    case kStatementSaveArrayToPath:
    case kStatementLoadArrayFromPath:
    case kStatementSetController:
    case kStatementSetRpn:
    case kStatementSetNrpn:
    case kStatementLoadPatch:
    case kStatementLoadNextPatch:
    case kStatementResetEngine:
    case kStatementPurgeGroup:
    case kStatementUnloadSlot:
    case kStatementSetMidi:
    case kStatementRedirectMidi:
    case kStatementRedirectOutput:
    case kStatementSetVoiceLimit:
    case kStatementSetListener:
    case kStatementChangeListenerPar:
    case kStatementFindZone:
    case kStatementGetPurgeState:
    case kStatementResetZspTimer:
    case kStatementGetGroupPar:
        return true;
    default:
        // Relies on the order of the enumeration: whatever kind lies from
        // kStatementMidiGetNumTracks to kStatementMidiGetBufferSize, both included, counts as a
        // job statement, so a kind inserted between them is accepted without a case.
        return kind >= kStatementMidiGetNumTracks && kind <= kStatementMidiGetBufferSize;
    }
}

MPrsStatement* ScriptProcessor::makeJobCommand(uint32_t kind, MPrsExpression* first, MPrsExpression* second,
                                               MPrsExpression* third, MPrsExpression* fourth, MPrsStringExpr* text,
                                               MPrsExpression* fifth)
{
    if (!isJobStatement(kind))
        return nullptr;
    // Only the init callback registers listeners and looks zones up by
    // name (the latter in instrument scripts).
    if (kind == kStatementSetListener && currentCallbackType != kInitCallback) {
        reportCompileError("set_listener() may only be called inside an init callback!");
        return nullptr;
    }
    if (kind == kStatementFindZone && (currentCallbackType != kInitCallback || address < 0)) {
        reportCompileError("find_zone() is only allowed in the init callback!");
        return nullptr;
    }
    if (const JobRule* rule = jobRule(kind)) {
        // The sign of address tells the script kind: negative is a multi script, zero and above an
        // instrument script. With address 0 a kMultiOnly kind such as unload_slot() is refused,
        // with -1 it passes.
        const bool wrongScript = (rule->place == kInstrumentOnly && address < 0)
                                 || (rule->place == kMultiOnly && address >= 0);
        if (wrongScript) {
            reportCompileError(rule->placeMessage);
            return nullptr;
        }
        if (rule->notInInit && currentCallbackType == kInitCallback) {
            reportCompileError(rule->callbackMessage);
            return nullptr;
        }
        // purge_group() is thus refused in the init callback too, although its notInInit is false.
        if (rule->controlOrPersistence && currentCallbackType != kUiControlCallback
            && currentCallbackType != kPersistenceChangedCallback) {
            reportCompileError(rule->callbackMessage);
            return nullptr;
        }
    }
    MPrsStatement* statement = newJobStatement(*this, kind);
    int32_t slot = 0;
    // Null operands are skipped and later ones move up: with first and third given and second
    // null, third lands in operands[1]. Code that reads the statement cannot tell from the slot
    // which argument was left out.
    for (MPrsExpression* operand : {first, second, third, fourth, fifth})
        if (operand)
            statement->operands[slot++] = operand;
    statement->textOperand1 = text;
    return statement;
}

MPrsStatement* ScriptProcessor::makeArrayFileCommand(uint32_t kind, const char* name, MPrsExpression* mode,
                                                     MPrsStringExpr* path)
{
    const bool save = kind == kStatementSaveArray || kind == kStatementSaveArrayToPath;
    const bool withPath = kind == kStatementSaveArrayToPath || kind == kStatementLoadArrayFromPath;
    const int32_t type = currentCallbackType;
    const bool dataCallback =
        type == kUiControlCallback || type == kPgsChangedCallback || type == kPersistenceChangedCallback;
    // The callback comes before the array.
    if (!dataCallback && !(type == kInitCallback && !save)) {
        // All four kinds pass in the three data callbacks, and the two loads pass in init as well,
        // so kInitCallback at this point means a save. The path forms are asked first: a save with
        // a path in init gets the general path message, not the init one.
        if (withPath)
            reportCompileError("the array save/load option should only be called inside an pgs, "
                               "persistence_changed or UI callback!");
        else if (type == kInitCallback)
            reportCompileError("the array save option is not allowed in the init callback!");
        else
            reportCompileError("the array save/load option is not allowed in this callback!");
        return nullptr;
    }
    using namespace BScriptParser;
    // Integer and string arrays qualify. A real array or a scalar fails on its kind and is
    // reported with the same message as an unknown name.
    const ResolvedName resolved = resolveName(name);
    if (resolved.what != ResolvedName::kUser || !resolved.variable
        || (resolved.variable->kind != kVariableIntArray && resolved.variable->kind != kVariableStringArray)) {
        reportCompileError("array \"%s\" was not declared", name);
        return nullptr;
    }
    MPrsStatement* statement = newJobStatement(*this, kind);
    // The statement keeps a number and not the variable's address: replaceVariable deletes the
    // array object when a new one takes its place, and an address kept here would dangle.
    statement->target = resolved.number;
    if (mode)
        statement->operands[0] = mode;
    // The array's own name, as its file and its persistent value know it;
    // the path (the _str forms) goes second.
    statement->textOperand1 = keyNameLiteral(name);
    statement->textOperand2 = path;
    return statement;
}
