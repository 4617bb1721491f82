// get_engine_par and get_engine_par_disp of instrument scripts, and the
// multi script's get_engine_par_m, get_engine_par_disp_m and
// set_engine_par_m. The script's parameter number becomes the engine's tag;
// continuous values travel as their normalised value × 1,000,000, integer
// and boolean properties as themselves. The multi script addresses rack
// slots (0 .. 63), output strips (0 .. 127) or, with a negative index, the
// master volume and tuning; every index is checked before anything is read.
//
// Threads: the thread that runs the slot's callbacks (the audio thread for
// every callback but init). Nothing here allocates, locks or waits: texts
// are copied into the caller's buffer and jobs go to the lock-free request
// table.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/par_descriptor.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/script_processor.h"
#include "engine/services/script_requests.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Translates script calls into engine parameter reads and writes, and converts values between the
// script's integers and the engine's floats, integers and booleans. Every entry point first maps
// the parameter number to a tag, then checks tag and target, and only then calls the engine's
// getter or setter with an address built from the slot, strip or instrument. In the multi script
// variants the sign of the index picks the master settings, and the tag decides whether an index
// counts slots or strips. A missing engine or unknown parameter ends a call silently; refused tags
// and bad targets also warn.
enum class ReadKind { kContinuous, kInteger, kBoolean, kRefused };

// How a tag reads: the described tags up to 360 are continuous, the
// properties above it that a script may read are integers or booleans.
ReadKind engineParReadKind(int32_t tag) noexcept
{
    if (tag <= 360)
        return ReadKind::kContinuous;
    switch (tag) {
    case 375:
    case 425:
    case 431:
    case 441:
    case 442:
    case 443:
    case 459:
    case 460:
    case 461:
    case 487:
    case 508:
    case 537:
        return ReadKind::kBoolean;
    case 367:
    case 407:
    case 429:
    case 430:
    case 462:
    case 486:
    case 506:
    case 507:
    case 509:
    case 512:
    case 528:
        return ReadKind::kInteger;
    default:
        break;
    }
    if (tag >= 451 && tag <= 457)
        return ReadKind::kBoolean;
    // The switch above has to run first: 425 lies inside 416 .. 426 but is a boolean, so this
    // range test would misread it. Tags that no test claims, such as 361, are refused.
    if ((tag >= 416 && tag <= 426) || (tag >= 489 && tag <= 492) || (tag >= 514 && tag <= 519))
        return ReadKind::kInteger;
    return ReadKind::kRefused;
}

int32_t normalisedToScript(float normalised) noexcept
{
    // Adding 0.5 before the truncating cast rounds non-negative values to the nearest step: 0.25
    // becomes 250000.5 and then 250000. The product is formed in double because a float cannot
    // hold every step up to 1,000,000 plus a half.
    const double scaled = double(normalised) * 1000000.0 + 0.5;
    // Converting an out-of-range double to int32_t is undefined, so both ends are clamped first.
    // The negated comparison also catches NaN, which is then told apart by being unequal to itself
    // and reads as 0.
    if (!(scaled > -2147483648.0))
        return scaled != scaled ? 0 : INT32_MIN;
    return scaled < 2147483647.0 ? int32_t(scaled) : INT32_MAX;
}

int32_t engineParResult(const BParValue& value, int32_t tag, ReadKind kind) noexcept
{
    switch (kind) {
    case ReadKind::kBoolean:
        return value.asBool() ? 1 : 0;
    case ReadKind::kInteger:
        // Effect and filter types are numbered differently for scripts than inside the engine, so
        // these three tags need a mapping; the other integers pass through unchanged.
        if (tag == 429 || tag == 486)
            return effectTypeToScript(value.asInt());
        if (tag == 430)
            return filterTypeToScript(value.asInt());
        return value.asInt();
    case ReadKind::kContinuous:
        return normalisedToScript(value.asFloat());
    case ReadKind::kRefused:
        break;
    }
    return 0;
}

