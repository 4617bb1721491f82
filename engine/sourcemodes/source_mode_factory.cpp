/*
 * Turns a group's stored settings into a mode prototype and gets a voice's copy of it ready to
 * play. A class id selects the concrete mode to build, and the parameter block is then written
 * into that object with the unit conversions its class needs. A voice's copy is attached to its
 * resources first, then given its marker table and rate ratio, and started last, because starting
 * reads all of these. At playback, a copy that is not ready yields null and the voice falls back
 * to its plain sample.
 */
#include "source_mode_factory.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/model/zone.h"
#include "engine/voices/voice.h"
#include "source_modes.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kSourceModeFamily = 3;
// Roughly 1 / 0.99, so a stored smoothness of about 0.99 already scales to 1.
constexpr float kSmoothnessScale = 1.010101f;
constexpr float kFullSmoothness = 0.991f;
constexpr int32_t kEnvelopeOrderBase = 8;
constexpr int32_t kEnvelopeOrderSpan = 504;

// ms × 0.001 × rate + 0.5, truncated to whole frames; a value that is not
// a number, or one beyond the frame range, is held at the range's ends.
int32_t framesFromMs(float ms, float rate) noexcept
{
    // Adding 0.5 before truncating rounds positive values to the nearest frame: 2.7 ms at 48000 Hz
    // is 129.6 frames and gives 130.
    const double frames = std::trunc(double(ms) * 0.001 * double(rate) + 0.5);
    // This test has to precede the clamp, which would pass a NaN through to an undefined integer
    // conversion.
    if (std::isnan(frames))
        return 0;
    return int32_t(std::clamp(frames, double(INT32_MIN), double(INT32_MAX)));
}

// The group's address and index in its engine's rack; false when no
// program of the rack holds it.
bool locateGroup(const BEngine& engine, const BGroup& group, int32_t& address, int32_t& index) noexcept
{
    for (int32_t s = 0; s < BBank::kSlotCount; ++s) {
        const BProgramContainer* slot = engine.rack().slot(s);
        if (!slot)
            continue;
        for (int32_t p = 0; p < BProgramContainer::kPrograms; ++p) {
            const BProgram* program = slot->program(p);
            // The null test sits in the loop condition, so an empty program place is skipped
            // without a separate branch.
            for (int32_t g = 0; program && g < program->groupCount(); ++g)
                if (program->group(g) == &group) {
                    // Programs of one slot get adjacent addresses: slot 2, program 3 gives 2 ×
                    // kPrograms + 3.
                    address = s * BProgramContainer::kPrograms + p;
                    index = g;
                    return true;
                }
        }
    }
    return false;
}

// The sample table a new copy reads its markers from.
const SliceTable* sourceTableFor(const BMachineBase& copy, const BVoice& voice, const BGroup& group) noexcept
{
    const BSample* sample = voice.sample;
    // The choice follows the subtype inside classId, not the C++ type, so the copy must already
    // carry its class id.
    switch (copy.subtype()) {
    case BMachineBase::kBeatMachine:
        return voice.zone ? &voice.zone->sliceTables[0] : nullptr;
    case BMachineBase::kToneMachine:
    case BMachineBase::kTimeMachine:
        return sample ? &sample->sliceTables[BSample::kToneTimeTable] : nullptr;
    case BMachineBase::kTimeMachine2: {
        if (!sample)
            return nullptr;
        const int32_t grain = group.sourceMode.analysisGrainSize;
        // The range test keeps the index inside the five grain tables; any other grain size falls
        // back to table 0.
        return grain >= 0 && grain <= 4 ? &sample->sliceTables[BSample::kTimeMachine2Table + grain]
                                        : &sample->sliceTables[0];
    }
    default:
        return sample ? &sample->sliceTables[0] : nullptr;
    }
}

} // namespace

bool createSourceModeObject(BSoundObjSlot& slot, int32_t classId) noexcept
{
    // For id 0x30501 the shift leaves family 3, subtypeOf reads 5, and the low flag byte plays no
    // part in the choice.
    if ((classId >> 16) != kSourceModeFamily)
        return false;
    switch (BMachineBase::subtypeOf(classId)) {
    case BMachineBase::kToneMachine: slot.create<BToneMachine>(); break;
    case BMachineBase::kTimeMachine: slot.create<BTimeMachine>(); break;
    case BMachineBase::kBeatMachine: slot.create<BSlice>(); break;
    case BMachineBase::kTimeMachine2: slot.create<BTimeMachine2>(); break;
    case BMachineBase::kSP1200: slot.create<BSP1200>(); break;
    case BMachineBase::kMPC60: slot.create<BMPC60>(); break;
    case BMachineBase::kTimeMachinePro: slot.create<BTimeMachine3>(); break;
    default: return false;
    }
    return slot.object != nullptr;
}

float mappedSourceModeSpeed(const BParSrcMode& block, float tempo, float speedBaseMs) noexcept
{
    if (!block.noteValue_speed.synced)
        return block.speed;
    // The tempo goes into a local copy of the mapper, so the group's block stays unchanged.
    BNoteValueSpeed mapper = block.noteValue_speed;
    mapper.tempo = tempo;
    return mapper.toPhysical(block.speed, speedBaseMs);
}

