// The control records of a script slot: making and copying them, the
// fields the property reader reads, the assignments and declaration
// statements of the executor, and the fields the panel writes back.

#include "engine/script/script_control_tables.h"

#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <algorithm>
#include <functional>

using namespace BScriptParser;

namespace BScriptParser {

// The first four layout values start at -1, the last four at 1, 1, 87 and 18; the property reader
// hands them out as properties 2 to 5 and 9 to 12. The text is set in the body, when the pooled
// members exist.
UIControl::UIControl(BPoolMem* pool, const char* value) : text(pool), picture(pool)
{
    const int32_t layout[8] = {-1, -1, -1, -1, 1, 1, 87, 18};
    std::copy(layout, layout + 8, head.layout);
    setText(value);
}

// Needed because the head holds plain pointers into the texts: a memberwise copy would leave name
// and secondText pointing at the source's buffers, which go away when a list grows and destroys
// its old records. The callback pointer is shared with the source, not duplicated.
UIControl::UIControl(const UIControl& other)
    : head(other.head), text(other.text), picture(other.picture), keyModifiers(other.keyModifiers),
      uiCallback(other.uiCallback)
{
    // The copy's texts are its own.
    head.name = text.text();
    head.secondText = picture.text();
}

// A new menu is never empty: it starts with one visible placeholder of value 0. assignControl()
// relies on an entry at the current index, so an empty menu would refuse every assignment.
UIMenuControl::UIMenuControl(BPoolMem* pool, const char* value)
    : UIControl(pool, value), entries(BPoolAllocator<UIMenuEntry>(pool))
{
    UIMenuEntry& placeholder = entries.emplace_back(pool);
    placeholder.text.set("<empty>");
    placeholder.value = 0;
    placeholder.visible = 1;
}

// The cell count is forced into 2 to kMostCells, so a table declared with 1 cell gets 2, and an
// index below the size stays inside the cells array.
UITableControl::UITableControl(BPoolMem* pool, const char* value, int32_t cellCount)
    : UIControl(pool, value), size(std::clamp(cellCount, 2, kMostCells)), stepsShown(size)
{
}

void UITableControl::resetCells() noexcept
{
    std::fill(cells, cells + kMostCells, 0);
}

// valueCount is clamped to 1 to kMostValues, while the three text lists get kMostValues entries
// whatever the count. An axis index below valueCount is thus valid in all of them without any
// growth later.
UIXYControl::UIXYControl(BPoolMem* pool, const char* value, int32_t count)
    : UIControl(pool, value), valueCount(std::clamp(count, 1, kMostValues)),
      automationName(size_t(kMostValues), UIText(pool), BPoolAllocator<UIText>(pool)),
      label(size_t(kMostValues), UIText(pool), BPoolAllocator<UIText>(pool)),
      cursorPicture(size_t(kMostValues), UIText(pool), BPoolAllocator<UIText>(pool))
{
    gridHeight() = 2;
}

} // namespace BScriptParser

namespace {

// Clamps `value` into the range of a knob, value edit or slider, warning at
// either bound with the kind's text.
int32_t clipToRange(ScriptProcessor& processor, int32_t value, int32_t first, int32_t second, const char* kind,
                    uint32_t line) noexcept
{
    // The bounds may come in either order. A knob declared from 100 to 0 has lowest 0 and highest
    // 100, so 150 is clipped to 100 with a warning and 40 passes unchanged.
    const int32_t lowest = std::min(first, second);
    const int32_t highest = std::max(first, second);
    if (value < lowest) {
        processor.warnFormat("invalid %s value (clipped to min value)! Line: %d, Program: %d", kind, int(line),
                             int(processor.address));
        return lowest;
    }
    if (value > highest) {
        processor.warnFormat("invalid %s value (clipped to max value)! Line: %d, Program: %d", kind, int(line),
                             int(processor.address));
        return highest;
    }
    return value;
}

// Gives the value a statement asks for, before any clipping. Increment and decrement start from
// the current value and stop at the int32_t limits, since signed overflow is undefined; any other
// statement kind simply yields the assigned value.
int32_t stepped(uint32_t statementKind, int32_t current, int32_t value) noexcept
{
    if (statementKind == kStatementInc)
        return current == INT32_MAX ? current : current + 1;
    if (statementKind == kStatementDec)
        return current == INT32_MIN ? current : current - 1;
    return value;
}

const MPrsExpression* operandAt(const MPrsStatement& statement, int32_t slot) noexcept
{
    return static_cast<const MPrsExpression*>(statement.operands[slot]);
}

} // namespace

