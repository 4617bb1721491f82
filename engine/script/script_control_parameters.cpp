// The integer control parameters of set_control_par and get_control_par:
// placement, values and the per-kind look of a script's controls. Refusals
// warn and change nothing; values out of range are clamped or ignored
// silently.

#include "engine/script/script_control_tables.h"

#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <algorithm>

using namespace BScriptParser;

namespace {

// The numbers are the values that arrive in the parameter operand. Several runs must stay
// consecutive and in this order, because the code subtracts the first member to index a small
// array: 20..23, 42..45 and 47..49. The range 1..9 is also tested as a block. Numbers up to 54
// that have no name here are accepted without a warning and have no effect.
enum ControlPar : int32_t {
    kParPosX = 1,
    kParPosY = 2,
    kParWidth = 3,
    kParHeight = 4,
    kParGridX = 5,
    kParGridY = 6,
    kParGridHeight = 7,
    kParGridWidth = 8,
    kParHide = 9,
    kParValue = 12,
    kParDefaultValue = 13,
    kParUnit = 18,
    kParMouseBehaviour = 19,
    kParPictureState = 20,
    kParFontType = 21,
    kParTextPosY = 22,
    kParTextAlignment = 23,
    kParShowArrows = 24,
    kParBgColour = 25,
    kParBarColour = 26,
    kParZeroLineColour = 27,
    kParAutomationId = 29,
    kParKeyShift = 31,
    kParKeyAlt = 32,
    kParKeyControl = 33,
    kParAllowAutomation = 34,
    kParValuePosY = 35,
    kParFileType = 37,
    kParSelectedItem = 38,
    kParItemCount = 39,
    kParDragAndDrop = 40,
    kParVertical = 41,
    kParOffColour = 42,
    kParOnColour = 43,
    kParPeakColour = 44,
    kParOverloadColour = 45,
    kParColumnWidth = 46,
    kParMouseBehaviourX = 47,
    kParMouseBehaviourY = 48,
    kParMouseMode = 49,
    kParActiveIndex = 51,
    kParLast = 54,
};

int32_t atLeastZero(int32_t value) noexcept { return value < 0 ? 0 : value; }
// Folds every negative value into -1, the same number getControlPar answers when a control has no
// such colour.
int32_t colourValue(int32_t value) noexcept { return value < 0 ? -1 : value; }

// The fields some kinds share, as pointers into one record (null: the kind
// has no such field).
struct LookFields {
    int32_t* pictureState = nullptr;
    int32_t* fontType = nullptr;
    int32_t* textPosY = nullptr;
    int32_t* textAlignment = nullptr;
};

// A template because the record types share these member names; a record needs the three int32_t
// members to be usable. `pictureState` stays null here, and the caller fills it for the kinds that
// have one.
template <class Record>
void textLook(Record& r, LookFields& f) noexcept
{
    f.fontType = &r.fontType;
    f.textPosY = &r.textPosY;
    f.textAlignment = &r.textAlignment;
}

} // namespace

// Turns a script's control id into the list kind and row the records are kept under. `kind` and
// `row` may be used after a true result only. An unresolved id and a variable that is no control
// both warn, and the two texts differ in the final exclamation mark.
bool ScriptControlTables::controlOf(int32_t id, int32_t& kind, int32_t& row) noexcept
{
    // Ids count from the first user index while resolveVariable counts from zero: an id equal to
    // kFirstUserIndex becomes variable 0.
    VariableBase* variable = owner_.resolveVariable(id - VariableBase::kFirstUserIndex);
    if (!variable) {
        owner_.warn("control ID was not declared");
        return false;
    }
    // The bounds are inclusive, so kinds 8 and 24 pass this test. Whether a record exists is
    // decided by locate, and its false result adds no warning here.
    if (variable->kind < 8 || variable->kind > 24) {
        owner_.warn("control ID was not declared!");
        return false;
    }
    return locate(*variable, kind, row);
}

