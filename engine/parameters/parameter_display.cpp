// The parameter display the host and the editor ask besides a value: the
// display name and the range of a described tag or a script control.

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/text/bstring.h"
#include "engine/parameters/cutoff_display.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/par_value_formatters.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/script/script_processor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Answer for an index or tag with no label. It is also the fallback of parameterTagName(), so that
// function does not return null.
constexpr char kUnknown[] = "unknown";
// Answer for an index that lies just beside a script control bank, or one whose row helper gives
// -1 for the caller's slot.
constexpr char kError[] = "<error>";

// Asked once decodeScriptControlTag() has refused the index, to choose between the two error
// texts. The case values must stay distinct when a bank base or the bank size changes, because
// equal case labels do not compile.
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

// Cuts toward zero, so 0.7 and -0.7 both give 0. Values beyond the int32_t range stop at its ends
// and NaN gives 0. The first test is written negated so that NaN, which fails every ordered
// comparison, enters that branch too.
int32_t truncated(float value) noexcept
{
    // Out-of-range floats would be undefined when converted.
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    // The bound is 2 to the power 31, one more than INT32_MAX, because INT32_MAX itself has no
    // exact float form.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

} // namespace

// Tag 0 is refused here although the table can be indexed with it. The result is the table's own
// label or a constant, so it needs no buffer and is not overwritten by a later call.
const char* parameterTagName(BParTag tag) noexcept
{
    const char* label = tag >= 1 && tag < kParDescriptorCount ? BParDescriptorTable[static_cast<size_t>(tag)].label : nullptr;
    return label != nullptr ? label : kUnknown;
}

// Described tags are answered from the table alone. For the rest, the decoding supplies the kind
// of control, and the row comes from the index together with the caller's slot. The name is then
// read as a control property of that row.
const char* BEngine::parameterDisplayName(int32_t index, int32_t address, int32_t slot, int32_t extra) const noexcept
{
    if (index >= 1 && index < kParDescriptorCount)
        return parameterTagName(index);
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
    // Without a row there is no control to ask, so this must come before the property is read.
    if (row == -1)
        return kError;
    const char* name = ScriptProcessor::controlProperty(*this, address, slot, kind, row, 42, extra).asText();
    // Per thread: the host, the editor and the audio thread may all ask.
    thread_local char buffer[256];
    // Cuts a longer name to 255 characters plus the terminator. A null name becomes an empty text,
    // since null must not be passed to a %s conversion.
    std::snprintf(buffer, sizeof buffer, "%s", name != nullptr ? name : "");
    // The pointer stays valid for the thread, but the next script control name asked on the same
    // thread overwrites the text, so a caller that needs two names must copy the first.
    return buffer;
}

