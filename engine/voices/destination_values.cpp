/*
 * Finds the stored value of a modulation destination in a group's live objects and parameter
 * blocks. Constant destinations are settled first, then effectBaseValue is asked, then
 * modulatorBaseValue. An empty optional from either helper means that its rules do not apply,
 * which keeps a stored 0 apart from no answer. The same slot number is an insert slot to the first
 * helper and a modulator slot to the second, so their destination numbers must not overlap.
 * BEngine::destinationBaseValue resolves a voice to its group and ends in the same lookup.
 */
#include "engine/voices/destination_values.h"

#include "engine/filters/filter_eq.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/serialisation/blocks/par_fx.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Families are bits 16 .. 23 of a classId; bits 8 .. 15 hold the class within the family and bits
// 0 .. 7 the subtype. An id of 0x040102 is family 4, class 1, subtype 2.
constexpr int32_t kEffectFamily = 4;
constexpr int32_t kInternalModFamily = 1;
constexpr int32_t kExternalModFamily = 2;

// Both ends are included: 86 .. 88 accepts three values.
bool within(int32_t value, int32_t low, int32_t high) noexcept { return value >= low && value <= high; }

// The live object of a slot, or null.
const BSoundObj* liveObject(const BSoundObjSlot& slot) noexcept { return slot.live ? slot.object : nullptr; }

// The values an insert slot's effect destinations take: from the slot's
// parameter block, which the live object was built from and is kept in step
// with, except the equaliser bands, which the band objects hold themselves.
// Empty when the slot holds no live effect of the destination's class.
std::optional<float> effectBaseValue(const BGroup& group, int32_t destination, int32_t slot) noexcept
{
    // Modulator destinations pass through here too, with slots up to 47, so a slot past the
    // inserts must come back empty before it indexes the array.
    if (slot < 0 || slot >= BGroup::kInsertEffects)
        return std::nullopt;
    const BSoundObj* object = liveObject(group.effectObjects[slot]);
    const BParFX* block = group.insertEffects.slot(slot);
    // Class and subtype numbers mean something only inside their family, so the family is checked
    // before either is read.
    if (!object || !block || ((object->classId >> 16) & 0xFF) != kEffectFamily)
        return std::nullopt;
    const int32_t effectClass = (object->classId >> 8) & 0xFF;
    const int32_t subtype = object->classId & 0xFF;
    const BParFXFilter& filter = block->filter;
    const bool isEqualiser = within(subtype, 86, 88);

    if (effectClass == BParFX::kFilter) {
        // Together the two flags give cutoff and resonance to every subtype except 66, 67, 82 and
        // 86 .. 88, whose destinations are handled further down.
        const bool plainFilter = !isEqualiser && !within(subtype, 21, 79) && subtype != 82;
        const bool coreFilter = within(subtype, 21, 79) && subtype != 66 && subtype != 67;
        if ((destination == 24 || destination == 25) && (plainFilter || coreFilter))
            return destination == 24 ? filter.cutoff : filter.resonance;
        if ((destination == 47 || destination == 48) && subtype == 82)
            return destination == 47 ? filter.lpCutoff : filter.hpCutoff;
        // Subtypes 57 .. 59 are core filters as well, so they answer for cutoff, resonance and
        // bandwidth.
        if (destination == 26 && within(subtype, 57, 59))
            return filter.bandwidth;
        // The formant core's parameters 0, 1, 2: talk, size, sharpness.
        if (within(destination, 27, 29) && (subtype == 66 || subtype == 67))
            return destination == 27 ? filter.talk : destination == 28 ? filter.size : filter.sharp;
        // The versatile filter's shift, type and amount: the first stage's
        // value of each.
        if (within(destination, 42, 44) && subtype == 19)
            return destination == 42 ? filter.shiftB : destination == 43 ? filter.typeA : filter.bypA;
        if (within(destination, 31, 39) && isEqualiser) {
            // Three destinations per band: 35 gives band 1 and value 1 of that band. With subtype
            // 86 there is only band 0, so 35 finds no band and the answer is empty.
            const int32_t band = (destination - 31) / 3;
            const int32_t bands = subtype - 85; // types 86 .. 88: one to three bands
            const BEQBand* eqBand = band < bands ? static_cast<const BFilterBase*>(object)->equaliserBand(band) : nullptr;
            if (eqBand)
                return eqBand->appliedValue((destination - 31) % 3);
        }
        return std::nullopt;
    }
    switch (effectClass) {
    case BParFX::kZeduzuvi:
        if (destination == 59 || destination == 60)
            return destination == 59 ? block->zeduzuvi.tone : block->zeduzuvi.drive;
        break;
    case BParFX::kSSLGEQ:
        if (within(destination, 63, 72)) {
            // The core's parameters 9, 10, 6, 7, 8, 3, 4, 5, 0, 1.
            const BParFXSSLGEQ& geq = block->sslGEQ;
            const float values[10] = {geq.lowGain,     geq.lowFreq,     geq.lowMidGain, geq.lowMidFreq,
                                      geq.lowMidQ,     geq.highMidGain, geq.highMidFreq, geq.highMidQ,
                                      geq.highGain,    geq.highFreq};
            // The range test above keeps the index within 0 .. 9; destination 65 reads entry 2,
            // lowMidGain. The array order must therefore follow the destination numbers.
            return values[destination - 63];
        }
        break;
    case BParFX::kTape:
        // The core takes gain, warmth and roll-off normalised.
        if (destination == 75)
            return block->tape.gain;
        if (destination == 76)
            return block->tape.warmth;
        if (destination == 77)
            return block->tape.hfRollOff;
        break;
    case BParFX::kDistortion:
        if (destination == 52)
            return block->distortion.drive;
        break;
    case BParFX::kMorphFilter:
        if (destination == 55)
            return block->dyx.morph;
        if (destination == 56)
            return block->dyx.dry;
        break;
    case BParFX::kShaper:
        // The destination takes twice the stored value: a shape of 0.25 answers 0.5.
        if (destination == 83)
            return 2.0f * block->shaper.shape;
        break;
    case BParFX::kLoFi:
        if (destination == 86)
            return block->lofi.bits;
        if (destination == 87)
            return block->lofi.downSample;
        if (destination == 88)
            return block->lofi.noiseLevel;
        break;
    case BParFX::kSurroundPanner:
        // Distance, X and Y are doubled like this, while the azimuth is passed on as stored.
        if (destination == 91)
            return 2.0f * block->surroundPanner.offsetDistance;
        if (destination == 92)
            return block->surroundPanner.offsetAzimuth;
        if (destination == 93)
            return 2.0f * block->surroundPanner.offsetX;
        if (destination == 94)
            return 2.0f * block->surroundPanner.offsetY;
        break;
    default:
        break;
    }
    // Reached when the live effect lacks this destination. Staying empty matters: destination 19
    // at slot 3 must still reach modulator 3 even if insert 3 holds a tape effect.
    return std::nullopt;
}