// The parameter's text, or "<not available>" when it has none, cut to the
// buffer.
void copyEngineParText(const BParValue& value, char* buffer, int32_t capacity) noexcept
{
    const char* text = value.asText();
    // The capacity must be at least 1, which both callers check before they get here: a negative
    // one would turn into a huge size_t. snprintf cuts a long text and still terminates it.
    std::snprintf(buffer, size_t(capacity), "%s", text ? text : "<not available>");
}

constexpr int32_t kBusFirst = 1024;
constexpr int32_t kBusLast = 1039;
constexpr int32_t kStripAddress = 8192;

// A bus is addressed as group -1 with generic 1024 .. 1039, which the engine
// knows as chains 3 .. 18 with their own volume and pan tags.
void addressBus(int32_t group, int32_t& generic, int32_t& tag) noexcept
{
    // Subtracting 1021 maps 1024 to 3 and 1039 to 18. Tags 294 and 295 become 301 and 302; other
    // tags keep their number. Both references are changed in place, so callers must use the
    // updated pair for the engine call.
    if (group == -1 && generic >= kBusFirst && generic <= kBusLast) {
        generic -= kBusFirst - 3;
        if (tag == 294 || tag == 295)
            tag += 7;
    }
}

bool isRackSlotTag(int32_t tag) noexcept { return tag == 294 || tag == 295 || (tag >= 308 && tag <= 311); }

// Output-strip tags; `reading` adds the effect type and subtype, which only
// read.
bool isStripTag(int32_t tag, bool reading) noexcept
{
    return (tag >= 14 && tag <= 239) || (tag >= 242 && tag <= 292) || tag == 431 || tag == 462 || tag == 487
        || (reading && (tag == 429 || tag == 430));
}

// The tag a rack slot holding a bank reads or writes instead.
int32_t rackSlotTag(const BProgramContainer& container, int32_t tag) noexcept
{
    // A bank takes 305 for 294 and 306 for 295; the remaining slot tags, 308 .. 311, turn into 0.
    // A container of another kind keeps the tag it was given.
    if (container.kind() != BProgramContainer::kBank)
        return tag;
    return tag == 294 ? 305 : tag == 295 ? 306 : 0;
}

// The master tuning ratio 2^(-1/6) .. 2^(1/6) as 0 .. 1,000,000.
int32_t tuningToScript(float ratio) noexcept
{
    // Zero, negative and NaN ratios have no usable logarithm and answer 0.
    if (!(ratio > 0.0f))
        return 0;
    // The factor is 1 / ln 2, turning the natural logarithm into octaves. Ratio 1 gives 0 octaves,
    // then 0.5, then 500,000; 2^(1/6) gives 1,000,000. Ratios beyond that span are not clamped to
    // it.
    const double log2Ratio = double(std::log(ratio)) * 1.4426950408889634;
    return normalisedToScript(float((log2Ratio * 6.0 + 1.0) * 0.5));
}

// 0 .. 1,000,000 back to a ratio: a fast approximation of 2^v built in the
// float's bit pattern.
float scriptToTuning(int32_t value) noexcept
{
    // Undoes the scaling of tuningToScript: 0 becomes -1/6 octave, 500,000 becomes 0 and 1,000,000
    // becomes 1/6.
    const float v = float((double(value) * 1e-6 * 2.0 - 1.0) / 6.0);
    const float f = v - std::floor(v);
    // Adding the exponent bias 127 and scaling by 2^23 puts the whole part of v in the exponent
    // field and the fraction in the mantissa. The quadratic term bends the straight line between
    // powers of two towards the real curve and vanishes at f = 0. Value 500,000 gives exactly 1.0;
    // 1,000,000 gives about 1.1195, where 2^(1/6) is 1.1225, so a tuning read back can differ
    // slightly from the one written.
    const auto bits = int32_t((v + 127.0f - (f - f * f) * 0.33971f) * 8388608.0f);
    float ratio = 0.0f;
    std::memcpy(&ratio, &bits, sizeof ratio);
    return ratio;
}

