#pragma once
// The LFO family: BLfoBase on BContModWithFreq, the pulse-width base
// BLfoBasePW, and the six shapes. Each exists for 1 to 16 targets
// (BLfoSineWithTargets<N> and so on). What they generate is added with the
// LFO waveforms. Threads: see cont_mod.h.

#include "engine/modulation/cont_mod.h"

class BLfoBase : public BContModWithFreq {
public:
    bool keepsRunningPhase() const noexcept override { return true; }
    bool isLfo() const noexcept override { return true; }
    bool hasSpeedInput() const noexcept override { return true; }
    bool canRunFree() const noexcept override { return true; }
    // Phase (0 .. 1) a start begins at.
    float startPhase = 0.5f;
    const float* phaseInput = nullptr;
    bool restart = false;
};

// The shapes with a pulse width.
class BLfoBasePW : public BLfoBase {
public:
    const float* pulseWidthInput = nullptr;
    // Normalised pulse width.
    float pulseWidth = 0.0f;
};

class BLfoSine : public BLfoBase { };
class BLfoTriangle : public BLfoBase { };
class BLfoSawTooth : public BLfoBase { };
class BLfoChaotic : public BLfoBase { };
class BLfoRectangle : public BLfoBasePW { };
class BLfoMulti : public BLfoBasePW { };

template <int32_t N> using BLfoSineWithTargets = BContModWithTargets<BLfoSine, N>;
template <int32_t N> using BLfoTriangleWithTargets = BContModWithTargets<BLfoTriangle, N>;
template <int32_t N> using BLfoSawToothWithTargets = BContModWithTargets<BLfoSawTooth, N>;
template <int32_t N> using BLfoChaoticWithTargets = BContModWithTargets<BLfoChaotic, N>;
template <int32_t N> using BLfoRectangleWithTargets = BContModWithTargets<BLfoRectangle, N>;
template <int32_t N> using BLfoMultiWithTargets = BContModWithTargets<BLfoMulti, N>;
