#pragma once
// What the rest of the engine asks of the filters as a family: applying a
// filter slot's parameter block to a live filter, the shown cutoff of a
// filter subtype without an object, the two-pole high-pass the RMS envelope
// of a sample filters through, and the engine's DC filter.
//
// Threads: applyFilterBlock runs where the chain synchronisation applies
// blocks (a control thread or an engine job, the object not being rendered);
// installFilterServices at engine start-up; the high-pass on the thread that
// computes the envelope; the DC filter on the thread that edits the sample.

#include "engine/filters/filter_poles.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/render_context.h"
#include "engine/services/engine_helper_services.h"

class BEffectBase;
class BParFX;

// The filter part of a parameter block (type 8): for the classic filters
// (subtypes 2 .. 19) the cutoff and resonance (limited to 0 .. 1, a value
// that is not a number as 0) become the targets and the coefficients are
// computed for them, the versatile filter (19) first taking its offsets,
// amounts, resonances of sections 2 and 3, modes and output level from the
// block's versatile values; the equalisers (86 .. 88) set each of their bands from
// the block's Hz, octaves and dB. Any other block or object is left alone.
void applyFilterBlock(BEffectBase& object, const BParFX& block) noexcept;

// Registers (or, with false, removes) the shown cutoff of the pole filters
// with the parameter display (cutoff_display.h).
void installFilterServices(bool install = true) noexcept;

// The RMS envelope's high-pass: a BFilter2PoleHP without resonance at the
// cutoff whose shown frequency is the given one, run one value at a time.
class BFilterRmsHighPass final : public RmsHighPass {
public:
    void prepare(float cutoffHz, double rate) override;
    float process(float value) override;

    const BFilter2PoleHP& filter() const noexcept { return filter_; }

private:
    BFilter2PoleHP filter_;
    BRenderContext context_;
    float sample_ = 0.0f;
};

// The engine's DC filter, which BSample::removeDcOffset runs forwards and
// then backwards over a sample: a BFilter4PoleHP set up as a plain
// high-pass (setHighPassHz, no soft clip), one frame at a time. While
// history buffers are attached it keeps its recent inputs there (one buffer
// per channel, as a ring over their length). The backward pass starts from
// the clean state its reset leaves: carrying the forward pass's ringing
// into silence over instead would add the offset's own step response at
// the sample's end.
class BDcOffsetHighPass final : public BDcOffsetFilter {
public:
    void configure(double sampleRate, int32_t channels, float cutoffHz) noexcept override;
    void clear() noexcept override;
    void processFrame(float* frame) noexcept override;
    void attachHistory(float* const* buffers, int32_t count, int32_t frames) noexcept override;
    void reset() noexcept override;

    const BFilter4PoleHP& filter() const noexcept { return filter_; }

private:
    BFilter4PoleHP filter_;
    BRenderContext context_;
    int32_t channels_ = 0;
    float* const* history_ = nullptr;
    int32_t historyCount_ = 0;
    int32_t historyFrames_ = 0;
    int32_t historyPosition_ = 0;
};
