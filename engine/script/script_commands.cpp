// The built-in commands' build operations of ScriptProcessor: each gives its
// command a statement opcode and its operands, after the command's rules of
// place (script kind, callback) and of the variable it names. A broken rule
// records its message and builds nothing; the operands stay registered and
// are released with the failed compilation.

#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <cstring>
#include <initializer_list>
#include <memory>

namespace {


// A statement of `kind` with its integer operands in source order,
// registered with the current line.
MPrsStatement* makeStatement(ScriptProcessor& processor, uint32_t kind,
                             std::initializer_list<MPrsExpression*> operands = {})
{
    auto statement = std::make_unique<MPrsStatement>();
    statement->kind = kind;
    // Null operands are skipped without leaving a gap: {a, null, b} fills slots 0 and 1, not 0 and
    // 2. A position therefore keeps its meaning when the omitted operands are the trailing ones.
    int32_t slot = 0;
    for (MPrsExpression* operand : operands)
        if (operand)
            statement->operands[slot++] = operand;
    // The processor gets the raw pointer first, then release() gives up ownership without
    // deleting. From here the node belongs to the compilation, and callers must not delete the
    // pointer they receive.
    processor.registerNode(statement.get());
    return statement.release();
}

} // namespace

// Picks the command by its one-character code. A null result has three meanings: a rule was
// broken, the command did its work at compile time ('P', 'z'), or the code is unknown. A caller
// therefore cannot read null as an error by itself. `name` matters just to the commands that name
// a variable or function.
MPrsStatement* ScriptProcessor::makeCommand(char code, const char* name, MPrsExpression* first,
                                            MPrsExpression* second)
{
    const bool inInit = currentCallbackType == ScriptProcessor::kInitCallback;
    switch (code) {
    // Assign, inc and dec differ in the opcode alone. The variable is resolved before the
    // statement is made, so a negative target leaves no half-filled node behind.
    case 'a':
    case 'i':
    case 'd': {
        const int32_t target = assignableVariable(name);
        if (target < 0)
            return nullptr;
        MPrsStatement* statement =
            makeStatement(*this, code == 'a' ? kStatementIntAssign : code == 'i' ? kStatementInc : kStatementDec, {first, second});
        // The variable travels as an index in `target`, apart from the operands, which hold the
        // expressions.
        statement->target = target;
        return statement;
    }
    case 'F': {
        // Tested before the lookup, so a call inside init gets this one message even when the
        // function does not exist either.
        if (inInit) {
            reportCompileError("function call is not allowed in an init callback!");
            return nullptr;
        }
        // Only functions whose end lies above the call are in the list.
        MPrsCallback* callee = callbacks;
        // Entries with kind 0 are the functions; other callbacks share the list and are passed
        // over. The null tests come before strcmp, and a null `name` runs to the end of the list
        // and is reported as undeclared. The comparison is case sensitive. Since a function's own
        // end lies below a call in its body, a function cannot find itself here, which rules out
        // recursion.
        while (callee && (callee->kind != 0 || !callee->name || !name || std::strcmp(callee->name, name) != 0))
            callee = callee->next;
        if (!callee) {
            reportCompileError("called function was not declared!");
            return nullptr;
        }
        MPrsStatement* statement = makeStatement(*this, kStatementCall);
        // The statement points at the listed callback itself, not at a copy, so the callback has
        // to live as long as the statement does.
        statement->callee = callee;
        return statement;
    }
    case 'P':
    case 'z':
        // Marks the variable now; no statement runs later.
        makePersistent(name, code == 'P' ? 2 : 1);
        // Null here means success with nothing to run; the work was done by makePersistent.
        return nullptr;
    case 'v': {
        // The reverse of the usual place rule: this command needs the init callback, where the
        // others around it refuse it.
        if (!inInit) {
            reportCompileError("read_persistent_var() is not allowed in this callback type!");
            return nullptr;
        }
        // Whatever lies below the first user index counts as undeclared, so a name that resolves
        // to something other than a user variable gets the same message as an unknown one.
        if (findSymbol(name) < BScriptParser::VariableBase::kFirstUserIndex) {
            reportCompileError("variable \"%s\" was not declared", name);
            return nullptr;
        }
        MPrsStatement* statement = makeStatement(*this, kStatementReadPersistentVar);
        // The variable is carried as a text operand made from its name; `target` is not set for
        // this statement.
        statement->textOperand1 = keyNameLiteral(name);
        return statement;
    }
    case 'e':
        if (inInit) {
            reportCompileError("exit is not allowed in an init callback!");
            return nullptr;
        }
        return makeStatement(*this, kStatementExit);
    // Both waits share the rule and the operand layout; the code decides the message and the
    // opcode.
    case 'w':
    case 'W':
        if (inInit) {
            reportCompileError(code == 'w' ? "wait is not allowed in an init callback!"
                                           : "wait_ticks is not allowed in an init callback!");
            return nullptr;
        }
        return makeStatement(*this, code == 'w' ? kStatementWait : kStatementWaitTicks, {first, second});
    case 'T':
        if (inInit) {
            reportCompileError("stop_wait is not allowed in an init callback!");
            return nullptr;
        }
        return makeStatement(*this, kStatementStopWait, {first, second});
    // These need the note callback itself; being outside init is not enough, so a release callback
    // is refused as well.
    case 'N':
    case 'V':
        if (currentCallbackType != ScriptProcessor::kNoteCallback) {
            reportCompileError(code == 'N' ? "change_note is only allowed in an on note callback!"
                                           : "change_velo is only allowed in an on note callback!");
            return nullptr;
        }
        return makeStatement(*this, code == 'N' ? kStatementChangeNote : kStatementChangeVelocity, {first, second});
    case 'X':
        if (inInit) {
            reportCompileError("note_off is not allowed in an init callback!");
            return nullptr;
        }
        return makeStatement(*this, kStatementNoteOff, {first, second});
    // The event marks, and the kill priority below, have no place rule and are built in whatever
    // callback is being compiled.
    case 'S':
    case 'D':
        return makeStatement(*this, code == 'S' ? kStatementSetEventMark : kStatementDeleteEventMark, {first, second});
    case 'k':
        return makeStatement(*this, kStatementKillPriority, {first, second});
    case '@':
    case '~':
    case '-': {
        // Two callback types are accepted here, note and release. One test serves the three
        // commands, and the code then selects the message or the opcode.
        if (currentCallbackType != ScriptProcessor::kNoteCallback
            && currentCallbackType != ScriptProcessor::kReleaseCallback) {
            reportCompileError(code == '@'   ? "allow_group is not allowed in this callback type!"
                               : code == '~' ? "disallow_group is not allowed in this callback type!"
                                             : "ignore_event is not allowed in this callback type!");
            return nullptr;
        }
        const uint32_t kind = code == '@' ? kStatementAllowGroup
                              : code == '~' ? kStatementDisallowGroup
                                            : kStatementIgnoreEvent;
        return makeStatement(*this, kind, {first, second});
    }
    case '\\':
        if (currentCallbackType != ScriptProcessor::kNoteCallback) {
            reportCompileError("dont_use_machine_mode is not allowed in this callback type!");
            return nullptr;
        }
        return makeStatement(*this, kStatementNoMachineMode, {first, second});
    case '\'':
        return makeStatement(*this, kStatementNeverTerminate, {first, second});
    case '_':
        return makeStatement(*this, kStatementResetReleaseTrigger, {first, second});
    case 'y':
        // The sign of `address` tells the script kind: negative is a multi script, zero or above
        // an instrument script. The engine parameter builders below rely on the same convention.
        if (address < 0) {
            reportCompileError("cc_delivery_request() is only allowed in an instrument script!");
            return nullptr;
        }
        return makeStatement(*this, kStatementControllerDelivery, {first, second});
    case ';':
        // The callback is tested before the script kind, so a multi script that uses the command
        // in a wrong callback hears about the callback first.
        if (currentCallbackType != ScriptProcessor::kControllerCallback
            && currentCallbackType != ScriptProcessor::kPolyAtCallback) {
            reportCompileError("ignore_controller is not allowed in this callback type!");
            return nullptr;
        }
        if (address < 0) {
            reportCompileError("ignore_controller is not allowed in a multi script!");
            return nullptr;
        }
        // Built without operands; `first` and `second` are not looked at for this code, nor for
        // ignore_midi below.
        return makeStatement(*this, kStatementIgnoreController);
    case 'm':
        if (currentCallbackType != ScriptProcessor::kMidiInCallback) {
            reportCompileError("ignore_midi is not allowed in this callback type!");
            return nullptr;
        }
        return makeStatement(*this, kStatementIgnoreMidi);
    case 'O':
    case 'E': {
        // Sorting is allowed in init and reading event ids is not, which is why the test names the
        // code although both share the target handling that follows.
        if (code == 'E' && inInit) {
            reportCompileError("get_event_ids() is not allowed in the init callback!");
            return nullptr;
        }
        const int32_t target = assignableVariable(name);
        if (target < 0)
            return nullptr;
        MPrsStatement* statement =
            makeStatement(*this, code == 'O' ? kStatementSort : kStatementGetEventIds, {first, second});
        statement->target = target;
        return statement;
    }
    case 'q':
    case 'Q':
    case 'o':
        // The rules for these commands are left to makeUiCommand, which receives the first operand
        // and neither the name nor the second one.
        return makeUiCommand(code, first);
    case 'Z':
        if (address < 0) {
            reportCompileError("fs_navigate() is only allowed in an instrument script!");
            return nullptr;
        }
        // Besides the UI control callback this lets the pgs_changed callback through; the message
        // names the first of the two.
        if (currentCallbackType != kUiControlCallback && currentCallbackType != kPgsChangedCallback) {
            reportCompileError("fs_navigate() is only allowed in an UI control callback!");
            return nullptr;
        }
        return makeStatement(*this, kStatementFsNavigate, {first, second});
    default:
        // An unknown code yields null without a message, so the compilation is not marked as
        // failed by this call.
        return nullptr;
    }
}

