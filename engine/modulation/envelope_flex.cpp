// The flexible (multi-stage) envelope.
#include "engine/modulation/envelope_flex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kTinyLevel = 1e-12f;
// The full-scale reach a release stage's time stands for.
constexpr float kReleaseReach = 1.05f;
constexpr float kLeadInSeconds = 0.005f;
constexpr float kLeadInThreshold = 0.1f;
constexpr int32_t kNextStageShift = 26;
constexpr uint32_t kTicksMask = (1u << kNextStageShift) - 1;
constexpr uint32_t kNextStageNone = 63; // −1 in the position word's 6 bits

// Levels keep away from 0 on the positive side; at or below −1e-12 they
// stay as given.
float storedLevel(float level) noexcept
{
    return level > -kTinyLevel ? std::max(level, kTinyLevel) : level;
}

// A stage index for nextStage: every value past the 32 stages ends the
// envelope alike and every negative one starts like a fresh start, so the
// range −1 .. 32 keeps the behaviour and fits the position word.
int32_t nextStageIndex(int64_t stage) noexcept
{
    return static_cast<int32_t>(std::clamp<int64_t>(stage, -1, BEnvelopeOstrel::kStages));
}

} // namespace

void BEnvelopeOstrel::setSampleRate(float rate) noexcept
{
    BContMod::setSampleRate(rate);
    loopDisabled = false;
}

int32_t BEnvelopeOstrel::lastStageIndex() const noexcept
{
    return std::clamp(lastStage, 0, kStages - 1);
}

void BEnvelopeOstrel::copyParameters(BSoundObj& source) noexcept
{
    BContMod::copyParameters(source);
    const auto* other = dynamic_cast<const BEnvelopeOstrel*>(&source);
    if (!other)
        return;
    const int32_t last = other->lastStageIndex();
    std::copy_n(other->stages, last + 1, stages);
    lastStage = other->lastStage;
    loopStartStage = other->loopStartStage;
    sustainStage = other->sustainStage;
    applyModulationInputs(0);
}

void BEnvelopeOstrel::setStage(int32_t index, float level, float timeMs, float curve, int32_t mask) noexcept
{
    if (index < 0 || index >= kStages)
        return;
    Stage& stage = stages[index];
    if (mask & kSetLevel)
        stage.level = storedLevel(level);
    if (mask & kSetCurve) {
        double x = curve;
        if (x == 0.0 || std::isnan(x))
            x = 0.5;
        x = std::clamp(x, 0.001, 0.999);
        const double y = x <= 0.5 ? 2.0 * x * x : (4.0 - 2.0 * x) * x - 1.0;
        const double root = 1.0 / y - 1.0;
        stage.curve = static_cast<float>(root * root);
    }
    if (mask & kSetTime)
        stage.time = static_cast<float>(double(std::max(timeMs, 1.0f)) * 0.001);
}

void BEnvelopeOstrel::updateInputsConnected() noexcept
{
    auto connected = [](const float* input) { return input != nullptr; };
    inputsConnected = inputsConnected || std::any_of(std::begin(levelInput), std::end(levelInput), connected)
        || std::any_of(std::begin(timeInput), std::end(timeInput), connected);
}

void BEnvelopeOstrel::setLevelInput(int32_t index, const float* input) noexcept
{
    if (index < 0 || index >= kModulatedStages)
        return;
    levelInput[index] = input;
    updateInputsConnected();
}

void BEnvelopeOstrel::setTimeInput(int32_t index, const float* input) noexcept
{
    if (index < 0 || index >= kModulatedStages)
        return;
    timeInput[index] = input;
    updateInputsConnected();
}

bool BEnvelopeOstrel::applyModulationInputs(int32_t index) noexcept
{
    // A voice copy scales the times its group's instance holds, so a time
    // input never compounds over restarts.
    const auto* master = dynamic_cast<const BEnvelopeOstrel*>(link);
    if (!master)
        master = this;
    bool any = false;
    for (int32_t k = 0; k < kModulatedStages; ++k) {
        if (const float* input = timeInput[k]) {
            stages[k].time = std::max(master->stages[k].time * 1000.0f * input[index], 1.0f) * 0.001f;
            any = true;
        }
    }
    for (int32_t k = 0; k < kModulatedStages; ++k) {
        if (const float* input = levelInput[k]) {
            stages[k].level = storedLevel(input[index]);
            any = true;
        }
    }
    return any;
}

