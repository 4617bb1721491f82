#pragma once
// The filter bases. Every filter and equaliser is an effect (BEffectBase):
// BFilterBase adds the operations every filter answers (response, a run of
// frames, the class queries), BFilterBase_MF what the cutoff-and-resonance
// filters share: a normalised cutoff and resonance with their smoothing and
// glide, control-rate modulation buffers, the conversion between the
// normalised cutoff and Hz, and the block driver that cuts every block into
// runs and recomputes the coefficients on a 32-frame grid between them. The
// equaliser bands derive from BFilterBase only (filter_eq.h); every other
// filter from BFilterBase_MF.
//
// Threads: see effect_base.h. The Hz read-out, the response and the text
// entry only read the object: the editor calls them while the audio thread
// runs the filter (a torn float gives at worst a stale value).

#include "engine/effects/effect_base.h"
#include "engine/filters/filter_design.h"

#include <cmath>
#include <limits>
#include <type_traits>

// One modulation input of a filter: the control-rate values of the current
// block (one per 32 frames, owned by the modulation system; null when
// unmodulated) and whether they hold one value for the whole block.
struct BFilterModInput {
    const float* buffer = nullptr;
    bool constant = false;
};

struct BEQBand;

class BFilterBase : public BEffectBase {
public:
    // The control grid of the coefficient updates, in frames.
    static constexpr int32_t kControlFrames = 32;
    // The most control values a modulation buffer holds for one block.
    static constexpr int32_t kControlValues = 32;

    // Band `band` of an equaliser; null for other filters and for a band the
    // equaliser does not have. Any thread that may read the object.
    virtual const BEQBand* equaliserBand(int32_t /*band*/) const noexcept { return nullptr; }
    // True when every modulation input of the filter holds one value for
    // the whole block, so that its coefficients need computing only once. A
    // filter without modulation inputs answers true. Render thread.
    virtual bool allModulationConstant() const noexcept { return true; }
    // The cutoff in Hz the filter shows for its current settings (the editor's
    // and the parameter getter's text); 0 for a filter that has none. Each
    // filter family answers from its own mapping. Any thread, no allocation.
    virtual float displayCutoffHz() const noexcept { return 0.0f; }
    // Fills values[0 .. points - 1] with the filter's response for the
    // filter panel's graph over the panel's frequency axis (each family, and
    // the equaliser, computes its own); false, with nothing written, for a
    // filter that has no response operation. GUI thread, no allocation.
    virtual bool frequencyResponse(int32_t /*points*/, float* /*values*/) const noexcept { return false; }
    // The normalised cutoff a typed frequency gives ("1.5k", "1,5 K" and
    // " 1500 " are the same, in any locale); 0 for a filter without a cutoff
    // in Hz. GUI thread.
    virtual float cutoffFromText(const char* /*text*/) const { return 0.0f; }
    // Processes frames start .. start + count - 1 of every input channel
    // below the channel count (at most 16) into the output channel of the
    // same index with the coefficients now in effect, replacing the output
    // or (replace clear) adding to it. Render thread; no allocation.
    virtual void processRun(BRenderContext& /*context*/, int32_t /*start*/, int32_t /*count*/,
                            bool /*replace*/) noexcept
    {
    }
    virtual bool isEqualiserKind() const noexcept { return false; }
    virtual bool isVersatileKind() const noexcept { return false; }
    // Sub-object `index` of a filter built from complete filters of its own
    // (the members it forwards to, in their order); null for every other
    // filter and for an index the filter does not have. Any thread that may
    // read the object.
    virtual BSoundObj* subObject(int32_t /*index*/) noexcept { return nullptr; }

protected:
    BFilterBase() = default;
    BFilterBase(const BFilterBase&) noexcept = default;
    // The channels the per-channel loops run over: the input channel count
    // limited to 0 .. 16, whatever a caller set.
    int32_t channelsInUse() const noexcept;
    // True when a sample of the last block's output (frameCount frames of
    // each bound output of a channel in use) lies above `threshold` in
    // magnitude: the sounding test of the filters that watch their output.
    bool anyOutputAbove(float threshold) const noexcept;

