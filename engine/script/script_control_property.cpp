// The read side of the script controls: the property reader over the
// script language's control lists, the XY pad properties and the check that
// a script declares the control a script-control tag names.

#include "engine/script/script_processor.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/script/script_control_lists.h"

namespace {

// Every missing text answers this one, never null.
constexpr char kEmptyText[] = "";

enum class Type {
    None, // the kind does not answer the property
    Int,
    Byte,
    Bool,
    Text,
};

bool isOneOf(int32_t property, std::initializer_list<int32_t> list) noexcept
{
    for (int32_t p : list)
        if (p == property)
            return true;
    return false;
}

bool hasAutomationName(int32_t kind) noexcept
{
    return kind == kScriptControlKnob || kind == kScriptControlSlider || kind == kScriptControlSwitch;
}

// The type of property `property` of `kind` (0..10, 12); None when the kind
// does not answer it.
Type propertyType(int32_t kind, int32_t property) noexcept
{
    // Knobs, sliders and switches show a value text and an automation name.
    if (hasAutomationName(kind)) {
        if (property == 14 || property == 42)
            return Type::Text;
        if (property == 46)
            return Type::Byte;
    }
    // The kind's own properties and its exceptions to the common head.
    switch (kind) {
    // A case that finds nothing breaks out to the common head at the bottom, while one that
    // returns None blocks the head for that property. A button asked for property 3 therefore ends
    // as Int, a level meter asked for property 0 as None.
    case kScriptControlButton:
        if (property == 1)
            return Type::Bool;
        if (isOneOf(property, {36, 37, 38}))
            return Type::Int;
        break;
    case kScriptControlKnob:
        if (property >= 9 && property <= 13)
            return Type::None;
        if (property == 1 || isOneOf(property, {15, 16, 21, 22, 23}))
            return Type::Int;
        break;
    case kScriptControlMenu:
        if (property == 1 || isOneOf(property, {17, 19, 36, 37, 38}))
            return Type::Int;
        if (property == 18)
            return Type::Text;
        if (property == 20)
            return Type::Byte;
        break;
    case kScriptControlValueEdit:
        if (isOneOf(property, {9, 10, 12}))
            return Type::None;
        if (property == 1 || isOneOf(property, {21, 22, 23, 24, 35, 36, 47}))
            return Type::Int;
        break;
    case kScriptControlLabel:
        if (property == 1)
            return Type::Text;
        if (isOneOf(property, {35, 36, 37, 38, 51}))
            return Type::Int;
        break;
    case kScriptControlTable:
        if (property == 1 || isOneOf(property, {25, 26, 35, 39, 40, 41, 67}))
            return Type::Int;
        break;
    case kScriptControlWaveform:
        if (property == 1 || isOneOf(property, {27, 28, 29, 30, 31, 32, 35, 40}))
            return Type::Int;
        break;
    case kScriptControlSlider:
        if (property == 1 || isOneOf(property, {21, 22, 33, 34}))
            return Type::Int;
        break;
    case kScriptControlTextEdit:
        if (property == 1)
            return Type::Bool;
        if (isOneOf(property, {36, 37, 38}))
            return Type::Int;
        break;
    case kScriptControlFileSelector:
        if (property == 1 || property == 13)
            return Type::None;
        if (isOneOf(property, {48, 49}))
            return Type::Text;
        if (isOneOf(property, {36, 50, 62}))
            return Type::Int;
        break;
    case kScriptControlSwitch:
        if (property == 1 || isOneOf(property, {22, 36, 37, 38}))
            return Type::Int;
        break;
    case kScriptControlLevelMeter:
        if (property == 0 || property == 1 || property == 13)
            return Type::None;
        if (isOneOf(property, {39, 53, 54, 55, 56, 57, 58, 59, 60, 61}))
            return Type::Int;
        break;
    default:
        // XY pads land here as well, which is why controlProperty() sends them away before it asks
        // for a type.
        return Type::None;
    }
    // The common head.
    if (property == 0 || property == 13)
        return Type::Text;
    // Properties 6 and 7 are tested before the range 2 to 12 that contains them, otherwise both
    // would come out as Int.
    if (property == 6)
        return Type::Byte;
    if (property == 7)
        return Type::Bool;
    if (property >= 2 && property <= 12)
        return Type::Int;
    return Type::None;
}

// Whether a text-numbered property is asked where no control, processor or
// property answers: it still gets a text, so that no caller reads an
// integer as a pointer.
bool isTextProperty(int32_t kind, int32_t property) noexcept
{
    // The list goes by number alone, whatever the kind: property 14 of a button has no type, yet
    // it answers an empty text and not the integer 0.
    if (isOneOf(property, {0, 13, 14, 42, 48, 49}))
        return true;
    return (kind == kScriptControlMenu && property == 18) || (kind == kScriptControlLabel && property == 1);
}

// The default for a property the kind does have, when the control lists, the row or the element do
// not exist. Text and Bool are settled by type first; the numeric rest gets a fixed value per
// property, and 0 where none is listed.
BParValue missingRowAnswer(int32_t kind, int32_t property, Type type) noexcept
{
    if (type == Type::Text)
        return BParValue::ofText(kEmptyText);
    if (type == Type::Bool)
        return BParValue::ofBool(false);
    if (property == 6)
        return BParValue::ofBool(false);
    // With no control to ask, these flags count as on: a missing menu entry reads as visible and a
    // missing knob as open to automation.
    if ((property == 46 && hasAutomationName(kind)) || (kind == kScriptControlMenu && property == 20))
        return BParValue::ofBool(true);
    if (kind == kScriptControlTable && isOneOf(property, {39, 40, 41, 67}))
        return BParValue::ofInt(-1);
    if (kind == kScriptControlWaveform) {
        if (isOneOf(property, {27, 30, 32}))
            return BParValue::ofInt(-1);
        if (property == 40)
            return BParValue::ofInt(3576063);
    }
    if (kind == kScriptControlLevelMeter) {
        switch (property) {
        case 39:
            // The unsigned literals exceed the int32_t range, so the cast keeps their 32 bits and
            // the answer is negative: 0xFFFF0000 comes out as -65536.
            return BParValue::ofInt(int32_t(0xFF5E5E5Eu));
        case 59:
            return BParValue::ofInt(int32_t(0xFF686868u));
        case 61:
            return BParValue::ofInt(int32_t(0xFFFF0000u));
        case 58:
        case 60:
            return BParValue::ofInt(-1);
        default:
            break;
        }
    }
    return BParValue::ofInt(0);
}

BParValue textAnswer(const char* text) noexcept
{
    return BParValue::ofText(text != nullptr ? text : kEmptyText);
}

// Property 42: the automation name when the flag is set (empty when none),
// else the control's name.
BParValue automationNameAnswer(const ScriptControlLists& lists, int32_t kind, int32_t row, int32_t element) noexcept
{
    if (lists.automationNameFlag(kind, row, element))
        return textAnswer(lists.textField(kind, row, 42, element));
    return textAnswer(lists.head(kind, row).name);
}

// Whether `element` indexes an existing entry of an element-indexed
// property; true for the properties that take no element.
bool elementInRange(const ScriptControlLists& lists, int32_t kind, int32_t row, int32_t property,
                    int32_t element) noexcept
{
    // These properties are bounded by elementCount(). A menu with 3 entries accepts elements 0 to
    // 2; -1 and 3 lead to missingRowAnswer().
    if ((kind == kScriptControlMenu && property >= 18 && property <= 20) || (kind == kScriptControlTable && property == 1))
        return element >= 0 && element < lists.elementCount(kind, row);
    // The waveform bound is a constant because ScriptControlTables::elementCount() answers 0 for
    // waveforms, which would refuse every element.
    if (kind == kScriptControlWaveform && property == 31)
        return element >= 0 && element < ScriptControlLists::kWaveformEntries;
    return true;
}

// Properties 2..7 and 9..12 of the common head (layout values, flag byte,
// bit 4 of the option byte); false for any other property.
bool headAnswer(const ScriptControlHead& head, int32_t property, BParValue& answer) noexcept
{
    // The eight layout values sit in one array although their property numbers have a gap: 2 to 5
    // map to indices 0 to 3 and 9 to 12 to indices 4 to 7, so property 9 reads layout[4].
    if (property >= 2 && property <= 5)
        answer = BParValue::ofInt(head.layout[property - 2]);
    else if (property >= 9 && property <= 12)
        answer = BParValue::ofInt(head.layout[property - 5]);
    else if (property == 6)
        answer = BParValue::ofInt(head.flags);
    else if (property == 7)
        answer = BParValue::ofBool((head.options & 0x10) != 0);
    else
        return false;
    return true;
}

// Expects a row and element that controlProperty() has already checked, and a type other than
// None. The early returns keep special properties away from the plain intField() call at the end.
BParValue existingControlAnswer(const ScriptControlLists& lists, int32_t kind, int32_t row, int32_t property,
                                int32_t element, Type type) noexcept
{
    const ScriptControlHead& head = lists.head(kind, row);
    // Has to precede the Text branch, which would read the automation text without looking at the
    // flag and so lose the fallback to the control's name.
    if (property == 42 && hasAutomationName(kind))
        return automationNameAnswer(lists, kind, row, element);
    if (type == Type::Text) {
        // Text edits and file selectors answer property 0 with their content or file path from
        // textField(), not with the declared name.
        if (property == 0 && kind != kScriptControlTextEdit && kind != kScriptControlFileSelector)
            return textAnswer(head.name);
        if (property == 13)
            return textAnswer(head.secondText);
        // The file selector's property 49 repeats its first text.
        return textAnswer(lists.textField(kind, row, property == 49 ? 0 : property, element));
    }
    if (property == 1) {
        if (kind == kScriptControlButton || kind == kScriptControlTextEdit)
            return BParValue::ofBool(head.value != 0);
        if (kind == kScriptControlTable)
            return BParValue::ofInt(lists.intField(kind, row, 1, element));
        return BParValue::ofInt(head.value);
    }
    BParValue answer;
    if (headAnswer(head, property, answer))
        return answer;
    // headAnswer() leaves property 8 to its callers, as an XY pad gives the same number a second
    // meaning per axis.
    if (property == 8)
        return BParValue::ofInt(head.options);
    // A switch stores no maximum; assignControl() keeps its value at 0 or 1, so the upper bound is
    // a constant. intField() would answer 0 here.
    if (kind == kScriptControlSwitch && property == 22)
        return BParValue::ofInt(1);
    if (kind == kScriptControlMenu && property == 17)
        return BParValue::ofInt(lists.elementCount(kind, row));
    if (kind == kScriptControlLevelMeter && property == 57)
        return BParValue::ofInt(lists.intField(kind, row, 57, element) != 0 ? 1 : 0);
    return BParValue::ofInt(lists.intField(kind, row, property, element));
}

} // namespace

