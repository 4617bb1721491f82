#pragma once
// The LFO family: BLfoBase on BContModWithFreq, the pulse-width base
// BLfoBasePW, and the six shapes (sine, rectangle, triangle, sawtooth,
// random, multi). Each exists for 1 to 16 targets (BLfoSineWithTargets<N>
// and so on) and writes one value per tick: the waveform tables read with a
// four-point interpolation at the phase, a fade-in after each start, and
// the phase pulled back at the end of a block that ends inside its last
// tick.
//
// Threads: the setters and copyParameters run on a control thread under the
// engine lock (never while the object renders); generate, start, seek,
// getPosition, advance and copyRunningState on the thread that renders the
// voice, or the group's shared instance. Nothing here allocates or locks.

#include "engine/modulation/cont_mod.h"

class BLfoBase : public BContModWithFreq {
public:
    bool keepsRunningPhase() const noexcept override { return true; }
    bool isLfo() const noexcept override { return true; }
    // Never still, always a value: final, so that the voice render asks
    // these of an LFO in line.
    bool isConstant() const noexcept final { return false; }
    bool becameConstant() const noexcept final { return false; }
    bool givesValue() const noexcept final { return true; }
    bool hasSpeedInput() const noexcept override { return true; }
    bool canRunFree() const noexcept override { return true; }

    // Stores the rate, makes the tick period 1 / rate, and arms no fade:
    // fade gain and factor 1, fade length and ticks left 0, start phase value 0.
    void setSampleRate(float rate) noexcept override;
    // The base copy, then the increment and the fade; the start phase stays.
    void copyParameters(BSoundObj& source) noexcept override;
    // The phase travels in `fraction`; a phase above 1 is reduced by whole
    // cycles into (0, 1] (1 itself stays).
    float seek(const BEnvelopePosition& position) noexcept override;
    // Reduces the phase as seek does, keeps it, and writes it.
    void getPosition(BEnvelopePosition& position) const noexcept override;
    // Phase = fmod(ticks × increment + phase, 1): a shared instance catching
    // up on ticks no voice rendered.
    void advance(int32_t ticks) noexcept override;
    // Phase at the start phase value, the fade-in armed, restart pending
    // (the first block then takes a modulated start phase). `offset` unused.
    void start(int32_t offset) noexcept override;
    // Takes the fade gain, the fade ticks left and the phase of `other`.
    void copyRunningState(const BContMod& other) noexcept override;
    virtual bool hasPulseWidth() const noexcept { return false; }

    // The start phase (cycles): the base value of the start-phase input and
    // where each start places the phase.
    void setStartPhase(float phase) noexcept;
    // The fade-in after a start: `ms` × 0.001 × rate ticks (truncated), the
    // value's factor rising from 0 to 1 over them; 0 fades nothing.
    void setFadeTime(float ms) noexcept;

    // This block's start phase per tick (destination 164), or null.
    const float* phaseInput = nullptr;
    float startPhase = 0.5f;
    // Set by start: the next generate takes the phase from phaseInput.
    bool restartPending = false;
    double startPhaseValue = 0.0;
    // The fade: the running gain g (0.3 .. 1.3; the value is scaled by
    // g - 0.3), its per-tick factor, the length and the ticks still to fade.
    float fadeGain = 0.0f;
    float fadeFactor = 0.0f;
    int32_t fadeLength = 0;
    int32_t fadeTicksLeft = 0;

    // The shapes that are one table read at the phase defer their values:
    // without a speed input the phase, the fade and the last value are
    // moved on without the other reads.
    bool generateDeferred(float* out, int32_t count) noexcept override;
    void generateDeferredValues(float* out, int32_t count) noexcept override;
    // generateDeferred but for its copies: only out[count - 1] is written,
    // and the caller fills the others (with that value) before anything but
    // the last is read. The voice's walk calls it: the flat target form
    // most deferred blocks take reads the last value only.
    bool generateDeferredLast(float* out, int32_t count) noexcept;

protected:
    // The table a shape reads at the phase, or null for the shapes that are
    // more than one table read.
    virtual const float* valueTable() const noexcept { return nullptr; }
    // The block's tail common to every shape: the fade-in over `out` (from
    // out[firstFaded] on; the gain moves over every tick), then the
    // block-boundary correction of the phase.
    void finishBlock(float* out, int32_t count, int32_t firstFaded = 0) noexcept;
    // finishBlock's phase correction, all of it once no tick fades.
    void correctOvershoot() noexcept
    {
        position -= tickOvershoot * (1.0 / 32.0) * increment;
        if (position < 0.0)
            position += 1.0;
    }
    // The start of a block: a pending restart takes the modulated start
    // phase.
    void beginBlock() noexcept;
    // A whole block of a shape that is one table read at the phase.
    void generateFromTable(const float* table, float* out, int32_t count) noexcept;

private:
    // The state a deferred block started from, which its full values are
    // generated from again.
    double deferredPosition_ = 0.0;
    float deferredFadeGain_ = 0.0f;
    int32_t deferredFadeTicksLeft_ = 0;
    bool deferredRestartPending_ = false;
    bool deferred_ = false;
};

