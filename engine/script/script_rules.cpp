// The compile-time rules of callbacks, variable references, operators,
// assignments and control flow, with constant folding. Integers fold in
// 32-bit two's complement and reals in double precision, with the
// evaluators' own operators (script_arithmetic.h).

#include "engine/model/engine.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_arithmetic.h"
#include "engine/script/script_builtin_variables.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_host.h"
#include "engine/script/script_rules_nodes.h"
#include "engine/script/script_value_classes.h"
#include "engine/script/script_control_callbacks.h"
#include "engine/script/script_variable.h"
#include "engine/script/symbol_id_scanner.h"

#include <climits>
#include <cmath>
#include <cstring>

using namespace BScriptParser;
using namespace ScriptBuiltIn;
using ScriptNodes::fresh;
using ScriptNodes::isNoteOrRelease;

namespace {


// Callback letters and the script kinds they are allowed in.
struct CallbackLetter {
    // The letter is matched case-sensitively: 'n' gives type 1 and 'N' gives type 11, 'r' gives 2
    // and 'R' gives 10.
    char letter;
    // This number becomes the kind of the callback node and the value of currentCallbackType, so
    // the bare numbers compared in makeCallbackHead and builtInAllowedHere must stay in step with
    // this table.
    int32_t type;
};
constexpr CallbackLetter kCallbackLetters[] = {
    {'n', 1}, {'r', 2}, {'c', 3}, {'a', 4}, {'i', 5}, {'u', 6}, {'p', 7}, {'g', 8},
    {'m', 9}, {'R', 10}, {'N', 11}, {'t', 12}, {'A', 13}, {'S', 14},
};

// Returns -1 for a letter outside the table, which makeCallbackHead turns into a nullptr without
// reporting an error.
int32_t callbackType(char letter) noexcept
{
    for (const CallbackLetter& entry : kCallbackLetters)
        if (entry.letter == letter)
            return entry.type;
    return -1;
}

// Types refused when address is negative, as it is for a multi script. Type 9 has the opposite
// rule, tested in makeCallbackHead, and types 5, 6, 7, 13 and 14 are accepted in both kinds of
// script.
bool instrumentScriptOnly(int32_t type) noexcept
{
    return type == 1 || type == 2 || type == 3 || type == 4 || type == 8 || type == 10 || type == 11
        || type == 12;
}

// Maps an operator letter to the node kind. The results fall into two groups that the predicates
// below depend on: 6 to 16 count as integer-valued, 27 to 32 as conditions. A new operator must
// get a number inside the right group, or its result will be refused as an operand.
int32_t intBinaryKind(char code) noexcept
{
    switch (code) {
    case '+': return 6;
    case '-': return 7;
    case '*': return 8;
    case '/': return 9;
    case 'm': return 10;
    case 'r': return 11;
    case 'T': return 12;
    case 'L': return 13;
    case 'R': return 14;
    case 'o': return 15;
    case 'a': return 16;
    case '<': return 27;
    case '>': return 28;
    case 'l': return 29;
    case 'g': return 30;
    case '=': return 31;
    case '#': return 32;
    default: return -1;
    }
}

// Unary letters have their own meaning, apart from the binary table: 'm' gives 22 here but 10 in
// intBinaryKind, and 'l' gives 21 here but 29 there.
int32_t intUnaryKind(char code) noexcept
{
    switch (code) {
    case '-': return 17;
    case 'n': return 18;
    case 'B': return 19;
    case 'A': return 20;
    case 'l': return 21;
    case 'm': return 22;
    case 'T': return 23;
    case 'e': return 24;
    default: return -1;
    }
}

// Real nodes number their kinds separately from integer nodes, so 6 is '*' here and '+' in
// intBinaryKind. A kind only has meaning together with the class of its node.
int32_t realBinaryKind(char code) noexcept
{
    switch (code) {
    case '+': return 4;
    case '-': return 5;
    case '*': return 6;
    case '/': return 7;
    case 'p': return 8;
    default: return -1;
    }
}

int32_t realUnaryKind(char code) noexcept
{
    switch (code) {
    case '-': return 9;
    case 's': return 10;
    case 'l': return 11;
    case 'e': return 12;
    case 'i': return 13;
    case 'c': return 14;
    case 'A': return 15;
    case 'B': return 16;
    case 'C': return 17;
    case 'D': return 18;
    case 'E': return 19;
    case 'F': return 20;
    case 'G': return 21;
    case 'H': return 22;
    default: return -1;
    }
}

// The order matches kinds 27 to 32 of intBinaryKind, so a real comparison can be numbered as 33
// plus this offset: '<' gives 33, '=' gives 37 and '#' gives 38.
int32_t comparisonOffset(char code) noexcept
{
    switch (code) {
    case '<': return 0;
    case '>': return 1;
    case 'l': return 2;
    case 'g': return 3;
    case '=': return 4;
    case '#': return 5;
    default: return -1;
    }
}

// Built-in arrays array_equal accepts.
bool isBuiltInIntArray(int32_t number) noexcept
{
    switch (number) {
    case kCC:
    case kCCTouched:
    case kEventPar:
    case kGroupsAffected:
    case kSlotsAffected:
    case kGroupsSelected:
    case kKeyDown:
    case kKeyDownOct:
    case kNoteDuration:
    case kSlotType:
    case kPolyAt:
        return true;
    default:
        return false;
    }
}

} // namespace

