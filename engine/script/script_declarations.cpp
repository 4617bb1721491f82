// The compile-time rules of declarations: variables and arrays with their
// initial contents, and the placement rules of user-interface controls.

#include "engine/model/engine.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_variable.h"
#include "engine/script/symbol_id_scanner.h"

#include <cstring>
#include <memory>

using namespace BScriptParser;

namespace {


// The codes are case-sensitive: 's' is one string, 'S' a string array. An unknown code gives -1,
// which makes declareIntVariable return without a message.
int32_t intVariableKind(char code) noexcept
{
    switch (code) {
    case 'i': return kVariableInt;
    case 'p': return kVariablePoly;
    case 'c': return kVariableIntConst;
    case 'a': return kVariableIntArray;
    case 's': return kVariableString;
    case 'S': return kVariableStringArray;
    default: return -1;
    }
}

// Separate from the integer codes because 'c' occurs in both sets with a different meaning; the
// caller picks the set by calling the integer or the real declaration.
int32_t realVariableKind(char code) noexcept
{
    switch (code) {
    case 'f': return kVariableReal;
    case 'c': return kVariableRealConst;
    case 'A': return kVariableRealArray;
    default: return -1;
    }
}

// Kind 1 marks a constant node, whose stored number can be read without evaluating anything. A
// null list counts as constant, so a declaration without initialisers passes. Works for integer
// and real nodes alike.
template <class Node>
bool allConstant(const Node* list) noexcept
{
    for (; list; list = list->nextInList)
        if (list->kind != 1)
            return false;
    return true;
}

// Cells take the list's values in order; the rest repeat the last one.
template <class Cells, class Node, class Value>
bool fillCells(Cells& cells, const Node* list, Value (*valueOf)(const Node*))
{
    // Without initialisers the cells keep what declareVariable gave them, and there is nothing to
    // warn about.
    if (!list)
        return false;
    size_t position = 0;
    Value last{};
    for (; list; list = list->nextInList) {
        last = valueOf(list);
        // Values are left over. With 2 cells and the list 1, 2, 3, the cells become 1, 2 and the 3
        // triggers the true result that the callers turn into a warning.
        if (position >= cells.size())
            return true;
        cells[position++] = last;
    }
    // With 5 cells and the list 1, 2, 3 the result is 1, 2, 3, 3, 3; a single initialiser
    // therefore fills the whole array.
    for (; position < cells.size(); ++position)
        cells[position] = last;
    return false;
}

// These read the node's stored number directly, which is only meaningful after allConstant has
// accepted the list.
int32_t intValue(const MPrsExpression* node) { return node->value; }
double realValue(const MPrsRealExpr* node) { return node->constant; }

// The rules a variable declaration checks before its name, in order: the
// init callback, a constant size, constant initialisers. Reports the first
// one broken.
bool declarationPlaceAndValuesHold(ScriptProcessor& processor, const MPrsExpression* size,
                                   bool constantInitialisers)
{
    if (processor.currentCallbackType != ScriptProcessor::kInitCallback) {
        processor.reportCompileError("variables may only be declared inside an init callback!");
        return false;
    }
    // A null size passes, since scalars have none; the callers turn away an array without a size
    // themselves.
    if (size && size->kind != 1) {
        processor.reportCompileError("constant value expected for array size!");
        return false;
    }
    if (!constantInitialisers) {
        processor.reportCompileError("constant value(s) expected for variable initializer(s)!");
        return false;
    }
    return true;
}

// One row per control kind, tying the declaration's letter to the record table, the variable kind
// and the statement it produces. `most` is the number of controls allowed: with 1, the first
// passes at row 0 and the second is refused at row 1.
struct ControlDeclaration {
    char code;
    int32_t listKind;
    int32_t variableKind;
    int32_t statementKind; // 0: the declaration leaves no statement
    int32_t most;
    const char* limitMessage;
};

constexpr ControlDeclaration kControlDeclarations[] = {
    {'b', kScriptControlButton, kVariableButton, 0, 256, "too many button controls!"},
    {'w', kScriptControlWaveform, kVariableWaveform, kStatementDeclareWaveform, 256, "too many waveform controls!"},
    {'m', kScriptControlMenu, kVariableMenu, 0, 256, "too many menu controls!"},
    {'k', kScriptControlKnob, kVariableKnob, kStatementDeclareKnob, 256, "too many knob controls!"},
    {'K', kScriptControlValueEdit, kVariableValueEdit, kStatementDeclareValueEdit, 256,
     "too many value edit controls!"},
    {'T', kScriptControlTable, kVariableTable, kStatementDeclareTable, 256, "too many table controls!"},
    {'S', kScriptControlSlider, kVariableSlider, kStatementDeclareSlider, 256, "too many slider controls!"},
    {'W', kScriptControlSwitch, kVariableSwitch, kStatementDeclareSwitch, 256, "too many switch controls!"},
    {'x', kScriptControlTextEdit, kVariableTextEdit, 0, 257, "too many text-edit controls!"},
    {'f', kScriptControlFileSelector, kVariableFileSelector, 0, 1,
     "Only one ui_file_selector control is allowed per script!"},
    {'X', kScriptControlXY, kVariableXY, kStatementDeclareXY, 256, "too many xy-pad controls!"},
    {'P', kScriptControlLabel, kVariableLabel, kStatementDeclareLabel, 256, "too many label controls!"},
    {'L', kScriptControlLevelMeter, kVariableLevelMeter, kStatementDeclareLevelMeter, 256,
     "too many level-meter controls!"},
};

// Case matters here too: 'k' is a knob and 'K' a value edit, 'x' a text edit and 'X' an XY pad.
// The result points into the constant table, so it stays valid and is not owned.
const ControlDeclaration* controlDeclaration(char code) noexcept
{
    for (const ControlDeclaration& d : kControlDeclarations)
        if (d.code == code)
            return &d;
    return nullptr;
}

} // namespace