// The modulator of a slot (internal modulators and external sources), or
// null.
const BContMod* modulatorIn(const BGroup& group, int32_t slot) noexcept
{
    if (slot < 0 || slot >= BGroup::kModulators)
        return nullptr;
    const BSoundObj* object = liveObject(group.modulatorObjects[slot]);
    if (!object)
        return nullptr;
    // The cast below is unchecked, so this family test is what makes it valid.
    const int32_t family = (object->classId >> 16) & 0xFF;
    if (family != kInternalModFamily && family != kExternalModFamily)
        return nullptr;
    return static_cast<const BContMod*>(object);
}

const BEnvelopeBase* envelopeIn(const BContMod* modulator) noexcept
{
    return modulator && modulator->isEnvelope() ? static_cast<const BEnvelopeBase*>(modulator) : nullptr;
}

std::optional<float> modulatorBaseValue(const BGroup& group, int32_t destination, int32_t slot) noexcept
{
    const BContMod* modulator = modulatorIn(group, slot);
    // A missing modulator is not rejected at the top, because speed, pulse width and steps have
    // defaults of their own. Destination 203 reads the intensity of target 2.
    if (within(destination, 201, 216)) {
        if (!modulator)
            return std::nullopt;
        // A const target read: target() is not const in the interface.
        BContModTarget* target = const_cast<BContMod*>(modulator)->target(destination - 201);
        return target ? target->intensity : 0.0f;
    }
    // Here and below, a capability query stands in for a type check: it must be true only for
    // classes derived from the type cast to.
    if (destination == 19)
        return modulator && modulator->hasSpeedInput()
                   ? static_cast<const BContModWithFreq*>(modulator)->normalisedSpeed
                   : 0.5f;
    // The LFO test has to come before hasPulseWidth, which is asked through the LFO type.
    if (destination == 20) {
        if (modulator && modulator->isLfo() && static_cast<const BLfoBase*>(modulator)->hasPulseWidth())
            return static_cast<const BLfoBasePW*>(modulator)->pulseWidthNormalised;
        return 0.5f;
    }
    if (destination == 164 && modulator && modulator->isLfo())
        return static_cast<const BLfoBase*>(modulator)->startPhase;
    // Destination 125 reads step 0 and 156 step 31.
    if (within(destination, 125, 156))
        return modulator && modulator->hasStepInputs()
                   ? static_cast<const BArp32Step*>(modulator)->stepValues[destination - 125]
                   : 0.0f;
    // Everything left belongs to envelopes. Past this check the modulator is known to be non-null,
    // which the multi-stage test below relies on.
    const BEnvelopeBase* envelope = envelopeIn(modulator);
    if (!envelope)
        return std::nullopt;
    if (envelope->isAHDSR()) {
        const auto& ahdsr = static_cast<const BEnvelopeAHDSR&>(*envelope);
        switch (destination) {
        case 168: return ahdsr.normalisedAttack();
        case 169: return ahdsr.normalisedHold();
        case 170: return ahdsr.normalisedDecay();
        case 171: return ahdsr.normalisedRelease();
        case 173: {
            // The cube root has no value below the silence floor: such a
            // sustain sits at the bottom of the range.
            const float above = ahdsr.stageStartLevel[BEnvelopeAHDSR::kSustain] - BEnvelopeAHDSR::kFloor;
            // A sustain 0.125 above the floor answers 0.5.
            return above > 0.0f ? std::cbrt(above) : 0.0f;
        }
        default: break;
        }
    }
    if (envelope->isDBD()) {
        const auto& dbd = static_cast<const BEnvelopeDBD&>(*envelope);
        switch (destination) {
        case 175: return dbd.normalisedDecay1();
        case 176: return dbd.normalisedDecay2();
        // The stored break level may lie outside the destination's range, so it is limited here;
        // 1.5 answers 1.
        case 178: return std::clamp(dbd.breakLevel, -1.0f, 1.0f);
        default: break;
        }
    }
    // Destination 182 reads the level of stage 2.
    if (modulator->isMultiStageEnvelope()) {
        if (within(destination, 180, 187))
            return static_cast<const BEnvelopeOstrel&>(*envelope).stages[destination - 180].level;
        if (within(destination, 190, 197))
            return 1.0f;
    }
    return std::nullopt;
}

} // namespace

