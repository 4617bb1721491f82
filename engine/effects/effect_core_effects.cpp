/*
 * Hands the values of a parameter block to the effects that run on a DSP core.
 * applyCoreEffectParameters finds the object's class by dynamic casts, writes the matching
 * sub-block through setParameter or, for the equaliser, applyParameters, and reports whether a
 * class matched. For a feedback compressor in macro mode, one amount is first turned into input
 * gain and make-up by interpolating a shared table.
 */
#include "engine/effects/effect_core_effects.h"

#include "engine/serialisation/blocks/par_fx.h"

#include <cmath>
#include <iterator>

namespace {

// The macro curves' points: (a, input gain, make-up).
struct MacroPoint {
    float a;
    float input;
    float makeup;
};
// Must stay in strictly ascending order of a: the search takes the first point at or above the
// value and divides by the distance to the one before.
constexpr MacroPoint kMacroPoints[] = {
    {0, 0.408507f, 0.592773f},   {1, 0.409257f, 0.59375f},    {2, 0.411132f, 0.59375f},
    {8, 0.425266f, 0.583333f},   {16, 0.454165f, 0.572916f},  {24, 0.485427f, 0.541666f},
    {32, 0.541098f, 0.510415f},  {40, 0.56317f, 0.5f},        {48, 0.586254f, 0.479166f},
    {56, 0.609748f, 0.479166f},  {64, 0.626391f, 0.46875f},   {72, 0.643389f, 0.46875f},
    {80, 0.666569f, 0.458333f},  {88, 0.677933f, 0.447916f},  {96, 0.683362f, 0.447916f},
    {104, 0.697596f, 0.4375f},   {112, 0.731249f, 0.4375f},   {120, 0.783333f, 0.395833f},
    {124, 0.822916f, 0.364583f}, {126, 0.84375f, 0.364583f},  {127, 0.875f, 0.364583f},
};

template <class Pick>
float macroCurve(float m, Pick pick) noexcept
{
    // For m = 0.5, a is 63.5, which lies between the points 56 and 64 with t = 0.9375 and gives an
    // input gain of about 0.6254.
    const float a = (m - 0.00390625f) * 128.0f;
    // Catches values at or below the first point and also one that is not a number, which would
    // otherwise fall through to the last point.
    if (!(a > 0.0f))
        return pick(kMacroPoints[0]);
    for (size_t i = 1; i < std::size(kMacroPoints); ++i) {
        const MacroPoint& hi = kMacroPoints[i];
        if (a <= hi.a) {
            const MacroPoint& lo = kMacroPoints[i - 1];
            const float t = (a - lo.a) / (hi.a - lo.a);
            return pick(lo) + (pick(hi) - pick(lo)) * t;
        }
    }
    // Reached above 127, for example at m = 1, where a is 127.5.
    return pick(kMacroPoints[std::size(kMacroPoints) - 1]);
}

// Core parameters are floats, so a switch travels as 0 or 1; the compressors read theirs as on
// above 0.5.
float onOff(bool on) noexcept { return on ? 1.0f : 0.0f; }

} // namespace

float BEffectFBCompBase::macroInputGain(float m) noexcept
{
    return macroCurve(m, [](const MacroPoint& p) { return p.input; });
}

float BEffectFBCompBase::macroMakeup(float m) noexcept
{
    return macroCurve(m, [](const MacroPoint& p) { return p.makeup; });
}

void BEffectFBCompBase::setMacro(float m) noexcept
{
    if (!macroMode)
        return;
    setParameter(0, macroInputGain(m));
    setParameter(1, macroMakeup(m));
}

bool applyCoreEffectParameters(BEffectBase& object, const BParFX& block) noexcept
{
    if (auto* trans = dynamic_cast<BEffectTrans*>(&object)) {
        const BParFXTrans& t = block.trans;
        trans->setParameter(0, t.attack);
        trans->setParameter(1, t.sustain);
        trans->setParameter(2, t.input);
        // Only mode 1 turns this on; any other value counts as off.
        trans->setParameter(6, onOff(t.mode == 1));
        trans->setParameter(7, 0.0f);
        return true;
    }
    // The plain and the side-chain form share this base, so one cast serves both.
    if (auto* fb = dynamic_cast<BEffectFBCompBase*>(&object)) {
        const BParFXFBComp& c = block.fbComp;
        // In macro mode the amount replaces the block's own input and make-up values, which are
        // then ignored.
        if (fb->macroMode) {
            fb->setMacro(c.amount);
        } else {
            fb->setParameter(0, c.input);
            fb->setParameter(1, c.makeup);
        }
        fb->setParameter(2, c.attack);
        fb->setParameter(3, c.release);
        fb->setParameter(4, c.ratio);
        fb->setParameter(5, c.mix);
        fb->setParameter(6, onOff(c.switch1));
        // The indices cross here: switch2 goes to 8 and switch3 to 7, the side-chain switch. In
        // the side-chain form, setting 7 also rewires the core's inputs.
        fb->setParameter(8, onOff(c.switch2));
        fb->setParameter(7, onOff(c.switch3));
        return true;
    }
    if (auto* tape = dynamic_cast<BEffectTape*>(&object)) {
        const BParFXTape& t = block.tape;
        // The block keeps the gain normalised, as its knob writes it (0..1 for
        // 0..48 dB), which is what the core takes.
        tape->setParameter(0, t.gain);
        tape->setParameter(1, t.warmth);
        tape->setParameter(2, t.hfRollOff);
        tape->setParameter(3, onOff(t.switch1));
        return true;
    }
    if (auto* eq = dynamic_cast<BEffectSSLGEQ*>(&object)) {
        eq->applyParameters(block.sslGEQ);
        return true;
    }
    const BParFXSSLGBusComp& b = block.sslGBusComp;
    const auto busComp = [&b](auto& comp) noexcept {
        comp.setParameter(0, b.threshold);
        comp.setParameter(1, b.makeup);
        comp.setParameter(2, b.attack);
        comp.setParameter(3, b.release);
        comp.setParameter(4, b.ratio);
        comp.setParameter(7, b.mix);
        comp.setParameter(5, onOff(b.switch1));
        // Index 6 is the side-chain switch of both bus compressors, so it goes through their
        // setParameter override instead of straight to the core.
        comp.setParameter(6, onOff(b.switch2));
    };
    if (auto* comp = dynamic_cast<BEffectSSLGBusComp*>(&object)) {
        busComp(*comp);
        return true;
    }
    if (auto* comp = dynamic_cast<BEffectSSLGBusCompSC*>(&object)) {
        busComp(*comp);
        return true;
    }
    return false;
}