// Script controls take their range from the script's control properties, described tags from the
// descriptor table. The results are integers, so a fractional range end loses its fraction.
void BEngine::parameterInfo(int32_t index, int32_t address, int32_t& minimum, int32_t& maximum,
                            int32_t& defaultValue, const char*& unit) const noexcept
{
    // Set first so that each early return below leaves a complete answer: range 0 to 0, default 0
    // and an empty, non-null unit.
    minimum = 0;
    maximum = 0;
    defaultValue = 0;
    unit = "";
    int32_t slot = -1;
    int32_t kind = -1;
    int32_t control = -1;
    if (decodeScriptControlTag(index, slot, kind, control)) {
        // An XY pad reports the fixed range 0 to 1 with default 0 and asks the script for nothing.
        if (kind == kScriptControlXY) {
            maximum = 1;
            return;
        }
        // Knobs and sliders have a default property of their own. A switch reads property 21,
        // which also gives its minimum.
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
    // An entry without a label counts as not described and keeps the empty answer, which also
    // covers index 0 if it has none.
    if (d.label == nullptr)
        return;
    if (d.unit != nullptr)
        unit = d.unit;
    defaultValue = truncated(d.defaultValue);
    // The range ends are the physical values of the normalised ends: 1 at the top, and -1 or 0 at
    // the bottom depending on whether the tag is bipolar. Without a conversion the range is 0 to
    // 1.
    maximum = d.toPhysical != nullptr ? truncated(d.toPhysical(1.0f)) : 1;
    minimum = d.toPhysical != nullptr ? truncated(d.toPhysical(d.bipolar != 0 ? -1.0f : 0.0f)) : 0;
}

// Gives a knob position from 0 to 1, or -1 when there is nothing to show. Destinations in the
// combined set first have the modulation applied to the stored setting; the others show the
// table's value directly.
float BEngine::modulationDisplayPosition(int32_t slot, int32_t tag) noexcept
{
    constexpr int32_t kSlots = BModulationDisplayTable::kSubIndices;
    const BParDescriptor* d = describedParameter(tag);
    if (d == nullptr || tag >= 360 || d->destination == 0 || slot >= kSlots)
        return -1.0f;
    const int32_t destination = d->destination;
    float v = 0.0f;
    // A negative slot reads sub-index 0. The effect levels below still need a real slot, so for
    // them a negative slot ends in -1.
    if (!modulationDisplay->takeDisplayValue(BModulationDisplayTable::cellOf(destination, slot < 0 ? 0 : slot), v))
        return -1.0f;

    // The two ranges also index the level arrays: destination 99 is send level 2, and destination
    // 105 is side-chain level 0.
    const bool sendLevel = destination >= 97 && destination <= 104;
    const bool sideChainLevel = destination >= 105 && destination <= 121;
    const bool combined = destination == 2 || destination == 3 || destination == 6 || destination == 14 || sendLevel ||
                          sideChainLevel;
    // A bipolar tag's knob has its middle at 0: the value, -1 .. 1, becomes a
    // position there.
    const auto position = [d](float n) {
        // A value of -1 lands at 0, 0.5 at 0.75 and 1 at 1.
        if (d->bipolar)
            n = (n + 1.0f) / 2.0f;
        return std::clamp(n, 0.0f, 1.0f);
    };
    if (!combined)
        return position(v);
    // The stored settings come from the active group of the current instrument, so without such a
    // group a combined destination has no position.
    const BProgram* program = rack().program(rack().currentInstrument());
    const BGroup* group = program != nullptr ? program->group(program->editor.activeGroupIdx) : nullptr;
    if (group == nullptr)
        return -1.0f;
    switch (destination) {
    // Volume and the effect levels are scaled by the modulation, while pan and tune are offset by
    // it.
    case 2: v *= group->volume; break;
    case 3: v += group->pan; break;
    case 6: v += groupTuneOctaves(group); break;
    case 14:
        // No stretch-speed object exists to scale the speed by.
        return -1.0f;
    default: {
        // The level arrays are read just for a slot that holds a send-levels effect; an empty slot
        // or another effect type gives -1.
        const BParFX* fx = slot >= 0 && slot < BGroup::kInsertEffects ? group->insertEffects.slot(slot) : nullptr;
        if (fx == nullptr || fx->type != BParFX::kSendLevels)
            return -1.0f;
        v *= sendLevel ? fx->sendLevels.levels[destination - 97] : fx->sendLevels.sideChainLevels[destination - 105];
        break;
    }
    }
    // The combined value is in physical units here, so it has to be normalised before it can
    // become a position.
    return position(d->toNormalised(v));
}

// Step 0 reads destination 125 and step 31 destination 156. Unlike modulationDisplayPosition(), a
// negative slot is refused and not read as sub-index 0.
float BEngine::stepModulationDisplayPosition(int32_t slot, int32_t step) noexcept
{
    // Destinations 125 .. 156 are the 32 steps, indexed by the modulator's slot.
    constexpr int32_t kFirstStepDestination = 125;
    constexpr int32_t kSteps = 32;
    if (slot < 0 || slot >= BModulationDisplayTable::kSubIndices || step < 0 || step >= kSteps)
        return -1.0f;
    float v = 0.0f;
    if (!modulationDisplay->takeDisplayValue(BModulationDisplayTable::cellOf(kFirstStepDestination + step, slot), v))
        return -1.0f;
    // Steps are bipolar: -1 becomes 0, 0 becomes 0.5 and 1 becomes 1.
    return std::clamp((v + 1.0f) / 2.0f, 0.0f, 1.0f);
}

namespace {

// The display's own texts (cutoff, intensity), one buffer per thread.
BParValue displayNumberText(float v) noexcept
{
    thread_local char text[kParTextSize];
    formatAutoRange(text, sizeof text, v);
    return BParValue::ofText(text);
}

} // namespace

// Request b turns a position into a physical value, and request a gives that value in the kind the
// caller asked for. Filter cutoff and modulation intensity asked as text are handled first,
// because their text depends on the filter type or the modulation target. Where those cases find
// no fitting object, control falls through to the general conversion.
void BEngine::parameterDisplay(BParValue& out, int32_t tag, int32_t kind, float position, int32_t address,
                               int32_t group, int32_t slot, int32_t target) const noexcept
{
    const BParDescriptor* d = describedParameter(tag);
    // An undescribed tag answers integer 0 whatever kind was asked.
    if (d == nullptr) {
        out = BParValue::ofInt(0);
        return;
    }
    // The rack's tempo is scaled down by a thousand, so 120000 becomes 120.
    const float tempo = float(rack().tempo) * 0.001f;
    const BParValueRequest a = BParValueRequest::forTag(tag, kind, tempo);
    const BParValueRequest b = BParValueRequest::forTag(tag, BParValueRequest::kNormalised, tempo);
    // A negative address or group leaves a null pointer, which switches off the special cases that
    // need it.
    const BProgram* program = address >= 0 ? rack().program(address) : nullptr;
    const BGroup* g = program != nullptr && group >= 0 ? program->group(group) : nullptr;

    if (tag == 20 && kind == BParValueRequest::kText && program != nullptr) {
        // With no group, the slot is looked up in the program's insert bus.
        const BEffectSlotArray& chain = g != nullptr ? g->insertEffects : program->insertBus.effectBlocks;
        const BParFX* fx = slot >= 0 && slot < BGroup::kInsertEffects ? chain.slot(slot) : nullptr;
        const int32_t subtype = fx != nullptr ? fx->filter.type : 0;
        if (fx != nullptr && fx->type == BParFX::kFilter && subtype >= 2 && subtype <= 83) {
            float hz = 0.0f;
            if (cutoffHzByFilterType(subtype, fx->filter.cutoff, hz)) {
                out = displayNumberText(hz);
                return;
            }
            if (filterSubtypeNeedsObject(subtype)) {
                const float cutoff = b.toPhysical(&position, nullptr);
                out = displayNumberText(filterSubtypeDisplayHz(subtype, sampleRate, cutoff, fx->filter.resonance));
                return;
            }
        }
    }
    // Done for each kind of request, not just text, and ahead of the general conversion at the
    // end.
    if (tag == 134)
        recordParameterSampleRate(sampleRate);
    if (tag == 352 && kind == BParValueRequest::kText && g != nullptr) {
        const BParModBase* modulator = modulatorInUse(g->internalModulators, g->externalModulators, slot);
        if (modulator != nullptr) {
            // A target outside the modulator's rows falls back to row 0.
            const int32_t row = target >= 0 && target < BParModBase::kMaxTargets ? target : 0;
            const int32_t destination = modulator->targets[row].destination;
            const float v = b.toPhysical(&position, nullptr);
            // Destination 6 is the group tune, held in octaves, so 12 turns it into semitones;
            // destination 11 is scaled alike. An intensity of 0.5 thus reads 6 there and 50
            // elsewhere.
            out = displayNumberText(v * (destination == 6 || destination == 11 ? 12.0f : 100.0f));
            return;
        }
    }
    // Reverses the knob mapping of modulationDisplayPosition(): for a bipolar tag, position 0.25
    // becomes -0.5.
    const float p = d->bipolar != 0 ? 2.0f * position - 1.0f : position;
    const float u = b.toPhysical(&p, nullptr);
    out = a.answer(u, nullptr);
}