// Sets one parameter in three steps: find the record, collect the look fields its kind has, then
// store by parameter number. A parameter the kind lacks is ignored. `element` is used for the
// automation id alone. The paths that return early leave `uiChanged` untouched.
void ScriptControlTables::setControlPar(int32_t id, int32_t parameter, int32_t value, int32_t element) noexcept
{
    int32_t kind = -1;
    int32_t row = -1;
    if (!controlOf(id, kind, row))
        return;
    // The upper end alone is tested; zero and negative numbers reach the default case and change
    // nothing.
    if (parameter > kParLast) {
        owner_.warn("control parameter type is not valid!");
        return;
    }
    // Dereferenced without a test, which relies on controlOf having returned true for this kind
    // and row.
    UIControl& c = *record(kind, row);
    const size_t r = size_t(row);
    const bool knob = kind == kScriptControlKnob;
    const bool knobOrEdit = knob || kind == kScriptControlValueEdit;
    bool redraw = false;
    // Stores a pixel coordinate or size and marks the control as placed by pixels. With a limit of
    // 1000, -5 becomes 0 and 1200 becomes 1000. The grid fields keep their earlier values; the
    // grid cases below do the opposite and clear the mark.
    const auto pixels = [&](int32_t& field, int32_t most) {
        field = std::clamp(value, 0, most);
        c.pixelPlaced() = 1;
        redraw = true;
    };
    LookFields look;
    switch (kind) {
    case kScriptControlButton: textLook(buttons[r], look); break;
    case kScriptControlMenu: textLook(menus[r], look); break;
    case kScriptControlSwitch: textLook(switches[r], look); break;
    case kScriptControlTextEdit:
        textLook(textEdits[r], look);
        look.pictureState = &textEdits[r].pictureState;
        break;
    case kScriptControlLabel:
        textLook(labels[r], look);
        look.pictureState = &labels[r].pictureState;
        break;
    // A value edit has a font and a picture state but no text position or alignment, so textLook
    // does not fit and those two pointers stay null.
    case kScriptControlValueEdit:
        look.fontType = &valueEdits[r].fontType;
        look.pictureState = &valueEdits[r].pictureState;
        break;
    case kScriptControlTable: look.pictureState = &tables[r].pictureState; break;
    case kScriptControlXY: look.pictureState = &xyPads[r].pictureState; break;
    case kScriptControlFileSelector: look.fontType = &fileSelectors[r].fontType; break;
    default: break;
    }
    const bool inInit = owner_.currentCallbackType == ScriptProcessor::kInitCallback;
    switch (parameter) {
    case kParPosX: pixels(c.x(), 1000); break;
    case kParPosY: pixels(c.y(), 750); break;
    // The width of a knob cannot be set, and in the next case neither can the height of a knob or
    // a value edit. Such a request is dropped without a warning.
    case kParWidth:
        if (!knob)
            pixels(c.width(), 1000);
        break;
    case kParHeight:
        if (!knobOrEdit)
            pixels(c.height(), 750);
        break;
    case kParGridX:
        // Scripts count grid columns from 1, the record from 0: 3 is stored as 2 and puts x at two
        // cell widths, while 9 is clamped to 6 and stored as 5. The pixel position is recomputed
        // at once so that both forms agree.
        c.gridX() = std::clamp(value, 1, 6) - 1;
        c.x() = c.gridX() * UIControl::kCellWidth;
        c.pixelPlaced() = 0;
        redraw = true;
        break;
    case kParGridY:
        c.gridY() = std::clamp(value, 1, 16) - 1;
        c.y() = c.gridY() * UIControl::kCellHeight;
        c.pixelPlaced() = 0;
        redraw = true;
        break;
    case kParGridHeight:
        if (!knobOrEdit) {
            // An extent is a number of cells and is stored as given, without the subtraction used
            // for positions: 2 gives a height of two cells.
            c.gridHeight() = std::clamp(value, 1, 6);
            c.height() = c.gridHeight() * UIControl::kCellHeight;
            c.pixelPlaced() = 0;
            redraw = true;
        }
        break;
    case kParGridWidth:
        if (!knobOrEdit) {
            c.gridWidth() = std::clamp(value, 1, 6);
            c.width() = c.gridWidth() * UIControl::kCellWidth;
            c.pixelPlaced() = 0;
            redraw = true;
        }
        break;
    case kParHide: {
        // The low byte alone counts, and results above 32 become 16: 260 gives 4, 32 stays 32, 33
        // gives 16, and -1 has the low byte 255 and also gives 16.
        const int32_t low = value & 0xFF;
        c.hideMask() = uint8_t(low <= 32 ? low : 16);
        redraw = true;
        break;
    }
    // The meaning depends on the kind: buttons, waveforms and switches reduce the value to 0 or 1,
    // a menu takes it unchecked, and the three ranged kinds clamp it. Other kinds store nothing,
    // though the redraw is still requested.
    case kParValue:
        switch (kind) {
        case kScriptControlButton:
        case kScriptControlWaveform:
        case kScriptControlSwitch: c.head.value = value > 0 ? 1 : 0; break;
        case kScriptControlMenu: c.head.value = value; break;
        case kScriptControlKnob:
        case kScriptControlValueEdit:
        case kScriptControlSlider: {
            // The bounds may come in descending order, and std::clamp is undefined when its lower
            // limit exceeds the upper one, hence the min and max. With bounds 100 and 0, a value
            // of 150 becomes 100.
            const Range bounds = range(kind, row);
            c.head.value = std::clamp(value, std::min(bounds.first, bounds.second),
                                      std::max(bounds.first, bounds.second));
            break;
        }
        default: break;
        }
        redraw = true;
        break;
    // A default outside the range is ignored, where kParValue would clamp: on a knob from 0 to
    // 127, 200 leaves the old default in place. The value shown does not change, so no redraw is
    // requested.
    case kParDefaultValue:
        if (kind == kScriptControlKnob && value >= knobs[r].minimum && value <= knobs[r].maximum)
            knobs[r].defaultValue = value;
        else if (kind == kScriptControlSlider && value >= sliders[r].minimum && value <= sliders[r].maximum)
            sliders[r].defaultValue = value;
        break;
    case kParUnit:
        // Units outside 0..6 are ignored rather than clamped, so the earlier unit survives.
        if (knob && value >= 0 && value <= 6) {
            knobs[r].unit = value;
            redraw = true;
        }
        break;
    case kParMouseBehaviour:
        if (kind == kScriptControlSlider) {
            sliders[r].mouseBehaviour = std::clamp(value, -5000, 5000);
            redraw = true;
        }
        break;
    case kParPictureState:
    case kParFontType:
    case kParTextPosY:
    case kParTextAlignment: {
        // The array follows the order of the enum: kParTextPosY is 22, and 22 - 20 selects entry
        // 2. A null entry means the kind lacks the field, as with the picture state of a button,
        // and the request is dropped.
        int32_t* fields[] = {look.pictureState, look.fontType, look.textPosY, look.textAlignment};
        if (int32_t* field = fields[parameter - kParPictureState]) {
            *field = atLeastZero(value);
            redraw = true;
        }
        break;
    }
    case kParShowArrows:
        if (kind == kScriptControlValueEdit)
            valueEdits[r].showArrows = value >= 1 ? 1 : 0;
        break;
    // A table folds negative colours into -1. A level meter keeps the bits as they are in an
    // unsigned field, so -1 is stored there as 0xFFFFFFFF.
    case kParBgColour:
        if (kind == kScriptControlTable)
            tables[r].backgroundColour = colourValue(value);
        else if (kind == kScriptControlLevelMeter)
            levelMeters[r].backgroundColour = uint32_t(value);
        break;
    case kParBarColour:
        if (kind == kScriptControlTable)
            tables[r].barColour = colourValue(value);
        else if (kind == kScriptControlWaveform)
            waveforms[r].barColour = colourValue(value);
        break;
    case kParZeroLineColour:
        if (kind == kScriptControlTable)
            tables[r].zeroLineColour = colourValue(value);
        break;
    case kParAutomationId:
        // A false result ends the call before the redraw request, so a refused id leaves
        // `uiChanged` as it was.
        if (!setAutomationId(kind, row, value, element))
            return;
        redraw = true;
        break;
    case kParAllowAutomation:
        // Tested before the kind, so outside init the warning appears even for a control that has
        // no automation. The file type and column width below test the kind first and stay silent
        // for other kinds.
        if (!inInit) {
            owner_.warn("CONTROL_PAR_AUTOMATION_ONOFF: only allowed in the init callback!");
            return;
        }
        if (knob)
            knobs[r].allowAutomation = value != 0;
        else if (kind == kScriptControlSlider)
            sliders[r].allowAutomation = value != 0;
        else if (kind == kScriptControlSwitch)
            switches[r].allowAutomation = value != 0;
        else
            break;
        redraw = true;
        break;
    case kParValuePosY:
        if (kind == kScriptControlValueEdit) {
            valueEdits[r].valuePosY = atLeastZero(value);
            redraw = true;
        }
        break;
    case kParFileType:
        if (kind != kScriptControlFileSelector)
            break;
        if (!inInit) {
            owner_.warn("$CONTROL_PAR_FILE_TYPE may only be called in the init-callback!");
            return;
        }
        fileSelectors[r].fileType = atLeastZero(value);
        redraw = true;
        break;
    case kParDragAndDrop:
        if (kind == kScriptControlLabel) {
            labels[r].dragAndDrop = value;
            redraw = true;
        }
        break;
    case kParVertical:
        if (kind == kScriptControlLevelMeter)
            levelMeters[r].vertical = value != 0;
        break;
    case kParOffColour:
    case kParOnColour:
    case kParPeakColour:
    case kParOverloadColour:
        if (kind == kScriptControlLevelMeter) {
            UILevelMeterControl& m = levelMeters[r];
            // Pointers in enum order again: kParPeakColour is 44, and 44 - 42 selects
            // `peakColour`. A new colour has to be added at the same place in both, and in
            // getControlPar.
            uint32_t* colours[] = {&m.offColour, &m.onColour, &m.peakColour, &m.overloadColour};
            *colours[parameter - kParOffColour] = uint32_t(value);
        }
        break;
    case kParColumnWidth:
        if (kind != kScriptControlFileSelector)
            break;
        if (!inInit) {
            owner_.warn("$CONTROL_PAR_COLUMN_WIDTH may only be called in the init-callback!");
            return;
        }
        fileSelectors[r].columnWidth = value;
        break;
    case kParMouseBehaviourX:
    case kParMouseBehaviourY:
    case kParMouseMode:
        if (kind == kScriptControlXY) {
            UIXYControl& pad = xyPads[r];
            // Same indexing from kParMouseBehaviourX: 47, 48 and 49 select entries 0, 1 and 2. The
            // values are stored without a range check.
            int32_t* fields[] = {&pad.mouseBehaviourX, &pad.mouseBehaviourY, &pad.mouseMode};
            *fields[parameter - kParMouseBehaviourX] = value;
        }
        redraw = true;
        break;
    case kParActiveIndex:
        if (kind == kScriptControlXY)
            xyPads[r].activeIndex = value;
        redraw = true;
        break;
    // The modifier keys, the selected item and the item count arrive here as well: getControlPar
    // answers them, but a script cannot set them through this path.
    default: break;
    }
    // One flag serves the whole interface and is set even when the new value equals the old one.
    if (redraw)
        owner_.uiChanged = 1;
}