// --- Shared ---------------------------------------------------------------------

bool isIntegerValued(const MPrsExpression* node) noexcept
{
    if (!node)
        return false;
    const uint32_t k = node->kind;
    // Kind 2, the boolean constant, and the comparison kinds are left out on purpose of typing:
    // with them excluded, a sum such as (a < b) + 1 finds a left operand of kind 27 and is
    // refused.
    return k == 1 || k == 3 || (k >= 6 && k <= 24) || (k >= 50 && k <= 76);
}

bool isCondition(const MPrsExpression* node) noexcept
{
    if (!node)
        return false;
    const uint32_t k = node->kind;
    // Kind 3, a variable reference, is accepted both here and in isIntegerValued, so a plain
    // variable can be an operand of '&' as well as of '+'. An integer constant, kind 1, is not a
    // condition.
    return k == 2 || k == 3 || (k >= 27 && k <= 47);
}

bool isRealValued(const MPrsRealExpr* node) noexcept
{
    if (!node)
        return false;
    const uint32_t k = node->kind;
    // Accepts constants (1), variable references (2) and the whole span 4 to 22 that
    // realBinaryKind and realUnaryKind hand out. A null node is refused above, so callers need no
    // separate check.
    return k == 1 || k == 2 || (k >= 4 && k <= 22) || k == 34;
}

// Looks a name up in a fixed order: built-in constants, then the symbol table, where the index
// alone separates built-in variables from user ones. The variable pointer is filled in for user
// variables only, and callers still test it for null before reading it.
ScriptProcessor::ResolvedName ScriptProcessor::resolveName(const char* name)
{
    ResolvedName result;
    if (!name)
        return result;
    if (engine) {
        // Constants are searched first, so a name that matches one resolves to it even if the
        // symbol table holds the same name. Without an engine this step is skipped and only the
        // symbol table is asked.
        const int32_t id = findBuiltInSymbolId(engine->scriptSymbolScanner(), name);
        if (id >= 0 && id < kBuiltInConstantCount) {
            result.what = ResolvedName::kConstant;
            result.number = id;
            return result;
        }
    }
    const int32_t index = findSymbol(name);
    if (index < 0)
        return result;
    // The number keeps the full symbol index, for user variables too. Only the lookup of the
    // variable object subtracts kFirstUserIndex, so nodes can store one number for both sorts of
    // variable.
    result.number = index;
    if (index < VariableBase::kFirstUserIndex) {
        result.what = ResolvedName::kBuiltIn;
        return result;
    }
    result.what = ResolvedName::kUser;
    result.variable = resolveVariable(index - VariableBase::kFirstUserIndex);
    return result;
}

// Without a name the message is passed on as it stands; with one it is used as the format, so it
// must hold exactly one %s and any other percent sign would have to be doubled.
void ScriptProcessor::reportCompileError(const char* message, const char* name)
{
    if (!name) {
        compileError(message);
        return;
    }
    BString text;
    // The messages are the program's own, each with one %s for the name.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    text.format(message ? message : "%s", name);
#pragma GCC diagnostic pop
    compileError(text.text());
}