// A value as the parameter setter reads it (16 bytes, the value first).
struct MultiParHolder {
    // Starts zeroed, so the bytes behind a 4-byte value are defined when wide() copies eight of
    // them.
    alignas(8) unsigned char bytes[16] = {};
    void setInt(int32_t value) noexcept { std::memcpy(bytes, &value, sizeof value); }
    void setContinuous(int32_t value) noexcept
    {
        const float v = float(double(value) * 1e-6);
        std::memcpy(bytes, &v, sizeof v);
    }
    int64_t wide() const noexcept
    {
        int64_t w = 0;
        std::memcpy(&w, bytes, sizeof w);
        return w;
    }
};

} // namespace

int32_t ScriptProcessor::getEnginePar(int32_t parameter, int32_t group, int32_t slot, int32_t generic) noexcept
{
    int32_t tag = 0;
    if (!engine || !engineParameterTag(parameter, tag))
        return 0;
    // 308 .. 311 would otherwise count as continuous and be read; they belong to rack slots and
    // are left to the multi script.
    if ((tag >= 308 && tag <= 311) || tag == 368) {
        warn("get_engine_par() not allowed with this parameter");
        return 0;
    }
    const ReadKind kind = engineParReadKind(tag);
    if (kind == ReadKind::kRefused) {
        warn("get_engine_par(): parameter tag not supported!");
        return 0;
    }
    addressBus(group, generic, tag);
    const BProgram* program = engine->rack().program(address);
    // A missing program counts as having no groups, so group 0 and up is refused, while a negative
    // group, meaning instrument or bus level, passes.
    if (group >= (program ? program->groupCount() : 0)) {
        warn("get_engine_par(): non-existent group!");
        return 0;
    }
    // Mode 2 fetches the value itself, whereas the display methods pass 3 to get text. The kind
    // was chosen before the bus shift, which only moves tags within the continuous range.
    return engineParResult(GetEngineParameter(*engine, address, BParTag(tag), 2, slot, group, generic), tag, kind);
}

void ScriptProcessor::getEngineParDisp(int32_t parameter, int32_t group, int32_t slot, int32_t generic,
                                       char* buffer, int32_t capacity) noexcept
{
    if (!buffer || capacity < 1)
        return;
    // Emptied before any check, so each refusal below leaves the caller a valid empty text.
    buffer[0] = '\0';
    int32_t tag = 0;
    if (!engine || !engineParameterTag(parameter, tag))
        return;
    if ((tag >= 308 && tag <= 311) || tag > 360) {
        warn("get_engine_par_disp() not allowed with this parameter");
        return;
    }
    addressBus(group, generic, tag);
    // The multi script names no instrument: there is nothing to read.
    const BProgram* program = address >= 0 ? engine->rack().program(address) : nullptr;
    if (!program)
        return;
    if (group >= program->groupCount()) {
        warn("get_engine_par_disp(): non-existent group!");
        return;
    }
    copyEngineParText(GetEngineParameter(*engine, address, BParTag(tag), 3, slot, group, generic), buffer, capacity);
}