// Reads one parameter without changing the record. A refused id or parameter gives 0, which a
// script cannot tell from a stored 0; a missing table colour or active index gives -1 instead.
int32_t ScriptControlTables::getControlPar(int32_t id, int32_t parameter, int32_t element) noexcept
{
    int32_t kind = -1;
    int32_t row = -1;
    if (!controlOf(id, kind, row))
        return 0;
    if (parameter > kParLast) {
        owner_.warn("control parameter type is not valid!");
        return 0;
    }
    UIControl& c = *record(kind, row);
    const size_t r = size_t(row);
    const bool knob = kind == kScriptControlKnob;
    const bool knobOrEdit = knob || kind == kScriptControlValueEdit;
    // A file selector answers 0 for parameters 1 to 9, so the placement cases below need not test
    // for it.
    if (parameter >= kParPosX && parameter <= kParHide && kind == kScriptControlFileSelector)
        return 0;
    // The modifier state is packed in one word: bit 28 is shift, 29 control and 30 alt. A word of
    // 0x10000000 therefore reads 1 for shift and 0 for the other two. Labels, file selectors and
    // level meters report no keys.
    const auto keyBit = [&](int bit) {
        const bool has = kind != kScriptControlLabel && kind != kScriptControlFileSelector
                         && kind != kScriptControlLevelMeter;
        return has ? int32_t((c.keyModifiers >> bit) & 1u) : 0;
    };
    switch (parameter) {
    case kParPosX: return kind == kScriptControlLevelMeter ? 0 : c.x();
    case kParPosY: return kind == kScriptControlLevelMeter ? 0 : c.y();
    case kParWidth: return knob ? 0 : c.width();
    case kParHeight: return knobOrEdit ? 0 : c.height();
    case kParGridX: return kind == kScriptControlXY ? c.gridX() : c.gridX() + 1;
    case kParGridY: return c.gridY();
    case kParGridHeight: return knobOrEdit ? 0 : c.gridHeight();
    case kParGridWidth: return knobOrEdit ? 0 : c.gridWidth();
    case kParHide: return c.hideMask();
    case kParValue:
        switch (kind) {
        case kScriptControlButton:
        case kScriptControlWaveform:
        case kScriptControlMenu:
        case kScriptControlKnob:
        case kScriptControlValueEdit:
        case kScriptControlSlider:
        case kScriptControlSwitch: return c.head.value;
        default: return 0;
        }
    case kParDefaultValue:
        return knob ? knobs[r].defaultValue : kind == kScriptControlSlider ? sliders[r].defaultValue : 0;
    case kParUnit: return knob ? knobs[r].unit : 0;
    case kParMouseBehaviour: return kind == kScriptControlSlider ? sliders[r].mouseBehaviour : 0;
    case kParPictureState:
        switch (kind) {
        case kScriptControlValueEdit: return valueEdits[r].pictureState;
        case kScriptControlTable: return tables[r].pictureState;
        case kScriptControlTextEdit: return textEdits[r].pictureState;
        case kScriptControlXY: return xyPads[r].pictureState;
        case kScriptControlLabel: return labels[r].pictureState;
        default: return 0;
        }
    case kParFontType:
        // Handled apart because a value edit has a font type but no text position or alignment, so
        // the generic pick below would not compile for its record. The other kinds fall through to
        // the shared code.
        if (kind == kScriptControlValueEdit)
            return valueEdits[r].fontType;
        [[fallthrough]];
    case kParTextPosY:
    case kParTextAlignment: {
        // A generic lambda, since the records are of different types. Three parameters lead here,
        // so whatever is neither font type nor text position is the alignment.
        const auto pick = [parameter](const auto& x) {
            return parameter == kParFontType ? x.fontType : parameter == kParTextPosY ? x.textPosY : x.textAlignment;
        };
        switch (kind) {
        case kScriptControlButton: return pick(buttons[r]);
        case kScriptControlMenu: return pick(menus[r]);
        case kScriptControlSwitch: return pick(switches[r]);
        case kScriptControlTextEdit: return pick(textEdits[r]);
        case kScriptControlLabel: return pick(labels[r]);
        default: return 0;
        }
    }
    case kParShowArrows: return kind == kScriptControlValueEdit ? valueEdits[r].showArrows : 0;
    case kParBgColour:
        return kind == kScriptControlTable          ? tables[r].backgroundColour
               : kind == kScriptControlFileSelector ? fileSelectors[r].backgroundColour
                                                    : -1;
    case kParBarColour: return kind == kScriptControlTable ? tables[r].barColour : -1;
    case kParZeroLineColour: return kind == kScriptControlTable ? tables[r].zeroLineColour : -1;
    case kParAutomationId:
        // An automation id is read per axis of an XY pad, and an element outside the pad gives 0.
        // A plain get_control_par passes element 0 and so reads the first axis.
        if (kind == kScriptControlXY && element >= 0 && element < xyPads[r].valueCount)
            return xyPads[r].automationId[element];
        return 0;
    case kParKeyShift: return keyBit(28);
    case kParKeyAlt: return keyBit(30);
    case kParKeyControl: return keyBit(29);
    case kParValuePosY: return kind == kScriptControlValueEdit ? valueEdits[r].valuePosY : 0;
    case kParSelectedItem: return kind == kScriptControlMenu ? c.head.value : 0;
    case kParItemCount: return kind == kScriptControlMenu ? int32_t(menus[r].entries.size()) : 0;
    case kParDragAndDrop: return kind == kScriptControlLabel ? labels[r].dragAndDrop : 0;
    case kParVertical: return kind == kScriptControlLevelMeter ? levelMeters[r].vertical : 0;
    case kParOffColour:
    case kParOnColour:
    case kParPeakColour:
    case kParOverloadColour:
        if (kind == kScriptControlLevelMeter) {
            const UILevelMeterControl& m = levelMeters[r];
            const uint32_t colours[] = {m.offColour, m.onColour, m.peakColour, m.overloadColour};
            // The conversion keeps the bit pattern, so a colour stored from -1 is read back as -1.
            return int32_t(colours[parameter - kParOffColour]);
        }
        return 0;
    case kParColumnWidth: return kind == kScriptControlFileSelector ? fileSelectors[r].columnWidth : 0;
    case kParMouseBehaviourX: return kind == kScriptControlXY ? xyPads[r].mouseBehaviourX : 0;
    case kParMouseBehaviourY: return kind == kScriptControlXY ? xyPads[r].mouseBehaviourY : 0;
    case kParMouseMode: return kind == kScriptControlXY ? xyPads[r].mouseMode : 0;
    case kParActiveIndex:
        return kind == kScriptControlTable ? tables[r].activeIndex
               : kind == kScriptControlXY  ? xyPads[r].activeIndex
                                           : -1;
    default: return 0;
    }
}