// Takes a node and everything reachable from it out of the registry without deleting anything.
// Following the list links means that a node with successors takes them along. Null operands end
// the loop at once, so they need no checks.
void ScriptProcessor::forgetTree(MPrsObject* node) noexcept
{
    // Lists are walked in a loop; only the nesting of operands recurses,
    // as deep as the tree's own destruction does.
    while (node) {
        unregisterNode(node);
        MPrsObject* next = nullptr;
        // Each node class keeps its children in different fields, so a new operand field must be
        // added to its branch here as well; otherwise that child would stay registered after its
        // parent is deleted.
        if (auto* e = dynamic_cast<MPrsExpression*>(node)) {
            forgetTree(e->operand1);
            forgetTree(e->operand2);
            forgetTree(e->operand3);
            forgetTree(e->realOperand1);
            forgetTree(e->realOperand2);
            forgetTree(e->textOperand);
            forgetTree(e->statementOperand);
            next = e->nextInList;
        } else if (auto* r = dynamic_cast<MPrsRealExpr*>(node)) {
            forgetTree(r->operand1);
            forgetTree(r->operand2);
            forgetTree(r->intOperand);
            next = r->nextInList;
        } else if (auto* t = dynamic_cast<MPrsStringExpr*>(node)) {
            forgetTree(t->intOperand1);
            forgetTree(t->intOperand2);
            forgetTree(t->intOperand3);
            forgetTree(t->intOperand4);
            forgetTree(t->realOperand);
            forgetTree(t->textOperand1);
            forgetTree(t->textOperand2);
        } else if (auto* s = dynamic_cast<MPrsStatement*>(node)) {
            // The operands array is walked in full, including unused entries, which are expected
            // to be null.
            for (MPrsObject* operand : s->operands)
                forgetTree(operand);
            forgetTree(s->block1);
            forgetTree(s->block2);
            forgetTree(s->textOperand1);
            forgetTree(s->textOperand2);
            forgetTree(s->realOperand);
            next = s->nextInBlock;
        } else if (auto* c = dynamic_cast<MPrsCallback*>(node)) {
            forgetTree(c->body);
            next = c->next;
        }
        node = next;
    }
}

// Disposes of a subtree that folding or an error has made superfluous. Unregistering has to come
// first, because the walk reads the child pointers and the registry must not keep nodes that are
// about to be deleted. A null node is accepted, which lets callers pass an absent subscript.
void ScriptProcessor::consume(MPrsObject* node) noexcept
{
    forgetTree(node);
    delete node;
}

void ScriptProcessor::markAffectedGroupsUsed() noexcept
{
    // The bounds test keeps the write inside the per-slot array when no valid script slot is
    // current.
    if (scriptSlot >= 0 && scriptSlot < kSlots)
        usesAffectedGroups[scriptSlot] = 1;
}

// --- Callbacks and functions ------------------------------------------------------

MPrsCallback* ScriptProcessor::makeCallbackHead(char letter, const char* controlName)
{
    const int32_t type = callbackType(letter);
    if (type < 0)
        return nullptr;
    // For example, letter 'n' (type 1) with address -1 is refused, and so is letter 'm' (type 9)
    // with address 0.
    if ((instrumentScriptOnly(type) && address < 0) || (type == 9 && address >= 0)) {
        reportCompileError("callback type not allowed in this context");
        return nullptr;
    }
    int32_t controlIndex = -1;
    if (type != 6) {
        // Set before the body is parsed, since builtInAllowedHere reads it to decide which
        // variables the body may use.
        currentCallbackType = type;
        // One callback of each type is allowed. Type 6 skips this search because its callbacks
        // belong to individual controls, and several may exist side by side.
        for (const MPrsCallback* callback = callbacks; callback; callback = callback->next) {
            if (int32_t(callback->kind) == type && !callback->name) {
                reportCompileError("callback already defined");
                return nullptr;
            }
        }
    } else {
        currentCallbackType = type;
        const ResolvedName control = resolveName(controlName);
        if (control.what != ResolvedName::kUser) {
            reportCompileError("variable \"%s\" was not declared", controlName);
            return nullptr;
        }
        // The range test relies on the UI control kinds being numbered without gaps of other kinds
        // between kVariableButton and kVariableXY.
        if (!control.variable || control.variable->kind < kVariableButton || control.variable->kind > kVariableXY) {
            reportCompileError("variable \"%s\" is no UI control", controlName);
            return nullptr;
        }
        controlIndex = control.number;
    }
    // The node is created only after every check has passed, so the refusals above have nothing to
    // clean up.
    auto* head = fresh<MPrsCallback>(type);
    head->controlIndex = controlIndex;
    registered(head);
    if (type == 6 && controlCallbacks)
        controlCallbacks->setControlCallback(controlIndex, head);
    if (type == ScriptProcessor::kInitCallback)
        hasInitCallback = 1;
    if (type == 14)
        hasPersistenceCallback = 1;
    return head;
}

