// The user-interface and instrument-view statements as they run: control
// texts, positions, the panel's size and colour, menus, tables, waveforms,
// level meters and the instrument's keyboard display. Every number that
// comes from the script is checked before it selects a record, a key, an
// item or a cell; a refused one warns and changes nothing.

#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <cstdint>

namespace {

using BScriptParser::UIControl;
using BScriptParser::VariableBase;

// Positions for move_control() run from 0 to 6, where 1 to 6 are columns and 0 hides the control.
constexpr int32_t kMostColumns = 6;
constexpr int32_t kMostPixelX = 1000;
constexpr int32_t kMostPixelY = 750;
// The bit of a control's hide mask that both move statements change. They leave the other bits as
// hide_part() stored them.
constexpr int32_t kHiddenWhole = 0x10;
constexpr int32_t kHighestKnobUnit = 6;
// The position of the terminator in a cut key name. A text buffer must therefore hold more than
// 128 bytes.
constexpr int32_t kKeyNameCharacters = 128;

// `value` into low .. high with `message` at either bound.
int32_t clampWarned(ScriptProcessor& processor, int32_t value, int32_t low, int32_t high,
                    const char* message) noexcept
{
    // Brings a number into the range, warning once if it had to change: with 0 to 100, a value of
    // 150 returns 100 and one of 100 passes silently.
    if (value < low) {
        processor.warn(message);
        return low;
    }
    if (value > high) {
        processor.warn(message);
        return high;
    }
    return value;
}

bool keyOutside(int32_t key) noexcept
{
    // The 128 MIDI notes. The keyboard statements test this before the key number reaches the
    // engine.
    return key < 0 || key > 127;
}

} // namespace

// Finds the control record behind a statement's target or a script's control id. `kind` and `row`
// can be relied on just when this returns true; together they select the record in the control
// tables. An unknown index gives false, without a warning.
bool ScriptProcessor::uiRecordOf(int32_t variableIndex, int32_t& kind, int32_t& row) noexcept
{
    VariableBase* variable = resolveVariable(variableIndex - VariableBase::kFirstUserIndex);
    return variable && controlTables().locate(*variable, kind, row);
}

