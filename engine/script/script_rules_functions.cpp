// The compile-time rules of the arrays, identities and built-in functions
// that stand inside expressions, and of text expressions. None of the
// functions is folded; the array sizes of num_elements are.

#include "engine/script/script_builtin_variables.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_rules_nodes.h"
#include "engine/script/script_variable.h"

#include <cstring>

using namespace BScriptParser;
using namespace ScriptBuiltIn;
using ScriptNodes::fresh;
using ScriptNodes::isNoteOrRelease;

// --- Arrays and identities --------------------------------------------------------------

int32_t ScriptProcessor::tableSize(const VariableBase* table) const noexcept
{
    // Size 0 stands for every failure here: no controls, no variable, or a row out of range.
    // Nothing is reported, so num_elements() on such a table compiles to the constant 0.
    if (!controls || !table)
        return 0;
    // The cast is unchecked and relies on the caller having seen kVariableTable first, as
    // makeNumElements() does. For a table, the value is its row in the control list, not script
    // data.
    const int32_t row = static_cast<const Variable*>(table)->value;
    // Rows count from 0, so with 3 tables the rows 0 to 2 pass and row 3 is refused, as is a
    // negative one.
    if (row < 0 || row >= controls->count(kScriptControlTable))
        return 0;
    return controls->elementCount(kScriptControlTable, row);
}

// Works in two ways: three built-ins become a node that keeps the question open, while any other
// array is folded to an integer constant. Each error path reports and then returns the constant 0
// instead of null, so the enclosing expression still gets an operand.
MPrsExpression* ScriptProcessor::makeNumElements(const char* name)
{
    const ResolvedName found = resolveName(name);
    if (found.what == ResolvedName::kBuiltIn) {
        // The case order matters, because each of the first two cases checks its own callback rule
        // and then falls through to the shared node below.
        switch (found.number) {
        case kGroupsAffected:
            if (!isNoteOrRelease(currentCallbackType)) {
                reportCompileError("%GROUPS_AFFECTED may only be used within an on note / on release callback!");
                return makeIntConstant(0);
            }
            markAffectedGroupsUsed();
            [[fallthrough]];
        case kSlotsAffected:
            // %GROUPS_AFFECTED falls into this case too, so the number is tested again. Without
            // that test, a valid use in callback type 1 or 2 would be refused here with the
            // message about slots.
            if (found.number == kSlotsAffected && currentCallbackType != 9) {
                reportCompileError("%SLOTS_AFFECTED may only be used within an on midi_in callback!");
                return makeIntConstant(0);
            }
            [[fallthrough]];
        case kGroupsSelected: {
            // The node stores the built-in's number, which is all that tells the three apart once
            // they share kind 53.
            auto* node = fresh<MPrsExpression>(53);
            node->value = found.number;
            return registered(node);
        }
        default:
            break;
        }
        // A negative size marks a built-in that is no array. Zero is not treated as an error and
        // would be folded like any other size.
        const int32_t size = fixedArraySize(found.number);
        if (size < 0) {
            reportCompileError("variable \"%s\" is no array type!", name);
            return makeIntConstant(0);
        }
        return makeIntConstant(size);
    }
    if (found.what != ResolvedName::kUser) {
        reportCompileError("variable \"%s\" was not declared", name);
        return makeIntConstant(0);
    }
    const VariableBase* variable = found.variable;
    // A user result without a variable gets kind -1, so the null pointer is not dereferenced and
    // the name is reported as no array.
    switch (variable ? variable->kind : -1) {
    case kVariableIntArray:
        return makeIntConstant(int32_t(static_cast<const VariableArray*>(variable)->cells.size()));
    case kVariableRealArray:
        return makeIntConstant(int32_t(static_cast<const VariableRealArray*>(variable)->cells.size()));
    case kVariableStringArray:
        return makeIntConstant(int32_t(static_cast<const VariableStringArray*>(variable)->cells.size()));
    case kVariableTable:
        return makeIntConstant(tableSize(variable));
    default:
        reportCompileError("variable \"%s\" is no array", name);
        return makeIntConstant(0);
    }
}