// Every list takes its storage from the owner's memory pool, and owner_ is kept for later calls,
// so the owner and its pool have to outlive this object.
ScriptControlTables::ScriptControlTables(ScriptProcessor& owner)
    : buttons(BPoolAllocator<UIButtonControl>(owner.memoryPool())),
      waveforms(BPoolAllocator<UIWaveFormControl>(owner.memoryPool())),
      menus(BPoolAllocator<UIMenuControl>(owner.memoryPool())),
      knobs(BPoolAllocator<UIKnobControl>(owner.memoryPool())),
      valueEdits(BPoolAllocator<UIValueEditControl>(owner.memoryPool())),
      tables(BPoolAllocator<UITableControl>(owner.memoryPool())),
      sliders(BPoolAllocator<UISliderControl>(owner.memoryPool())),
      switches(BPoolAllocator<UISwitchControl>(owner.memoryPool())),
      textEdits(BPoolAllocator<UITextEditControl>(owner.memoryPool())),
      fileSelectors(BPoolAllocator<UIFileSelectorControl>(owner.memoryPool())),
      xyPads(BPoolAllocator<UIXYControl>(owner.memoryPool())),
      labels(BPoolAllocator<UILabelControl>(owner.memoryPool())),
      levelMeters(BPoolAllocator<UILevelMeterControl>(owner.memoryPool())), owner_(owner),
      engineProperties_(std::make_unique<EngineScriptInstrumentProperties>(owner.engine))
{
}

ScriptControlTables::~ScriptControlTables() = default;

// Borrowed pointers and references to heads, texts and values become invalid here. Script
// variables that still hold a row are caught by locate(). Emptying a list keeps its capacity,
// hence the second pass that asks for the storage to be released.
void ScriptControlTables::clear() noexcept
{
    buttons.clear();
    waveforms.clear();
    menus.clear();
    knobs.clear();
    valueEdits.clear();
    tables.clear();
    sliders.clear();
    switches.clear();
    textEdits.clear();
    fileSelectors.clear();
    xyPads.clear();
    labels.clear();
    levelMeters.clear();
    // The storage goes back to the pool as well.
    buttons.shrink_to_fit();
    waveforms.shrink_to_fit();
    menus.shrink_to_fit();
    knobs.shrink_to_fit();
    valueEdits.shrink_to_fit();
    tables.shrink_to_fit();
    sliders.shrink_to_fit();
    switches.shrink_to_fit();
    textEdits.shrink_to_fit();
    fileSelectors.shrink_to_fit();
    xyPads.shrink_to_fit();
    labels.shrink_to_fit();
    levelMeters.shrink_to_fit();
}

// Appends a control to the list of its kind and returns its row there, so the third knob gets row
// 2; an unknown kind returns -1. The size matters only for tables, as cell count, and for XY pads,
// as value count.
int32_t ScriptControlTables::add(int32_t kind, const char* text, int32_t size)
{
    BPoolMem* pool = owner_.memoryPool();
    // The record is an lvalue inside the lambda, so push_back() copies it and the copy constructor
    // repoints its texts. Growth may move the list, which ends references to earlier records of
    // that kind.
    const auto append = [&](auto& table, auto&& record) {
        table.push_back(record);
        return int32_t(table.size()) - 1;
    };
    switch (kind) {
    case kScriptControlButton: return append(buttons, UIButtonControl(pool, text));
    case kScriptControlKnob: return append(knobs, UIKnobControl(pool, text));
    case kScriptControlMenu: return append(menus, UIMenuControl(pool, text));
    case kScriptControlValueEdit: return append(valueEdits, UIValueEditControl(pool, text));
    case kScriptControlLabel: return append(labels, UILabelControl(pool, text));
    case kScriptControlTable: return append(tables, UITableControl(pool, text, size));
    case kScriptControlWaveform: return append(waveforms, UIWaveFormControl(pool, text));
    case kScriptControlSlider: return append(sliders, UISliderControl(pool, text));
    case kScriptControlTextEdit: return append(textEdits, UITextEditControl(pool, text));
    case kScriptControlFileSelector: return append(fileSelectors, UIFileSelectorControl(pool, text));
    case kScriptControlSwitch: return append(switches, UISwitchControl(pool, text));
    case kScriptControlXY: return append(xyPads, UIXYControl(pool, text, size));
    case kScriptControlLevelMeter: return append(levelMeters, UILevelMeterControl(pool, text));
    default: return -1;
    }
}

