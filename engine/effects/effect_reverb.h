#pragma once
// BEffectReverb: thirteen delay lines (four, eight and one) and a low-pass
// filter. Teardown gives back the filter, the single line, the eight from
// the last, the four from the last, then the base. Threads: see
// effect_base.h.

#include "engine/effects/effect_base.h"
#include "engine/effects/effect_delay_buffer.h"
#include "engine/filters/filter_poles.h"

class BEffectReverb final : public BEffectBase {
public:
    BSoundObj* cloneInto(void* storage) const noexcept override { return cloneSoundObj(*this, storage); }

    BEffectDelayBuffer firstLines[4];
    BEffectDelayBuffer secondLines[8];
    BEffectDelayBuffer lastLine;
    const float* pointers[4] = {};
    // Eight state records of four words.
    float stateRecords[8][4] = {};
    BFilter2PoleLP lowPass;
};
