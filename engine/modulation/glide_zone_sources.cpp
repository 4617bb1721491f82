#include "engine/model/zone_level_env.h"
#include "engine/modulation/lfo_math.h"
#include "engine/modulation/mod_sources.h"

#include <algorithm>
#include <cmath>

// --- BGlide -------------------------------------------------------------------

void BGlide::copyParameters(BSoundObj& source) noexcept
{
    BContMod::copyParameters(source);
    if (auto* twin = dynamic_cast<BGlide*>(&source)) {
        fixedTime = twin->fixedTime;
        glideTimeMs = twin->glideTimeMs;
    }
}

void BGlide::setParameters(bool fixed, float timeMs) noexcept
{
    fixedTime = fixed;
    glideTimeMs = timeMs;
}

void BGlide::setNoteInterval(float semitones) noexcept
{
    const float interval = std::isnan(semitones) ? 0.0f : std::clamp(semitones, -12.0f, 12.0f);
    const float magnitude = std::fabs(interval);
    scale = magnitude / 12.0f;
    const float duration = fixedTime ? glideTimeMs : glideTimeMs * magnitude;
    const float ticks = duration * 0.001f * sampleRate;
    if (interval == 0.0f || !(ticks > 0.0f)) {
        value = 0.0f;
        step = 0.0f;
        return;
    }
    value = interval > 0.0f ? -1.0f : 1.0f;
    step = (interval > 0.0f ? 1.0f : -1.0f) / ticks;
}

void BGlide::generate(float* out, int32_t count) noexcept
{
    if (!out || count <= 0)
        return;
    int32_t i = 0;
    for (; i < count && gliding(); ++i) {
        out[i] = scale * value;
        value += step;
    }
    std::fill(out + i, out + count, 0.0f);
}

// --- BZEnvMod -----------------------------------------------------------------

namespace {

constexpr int32_t kFramesPerZoneValue = 32;

// The release point of a record, or -1: an index outside the points counts
// as none.
int32_t releasePointOf(const BZoneLevelEnv& envelope) noexcept
{
    const int32_t index = envelope.cachedIndex;
    return index >= 0 && index < envelope.pointCount() ? index : -1;
}

bool segmentHolds(const BZoneEnvPoint* points, int32_t count, int32_t i, int32_t u) noexcept
{
    if (i == 0 && u < points[0].position)
        return true;
    return u >= points[i].position && (i == count - 1 || u < points[i + 1].position);
}

} // namespace

void BZEnvMod::updateSegment(int32_t u) noexcept
{
    const BZoneEnvPoint* points = envelope ? envelope->pointData() : nullptr;
    const int32_t count = points ? envelope->pointCount() : 0;
    int32_t found = 0;
    if (count > 0) {
        const int32_t s = segment;
        if (s >= 0 && s < count && segmentHolds(points, count, s, u)) {
            found = s;
        } else {
            found = -1;
            for (int32_t i = s + 1; i < count && found < 0; ++i)
                if (i >= 0 && segmentHolds(points, count, i, u))
                    found = i;
            for (int32_t i = 0; i <= s && i < count && found < 0; ++i)
                if (segmentHolds(points, count, i, u))
                    found = i;
            found = std::max(found, 0);
        }
    }
    if (found != segment) {
        segment = static_cast<int16_t>(found);
        changed = true;
        if (found < count)
            curveConstant = zoneEnvCurveConstant(points[found].curve);
    }
}

void BZEnvMod::setPosition(int32_t frame) noexcept
{
    position = endFrame > 0 ? endFrame - frame : frame;
    fraction = 0.0f;
    updateSegment(position);
}

float BZEnvMod::seek(const BEnvelopePosition& where) noexcept
{
    setPosition(where.stage);
    return 0.0f;
}

void BZEnvMod::getPosition(BEnvelopePosition& where) const noexcept
{
    where.stage = position;
    where.fraction = fraction;
}

void BZEnvMod::start(int32_t offset) noexcept
{
    BContMod::start(offset);
    released = false;
    position = endFrame > 0 ? endFrame - offset : offset;
    fraction = 0.0f;
    framesUntilValue = 0;
    segment = 0;
    updateSegment(position);
    const BZoneEnvPoint* points = envelope ? envelope->pointData() : nullptr;
    if (points && segment < envelope->pointCount())
        curveConstant = zoneEnvCurveConstant(points[segment].curve);
    changed = false;
    lastValue = constantValue();
}