    // Runs a block of frameCount frames through processRun. While the
    // control values are due (`first`, `live` modulation, or `moving()`,
    // which also sets holdsSignal) the runs end on the object's grid of 32
    // frames, whose countdown carries across blocks, and `update(sub)` runs
    // at each grid point inside the block with the modulation entry of that
    // point (0 at the first of the block, at most 31); otherwise the rest of
    // the block is one run. An `update` that answers a bool answers whether
    // `moving()` could hold after it: false spares the next test, which
    // would answer false.
    template <class Moving, class Update>
    void runOnControlGrid(BRenderContext& context, bool replace, bool first, bool live, Moving&& moving,
                          Update&& update) noexcept
    {
        runOnControlGrid(
            first, live, moving, update,
            [this, &context, replace](int32_t start, int32_t count) noexcept {
                processRun(context, start, count, replace);
            });
    }
    // The grid points a block of frameCount frames of due runs would pass
    // (the countdown moved as those runs move it), counted: no run, no
    // update. Answers the number of updates such a block would make.
    int32_t passControlGrid() noexcept
    {
        // The first run reaches the countdown (at once when it is due); each
        // grid point after it lies kControlFrames on, and one on the block's
        // end is the next block's first.
        if (frameCount <= 0)
            return 0;
        const int32_t first = controlCountdown > 0 ? controlCountdown : 0;
        if (first >= frameCount) {
            controlCountdown -= frameCount;
            return 0;
        }
        const int32_t rest = frameCount - first;
        const int32_t updates = (rest + kControlFrames - 1) / kControlFrames;
        controlCountdown = updates * kControlFrames - rest;
        return updates;
    }
    // The same grid with `run(start, count)` in place of each processRun.
    template <class Moving, class Update, class Run>
    void runOnControlGrid(bool first, bool live, Moving&& moving, Update&& update, Run&& run) noexcept
    {
        walkControlGrid(frameCount, controlCountdown, holdsSignal, first, live, moving, update, run);
    }
    // The grid's walk over `frames` frames with the countdown and the
    // holding flag it moves passed in: a driver whose steps do not read the
    // object's copies can walk locals and store them once.
    template <class Moving, class Update, class Run>
    static void walkControlGrid(int32_t frames, int32_t& controlCountdown, uint8_t& holdsSignal, bool first,
                                bool live, Moving&& moving, Update&& update, Run&& run) noexcept
    {
        if (frames <= 0)
            return;
        // Past the first run every grid point lies kControlFrames on: the
        // walk from there is update, test, one run of a grid's frames (or
        // the block's rest), and no due run is ever shorter, so the
        // countdown's and the entry's bookkeeping need no test per point.
        if (moving())
            holdsSignal = 1;
        else if (!first && !live) {
            run(0, frames);
            return;
        }
        const int32_t head = controlCountdown < frames ? (controlCountdown > 0 ? controlCountdown : 0) : frames;
        if (head > 0)
            run(0, head);
        controlCountdown -= head;
        int32_t done = head;
        int32_t sub = 0;
        while (done < frames) {
            controlCountdown = kControlFrames;
            bool mayMove = true;
            if constexpr (std::is_same_v<decltype(update(sub)), bool>)
                mayMove = update(sub);
            else
                update(sub);
            if (sub < kControlValues - 1)
                ++sub;
            const bool changing = __builtin_expect(mayMove, 0) && moving();
            if (changing)
                holdsSignal = 1;
            const int32_t remaining = frames - done;
            if (!live && !changing) {
                run(done, remaining);
                return;
            }
            const int32_t n = remaining < kControlFrames ? remaining : kControlFrames;
            run(done, n);
            done += n;
            controlCountdown -= n;
        }
    }
};

class BFilterBase_MF : public BFilterBase {
public:
    static constexpr int32_t kCutoffDestination = 24;
    static constexpr int32_t kResonanceDestination = 25;

    // Destination 24 (cutoff) and 25 (resonance) bind their buffer and
    // constant flag; others are ignored.
    void setModulationInput(int32_t destination, const float* buffer, bool constant) noexcept override
    {
        if (destination == kCutoffDestination) {
            cutoffModBuffer = buffer;
            cutoffModStatic = constant;
        } else if (destination == kResonanceDestination) {
            resonanceModBuffer = buffer;
            resonanceModStatic = constant;
        }
    }
    bool allModulationConstant() const noexcept override { return cutoffModStatic && resonanceModStatic; }
    // Either modulation buffer is bound.
    bool hasModulation() const noexcept override { return cutoffModBuffer != nullptr || resonanceModBuffer != nullptr; }

