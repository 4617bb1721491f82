// The user-interface statements on menus, tables, hidden parts, waveforms,
// level meters and the instrument's dynamic group-parameter names. Item,
// cell and channel numbers from the script are checked before they select
// anything.

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <cstdint>
#include <new>

namespace {

// The highest value hide_part() accepts, itself included. It fits the single byte in which the
// mask is kept.
constexpr int32_t kMostHiddenParts = 32;
// Indices run from 0 to 63, which also bounds how far a script can make the program's name list
// grow.
constexpr int32_t kGroupParNames = 64;
// Taken from the constant of the control lists, so that the index check follows the number of
// cells a waveform has.
constexpr int32_t kWaveformCells = ScriptControlLists::kWaveformEntries;

// The numbers a script passes as the property operand. The set and get statements below switch on
// the same values, so a new property needs a case in both, and renumbering one would change what
// existing scripts do.
enum WaveformProperty : int32_t {
    kWaveformPlayCursor = 1,
    kWaveformFlags = 2,
    kWaveformTableValue = 3,
    kWaveformHighlight = 4,
    kWaveformDragStartNote = 5,
};

bool cellInside(int32_t index) noexcept
{
    return index >= 0 && index < kWaveformCells;
}

// The menu of control id `id`, after `notDeclared` or `notMenu`.
BScriptParser::UIMenuControl* menuById(ScriptProcessor& processor, int32_t id, const char* notDeclared,
                                       const char* notMenu) noexcept
{
    // Ids count from kFirstUserIndex while resolveVariable() counts from zero, hence the
    // subtraction.
    BScriptParser::VariableBase* variable = processor.resolveVariable(id - BScriptParser::VariableBase::kFirstUserIndex);
    if (!variable) {
        processor.warn(notDeclared);
        return nullptr;
    }
    int32_t kind = -1;
    int32_t row = -1;
    // A variable can exist and still have no control record, in which case locate() fails. The
    // kind has to match as well, because `row` is an index into the table of that kind alone and
    // would pick an unrelated entry in menus.
    if (!processor.controlTables().locate(*variable, kind, row) || kind != kScriptControlMenu) {
        processor.warn(notMenu);
        return nullptr;
    }
    // This points at the stored menu and not at a copy, and the item statements write through it.
    return &processor.controlTables().menus[size_t(row)];
}

} // namespace

