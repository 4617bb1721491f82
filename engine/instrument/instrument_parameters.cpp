// Host automation parameters: each host parameter follows the first
// assignment the rack has for it, and the instrument interface answers its
// name, range, value and value text through that assignment.
#include "engine/model/bank.h"
#include "engine/model/engine_interfaces.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_processor.h"
#include "host_assignment.h"
#include "instrument.h"
#include "varave/abcore/instrument.h"
#include "varave/gp/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Links numbered host parameters to the rack's assignments. A write goes to every assignment of
// the number in each slot that can be reached, while names, ranges, values and texts are answered
// from the first one found in slot order. Those answers go through BHeldHostAssignment, which
// keeps the slot's tableLock for as long as the assignment is in use. Writes also leave bits in
// shared atomic words, which takeHostParameterChange consumes one number at a time.
constexpr int32_t kHostParameterCount = int32_t(BInstrument::kHostParameters);
constexpr int32_t kDynamicParameterTag = 298;
constexpr int32_t kLastDescribedTag = 363;
// The script controls' display text, value and unit properties.
constexpr int32_t kControlValue = 1;
constexpr int32_t kControlDisplayText = 14;
constexpr int32_t kControlUnit = 15;
// A value the host wrote this recently reads back as written (100 ns ticks).
constexpr int64_t kHostWriteHoldTicks = 5'000'000;
// A read-back that moves further than this counts as a change.
constexpr float kChangeThreshold = 0.01f;
// Smallest divisor hostAssignmentPosition uses, so that equal range ends cannot cause a division
// by zero.
constexpr float kMinimumRange = 0.01f;
constexpr float kMinimumDistance = 0.001f;

int64_t nowTicks() noexcept { return hostAssignmentNowTicks(); }

// Takes 64 bits so that signed and unsigned indices both compare correctly. It must pass before a
// number indexes the slot lists, the bit words or paramValues.
bool isHostParameter(int64_t number) noexcept { return number >= 0 && number < kHostParameterCount; }

std::string formatted(const char* format, const char* text)
{
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, text);
    // snprintf returns the length it wanted, not the length it wrote: a 600-character result is
    // clamped to the 511 that fit, and an error's negative return gives an empty string.
    return std::string(buffer, size_t(std::clamp(n, 0, int(sizeof buffer) - 1)));
}

// The text of a script control an assignment drives, as the host shows it.
bool scriptControlText(const BEngine& engine, const BAutomationObject& a, int32_t kind, int32_t scriptSlot,
                       int32_t control, std::string& text)
{
    // Only an XY control has several elements, and the assignment's chain picks one; the other
    // kinds pass -1.
    const int32_t element = kind == kScriptControlXY ? a.chain : -1;
    const char* shown = ScriptProcessor::controlProperty(engine, a.ownerAddress, scriptSlot, kind, control,
                                                         kControlDisplayText, element)
                            .asText();
    const bool empty = shown == nullptr || *shown == '\0';
    // Reads the control's value only when called, which the cases below do just where no display
    // text is set.
    auto value = [&]() {
        return ScriptProcessor::controlProperty(engine, a.ownerAddress, scriptSlot, kind, control, kControlValue,
                                                element);
    };
    switch (kind) {
    case kScriptControlKnob: {
        if (empty) {
            text = std::to_string(value().asInt());
            return true;
        }
        static constexpr const char* kUnitFormats[] = {"%s", "%s dB", "%s Hz", "%s %%", "%s ms", "%s oc", "%s st"};
        const int32_t unit = ScriptProcessor::controlProperty(engine, a.ownerAddress, scriptSlot, kind, control,
                                                              kControlUnit, -1)
                                 .asInt();
        // Units 1 to 6 pick their format and any other number shows the bare text: "50" with unit
        // 4 becomes "50 %".
        text = formatted(unit >= 1 && unit <= 6 ? kUnitFormats[unit] : kUnitFormats[0], shown);
        return true;
    }
    case kScriptControlSwitch:
        // Without display text, values below 1 read as "Off" and the rest as "On".
        text = empty ? (value().asInt() < 1 ? "Off" : "On") : shown;
        return true;
    case kScriptControlSlider:
        text = empty ? "" : shown;
        return true;
    case kScriptControlXY:
        if (empty) {
            char buffer[32];
            const int n = std::snprintf(buffer, sizeof buffer, "%g", double(value().asFloat()));
            text.assign(buffer, size_t(std::clamp(n, 0, int(sizeof buffer) - 1)));
        } else {
            text = shown;
        }
        return true;
    default:
        text = "n/a";
        return false;
    }
}

} // namespace

// Takes no tableLock: the pointer leads into the slot's own list and is good only while that list
// stays unchanged. BHeldHostAssignment makes the same search under the lock. slotOut is written
// only on a hit.
BAutomationObject* BEngine::findHostAssignment(int32_t number, int32_t* slotOut) const noexcept
{
    if (!isHostParameter(number))
        return nullptr;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = rack().slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty || slot->hostParameters[number].empty())
            continue;
        if (slotOut)
            *slotOut = s;
        return &*slot->hostParameters[number].begin();
    }
    return nullptr;
}

