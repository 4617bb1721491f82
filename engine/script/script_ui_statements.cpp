// The build operations of the user-interface and instrument-view commands:
// the control a command names is checked here, once, so that the executor
// finds a control of the right kind behind every target it is given.

#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <initializer_list>
#include <memory>

namespace {

using BScriptParser::VariableKind;

// A user-interface statement of `kind` with its integer operands in source
// order, registered with the current line.
MPrsStatement* makeUiStatement(ScriptProcessor& processor, uint32_t kind,
                               std::initializer_list<MPrsExpression*> operands = {})
{
    // The smart pointer keeps the node until registerNode() has returned, so an exception on the
    // way frees it. After release() the caller holds a plain pointer, through which the build
    // methods below still fill target, textOperand1 or aux1.
    auto statement = std::make_unique<MPrsStatement>();
    statement->kind = kind;
    // Operands are packed from slot 0: a null one takes no slot, and operands beyond kOperandSlots
    // are dropped without a message. With {menu, item, null} slots 0 and 1 are filled and slot 2
    // stays as constructed. The executor reads fixed slot numbers, so an absent operand has to
    // come last in the list; a null ahead of a real operand would move that one down a slot.
    int32_t slot = 0;
    for (MPrsExpression* operand : operands)
        if (operand && slot < MPrsStatement::kOperandSlots)
            statement->operands[slot++] = operand;
    processor.registerNode(statement.get());
    return statement.release();
}

bool isUiKind(int32_t kind, std::initializer_list<int32_t> kinds) noexcept
{
    for (int32_t k : kinds)
        if (k == kind)
            return true;
    return false;
}

} // namespace

// Resolves `name` and returns the number to store in a statement's target, or -1 once an error has
// been reported, so a caller just tests for a negative value and gives up. The number still
// includes VariableBase::kFirstUserIndex, which uiRecordOf() subtracts when the statement runs.
// `undeclaredMessage` serves names that resolve to no user variable; when it is null, `message`
// covers both that case and the wrong kind.
int32_t ScriptProcessor::uiControlTarget(const char* name, std::initializer_list<int32_t> kinds,
                                         const char* message, const char* undeclaredMessage)
{
    const ResolvedName resolved = resolveName(name);
    // This test has to come before the kind is read, because resolved.variable may be null here.
    if (resolved.what != ResolvedName::kUser || !resolved.variable) {
        reportCompileError(undeclaredMessage ? undeclaredMessage : message, name);
        return -1;
    }
    const int32_t kind = int32_t(resolved.variable->kind);
    // An empty list accepts the whole range of variable kinds 9 to 23, both ends included, and a
    // filled list accepts just its own members. A new control kind numbered outside that range
    // would be refused by makeMoveControl(), which passes an empty list.
    const bool accepted = kinds.size() == 0 ? kind >= 9 && kind <= 23 : isUiKind(kind, kinds);
    if (!accepted) {
        reportCompileError(message, name);
        return -1;
    }
    return resolved.number;
}

// Builds the panel commands that take one integer, chosen by a one-letter code. A null return has
// two meanings: a refused command has reported its error, while an unknown code returns null with
// no message. The value of the argument is not looked at here; the executor brings it into range
// when the statement runs.
MPrsStatement* ScriptProcessor::makeUiCommand(char code, MPrsExpression* argument)
{
    const bool inInit = currentCallbackType == kInitCallback;
    switch (code) {
    case 'q':
        if (!inInit) {
            reportCompileError("set_ui_height() is only allowed in the init callback!");
            return nullptr;
        }
        return makeUiStatement(*this, kStatementSetUiHeight, {argument});
    case 'Q':
        if (!inInit) {
            reportCompileError("set_ui_height_px() is only allowed in the init callback!");
            return nullptr;
        }
        return makeUiStatement(*this, kStatementSetUiHeightPixels, {argument});
    case 'o':
        // A negative address means that the script does not belong to an instrument. The executor
        // uses the same number to pick the program in the rack, so instrument commands are refused
        // here before a statement exists.
        if (address < 0) {
            reportCompileError("set_skin_offset() is only allowed in an instrument script!");
            return nullptr;
        }
        return makeUiStatement(*this, kStatementSetSkinOffset, {argument});
    default:
        return nullptr;
    }
}