// Changes the given note_off statement in place and returns the same node, so nothing is
// registered twice. Null passes through, which lets a caller wrap the result of makeCommand
// directly even when the place rule refused it.
MPrsStatement* ScriptProcessor::makeNoteOffWithoutCallback(MPrsStatement* noteOff) noexcept
{
    // The release callback of the ended note does not run.
    if (noteOff)
        noteOff->aux1 = 1;
    return noteOff;
}

// The kind comes from the caller and is checked against a fixed list; a kind outside it gives null
// without a message. No place rule applies. Commands with fewer arguments pass null for the
// trailing ones, which makeStatement drops.
MPrsStatement* ScriptProcessor::makeEventStatement(uint32_t kind, MPrsExpression* first, MPrsExpression* second,
                                                   MPrsExpression* third, MPrsExpression* fourth)
{
    switch (kind) {
    case kStatementFadeIn:
    case kStatementFadeOut:
    case kStatementSetEventPar:
    case kStatementSetEventParArray:
    case kStatementGetEventPar:
    case kStatementGetEventParArray:
        return makeStatement(*this, kind, {first, second, third, fourth});
    default:
        return nullptr;
    }
}

// The codes are local to this method: 'v' is a volume change here but read_persistent_var in
// makeCommand. An unknown code returns before the place rule is tested and so reports nothing.
MPrsStatement* ScriptProcessor::makeEventChange(char code, MPrsExpression* event, MPrsExpression* value,
                                                MPrsExpression* relative)
{
    uint32_t kind = 0;
    switch (code) {
    case 't':
        kind = kStatementChangeTune;
        break;
    case 'v':
        kind = kStatementChangeVolume;
        break;
    case 'p':
        kind = kStatementChangePan;
        break;
    default:
        return nullptr;
    }
    // One message covers the three commands and both reasons, the init callback and a multi
    // script.
    if (currentCallbackType == ScriptProcessor::kInitCallback || address < 0) {
        reportCompileError("change_tune / change_volume / change_pan is not allowed in this callback type!");
        return nullptr;
    }
    return makeStatement(*this, kind, {event, value, relative});
}

