#include "zone_envelope_slice_level.h"

#include "engine/base/sync_job_executor.h"
#include "engine/model/engine.h"
#include "engine/model/object_operations.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <vector>

namespace {

// Distance of the ramps at the slice's ends.
constexpr int32_t kRamp = BZoneLevelEnv::kMinPointDistance;

// Index of the first of three consecutive points at f, e - 32 and e; -1.
int32_t sliceShapeAt(const BZoneLevelEnv& envelope, int32_t f, int32_t e) noexcept
{
    const BZoneEnvPoint* p = envelope.pointData();
    for (int32_t i = 0; p && i + 2 < envelope.pointCount(); ++i)
        if (p[i].position == f && p[i + 1].position == e - kRamp && p[i + 2].position == e)
            return i;
    return -1;
}

// The part of the curve of segment `index` that runs from `from` to the
// segment's end (or from its start to `to`): an exponential segment cut at
// fraction t keeps its shape with the curve scaled by the fraction kept.
float curveFraction(const BZoneLevelEnv& envelope, int32_t index, double keptFraction) noexcept
{
    const float curve = envelope.pointData()[index].curve;
    if (index + 1 >= envelope.pointCount())
        return curve;
    return float(double(curve) * std::clamp(keptFraction, 0.0, 1.0));
}

double segmentFraction(const BZoneLevelEnv& envelope, int32_t index, int32_t position) noexcept
{
    const BZoneEnvPoint* p = envelope.pointData();
    if (index + 1 >= envelope.pointCount() || p[index + 1].position <= p[index].position)
        return 1.0;
    return double(position - p[index].position) / double(p[index + 1].position - p[index].position);
}

std::vector<BZoneEnvPoint> slicePoints(const BZoneLevelEnv& envelope, int32_t f, int32_t e, float level)
{
    const BZoneEnvPoint* p = envelope.pointData();
    const int32_t n = envelope.pointCount();
    std::vector<BZoneEnvPoint> out;
    out.reserve(size_t(n) + 4);
    int32_t i = 0;
    for (; i < n && p[i].position < f - 2 * kRamp; ++i)
        out.push_back(p[i]);
    if (!out.empty()) {
        const int32_t last = i - 1;
        out.back().curve = curveFraction(envelope, last, segmentFraction(envelope, last, f - kRamp));
        out.push_back({f - kRamp, envelope.levelAt(f - kRamp), 0.0f});
        out.push_back({f, level, 0.0f});
    } else {
        // A first point past the slice's start moves to it, so that the
        // list still ascends.
        out.push_back({std::min(p[0].position, f), level, p[0].curve});
    }
    out.push_back({e - kRamp, level, 0.0f});
    const int32_t atEnd = std::max(envelope.pointIndexAt(e), 0);
    out.push_back({e, envelope.levelAt(e), curveFraction(envelope, atEnd, 1.0 - segmentFraction(envelope, atEnd, e))});
    for (int32_t j = 0; j < n; ++j)
        if (p[j].position >= e + kRamp)
            out.push_back(p[j]);
    return out;
}

} // namespace

int32_t setZoneEnvelopeSliceLevel(BEngine& engine, int32_t address, int32_t zone, int32_t envelope,
                                  int32_t position, float level)
{
    BZone* z = zoneAtAddress(engine, address, zone);
    if (!z || envelope < 0 || envelope >= BZone::kZoneEnvelopes)
        return -1;
    BZoneLevelEnv& target = z->envelopes[envelope];
    const BSliceList* slices = z->sliceList();
    if (!slices || slices->count() <= 0 || target.pointCount() <= 0 || !target.pointData() || target.target == 0)
        return -1;

    const BSliceEntry* entries = slices->entries();
    int32_t f = 0;
    int32_t e = 0;
    bool found = false;
    for (int32_t s = 0; s + 1 < slices->count() && !found; ++s) {
        if (position >= entries[s].position && position < entries[s + 1].position) {
            f = entries[s].position;
            e = entries[s + 1].position;
            found = true;
        }
    }
    if (!found)
        return 0;

    // The working copy counts only while it is this envelope's.
    const BEngine::ZoneEnvelopeCopyKey& key = engine.zoneLevelEnvKey;
    const bool copied = key.address == address && key.zone == zone && key.slot == envelope;
    if (sliceShapeAt(target, f, e) >= 0) {
        BZoneLevelEnv& working = engine.zoneLevelEnv;
        const int32_t at = copied ? sliceShapeAt(working, f, e) : -1;
        if (at >= 0) {
            working.setPointLevel(at, level);
            working.setPointLevel(at + 1, level);
            working.changed = true;
            return 1;
        }
        // The working copy is of another envelope: the zone's own is
        // rewritten below instead.
    }

    // Levels the editor set in the working copy of this envelope go into
    // the zone first, so that the new points keep them; the copy is read
    // anew from the new points afterwards, or its commit would put the old
    // ones back.
    if (copied && engine.zoneLevelEnv.changed)
        engine.commitEnvelopeWorkingCopy(address);

    const std::vector<BZoneEnvPoint> points = slicePoints(target, f, e, level);
    BZoneLevelEnv prepared;
    if (!prepared.assign(target) || !prepared.setPoints(points.data(), int32_t(points.size())))
        return -1;
    BZoneLevelEnv* installed = &target;
    BZoneLevelEnv* made = &prepared;
    engine.jobQueue().runSync([installed, made]() noexcept { exchangeZoneLevelEnvs(*installed, *made); });
    if (copied)
        engine.invalidateEnvelopeWorkingCopy();
    // `prepared` now holds the old points and gives them back here, off the
    // audio thread.
    return 1;
}
