/*
 * Resolves a script-control tag to a control kind and row by trying the four bank helpers in turn,
 * reads the control's properties through ScriptProcessor and shapes them into the answer that the
 * value kind asks for. Numbers take their form in numberAnswer. Texts are printed into one buffer
 * per thread, so two texts read on the same thread share storage and the second overwrites the
 * first.
 */
#include "engine/parameters/script_control_parameters.h"

#include "engine/parameters/engine_parameter_read.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/script/script_processor.h"

#include <cstdio>

namespace {

// The script-text buffer: one per thread, since scripts read parameters on
// the audio thread while the editor reads them on its own.
char* scriptTextBuffer() noexcept
{
    thread_local char text[kParTextSize];
    return text;
}

BParValue printedNumber(const char* format, double value) noexcept
{
    char* text = scriptTextBuffer();
    std::snprintf(text, kParTextSize, format, value);
    return BParValue::ofText(text);
}

// The answer of a control whose value is a number; `normalised` for kind 2.
BParValue numberAnswer(int32_t valueKind, float value, float normalised, const char* format) noexcept
{
    // A value kind outside the four listed ones gets the integer 0, not a failure.
    switch (valueKind) {
    case BParValueRequest::kPhysical:
        return BParValue::ofFloat(value);
    case BParValueRequest::kNormalised:
        return BParValue::ofFloat(normalised);
    case BParValueRequest::kText:
        return printedNumber(format, double(value));
    case BParValueRequest::kAvailability:
        return BParValue::ofBool(true);
    default:
        return BParValue::ofInt(0);
    }
}

} // namespace

bool readScriptControlParameter(const BEngine& engine, int32_t address, int32_t tag, int32_t valueKind,
                                int32_t column, int32_t selector, BParValue& answer) noexcept
{
    int32_t kind = kScriptControlKnob;
    int32_t row = scriptKnobTagRow(tag, column);
    // A negative row also comes from a tag of this bank that belongs to a lower slot: tag 551 with
    // column 1 gives -256. The other banks then answer -1, so the function returns false.
    if (row < 0) {
        kind = kScriptControlSlider;
        row = scriptSliderTagRow(tag, column);
    }
    if (row < 0) {
        kind = kScriptControlSwitch;
        row = scriptSwitchTagRow(tag, column);
    }
    if (row < 0) {
        kind = kScriptControlXY;
        row = scriptXYTagRow(tag, column);
    }
    if (row < 0)
        return false;
    // Columns 5 to 7 pass this check with row 0, since bankRow answers 0 for columns beyond the
    // tagged slots.
    if (column < 0 || column >= ScriptProcessor::kSlots) {
        answer = parread::emptyAnswer(valueKind);
        return true;
    }
    const auto property = [&](int32_t p, int32_t element) {
        return ScriptProcessor::controlProperty(engine, address, column, kind, row, p, element);
    };
    // A pad value serves as its own normalised position. It prints with %g because %.0f would turn
    // 0.25 into 0.
    if (kind == kScriptControlXY) {
        const float value = property(1, selector).asFloat();
        answer = numberAnswer(valueKind, value, value, "%g");
        return true;
    }
    const int32_t value = property(1, -1).asInt();
    if (kind == kScriptControlSwitch) {
        answer = numberAnswer(valueKind, float(value), float(value), "%.0f");
        return true;
    }
    const float minimum = float(property(21, -1).asInt());
    const float maximum = float(property(22, -1).asInt());
    // A control without a range (also one the script lacks) has no position.
    const float normalised = maximum != minimum ? (float(value) - minimum) / (maximum - minimum) : 0.0f;
    // The display text is copied, cut to kParTextSize, so the answer points at this thread's
    // buffer and not at the script's own string.
    if (kind == kScriptControlKnob && valueKind == BParValueRequest::kText) {
        const char* display = property(14, -1).asText();
        char* text = scriptTextBuffer();
        if (display != nullptr && display[0] != '\0')
            std::snprintf(text, kParTextSize, "%s", display);
        else
            std::snprintf(text, kParTextSize, "%d", value);
        answer = BParValue::ofText(text);
        return true;
    }
    answer = numberAnswer(valueKind, float(value), normalised, "%.0f");
    return true;
}