    // Stores the rate and the rate factor; the state stays (the base's
    // operation is not called).
    void updateSampleRate(float rate) noexcept override;
    // The base's copy; then the cutoff and resonance targets of `source`
    // (a filter of the same class), the cutoff also as the glide target, so
    // that the cutoff in effect glides to it (0.3 s per unit of cutoff).
    void copyParameters(BSoundObj& source) noexcept override;
    // The block driver: after a reset it jumps to the targets and computes
    // the coefficients once; then, while a target moves, a glide is pending,
    // the modulation is live or a still modulation value is not yet the one
    // in effect, it runs the block in runs that end on the
    // object's 32-frame grid (the countdown carries across blocks) and
    // updates at each grid point: one glide step (3.3333 units per second),
    // one slew step of the cutoff towards its target or modulation value (at
    // most 1 / (31 r + 4), 0.25 .. 1/35), the resonance 1.5 % of its way,
    // then setCoefficients. A settled, unmodulated filter runs the block as
    // one run and computes nothing. Modulation buffers are read from entry 0
    // every block, one entry per grid point; values that are not numbers
    // read as 0. Render thread; no allocation.
    void process(BRenderContext& context, bool replace) noexcept override;
    float displayCutoffHz() const noexcept override { return cutoffHz(); }
    float cutoffFromText(const char* text) const override;

    // Computes the coefficients for a normalised cutoff and resonance (each
    // limited to 0 .. 1, a value that is not a number as 0); returns at once
    // when both differ from the last computed pair by less than 1e-6. Each
    // class has its own.
    virtual void setCoefficients(float /*cutoff*/, float /*resonance*/) noexcept {}
    // The normalised cutoff whose shown frequency is `hz` (at most 0.0011
    // below the exact one); 0 for a class without a cutoff in Hz.
    virtual float cutoffFromHz(float /*hz*/) const noexcept { return 0.0f; }
    // The smoothed cutoff and resonance jump to their targets; coefficients,
    // channel states and the glide stay. Twice is the same as once.
    virtual void snapSmoothing() noexcept;

    float getCutoff() const noexcept { return cutoffTarget; }
    float getResonance() const noexcept { return resonanceTarget; }
    // pi × Hz / rate of the coefficients in effect, as Hz:
    // cutoffHalfAngle × rate / pi with the product in double.
    float cutoffHz() const noexcept;
    // hz × pi / rate, in double, as float.
    float hzToHalfAngle(float hz) const noexcept;

    // Control-rate values of the current block (one per 32 frames), or null
    // when unmodulated; owned by the modulation system.
    const float* cutoffModBuffer = nullptr;
    const float* resonanceModBuffer = nullptr;
    // The buffer holds one constant value this block.
    bool cutoffModStatic = false;
    bool resonanceModStatic = false;
    // Parameters, normalised 0 .. 1.
    float cutoffTarget = 0.0f;
    float resonanceTarget = 0.0f;
    // The values of the last coefficient computation; -1 after a reset.
    float lastCutoff = 0.0f;
    float lastResonance = 0.0f;
    float resonanceCurrent = 0.0f;
    float cutoffCurrent = 0.0f;
    float cutoffGlideCurrent = 0.0f;
    float cutoffGlideTarget = 0.0f;
    // pi × cutoff Hz / sample rate of the current coefficients.
    float cutoffHalfAngle = 0.0f;
    // 44011.97604790419 / sample rate.
    float rateScale = 0.0f;
    // Output factor of the four- and six-pole kernels.
    float filterGain = 0.0f;
    // The slew limit of the last resonance a grid point asked for it: the
    // resonance mostly holds from one grid point to the next, and its
    // division sat on every point's chain. Not a number: none asked yet.
    float slewResonance = std::numeric_limits<float>::quiet_NaN();
    float slewLimit = 0.0f;