// Runs the four set and get statements. `result` receives the value of a get and may be null; the
// set statements do not touch it.
void ScriptControlTables::runControlParStatement(const MPrsStatement& statement, int32_t* result) noexcept
{
    // Operands are evaluated in slot order before the kind is looked at, and an empty slot counts
    // as 0.
    int32_t a[4] = {};
    for (int32_t i = 0; i < 4; ++i)
        if (statement.operands[i])
            a[i] = owner_.evaluateInt(static_cast<const MPrsExpression*>(statement.operands[i]));
    switch (statement.kind) {
    case kStatementSetControlPar:
        // The id may name an instrument property instead of a control. This has to be tested
        // first, because controlOf would look it up as a variable.
        if (isInstrumentProperty(a[0]))
            setInstrumentIconVisible(a[0], a[1], a[2]);
        else
            setControlPar(a[0], a[1], a[2], 0);
        break;
    case kStatementSetControlParArray:
        setControlParArray(a[0], a[1], a[2], a[3]);
        break;
    case kStatementGetControlPar:
        // Without a place for the result the read is skipped entirely, warnings included.
        if (result)
            *result = getControlPar(a[0], a[1], 0);
        break;
    case kStatementGetControlParArray: {
        int32_t kind = -1;
        int32_t row = -1;
        VariableBase* variable = owner_.resolveVariable(a[0] - VariableBase::kFirstUserIndex);
        int32_t value = 0;
        // The steps of a table are answered here because getControlPar gives 0 for the value of a
        // table. The null test must stand before locate, which takes the variable by reference. If
        // the lookup fails, getControlPar runs instead and issues the warning. In this statement
        // a[2] is the element, not a value.
        if (a[1] == kParValue && variable && locate(*variable, kind, row) && kind == kScriptControlTable) {
            // A table step: only the steps the table has are read.
            const UITableControl& t = tables[size_t(row)];
            // With 8 steps, elements 0 to 7 are read, and 8 or -1 gives 0 without a warning.
            value = a[2] >= 0 && a[2] < t.size ? t.cells[a[2]] : 0;
        } else {
            value = getControlPar(a[0], a[1], a[2]);
        }
        if (result)
            *result = value;
        break;
    }
    default: break;
    }
}