// The message pointer doubles as the failure flag: each refusal sets it, and the single exit below
// tests it. A new refusal must set it as well, or a search node is built in spite of the reported
// error.
MPrsExpression* ScriptProcessor::makeSearch(const char* name, MPrsExpression* value)
{
    const ResolvedName found = resolveName(name);
    const char* message = nullptr;
    if (found.what == ResolvedName::kBuiltIn) {
        switch (found.number) {
        case kEventPar:
            // Types 1 and 2 are the note and release callbacks; the test compares the callback
            // being compiled now, so the same name can pass in one callback and fail in another.
            if (!isNoteOrRelease(currentCallbackType))
                message = "%EVENT_PAR may only be used within an on note / on release callback!";
            break;
        case kGroupsAffected:
            if (!isNoteOrRelease(currentCallbackType))
                message = "%GROUPS_AFFECTED may only be used within an on note / on release callback!";
            else
                markAffectedGroupsUsed();
            break;
        case kSlotsAffected:
            if (currentCallbackType != 9)
                message = "%SLOTS_AFFECTED may only be used within an on midi_in callback!";
            break;
        // These five are searchable from any callback. A built-in not listed in this switch is
        // refused, including %GROUPS_SELECTED, which num_elements() accepts.
        case kCC:
        case kCCTouched:
        case kKeyDown:
        case kNoteDuration:
        case kPolyAt:
            break;
        default:
            message = "search() not allowed on this variable!";
            break;
        }
        if (message)
            reportCompileError(message);
    } else if (found.what != ResolvedName::kUser) {
        // This text still holds its %s and is reported here with the name; the test further down
        // looks only at whether the pointer is set.
        message = "variable \"%s\" was not declared";
        reportCompileError(message, name);
    } else {
        const int32_t kind = found.variable ? found.variable->kind : -1;
        // String arrays are refused here although num_elements() takes them.
        if (kind != kVariableIntArray && kind != kVariableRealArray && kind != kVariableTable) {
            message = "variable \"%s\" is no array";
            reportCompileError(message, name);
        }
    }
    // The value expression was built before this call and gets no parent on this path, so it is
    // handed to consume() before the constant 0 takes the place of the search.
    if (message) {
        consume(value);
        return makeIntConstant(0);
    }
    auto* node = fresh<MPrsExpression>(51);
    node->value = found.number;
    node->operand1 = value;
    return registered(node);
}

// Yields the variable's number as a constant, not its content. Built-in names are refused along
// with unknown ones, and failure gives null here, unlike the constant 0 of the array functions.
MPrsExpression* ScriptProcessor::makeVariableId(const char* name)
{
    const ResolvedName found = resolveName(name);
    if (found.what != ResolvedName::kUser) {
        reportCompileError("\"%s\" was not declared or is not allowed here.", name);
        return nullptr;
    }
    return makeIntConstant(found.number);
}

MPrsExpression* ScriptProcessor::makeStatementValue(MPrsStatement* statement)
{
    // Wraps a statement so that it can stand where an integer expression is expected. The operand
    // is set before registered(), which deletes the node and rethrows if registration fails.
    auto* node = fresh<MPrsExpression>(50);
    node->statementOperand = statement;
    return registered(node);
}

// --- Built-in functions inside expressions -----------------------------------------------

MPrsExpression* ScriptProcessor::makeKeyRangeQuery(char code, MPrsExpression* operand)
{
    // The code selects the node kind and its refusal text together, so one address test can serve
    // all three functions. An unknown code returns null without a message.
    int32_t kind = -1;
    const char* message = nullptr;
    switch (code) {
    case 'a':
        kind = 76;
        message = "get_voice_limit() is not allowed in the Multiscript!";
        break;
    case 'e':
        kind = 74;
        message = "get_keyrange_min_note() is not allowed in the Multiscript!";
        break;
    case 'f':
        kind = 75;
        message = "get_keyrange_max_note() is not allowed in the Multiscript!";
        break;
    default:
        return nullptr;
    }
    // A negative address means the Multiscript. With code 'e' and address -1 the refusal for
    // get_keyrange_min_note() is reported; with address 0 a node of kind 74 results.
    if (address < 0) {
        reportCompileError(message);
        return nullptr;
    }
    return unaryNode(kind, operand);
}

// Despite the name it carries up to two operands: makeSliceQuery() passes both, while the other
// callers leave the second to its default.
MPrsExpression* ScriptProcessor::unaryNode(int32_t kind, MPrsExpression* operand, MPrsExpression* second)
{
    auto* node = fresh<MPrsExpression>(kind);
    node->operand1 = operand;
    node->operand2 = second;
    return registered(node);
}

MPrsExpression* ScriptProcessor::makeFindGroup(MPrsStringExpr* name)
{
    auto* node = fresh<MPrsExpression>(65);
    node->textOperand = name;
    return registered(node);
}

