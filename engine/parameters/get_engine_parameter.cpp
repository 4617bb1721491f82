// The parameter getter's entry, its shared answers and its instrument path
// (instrument-level parameters, the instrument's effect chains and buses, the
// rack slot, the output strips and the script controls).
#include "engine/parameters/get_engine_parameter.h"

#include "engine/text/bstring.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/parameters/engine_parameter_read.h"
#include "engine/parameters/script_control_parameters.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/render/fx_data_collector.h"
#include "engine/serialisation/blocks/par_fx.h"

namespace parread {

const char kEmptyText[] = "";

BParValue emptyAnswer(int32_t kind) noexcept
{
    if (kind == BParValueRequest::kText)
        return BParValue::ofText(kEmptyText);
    if (kind == BParValueRequest::kAvailability)
        return BParValue::ofBool(false);
    return BParValue::ofInt(0);
}

BParValue unknownAnswer(int32_t kind) noexcept
{
    if (kind == BParValueRequest::kText)
        return BParValue::ofText(kEmptyText);
    if (kind == BParValueRequest::kAvailability)
        return BParValue::ofBool(true);
    return BParValue::ofInt(0);
}

BParValue compactNumberText(float v) noexcept
{
    // One per thread: scripts read parameters on the audio thread while the
    // editor reads them on its own.
    thread_local char text[kParTextSize];
    formatAutoRange(text, sizeof text, v);
    return BParValue::ofText(text);
}

namespace {

constexpr int32_t kLastAddress = kOutputSectionAddress + BOutputConfiguration::kStrips - 1;

bool isSendEffectTag(BParTag tag) noexcept
{
    return (tag >= 242 && tag <= 292) || (tag >= 486 && tag <= 503);
}

// The block of effect slot `column` of a chain when it holds an effect.
BParFX* occupiedSlot(const BEffectSlotArray& slots, int32_t column) noexcept
{
    return effectSlotOccupied(slots, column) ? slots.slot(column) : nullptr;
}

// The CPU loads no object reports here answer -1 for the numeric kinds, and
// for the text and existence kinds what those callers take: the number
// printed, and true.
BParValue unmeasuredLoad(const Read& r) noexcept
{
    if (r.wantsText())
        return compactNumberText(-1.0f);
    if (r.wantsExistence())
        return BParValue::ofBool(true);
    return BParValue::ofFloat(-1.0f);
}

// Tags 305..311 belong to the rack slot, not to an instrument: a bank shows
// its volume and pan also when it holds no program at its own address.
bool readSlotTag(const Read& r, BParValue& out) noexcept
{
    const BParTag tag = r.tag();
    if (tag < 305 || tag > 311)
        return false;
    BBank& rack = r.engine.rack();
    const int32_t slot = r.address / BProgramContainer::kPrograms;
    if (tag >= 308) {
        out = r.request.answer(rack.auxSends[slot][tag - 308], nullptr);
        return true;
    }
    const BProgramContainer* container = rack.slot(slot);
    if (container == nullptr) {
        out = emptyAnswer(r.kind());
        return true;
    }
    const float values[] = {container->volume, container->pan, container->cpuLoad};
    out = r.request.answer(values[tag - 305], nullptr);
    return true;
}

// Tags 294..302, 367..381 and the program's raw tags, on an instrument that
// exists.
bool readProgramTag(const Read& r, BProgram& program, int32_t sel, BParValue& out) noexcept
{
    switch (r.tag()) {
    case 294: out = r.request.answer(program.volume, nullptr); return true;
    case 295: out = r.request.answer(program.pan, nullptr); return true;
    case 296: out = r.request.answer(BEngine::programTuneOctaves(&program), nullptr); return true;
    case 301:
    case 302:
    case 367: {
        const BParTag tag = r.tag();
        if (sel < 3 || sel > 18) {
            out = tag == 367 ? unknownAnswer(r.kind()) : emptyAnswer(r.kind());
            return true;
        }
        const BInsertBus& bus = program.buses[sel - 3];
        if (tag == 367)
            out = BParValue::ofInt(bus.output);
        else if (r.wantsExistence())
            out = BParValue::ofBool(true);
        else
            out = r.request.answer(tag == 301 ? bus.volume : bus.pan, nullptr);
        return true;
    }
    case 369: out = BParValue::ofInt(program.lowKey); return true;
    case 370: out = BParValue::ofInt(program.highKey); return true;
    case 371: out = BParValue::ofInt(program.lowVelocity); return true;
    case 372: out = BParValue::ofInt(program.highVelocity); return true;
    case 378: out = BParValue::ofInt(program.cc64Mode); return true;
    case 379: out = BParValue::ofInt(program.cc7MaxVolume); return true;
    case 380: out = BParValue::ofInt(program.useStdCC_7_10 ? 1 : 0); return true;
    case 381: out = BParValue::ofInt(program.useStdCC_120_123 ? 1 : 0); return true;
    default: return false;
    }
}

bool isProgramTag(BParTag tag) noexcept { return (tag >= 294 && tag <= 311) || (tag >= 367 && tag <= 381); }

} // namespace

BParValue readInstrumentParameter(const Read& r) noexcept
{
    const BParTag tag = r.tag();
    BBank& rack = r.engine.rack();
    BParFX* x = nullptr;
    BParFX* y = nullptr;
    BProgram* program = nullptr;
    const int32_t sel = r.selector == -1 ? -1 : (r.selector & 0xFFFF);

    if (r.address >= kOutputSectionAddress) {
        if (r.column >= 0 && r.column < OutputPartition::kEffects)
            x = y = &rack.outputs.strips[r.address - kOutputSectionAddress].effects[r.column];
    } else {
        program = rack.program(r.address);
        if (program != nullptr && r.column >= 0 && r.column <= 7) {
            // A free insert slot does not fall back to a bus.
            if (sel <= 1)
                x = occupiedSlot(program->insertBus.effectBlocks, r.column);
            else if (sel >= 3 && sel <= 18)
                x = occupiedSlot(program->buses[sel - 3].effectBlocks, r.column);
            y = occupiedSlot(program->sendBlocks, r.column);
            if ((sel == 1 || (sel >= 3 && sel <= 18)) && isSendEffectTag(tag))
                y = x;
        }
    }

    if (tag >= kScriptKnobTagBase && tag <= kScriptXYTagBase + kScriptTagBankSize - 1) {
        BParValue out;
        if (r.address < kOutputSectionAddress &&
            readScriptControlParameter(r.engine, r.address, tag, r.kind(), r.column, r.selector, out))
            return out;
        return unknownAnswer(r.kind());
    }

    if (tag == 11)
        return unmeasuredLoad(r);
    BParValue out;
    const EffectPlace xPlace{x, -1, sel - 3};
    if (readInsertEffectTag(r, xPlace, false, 0, out) || readSendEffectTag(r, y, out) ||
        readEffectRawTag(r, x, false, out) || readSendRawTag(r, y, out))
        return out;
    if (r.address < kOutputSectionAddress && readSlotTag(r, out))
        return out;
    if (isProgramTag(tag)) {
        if (program != nullptr && readProgramTag(r, *program, sel, out))
            return out;
    }
    return unknownAnswer(r.kind());
}

} // namespace parread

