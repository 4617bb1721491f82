// The parameter display the host and the editor ask besides a value: the
// display name and the range of a described tag or a script control.

#include "engine/model/engine.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/script/script_processor.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr char kUnknown[] = "unknown";
constexpr char kError[] = "<error>";

bool isBankNeighbour(int32_t index) noexcept
{
    switch (index) {
    case kScriptKnobTagBase - 1:
    case kScriptKnobTagBase + kScriptTagBankSize:
    case kScriptKnobTagBase + kScriptTagBankSize + 1:
    case kScriptSliderTagBase + kScriptTagBankSize:
    case kScriptSliderTagBase + kScriptTagBankSize + 1:
    case kScriptSwitchTagBase + kScriptTagBankSize:
    case kScriptSwitchTagBase + kScriptTagBankSize + 1:
    case kScriptXYTagBase + kScriptTagBankSize:
        return true;
    default:
        return false;
    }
}

int32_t truncated(float value) noexcept
{
    // Out-of-range floats would be undefined when converted.
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

} // namespace

const char* BEngine::parameterDisplayName(int32_t index, int32_t address, int32_t slot, int32_t extra) const noexcept
{
    if (index >= 1 && index < kParDescriptorCount) {
        const char* label = BParDescriptorTable[static_cast<size_t>(index)].label;
        return label != nullptr ? label : kUnknown;
    }
    int32_t tagSlot = -1;
    int32_t kind = -1;
    int32_t control = -1;
    if (!decodeScriptControlTag(index, tagSlot, kind, control))
        return isBankNeighbour(index) ? kError : kUnknown;
    int32_t row = -1;
    switch (kind) {
    case kScriptControlKnob:
        row = scriptKnobTagRow(index, slot);
        break;
    case kScriptControlSlider:
        row = scriptSliderTagRow(index, slot);
        break;
    case kScriptControlSwitch:
        row = scriptSwitchTagRow(index, slot);
        break;
    default:
        row = scriptXYTagRow(index, slot);
        break;
    }
    if (row == -1)
        return kError;
    const char* name = ScriptProcessor::controlProperty(*this, address, slot, kind, row, 42, extra).asText();
    // Per thread: the host, the editor and the audio thread may all ask.
    thread_local char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%s", name != nullptr ? name : "");
    return buffer;
}

void BEngine::parameterInfo(int32_t index, int32_t address, int32_t& minimum, int32_t& maximum,
                            int32_t& defaultValue, const char*& unit) const noexcept
{
    minimum = 0;
    maximum = 0;
    defaultValue = 0;
    unit = "";
    int32_t slot = -1;
    int32_t kind = -1;
    int32_t control = -1;
    if (decodeScriptControlTag(index, slot, kind, control)) {
        if (kind == kScriptControlXY) {
            maximum = 1;
            return;
        }
        const int32_t defaultProperty = kind == kScriptControlKnob ? 16 : kind == kScriptControlSlider ? 33 : 21;
        const auto property = [&](int32_t p) {
            return ScriptProcessor::controlProperty(*this, address, slot, kind, control, p, -1).asInt();
        };
        minimum = property(21);
        maximum = property(22);
        defaultValue = property(defaultProperty);
        return;
    }
    if (index < 0 || index >= kParDescriptorCount)
        return;
    const BParDescriptor& d = BParDescriptorTable[static_cast<size_t>(index)];
    if (d.label == nullptr)
        return;
    if (d.unit != nullptr)
        unit = d.unit;
    defaultValue = truncated(d.defaultValue);
    maximum = d.toPhysical != nullptr ? truncated(d.toPhysical(1.0f)) : 1;
    minimum = d.toPhysical != nullptr ? truncated(d.toPhysical(d.bipolar != 0 ? -1.0f : 0.0f)) : 0;
}
