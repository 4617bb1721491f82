// Reading script variables at run time: integers, reals and texts of the
// slot's user variables and controls, with the out-of-bounds warnings of
// subscripted reads, and the array comparison of array_equal. Built-in
// variables are handed to the built-in values (script_builtin_values.h).

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_builtin_values.h"
#include "engine/script/script_builtin_variables.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <algorithm>

using namespace BScriptParser;

namespace {

constexpr char kIndexWarning[] = "array index out of bounds (using default value 0)! Line: %d, Program: %d";


// The record row of a control variable when its control exists; -1 else.
int32_t controlRow(const ScriptControlLists* lists, const VariableBase& variable) noexcept
{
    // The kind must map to a control list before the cast below: kinds without one can belong to
    // other classes, which have no row in an int32_t value.
    const int32_t list = controlListOfVariableKind(variable.kind);
    if (!lists || list < 0)
        return -1;
    const int32_t row = static_cast<const Variable&>(variable).value;
    // The row is checked against the list as it is now, so a variable whose position lies past the
    // current count reads as having no control.
    return row >= 0 && row < lists->count(list) ? row : -1;
}

// Cell `index` of an array's cells; outside them the out-of-bounds warning
// (with the reading node's line and the slot's address) and the default 0.
template <class Cells>
typename Cells::value_type cellOrDefault(ScriptProcessor& processor, const Cells& cells, int32_t index,
                                         uint32_t line) noexcept
{
    if (index >= 0 && size_t(index) < cells.size())
        return cells[size_t(index)];
    processor.warnFormat(kIndexWarning, int(line), int(processor.address));
    // A value-initialized element is 0 for integer cells and 0.0 for real ones, so one template
    // serves both array kinds.
    return typename Cells::value_type();
}

// The built-in arrays whose size follows the instrument or the event.
bool isListArray(int32_t id) noexcept
{
    return id == ScriptBuiltIn::kGroupsAffected || id == ScriptBuiltIn::kSlotsAffected
        || id == ScriptBuiltIn::kGroupsSelected;
}

} // namespace

// Ids below 0x8000 go to the built-in values; from there on the id minus 0x8000 is the position to
// resolve, so 0x8003 is position 3. The kind then picks the class to cast to, which is why kind
// and class must agree. The index matters only to arrays and tables here, and a kind with no
// integer value reads as 0 without a warning.
int32_t ScriptProcessor::readIntVariable(int32_t id, int32_t index, uint32_t line) noexcept
{
    if (id < VariableBase::kFirstUserIndex)
        return scriptBuiltInValues().readVariable(*this, id, index, line);
    const VariableBase* variable = resolveVariable(id - VariableBase::kFirstUserIndex);
    if (!variable)
        return 0;
    switch (variable->kind) {
    case kVariableInt:
    case kVariableIntConst:
        return static_cast<const Variable*>(variable)->value;
    case kVariablePoly: {
        // Each note owns one cell; outside note and release callbacks there
        // is no note to read for (no slot).
        const int32_t slot = currentPolySlot();
        if (slot < 0 || slot >= VariablePoly::kCells)
            return 0;
        return static_cast<const VariablePoly*>(variable)->cells[slot];
    }
    case kVariableIntArray:
        return cellOrDefault(*this, static_cast<const VariableArray*>(variable)->cells, index, line);
    case kVariableButton:
    case kVariableWaveform:
    case kVariableKnob:
    case kVariableValueEdit:
    case kVariableSlider:
    case kVariableSwitch: {
        const int32_t row = controlRow(controls, *variable);
        // These controls keep their value in the record's head, so the variable itself supplies
        // only the row.
        return row < 0 ? 0 : controls->head(controlListOfVariableKind(variable->kind), row).value;
    }
    case kVariableMenu: {
        const int32_t row = controlRow(controls, *variable);
        if (row < 0)
            return 0;
        // A menu's head value is the position of the selected entry, not the result. With 5
        // entries, a selection of 2 returns the integer stored with entry 2, while -1 or 5 returns
        // 0 without a warning.
        const int32_t selected = controls->head(kScriptControlMenu, row).value;
        const bool inside = selected >= 0 && selected < controls->elementCount(kScriptControlMenu, row);
        return inside ? controls->intField(kScriptControlMenu, row, 19, selected) : 0;
    }
    case kVariableTable: {
        const int32_t row = controlRow(controls, *variable);
        // A table whose control is gone takes the same path as a bad index: the warning, then 0.
        if (row >= 0 && index >= 0 && index < controls->elementCount(kScriptControlTable, row))
            return controls->intField(kScriptControlTable, row, 1, index);
        warnFormat(kIndexWarning, int(line), int(address));
        return 0;
    }
    default:
        return 0;
    }
}