MPrsCallback* ScriptProcessor::makeFunctionHead(const char* name)
{
    // Functions share the list with callbacks and are told apart by kind 0, so a callback is not
    // mistaken for a function of the same name.
    for (const MPrsCallback* callback = callbacks; callback; callback = callback->next) {
        if (callback->kind == 0 && callback->name && name && std::strcmp(callback->name, name) == 0) {
            reportCompileError("function <%s> was already declared!", name);
            return nullptr;
        }
    }
    auto* function = fresh<MPrsCallback>(0);
    // The node is not registered yet while its name is being set, so nothing else would free it if
    // setName throws.
    try {
        function->setName(name);
    } catch (...) {
        delete function;
        throw;
    }
    return registered(function);
}

// --- Constants and variable references ----------------------------------------------

MPrsExpression* ScriptProcessor::makeIntConstant(int32_t value)
{
    auto* node = fresh<MPrsExpression>(1);
    node->value = value;
    return registered(node);
}

MPrsExpression* ScriptProcessor::makeBoolConstant(bool value)
{
    auto* node = fresh<MPrsExpression>(2);
    // Stored strictly as 0 or 1, because the folding code for '!', '&' and '|' compares this value
    // with 1.
    node->value = value ? 1 : 0;
    return registered(node);
}

MPrsRealExpr* ScriptProcessor::makeRealConstant(double value)
{
    auto* node = fresh<MPrsRealExpr>(1);
    node->constant = value;
    return registered(node);
}

// Checks a built-in variable against the callback being compiled, or for a few against the kind of
// script. Variables without a case are unrestricted. A breach is reported here, so a caller may
// ignore the result and still have the compile error recorded.
bool ScriptProcessor::builtInAllowedHere(int32_t number, const char* name)
{
    const int32_t type = currentCallbackType;
    const char* message = nullptr;
    switch (number) {
    case kCC:
    case kPolyAt:
        // The rule is a single exclusion, unlike most cases here: these arrays are accepted in the
        // other callback types, including function bodies as far as the current type allows.
        if (type == ScriptProcessor::kInitCallback)
            message = "variable \"%s\" may not be used in an init callback!";
        break;
    case kCCTouched:
    case kCCNum:
        if (type != 3)
            message = "variable \"%s\" may only be used in a controller callback!";
        break;
    case kEventNote:
    case kEventVelocity:
    case kEventId:
    case kEventPar:
    case kNoteHeld:
    case kKeyDownOct:
        if (type != 1 && type != 2 && type != 9)
            message = "variable \"%s\" may only be used in a note or release callback!";
        break;
    case kSignalType:
        if (type != 12)
            message = "variable \"%s\" is only in the listener callback!";
        break;
    case kMidiChannel:
        if (!(type == 1 || type == 2 || type == 3 || type == 4 || type == 9 || type == 10 || type == 11))
            message = "variable \"%s\" is not allowed in this callback!";
        break;
    case kMidiCommand:
    case kMidiByte1:
    case kMidiByte2:
        if (type != 9)
            message = "variable \"%s\" may only be used in a midi_in callback!";
        break;
    case kRpnAddress:
    case kRpnValue:
        if (type != 10 && type != 11)
            message = "variable \"%s\" may only be used in a rpn / nrpn callback!";
        break;
    case kSlotType:
        // A non-negative address denotes an instrument script and a negative one a multi script.
        // These cases depend on that alone and not on the callback type.
        if (address >= 0)
            message = "variable \"%s\" may only be used in a multi script!";
        break;
    case kNumGroups:
    case kNumZones:
    case kPlayedVoicesInst:
        if (address < 0)
            message = "variable \"%s\" may only be used in an instrument script!";
        break;
    case kPolyAtNum:
        if (type != 4)
            message = "variable \"%s\" may only be used in a poly_at callback!";
        break;
    case kAsyncId:
    case kAsyncExitStatus:
        if (type != 13)
            message = "variable \"%s\" is only in the async_complete callback!";
        break;
    default:
        break;
    }
    if (!message)
        return true;
    reportCompileError(message, name);
    return false;
}