// A negative address means the multi scripts of the rack, any other one a program. The result is
// borrowed, and null for a slot outside 0 to kSlots - 1 or a program that is not there.
const ScriptProcessor* ScriptProcessor::find(const BEngine& engine, int32_t address, int32_t scriptSlot) noexcept
{
    if (scriptSlot < 0 || scriptSlot >= kSlots)
        return nullptr;
    const BBank& rack = engine.rack();
    if (address < 0)
        return rack.multiScripts[scriptSlot].get();
    const BProgram* program = rack.program(address);
    return program != nullptr ? program->scriptProcessors[scriptSlot] : nullptr;
}

// Narrows a request down in stages. A missing processor or a property the kind does not have gives
// an empty text or 0; missing lists, a missing row or element give missingRowAnswer(); what
// remains reads the control.
BParValue ScriptProcessor::controlProperty(const BEngine& engine, int32_t address, int32_t scriptSlot, int32_t kind,
                                           int32_t row, int32_t property, int32_t element) noexcept
{
    const ScriptProcessor* processor = find(engine, address, scriptSlot);
    if (kind == kScriptControlXY)
        return xyControlProperty(processor, row, property, element);
    const Type type = propertyType(kind, property);
    if (processor == nullptr || type == Type::None)
        return isTextProperty(kind, property) ? BParValue::ofText(kEmptyText) : BParValue::ofInt(0);
    const ScriptControlLists* lists = processor->controls;
    // The order matters: the lists must exist before count() is asked, and the row must be valid
    // before its element count means anything.
    if (lists == nullptr || row < 0 || row >= lists->count(kind)
        || !elementInRange(*lists, kind, row, property, element))
        return missingRowAnswer(kind, property, type);
    return existingControlAnswer(*lists, kind, row, property, element, type);
}