// Builds the statement without testing where it stands; acceptPlayNote applies the place rule
// afterwards, so a play_note has to pass through both.
MPrsStatement* ScriptProcessor::makePlayNote(MPrsExpression* note, MPrsExpression* velocity,
                                             MPrsExpression* offset, MPrsExpression* duration)
{
    return makeStatement(*this, kStatementPlayNote, {note, velocity, offset, duration});
}

// Second step of play_note: lets the statement through in an instrument script outside init and
// returns null otherwise. A null statement stays null and adds no message.
MPrsStatement* ScriptProcessor::acceptPlayNote(MPrsStatement* statement)
{
    if (!statement)
        return nullptr;
    registerNode(statement);
    if (currentCallbackType == ScriptProcessor::kInitCallback || address < 0) {
        // The statement stays registered and goes with the failed program.
        reportCompileError("play_note is not allowed in this callback type!");
        return nullptr;
    }
    return statement;
}

// No rule is tested at compile time, because the control id is an expression whose value is known
// when the statement runs. The operand order is the one
// ScriptControlTables::runControlParStatement reads: id, parameter, then value and element, or the
// element alone for an array read.
MPrsStatement* ScriptProcessor::makeControlPar(uint32_t kind, MPrsExpression* first, MPrsExpression* second,
                                               MPrsExpression* third, MPrsExpression* fourth)
{
    return makeStatement(*this, kind, {first, second, third, fourth});
}