// Turns a name into a node, or into a plain constant where its value is known now. Constants must
// come out as kind 1 for makeIntBinary to fold them and for makeCaseBranch to accept them.
MPrsExpression* ScriptProcessor::makeIntVariableRef(const char* name, MPrsExpression* subscript)
{
    const ResolvedName found = resolveName(name);
    if (found.what == ResolvedName::kConstant) {
        consume(subscript);
        return makeIntConstant(builtInConstantValue(found.number));
    }
    if (found.what == ResolvedName::kUndeclared) {
        reportCompileError("variable \"%s\" was not declared", name);
        consume(subscript);
        // A zero constant takes the place of the undeclared variable, so that the surrounding
        // expression can still be built and later errors found.
        return makeIntConstant(0);
    }
    // The result is not needed: a forbidden built-in has been reported by then, and the reference
    // is built all the same.
    if (found.what == ResolvedName::kBuiltIn)
        builtInAllowedHere(found.number, name);
    else if (found.variable && found.variable->kind == kVariableIntConst) {
        // A declared constant is replaced by the value it holds at this moment. With a constant of
        // 4, the expression constant + 1 reaches makeIntBinary as 4 + 1 and leaves a single node
        // holding 5.
        consume(subscript);
        return makeIntConstant(static_cast<const Variable*>(found.variable)->value);
    }
    auto* node = fresh<MPrsExpression>(3);
    node->value = found.number;
    node->operand1 = subscript;
    return registered(node);
}

MPrsRealExpr* ScriptProcessor::makeRealVariableRef(const char* name, MPrsExpression* subscript)
{
    const ResolvedName found = resolveName(name);
    // Both tests are needed: the id must lie in the leading part of the constant table that has
    // real values, and the name must carry the '~' prefix. Another built-in constant is reported
    // as undeclared in a real expression.
    if (found.what == ResolvedName::kConstant && found.number < kBuiltInRealConstantCount && name && name[0] == '~') {
        consume(subscript);
        return makeRealConstant(builtInRealConstantValue(found.number));
    }
    if (found.what == ResolvedName::kUndeclared || found.what == ResolvedName::kConstant) {
        reportCompileError("variable \"%s\" was not declared", name);
        consume(subscript);
        return makeRealConstant(0.0);
    }
    if (found.variable && found.variable->kind == kVariableRealConst) {
        consume(subscript);
        return makeRealConstant(static_cast<const VariableReal*>(found.variable)->value);
    }
    auto* node = fresh<MPrsRealExpr>(2);
    node->variableIndex = found.number;
    node->intOperand = subscript;
    return registered(node);
}

MPrsStringExpr* ScriptProcessor::makeStringVariableRef(const char* name, MPrsExpression* subscript)
{
    const ResolvedName found = resolveName(name);
    if (found.what == ResolvedName::kUndeclared || found.what == ResolvedName::kConstant) {
        reportCompileError("variable \"%s\" was not declared", name);
        consume(subscript);
        // An empty node of kind 1 stands in for the reference so that parsing can go on after the
        // error.
        return registered(fresh<MPrsStringExpr>(1));
    }
    auto* node = fresh<MPrsStringExpr>(2);
    node->variableIndex = found.number;
    node->intOperand1 = subscript;
    return registered(node);
}

// --- Integer operators ----------------------------------------------------------------