// Here the element is an axis index. A missing pad and unknown properties answer the float 0.0,
// except for the four text numbers, which must give a text even when the pad is missing.
BParValue ScriptProcessor::xyControlProperty(const ScriptProcessor* processor, int32_t row, int32_t property,
                                             int32_t element) noexcept
{
    const ScriptControlLists* lists = processor != nullptr ? processor->controls : nullptr;
    if (lists == nullptr || row < 0 || row >= lists->count(kScriptControlXY)) {
        if (property == 0 || property == 13 || property == 42 || property == 14)
            return BParValue::ofText(kEmptyText);
        return BParValue::ofFloat(0.0f);
    }
    const ScriptControlHead& head = lists->head(kScriptControlXY, row);
    const int32_t axes = lists->elementCount(kScriptControlXY, row);
    const bool onAxis = element >= 0 && element < axes;
    BParValue answer;
    if (headAnswer(head, property, answer))
        return answer;
    switch (property) {
    case 0:
        return textAnswer(head.name);
    case 1:
        return BParValue::ofFloat(onAxis ? lists->xyAxisValue(row, element) : 0.0f);
    case 8:
        // A negative element asks for the pad's option byte, a valid axis for that axis's hide
        // mask, and an axis past the end gets 0.
        if (element < 0)
            return BParValue::ofInt(head.options);
        return BParValue::ofInt(onAxis ? lists->intField(kScriptControlXY, row, 8, element) : 0);
    case 13:
        return textAnswer(head.secondText);
    case 14:
        return onAxis ? textAnswer(lists->textField(kScriptControlXY, row, 14, element)) : textAnswer(head.name);
    case 42:
        return onAxis ? automationNameAnswer(*lists, kScriptControlXY, row, element) : textAnswer(head.name);
    case 35:
    case 63:
    case 64:
    case 65:
    case 67:
        return BParValue::ofInt(lists->intField(kScriptControlXY, row, property, element));
    case 66:
        return BParValue::ofInt(axes);
    case 68:
        // The pointer leads to the axis's value inside the lists and is only borrowed; once the
        // lists are cleared it must not be used.
        return BParValue::ofPointer(onAxis ? lists->xyAxisObject(row, element) : nullptr);
    default:
        return BParValue::ofFloat(0.0f);
    }
}