// A name is refused if it is a built-in constant, a built-in variable or an earlier user variable,
// each with its own message. Without an engine the constant check is skipped and only findSymbol
// decides.
bool ScriptProcessor::declarationNameFree(const char* name)
{
    bool builtIn = false;
    if (engine) {
        const int32_t id = findBuiltInSymbolId(engine->scriptSymbolScanner(), name);
        // Only ids below kBuiltInConstantCount block the name here; a higher id still goes through
        // findSymbol.
        builtIn = id >= 0 && id < kBuiltInConstantCount;
    }
    const int32_t index = builtIn ? -1 : findSymbol(name);
    // Indexes below kFirstUserIndex belong to built-in variables, a negative index means the name
    // is unknown. This test must come before the next one, which would report a built-in as
    // declared already.
    if (builtIn || (index >= 0 && index < VariableBase::kFirstUserIndex)) {
        reportCompileError("built-in variable \"%s\" cannot be declared", name);
        return false;
    }
    if (index >= 0) {
        reportCompileError("variable \"%s\" has been declared already", name);
        return false;
    }
    return true;
}

// Called after the cells are filled, so the array stands with the values that fitted. The casts
// match the %d arguments.
void ScriptProcessor::warnTooManyInitialisers()
{
    BString message;
    message.format("SCRIPT WARNING: too many array initializers (will be ignored)! Line: %d, Program: %d",
                   int(scannerLine()) - 1, int(address));
    compileWarning(message.text());
}

// Returns nullptr on success too, because a variable declaration leaves no statement; the result
// does not tell success from failure.
MPrsStatement* ScriptProcessor::declareIntVariable(char code, const char* name, MPrsExpression* size,
                                                   MPrsExpression* initialisers)
{
    // The size and the initialisers are this declaration's, used or not.
    const auto consumeNode = [this](MPrsObject* node) { consume(node); };
    const std::unique_ptr<MPrsExpression, decltype(consumeNode)> ownSize(size, consumeNode);
    const std::unique_ptr<MPrsExpression, decltype(consumeNode)> ownList(initialisers, consumeNode);
    const int32_t kind = intVariableKind(code);
    // The tests stop at the first failure, so at most one of these rules is reported, and the name
    // is looked up only once place and values are in order.
    if (kind < 0 || !declarationPlaceAndValuesHold(*this, size, allConstant(initialisers))
        || !declarationNameFree(name))
        return nullptr;
    const bool isArray = kind == kVariableIntArray || kind == kVariableStringArray;
    if (isArray && !size)
        return nullptr; // the size was refused already
    // declareVariable takes one number with two meanings: the cell count for arrays, the starting
    // value for scalars. A scalar uses only the first initialiser, or 0 without one.
    const int32_t initial = isArray ? size->value : initialisers ? initialisers->value : 0;
    const int32_t index = declareVariable(name, kind, initial, false);
    if (index < 0 || kind != kVariableIntArray)
        return nullptr;
    // `variables` holds user variables only, so the symbol index is shifted down by
    // kFirstUserIndex. The cast relies on the kind having been checked just above.
    auto* array = static_cast<VariableArray*>(variables[size_t(index - VariableBase::kFirstUserIndex)]);
    if (fillCells(array->cells, initialisers, &intValue))
        warnTooManyInitialisers();
    if (initialisers)
        declarationPointers[0] = nullptr;
    return nullptr;
}