int32_t ScriptControlTables::count(int32_t kind) const noexcept
{
    switch (kind) {
    case kScriptControlButton: return int32_t(buttons.size());
    case kScriptControlKnob: return int32_t(knobs.size());
    case kScriptControlMenu: return int32_t(menus.size());
    case kScriptControlValueEdit: return int32_t(valueEdits.size());
    case kScriptControlLabel: return int32_t(labels.size());
    case kScriptControlTable: return int32_t(tables.size());
    case kScriptControlWaveform: return int32_t(waveforms.size());
    case kScriptControlSlider: return int32_t(sliders.size());
    case kScriptControlTextEdit: return int32_t(textEdits.size());
    case kScriptControlFileSelector: return int32_t(fileSelectors.size());
    case kScriptControlSwitch: return int32_t(switches.size());
    case kScriptControlXY: return int32_t(xyPads.size());
    case kScriptControlLevelMeter: return int32_t(levelMeters.size());
    default: return 0;
    }
}

// The shared bounds check. The accessors below call it first and, once it returns non-null, index
// the typed list directly, since the base pointer does not give them the fields of the derived
// record.
const UIControl* ScriptControlTables::recordAt(int32_t kind, int32_t row) const noexcept
{
    if (row < 0 || row >= count(kind))
        return nullptr;
    const size_t r = size_t(row);
    switch (kind) {
    case kScriptControlButton: return &buttons[r];
    case kScriptControlKnob: return &knobs[r];
    case kScriptControlMenu: return &menus[r];
    case kScriptControlValueEdit: return &valueEdits[r];
    case kScriptControlLabel: return &labels[r];
    case kScriptControlTable: return &tables[r];
    case kScriptControlWaveform: return &waveforms[r];
    case kScriptControlSlider: return &sliders[r];
    case kScriptControlTextEdit: return &textEdits[r];
    case kScriptControlFileSelector: return &fileSelectors[r];
    case kScriptControlSwitch: return &switches[r];
    case kScriptControlXY: return &xyPads[r];
    case kScriptControlLevelMeter: return &levelMeters[r];
    default: return nullptr;
    }
}

UIControl* ScriptControlTables::record(int32_t kind, int32_t row) noexcept
{
    return const_cast<UIControl*>(recordAt(kind, row));
}

// For a control variable, value holds the row in the list of its kind, and it is read only after
// the kind has proved to be a control kind. On false, the row may be untouched or out of range and
// must not be used.
bool ScriptControlTables::locate(const VariableBase& variable, int32_t& kind, int32_t& row) const noexcept
{
    kind = BScriptParser::controlListOfVariableKind(variable.kind);
    if (kind < 0)
        return false;
    row = static_cast<const Variable&>(variable).value;
    return row >= 0 && row < count(kind);
}

// A missing row answers one shared default head instead of an invalid reference; nothing in it
// tells the caller that the row was missing.
const ScriptControlHead& ScriptControlTables::head(int32_t kind, int32_t row) const noexcept
{
    static const ScriptControlHead none;
    const UIControl* control = recordAt(kind, row);
    return control ? control->head : none;
}