// False means that the tag resolves to a row this script has not declared. Where there is nothing
// to judge, with no processor or a tag from none of the four tag groups, the answer is true.
bool ScriptProcessor::hasControlForTag(const BEngine& engine, int32_t address, int32_t scriptSlot, int32_t tag) noexcept
{
    const ScriptProcessor* processor = find(engine, address, scriptSlot);
    if (processor == nullptr)
        return true;
    const ScriptControlLists* lists = processor->controls;
    const auto count = [lists](int32_t kind) { return lists != nullptr ? lists->count(kind) : 0; };
    const int32_t slotOffset = kScriptControlsPerSlot * scriptSlot;
    // The row within this slot's share of the bank. For slot 2 the tag kScriptKnobTagBase + 2 *
    // kScriptControlsPerSlot + 3 gives row 3, which exists from 4 knobs on. A tag of an earlier
    // slot gives a negative row and is not treated as a knob.
    const int32_t knob = tag - kScriptKnobTagBase - slotOffset;
    if (tag >= kScriptKnobTagBase && tag < kScriptKnobTagBase + kScriptTagBankSize && knob >= 0)
        return knob < count(kScriptControlKnob);
    const int32_t slider = tag - kScriptSliderTagBase - slotOffset;
    if (tag >= kScriptSliderTagBase && tag < kScriptSliderTagBase + kScriptTagBankSize && slider >= 0)
        return slider < count(kScriptControlSlider);
    const int32_t switchRow = scriptSwitchTagRow(tag, scriptSlot);
    if (switchRow >= 0)
        return switchRow < count(kScriptControlSwitch);
    const int32_t padRow = scriptXYTagRow(tag, scriptSlot);
    if (padRow < 0)
        return true;
    return padRow < count(kScriptControlXY);
}

// Gives the height in the unit the caller asks for, rows or the script's uiHeight, without
// converting between them; 0 without a processor.
int32_t ScriptProcessor::declaredUiHeight(const BEngine& engine, int32_t address, int32_t scriptSlot,
                                          bool inRows) noexcept
{
    const ScriptProcessor* processor = find(engine, address, scriptSlot);
    if (processor == nullptr)
        return 0;
    return inRows ? processor->uiRows : processor->uiHeight;
}
