#pragma once
// BEffectObjectRows<N>: the runtime objects of N effect positions (a bus's
// insert chain, an instrument's send positions, an output strip's four
// effects): for each position a primary object, which the synchronisation
// builds and configures, and a secondary object of the same class, which the
// audio thread renders and into which it copies the primary's parameters.
// The parameter blocks the objects are built from are kept by the owner.
//
// Threads: the slots change only through the effect synchronisation (engine
// jobs) or under the engine or slot lock; the audio thread reads live
// objects.

#include "engine/effects/effect_base.h"
#include "engine/model/sound_obj_slot.h"

#include <cstdint>

template <int32_t N>
struct BEffectObjectRows {
    static constexpr int32_t kPositions = N;

    // The object that renders position `index`: the secondary one when its
    // slot is live and holds an object, else the primary one when its slot
    // is; null when neither is, or for an index outside 0 .. N - 1.
    BEffectBase* effectObject(int32_t index) const noexcept
    {
        if (index < 0 || index >= N)
            return nullptr;
        if (BEffectBase* e = liveObject(secondary[index]))
            return e;
        return liveObject(primary[index]);
    }
    // The primary object of a position when its slot is live; else null.
    BEffectBase* livePrimary(int32_t index) const noexcept
    {
        return index >= 0 && index < N ? liveObject(primary[index]) : nullptr;
    }

    // Resets the object that renders each position; with `takeOver`, an
    // object that is not the live primary then takes over the primary's
    // running state. Under the engine or slot lock.
    void resetEffects(bool takeOver) noexcept
    {
        for (int32_t i = 0; i < N; ++i) {
            BEffectBase* e = effectObject(i);
            if (!e)
                continue;
            e->reset();
            BEffectBase* p = livePrimary(i);
            if (takeOver && p && p != e)
                e->takeOver(*p);
        }
    }

    BSoundObjSlot primary[N];
    BSoundObjSlot secondary[N];

private:
    static BEffectBase* liveObject(const BSoundObjSlot& slot) noexcept
    {
        return slot.live && slot.object ? static_cast<BEffectBase*>(slot.object) : nullptr;
    }
};