MPrsExpression* ScriptProcessor::makeIntBinary(MPrsExpression* left, MPrsExpression* right, char code)
{
    if (!left || !right)
        return nullptr;
    // The codes 'r' and 'T' are kept as nodes even with two constant operands.
    if (left->kind == 1 && right->kind == 1 && code != 'r' && code != 'T') {
        int32_t value = 0;
        bool condition = false;
        // The evaluator's function may decline, and then the code falls through to an ordinary
        // node. The value is computed before the operands are consumed, since consuming deletes
        // them. For 3 < 5 it is flagged as a condition, so the result is a boolean constant and
        // not an integer.
        if (scriptIntBinary(code, left->value, right->value, value, condition)) {
            consume(left);
            consume(right);
            return condition ? makeBoolConstant(value != 0) : makeIntConstant(value);
        }
    }
    if (left->kind == 2 && right->kind == 2 && (code == '&' || code == '|')) {
        const bool value = code == '&' ? (left->value == 1 && right->value == 1) : (left->value == 1 || right->value == 1);
        consume(left);
        consume(right);
        return makeBoolConstant(value);
    }
    int32_t kind = -1;
    if (code == '&' || code == '|') {
        // Both sides must be conditions, and mixed operands are not converted: an integer constant
        // next to '&' leaves the kind at -1 and yields nullptr.
        if (isCondition(left) && isCondition(right))
            kind = code == '&' ? 43 : 44;
    } else if (isIntegerValued(left) && isIntegerValued(right)) {
        kind = intBinaryKind(code);
    }
    if (kind < 0)
        return nullptr;
    auto* node = fresh<MPrsExpression>(kind);
    node->operand1 = left;
    node->operand2 = right;
    return registered(node);
}

MPrsExpression* ScriptProcessor::makeIntUnary(MPrsExpression* operand, char code)
{
    if (!operand)
        return nullptr;
    if (code == '!') {
        // Negating a constant condition folds at once; an integer constant falls to the test below
        // and is refused, as it is no condition.
        if (operand->kind == 2) {
            const bool value = operand->value != 1;
            consume(operand);
            return makeBoolConstant(value);
        }
        if (!isCondition(operand))
            return nullptr;
        auto* node = fresh<MPrsExpression>(42);
        node->operand1 = operand;
        return registered(node);
    }
    if (operand->kind == 1) {
        int32_t value = 0;
        bool folded = scriptIntUnary(code, operand->value, value);
        if (!folded && code == 'e') {
            // The event lists are asked now, as they are while compiling.
            if (ScriptHost* host = engine ? engine->scriptHost() : nullptr) {
                value = host->getEventStatus(address, operand->value);
                folded = true;
            }
        }
        if (folded) {
            consume(operand);
            return makeIntConstant(value);
        }
    }
    const int32_t kind = intUnaryKind(code);
    if (kind < 0 || !isIntegerValued(operand))
        return nullptr;
    auto* node = fresh<MPrsExpression>(kind);
    node->operand1 = operand;
    return registered(node);
}

// --- Real operators -------------------------------------------------------------------

void ScriptProcessor::warnIfNotFinite(double value)
{
    if (std::isfinite(value))
        return;
    BString message;
    message.format("Expression evaluated to %g!", value);
    compileWarning(message.text());
}

MPrsRealExpr* ScriptProcessor::makeRealBinary(MPrsRealExpr* left, MPrsRealExpr* right, char code)
{
    if (!left || !right)
        return nullptr;
    // The letter is checked before folding, because scriptRealBinary has no way to report an
    // unknown one, whereas scriptIntBinary returns false.
    const int32_t kind = realBinaryKind(code);
    if (kind < 0)
        return nullptr;
    if (left->kind == 1 && right->kind == 1) {
        const double a = left->constant;
        const double b = right->constant;
        const double value = scriptRealBinary(code, a, b);
        consume(left);
        consume(right);
        warnIfNotFinite(value);
        return makeRealConstant(value);
    }
    if (!isRealValued(left) || !isRealValued(right))
        return nullptr;
    auto* node = fresh<MPrsRealExpr>(kind);
    node->operand1 = left;
    node->operand2 = right;
    return registered(node);
}

