#pragma once
// BZoneLevelEnv: an envelope drawn on a zone (16 per zone, one in the
// engine): a list of points on the global object pool and the modulation
// slot and target it is assigned to.
//
// Stored (plain record, chunk 45, version 1): bool present; when present
// i16 extModIdx, i32 loopStart, i32 loopLength, bool loopActive, bool
// speedLock, the target by name, u8 targetIdx, i16 point count n and n x
// (i32 position, f32 level, f32 curve). An envelope without an assignment
// (extModIdx below 0) or without points is written as not present; reading
// a not-present record, or one whose points acceptsPointList refuses,
// changes nothing.
//
// Threads: control thread. An envelope the audio thread reads changes only
// by exchangeZoneLevelEnvs inside an engine job, or under the engine lock.

#include "engine/serialisation/serializable.h"

#include <cstdint>

struct BZoneEnvPoint {
    int32_t position = 0; // frames
    float level = 0.0f;
    float curve = 0.0f;
};
static_assert(sizeof(BZoneEnvPoint) == 12);

class BZoneLevelEnv final : public SER::BSerializable {
public:
    static constexpr int32_t kMaxPoints = 32000;
    // Points closer than this to the one before are moved to this distance.
    static constexpr int32_t kMinPointDistance = 32;

    BZoneLevelEnv() noexcept = default;
    // Gives the points back to the global object pool.
    ~BZoneLevelEnv() override;
    BZoneLevelEnv(const BZoneLevelEnv&) = delete;
    BZoneLevelEnv& operator=(const BZoneLevelEnv&) = delete;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Takes over `count` points (at most 32,000): the cached index becomes
    // -1, the point array is made anew (zeroed, from the global object pool)
    // when the count changes, and a point closer than 32 frames to the one
    // before is moved to that one + 32. False, keeping the old points, when
    // the pool cannot supply the new array; a count of 0 or less empties the
    // envelope.
    bool setPoints(const BZoneEnvPoint* points, int32_t count);
    // Whether a point list read from a file or the clipboard may become an
    // envelope: at most kMaxPoints points, no position before the one ahead
    // of it. The readers refuse any other list whole instead of storing a
    // cut or reordered one.
    static bool acceptsPointList(const BZoneEnvPoint* points, int64_t count) noexcept;
    // The zone's reset: points given back, no assignment, target 0, cached
    // index -1, targetIdx -1. The flags, the loop and the changed flag stay.
    void reset() noexcept;

    const BZoneEnvPoint* pointData() const noexcept { return points_; }
    int16_t pointCount() const noexcept { return pointCount_; }
    // Sets the level of point `index`; nothing for an index outside the
    // points.
    void setPointLevel(int32_t index, float level) noexcept;
    // The index of the last point at or before `position`: -1 before the
    // first point or without points.
    int32_t pointIndexAt(int32_t position) const noexcept;
    // The envelope's level at frame `position` as the render draws it: the
    // first point's level before it, the last point's after it; 0 without
    // points.
    float levelAt(double position) const noexcept;
    // Takes every setting of `source` (assignment, target, loop, flags) and
    // a copy of its points; false, changing nothing, when the pool cannot
    // supply the points.
    bool assign(const BZoneLevelEnv& source);

    int16_t extModIdx = -1;    // assigned external modulation slot, -1 none
    int32_t target = 0;        // modulation target id
    bool speedLock = true;
    bool loopActive = false;
    int32_t loopStart = 0;
    int32_t loopLength = 0;
    int16_t cachedIndex = -1;  // the render's last point index
    bool changed = false;      // the render must pick the points up again
    int8_t targetIdx = 0;

    // Swaps every member; afterwards `b` keeps its own changed flag and `a`
    // is marked changed. Runs inside an engine job: it only swaps.
    friend void exchangeZoneLevelEnvs(BZoneLevelEnv& a, BZoneLevelEnv& b) noexcept;

private:
    void freePoints() noexcept;

    BZoneEnvPoint* points_ = nullptr;
    int16_t pointCount_ = 0;
};

void exchangeZoneLevelEnvs(BZoneLevelEnv& a, BZoneLevelEnv& b) noexcept;

// The level at frame `u` of the segment from `p` to `q` with p's curve:
// straight for a curve near 0, else exponential, rising fast or slow by the
// curve's sign and the segment's direction. `curveConstant` is
// e^(16 |p.curve|) (the render keeps it per segment). A segment whose
// points do not ascend is already at q.
float zoneEnvSegmentLevel(const BZoneEnvPoint& p, const BZoneEnvPoint& q, double u, float curveConstant) noexcept;
// e^(16 |curve|), the constant of a segment starting with that curve.
float zoneEnvCurveConstant(float curve) noexcept;