void BEngine::setHostParameter(int32_t number, float value) noexcept
{
    // The lists hold 1,024 numbers and the host's value array 512: only the
    // numbers the host can name take part.
    if (!isHostParameter(number) || lockCount() > 0 || std::isnan(value))
        return;
    // One bit per number, 64 to a word: number 130 is bit 2 of word 2. The atomic OR keeps bits
    // that other threads set in the same word.
    changedHostParameters[number / 64].fetch_or(uint64_t(1) << (number % 64), std::memory_order_acq_rel);
    touchedHostParameters[number / 64].fetch_or(uint64_t(1) << (number % 64), std::memory_order_acq_rel);
    midiRoutingState().hostParameterActivity[number / 64].fetch_or(uint64_t(1) << (number % 64),
                                                                  std::memory_order_relaxed);
    const float v = std::clamp(value, 0.0f, 1.0f);
    // At least 1, because getParameterValue takes a lastHostWrite of 0 to mean the host never
    // wrote.
    const int64_t written = std::max<int64_t>(1, nowTicks());
    const bool onAudioThread = jobQueue().isEngineThread();
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = rack().slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty || slot->lock.count.load(std::memory_order_acquire) > 0)
            continue;
        // Marked before the lock is tried, so the touch stays recorded even when the audio thread
        // then skips this slot.
        slot->touchedHostParameters[number / 64].fetch_or(uint64_t(1) << (number % 64), std::memory_order_acq_rel);
        // A rebuild in progress holds the map: on the audio thread this slot
        // misses the value rather than the thread waiting for it.
        if (!onAudioThread)
            slot->tableLock.enter();
        else if (!slot->tableLock.tryEnter())
            continue;
        for (BAutomationObject& a : slot->hostParameters[number]) {
            a.lastHostWrite = written;
            if (automationApplier())
                automationApplier()->applyValue(*this, a, v);
        }
        slot->tableLock.leave();
    }
}

bool BEngine::takeHostParameterChange(int32_t number) noexcept
{
    if (!isHostParameter(number))
        return false;
    const uint64_t bit = uint64_t(1) << (number % 64);
    // fetch_and clears the bit and returns the word as it was before, so a change is reported once
    // and a write arriving in between is not lost.
    return (changedHostParameters[number / 64].fetch_and(~bit, std::memory_order_acq_rel) & bit) != 0;
}

void BInstrument::getParameterName(uint32_t index, uint32_t, std::string& name)
{
    BHeldHostAssignment a(*this, index);
    if (!a) {
        char buffer[16];
        // The remainder keeps the number to six digits at most, which fits the buffer; index 7
        // gives "#007".
        std::snprintf(buffer, sizeof buffer, "#%03u", index % 1000000u);
        name = buffer;
        return;
    }
    if (a->parTag == kDynamicParameterTag) {
        const BProgram* program = rack().program(a->ownerAddress);
        const int32_t column = a->objIdx;
        // The column is checked against the name table before it is used, and a missing or empty
        // name falls back to a generic one.
        const bool named = program && column >= 0 && size_t(column) < program->dynamicParameterNames.size()
                           && !program->dynamicParameterNames[size_t(column)].empty();
        name = named ? program->dynamicParameterNames[size_t(column)] : std::string("DynParam");
        return;
    }
    name = parameterDisplayName(a->parTag, a->ownerAddress, a->objIdx, a->chain);
}

void BInstrument::getParameterInfo(uint32_t index, QV::AB::ParameterInfo& info)
{
    IInstrument::getParameterInfo(index, info);
    // Must come before the holder below: getParameterName makes its own, and with both alive this
    // thread would enter the same tableLock twice.
    getParameterName(index, info.nameRoom, info.name);
    BHeldHostAssignment a(*this, index);
    if (!a) {
        info.flags |= QV::AB::kParameterUnassigned;
        return;
    }
    if (a->valueKind > 0) {
        info.stepCount = a->valueKind;
        info.isStepped = 1;
        if (a->valueKind == 2)
            info.displayKind = 2;
    }
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t defaultValue = 0;
    const char* unit = "";
    parameterInfo(a->parTag, a->ownerAddress, minimum, maximum, defaultValue, unit);
    // The host expects the default as a position from 0 to 1: a default of 0 in a range of -50 to
    // 50 becomes 0.5. Equal ends would divide by zero, so the default then passes unscaled.
    info.defaultValue = maximum == minimum
                            ? float(defaultValue)
                            : float(double(defaultValue - minimum) / double(maximum - minimum));
    info.unit = unit ? unit : "";
}