MPrsExpression* ScriptProcessor::makeFindModOrTarget(MPrsExpression* group, MPrsExpression* modulator,
                                                     MPrsStringExpr* name)
{
    // The integer operands and the text operand live in separate fields, so the name does not take
    // up an operand position.
    auto* node = fresh<MPrsExpression>(66);
    node->operand1 = group;
    node->operand2 = modulator;
    node->textOperand = name;
    return registered(node);
}

MPrsExpression* ScriptProcessor::makeRealToInt(char code, MPrsRealExpr* operand)
{
    if (code != 'a')
        return nullptr;
    // An integer node over a real operand; makeIntToReal() is the mirror image. The result type
    // decides the node class, and the operand goes into the field for the other type.
    auto* node = fresh<MPrsExpression>(71);
    node->realOperand1 = operand;
    return registered(node);
}

MPrsRealExpr* ScriptProcessor::makeIntToReal(char code, MPrsExpression* operand)
{
    if (code != 'a')
        return nullptr;
    auto* node = fresh<MPrsRealExpr>(34);
    node->intOperand = operand;
    return registered(node);
}

MPrsExpression* ScriptProcessor::makeIndexConversion(char code, MPrsExpression* operand)
{
    // Codes 'm' and 't' convert in any script, whereas 'g' and 's' need a negative address, the
    // reverse of the rule in makeKeyRangeQuery().
    switch (code) {
    case 'm':
        return unaryNode(69, operand);
    case 't':
        return unaryNode(70, operand);
    case 'g':
    case 's':
        // Each conversion names itself when it is refused.
        if (address >= 0) {
            reportCompileError(code == 'g' ? "guiidx_to_slotidx() may only be used in a multi script!"
                                           : "slotidx_to_guiidx() may only be used in a multi script!");
            return nullptr;
        }
        // Only 'g' and 's' get this far, so testing for 'g' is enough: 'g' gives 73 and 's' gives
        // 72.
        return unaryNode(code == 'g' ? 73 : 72, operand);
    default:
        return nullptr;
    }
}

MPrsExpression* ScriptProcessor::makeSliceQuery(char code, MPrsExpression* first, MPrsExpression* second)
{
    int32_t kind = -1;
    // The kinds do not follow one run: 'z' maps to 67 while its neighbours lie between 54 and 64,
    // so a kind cannot be computed from its position. Both operands are passed on whatever the
    // code.
    switch (code) {
    case 'n': kind = 54; break;
    case 'z': kind = 67; break;
    case '0': kind = 55; break;
    case 'l': kind = 56; break;
    case 's': kind = 57; break;
    case 'e': kind = 58; break;
    case 'c': kind = 59; break;
    case '1': kind = 60; break;
    case 'm': kind = 61; break;
    case 't': kind = 62; break;
    case 'f': kind = 63; break;
    case 'd': kind = 64; break;
    default: return nullptr;
    }
    return unaryNode(kind, first, second);
}

MPrsExpression* ScriptProcessor::makeSampleLength(char code, MPrsExpression* zone)
{
    if (code != '0')
        return nullptr;
    return unaryNode(68, zone);
}

MPrsStringExpr* ScriptProcessor::stringNode(int32_t kind, MPrsExpression* a, MPrsExpression* b, MPrsExpression* c,
                                            MPrsExpression* d)
{
    // Serves text nodes whose operands are all integers. Nodes with a real or text operand are
    // filled in by hand in makeStringExpression().
    auto* node = fresh<MPrsStringExpr>(kind);
    node->intOperand1 = a;
    node->intOperand2 = b;
    node->intOperand3 = c;
    node->intOperand4 = d;
    return registered(node);
}

MPrsStringExpr* ScriptProcessor::makeEngineParDisplay(MPrsExpression* parameter, MPrsExpression* group,
                                                      MPrsExpression* slot, MPrsExpression* index)
{
    // Operand positions carry the meaning, so the order must stay: the slot is third here but
    // second in the multi variant below, which takes no group.
    return stringNode(10, parameter, group, slot, index);
}

MPrsStringExpr* ScriptProcessor::makeEngineParDisplayMulti(MPrsExpression* parameter, MPrsExpression* slot,
                                                           MPrsExpression* a, MPrsExpression* b)
{
    return stringNode(13, parameter, slot, a, b);
}