    // True when every grid point of this block would take its cutoff
    // modulation's value as it is and ask for a new pair: live modulation
    // of the cutoff alone (not after a reset), no glide pending, the
    // resonance at rest with its slew limit made, each point's value within
    // the slew limit of the cutoff before it, each point's pair more than
    // 1e-6 from the pair before, at most kArrivingPoints points. It then
    // stores what the block's walk would store (driveBlock's, bit for bit)
    // and answers the points: their count, each one's pair cutoff in
    // `cutoffs` (room for kArrivingPoints), the pairs' resonance and the
    // frames before the first point. Otherwise it answers 0 and changes
    // nothing but entries of `cutoffs`. Most blocks of a filter swept by an
    // envelope are such blocks, and the walk's general steps cost several
    // times what they do there.
    static constexpr int32_t kArrivingPoints = 16;
    struct ArrivingPoints {
        int32_t count;
        int32_t head;
        float resonance;
    };
    ArrivingPoints takeArrivingGridPoints(float* cutoffs) noexcept;

protected:
    BFilterBase_MF() = default;
    BFilterBase_MF(const BFilterBase_MF&) noexcept = default;

    // The part of every class's reset after it cleared its channel states:
    // the effect base's reset, snapSmoothing, and the last computed pair
    // to -1 so that the next setCoefficients computes.
    void resetSmoothingAndCoefficients() noexcept;
    // The rate (the effect base's setSampleRate, which resets) and the rate
    // factor; the classes add their prototypes.
    void setRateAndScale(float rate) noexcept;
    // The common start of setCoefficients: limits both values and answers
    // false when they differ from the last pair by less than 1e-6 (in
    // double); otherwise stores them as the last pair and answers true.
    // Inline: the low-pass's grid points take it in the block walk.
    __attribute__((always_inline)) bool takeCoefficientPair(float& cutoff, float& resonance) noexcept
    {
        return takePair(cutoff, resonance, lastCutoff, lastResonance);
    }
    // The same test and stores on a last pair held elsewhere (a driver's
    // locals for the length of a block walk).
    __attribute__((always_inline)) static bool takePair(float& cutoff, float& resonance, float& last,
                                                        float& lastRes) noexcept
    {
        cutoff = clampUnit(cutoff);
        resonance = clampUnit(resonance);
        if (std::fabs(double(cutoff) - double(last)) < 1e-6 && std::fabs(double(resonance) - double(lastRes)) < 1e-6)
            return false;
        last = cutoff;
        lastRes = resonance;
        return true;
    }
    // The same for the classes whose coefficients depend on the cutoff alone.
    bool takeCoefficientCutoff(float& cutoff) noexcept;
    // cutoffFromHz for a class whose shown half-angle is the curve's angle ×
    // trimA × trimB: the half-angle of hz times `multiplier` (rounded to float,
    // twice when `twice`), estimated and refined against hz.
    float cutoffFromHzWithTrims(float hz, float multiplier, bool twice, double trimA, double trimB) const noexcept;

    // True when this block's grid points would each leave the filter as it
    // is: live modulation (not after a reset) that holds one value over the
    // block's `updates` grid points, no glide pending, the cutoff and
    // resonance at those values, and the pair the coefficients were last
    // computed for (a setCoefficients that starts with takeCoefficientPair
    // then computes nothing). It then stores what the updates would store
    // (the same values) and clears holdsSignal as the driver does: the
    // block is one run, the grid's countdown moved on by passControlGrid.
    bool settleIdleGridPoints(int32_t updates) noexcept;