float BInstrument::getParameterValue(int index)
{
    BHeldHostAssignment a(*this, index);
    // With no assignment to ask, the value last stored by setParameterValue stands in, or 0 when
    // there is no array or the index is out of range.
    if (!a)
        return paramValues && isHostParameter(index) ? paramValues[index] : 0.0f;

    const float result = hostAssignmentPosition(*this, *a);

    // The engine may not have applied a value the host has just written.
    if (a->lastHostWrite > 0 && nowTicks() - a->lastHostWrite <= kHostWriteHoldTicks)
        return a->lastHostValue;
    // The comparison is with the last value noted, not the last one read, so slow drift adds up:
    // from 0.500, a reading of 0.506 is not flagged but 0.512 is. Either way the caller gets the
    // fresh result.
    if (std::fabs(result - a->lastHostValue) > kChangeThreshold) {
        a->lastHostValue = result;
        a->hostValueChanged = 1;
    }
    return result;
}

void BInstrument::setParameterValue(uint32_t index, float value)
{
    // An out-of-range index is passed as -1, which setHostParameter rejects.
    setHostParameter(isHostParameter(index) ? int32_t(index) : -1, value);
    if (paramValues && isHostParameter(index))
        paramValues[index] = value;
}

bool BInstrument::parameterValueToText(uint32_t index, double value, std::string& text)
{
    BHeldHostAssignment a(*this, index);
    if (!a) {
        text = "n/a";
        return true;
    }
    int32_t scriptSlot = -1;
    int32_t kind = -1;
    int32_t control = -1;
    // Script controls show their current text from the engine; the value passed in plays no part.
    if (decodeScriptControlTag(a->parTag, scriptSlot, kind, control))
        return scriptControlText(*this, *a, kind, scriptSlot, control, text);
    if (a->parTag > kLastDescribedTag)
        return IInstrument::parameterValueToText(index, value, text);

    // Maps the host's 0 to 1 onto the assignment's range: 0.5 in a range of 0.2 to 0.6 gives 0.4.
    // A reversed range works too, as 0.25 from 1 down to 0 gives 0.75.
    const float position = float(a->rangeFrom + (a->rangeTo - a->rangeFrom) * value);
    BParValue shown;
    parameterDisplay(shown, a->parTag, BParValueRequest::kText, position, a->ownerAddress, a->ownerGroup, a->objIdx,
                     a->chain);
    const char* body = shown.asText();
    text = body ? body : "";
    if (const BParDescriptor* descriptor = describedParameter(a->parTag); descriptor && descriptor->unit)
        text += descriptor->unit;
    return true;
}

// Searches the slots in order, locking one at a time. A hit returns with that slot's tableLock
// still held, for the destructor to release; a slot with no match is unlocked before the next. It
// waits for the lock, so keep holders short-lived and never nest them.
BHeldHostAssignment::BHeldHostAssignment(const BEngine& engine, int64_t number)
{
    if (!isHostParameter(number))
        return;
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = engine.rack().slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty)
            continue;
        slot->tableLock.enter();
        const BAutomationList& list = slot->hostParameters[number];
        if (!list.empty()) {
            slot_ = slot;
            assignment_ = &*list.begin();
            return;
        }
        slot->tableLock.leave();
    }
}

BHeldHostAssignment::~BHeldHostAssignment()
{
    // slot_ is set only on a hit, so a holder that found nothing releases nothing.
    if (slot_)
        slot_->tableLock.leave();
}

// The inverse of the mapping in parameterValueToText: turns the engine's current value into the
// host's position within the assignment's range.
float hostAssignmentPosition(BEngine& engine, const BAutomationObject& a)
{
    int32_t scriptSlot = -1;
    int32_t kind = -1;
    int32_t control = -1;
    const bool scriptControl = decodeScriptControlTag(a.parTag, scriptSlot, kind, control);
    const float value = scriptControl
                            ? GetEngineParameter(engine, a.ownerAddress, a.parTag, 2, scriptSlot, -1, -1).asFloat()
                            : GetEngineParameter(engine, a.ownerAddress, a.parTag, 2, a.objIdx, a.ownerGroup,
                                                 a.chain)
                                  .asFloat();

    float range = a.rangeTo - a.rangeFrom;
    if (range >= 0.0f)
        range = std::max(range, kMinimumRange);
    // A falling range keeps its sign but is held at least 0.01 away from zero: -0.005 becomes
    // -0.01.
    if (!(range > 0.0f))
        range = range < -kMinimumRange ? range : -kMinimumRange;
    const float d = value - a.rangeFrom;
    const float ratio = d / range;
    // With a range of 0.2 to 0.6, a value of 0.5 gives 0.3 / 0.4 = 0.75. Values before rangeFrom
    // give 0, values past rangeTo give 1, and a distance of 0.001 or less snaps to 0.
    return std::fabs(d) > kMinimumDistance && ratio >= 0.0f ? std::min(ratio, 1.0f) : 0.0f;
}

// One microsecond is ten ticks of 100 ns, so the host write hold of 5,000,000 ticks lasts half a
// second.
int64_t hostAssignmentNowTicks() noexcept { return currentClock().nowMicros() * 10; }
