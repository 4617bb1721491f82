#include "engine/modulation/mod_sources.h"

#include <algorithm>
#include <cmath>

void BEnvFollowA::copyParameters(BSoundObj& source) noexcept
{
    BContMod::copyParameters(source);
    if (const auto* twin = dynamic_cast<const BEnvFollowA*>(&source)) {
        attackFactor = twin->attackFactor;
        decayFactor = twin->decayFactor;
        inputGain = twin->inputGain;
    }
}

void BEnvFollowA::generate(float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    std::copy(history, history + std::min(count, kHistory), out);
    if (count > kHistory)
        std::fill(out + kHistory, out + count, history[kHistory - 1]);
}

void BEnvFollowA::start(int32_t offset) noexcept
{
    BContMod::start(offset);
    peak = 0.0f;
    level = 0.0f;
    std::fill(std::begin(history), std::end(history), 0.0f);
}

void BEnvFollowA::copyRunningState(const BContMod& other) noexcept
{
    if (const auto* twin = dynamic_cast<const BEnvFollowA*>(&other)) {
        peak = twin->peak;
        level = twin->level;
    }
}

void BEnvFollowA::setParameters(float attackMs, float decayMs, float gainDb, float adaptDb) noexcept
{
    adaptFactor = std::exp2(adaptDb / 6.0f);
    // Frames (32 per tick) that cover `ms`, at least 1.
    auto frames = [this](float ms) {
        const double n = 32.0 * static_cast<double>(sampleRate) * static_cast<double>(ms) * 0.001;
        return n >= 1.0 && n < 2147483647.0 ? static_cast<int32_t>(n) : 1;
    };
    attackFactor = static_cast<float>(std::pow(static_cast<double>(adaptFactor), 1.0 / frames(attackMs)));
    decayFactor = static_cast<float>(std::pow(static_cast<double>(adaptFactor), 1.0 / frames(decayMs)));
    inputGain = std::exp2(gainDb / 6.0f);
}

void BEnvFollowA::feedAudio(const float* in, int32_t frames) noexcept
{
    if (!in || frames <= 0)
        return;
    // The history holds one block of at most 1,024 frames; of a longer one
    // the last 1,024 are what the next blocks should see.
    if (frames > kMaxFrames) {
        in += frames - kMaxFrames;
        frames = kMaxFrames;
    }
    const int32_t shift = (kMaxFrames - frames) / 32;
    if (shift > 0 && shift < kHistory)
        std::copy(history + shift, history + kHistory, history);
    for (int32_t k = 0; k < frames; ++k) {
        const float x = std::fabs(std::clamp(inputGain * in[k], -1.0f, 1.0f));
        if (x >= peak) {
            peak = x;
        } else {
            peak *= decayFactor;
            if (x >= peak)
                peak = x;
        }
        if (level >= peak) {
            level = peak;
        } else {
            level = 1.0f - (1.0f - level) * attackFactor;
            if (level >= peak)
                level = peak;
        }
        history[(kMaxFrames - frames + k) / 32] = level;
    }
}
