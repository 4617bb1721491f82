// The decay–break–decay envelope.
#include "engine/modulation/envelope_dbd.h"

#include <algorithm>

void BEnvelopeDBD::setSampleRate(float rate) noexcept
{
    // The decay lengths are stored in ticks, so after a rate change they stand for other times
    // until setParameters converts the milliseconds again.
    stageStartLevel[kDecay1] = kStartLevel;
    stageStartLevel[kEnd] = 0.0f;
    stageIncrement[kEnd] = 0.0f;
    stageLength[kEnd] = kForever;
    BContMod::setSampleRate(rate);
}

int32_t BEnvelopeDBD::ticksOf(float ms) const noexcept
{
    // The added half makes the truncating cast round to nearest: at 1,000 ticks per second, 2.6 ms
    // gives 3.1 and so 3 ticks, while 0.4 ms gives 0.9 and so none.
    const float ticks = ms * 0.001f * sampleRate + 0.5f;
    // Negative and not-a-number times give no ticks; only the end stage
    // lasts "forever".
    if (!(ticks >= 1.0f))
        return 0;
    // 2147483520 is the largest float below 2^31; casting anything from 2^31 up to int32_t would
    // be undefined.
    if (!(ticks < 2147483520.0f))
        return kForever - 1;
    return static_cast<int32_t>(ticks);
}

bool BEnvelopeDBD::setParameters(float decay1Ms, float newBreak, float decay2Ms) noexcept
{
    if (easyMode) {
        newBreak = 0.0f;
        decay2Ms = 0.0f;
    }
    const bool breakChanged = newBreak != breakLevel;
    breakLevel = newBreak;
    const int32_t first = ticksOf(decay1Ms);
    // Both slopes depend on the break, so a new break recomputes them even at equal lengths. With
    // a break of 0.5 and 50 ticks, the second decay steps by -0.01.
    if (first != stageLength[kDecay1] || breakChanged) {
        stageLength[kDecay1] = first;
        // A stage of no ticks is skipped; its increment is never used.
        stageIncrement[kDecay1]
            = first > 0 ? static_cast<float>((double(breakLevel) - double(kStartLevel)) / first) : 0.0f;
    }
    const int32_t second = ticksOf(decay2Ms);
    if (second != stageLength[kDecay2] || breakChanged) {
        stageLength[kDecay2] = second;
        stageIncrement[kDecay2] = second > 0 ? static_cast<float>(-double(breakLevel) / second) : 0.0f;
    }
    return breakChanged;
}

bool BEnvelopeDBD::applyModulationInputs() noexcept
{
    const float* decay1 = modulationInput[0];
    const float* decay2 = modulationInput[1];
    const float* breakInput = modulationInput[2];
    if (!decay1 && !decay2 && !breakInput)
        return false;
    // An unconnected time goes back through milliseconds and rounds to the
    // same length.
    const float msPerTick = kEnvelopeMsPerTickScale / sampleRate;
    const float ms1 = decay1 ? envelopeDecayInputMs(*decay1) : static_cast<float>(stageLength[kDecay1]) * msPerTick;
    const float ms2 = decay2 ? envelopeDecayInputMs(*decay2) : static_cast<float>(stageLength[kDecay2]) * msPerTick;
    const float breakValue = breakInput ? std::clamp(*breakInput, -1.0f, 1.0f) : breakLevel;
    setParameters(ms1, breakValue, ms2);
    return true;
}

void BEnvelopeDBD::enterStage(int32_t next) noexcept
{
    while (next < kEnd && stageLength[next] == 0)
        ++next;
    stage = next;
    // Loading the stored start level, not carrying the running one on, drops the rounding error
    // the additions have gathered.
    level = stageStartLevel[next];
    ticksLeft = stageLength[next];
}

void BEnvelopeDBD::start(int32_t offset) noexcept
{
    BEnvelopeBase::start(offset);
    state = 1;
    ended = false;
    skipSustain = false;
    // setParameters leaves this entry alone, so a break changed while running reaches the second
    // decay's start level only here.
    stageStartLevel[kDecay2] = breakLevel;
    enterStage(kDecay1);
}

void BEnvelopeDBD::generate(float* out, int32_t count) noexcept
{
    if (state == 1) {
        if (applyModulationInputs())
            start(0);
        // This must follow start(0), which sets state back to 1; otherwise every block would
        // restart the envelope.
        state = 0;
    }
    for (int32_t k = 0; k < count; ++k) {
        out[k] = level;
        // The end stage stands at 0 and is never counted down.
        if (stage < kEnd) {
            level += stageIncrement[stage];
            if (--ticksLeft <= 0)
                enterStage(stage + 1);
        }
    }
    // The flag can rise in the block whose last tick finished a decay, before any 0 has been
    // written.
    if (stage >= kEnd)
        ended = true;
}

float BEnvelopeDBD::normalisedDecay1() const noexcept
{
    // The 25 s scale inverts envelopeDecayInputMs: an input of 0.5 gives about 221.6 ms, which
    // reads back as about 0.5.
    return envelopeTimePosition(stageLength[kDecay1], sampleRate, kEnvelopeScale25s);
}

float BEnvelopeDBD::normalisedDecay2() const noexcept
{
    return envelopeTimePosition(stageLength[kDecay2], sampleRate, kEnvelopeScale25s);
}
