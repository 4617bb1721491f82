#pragma once
// BEnvelopeBase, the common base of the AHDSR, DBD and flexible envelopes,
// and what the three share: the stage-time positions and the law that turns
// a modulation input into a decay time. Threads: see cont_mod.h.

#include "engine/modulation/cont_mod.h"

// The common base of the three envelope kinds.
class BEnvelopeBase : public BContMod {
public:
    bool canRunFree() const noexcept override { return true; }
    bool isEnvelope() const noexcept override { return true; }
    // Whether the envelope stands in its final stage.
    bool hasEnded() const noexcept override { return ended; }

    // Note-off-less mode of the AHDSR; nothing for the other kinds.
    virtual void setEnvelopeFlag(bool flag) noexcept { (void)flag; }
    virtual bool isAHDSR() const noexcept { return false; }
    virtual bool isDBD() const noexcept { return false; }
    virtual bool isFlexible() const noexcept { return false; }
    // Whether the voice render must bind the modulation inputs for the next
    // block.
    virtual bool needsModulationInputs() const noexcept { return state == 1; }

    // Set once the envelope stands in its final stage; cleared by a start.
    bool ended = false;
    // 0 running; 1 started (the first block applies the modulation inputs);
    // 2 released (the AHDSR's first block after it refreshes the release
    // time). The DBD uses 0 and 1 only.
    int16_t state = 0;
    // Go from the decay straight into the release (set by the voice set-up
    // after start).
    bool skipSustain = false;
};

// A stage time as a position from 0 to 1 on the logarithmic time scale of the
// stage-time destinations: ln(1 + ms / 2) / ln(1 + full scale / 2), where
// `inverseLogScale` is 1 / ln(1 + full scale / 2). `rate` is the units of
// `length` per second. Not a number and negative times give 0; times beyond
// the full scale give 1.
float envelopeTimePosition(int32_t length, float rate, float inverseLogScale) noexcept;
inline constexpr float kEnvelopeScale15s = 0.11207254f; // 1 / ln 7,501
inline constexpr float kEnvelopeScale25s = 0.10600447f; // 1 / ln 12,501

// The single-precision reciprocal of 0.001: ticks × kEnvelopeMsPerTickScale
// / rate is the length of `ticks` in milliseconds.
inline constexpr float kEnvelopeMsPerTickScale = 999.99994f;

// A decay or release time in milliseconds (0 .. 25,000) from a modulation
// input: 2 × e^(9.433565 × v) − 2 with v clamped to 0 .. 1, in single
// precision.
float envelopeDecayInputMs(float input) noexcept;