// Reads the numeric properties that live outside the head. One number can mean different fields:
// 35 is the picture state of a table but the drag start note of a waveform. Anything unknown,
// missing or out of range answers 0.
int32_t ScriptControlTables::intField(int32_t kind, int32_t row, int32_t property, int32_t element) const noexcept
{
    if (!recordAt(kind, row))
        return 0;
    const size_t r = size_t(row);
    // The three text-layout numbers of buttons, menus, switches, text edits.
    const auto textLayout = [property](const auto& c) {
        switch (property) {
        case 36: return c.fontType;
        case 37: return c.textPosY;
        case 38: return c.textAlignment;
        default: return 0;
        }
    };
    switch (kind) {
    case kScriptControlButton: return textLayout(buttons[r]);
    case kScriptControlSwitch:
        return property == 46 ? switches[r].allowAutomation : textLayout(switches[r]);
    case kScriptControlTextEdit: return textLayout(textEdits[r]);
    case kScriptControlMenu: {
        const UIMenuControl& c = menus[r];
        if (property == 19 || property == 20) {
            if (element < 0 || size_t(element) >= c.entries.size())
                return 0;
            return property == 19 ? c.entries[size_t(element)].value : c.entries[size_t(element)].visible;
        }
        return textLayout(c);
    }
    case kScriptControlKnob: {
        const UIKnobControl& c = knobs[r];
        switch (property) {
        case 15: return c.unit;
        case 16: return c.defaultValue;
        case 21: return c.minimum;
        case 22: return c.maximum;
        case 23: return c.displayRatio;
        case 46: return c.allowAutomation;
        default: return 0;
        }
    }
    case kScriptControlValueEdit: {
        const UIValueEditControl& c = valueEdits[r];
        switch (property) {
        case 21: return c.minimum;
        case 22: return c.maximum;
        case 23: return c.displayRatio;
        case 24: return c.valuePosY;
        case 35: return c.pictureState;
        case 36: return c.fontType;
        case 47: return c.showArrows;
        default: return 0;
        }
    }
    case kScriptControlLabel: {
        const UILabelControl& c = labels[r];
        switch (property) {
        case 35: return c.pictureState;
        case 36: return c.fontType;
        case 37: return c.textPosY;
        case 38: return c.textAlignment;
        case 51: return c.dragAndDrop;
        default: return 0;
        }
    }
    case kScriptControlTable: {
        const UITableControl& c = tables[r];
        switch (property) {
        case 1: return element >= 0 && element < c.size ? c.cells[element] : 0;
        case 25: return c.range;
        case 26: return c.stepsShown;
        case 35: return c.pictureState;
        case 39: return c.backgroundColour;
        case 40: return c.barColour;
        case 41: return c.zeroLineColour;
        case 67: return c.activeIndex;
        default: return 0;
        }
    }
    case kScriptControlWaveform: {
        const UIWaveFormControl& c = waveforms[r];
        switch (property) {
        case 27: return c.zone;
        case 28: return c.flags;
        case 29: return c.panelValue;
        case 30: return c.playCursor;
        case 31: return element >= 0 && element < kWaveformEntries ? c.tableValues[element] : 0;
        case 32: return c.highlightedIndex;
        case 35: return c.dragStartNote;
        case 40: return c.barColour;
        default: return 0;
        }
    }
    case kScriptControlSlider: {
        const UISliderControl& c = sliders[r];
        switch (property) {
        case 21: return c.minimum;
        case 22: return c.maximum;
        case 33: return c.defaultValue;
        case 34: return c.mouseBehaviour;
        case 46: return c.allowAutomation;
        default: return 0;
        }
    }
    case kScriptControlFileSelector: {
        const UIFileSelectorControl& c = fileSelectors[r];
        switch (property) {
        case 36: return c.fontType;
        case 50: return c.fileType;
        case 62: return c.columnWidth;
        default: return 0;
        }
    }
    case kScriptControlLevelMeter: {
        const UILevelMeterControl& c = levelMeters[r];
        switch (property) {
        case 39: return int32_t(c.backgroundColour);
        case 53:
        case 54:
        case 55:
        // Four neighbouring numbers index one array: 53 reads attachment[0] and 56 reads
        // attachment[3].
        case 56: return c.attachment[property - 53];
        case 57: return c.vertical;
        case 58: return int32_t(c.onColour);
        case 59: return int32_t(c.offColour);
        case 60: return int32_t(c.peakColour);
        case 61: return int32_t(c.overloadColour);
        default: return 0;
        }
    }
    case kScriptControlXY: {
        const UIXYControl& c = xyPads[r];
        const bool onAxis = element >= 0 && element < c.valueCount;
        switch (property) {
        case 8: return onAxis ? c.valueHideMask[element] : 0;
        case 35: return c.pictureState;
        case 63: return c.mouseMode;
        case 64: return c.mouseBehaviourX;
        case 65: return c.mouseBehaviourY;
        case 67: return c.activeIndex;
        default: return 0;
        }
    }
    default: return 0;
    }
}