// The array form is accepted for menus, tables and XY pads. It handles table steps and the hide
// bit of a pad's axis itself and passes the rest to setControlPar, which resolves the id again.
void ScriptControlTables::setControlParArray(int32_t id, int32_t parameter, int32_t value, int32_t element) noexcept
{
    int32_t kind = -1;
    int32_t row = -1;
    if (!controlOf(id, kind, row))
        return;
    if (kind != kScriptControlMenu && kind != kScriptControlTable && kind != kScriptControlXY) {
        owner_.warn("set_control_par_arr() is not allowed here!");
        return;
    }
    if (parameter > kParLast) {
        owner_.warn("control parameter type is not valid!");
        return;
    }
    if (kind == kScriptControlXY) {
        setControlPar(id, parameter, value, element);
        UIXYControl& pad = xyPads[size_t(row)];
        // setControlPar has already set the mask of the pad as a whole; this adds the state of one
        // axis. An element outside the pad changes the whole pad alone.
        if (parameter == kParHide && element >= 0 && element < pad.valueCount) {
            int32_t& bits = pad.valueHideMask[element];
            // Bit 32 is copied from the value and the other bits of the axis are kept: 32 sets it,
            // 0 clears it.
            bits = (value & 32) ? (bits | 32) : (bits & ~32);
        }
        return;
    }
    if (kind == kScriptControlTable && parameter == kParValue) {
        UITableControl& t = tables[size_t(row)];
        // A step outside the table is ignored, while a value outside the table's limits is clamped
        // to the nearer one.
        if (element >= 0 && element < t.size)
            t.cells[element] = std::clamp(value, t.lowest(), t.highest());
        return;
    }
    // Reached by menus, and by tables for parameters other than the value.
    setControlPar(id, parameter, value, element);
}