// The shapes with a pulse width (rectangle, multi).
class BLfoBasePW : public BLfoBase {
public:
    bool hasPulseWidth() const noexcept override { return true; }
    // The LFO's reset, then pulse width 0.5.
    void setSampleRate(float rate) noexcept override;
    // The LFO's copy, then the pulse width.
    void copyParameters(BSoundObj& source) noexcept override;
    // Pulse width (fraction of the cycle at +1) clamped to 0.05 .. 0.95, and
    // its normalised form (-1 .. 1), the base value of the input.
    void setPulseWidth(float width) noexcept;

    float pulseWidth = 0.0f;
    // This block's normalised pulse width per tick (destination 20), or null.
    const float* pulseWidthInput = nullptr;
    float pulseWidthNormalised = 0.0f;
};

class BLfoSine : public BLfoBase {
public:
    void generate(float* out, int32_t count) noexcept override;

protected:
    const float* valueTable() const noexcept override;
};

class BLfoTriangle : public BLfoBase {
public:
    void generate(float* out, int32_t count) noexcept override;

protected:
    const float* valueTable() const noexcept override;
};

// A falling ramp: +1 just after phase 0, 0 at 0.5, -1 at the end.
class BLfoSawTooth : public BLfoBase {
public:
    void generate(float* out, int32_t count) noexcept override;

protected:
    const float* valueTable() const noexcept override;
};

class BLfoRectangle : public BLfoBasePW {
public:
    void generate(float* out, int32_t count) noexcept override;
};

// Sample and hold: a new random value at phase 0.5 and at phase 1.
class BLfoChaotic : public BLfoBase {
public:
    // The LFO's reset, then a new seed from the millisecond clock and the
    // first held value.
    void setSampleRate(float rate) noexcept override;
    // A new seed and held value, the LFO's start, the next draw at phase 0.5.
    void start(int32_t offset) noexcept override;
    void generate(float* out, int32_t count) noexcept override;

    float heldValue = 0.0f;
    uint32_t randomState = 0;
    double nextSwitch = 0.0;
};

// The sum of the five shapes, each at its own level (sine and sawtooth
// inverted, the sawtooth at twice the speed, the triangle from its lowest
// point), optionally scaled down so the levels sum to at most 1.
class BLfoMulti : public BLfoBasePW {
public:
    // The rectangle's reset, levels 0.5, no normalising, a new seed and
    // random value.
    void setSampleRate(float rate) noexcept override;
    // The LFO's start and the next draw at phase 0.5 (the random value stays).
    void start(int32_t offset) noexcept override;
    void generate(float* out, int32_t count) noexcept override;

    float randomValue = 0.0f;
    uint32_t randomState = 0;
    double nextSwitch = 0.0;
    float sineLevel = 0.0f;
    float sawLevel = 0.0f;
    float triangleLevel = 0.0f;
    float rectangleLevel = 0.0f;
    float randomLevel = 0.0f;
    bool normalise = false;
};

// lookup(table, x): the four entries around phase x (indices wrapped to
// 0 .. 4095) joined by cubic Lagrange interpolation, in single precision.
// A phase whose index does not fit (NaN, beyond ±500,000 cycles) reads 0.
float lfoTableLookup(const float* table, double phase) noexcept;
// The band-limited pulse: +1 for the first `width` of the cycle, -1 after.
// Within 0.01 of 0.5 it reads the square table, otherwise the difference of
// two sawtooth ramps.
float lfoPulse(double phase, float width) noexcept;
// The pulse width of a normalised input value v: clamp(v, -1, 1) × 0.5 +
// 0.5, then × 0.9 + 0.05, clamped to 0.05 .. 0.95.
float lfoPulseWidthFromInput(float v) noexcept;

template <int32_t N> using BLfoSineWithTargets = BContModWithTargets<BLfoSine, N>;
template <int32_t N> using BLfoTriangleWithTargets = BContModWithTargets<BLfoTriangle, N>;
template <int32_t N> using BLfoSawToothWithTargets = BContModWithTargets<BLfoSawTooth, N>;
template <int32_t N> using BLfoChaoticWithTargets = BContModWithTargets<BLfoChaotic, N>;
template <int32_t N> using BLfoRectangleWithTargets = BContModWithTargets<BLfoRectangle, N>;
template <int32_t N> using BLfoMultiWithTargets = BContModWithTargets<BLfoMulti, N>;
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BLfoSine)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BLfoTriangle)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BLfoSawTooth)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BLfoChaotic)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BLfoRectangle)
ZANTREL_MODULATOR_INSTANCES(ZANTREL_EXTERN_MODULATOR_INSTANCE, BLfoMulti)