// Null stands for a text this control does not have; textAnswer() in the property reader turns it
// into the empty text. A returned pointer belongs to the record and lasts only while that record
// and its text stay unchanged.
const char* ScriptControlTables::textField(int32_t kind, int32_t row, int32_t property, int32_t element) const noexcept
{
    if (!recordAt(kind, row))
        return nullptr;
    const size_t r = size_t(row);
    switch (kind) {
    case kScriptControlKnob:
        return property == 14 ? knobs[r].label.text() : property == 42 ? knobs[r].automationName.text() : nullptr;
    case kScriptControlSlider:
        return property == 14 ? sliders[r].label.text() : property == 42 ? sliders[r].automationName.text() : nullptr;
    case kScriptControlSwitch:
        return property == 14 ? switches[r].label.text() : property == 42 ? switches[r].automationName.text() : nullptr;
    case kScriptControlMenu:
        if (property == 18 && element >= 0 && size_t(element) < menus[r].entries.size())
            return menus[r].entries[size_t(element)].text.text();
        return nullptr;
    case kScriptControlLabel: return property == 1 ? labels[r].content.text() : nullptr;
    case kScriptControlTextEdit: return property == 0 ? textEdits[r].content.text() : nullptr;
    case kScriptControlFileSelector:
        return property == 0 ? fileSelectors[r].filePath.text()
                             : property == 48 ? fileSelectors[r].basePath.text() : nullptr;
    case kScriptControlXY: {
        const UIXYControl& c = xyPads[r];
        if (element < 0 || element >= c.valueCount)
            return nullptr;
        return property == 14   ? c.label[size_t(element)].text()
               : property == 42 ? c.automationName[size_t(element)].text()
               : property == 68 ? c.cursorPicture[size_t(element)].text()
                                : nullptr;
    }
    default: return nullptr;
    }
}

// Tells the property reader whether an automation name was set or the control's own name has to
// serve. Only the XY pad keeps one flag per value; the other kinds ignore the element.
bool ScriptControlTables::automationNameFlag(int32_t kind, int32_t row, int32_t element) const noexcept
{
    if (!recordAt(kind, row))
        return false;
    const size_t r = size_t(row);
    switch (kind) {
    case kScriptControlKnob: return knobs[r].automationNameSet != 0;
    case kScriptControlSlider: return sliders[r].automationNameSet != 0;
    case kScriptControlSwitch: return switches[r].automationNameSet != 0;
    case kScriptControlXY:
        return element >= 0 && element < xyPads[r].valueCount && xyPads[r].automationNameSet[element] != 0;
    default: return false;
    }
}

int32_t ScriptControlTables::elementCount(int32_t kind, int32_t row) const noexcept
{
    if (!recordAt(kind, row))
        return 0;
    switch (kind) {
    case kScriptControlMenu: return int32_t(menus[size_t(row)].entries.size());
    case kScriptControlTable: return tables[size_t(row)].size;
    case kScriptControlXY: return xyPads[size_t(row)].valueCount;
    default: return 0;
    }
}

float ScriptControlTables::xyAxisValue(int32_t row, int32_t axis) const noexcept
{
    if (!recordAt(kScriptControlXY, row) || axis < 0 || axis >= xyPads[size_t(row)].valueCount)
        return 0.0f;
    return float(xyPads[size_t(row)].values[axis]);
}

// Points at the stored double itself and not at a copy, so later assignments show through it until
// the pad's record is destroyed or moved.
const void* ScriptControlTables::xyAxisObject(int32_t row, int32_t axis) const noexcept
{
    if (!recordAt(kScriptControlXY, row) || axis < 0 || axis >= xyPads[size_t(row)].valueCount)
        return nullptr;
    return &xyPads[size_t(row)].values[axis];
}