double ScriptProcessor::readRealVariable(int32_t id, int32_t index, uint32_t line) noexcept
{
    if (id < VariableBase::kFirstUserIndex)
        return 0.0;
    const VariableBase* variable = resolveVariable(id - VariableBase::kFirstUserIndex);
    if (!variable)
        return 0.0;
    switch (variable->kind) {
    case kVariableReal:
    case kVariableRealConst:
        return static_cast<const VariableReal*>(variable)->value;
    case kVariableRealArray:
        return cellOrDefault(*this, static_cast<const VariableRealArray*>(variable)->cells, index, line);
    case kVariableXY: {
        const int32_t row = controlRow(controls, *variable);
        if (row < 0)
            return 0.0;
        // Two limits apply. With 4 values on the pad, index 3 reads a value, index 10 gives 0.0
        // silently, and index 32 gives 0.0 with the warning.
        if (index < 0 || index > 31) {
            warnFormat(kIndexWarning, int(line), int(address));
            return 0.0;
        }
        // Values past the pad's count were never set: they hold 0.
        if (index >= controls->elementCount(kScriptControlXY, row))
            return 0.0;
        return double(controls->xyAxisValue(row, index));
    }
    default:
        return 0.0;
    }
}

const char* ScriptProcessor::readTextVariable(int32_t id, const MPrsExpression* subscript, uint32_t line) noexcept
{
    // The subscript is evaluated before the variable is looked up, so its evaluation takes place
    // even when the result is null or the variable is a plain string that ignores it.
    const int32_t index = subscript ? evaluateInt(subscript) : 0;
    if (id < VariableBase::kFirstUserIndex)
        return nullptr;
    const VariableBase* variable = resolveVariable(id - VariableBase::kFirstUserIndex);
    if (!variable)
        return nullptr;
    switch (variable->kind) {
    case kVariableString:
        // The pointer leads into the variable's own storage, not to a copy: a reset empties the
        // text behind it, so a caller that needs the text for longer must copy it.
        return static_cast<const VariableString*>(variable)->text.text();
    case kVariableStringArray: {
        const auto& cells = static_cast<const VariableStringArray*>(variable)->cells;
        if (index >= 0 && size_t(index) < cells.size())
            return cells[size_t(index)].text();
        warnFormat("string-array index out of bounds (assignment has no effect)! Line: %d, Program: %d", int(line),
                   int(address));
        return nullptr;
    }
    case kVariableTextEdit:
    case kVariableFileSelector: {
        const int32_t row = controlRow(controls, *variable);
        return row < 0 ? nullptr : controls->textField(controlListOfVariableKind(variable->kind), row, 0, 0);
    }
    default:
        return nullptr;
    }
}

// --- array_equal -------------------------------------------------------------------