MPrsStringExpr* ScriptProcessor::makeMenuOrFileText(char code, MPrsExpression* control, MPrsExpression* second)
{
    // Code 'b' is settled first because it has no callback rule. An unknown code then leaves
    // silently, before the file selector test could report a message that does not apply to it.
    if (code == 'b')
        return stringNode(11, control, second);
    if (code != 'a')
        return nullptr;
    if (currentCallbackType != 6) {
        reportCompileError("fs_get_filename() should only be called in the ui_control - file selector callback!");
        return nullptr;
    }
    return stringNode(12, control, second);
}

MPrsStringExpr* ScriptProcessor::makeStringExpression(char code, const char* text, MPrsExpression* intOperand,
                                                      MPrsRealExpr* realOperand, MPrsStringExpr* left,
                                                      MPrsStringExpr* right)
{
    // Codes 's', 'R' and 'c' build and return their own nodes, since they need a literal, a real
    // operand or two text operands. The other six merely choose a kind and share the integer node
    // at the end; 'k', for example, gives kind 6 over intOperand.
    int32_t kind = -1;
    switch (code) {
    case 's': {
        auto* node = fresh<MPrsStringExpr>(1);
        node->setLiteral(text);
        return registered(node);
    }
    case 'R': {
        auto* node = fresh<MPrsStringExpr>(4);
        node->realOperand = realOperand;
        return registered(node);
    }
    case 'c': {
        auto* node = fresh<MPrsStringExpr>(15);
        node->textOperand1 = left;
        node->textOperand2 = right;
        return registered(node);
    }
    case 'e': kind = 3; break;
    case 'g': kind = 5; break;
    case 'k': kind = 6; break;
    case 'r': kind = 7; break;
    case 'O': kind = 8; break;
    case 'f': kind = 9; break;
    default: return nullptr;
    }
    return stringNode(kind, intOperand);
}


// --- Persistent-key reads ----------------------------------------------------------------

namespace {

// Key names compare on their first 63 characters; longer ones are refused
// while compiling.
bool keyNameTooLong(const char* name) noexcept
{
    // A name of 63 bytes passes and one of 64 is refused. The count is in bytes, so characters
    // encoded in several bytes use up the limit sooner. A null name counts as not too long.
    return name != nullptr && std::strlen(name) >= 64;
}

} // namespace

MPrsStringExpr* ScriptProcessor::keyNameLiteral(const char* name)
{
    // The key name becomes a registered node of its own, of the same kind 1 as a text literal in
    // an expression. It does not check the length, so callers do that first.
    auto* literal = fresh<MPrsStringExpr>(1);
    literal->setLiteral(name);
    return registered(literal);
}

MPrsExpression* ScriptProcessor::makeKeyExistsCondition(const char* name)
{
    // The length is tested before any node is made, so a refused name leaves nothing registered.
    if (keyNameTooLong(name)) {
        reportCompileError("pgs_key_exists(): key identifier too long!");
        return nullptr;
    }
    auto* node = fresh<MPrsExpression>(46);
    node->textOperand = keyNameLiteral(name);
    return registered(node);
}

MPrsExpression* ScriptProcessor::makeTextKeyExistsCondition(const char* name)
{
    if (keyNameTooLong(name)) {
        reportCompileError("pgs_str_key_exists(): key identifier too long!");
        return nullptr;
    }
    // Differs from the test above by kind 47 instead of 46, which is what separates text keys from
    // the others.
    auto* node = fresh<MPrsExpression>(47);
    node->textOperand = keyNameLiteral(name);
    return registered(node);
}

MPrsExpression* ScriptProcessor::makeKeyValueExpression(const char* name, MPrsExpression* index)
{
    if (keyNameTooLong(name)) {
        // The message names the existence test, as scripts have always seen it.
        reportCompileError("pgs_key_exists(): key identifier too long!");
        // Of the four key functions only this one receives an operand that is already built, so
        // only its refusal has something to hand to consume().
        consume(index);
        return nullptr;
    }
    auto* node = fresh<MPrsExpression>(52);
    node->textOperand = keyNameLiteral(name);
    node->operand1 = index;
    return registered(node);
}

MPrsStringExpr* ScriptProcessor::makeTextKeyValueExpression(const char* name)
{
    if (keyNameTooLong(name)) {
        reportCompileError("pgs_str_key_exists(): key identifier too long!");
        return nullptr;
    }
    // Reading a text key yields text, so the node is a string expression and the name goes into
    // its first text operand instead of the single textOperand of the integer nodes.
    auto* node = fresh<MPrsStringExpr>(16);
    node->textOperand1 = keyNameLiteral(name);
    return registered(node);
}