// Runs one statement and returns true if its kind is known, whether it took effect or was refused.
// Values go back through `result`, which may be null. Being noexcept, it lets no exception out to
// the caller.
bool ScriptProcessor::executeUiStatement(const MPrsStatement& statement, int32_t* result) noexcept
{
    const auto operand = [&statement, this](int32_t slot) {
        return evaluateInt(static_cast<const MPrsExpression*>(statement.operands[slot]));
    };
    // The parameter is a reference to an array of exactly kTextBytes, so a buffer of another size
    // does not compile and the length handed on is the real one.
    const auto text = [&statement, this](char (&buffer)[kTextBytes]) {
        evaluateString(statement.textOperand1, buffer, kTextBytes);
    };
    const auto give = [result](int32_t value) {
        if (result)
            *result = value;
    };
    ScriptControlTables& tables = controlTables();
    int32_t kind = -1;
    int32_t row = -1;

    switch (statement.kind) {
    // --- Texts, labels, knob units and defaults ----------------------------
    case kStatementSetText:
    case kStatementAddTextLine: {
        if (!uiRecordOf(statement.target, kind, row))
            return true;
        char value[kTextBytes];
        text(value);
        const size_t r = size_t(row);
        switch (kind) {
        case kScriptControlButton:
        case kScriptControlKnob:
        case kScriptControlValueEdit:
        // These four kinds take their text through the common record, whereas text edits and
        // labels keep theirs in `content`.
        case kScriptControlSwitch: tables.record(kind, row)->setText(value); break;
        case kScriptControlTextEdit: tables.textEdits[r].content.set(value); break;
        case kScriptControlLabel:
            // Only a label of two rows or more keeps its earlier lines.
            if (statement.kind == kStatementAddTextLine && tables.labels[r].gridHeight() >= 2)
                tables.labels[r].content.appendLine(value);
            else
                tables.labels[r].content.set(value);
            break;
        // Other kinds take no text. Returning here skips the flag below, so nothing is marked as
        // changed.
        default: return true;
        }
        uiValuesChanged = 1;
        return true;
    }
    case kStatementSetKnobLabel: {
        if (!uiRecordOf(statement.target, kind, row))
            return true;
        char value[kTextBytes];
        text(value);
        if (kind == kScriptControlKnob)
            tables.knobs[size_t(row)].label.set(value);
        else if (kind == kScriptControlSlider)
            tables.sliders[size_t(row)].label.set(value);
        else
            return true;
        uiValuesChanged = 1;
        return true;
    }
    case kStatementSetKnobUnit: {
        int32_t unit = operand(0);
        // Zero to 6 are valid, and the unsigned comparison catches negative numbers too. A wrong
        // unit is not dropped but becomes 0 and is then stored.
        if (uint32_t(unit) > uint32_t(kHighestKnobUnit)) {
            warn("wrong parameter value in set_knob_unit()!");
            unit = 0;
        }
        if (!uiRecordOf(statement.target, kind, row) || kind != kScriptControlKnob)
            return true;
        tables.knobs[size_t(row)].unit = unit;
        uiValuesChanged = 1;
        return true;
    }
    case kStatementSetKnobDefault: {
        const int32_t value = operand(0);
        if (!uiRecordOf(statement.target, kind, row))
            return true;
        const char* message = "wrong parameter value in set_knob_defval()!";
        if (kind == kScriptControlKnob) {
            auto& knob = tables.knobs[size_t(row)];
            // The bounds are those of this very knob, so the same number may pass for one control
            // and be limited for another. The slider case below works alike.
            knob.defaultValue = clampWarned(*this, value, knob.minimum, knob.maximum, message);
        } else if (kind == kScriptControlSlider) {
            auto& slider = tables.sliders[size_t(row)];
            slider.defaultValue = clampWarned(*this, value, slider.minimum, slider.maximum, message);
        } else {
            return true;
        }
        uiValuesChanged = 1;
        return true;
    }

    // --- Position ---------------------------------------------------------
    case kStatementMoveControl: {
        int32_t x = operand(0);
        int32_t y = operand(1);
        x = clampWarned(*this, x, 0, kMostColumns, "move_control(): wrong x-position (must be btw. 0 and 6)");
        // The lowest position follows the panel's current height at two lines per row: three rows
        // allow 0 to 6, four allow 0 to 8. When uiRows is below 1, the limit is 6.
        const int32_t rowLimit = uiRows < 1 ? 6 : uiRows * 2;
        y = clampWarned(*this, y, 0, rowLimit, "move_control(): wrong y-position");
        if (!uiRecordOf(statement.target, kind, row))
            return true;
        UIControl& control = *tables.record(kind, row);
        const int32_t column = x - 1;
        const int32_t line = y - 1;
        // A 0 in either position gives -1 here and hides the whole control; moving it to a real
        // cell shows it again.
        if (column < 0 || line < 0)
            control.hideMask() = uint8_t(control.hideMask() | kHiddenWhole);
        else
            control.hideMask() = uint8_t(control.hideMask() & ~kHiddenWhole);
        control.gridX() = column;
        control.gridY() = line;
        control.x() = column * UIControl::kCellWidth;
        control.y() = line * UIControl::kCellHeight;
        // Marks the control as placed by the grid. The pixel form sets this to 1 and leaves gridX
        // and gridY as they were.
        control.pixelPlaced() = 0;
        uiValuesChanged = 1;
        return true;
    }
    case kStatementMoveControlPixels: {
        int32_t x = operand(0);
        int32_t y = operand(1);
        if (x < 0) {
            warn("move_control_px(): too low x-position");
            x = 0;
        } else if (x > kMostPixelX) {
            warn("move_control_px(): too high x-position");
            x = kMostPixelX;
        }
        if (y < 0) {
            warn("move_control_px(): too low y-position");
            y = 0;
        } else if (y > kMostPixelY) {
            warn("move_control_px(): too high y-position");
            y = kMostPixelY;
        }
        if (!uiRecordOf(statement.target, kind, row))
            return true;
        UIControl& control = *tables.record(kind, row);
        // Pixel 0 is an ordinary position, so this form has no hiding value and makes a hidden
        // control visible again.
        control.hideMask() = uint8_t(control.hideMask() & ~kHiddenWhole);
        control.x() = x;
        control.y() = y;
        control.pixelPlaced() = 1;
        uiValuesChanged = 1;
        return true;
    }

    // --- The panel's size, colour and skin ---------------------------------
    case kStatementSetUiHeight: {
        const int32_t rows = operand(0);
        // The warning does not stop the statement: 12 rows warn and are set as 8. The pixel height
        // and width below follow the same pattern with their own limits.
        if (rows < 1 || rows > 8)
            warnFormat("the number of rows in the script UI must be between %d and %d", 1, 8);
        setUiRows(rows < 1 ? 1 : rows > 8 ? 8 : rows);
        uiLayoutChanged = 1;
        return true;
    }
    case kStatementSetUiHeightPixels: {
        const int32_t pixels = operand(0);
        if (pixels < 50 || pixels > 750)
            warnFormat("the height of the script UI must be between %d and %d", 50, 750);
        setUiHeight(pixels < 50 ? 50 : pixels > 750 ? 750 : pixels);
        uiLayoutChanged = 1;
        return true;
    }
    case kStatementSetUiWidthPixels: {
        const int32_t pixels = operand(0);
        if (pixels < 633 || pixels > 1000)
            warnFormat("the width of the script UI must be between %d and %d", 633, 1000);
        // The width is kept by the engine for each instrument and script slot, so it needs a valid
        // address, while rows and height are set on the script itself.
        if (engine && address >= 0)
            engine->setScriptUiWidth(address, scriptSlot, pixels < 633 ? 633 : pixels > 1000 ? 1000 : pixels);
        uiLayoutChanged = 1;
        return true;
    }
    case kStatementScriptTitle: {
        // Init callback only, which never runs on the audio thread.
        char title[kTextBytes];
        text(title);
        if (engine)
            engine->setScriptTitle(address, scriptSlot, title);
        return true;
    }
    case kStatementSetUiColor: {
        const int32_t colour = operand(0);
        // A constant colour was checked while compiling.
        if (!statement.aux1 && (uint32_t(colour) & 0xFF000000u) != 0)
            warn("set_ui_color() invalid color value");
        // The top byte is dropped and replaced by 0xFF, so even a colour that was warned about
        // ends up in the valid form: 0x12345678 is stored as 0xFF345678.
        if (BProgram* program = engine && address >= 0 ? engine->rack().program(address) : nullptr)
            program->scriptUiColour = (uint32_t(colour) & 0xFFFFFFu) | 0xFF000000u;
        return true;
    }
    case kStatementFsNavigate: {
        // A step of the file selector's folder list, which its panel takes
        // on its next refresh.
        const int32_t id = operand(0);
        const int32_t direction = operand(1);
        if (uiRecordOf(id, kind, row) && kind == kScriptControlFileSelector) {
            // Just the sign of the direction counts: 5 is stored as 1 and -2 as -1. An id that is
            // no file selector is ignored without a warning.
            tables.fileSelectors[size_t(row)].navigation = direction > 0 ? 1 : direction < 0 ? -1 : 0;
            uiValuesChanged = 1;
        }
        return true;
    }
    case kStatementSetSkinOffset: {
        int32_t offset = operand(0);
        if (offset < 0) {
            warn("set_skin_offset(): wrong parameter");
            offset = 0;
        }
        skinOffset = offset;
        return true;
    }

    // --- The instrument's keyboard display ---------------------------------
    case kStatementSetKeyType:
    case kStatementSetKeyColor: {
        const int32_t key = operand(0);
        const int32_t value = operand(1);
        const bool type = statement.kind == kStatementSetKeyType;
        if (keyOutside(key)) {
            warn("key number out of range (must be between 0 and 127!)");
            return true;
        }
        // Types run from 0 to 2 and colours from 0 to 20; negative numbers become large unsigned
        // ones and fail the same test.
        if (type ? uint32_t(value) > 2u : uint32_t(value) > 20u) {
            warn(type ? "the key type is not correct!" : "the key color is not correct!");
            return true;
        }
        if (engine) {
            if (type)
                engine->setKeyType(address, key, value);
            else
                engine->setKeyColor(address, key, value);
        }
        return true;
    }
    case kStatementSetKeyPressed: {
        const int32_t key = operand(0);
        const int32_t state = operand(1);
        if (keyOutside(key)) {
            warn("set_key_pressed() -> key number out of range (must be between 0 and 127!)");
            return true;
        }
        if (uint32_t(state) > 1u) {
            warn("set_key_pressed() -> the key pressed state is not correct!");
            return true;
        }
        if (engine)
            engine->setKeyPressed(address, key, state);
        return true;
    }
    case kStatementSetKeyName: {
        const int32_t key = operand(0);
        if (keyOutside(key)) {
            warn("set_key_name() -> key number out of range (must be between 0 and 127!)");
            return true;
        }
        char name[kTextBytes];
        text(name);
        // Cuts the name after 128 characters. For a shorter text this writes past its terminator
        // but inside the buffer, which changes nothing.
        name[kKeyNameCharacters] = '\0';
        if (engine)
            engine->setKeyName(address, key, name);
        return true;
    }
    case kStatementGetKeyType:
    case kStatementGetKeyColor:
    case kStatementGetKeyTriggerState: {
        const int32_t key = operand(0);
        // The selector keyInfo() expects: 2 for the type, 1 for the colour and 0 for the trigger
        // state.
        const int32_t what = statement.kind == kStatementGetKeyType    ? 2
                             : statement.kind == kStatementGetKeyColor ? 1
                                                                        : 0;
        // A query always gives a value. A key outside 0 to 127 or a missing engine reads as 0, and
        // unlike the setters it does not warn.
        give(engine && !keyOutside(key) ? engine->keyInfo(address, key, what) : 0);
        return true;
    }
    case kStatementSetKeyRange: {
        const int32_t low = operand(0);
        const int32_t high = operand(1);
        // Each end is tested on its own, and one bad end refuses the whole range before the name
        // is evaluated.
        if (keyOutside(low) || keyOutside(high)) {
            warn("set_keyrange() -> noteNr must be between 0 or 127)");
            return true;
        }
        char name[kTextBytes];
        text(name);
        if (engine)
            engine->setKeyRange(address, low, high, name);
        return true;
    }
    case kStatementRemoveKeyRange: {
        const int32_t key = operand(0);
        if (keyOutside(key)) {
            warn("remove_keyrange() -> noteNr must be between 0 or 127)");
            return true;
        }
        if (engine)
            engine->removeKeyRange(address, key);
        return true;
    }
    case kStatementSetKeyPressedSupport: {
        const int32_t mode = operand(0);
        if (uint32_t(mode) > 1u) {
            warn("set_key_pressed_support() -> 0 or 1)");
            return true;
        }
        if (engine)
            engine->setKeyPressedSupport(address, mode);
        return true;
    }
    case kStatementSetTouchstripPar: {
        const int32_t strip = operand(0);
        const int32_t parameter = operand(1);
        const int32_t value = operand(2);
        // Strip and parameter select something in the engine, so they are refused when out of
        // range and not moved to the nearest valid number.
        if (uint32_t(strip) > 1u) {
            warn("set_touchstrip_par() -> invalid touchstrip number)");
            return true;
        }
        if (uint32_t(parameter) > 6u) {
            warn("set_touchstrip_par() -> invalid touchstrip constant)");
            return true;
        }
        if (engine)
            engine->setTouchstripParameter(address, strip, parameter, value);
        return true;
    }
    case kStatementSetSnapshotType: {
        const int32_t type = operand(0);
        if (uint32_t(type) > 1u) {
            warn("set_snapshot_type() -> 0 or 1)");
            return true;
        }
        if (engine)
            engine->setSnapshotType(address, type);
        return true;
    }
    default:
        // Kinds not handled above go on to the second half of the executor, whose answer is
        // returned unchanged; a false from there means that the statement is no user-interface
        // statement.
        return executeUiStatementMore(statement, result);
    }
}