int32_t ScriptProcessor::getEngineParMulti(int32_t parameter, int32_t index, int32_t slot, int32_t generic) noexcept
{
    int32_t tag = 0;
    if (!engine || !engineParameterTag(parameter, tag))
        return 0;
    BBank& rack = engine->rack();
    if (index < 0) {
        if (tag == 294)
            return normalisedToScript(describedParameter(294)->toNormalised(rack.masterVolume));
        if (tag == 296)
            return tuningToScript(rack.masterTune);
        warn("get_engine_par_m() not allowed with this parameter");
        return 0;
    }
    if (tag == 368) {
        if (index >= BBank::kSlotCount) {
            warn("get_engine_par_m(): slot index out of bounds");
            return -1;
        }
        // The engine's number is one above the script's: 0 reads as -1, 1 as 0 and 64 as 63. An
        // index out of bounds also answers -1, with a warning.
        return engine->slotMidiChannel(index) - 1;
    }
    if (isRackSlotTag(tag)) {
        if (index >= BBank::kSlotCount) {
            warn("get_engine_par_m(): slot index out of bounds");
            return 0;
        }
        const BProgramContainer* container = rack.slot(index);
        if (!container || container->kind() == BProgramContainer::kEmpty) {
            warn("get_engine_par_m(): slot not active");
            return 0;
        }
        // Slots are kPrograms addresses apart, so the product is the slot's first address. Group
        // -1 reads above group level.
        const BParValue value = GetEngineParameter(*engine, index * BProgramContainer::kPrograms,
                                                   BParTag(rackSlotTag(*container, tag)), 2, slot, -1, generic);
        return normalisedToScript(value.asFloat());
    }
    // Slot tags and strip tags do not overlap, so the order of these two branches does not matter.
    if (isStripTag(tag, true)) {
        if (index >= BOutputConfiguration::kStrips) {
            warn("get_engine_par_m(): output channel index out of bounds");
            return 0;
        }
        if (rack.outputs.strips[index].numChannels <= 0) {
            warn("get_engine_par(): output channel not active");
            return 0;
        }
        const ReadKind kind = tag == 431 || tag == 487 ? ReadKind::kBoolean
                              : tag == 429 || tag == 430 || tag == 462 ? ReadKind::kInteger
                                                                       : ReadKind::kContinuous;
        // Strips are addressed from 8192 up, strip 5 being 8197. The script's generic is not used
        // for them.
        return engineParResult(GetEngineParameter(*engine, kStripAddress + index, BParTag(tag), 2, slot, -1, -1),
                               tag, kind);
    }
    warn("get_engine_par() not allowed with this parameter");
    return 0;
}

void ScriptProcessor::getEngineParDispMulti(int32_t parameter, int32_t index, int32_t slot, int32_t generic,
                                            char* buffer, int32_t capacity) noexcept
{
    if (!buffer || capacity < 1)
        return;
    buffer[0] = '\0';
    int32_t tag = 0;
    if (!engine || !engineParameterTag(parameter, tag))
        return;
    BBank& rack = engine->rack();
    const auto room = size_t(capacity);
    if (index < 0) {
        if (tag == 294) {
            // The formatter is given no buffer size, so it writes into a full-size local text that
            // is then cut to the caller's room.
            char text[kParTextSize];
            text[0] = '\0';
            describedParameter(294)->formatter(rack.masterVolume, text);
            std::snprintf(buffer, room, "%s", text);
        } else if (tag == 296) {
            // Ratio 1 shows as 440.00 and 2^(1/6) as 493.88.
            std::snprintf(buffer, room, "%.2f", 440.0 * double(rack.masterTune));
        } else {
            warn("get_engine_par_disp_m() not allowed with this parameter");
        }
        return;
    }
    if (isRackSlotTag(tag)) {
        if (index >= BBank::kSlotCount) {
            warn("get_engine_par_disp_m(): slot index out of bounds");
            return;
        }
        const BProgramContainer* container = rack.slot(index);
        if (!container || container->kind() == BProgramContainer::kEmpty) {
            warn("get_engine_par_disp_m(): slot not active");
            return;
        }
        copyEngineParText(GetEngineParameter(*engine, index * BProgramContainer::kPrograms,
                                             BParTag(rackSlotTag(*container, tag)), 3, slot, -1, generic),
                          buffer, capacity);
        return;
    }
    // Narrower than isStripTag: the integer and boolean strip tags, such as 431 or 462, get no
    // text and end in the warning below.
    if ((tag >= 14 && tag <= 239) || (tag >= 242 && tag <= 292)) {
        if (index >= BOutputConfiguration::kStrips) {
            warn("get_engine_par_disp_m(): output channel index out of bounds");
            return;
        }
        if (rack.outputs.strips[index].numChannels <= 0) {
            warn("get_engine_par_disp_m(): output channel not active");
            return;
        }
        copyEngineParText(GetEngineParameter(*engine, kStripAddress + index, BParTag(tag), 3, slot, -1, -1), buffer,
                          capacity);
        return;
    }
    warn("get_engine_par_disp_m() not allowed with this parameter");
}