MPrsRealExpr* ScriptProcessor::makeRealUnary(MPrsRealExpr* operand, char code)
{
    if (!operand)
        return nullptr;
    const int32_t kind = realUnaryKind(code);
    if (kind < 0)
        return nullptr;
    if (operand->kind == 1) {
        const double x = operand->constant;
        const double value = scriptRealUnary(code, x);
        // A NaN fails both comparisons and therefore counts as outside the range.
        const bool inUnitRange = x >= -1.0 && x <= 1.0;
        // At most one warning is given, with the specific text ahead of the general one: acos of
        // 1.5 gets the range message and not the one about a non-finite result. The logarithm is
        // judged by its result, so a zero argument, which gives minus infinity, is caught too.
        if (code == 'B' && !inUnitRange)
            compileWarning("acos() expexts a value between -1 and +1");
        else if (code == 'C' && !inUnitRange)
            compileWarning("asin() expexts a value between -1 and +1");
        else if (code == 's' && x < 0.0)
            compileWarning("sqrt() expects non-negative values!");
        else if (code == 'l' && !std::isfinite(value))
            compileWarning("log() expects positive values!");
        else
            warnIfNotFinite(value);
        consume(operand);
        return makeRealConstant(value);
    }
    if (!isRealValued(operand))
        return nullptr;
    auto* node = fresh<MPrsRealExpr>(kind);
    node->operand1 = operand;
    return registered(node);
}

// --- Other conditions -----------------------------------------------------------------

MPrsExpression* ScriptProcessor::makeRealComparison(MPrsRealExpr* left, MPrsRealExpr* right, char code)
{
    const int32_t offset = comparisonOffset(code);
    if (offset < 0 || !isRealValued(left) || !isRealValued(right))
        return nullptr;
    // The result is an integer-class node, which lets real comparisons be combined with '&', '|'
    // and '!'. The operands go in the real fields, and two constants are not folded here.
    auto* node = fresh<MPrsExpression>(33 + offset);
    node->realOperand1 = left;
    node->realOperand2 = right;
    return registered(node);
}

MPrsExpression* ScriptProcessor::makeInRange(MPrsExpression* value, MPrsExpression* low, MPrsExpression* high,
                                             char code)
{
    if (code != 'r' || !value || !low || !high)
        return nullptr;
    if (value->kind == 1 && low->kind == 1 && high->kind == 1) {
        // Both ends belong to the range: 5 within 1 to 5 is true. The bounds are not reordered, so
        // with low 5 and high 1 the result is false for every value.
        const bool inside = low->value <= value->value && value->value <= high->value;
        consume(value);
        consume(low);
        consume(high);
        return makeBoolConstant(inside);
    }
    if (!isIntegerValued(value) || !isIntegerValued(low) || !isIntegerValued(high))
        return nullptr;
    auto* node = fresh<MPrsExpression>(39);
    node->operand1 = value;
    node->operand2 = low;
    node->operand3 = high;
    return registered(node);
}

MPrsExpression* ScriptProcessor::makeArrayEqual(const char* first, const char* second)
{
    const ResolvedName a = resolveName(first);
    const ResolvedName b = resolveName(second);
    const auto declared = [](const ResolvedName& n) {
        return n.what == ResolvedName::kBuiltIn || n.what == ResolvedName::kUser;
    };
    const auto intArray = [](const ResolvedName& n) {
        if (n.what == ResolvedName::kBuiltIn)
            return isBuiltInIntArray(n.number);
        // A missing variable object counts as no array, which also keeps the kind from being read
        // through a null pointer.
        return n.variable && (n.variable->kind == kVariableIntArray || n.variable->kind == kVariableTable);
    };
    // Picks the one name to report. Declarations are checked for both names before types, so if
    // the first is a plain integer and the second is undeclared, the second is named.
    const char* refused = !declared(a) ? first : !declared(b) ? second : !intArray(a) ? first : !intArray(b) ? second : nullptr;
    if (refused) {
        reportCompileError("variable \"%s\" was not declared or is not an integer array", refused);
        return makeBoolConstant(false);
    }
    if ((a.what == ResolvedName::kBuiltIn && a.number == kGroupsAffected)
        || (b.what == ResolvedName::kBuiltIn && b.number == kGroupsAffected))
        markAffectedGroupsUsed();
    auto* node = fresh<MPrsExpression>(45);
    // The arrays are stored as symbol indices and not as operand nodes, so forgetTree has no
    // children to visit here.
    node->value = a.number;
    node->secondIndex = b.number;
    return registered(node);
}