MPrsStatement* ScriptProcessor::makeSetEnginePar(MPrsExpression* parameter, MPrsExpression* value,
                                                 MPrsExpression* group, MPrsExpression* slot,
                                                 MPrsExpression* generic)
{
    if (address < 0) {
        reportCompileError("set_engine_par() may only be called from a instrument script!");
        return nullptr;
    }
    return makeStatement(*this, kStatementSetEnginePar, {parameter, value, group, slot, generic});
}

MPrsStatement* ScriptProcessor::makeGetEnginePar(MPrsExpression* parameter, MPrsExpression* group,
                                                 MPrsExpression* slot, MPrsExpression* generic)
{
    if (address < 0) {
        reportCompileError("get_engine_par() may only be called from a instrument script!");
        return nullptr;
    }
    return makeStatement(*this, kStatementGetEnginePar, {parameter, group, slot, generic});
}

// The script kind test is reversed against the two builders above: a multi script is required.
// `kind` becomes the opcode unchecked, and a kind other than the set one is reported under the get
// name.
MPrsStatement* ScriptProcessor::makeEngineParMulti(uint32_t kind, MPrsExpression* parameter, MPrsExpression* second,
                                                   MPrsExpression* third, MPrsExpression* fourth,
                                                   MPrsExpression* fifth)
{
    if (address >= 0) {
        reportCompileError(kind == kStatementSetEngineParMulti
                               ? "set_engine_par_m() may only be called from a multi script!"
                               : "get_engine_par_m() may only be called from a multi script!");
        return nullptr;
    }
    return makeStatement(*this, kind, {parameter, second, third, fourth, fifth});
}

// Allowed in every callback and script kind. The text goes into `textOperand1` and leaves the
// expression slots empty.
MPrsStatement* ScriptProcessor::makeMessage(MPrsStringExpr* text)
{
    MPrsStatement* statement = makeStatement(*this, kStatementMessage);
    statement->textOperand1 = text;
    return statement;
}

MPrsStatement* ScriptProcessor::makeScriptTitle(MPrsStringExpr* text)
{
    if (currentCallbackType != ScriptProcessor::kInitCallback) {
        reportCompileError("set_script_title() is only allowed in the init callback!");
        return nullptr;
    }
    MPrsStatement* statement = makeStatement(*this, kStatementScriptTitle);
    statement->textOperand1 = text;
    return statement;
}

MPrsStatement* ScriptProcessor::makeControlParStr(MPrsExpression* control, MPrsExpression* parameter,
                                                  MPrsStringExpr* text, MPrsExpression* index)
{
    // `index` stands last, so when it is null the control and the parameter still occupy slots 0
    // and 1.
    MPrsStatement* statement = makeStatement(*this, kStatementSetControlParStr, {control, parameter, index});
    statement->textOperand1 = text;
    return statement;
}

// Unlike the other control commands this one takes the control by name and resolves it while
// compiling, so a wrong name fails the compilation instead of warning at run time.
MPrsStatement* ScriptProcessor::makeControlHelp(const char* name, MPrsStringExpr* text)
{
    if (currentCallbackType != ScriptProcessor::kInitCallback) {
        reportCompileError("set_control_help() may only be called inside an init callback!");
        return nullptr;
    }
    // Any control kind, the ones without records included.
    constexpr int32_t kFirstControlKind = 9;
    constexpr int32_t kLastControlKind = 23;
    const ResolvedName resolved = resolveName(name);
    // The null test must precede the kind tests, which read through the pointer. Both bounds are
    // inclusive: kinds 9 and 23 pass, 8 and 24 are refused.
    if (resolved.what != ResolvedName::kUser || !resolved.variable || resolved.variable->kind < kFirstControlKind
        || resolved.variable->kind > kLastControlKind) {
        reportCompileError("control \"%s\" was not declared or variable is no control", name);
        return nullptr;
    }
    MPrsStatement* statement = makeStatement(*this, kStatementSetControlHelp);
    statement->target = resolved.number;
    statement->textOperand1 = text;
    return statement;
}
