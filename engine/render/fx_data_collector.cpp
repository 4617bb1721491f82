/*
 * Carries meter readings from effects to an editor panel. A period begins with startPeriod, which
 * swaps the two values of a single-value collector; collectValue then folds readings into the
 * hidden one as a running extreme that starts at 0.0. The channel collectors pass their buffers to
 * peak meters instead. Linking and unlinking work on a ring whose head is itself a link, so a null
 * link means "not in a chain", not "end of chain".
 */
#include "fx_data_collector.h"

#include <cmath>

BFXDataCollector::~BFXDataCollector() { unlink(); }

void BFXDataCollector::unbind() noexcept
{
    address = -1;
    location1 = -1;
    location2 = -1;
    location3 = -1;
    effectType = -1;
}

void BFXDataCollector::collectChannels(int32_t, int32_t, int32_t, float, const float* const*) noexcept {}

void BFXDataCollector::collectValue(const BFXMeterSource&) noexcept {}

void BFXDataCollector::unlink() noexcept
{
    // A collector that links to itself counts as unlinked too; its link is normalised to null.
    if (!isLinked()) {
        next = nullptr;
        return;
    }
    // A singly linked ring: the link before this one is found by walking on
    // from this one.
    BFXCollectorLink* before = next;
    while (before->next != this)
        before = before->next;
    // If this was the only collector, the link before it is the head and so is next: the head then
    // links to itself, the empty state.
    before->next = next;
    next = nullptr;
}

void BFXDataCollFromFX::startPeriod() noexcept
{
    // With index 0 and values {0.2, 0.7}, slot 0 is zeroed and index becomes 1: 0.7 is shown and
    // collection restarts in slot 0.
    values[index & 1] = 0.0f;
    index = (index + 1) & 1;
}

void BFXDataCollLimiter::collectValue(const BFXMeterSource& effect) noexcept
{
    const float v = effect.limiterGainReduction();
    if (v < collecting())
        collecting() = v;
}

void BFXDataCollBusComp::collectValue(const BFXMeterSource& effect) noexcept
{
    const float v = effect.effectMeterValue(10);
    if (v > collecting())
        collecting() = v;
}

void BFXDataCollFBComp::collectValue(const BFXMeterSource& effect) noexcept
{
    const float v = effect.effectMeterValue(9);
    if (v > collecting())
        collecting() = v;
}

void BFXDataCollLegacyComp::collectValue(const BFXMeterSource& effect) noexcept
{
    // A level of 0.1 gives 0.05 × 20 = 1.0. Level 0 gives infinity, which the negated test below
    // turns into 20, as it does NaN.
    float v = 0.05f * std::fabs(20.0f * std::log10(effect.legacyCompressorLevel()));
    if (!(v <= 20.0f))
        v = 20.0f;
    if (v > collecting())
        collecting() = v;
}

void BFXDataCollSendLevels::collectChannels(int32_t meter, int32_t count, int32_t frames, float gain,
                                            const float* const* buffers) noexcept
{
    if (meter < 0 || meter >= kMeterCount)
        return;
    for (int32_t i = 0; i < count; ++i)
        meters[meter].update(buffers[i], frames, frames, gain, false);
}

void BFXDataCollSurroundPanner::collectChannels(int32_t, int32_t count, int32_t frames, float gain,
                                                const float* const* buffers) noexcept
{
    if (count > kMeterCount)
        count = kMeterCount;
    for (int32_t i = 0; i < count; ++i)
        meters[i].update(buffers[i], frames, frames, gain, false);
}

void BFXMeterChain::link(BFXDataCollector& collector) noexcept
{
    // Linking a collector twice would overwrite its link and cut the ring it already sits in.
    if (collector.isLinked())
        return;
    collector.next = head_.next;
    head_.next = &collector;
}

void BFXMeterChain::unlinkAll() noexcept
{
    BFXCollectorLink* at = head_.next;
    while (at != &head_) {
        // Read the link before it is cleared, or the walk would lose the rest of the ring.
        BFXCollectorLink* following = at->next;
        at->next = nullptr;
        at = following;
    }
    head_.next = &head_;
}