// --- Assignments ------------------------------------------------------------------------

int32_t ScriptProcessor::assignableVariable(const char* name)
{
    const ResolvedName found = resolveName(name);
    if (found.what != ResolvedName::kBuiltIn && found.what != ResolvedName::kUser) {
        reportCompileError("variable \"%s\" was not declared", name);
        return -1;
    }
    // Only user variables carry a variable object, so this test does not apply to built-in ones.
    if (found.variable && (found.variable->kind == kVariableIntConst || found.variable->kind == kVariableRealConst)) {
        reportCompileError("constant variable \"%s\" cannot be assigned", name);
        return -1;
    }
    return found.number;
}

MPrsStatement* ScriptProcessor::makeRealAssignment(char code, const char* name, MPrsExpression* subscript,
                                                   MPrsRealExpr* value)
{
    if (code != 'a')
        return nullptr;
    const int32_t target = assignableVariable(name);
    if (target < 0)
        return nullptr;
    auto* node = fresh<MPrsStatement>(2);
    node->target = target;
    node->operands[0] = subscript;
    node->realOperand = value;
    return registered(node);
}

MPrsStatement* ScriptProcessor::makeStringAssignment(const char* name, MPrsExpression* subscript,
                                                     MPrsStringExpr* value)
{
    const ResolvedName found = resolveName(name);
    if (found.what != ResolvedName::kBuiltIn && found.what != ResolvedName::kUser) {
        reportCompileError("variable \"%s\" was not declared", name);
        return nullptr;
    }
    auto* node = fresh<MPrsStatement>(3);
    node->target = found.number;
    node->operands[0] = subscript;
    node->textOperand1 = value;
    return registered(node);
}

// --- Control flow -----------------------------------------------------------------------

MPrsStatement* ScriptProcessor::makeBlockStatement(char code, MPrsExpression* expression, MPrsStatement* first,
                                                   MPrsStatement* second)
{
    int32_t kind = -1;
    switch (code) {
    case 'i':
        kind = 66;
        break;
    case 'h':
        if (!first) {
            // A loop without statements does nothing: it is dropped.
            consume(expression);
            // Here nullptr means that there is nothing to execute, and no error has been reported.
            return nullptr;
        }
        kind = 67;
        break;
    case 's':
        kind = 68;
        break;
    default:
        return nullptr;
    }
    auto* node = fresh<MPrsStatement>(kind);
    node->operands[0] = expression;
    node->block1 = first;
    // Only kind 66 has a second block, the statements of its alternative branch.
    if (code == 'i')
        node->block2 = second;
    return registered(node);
}

MPrsStatement* ScriptProcessor::makeCaseBranch(MPrsExpression* value, MPrsExpression* upper,
                                               MPrsStatement* statements)
{
    // Works on operands that are already folded, so 2 + 3 or a declared constant qualifies as well
    // as a literal. An absent upper bound is fine and makes a branch for a single value.
    const bool constant = value && value->kind == 1 && (!upper || upper->kind == 1);
    int32_t low = constant ? value->value : 0;
    int32_t high = constant && upper ? upper->value : low;
    // A missing value is passed over without a message; the error is reported only when a value is
    // present and it, or its upper bound, is not constant.
    const bool refused = !constant && value;
    // The bounds were copied into low and high above, because the nodes are deleted here whether
    // or not the branch is accepted.
    consume(value);
    consume(upper);
    if (!constant) {
        if (refused)
            reportCompileError("case branch needs constant value(s)!");
        return nullptr;
    }
    // Bounds may be written in either order: 9 to 4 is stored as low 4 and high 9. A single value
    // gives low equal to high.
    if (high < low)
        std::swap(low, high);
    auto* node = fresh<MPrsStatement>(69);
    node->aux1 = low;
    node->aux2 = high;
    node->block1 = statements;
    return registered(node);
}