void BZEnvMod::release(int32_t offset) noexcept
{
    (void)offset;
    released = true;
    if (!envelope || !envelope->pointData())
        return;
    const int32_t point = releasePointOf(*envelope);
    if (point < 0)
        return;
    position = envelope->pointData()[point].position;
    fraction = 0.0f;
    updateSegment(position);
}

bool BZEnvMod::ended() const noexcept
{
    if (!envelope || !envelope->pointData() || segment < 0)
        return true;
    return segment >= envelope->pointCount() - 1 && !envelope->loopActive && !envelope->changed;
}

bool BZEnvMod::becameConstant() const noexcept
{
    const BZoneEnvPoint* points = envelope ? envelope->pointData() : nullptr;
    const int32_t count = points ? envelope->pointCount() : 0;
    if (segment < 0 || segment >= count)
        return true;
    if (changed)
        return false;
    if (segment == count - 1)
        return true;
    return std::fabs(points[segment + 1].level - points[segment].level) <= 0.001f;
}

float BZEnvMod::constantValue() const noexcept
{
    const BZoneEnvPoint* points = envelope ? envelope->pointData() : nullptr;
    if (!points || segment < 0 || segment >= envelope->pointCount())
        return 0.0f;
    return points[segment].level;
}

bool BZEnvMod::isSilentAfterRelease() const noexcept
{
    const BZoneEnvPoint* points = envelope ? envelope->pointData() : nullptr;
    if (!points || !released || (envelope->loopActive && envelope->loopLength > 0))
        return false;
    for (int32_t i = std::max<int32_t>(segment, 0); i < envelope->pointCount(); ++i)
        if (!(points[i].level < -0.999f))
            return false;
    return true;
}

float BZEnvMod::levelAt(double u) const noexcept
{
    const BZoneEnvPoint* points = envelope->pointData();
    const int32_t count = envelope->pointCount();
    if (segment >= count - 1)
        return points[count - 1].level;
    return zoneEnvSegmentLevel(points[segment], points[segment + 1], u, curveConstant);
}

void BZEnvMod::generate(float* out, int32_t count) noexcept
{
    int32_t written = 0;
    changed = false;
    if (envelope && envelope->pointData()) {
        if (envelope->changed) {
            segment = -1;
            updateSegment(position);
            // The render owns the request once it has seen it.
            const_cast<BZoneLevelEnv*>(envelope)->changed = false;
        }
        const BZoneEnvPoint* points = envelope->pointData();
        const int32_t pointCount = envelope->pointCount();
        if (segment >= 0 && segment < pointCount) {
            const int32_t releasePoint = releasePointOf(*envelope);
            const int32_t loopLimit = releasePoint >= 0 ? releasePoint : pointCount + 1;
            if (double(position) + fraction < 0.0)
                fraction = -float(position);
            const bool loops = envelope->loopActive && envelope->loopLength >= 1;
            const int64_t loopEnd = int64_t(envelope->loopStart) + envelope->loopLength;
            int32_t done = 0;
            const int32_t total = std::max(frames, 0);
            while (done < total) {
                if (loops && segment < loopLimit && int64_t(std::trunc(double(position) + fraction)) >= loopEnd) {
                    const float whole = std::floor(fraction);
                    fraction -= whole;
                    position = int32_t(std::max<int64_t>(int64_t(position) + int64_t(whole) - envelope->loopLength, 0));
                }
                const int32_t u = int32_t(std::clamp(std::trunc(double(position) + fraction), double(INT32_MIN),
                                                     double(INT32_MAX)));
                if (!segmentHolds(points, pointCount, segment, u))
                    updateSegment(u);
                if (framesUntilValue <= 0) {
                    framesUntilValue = kFramesPerZoneValue;
                    lastValue = levelAt(double(position) + fraction);
                    if (out && written < count)
                        out[written] = lastValue;
                    ++written;
                }
                const int32_t n = std::min(framesUntilValue, total - done);
                float advance = float(n) * rate;
                if (speedBuffer)
                    advance *= speedBuffer[done >> 5];
                fraction += advance;
                framesUntilValue -= n;
                done += n;
            }
            const float whole = std::floor(fraction);
            position = int32_t(std::clamp(double(position) + whole, double(INT32_MIN), double(INT32_MAX)));
            fraction -= whole;
        } else {
            lastValue = 0.0f;
        }
    } else {
        lastValue = 0.0f;
    }
    if (out && written < count)
        std::fill(out + std::max(written, 0), out + count, lastValue);
}