// Works on a control that already exists: the record must have been added and its row stored in
// the variable, or nothing happens. The statement kind then decides which fields the operands
// fill, and the layout is marked as changed.
void ScriptControlTables::runDeclaration(const MPrsStatement& statement) noexcept
{
    VariableBase* variable = owner_.resolveVariable(statement.target - VariableBase::kFirstUserIndex);
    int32_t kind = -1;
    int32_t row = -1;
    if (!variable || !locate(*variable, kind, row))
        return;
    // Operands that the statement lacks stay 0, and the cases below treat them like a written 0.
    int32_t a[3] = {};
    for (int32_t i = 0; i < 3; ++i)
        if (statement.operands[i])
            a[i] = owner_.evaluateInt(operandAt(statement, i));
    const size_t r = size_t(row);
    switch (statement.kind) {
    case kStatementDeclareKnob: {
        UIKnobControl& c = knobs[r];
        // The bounds are stored as written, even in reverse order, and the value starts at the
        // first one: a knob declared from 100 to 0 starts at 100. clipToRange() sorts the bounds
        // later.
        c.minimum = a[0];
        c.maximum = a[1];
        c.displayRatio = a[2];
        c.defaultValue = c.head.value = a[0];
        break;
    }
    case kStatementDeclareValueEdit: {
        UIValueEditControl& c = valueEdits[r];
        int32_t lowest = a[0];
        int32_t highest = a[1];
        int32_t ratio = a[2];
        // The ratio decides how the bounds are treated. A negative one becomes 1 and leaves them
        // alone. With 0 they are cut to 0..127: -5 to 200 becomes 0 to 127, and 200 to 300 would
        // become 200 to 127, which is empty, so the full 0 to 127 is used instead.
        if (ratio < 0) {
            ratio = 1;
        } else if (ratio == 0) {
            lowest = std::max(lowest, 0);
            highest = std::min(highest, 127);
            if (highest < lowest) {
                lowest = 0;
                highest = 127;
            }
        }
        c.minimum = lowest;
        c.maximum = highest;
        c.displayRatio = ratio;
        // The start value has to come from the adjusted bound, not from a[0], or it could lie
        // outside the range.
        c.head.value = lowest;
        break;
    }
    case kStatementDeclareLabel: {
        UILabelControl& c = labels[r];
        c.gridWidth() = std::clamp(a[0], 1, 6);
        c.gridHeight() = std::clamp(a[1], 1, 16);
        break;
    }
    case kStatementDeclareWaveform: {
        UIWaveFormControl& c = waveforms[r];
        // The warnings look at the raw operands; the declaration still goes through with clamped
        // sizes, so a width of 9 is reported and then becomes 6.
        if (a[0] < 1 || a[0] > 6)
            owner_.warn("waveform declaration: wrong width parameter (must be btw. 1 and 6)");
        if (a[1] < 1 || a[1] > 16)
            owner_.warn("waveform declaration: wrong height parameter (must be btw. 1 and 16)");
        c.gridWidth() = std::clamp(a[0], 1, 6);
        c.gridHeight() = std::clamp(a[1], 1, 16);
        break;
    }
    case kStatementDeclareTable: {
        UITableControl& c = tables[r];
        // Too small a size becomes 2, and the two tests differ: a width of 1 turns into 2, while a
        // height of 1 is kept. Anything above 6 becomes 6.
        c.gridWidth() = a[0] <= 1 ? 2 : std::min(a[0], 6);
        c.gridHeight() = a[1] <= 0 ? 2 : std::min(a[1], 6);
        c.range = a[2];
        break;
    }
    case kStatementDeclareSlider: {
        UISliderControl& c = sliders[r];
        c.minimum = a[0];
        c.maximum = a[1];
        c.defaultValue = c.head.value = a[0];
        break;
    }
    case kStatementDeclareSwitch: switches[r].head.value = 0; break;
    case kStatementDeclareLevelMeter: break;
    case kStatementDeclareXY: return; // an XY pad leaves the layout as it is
    default: return;
    }
    // Reached only by the cases that break; an XY pad and unknown statement kinds return earlier
    // and leave the flag alone.
    owner_.uiLayoutChanged = 1;
}

