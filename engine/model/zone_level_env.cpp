/*
 * Keeps, evaluates and stores the list of level points that makes up a zone envelope. read and
 * assign both copy their points in through setPoints, which also spaces them; setPointLevel later
 * changes levels only. levelAt finds the segment with pointIndexAt and lets zoneEnvSegmentLevel
 * compute the curve within it. exchangeZoneLevelEnvs trades the contents of two envelopes by
 * swapping pointers and values, so a list built beforehand goes in without allocating.
 */
#include "engine/model/zone_level_env.h"

#include "engine/memory/pool_mem.h"
#include "engine/modulation/lfo_math.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/value_helpers.h"
#include "varave/gp/stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

BZoneLevelEnv::~BZoneLevelEnv() { freePoints(); }

uint16_t BZoneLevelEnv::chunkId() const { return SER::ChunkId::BZoneLevelEnv; }
uint16_t BZoneLevelEnv::version() const { return SER::ChunkVersion::BZoneLevelEnv; }

void BZoneLevelEnv::freePoints() noexcept
{
    if (points_)
        globalObjectPool()->free(points_);
    points_ = nullptr;
    pointCount_ = 0;
}

bool BZoneLevelEnv::setPoints(const BZoneEnvPoint* points, int32_t count)
{
    cachedIndex = -1;
    // The limit of 32,000 also keeps the count within int16_t, whose largest value is 32,767.
    const int32_t n = std::clamp(count, 0, kMaxPoints);
    if (n == 0 || !points) {
        freePoints();
        return true;
    }
    // An array of the same length is reused, so only a change of count can fail. The new array is
    // had before the old one goes back, which keeps the old points on failure.
    if (n != pointCount_ || !points_) {
        auto* made = static_cast<BZoneEnvPoint*>(globalObjectPool()->allocZeroed(uint64_t(n) * sizeof(BZoneEnvPoint)));
        if (!made)
            return false;
        freePoints();
        points_ = made;
        pointCount_ = int16_t(n);
    }
    // The points may be our own (a copy of them is taken first).
    std::vector<BZoneEnvPoint> copy(points, points + n);
    for (int32_t i = 0; i < n; ++i) {
        BZoneEnvPoint p = copy[size_t(i)];
        // The distance is measured to the previous point as already moved, so a shift carries on:
        // positions 0, 10, 20 become 0, 32, 64. The 64-bit arithmetic cannot overflow; at the top
        // of the range points stop at INT32_MAX and may share it.
        if (i > 0 && int64_t(p.position) - points_[i - 1].position < kMinPointDistance)
            p.position = int32_t(std::min<int64_t>(int64_t(points_[i - 1].position) + kMinPointDistance, INT32_MAX));
        points_[i] = p;
    }
    return true;
}

bool BZoneLevelEnv::acceptsPointList(const BZoneEnvPoint* points, int64_t count) noexcept
{
    if (count < 0 || count > kMaxPoints || (count > 0 && !points))
        return false;
    // Equal positions pass here; setPoints then moves the later one 32 frames on.
    for (int64_t i = 1; i < count; ++i)
        if (points[i].position < points[i - 1].position)
            return false;
    return true;
}

void BZoneLevelEnv::setPointLevel(int32_t index, float level) noexcept
{
    if (points_ && index >= 0 && index < pointCount_)
        points_[index].level = level;
}

int32_t BZoneLevelEnv::pointIndexAt(int32_t position) const noexcept
{
    int32_t found = -1;
    // Stopping at the first point past `position` is right only while the positions ascend.
    for (int32_t i = 0; i < pointCount_ && points_[i].position <= position; ++i)
        found = i;
    return found;
}

float BZoneLevelEnv::levelAt(double position) const noexcept
{
    if (!points_ || pointCount_ <= 0)
        return 0.0f;
    // floor rather than truncation, so that -0.5 counts as frame -1, before a point at 0. The
    // clamp keeps large positions within int32_t; the segment still gets the fractional position.
    const int32_t i = pointIndexAt(int32_t(std::clamp<double>(std::floor(position), INT32_MIN, INT32_MAX)));
    if (i < 0)
        return points_[0].level;
    if (i == pointCount_ - 1)
        return points_[i].level;
    return zoneEnvSegmentLevel(points_[i], points_[i + 1], position, zoneEnvCurveConstant(points_[i].curve));
}

bool BZoneLevelEnv::assign(const BZoneLevelEnv& source)
{
    if (&source == this)
        return true;
    // The points come first because copying them is the only step that can fail. The changed flag
    // is not taken over from `source`.
    if (!setPoints(source.points_, source.pointCount_))
        return false;
    extModIdx = source.extModIdx;
    target = source.target;
    speedLock = source.speedLock;
    loopActive = source.loopActive;
    loopStart = source.loopStart;
    loopLength = source.loopLength;
    targetIdx = source.targetIdx;
    return true;
}