void BEnvelopeOstrel::startNextSegment() noexcept
{
    const int32_t last = lastStageIndex();
    const int32_t i = nextStage;
    if (i > last) {
        segmentFactor = 1.0f;
        segmentStep = 0.0f;
        endReached = true;
        segmentTicksLeft = kHoldTicks;
        return;
    }
    const float c = value;
    int32_t d = std::max(i, 0);
    float e = stages[d].level;
    float b = stages[d].curve;
    float t = stages[d].time;
    if (i < 0 && t > kLeadInThreshold) {
        // A long first stage gets a short flat lead-in at the start level.
        e = stages[last].level;
        b = 1.0f;
        t = kLeadInSeconds;
        d = -1;
    } else if (d - 1 == sustainStage) {
        // The first release stage runs only the part of its move that is
        // left from the running value.
        float reach = 0.0f;
        bool scaled = false;
        if (c > e) {
            scaled = c < kReleaseReach && e < kReleaseReach;
            reach = kReleaseReach;
        } else if (c < e) {
            scaled = c > -kReleaseReach && e > -kReleaseReach;
            reach = -kReleaseReach;
        } else {
            t = 0.0f;
        }
        if (scaled) {
            if (b >= 1.0f) {
                t = t * (c - e) / (reach - e);
            } else {
                const double left = std::log(1.0 + double((c - reach) * (b - 1.0f) / (e - reach)));
                t = static_cast<float>(t * (1.0 - left / double(std::log(b))));
            }
        }
    }

    float h = t * sampleRate - tickCarry;
    // Not-a-number times (curves or times never set) give the shortest
    // segment; the position word holds at most 26 bits of ticks.
    if (!(h > 0.0f))
        h = 0.0f;
    h = std::min(h, float(kMaxSegmentTicks));
    const int32_t n = std::min(static_cast<int32_t>(h + 0.5f), kMaxSegmentTicks);
    segmentTicksLeft = std::max(n, 1);
    tickCarry = static_cast<float>(n) - h;

    if (b > 0.99999f && b < 1.00001f) {
        segmentFactor = 1.0f;
        segmentStep = (e - c) / static_cast<float>(segmentTicksLeft);
    } else {
        if (b * c > 1000.0f)
            b = 1000.0f / c;
        else if (b * c < -1000.0f)
            b = -1000.0f / c;
        const float f = static_cast<float>(std::pow(double(b), 1.0 / segmentTicksLeft));
        // The fixed point comes from where the float factor really leads
        // (f^n, not b): near-straight curves would otherwise miss the stage
        // level by up to a few thousandths.
        const double reach = std::pow(double(f), double(segmentTicksLeft));
        segmentFactor = f;
        if (reach != 1.0 && std::isfinite(reach)) {
            const double fixedPoint = (double(e) - double(c) * reach) / (1.0 - reach);
            segmentStep = static_cast<float>(fixedPoint * (1.0 - double(f)));
        } else {
            // The factor rounded to 1: the segment is a straight line.
            segmentFactor = 1.0f;
            segmentStep = (e - c) / static_cast<float>(segmentTicksLeft);
        }
    }
    if (segmentStep > -1e-30f && segmentStep < 1e-30f)
        segmentStep = 0.0f;

    nextStage = d == sustainStage && !loopDisabled ? nextStageIndex(int64_t(loopStartStage) + 1)
                                                   : nextStageIndex(int64_t(d) + 1);
}

void BEnvelopeOstrel::start(int32_t offset) noexcept
{
    BEnvelopeBase::start(offset);
    state = 1;
    ended = false;
    skipSustain = false;
    value = stages[lastStageIndex()].level;
    tickCarry = 0.0f;
    nextStage = -1;
    startNextSegment();
    endReached = false;
}

void BEnvelopeOstrel::release(int32_t offset) noexcept
{
    (void)offset;
    segmentTicksLeft = 1;
    state = 2;
    nextStage = nextStageIndex(int64_t(sustainStage) + 1);
}

void BEnvelopeOstrel::generate(float* out, int32_t count) noexcept
{
    for (int32_t k = 0; k < count; ++k) {
        if (inputsConnected && state == 1) {
            if (applyModulationInputs(0))
                start(0);
            state = 0;
        }
        value = value * segmentFactor + segmentStep;
        // A position restored with no ticks left ends its segment now.
        if (--segmentTicksLeft <= 0)
            startNextSegment();
        out[k] = value;
    }
    if (endReached)
        ended = true;
}

float BEnvelopeOstrel::seek(const BEnvelopePosition& position) noexcept
{
    const uint32_t word = static_cast<uint32_t>(position.stage);
    const uint32_t next = word >> kNextStageShift;
    nextStage = next == kNextStageNone ? -1 : static_cast<int32_t>(next);
    segmentTicksLeft = static_cast<int32_t>(word & kTicksMask);
    value = static_cast<float>(position.fraction);
    segmentFactor = position.segmentFactor;
    segmentStep = position.segmentStep;
    return 0.0f;
}

void BEnvelopeOstrel::getPosition(BEnvelopePosition& position) const noexcept
{
    const uint32_t next = static_cast<uint32_t>(nextStage) << kNextStageShift;
    position.fraction = static_cast<double>(value);
    position.stage = static_cast<int32_t>(next | (static_cast<uint32_t>(segmentTicksLeft) & kTicksMask));
    position.segmentFactor = segmentFactor;
    position.segmentStep = segmentStep;
}

void BEnvelopeOstrel::copyRunningState(const BContMod& source) noexcept
{
    const auto* other = dynamic_cast<const BEnvelopeOstrel*>(&source);
    if (!other)
        return;
    value = other->value;
    segmentTicksLeft = other->segmentTicksLeft;
    segmentFactor = other->segmentFactor;
    segmentStep = other->segmentStep;
    nextStage = other->nextStage;
}
