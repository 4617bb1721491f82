// Overload killing: when the voices of the last block took more of the
// real-time budget than the kill mode allows, the oldest voices fade out
// over 10 ms.
#include "block_render_steps.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/voices/voice_limits.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Of the voices in state 0 or 2, the oldest whose start is not pending,
// else the oldest; the earlier in the list on equal ages. Null when none.
BVoice* oldestCandidate(BEngine& engine) noexcept
{
    BVoice* oldest = nullptr;
    BVoice* oldestStarted = nullptr;
    for (BVoice* v = engine.voicePool.inUseHead(); v; v = v->tail.next) {
        if (v->fadeState != BVoice::kFadeNone && v->fadeState != BVoice::kFadingIn)
            continue;
        if (!oldest || v->age > oldest->age)
            oldest = v;
        if (!v->startedFlag && (!oldestStarted || v->age > oldestStarted->age))
            oldestStarted = v;
    }
    return oldestStarted ? oldestStarted : oldest;
}

} // namespace

namespace block_render {

int32_t killVoicesForOverload(BEngine& engine, int32_t frames) noexcept
{
    BBlockRenderState& state = engine.blockRender;
    if (state.killMode <= 0 || state.killMode > 3)
        return 0;
    if (engine.voicePool.inUseHead() && state.warmUpFrames < BBlockRenderState::kWarmUpFrames)
        state.warmUpFrames = std::min(state.warmUpFrames + frames, BBlockRenderState::kWarmUpFrames);
    const double budget = double(engine.msPerSample);
    // The render switch (an offline render) has no real-time budget to
    // protect.
    if (state.warmUpFrames < BBlockRenderState::kWarmUpFrames || engine.directLoadMode || engine.renderSwitchActive
        || !(budget > 0.0))
        return 0;

    const double L = double(frames);
    const double t = L * budget * 0.93;
    const double h = t - L * state.otherMsPerFrame;
    const double p = std::sqrt(std::max(0.1 * t, h) / t);
    static constexpr double kBase[3] = {0.1, 0.25, 0.4};
    const double allowed = h * (1.0 - std::pow(kBase[state.killMode - 1], p));
    const double expected = L * state.voiceMsPerFrame;
    const int32_t active = engine.activeVoiceCount;
    // A block that measured no voice time has no time per voice to divide
    // by: nothing is killed or counted then.
    if (!(expected > allowed) || active < 1 || !(expected > 0.0))
        return 0;

    const double count = (expected - allowed) / (expected / double(active)) + 0.5;
    const int32_t k = count >= double(active) ? active : int32_t(count);
    if (k <= 0)
        return 0;
    state.voicesKilled = 1;
    for (int32_t i = 0; i < k; ++i) {
        BVoice* v = oldestCandidate(engine);
        if (!v)
            break;
        v->startFadeOut(0, 10.0f, true);
        v->killed = 1;
        markStolenKey(engine, *v);
    }
    engine.statistics.voicesKilledCpu += k;
    return k;
}

void updateOverloadTimes(BEngine& engine, int32_t frames) noexcept
{
    BBlockRenderState& state = engine.blockRender;
    const double x = (NowMilliseconds() - state.afterVoiceStageMs) / double(frames);
    double& other = state.otherMsPerFrame;
    other = other == 0.0 ? x : other + (x - other) * 0.15 + 1e-28;
}

} // namespace block_render
