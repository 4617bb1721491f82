/*
 * Turns a packed class id and a run-time target count into a concrete modulator object. The id is
 * decoded byte by byte to a function pointer for one class family, and that function then searches
 * for the template instance whose compile-time count equals the requested one. Nothing touches the
 * slot until both the count and the id have been accepted.
 */
#include "modulator_factory.h"

#include "engine/model/sound_obj_slot.h"
#include "engine/modulation/arp32_step.h"
#include "engine/modulation/envelopes.h"
#include "engine/modulation/lfo.h"
#include "engine/modulation/mod_sources.h"

// The one place every modulator class is compiled (see cont_mod.h).
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BArp32Step)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BEnvelopeDBD)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BEnvelopeOstrel)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BEnvelopeAHDSR)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BLfoSine)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BLfoTriangle)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BLfoSawTooth)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BLfoChaotic)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BLfoRectangle)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BLfoMulti)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BEnvFollowA)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BGlide)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BExtMod)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_DEFINE_MODULATOR_INSTANCE, BZEnvMod)

namespace {

// Creates Family<N> for the run-time count n (1 .. 16).
template <template <int32_t> class Family, int32_t N = 1>
void createWithTargets(BSoundObjSlot& slot, int32_t n) noexcept
{
    // Ends the recursion at compile time; without it the template would instantiate itself without
    // limit. A count of 3 fails for N = 1 and 2 and creates Family<3>; a count outside 1 .. 16
    // falls through and creates nothing.
    if constexpr (N <= 16) {
        if (n == N)
            slot.create<Family<N>>();
        else
            createWithTargets<Family, N + 1>(slot, n);
    }
}

using Creator = void (*)(BSoundObjSlot&, int32_t) noexcept;

// The class of an id without the controller byte; null for none.
Creator creatorFor(int32_t id) noexcept
{
    // The mask drops the byte above the family. For example 0x010202 splits into family 1, kind 2,
    // subtype 2 and selects the DBD envelope.
    const int32_t family = (id >> 16) & 0xFF;
    const int32_t kind = (id >> 8) & 0xFF;
    const int32_t subtype = id & 0xFF;
    if (family == 1) {
        switch (kind) {
        case 1: // LFO by waveform
            switch (subtype) {
            case 0: return createWithTargets<BLfoSineWithTargets>;
            case 1: return createWithTargets<BLfoRectangleWithTargets>;
            case 2: return createWithTargets<BLfoTriangleWithTargets>;
            case 3: return createWithTargets<BLfoSawToothWithTargets>;
            case 4: return createWithTargets<BLfoChaoticWithTargets>;
            case 5: return createWithTargets<BLfoMultiWithTargets>;
            default: return nullptr;
            }
        case 2: // envelope by kind
            switch (subtype) {
            case 0: return createWithTargets<BEnvelopeAHDSRWithTargets>;
            case 1: return createWithTargets<BEnvelopeOstrelWithTargets>;
            case 2: return createWithTargets<BEnvelopeDBDWithTargets>;
            default: return nullptr;
            }
        case 3:
            return subtype == 0 ? createWithTargets<BArp32StepWithTargets> : nullptr;
        case 4:
            // The subtype is not looked at here, nor for the glide or the two family 2 kinds, so
            // every value of it gives the same class.
            return createWithTargets<BEnvFollowAWithTargets>;
        case 5:
            return createWithTargets<BGlideWithTargets>;
        default:
            return nullptr;
        }
    }
    if (family == 2) {
        if (kind == 1)
            return createWithTargets<BExtModWithTargets>;
        if (kind == 2)
            return createWithTargets<BZEnvModWithTargets>;
    }
    return nullptr;
}

} // namespace

bool createModulatorObject(BSoundObjSlot& slot, int32_t wantedClassId, int32_t targets) noexcept
{
    // Must come before the create call: with a bad count that call would do nothing, and an object
    // already in the slot would then be reported as success.
    if (targets < 1 || targets > 16)
        return false;
    const Creator create = creatorFor(wantedClassId);
    if (!create)
        return false;
    create(slot, targets);
    // The creator returns nothing, so the slot's pointer is what tells whether an object was made.
    return slot.object != nullptr;
}