float groupDestinationBaseValue(const BGroup& group, int32_t destination, int32_t slot) noexcept
{
    // These constants depend on neither group nor slot, so the slot may hold anything for them.
    if (within(destination, 97, 121) || destination == 2)
        return 1.0f;
    if (destination == 3 || destination == 6 || destination == 14)
        return 0.0f;
    // The condition tests whether a value is present, not whether it is non-zero, so a stored 0 is
    // returned here and does not fall through.
    if (const std::optional<float> value = effectBaseValue(group, destination, slot))
        return *value;
    if (destination == 18)
        return 0.0f;
    if (const std::optional<float> value = modulatorBaseValue(group, destination, slot))
        return *value;
    return 0.0f;
}

float BEngine::destinationBaseValue(const BVoice* voice, int32_t destination, int32_t slot) noexcept
{
    // The address is one flat index over all bank slots and their programs, and is checked before
    // the rack is asked. A voice without a valid address answers 0, like a destination without a
    // rule.
    if (!voice || voice->address < 0 || voice->address >= BBank::kSlotCount * BProgramContainer::kPrograms)
        return 0.0f;
    const BProgram* program = rack().program(voice->address);
    const BGroup* group = program ? program->group(voice->groupIndex) : nullptr;
    return group ? groupDestinationBaseValue(*group, destination, slot) : 0.0f;
}