    // process with `run(start, count)` in place of each processRun: the
    // same grid points, the same coefficient updates between the runs (a
    // class that keeps what each run needs can run them later, in order).
    template <class Run>
    void driveBlock(Run&& run) noexcept
    {
        driveBlock(run, [this](float cutoff, float resonance) noexcept { setCoefficients(cutoff, resonance); });
    }
    // The same with `coefficients(cutoff, resonance)` in place of each
    // setCoefficients: a class that knows its own step passes it, so that
    // the grid points make no virtual call.
    //
    // With kLocalWalk the walk moves copies of the smoothing fields, the
    // countdown and the holding flag in locals and stores them once after
    // the block: `run` and `coefficients` must then read none of them from
    // the object (its other fields they may). Otherwise each store of a
    // run's record or of a pair, which may alias the object's floats, has
    // the walk load them again.
    template <bool kLocalWalk = false, class Run, class Coefficients>
    void driveBlock(Run&& run, Coefficients&& coefficients) noexcept
    {
        holdsSignal = 0;
        bool first = false;
        if (freshReset) {
            first = hasModulation();
            freshReset = 0;
            cutoffCurrent = cutoffTarget;
            resonanceCurrent = resonanceTarget;
            cutoffGlideCurrent = cutoffGlideTarget;
            if (cutoffModBuffer)
                cutoffCurrent = clampedCutoffValue(cutoffModBuffer[0]);
            coefficients(cutoffCurrent, resonanceTarget);
        }
        const bool live = hasModulation() && !allModulationConstant();
        // Inputs that each hold still this block may still hold a value the
        // filter has not taken: one that stepped between two still blocks.
        // The grid points then run as a moving filter's until it arrives;
        // without them the filter would keep the last block's cutoff.
        const bool still = !live && hasModulation();
        if constexpr (kLocalWalk) {
            GridWalk walk{cutoffModBuffer,    resonanceModBuffer, sampleRate,         cutoffTarget,
                          resonanceTarget,    resonanceCurrent,   cutoffCurrent,      cutoffGlideCurrent,
                          cutoffGlideTarget,  slewResonance,      slewLimit};
            int32_t countdown = controlCountdown;
            uint8_t holds = 0;
            // No glide pending, the resonance unmodulated, at rest and with
            // its slew limit made: no grid point of the block moves any of
            // them, so their steps are left out of every point.
            const bool settled = !resonanceModBuffer && cutoffGlideCurrent == cutoffGlideTarget &&
                                 resonanceCurrent == slewResonance &&
                                 !(std::fabs(resonanceTarget - resonanceCurrent) > kMovingThreshold);
            walkControlGrid(
                frameCount, countdown, holds, first, live,
                [&walk, still]() noexcept { return moving(walk) || (still && offStillInput(walk)); },
                [&walk, &coefficients, settled](int32_t sub) noexcept {
                    return settled ? updateAtGridPoint<true>(walk, sub, coefficients)
                                   : updateAtGridPoint<false>(walk, sub, coefficients);
                },
                run);
            cutoffTarget = walk.cutoffTarget;
            resonanceTarget = walk.resonanceTarget;
            resonanceCurrent = walk.resonanceCurrent;
            cutoffCurrent = walk.cutoffCurrent;
            cutoffGlideCurrent = walk.cutoffGlideCurrent;
            slewResonance = walk.slewResonance;
            slewLimit = walk.slewLimit;
            controlCountdown = countdown;
            holdsSignal = holds;
        } else {
            runOnControlGrid(
                first, live, [this, still]() noexcept { return moving(*this) || (still && offStillInput(*this)); },
                [this, &coefficients](int32_t sub) noexcept { return updateAtGridPoint(*this, sub, coefficients); },
                run);
        }
    }

private:
    static constexpr float kMovingThreshold = 1e-4f;
    static constexpr float kResonanceSmoothing = 0.015f;
    // The glide of a cutoff taken over by copyParameters: units per second.
    static constexpr float kGlidePerSecond = 3.3333333f;
    static constexpr float kSlowestSlew = 0.028571429f; // 1/35, at full resonance
    static constexpr float kFastestSlew = 0.25f;        // at no resonance

    // The fields a grid point reads or moves, held in locals by a driver
    // whose steps do not read them (driveBlock's kLocalWalk); the names
    // are the object's, so that one text of each step serves both.
    struct GridWalk {
        const float* cutoffModBuffer;
        const float* resonanceModBuffer;
        float sampleRate;
        float cutoffTarget;
        float resonanceTarget;
        float resonanceCurrent;
        float cutoffCurrent;
        float cutoffGlideCurrent;
        float cutoffGlideTarget;
        float slewResonance;
        float slewLimit;
    };