void BZoneLevelEnv::reset() noexcept
{
    freePoints();
    extModIdx = -1;
    target = 0;
    cachedIndex = -1;
    targetIdx = -1;
}

void BZoneLevelEnv::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    if (stored != SER::ChunkVersion::BZoneLevelEnv)
        throw SER::BUnknownVersion();
    if (!SER::readBool(stream))
        return;
    // All fields go into locals first, so a short stream or a refused list leaves the present
    // points and assignment alone.
    const int16_t slot = stream.readInt16();
    const int32_t start = stream.readInt32();
    const int32_t length = stream.readInt32();
    const bool active = SER::readBool(stream);
    const bool lock = SER::readBool(stream);
    int32_t targetId = 0;
    SER::readModTargetName(stream, targetId);
    const int8_t index = stream.readInt8();
    const int16_t n = stream.readInt16();
    const int64_t left = SER::bytesLeft(stream);
    // Checked before the vector is sized: a negative count would become a huge size, and 1,000
    // points need 12,000 bytes still in the stream. A negative `left` skips the size test.
    if (SER::streamFailed(stream) || n < 0 || (left >= 0 && int64_t(n) * 12 > left))
        throw SER::BStreamBadRead();
    std::vector<BZoneEnvPoint> staged(static_cast<size_t>(n));
    for (BZoneEnvPoint& p : staged) {
        p.position = stream.readInt32();
        p.level = stream.readFloat32();
        p.curve = stream.readFloat32();
    }
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    // A damaged list is dropped, not cut or reordered into a different
    // envelope; the rest of the file still loads.
    if (!acceptsPointList(staged.data(), n))
        return;
    if (!setPoints(staged.data(), n))
        throw SER::BStreamBadRead();
    extModIdx = slot;
    loopStart = start;
    loopLength = length;
    loopActive = active;
    speedLock = lock;
    target = targetId;
    targetIdx = index;
}

void BZoneLevelEnv::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    const bool present = extModIdx >= 0 && points_ && pointCount_ > 0;
    stream.writeBool(present);
    if (!present)
        return;
    // The order of the fields must stay the one read() takes them in.
    stream.writeInt16(extModIdx);
    stream.writeInt32(loopStart);
    stream.writeInt32(loopLength);
    stream.writeBool(loopActive);
    stream.writeBool(speedLock);
    SER::writeModTargetName(stream, target);
    stream.writeInt8(targetIdx);
    stream.writeInt16(pointCount_);
    for (int32_t i = 0; i < pointCount_; ++i) {
        stream.writeInt32(points_[i].position);
        stream.writeFloat32(points_[i].level);
        stream.writeFloat32(points_[i].curve);
    }
}

void exchangeZoneLevelEnvs(BZoneLevelEnv& a, BZoneLevelEnv& b) noexcept
{
    // The swap below trades the changed flags too, so b's is kept aside and put back at the end. b
    // leaves owning a's former points and gives them back to the pool when it is emptied or
    // destroyed.
    const bool bChanged = b.changed;
    std::swap(a.points_, b.points_);
    std::swap(a.pointCount_, b.pointCount_);
    std::swap(a.extModIdx, b.extModIdx);
    std::swap(a.target, b.target);
    std::swap(a.speedLock, b.speedLock);
    std::swap(a.loopActive, b.loopActive);
    std::swap(a.loopStart, b.loopStart);
    std::swap(a.loopLength, b.loopLength);
    std::swap(a.cachedIndex, b.cachedIndex);
    std::swap(a.changed, b.changed);
    std::swap(a.targetIdx, b.targetIdx);
    b.changed = bChanged;
    a.changed = true;
}

float zoneEnvCurveConstant(float curve) noexcept { return fastExp(16.0f * std::fabs(curve)); }

float zoneEnvSegmentLevel(const BZoneEnvPoint& p, const BZoneEnvPoint& q, double u, float curveConstant) noexcept
{
    // Points that do not ascend would divide by nothing: the segment is
    // already at its end.
    if (q.position <= p.position)
        return q.level;
    const float t = static_cast<float>((u - double(p.position)) / double(q.position - p.position));
    const float rise = q.level - p.level;
    // Turning k round for a falling segment makes a positive curve sag below the straight line in
    // both directions. With curve 0.25, k is 4 or -4 and m about 53.6: halfway from 0 to 1, and
    // equally from 1 to 0, the level is about 0.12.
    float k = 16.0f * p.curve;
    if (q.level < p.level)
        k = -k;
    const float m = curveConstant - 1.0f;
    if (k > 0.01f)
        return p.level + rise * (fastExp(k * t) - 1.0f) / m;
    // For |k| up to 0.01 (a curve within 0.000625 of 0) m is close to 0, so the straight line
    // replaces a division by it.
    if (k >= -0.01f)
        return p.level + rise * t;
    return p.level + rise * (1.0f - (fastExp((t - 1.0f) * k) - 1.0f) / m);
}
