#pragma once
// What the rest of the engine asks of the filters as a family: applying a
// filter slot's parameter block to a live filter, the shown cutoff of a
// filter subtype without an object, and the two-pole high-pass the RMS
// envelope of a sample filters through.
//
// Threads: applyFilterBlock runs where the chain synchronisation applies
// blocks (a control thread or an engine job, the object not being rendered);
// installFilterServices at engine start-up; the high-pass on the thread that
// computes the envelope.

#include "engine/filters/filter_poles.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/render_context.h"

class BEffectBase;
class BParFX;

// The filter part of a parameter block (type 8): for the classic filters
// (subtypes 2 .. 19) the cutoff and resonance (limited to 0 .. 1, a value
// that is not a number as 0) become the targets and the coefficients are
// computed for them; the equalisers (86 .. 88) set each of their bands from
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