void ScriptProcessor::setEngineParMulti(int32_t parameter, int32_t value, int32_t index, int32_t slot,
                                        int32_t generic) noexcept
{
    int32_t tag = 0;
    if (!engine || !engineParameterTag(parameter, tag))
        return;
    BEngine& e = *engine;
    BBank& rack = e.rack();
    // Tested before the negative index branch, so a negative index is reported here as out of
    // bounds and never reaches the master settings.
    if (tag == 368) {
        if (value < -1 || value > 63) {
            warn("set_engine_par_m(): value parameter out of bounds");
            return;
        }
        if (index < 0 || index >= BBank::kSlotCount) {
            warn("set_engine_par_m(): slot index out of bounds");
            return;
        }
        // Script values -1 .. 63 are stored as 0 .. 64, the inverse of the -1 in
        // getEngineParMulti.
        e.setSlotMidiChannel(index, value + 1);
        e.setParameterFlag(address, 368);
        return;
    }
    if (index < 0) {
        if (tag == 294) {
            e.setMasterVolume(describedParameter(294)->toPhysical(float(double(value) * 1e-6)));
        } else if (tag == 296) {
            e.setMasterTune(scriptToTuning(value));
        } else {
            warn("set_engine_par_m() not allowed with this parameter");
            return;
        }
        // Master changes are flagged on the calling script's own address, while slot and strip
        // changes are flagged on the address they wrote to.
        e.setParameterFlag(address, tag);
        return;
    }
    MultiParHolder holder;
    if (isRackSlotTag(tag)) {
        if (index >= BBank::kSlotCount) {
            warn("set_engine_par(): slot index out of bounds");
            return;
        }
        const BProgramContainer* container = rack.slot(index);
        if (!container || container->kind() == BProgramContainer::kEmpty) {
            warn("set_engine_par_m(): slot not active");
            return;
        }
        const int32_t slotTag = rackSlotTag(*container, tag);
        const int32_t slotAddress = index * BProgramContainer::kPrograms;
        holder.setContinuous(value);
        SetEngineParameter(e, slotAddress, BParTag(slotTag), 2, holder.bytes, slot, -1, generic, true, true, true);
        // The flag must name the translated tag, 305 or 306 for a bank, because that is the
        // parameter just written.
        e.setParameterFlag(slotAddress, slotTag);
        return;
    }
    if (isStripTag(tag, false)) {
        if (index >= BOutputConfiguration::kStrips) {
            warn("set_engine_par_m(): output channel index out of bounds");
            return;
        }
        if (rack.outputs.strips[index].numChannels <= 0) {
            warn("set_engine_par_m(): output channel not active");
            return;
        }
        if (tag == 431 || tag == 487)
            holder.setInt(value != 0 ? 1 : 0);
        else if (tag == 462)
            holder.setInt(value);
        else
            holder.setContinuous(value);
        const int32_t stripAddress = kStripAddress + index;
        // A convolution setting rebuilds the impulse response: never here.
        if (tag >= 284 && tag <= 292) {
            // The job carries a copy of the holder's first eight bytes, since the holder ends with
            // this call. The final -1 says that no asynchronous operation waits for the outcome,
            // and the parameter flag is not raised on this path.
            postScriptEngineParameterJob(e, tag, stripAddress, index, slot, generic, holder.wide(), false, -1);
            return;
        }
        SetEngineParameter(e, stripAddress, BParTag(tag), 2, holder.bytes, slot, -1, -1, true, true, true);
        e.setParameterFlag(stripAddress, tag);
        return;
    }
    warn("set_engine_par() not allowed with this parameter");
}