    static float clampedCutoffValue(float v) noexcept;
    // A target moves or a glide is pending: the grid's `moving`.
    template <class Walk>
    __attribute__((always_inline)) static bool moving(const Walk& w) noexcept
    {
        return std::fabs(w.cutoffTarget - w.cutoffCurrent) > kMovingThreshold ||
               std::fabs(w.resonanceTarget - w.resonanceCurrent) > kMovingThreshold ||
               std::fabs(w.cutoffGlideTarget - w.cutoffGlideCurrent) > kMovingThreshold;
    }
    // A still input (its buffer one value) differs from what the grid
    // points have made of it: the cutoff from that value less the glide's
    // rest, the resonance from the value itself, as updateAtGridPoint takes
    // them (bit for bit: once a point arrived, this answers false).
    template <class Walk>
    __attribute__((always_inline)) static bool offStillInput(const Walk& w) noexcept
    {
        if (w.cutoffModBuffer
            && !(w.cutoffCurrent == clampUnit(w.cutoffModBuffer[0]) - (w.cutoffGlideTarget - w.cutoffGlideCurrent)))
            return true;
        return w.resonanceModBuffer && !(w.resonanceCurrent == clampUnit(w.resonanceModBuffer[0]));
    }
    // The slew limit of the cutoff per update for resonance r.
    static float slewStep(float resonance) noexcept
    {
        const float step = 1.0f / (resonance * 31.0f + 4.0f);
        if (!(step >= kSlowestSlew))
            return kSlowestSlew;
        return step > kFastestSlew ? kFastestSlew : step;
    }
    // Moves `current` by at most `step` towards `to`; true when it arrived.
    static bool moveTowards(float& current, float to, float step) noexcept
    {
        if (std::fabs(to - current) > step) {
            current += to > current ? step : -step;
            return false;
        }
        current = to;
        return true;
    }
    // One grid point of the driver: glide step, modulation values of entry
    // `sub`, slew, resonance smoothing and `coefficients` (the driver's
    // setCoefficients). Inline, in the block walk of every driver: a call
    // here kept the walk's own values in memory across each grid point.
    // Answers false when the driver's moving test is known to fail after
    // it: the cutoff arrived (it and its target now one value, or the
    // target less a glide rest of zero), no glide rest and no resonance
    // step taken (the resonance's test is the one it just failed). A
    // difference of one value is zero or, for infinities and values that
    // are not numbers, not a number: never above the threshold.
    //
    // kSettled: the walk is known to begin with no glide pending, the
    // resonance unmodulated, at rest (no smoothing step) and with the slew
    // limit of its value; no step of a point changes that, so those steps,
    // which would each do nothing, are left out.
    template <bool kSettled = false, class Walk, class Coefficients>
    __attribute__((always_inline)) static bool updateAtGridPoint(Walk& w, int32_t sub,
                                                                 Coefficients& coefficients) noexcept
    {
        if constexpr (!kSettled) {
            // One step of the glide per grid point: a unit of cutoff in 0.3 s
            // at any rate.
            const float glideStep = kGlidePerSecond / w.sampleRate * float(kControlFrames);
            if (w.cutoffGlideCurrent != w.cutoffGlideTarget)
                moveTowards(w.cutoffGlideCurrent, w.cutoffGlideTarget, glideStep);
        }
        const float glideRest = w.cutoffGlideTarget - w.cutoffGlideCurrent;
        // Resonances equal as floats (a zero of either sign) have one limit.
        if (!kSettled && !(w.resonanceCurrent == w.slewResonance)) {
            w.slewResonance = w.resonanceCurrent;
            w.slewLimit = slewStep(w.resonanceCurrent);
        }
        const float step = w.slewLimit;
        bool arrived;
        if (w.cutoffModBuffer) {
            // A modulated cutoff that arrives becomes the target: it loses
            // the rest of the glide.
            const float x = clampUnit(w.cutoffModBuffer[sub]) - glideRest;
            arrived = moveTowards(w.cutoffCurrent, x, step);
            if (arrived)
                w.cutoffTarget = x;
        } else {
            arrived = moveTowards(w.cutoffCurrent, w.cutoffTarget - glideRest, step);
        }
        if (!kSettled && w.resonanceModBuffer)
            w.resonanceCurrent = w.resonanceTarget = clampUnit(w.resonanceModBuffer[sub]);
        const bool smoothing = !kSettled && std::fabs(w.resonanceTarget - w.resonanceCurrent) > kMovingThreshold;
        if (smoothing)
            w.resonanceCurrent += (w.resonanceTarget - w.resonanceCurrent) * kResonanceSmoothing + 1e-28f;
        coefficients(w.cutoffCurrent, w.resonanceCurrent);
        return bool(int(!arrived) | int(smoothing) | int(glideRest != 0.0f));
    }
};