// Each kind picks the arguments it needs: the integer value, the real value with an index for
// pads, or the text for text edits. A refused statement returns early, so uiValuesChanged is set
// only after an accepted one, even if its value was clipped.
void ScriptControlTables::assignControl(ScriptProcessor& processor, VariableBase& control, uint32_t statementKind,
                                        int32_t index, int32_t value, double realValue, const char* text,
                                        uint32_t line) noexcept
{
    int32_t kind = -1;
    int32_t row = -1;
    if (!locate(control, kind, row))
        return; // a stale index: no effect
    const size_t r = size_t(row);
    switch (kind) {
    case kScriptControlButton:
    case kScriptControlSwitch: {
        int32_t& target = record(kind, row)->head.value;
        target = statementKind == kStatementInc ? 1 : statementKind == kStatementDec ? 0 : value != 0 ? 1 : 0;
        break;
    }
    case kScriptControlWaveform: {
        int32_t& target = waveforms[r].head.value;
        // An integer assignment asks only whether the value is nonzero, so -3 gives 1, where the
        // clamp would give 0. An increment at 1 reaches 2 and is clamped back to 1.
        target = statementKind == kStatementIntAssign ? (value != 0 ? 1 : 0)
                                                      : std::clamp(stepped(statementKind, target, value), 0, 1);
        break;
    }
    case kScriptControlMenu: {
        UIMenuControl& c = menus[r];
        // The head holds the index of the selected entry, whereas the script works with entry
        // values, so the statement is translated there and back. With entries of values 10 and 20
        // and index 0, assigning 20 stores index 1, while an increment looks for 11, finds none
        // and only warns.
        const int32_t current = c.head.value;
        if (c.entries.empty() || current < 0 || size_t(current) >= c.entries.size())
            return;
        const int32_t wanted = stepped(statementKind, c.entries[size_t(current)].value, value);
        const auto found = std::find_if(c.entries.begin(), c.entries.end(),
                                        [wanted](const UIMenuEntry& e) { return e.value == wanted; });
        if (found == c.entries.end()) {
            processor.warnFormat("invalid menu value (assignment has no effect)! Line: %d, Program: %d", int(line),
                                 int(processor.address));
            return;
        }
        // The search stops at the first match, so of two entries with the same value the later one
        // cannot be selected by assignment.
        c.head.value = int32_t(found - c.entries.begin());
        break;
    }
    case kScriptControlKnob: {
        UIKnobControl& c = knobs[r];
        // An increment at an upper bound of 100 makes 101, which is clipped back to 100 with a
        // warning. The value edit and the slider work the same way.
        c.head.value = clipToRange(processor, stepped(statementKind, c.head.value, value), c.minimum, c.maximum,
                                   "knob", line);
        break;
    }
    case kScriptControlValueEdit: {
        UIValueEditControl& c = valueEdits[r];
        c.head.value = clipToRange(processor, stepped(statementKind, c.head.value, value), c.minimum, c.maximum,
                                   "value_edit", line);
        break;
    }
    case kScriptControlSlider: {
        UISliderControl& c = sliders[r];
        c.head.value = clipToRange(processor, stepped(statementKind, c.head.value, value), c.minimum, c.maximum,
                                   "slider", line);
        break;
    }
    case kScriptControlTable: {
        UITableControl& c = tables[r];
        // An index outside the declared size is refused rather than clamped, as a clamped index
        // would overwrite the wrong cell.
        if (index < 0 || index >= c.size) {
            processor.warnFormat("array index out of bounds (assignment has no effect)! Line: %d, Program: %d", int(line),
                                 int(processor.address));
            return;
        }
        c.cells[index] = clipToRange(processor, stepped(statementKind, c.cells[index], value), c.lowest(),
                                     c.highest(), "table", line);
        break;
    }
    case kScriptControlTextEdit:
        // The new text goes into the content, and the head's value stays as it is. A null text
        // clears the content.
        if (statementKind != kStatementTextAssign)
            return;
        textEdits[r].content.set(text ? text : "");
        break;
    case kScriptControlXY: {
        UIXYControl& c = xyPads[r];
        // A pad takes real assignments only; increments and integer assignments have no effect. A
        // value of 1.5 is stored as 1.0.
        if (statementKind != kStatementRealAssign || index < 0 || index >= c.valueCount)
            return;
        c.values[index] = std::clamp(realValue, 0.0, 1.0);
        break;
    }
    default: return;
    }
    processor.uiValuesChanged = 1;
}

void ScriptControlTables::sortTable(ScriptProcessor& processor, VariableBase& table, bool descending) noexcept
{
    int32_t kind = -1;
    int32_t row = -1;
    if (!locate(table, kind, row) || kind != kScriptControlTable)
        return;
    // Sorts only the cells in use, below size; including the rest would pull their contents into
    // the table.
    UITableControl& c = tables[size_t(row)];
    if (descending)
        std::sort(c.cells, c.cells + c.size, std::greater<int32_t>());
    else
        std::sort(c.cells, c.cells + c.size);
    processor.uiValuesChanged = 1;
}

void ScriptControlTables::setControlCallback(int32_t controlIndex, MPrsCallback* callback) noexcept
{
    VariableBase* variable = owner_.resolveVariable(controlIndex - VariableBase::kFirstUserIndex);
    int32_t kind = -1;
    int32_t row = -1;
    if (!variable || !locate(*variable, kind, row))
        return;
    // Labels and level meters run no callback.
    if (kind == kScriptControlLabel || kind == kScriptControlLevelMeter)
        return;
    // Only the pointer is stored, so the callback must stay alive until the record is gone or
    // clearControlCallbacks() has run.
    record(kind, row)->uiCallback = callback;
}