int32_t ScriptProcessor::arrayCells(int32_t id, int32_t (&buffer)[kCompareCells], const int32_t*& cells) noexcept
{
    // Callers can compare `cells` with their buffer to learn whether they got a copy or the array
    // itself.
    cells = buffer;
    int32_t size = 0;
    if (id < VariableBase::kFirstUserIndex) {
        switch (id) {
        case ScriptBuiltIn::kGroupsAffected:
            size = affectedGroupCount;
            break;
        case ScriptBuiltIn::kSlotsAffected:
            size = affectedSlotCount;
            break;
        case ScriptBuiltIn::kGroupsSelected: {
            // A negative address belongs to no instrument, so there are no groups to list and the
            // size is 0.
            const BProgram* program = engine && address >= 0 ? engine->instrumentAt(address) : nullptr;
            size = program ? program->groupCount() : 0;
            break;
        }
        default:
            size = std::max(ScriptBuiltIn::fixedArraySize(id), 0);
            break;
        }
    } else if (const VariableBase* variable = resolveVariable(id - VariableBase::kFirstUserIndex)) {
        if (variable->kind == kVariableIntArray) {
            const auto& array = static_cast<const VariableArray*>(variable)->cells;
            // The pointer is valid only while the variable lives and its cells are not
            // reallocated.
            cells = array.data();
            return int32_t(array.size());
        }
        if (variable->kind == kVariableTable) {
            const int32_t row = controlRow(controls, *variable);
            size = row < 0 ? 0 : controls->elementCount(kScriptControlTable, row);
        }
    }
    const int32_t copied = std::min(size, kCompareCells);
    for (int32_t i = 0; i < copied; ++i)
        buffer[i] = readIntVariable(id, i, 0);
    return size;
}

// Sizes are compared first, and a mismatch is false with a warning, whatever the cells hold. Two
// arrays of size 0 are equal.
bool ScriptProcessor::arraysEqual(int32_t first, int32_t second) noexcept
{
    int32_t firstBuffer[kCompareCells];
    int32_t secondBuffer[kCompareCells];
    const int32_t* a = nullptr;
    const int32_t* b = nullptr;
    const int32_t sizeA = arrayCells(first, firstBuffer, a);
    const int32_t sizeB = arrayCells(second, secondBuffer, b);
    if (sizeA != sizeB) {
        warn("array sizes don't match");
        return false;
    }
    int32_t compared = sizeA;
    // The group and slot lists are copied with their first 128 values only.
    if (compared > 128 && (isListArray(first) || isListArray(second))) {
        warn("array too big to compare entirely. Using 1st 128 values");
        compared = 128;
    }
    return std::equal(a, a + compared, b);
}

// The -1 for other kinds is what controlRow relies on to reject variables that are not controls. A
// new control kind needs a case here, or its reads find no row.
int32_t BScriptParser::controlListOfVariableKind(int32_t kind) noexcept
{
    switch (kind) {
    case kVariableButton: return kScriptControlButton;
    case kVariableWaveform: return kScriptControlWaveform;
    case kVariableMenu: return kScriptControlMenu;
    case kVariableKnob: return kScriptControlKnob;
    case kVariableValueEdit: return kScriptControlValueEdit;
    case kVariableTable: return kScriptControlTable;
    case kVariableSlider: return kScriptControlSlider;
    case kVariableSwitch: return kScriptControlSwitch;
    case kVariableTextEdit: return kScriptControlTextEdit;
    case kVariableFileSelector: return kScriptControlFileSelector;
    case kVariableXY: return kScriptControlXY;
    case kVariableLabel: return kScriptControlLabel;
    case kVariableLevelMeter: return kScriptControlLevelMeter;
    default: return -1;
    }
}

// Returns the lowest index that holds the value, or -1: searching 5, 7, 7 for 7 gives 1.
int32_t ScriptProcessor::searchArray(int32_t id, int32_t value) noexcept
{
    int32_t buffer[kCompareCells];
    const int32_t* cells = nullptr;
    int32_t size = arrayCells(id, buffer, cells);
    // The reported size can exceed what was copied, so a search in the buffer stops at its end. A
    // user array is searched in full through its own cells.
    if (cells == buffer)
        size = std::min(size, kCompareCells);
    for (int32_t i = 0; i < size; ++i)
        if (cells[i] == value)
            return i;
    return -1;
}
