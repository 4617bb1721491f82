#include "engine/modulation/external_source.h"

#include "engine/modulation/lfo_math.h"
#include "engine/modulation/mod_sources.h"
#include "engine/voices/voice.h"

#include <algorithm>

namespace {
// 1 / 127 and 1 / 12 as the sources have always applied them.
constexpr float kPerStep = 0.007874016f;
constexpr float kPerSemitone = 0.083333336f;
} // namespace

// --- BExtMod -----------------------------------------------------------------

void BExtMod::setSampleRate(float rate) noexcept
{
    BContMod::setSampleRate(rate);
    value = 0.0f;
    pendingValue = 0.0f;
    changeCountdown = 0;
    released = false;
    awaitingValue = false;
}

void BExtMod::generate(float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    int32_t i = 0;
    if (changeCountdown >= 0) {
        for (; i < count && changeCountdown > 0; ++i, --changeCountdown)
            out[i] = value;
        if (changeCountdown == 0) {
            value = pendingValue;
            changeCountdown = -1;
        }
    }
    std::fill(out + i, out + count, value);
}

float BExtMod::noteValue() const noexcept
{
    return sourceKind >= kKeyPosition && sourceKind <= kRandomBipolar ? pendingValue : 0.0f;
}

void BExtMod::start(int32_t offset) noexcept
{
    BContMod::start(offset);
    released = false;
}

void BExtMod::setSource(int32_t kind, int32_t controller) noexcept
{
    sourceKind = kind;
    controllerNumber = controller;
}

void BExtMod::setModuleDefault(int32_t d) noexcept
{
    if (d < 0) {
        awaitingValue = true;
        return;
    }
    writeNow(static_cast<float>(d) * kPerStep);
}

void BExtMod::writeNow(float v) noexcept
{
    value = v;
    pendingValue = v;
    changeCountdown = -1;
    awaitingValue = false;
}

void BExtMod::writeAtTick(float v, int32_t tick) noexcept
{
    pendingValue = v;
    changeCountdown = tick;
    awaitingValue = false;
    if (tick <= 0)
        value = v;
}

// --- Values ------------------------------------------------------------------

float pitchBendSourceValue(int32_t lsb, int32_t msb) noexcept
{
    const int32_t bend = ((msb & 0x7F) << 7) | (lsb & 0x7F);
    return static_cast<float>(bend - 8192) * (1.0f / 8192.0f);
}

float midiByteSourceValue(int32_t byte) noexcept { return static_cast<float>(byte & 0x7F) * kPerStep; }

float keyPositionSourceValue(int32_t key) noexcept { return static_cast<float>(key - 60) * kPerSemitone; }

float releaseTriggerSourceValue(bool releaseTriggerGroup, int32_t counterSetting, float keyCount) noexcept
{
    if (!releaseTriggerGroup || counterSetting <= 0)
        return 1.0f;
    const auto n = static_cast<float>(counterSetting);
    return std::max(n - keyCount, 0.0f) / n;
}

float randomSourceValue(uint32_t& state, int32_t kind) noexcept
{
    const float r = nextRandomValue(state);
    return kind == BExtMod::kRandomUnipolar ? (r + 1.0f) * 0.5f : r;
}

// --- Release velocity --------------------------------------------------------

bool writeReleaseVelocity(BSoundObj* object, int32_t tick, float value) noexcept
{
    auto* source = dynamic_cast<BExtMod*>(object);
    if (!source || source->sourceKind != BExtMod::kReleaseVelocity)
        return false;
    source->writeAtTick(value, tick);
    return true;
}

int32_t writeVoiceReleaseVelocity(BVoice& voice, int32_t tick, float value) noexcept
{
    int32_t written = 0;
    for (BSoundObj* copy : voice.modulatorCopies)
        written += writeReleaseVelocity(copy, tick, value) ? 1 : 0;
    return written;
}