void pushSourceModeParameters(BSoundObj& object, const BParSrcMode& block, float speed, float engineRate) noexcept
{
    auto* mode = dynamic_cast<BMachineBase*>(&object);
    if (!mode)
        return;
    if (!dynamic_cast<BSP1200*>(mode))
        mode->setSpeed(double(speed));
    // smooth 0.5 becomes about 0.505. A NaN comes out as 1, since std::min keeps its first
    // argument when the comparison fails.
    const float smoothness = std::min(1.0f, block.smooth * kSmoothnessScale);
    // The classes tested here are siblings, so at most one cast succeeds; a BMPC60 matches none
    // and keeps only the speed set above.
    if (auto* tone = dynamic_cast<BToneMachine*>(mode)) {
        tone->smoothness = smoothness;
        // The shift counts in octaves: 1 gives ratio 2, -1 gives 0.5 and 0 leaves the ratio at 1.
        tone->formantRatio = std::exp2(block.formantShift);
        tone->filterSwitch = block.dcFilter ? 1 : 0;
    } else if (auto* time = dynamic_cast<BTimeMachine*>(mode)) {
        time->smoothness = smoothness;
        time->setGrainSizeMs(block.grainLength, engineRate);
        time->markerAligned = block.hiQuality ? 1 : 0;
        // This compares the stored value, not the scaled one: 0.9905 already gives smoothness 1
        // but leaves this switch off.
        time->fullSmoothness = block.smooth >= kFullSmoothness ? 1 : 0;
    } else if (auto* slice = dynamic_cast<BSlice*>(mode)) {
        slice->sliceAttack = framesFromMs(block.sliceAttack, engineRate);
        slice->sliceRelease = framesFromMs(block.sliceRelease, engineRate);
    } else if (auto* time2 = dynamic_cast<BTimeMachine2*>(mode)) {
        time2->transientSize = block.transientSize;
        time2->transientSwitch = block.transientCopy ? 1 : 0;
    } else if (auto* sp = dynamic_cast<BSP1200*>(mode)) {
        sp->outputFilter = block.sp1200Filter;
    } else if (auto* pro = dynamic_cast<BTimeMachine3*>(mode)) {
        // mode8Flags packs two switches: the low byte picks the processor and the next byte the
        // formant switch, so 0x0100 means kind 0 with formants on.
        pro->processorKind = (block.mode8Flags & 0xFF) != 0 ? 1 : 0;
        // The order setting runs 0 .. 1 (orders 8 .. 512); a stored value
        // outside it is held there rather than overflowing the order.
        const float order = std::isnan(block.furtherValue) ? 0.0f : std::clamp(block.furtherValue, 0.0f, 1.0f);
        // A setting of 0.25 gives 8 + 126 = 134.
        pro->envelopeOrder = kEnvelopeOrderBase + int32_t(std::trunc(float(kEnvelopeOrderSpan) * order));
        pro->formantShift = block.mode8ValueA;
        pro->formantSwitch = ((block.mode8Flags >> 8) & 0xFF) != 0 ? 1 : 0;
    }
}

void pushGroupSourceModeParameters(BSoundObj& object, const BParSrcMode& block, const BGroup& group)
{
    const BEngine* engine = group.engine();
    // A group without an engine uses the rate the object already has, and its speed stays
    // unmapped.
    const float rate = engine ? engine->sampleRate : object.sampleRate;
    float speed = block.speed;
    // The rack search and zone lookup run only for a synced speed, the one case that needs a
    // reference length.
    if (engine && block.noteValue_speed.synced) {
        int32_t address = -1;
        int32_t index = -1;
        // A group that no program in the rack holds has no reference zone, so 1 ms stands in for
        // its length.
        const float base = locateGroup(*engine, group, address, index)
            ? engine->referenceZoneLengthMs(address, index) : 1.0f;
        speed = mappedSourceModeSpeed(block, engine->tempo(), base);
    }
    pushSourceModeParameters(object, block, speed, rate);
}

void startVoiceSourceMode(BVoice& voice, BMachineBase& copy, const BGroup& group, float engineRate) noexcept
{
    // Attaching must come before start: the time machine pro's start resets the stretch instance
    // only if one is already bound.
    if (copy.holdsVoiceResources())
        copy.attachVoice(voice);
    const SliceTable* table = sourceTableFor(copy, voice, group);
    // With a null source the grain machines report not ready, and the voice plays plainly instead
    // of reading an empty table.
    copy.sourceData = table && table->isAllocated() ? table : nullptr;

    const BSample* sample = voice.sample;
    const double sampleRate = sample ? double(sample->playback.sampleRate) : 0.0;
    // A 48000 Hz sample in a 44100 Hz engine advances about 1.088 source frames per output frame;
    // an unknown rate on either side counts as 1.
    const double toEngine = engineRate > 0.0f && sampleRate > 0.0 ? sampleRate / double(engineRate) : 1.0;
    const double tuning = sample ? double(sample->playback.factor) : 1.0;
    // A later setSampleRate call puts this ratio back to 1, so it has to be set after the copy has
    // its rate.
    copy.setRateRatio(toEngine * tuning);
    if (auto* tone = dynamic_cast<BToneMachine*>(&copy))
        tone->baseFrequency = BToneMachine::baseFrequencyFor(voice.key, group.keyTracking);
    double start = double(voice.playStart) + double(voice.playStartFraction);
    // With a 96000 Hz sample at a 48000 Hz engine, start 1000 becomes 2000; the tuning factor does
    // not enter here.
    if (copy.subtype() == BMachineBase::kTimeMachinePro)
        start = std::max(0.0, start * toEngine);
    copy.start(start);
}

void releaseVoiceSourceMode(BMachineBase& copy) noexcept
{
    if (copy.holdsVoiceResources())
        copy.releaseVoiceResources();
}

BMachineBase* voiceSourceMode(const BVoice& voice) noexcept
{
    if (!voice.sourceModeCopy || voice.forcePlain)
        return nullptr;
    auto* mode = dynamic_cast<BMachineBase*>(voice.sourceModeCopy);
    // Readiness is asked on each call, so a mode that loses its source data or stretch slot drops
    // back to plain playback.
    return mode && mode->isReady() ? mode : nullptr;
}