void ScriptControlTables::clearControlCallbacks() noexcept
{
    // A kind number without a list has count 0 and is skipped. Rows, values and texts stay.
    for (int32_t kind = 0; kind < kKinds; ++kind)
        for (int32_t row = 0, n = count(kind); row < n; ++row)
            record(kind, row)->uiCallback = nullptr;
}

// Returns a reference for direct writing, without clipping and without setting uiValuesChanged. A
// missing control answers spareInt_, reset to 0 first, so a write to it changes no control. Other
// methods share that spare, so such a reference should not be kept.
int32_t& ScriptControlTables::value(int32_t kind, int32_t row) noexcept
{
    UIControl* control = record(kind, row);
    return control ? control->head.value : (spareInt_ = 0);
}

int32_t& ScriptControlTables::eventWord(int32_t kind, int32_t row) noexcept
{
    UIControl* control = record(kind, row);
    return control ? reinterpret_cast<int32_t&>(control->keyModifiers) : (spareInt_ = 0);
}

// The bounds are given as declared, so the first can be the larger one. Kinds without bounds and
// missing rows give a default Range.
ScriptControlValues::Range ScriptControlTables::range(int32_t kind, int32_t row) const noexcept
{
    if (!recordAt(kind, row))
        return {};
    const size_t r = size_t(row);
    switch (kind) {
    case kScriptControlKnob: return {knobs[r].minimum, knobs[r].maximum};
    case kScriptControlValueEdit: return {valueEdits[r].minimum, valueEdits[r].maximum};
    case kScriptControlSlider: return {sliders[r].minimum, sliders[r].maximum};
    default: return {};
    }
}

int32_t& ScriptControlTables::element(int32_t kind, int32_t row, int32_t index) noexcept
{
    if (recordAt(kind, row)) {
        const size_t r = size_t(row);
        if (kind == kScriptControlTable && index >= 0 && index < tables[r].size)
            return tables[r].cells[index];
        if (kind == kScriptControlWaveform && index >= 0 && index < kWaveformEntries)
            return waveforms[r].tableValues[index];
    }
    return spareInt_ = 0;
}

int32_t& ScriptControlTables::activeElement(int32_t kind, int32_t row) noexcept
{
    if (recordAt(kind, row)) {
        if (kind == kScriptControlTable)
            return tables[size_t(row)].activeIndex;
        if (kind == kScriptControlXY)
            return xyPads[size_t(row)].activeIndex;
    }
    return spareInt_ = 0;
}

// Sets no change flag. A text edit takes index 0 only; for a file selector 0 is the path, 1 the
// file name and 2 the name without extension. Other kinds and indices are ignored.
void ScriptControlTables::setText(int32_t kind, int32_t row, int32_t index, const char* text)
{
    if (!recordAt(kind, row))
        return;
    const size_t r = size_t(row);
    if (kind == kScriptControlTextEdit && index == 0) {
        textEdits[r].content.set(text);
    } else if (kind == kScriptControlFileSelector) {
        UIFileSelectorControl& c = fileSelectors[r];
        UIText* targets[3] = {&c.filePath, &c.fileName, &c.fileNameWithoutExtension};
        if (index >= 0 && index < 3)
            targets[index]->set(text);
    }
}

const MPrsCallback* ScriptControlTables::callback(int32_t kind, int32_t row) const noexcept
{
    const UIControl* control = recordAt(kind, row);
    return control ? control->uiCallback : nullptr;
}

// Two values make one cursor, so a pad with 5 values counts 2 cursors and its fifth value belongs
// to none.
int32_t ScriptControlTables::xyCursorCount() const noexcept
{
    int32_t cursors = 0;
    for (const UIXYControl& pad : xyPads)
        cursors += pad.valueCount / 2;
    return cursors;
}

// Cursors are numbered through all pads in order. With pads of 4 and 2 values, cursor 2 passes the
// first pad, which has 2 cursors, and becomes 0; axis 1 then reads values[1] of the second. A
// negative or too large cursor, or another axis, answers the spare double, reset to 0.
double& ScriptControlTables::xyCoordinate(int32_t cursor, int32_t axis) noexcept
{
    if (axis == 0 || axis == 1) {
        for (UIXYControl& pad : xyPads) {
            const int32_t here = pad.valueCount / 2;
            if (cursor >= 0 && cursor < here)
                return pad.values[cursor * 2 + axis];
            cursor -= here;
        }
    }
    return spareReal_ = 0.0;
}