BParValue GetEngineParameter(BEngine& engine, int32_t address, BParTag tag, int32_t valueKind, int32_t column,
                             int32_t groupIndex, int32_t selector) noexcept
{
    using namespace parread;
    if (tag <= 363 && describedParameter(tag) == nullptr)
        return valueKind == BParValueRequest::kText ? BParValue::ofText(kEmptyText) : zeroAnswer();

    const float tempo = float(engine.rack().tempo) * 0.001f;
    const Read r{engine, BParValueRequest::forTag(tag, valueKind, tempo), address, column, groupIndex, selector};

    if (tag == 355 || tag == 356) {
        // The modulator's intensity on its row, negated when the row inverts.
        const int32_t sourceColumn = tag == 355 ? column : column + 16;
        const float intensity = GetEngineParameter(engine, address, 352, BParValueRequest::kPhysical, sourceColumn,
                                                   groupIndex, selector)
                                    .asFloat();
        const bool inverted = GetEngineParameter(engine, address, 537, BParValueRequest::kPhysical, sourceColumn,
                                                 groupIndex, selector)
                                  .asBool();
        return r.request.answer(inverted ? -intensity : intensity, nullptr);
    }

    if (address < 0 || address > kLastAddress)
        return emptyAnswer(valueKind);
    if (address >= kOutputSectionAddress || groupIndex < 0)
        return readInstrumentParameter(r);
    return readGroupParameter(r);
}