// Builds the instrument commands with one integer operand. The codes are private to this method:
// 'y' reads a key's type here but sets it in makeKeyStatement(), and 'c' differs in the same way
// for the colour.
MPrsStatement* ScriptProcessor::makeKeyboardSetting(char code, MPrsExpression* argument)
{
    const bool inInit = currentCallbackType == kInitCallback;
    switch (code) {
    case 'w':
        // The callback is tested before the address, so a script that breaks both rules gets one
        // error, the one about the init callback.
        if (!inInit) {
            reportCompileError("set_ui_width_px() is only allowed in the instrument init callback!");
            return nullptr;
        }
        if (address < 0) {
            reportCompileError("set_ui_width_px() is not allowed in the Multiscript!");
            return nullptr;
        }
        return makeUiStatement(*this, kStatementSetUiWidthPixels, {argument});
    case 'd':
        if (!inInit || address < 0) {
            reportCompileError("set_snapshot_type() is not allowed here!");
            return nullptr;
        }
        return makeUiStatement(*this, kStatementSetSnapshotType, {argument});
    case 'a':
    case 'b':
    case 'c':
    case 't':
    case 'y': {
        struct Row {
            char code;
            uint32_t kind;
            const char* refusal;
        };
        // These five commands differ just in statement kind and error text, so they share one
        // check on the address. A code needs both a case label above and a row here: a label
        // without a row ends in the null return after the loop, with no error reported.
        static constexpr Row kRows[] = {
            {'a', kStatementSetKeyPressedSupport, "set_key_pressed_support() is not allowed in the Multiscript!"},
            {'b', kStatementRemoveKeyRange, "remove_keyrange() is not allowed in the Multiscript!"},
            {'c', kStatementGetKeyColor, "get_key_color() is not allowed in the Multiscript!"},
            {'t', kStatementGetKeyTriggerState, "get_key_triggerstate() is not allowed in the Multiscript!"},
            {'y', kStatementGetKeyType, "get_key_type() is not allowed in the Multiscript!"},
        };
        for (const Row& row : kRows) {
            if (row.code != code)
                continue;
            if (address < 0) {
                reportCompileError(row.refusal);
                return nullptr;
            }
            return makeUiStatement(*this, row.kind, {argument});
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

// Sets the type ('y') or the colour ('c') of a key. The first test lets no other code through, so
// the conditionals below can treat anything that is not 'y' as 'c'. Key and value may be computed
// at run time, and the executor checks them against 0 to 127 and the limits of the type or colour.
MPrsStatement* ScriptProcessor::makeKeyStatement(char code, MPrsExpression* key, MPrsExpression* value)
{
    if (code != 'y' && code != 'c')
        return nullptr;
    if (address < 0) {
        reportCompileError(code == 'y' ? "set_key_type() is not allowed in the Multiscript!"
                                       : "set_key_color() is not allowed in the Multiscript!");
        return nullptr;
    }
    return makeUiStatement(*this, code == 'y' ? kStatementSetKeyType : kStatementSetKeyColor, {key, value});
}

MPrsStatement* ScriptProcessor::makeKeyPressed(MPrsExpression* key, MPrsExpression* state)
{
    if (address < 0) {
        reportCompileError("set_key_pressed() is not allowed in the Multiscript!");
        return nullptr;
    }
    return makeUiStatement(*this, kStatementSetKeyPressed, {key, state});
}

MPrsStatement* ScriptProcessor::makeKeyName(MPrsExpression* key, MPrsStringExpr* text)
{
    if (address < 0) {
        reportCompileError("set_key_name() is not allowed in the Multiscript!");
        return nullptr;
    }
    // The key goes into operand slot 0, while the name travels in textOperand1. The text is an
    // expression, evaluated when the statement runs, so its length is limited there and not here.
    MPrsStatement* statement = makeUiStatement(*this, kStatementSetKeyName, {key});
    statement->textOperand1 = text;
    return statement;
}

// `low` fills slot 0 and `high` slot 1, and the executor reads them in that order. Both are tested
// against the 128 keys at run time, since either may be computed by the script.
MPrsStatement* ScriptProcessor::makeKeyRange(MPrsExpression* low, MPrsExpression* high, MPrsStringExpr* name)
{
    if (address < 0) {
        reportCompileError("set_keyrange() is not allowed in the Multiscript!");
        return nullptr;
    }
    MPrsStatement* statement = makeUiStatement(*this, kStatementSetKeyRange, {low, high});
    statement->textOperand1 = name;
    return statement;
}

// The slots are strip, parameter, value. The executor refuses a strip above 1 or a parameter above
// 6 and hands the value to the engine as it is.
MPrsStatement* ScriptProcessor::makeTouchstripPar(MPrsExpression* strip, MPrsExpression* parameter,
                                                  MPrsExpression* value)
{
    if (address < 0) {
        reportCompileError("set_touchstrip_par() is not allowed in the Multiscript!");
        return nullptr;
    }
    return makeUiStatement(*this, kStatementSetTouchstripPar, {strip, parameter, value});
}

MPrsStatement* ScriptProcessor::makeUiColor(MPrsExpression* colour)
{
    if (address < 0) {
        reportCompileError("set_ui_color() is only allowed in an instrument script!");
        if (colour)
            consume(colour);
        return nullptr;
    }
    // A missing argument is a warning and not an error, unlike the address check above, and still
    // yields no statement.
    if (!colour) {
        compileWarning("set_ui_color() has an invalid argument");
        return nullptr;
    }
    // A constant colour is checked while compiling; one computed at run
    // time is checked where it runs.
    if (colour->kind == 1 && (uint32_t(colour->value) & 0xFF000000u) != 0)
        compileWarning("set_ui_color() invalid color value");
    MPrsStatement* statement = makeUiStatement(*this, kStatementSetUiColor, {colour});
    // aux1 tells the executor that the value was a constant and has been checked, so the same
    // colour is not warned about again on each run. A constant such as 0x01FF0000 is warned about
    // here but still builds a statement; at run time its top byte is replaced and 0xFFFF0000 is
    // stored.
    statement->aux1 = colour->kind == 1 ? 1 : 0;
    return statement;
}

// Both ways of moving a control share this build step, and the executor tells grid cells from
// pixels by `kind`. Any other kind returns null before the name is looked up, so no error is
// reported for it.
MPrsStatement* ScriptProcessor::makeMoveControl(uint32_t kind, const char* name, MPrsExpression* x,
                                                MPrsExpression* y)
{
    if (kind != kStatementMoveControl && kind != kStatementMoveControlPixels)
        return nullptr;
    const int32_t target = uiControlTarget(name, {}, "control \"%s\" was not declared or variable is no control");
    if (target < 0)
        return nullptr;
    MPrsStatement* statement = makeUiStatement(*this, kind, {x, y});
    statement->target = target;
    return statement;
}

// Builds the replacing and the appending form of a control's text. A nonzero `appendLine` accepts
// labels alone, since the executor appends lines just to a label; zero accepts buttons, knobs,
// value edits, switches and labels.
MPrsStatement* ScriptProcessor::makeControlText(int32_t appendLine, const char* name, MPrsStringExpr* text)
{
    using namespace BScriptParser;
    const int32_t target =
        appendLine ? uiControlTarget(name, {kVariableLabel},
                                     "control \"%s\" was not declared or variable is no apropriate control")
                   : uiControlTarget(name,
                                     {kVariableButton, kVariableKnob, kVariableValueEdit, kVariableSwitch,
                                      kVariableLabel},
                                     "control \"%s\" was not declared or variable is no apropriate control");
    if (target < 0)
        return nullptr;
    // The statement has no integer operands, so the list is left to its empty default. The control
    // goes into target and the text into textOperand1.
    MPrsStatement* statement = makeUiStatement(*this, appendLine ? kStatementAddTextLine : kStatementSetText);
    statement->target = target;
    statement->textOperand1 = text;
    return statement;
}

MPrsStatement* ScriptProcessor::makeKnobLabel(const char* name, MPrsStringExpr* text)
{
    const int32_t target = uiControlTarget(name, {BScriptParser::kVariableKnob},
                                           "control \"%s\" was not declared or variable is no knob control");
    if (target < 0)
        return nullptr;
    MPrsStatement* statement = makeUiStatement(*this, kStatementSetKnobLabel);
    statement->target = target;
    statement->textOperand1 = text;
    return statement;
}

// Only the control is checked here. The unit is an expression, which the executor tests against 0
// to 6 and replaces by 0 when it lies outside.
MPrsStatement* ScriptProcessor::makeKnobUnit(const char* name, MPrsExpression* unit)
{
    const int32_t target = uiControlTarget(name, {BScriptParser::kVariableKnob},
                                           "control \"%s\" was not declared or variable is no knob control");
    if (target < 0)
        return nullptr;
    MPrsStatement* statement = makeUiStatement(*this, kStatementSetKnobUnit, {unit});
    statement->target = target;
    return statement;
}

// Knobs and sliders both have a default value. An undeclared name gets its own error text, which
// is why this call passes a fourth argument. The value is limited at run time to the control's own
// minimum and maximum.
MPrsStatement* ScriptProcessor::makeKnobDefault(const char* name, MPrsExpression* value)
{
    const int32_t target =
        uiControlTarget(name, {BScriptParser::kVariableKnob, BScriptParser::kVariableSlider},
                        "control \"%s\" was not declared or variable is no knob or slider control",
                        "control \"%s\" was not declared or variable is no knob control");
    if (target < 0)
        return nullptr;
    MPrsStatement* statement = makeUiStatement(*this, kStatementSetKnobDefault, {value});
    statement->target = target;
    return statement;
}

// The callback is tested before the name is resolved, so a call outside init reports one error
// whatever the name is. Running in init matters because the executor adds an entry to the menu,
// which may take memory.
MPrsStatement* ScriptProcessor::makeAddMenuItem(const char* name, MPrsStringExpr* text, MPrsExpression* value)
{
    if (currentCallbackType != kInitCallback) {
        reportCompileError("add_menu_item() may only be called inside an init callback!");
        return nullptr;
    }
    const int32_t target = uiControlTarget(name, {BScriptParser::kVariableMenu},
                                           "control \"%s\" was not declared or variable is no menu control");
    if (target < 0)
        return nullptr;
    MPrsStatement* statement = makeUiStatement(*this, kStatementAddMenuItem, {value});
    statement->target = target;
    statement->textOperand1 = text;
    return statement;
}

// The menu is given by an id expression and not by a name, so nothing about the control can be
// checked while compiling; menuById() does that when the statement runs. Mode 0 changes the value,
// 1 the visibility and 2 the text. The executor reads `value` in modes 0 and 1 and `text` in mode
// 2.
MPrsStatement* ScriptProcessor::makeMenuItemChange(MPrsExpression* menu, MPrsExpression* item,
                                                   MPrsExpression* value, MPrsStringExpr* text, int32_t mode)
{
    static constexpr uint32_t kKinds[] = {kStatementSetMenuItemValue, kStatementSetMenuItemVisibility,
                                          kStatementSetMenuItemText};
    // The mode indexes kKinds, so this range must follow the length of that array.
    if (mode < 0 || mode > 2)
        return nullptr;
    MPrsStatement* statement = makeUiStatement(*this, kKinds[mode], {menu, item, value});
    statement->textOperand1 = text;
    return statement;
}

// Uses the same numbers as the first two modes of makeMenuItemChange(): 0 for the value, 1 for the
// visibility. The answer comes back through the executor's result pointer.
MPrsStatement* ScriptProcessor::makeMenuItemQuery(MPrsExpression* menu, MPrsExpression* item, int32_t mode)
{
    if (mode != 0 && mode != 1)
        return nullptr;
    return makeUiStatement(*this, mode == 0 ? kStatementGetMenuItemValue : kStatementGetMenuItemVisibility,
                           {menu, item});
}

MPrsStatement* ScriptProcessor::makeTableStepsShown(const char* name, MPrsExpression* steps)
{
    const int32_t target = uiControlTarget(name, {BScriptParser::kVariableTable},
                                           "control \"%s\" was not declared or variable is no table control");
    if (target < 0)
        return nullptr;
    MPrsStatement* statement = makeUiStatement(*this, kStatementSetTableStepsShown, {steps});
    statement->target = target;
    return statement;
}

MPrsStatement* ScriptProcessor::makeHidePart(const char* name, MPrsExpression* parts)
{
    // The name has to resolve to a user variable, but its kind is not tested here as
    // uiControlTarget() would do. The executor looks for a control record behind the target and
    // does nothing when there is none or when it is a text edit.
    const ResolvedName resolved = resolveName(name);
    if (resolved.what != ResolvedName::kUser || !resolved.variable) {
        reportCompileError("control \"%s\" was not declared or variable is no control", name);
        return nullptr;
    }
    MPrsStatement* statement = makeUiStatement(*this, kStatementHidePart, {parts});
    statement->target = resolved.number;
    return statement;
}

// Three statements share this method and use the operands differently: attaching a zone reads zone
// and flags, setting a property reads property, index and value, and getting one reads property
// and index. The two-operand forms leave slot 2 unread.
MPrsStatement* ScriptProcessor::makeWaveformStatement(uint32_t kind, const char* name, MPrsExpression* first,
                                                      MPrsExpression* second, MPrsExpression* third)
{
    if (kind != kStatementAttachZone && kind != kStatementSetWaveformProperty
        && kind != kStatementGetWaveformProperty)
        return nullptr;
    const int32_t target = uiControlTarget(name, {BScriptParser::kVariableWaveform},
                                           "control \"%s\" was not declared or variable is no waveform control",
                                           "control \"%s\" was not declared or variable is no control");
    if (target < 0)
        return nullptr;
    MPrsStatement* statement = makeUiStatement(*this, kind, {first, second, third});
    statement->target = target;
    return statement;
}

// The meter is named by an id expression, so its kind is checked when the statement runs and
// target is not set. The order of the list is the order the executor reads: id in slot 0, channel
// in slot 3 and generic in slot 4.
MPrsStatement* ScriptProcessor::makeAttachLevelMeter(MPrsExpression* id, MPrsExpression* first,
                                                     MPrsExpression* second, MPrsExpression* channel,
                                                     MPrsExpression* generic)
{
    return makeUiStatement(*this, kStatementAttachLevelMeter, {id, first, second, channel, generic});
}

// The init restriction is one the executor counts on, since storing a name may grow the program's
// list and take memory. The index is checked there against 0 to 63.
MPrsStatement* ScriptProcessor::makeGroupDynParName(MPrsExpression* index, MPrsStringExpr* text)
{
    if (currentCallbackType != kInitCallback) {
        reportCompileError("set_group_dyn_par_name() may only be called inside an init callback!");
        return nullptr;
    }
    MPrsStatement* statement = makeUiStatement(*this, kStatementSetGroupDynParName, {index});
    statement->textOperand1 = text;
    return statement;
}