// Handles the kinds that executeUiStatement() passes on from its default case. True means that the
// kind belongs here, even if the statement was refused and changed nothing; false means that
// neither method knows it. `result` may be null, in which case give() drops the value.
bool ScriptProcessor::executeUiStatementMore(const MPrsStatement& statement, int32_t* result) noexcept
{
    // Evaluates the expression anew on every call, so the cases below read a slot once into a
    // local and then use that.
    const auto operand = [&statement, this](int32_t slot) {
        return evaluateInt(static_cast<const MPrsExpression*>(statement.operands[slot]));
    };
    const auto give = [result](int32_t value) {
        if (result)
            *result = value;
    };
    ScriptControlTables& tables = controlTables();
    int32_t kind = -1;
    int32_t row = -1;

    switch (statement.kind) {
    // --- Menus --------------------------------------------------------------
    case kStatementAddMenuItem: {
        const int32_t value = operand(0);
        // uiRecordOf() fills kind and row as it succeeds, so the order of the two tests matters.
        if (!uiRecordOf(statement.target, kind, row) || kind != kScriptControlMenu)
            return true;
        char text[kTextBytes];
        evaluateString(statement.textOperand1, text, kTextBytes);
        auto& menu = tables.menus[size_t(row)];
        try {
            // The placeholder a new menu shows goes with the first real item.
            if (menu.onlyPlaceholder) {
                menu.entries.clear();
                menu.onlyPlaceholder = 0;
            }
            // The entry's text draws on the same pool as the menu's own text. Adding the entry may
            // throw, and this method is noexcept, so the exception has to be caught here or the
            // program would terminate.
            BScriptParser::UIMenuEntry& entry = menu.entries.emplace_back(menu.text.pool());
            entry.text.set(text);
            entry.value = value;
            entry.visible = 1;
        } catch (const std::bad_alloc&) {
            warn("add_menu_item(): out of memory");
            return true;
        }
        uiLayoutChanged = 1;
        return true;
    }
    case kStatementSetMenuItemValue:
    case kStatementSetMenuItemVisibility:
    case kStatementSetMenuItemText: {
        const int32_t id = operand(0);
        const int32_t item = operand(1);
        // The text form has no third integer, and its slot 2 is not filled, so it must not be
        // evaluated.
        const int32_t value = statement.kind == kStatementSetMenuItemText ? 0 : operand(2);
        BScriptParser::UIMenuControl* menu = menuById(
            *this, id, "control ID was not declared", "set_menu_item_visibility() control is not a menu!");
        // An item number outside the list is ignored without a warning. The test for negative
        // numbers comes first, as -1 turned into size_t would be a huge number.
        if (!menu || item < 0 || size_t(item) >= menu->entries.size())
            return true;
        BScriptParser::UIMenuEntry& entry = menu->entries[size_t(item)];
        if (statement.kind == kStatementSetMenuItemValue) {
            entry.value = value;
            uiValuesChanged = 1;
        } else if (statement.kind == kStatementSetMenuItemVisibility) {
            // Any positive value shows the item; 0 and negative values hide it, so -3 is stored as
            // 0. Visibility and text raise uiLayoutChanged, while a new value raises just
            // uiValuesChanged.
            entry.visible = value > 0 ? 1 : 0;
            uiLayoutChanged = 1;
        } else {
            char text[kTextBytes];
            evaluateString(statement.textOperand1, text, kTextBytes);
            try {
                entry.text.set(text);
            } catch (const std::bad_alloc&) {
                return true;
            }
            uiLayoutChanged = 1;
        }
        return true;
    }
    case kStatementGetMenuItemValue:
    case kStatementGetMenuItemVisibility: {
        const bool valueWanted = statement.kind == kStatementGetMenuItemValue;
        const int32_t id = operand(0);
        const int32_t item = operand(1);
        // The id is resolved here first so that an undeclared one gets its own warning. menuById()
        // then receives the same text twice, as what remains is a control that is no menu. A
        // refused query leaves *result as the caller set it.
        if (!resolveVariable(id - BScriptParser::VariableBase::kFirstUserIndex)) {
            warn(valueWanted ? "get_menu_item_value(): control ID was not declared"
                             : "get_menu_item_visibility(): control ID was not declared");
            return true;
        }
        const char* invalid = valueWanted ? "get_menu_item_value() had no valid parameters!"
                                          : "get_menu_item_visibility() had no valid parameters!";
        BScriptParser::UIMenuControl* menu = menuById(*this, id, invalid, invalid);
        if (!menu)
            return true;
        if (item < 0 || size_t(item) >= menu->entries.size()) {
            warn(invalid);
            return true;
        }
        const BScriptParser::UIMenuEntry& entry = menu->entries[size_t(item)];
        give(valueWanted ? entry.value : entry.visible);
        return true;
    }

    // --- Tables and hidden parts -------------------------------------------
    case kStatementSetTableStepsShown: {
        int32_t steps = operand(0);
        if (!uiRecordOf(statement.target, kind, row) || kind != kScriptControlTable)
            return true;
        auto& table = tables.tables[size_t(row)];
        // A wrong count is warned about and then applied at the nearer end: for a table of 16
        // steps, 0 becomes 1 and 20 becomes 16.
        if (steps < 1) {
            warn("wrong parameter value in set_table_steps_shown()!");
            steps = 1;
        } else if (steps > table.size) {
            warn("wrong parameter value in set_table_steps_shown()!");
            steps = table.size;
        }
        table.stepsShown = steps;
        uiValuesChanged = 1;
        return true;
    }
    case kStatementHidePart: {
        int32_t parts = operand(0);
        // As an unsigned number a negative value is far above 32, so one comparison covers both
        // ends. A refused value becomes 0 and is still stored below, which leaves no part hidden.
        if (uint32_t(parts) > uint32_t(kMostHiddenParts)) {
            warn("wrong parameter value in hide_part()!");
            parts = 0;
        }
        if (!uiRecordOf(statement.target, kind, row) || kind == kScriptControlTextEdit)
            return true;
        // The whole mask is replaced, including the bit that move_control() sets to hide a control
        // placed at position 0.
        tables.record(kind, row)->hideMask() = uint8_t(parts & 0xFF);
        uiValuesChanged = 1;
        return true;
    }

    // --- Waveforms and level meters ----------------------------------------
    case kStatementAttachZone: {
        const int32_t zone = operand(0);
        const int32_t flags = operand(1);
        if (!uiRecordOf(statement.target, kind, row) || kind != kScriptControlWaveform)
            return true;
        auto& waveform = tables.waveforms[size_t(row)];
        // The zone id is looked up in this script's own instrument. An unknown id, a missing
        // engine or a negative address stores -1, so an earlier zone does not stay attached; the
        // flags are stored in either case.
        if (engine && address >= 0 && engine->zoneIndexById(address, zone) >= 0) {
            waveform.zone = zone;
        } else {
            warn("attach_zone(): zone not found!");
            waveform.zone = -1;
        }
        waveform.flags = flags;
        // The instrument's waveform display draws the new zone.
        if (BProgram* program = engine && address >= 0 ? engine->rack().program(address) : nullptr)
            program->overviewDirty = true;
        uiValuesChanged = 1;
        return true;
    }
    case kStatementSetWaveformProperty: {
        const int32_t property = operand(0);
        const int32_t index = operand(1);
        const int32_t value = operand(2);
        if (!uiRecordOf(statement.target, kind, row) || kind != kScriptControlWaveform)
            return true;
        auto& waveform = tables.waveforms[size_t(row)];
        switch (property) {
        case kWaveformPlayCursor: waveform.playCursor = value; break;
        case kWaveformFlags: waveform.flags = value; break;
        case kWaveformTableValue:
            // The index matters for this property alone. A bad one returns instead of breaking, so
            // that the redraw flag after the switch is not raised for a refused change.
            if (!cellInside(index)) {
                warn("set_wf_ui_property(): index iout of bounds!");
                return true;
            }
            waveform.tableValues[index] = value;
            break;
        case kWaveformHighlight: waveform.highlightedIndex = value; break;
        case kWaveformDragStartNote: waveform.dragStartNote = value; break;
        default: warn("set_wf_ui_property(): property not valid!"); return true;
        }
        uiValuesChanged = 1;
        return true;
    }
    case kStatementGetWaveformProperty: {
        const int32_t property = operand(0);
        const int32_t index = operand(1);
        // Zero is given before any check, so a wrong control, an unknown property or a bad index
        // all read as 0. That is why the index check below can simply break.
        give(0);
        if (!uiRecordOf(statement.target, kind, row) || kind != kScriptControlWaveform)
            return true;
        const auto& waveform = tables.waveforms[size_t(row)];
        switch (property) {
        case kWaveformPlayCursor: give(waveform.playCursor); break;
        case kWaveformFlags: give(waveform.flags); break;
        case kWaveformTableValue:
            if (!cellInside(index)) {
                warn("get_wf_ui_property(): index iout of bounds!");
                break;
            }
            give(waveform.tableValues[index]);
            break;
        case kWaveformHighlight: give(waveform.highlightedIndex); break;
        case kWaveformDragStartNote: give(waveform.dragStartNote); break;
        default: break;
        }
        return true;
    }
    case kStatementAttachLevelMeter: {
        // The meter comes from operand 0, not from statement.target, as makeAttachLevelMeter() has
        // no name to resolve while compiling.
        const int32_t id = operand(0);
        const int32_t first = operand(1);
        const int32_t second = operand(2);
        const int32_t channel = operand(3);
        const int32_t generic = operand(4);
        if (!uiRecordOf(id, kind, row) || kind != kScriptControlLevelMeter) {
            warn("attach_level_meter(): control ID is not valid!");
            return true;
        }
        auto& meter = tables.levelMeters[size_t(row)];
        meter.attachment[0] = first;
        meter.attachment[1] = second;
        if (channel < 0 || channel > 15) {
            warn("attach_level_meter(): channel index is not valid");
            return true;
        }
        // The attachment array does not follow operand order: channel, operand 3, goes to element
        // 3, while generic, operand 4, goes to element 2.
        meter.attachment[3] = channel;
        // Generic may be -1 besides 0 to 15. Any other number warns and keeps the earlier element
        // 2, and the rest of the attachment still takes effect.
        if (generic < -1 || generic > 15)
            warn("attach_level_meter(): generic index is not valid");
        else
            meter.attachment[2] = generic;
        uiValuesChanged = 1;
        return true;
    }

    // --- The instrument's group-parameter names -----------------------------
    case kStatementSetGroupDynParName: {
        const int32_t index = operand(0);
        // The unsigned comparison refuses negative numbers together with those from 64 up, without
        // a warning.
        if (uint32_t(index) >= uint32_t(kGroupParNames))
            return true;
        BProgram* program = engine && address >= 0 ? engine->rack().program(address) : nullptr;
        if (!program)
            return true;
        char text[kTextBytes];
        evaluateString(statement.textOperand1, text, kTextBytes);
        // Init callback only: the names may take storage here.
        try {
            auto& names = program->dynamicParameterNames;
            // The list grows just far enough and is not shortened: index 5 on an empty list makes
            // six entries, with 0 to 4 left at their default, and a later index 2 leaves the size
            // alone.
            if (names.size() <= size_t(index))
                names.resize(size_t(index) + 1);
            names[size_t(index)] = text;
        } catch (const std::bad_alloc&) {
            warn("set_group_dyn_par_name(): out of memory");
        }
        return true;
    }
    default:
        return false;
    }
}