// The same steps as declareIntVariable, except that a scalar is declared with 0 and gets its real
// value stored afterwards.
MPrsStatement* ScriptProcessor::declareRealVariable(char code, const char* name, MPrsExpression* size,
                                                    MPrsRealExpr* initialisers)
{
    const auto consumeNode = [this](MPrsObject* node) { consume(node); };
    const std::unique_ptr<MPrsExpression, decltype(consumeNode)> ownSize(size, consumeNode);
    const std::unique_ptr<MPrsRealExpr, decltype(consumeNode)> ownList(initialisers, consumeNode);
    const int32_t kind = realVariableKind(code);
    if (kind < 0 || !declarationPlaceAndValuesHold(*this, size, allConstant(initialisers))
        || !declarationNameFree(name))
        return nullptr;
    const bool isArray = kind == kVariableRealArray;
    if (isArray && !size)
        return nullptr; // the size was refused already
    const int32_t index = declareVariable(name, kind, isArray ? size->value : 0, false);
    if (index < 0)
        return nullptr;
    VariableBase* variable = variables[size_t(index - VariableBase::kFirstUserIndex)];
    if (!isArray) {
        static_cast<VariableReal*>(variable)->value = initialisers ? initialisers->constant : 0.0;
        return nullptr;
    }
    if (fillCells(static_cast<VariableRealArray*>(variable)->cells, initialisers, &realValue))
        warnTooManyInitialisers();
    if (initialisers)
        declarationPointers[1] = nullptr;
    return nullptr;
}

// Adds a record to the kind's table and a variable holding its row. Kinds with a statement get one
// that takes over the three operand expressions; on every other path the guards consume them on
// return.
MPrsStatement* ScriptProcessor::declareUIControl(char code, const char* name, MPrsExpression* size,
                                                 MPrsExpression* first, MPrsExpression* second,
                                                 MPrsExpression* third)
{
    const auto consumeNode = [this](MPrsObject* node) { consume(node); };
    std::unique_ptr<MPrsExpression, decltype(consumeNode)> ownFirst(first, consumeNode);
    std::unique_ptr<MPrsExpression, decltype(consumeNode)> ownSecond(second, consumeNode);
    std::unique_ptr<MPrsExpression, decltype(consumeNode)> ownThird(third, consumeNode);
    if (currentCallbackType != ScriptProcessor::kInitCallback) {
        reportCompileError("UI controls may only be declared inside an init callback!");
        consume(size);
        return nullptr;
    }
    const ControlDeclaration* kind = controlDeclaration(code);
    // At least two characters are needed because the record's text is the name without its first
    // one.
    if (!kind || !name || std::strlen(name) < 2) {
        consume(size);
        return nullptr;
    }
    // A constant size is folded away; any other keeps its node and gives
    // the value it has now.
    int32_t declaredSize = 0;
    if (size) {
        declaredSize = evaluateInt(size);
        if (size->kind == 1)
            consume(size);
    }
    ScriptControlTables& tables = controlTables();
    const int32_t row = tables.count(kind->listKind);
    // Checked before declareVariable, so a control over the limit leaves neither a variable nor a
    // record behind.
    if (row >= kind->most) {
        reportCompileError(kind->limitMessage);
        return nullptr;
    }
    // The variable stores the row the record is about to take, so nothing may be added to this
    // table between the count above and the add below. If declaring fails, no record is added.
    const int32_t index = declareVariable(name, kind->variableKind, row, false);
    if (index < 0)
        return nullptr;
    int32_t cells = declaredSize;
    // A bad size is reported, yet the declaration carries on with a usable one. Tables go to the
    // nearest limit (1 becomes 2, 200 becomes 128); an XY pad falls back to 2, even from 33. A
    // missing size counts as 0 and is reported for both.
    if (code == 'T') {
        if (cells < 2) {
            reportCompileError("UI table size must be >= 2 !!");
            cells = 2;
        } else if (cells > UITableControl::kMostCells) {
            reportCompileError("UI table size must be <= 128 !!");
            cells = UITableControl::kMostCells;
        }
    } else if (code == 'X' && (cells < 1 || cells > UIXYControl::kMostValues)) {
        reportCompileError("The maximum size of the XY-Pad array is 32 !!");
        cells = 2;
    }
    // Skips the name's first character, so $Volume shows as Volume. Kinds other than tables and XY
    // pads pass their size on unchecked.
    tables.add(kind->listKind, name + 1, cells);
    if (kind->statementKind == 0)
        return nullptr;
    // Allocated before the operands are released, so they still have an owner if the allocation
    // throws.
    auto statement = std::make_unique<MPrsStatement>();
    statement->kind = uint32_t(kind->statementKind);
    statement->target = index;
    statement->operands[0] = ownFirst.release();
    statement->operands[1] = ownSecond.release();
    statement->operands[2] = ownThird.release();
    registerNode(statement.get());
    return statement.release();
}
