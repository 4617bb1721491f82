// The envelope editor's point operations on one zone envelope: reads and
// edits through the engine's working copy, whole-list replacements (insert,
// delete, random levels, cut, paste), copy to the clipboard, and the
// evaluation the editor draws with.

#include "engine/edit/zone_envelope_points.h"

#include "engine/edit/engine_clipboard_access.h"

#include "engine/model/engine.h"
#include "engine/model/object_operations.h"
#include "engine/model/zone.h"
#include "engine/samples/slice_table.h"

#include "varave/gp/clock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Single-point reads and edits load the addressed slot into the engine's one working copy, which a
// key ties to its address, zone and slot, and a commit swaps that copy into the slot. Insert,
// delete, cut, paste and random levels skip the copy: they build a new list from the slot's own
// points and swap it in whole. Both routes end in the job queue, so the renderer meets a complete
// list. After a list operation has replaced the points, the working copy is invalidated so that
// the next read loads the slot again. The range functions between them are pure and know nothing
// of the engine.
constexpr int32_t kPointGap = BZoneLevelEnv::kMinPointDistance;

struct EnvelopeSlot {
    BZone* zone = nullptr;
    BZoneLevelEnv* envelope = nullptr;
};

// Gives either both pointers or neither, so callers test only `envelope` before they use `zone`.
// They point into the zone itself; nothing is copied.
EnvelopeSlot envelopeSlotAt(const BEngine& engine, int32_t address, int32_t zone, int32_t slot) noexcept
{
    BZone* z = zoneAtAddress(engine, address, zone);
    if (!z || slot < 0 || slot >= BZone::kZoneEnvelopes)
        return {};
    return {z, &z->envelopes[slot]};
}

std::vector<BZoneEnvPoint> envelopePointList(const BZoneLevelEnv& envelope)
{
    // The list is a copy, so callers can rearrange it while the slot still holds its old points.
    // An envelope without point data gives an empty list.
    const BZoneEnvPoint* p = envelope.pointData();
    return p ? std::vector<BZoneEnvPoint>(p, p + envelope.pointCount()) : std::vector<BZoneEnvPoint>{};
}

// The slice starts of a zone with a grid; empty otherwise.
std::vector<int32_t> envelopeSliceStarts(const BZone& zone)
{
    std::vector<int32_t> out;
    const BSliceList* slices = zone.sliceList();
    if (zone.gridMode == BZone::kGridModeNone || !slices || slices->count() <= 0 || !slices->entries())
        return out;
    for (int32_t s = 0; s < slices->count(); ++s)
        out.push_back(slices->entries()[s].position);
    return out;
}

// The nearest slice start, or `position` unchanged when the zone has no grid or no slices. The
// comparison is strict, so the earlier entry wins a tie: with starts 0, 1000 and 2000, position
// 1500 goes to 1000.
int32_t snapToSliceStart(const BZone& zone, int32_t position)
{
    const std::vector<int32_t> starts = envelopeSliceStarts(zone);
    int32_t best = position;
    int64_t distance = -1;
    for (int32_t start : starts) {
        // The difference is taken in 64 bits because two far-apart 32-bit positions can overflow
        // an int32_t.
        const int64_t d = std::llabs(int64_t(start) - position);
        if (distance < 0 || d < distance) {
            distance = d;
            best = start;
        }
    }
    return best;
}

// Swaps a new point list into the slot between two audio blocks (at once
// while the engine or the slot is locked); the slot's other settings stay.
bool replaceEnvelopePoints(BEngine& engine, BZoneLevelEnv& envelope, const std::vector<BZoneEnvPoint>& points)
{
    // The replacement is built in full before the slot is touched. Taking over the slot first
    // brings its settings along, then the points are exchanged for the new ones; if either step
    // fails, the slot is as it was.
    BZoneLevelEnv prepared;
    if (!prepared.assign(envelope) || !prepared.setPoints(points.data(), int32_t(points.size())))
        return false;
    BZoneLevelEnv* installed = &envelope;
    BZoneLevelEnv* made = &prepared;
    // The job holds pointers to a local and to the slot, so it must have finished before this
    // function returns. That is why the call is the synchronous one.
    engine.jobQueue().runSync([installed, made]() noexcept { exchangeZoneLevelEnvs(*installed, *made); });
    // `prepared` holds the old points now and gives them back here.
    return true;
}

// Installs `points` only when they differ from the slot's: true when the
// slot now holds a different list, so a command that leaves the points as
// they were does not count as an edit of the instrument.
bool replaceChangedEnvelopePoints(BEngine& engine, BZoneLevelEnv& envelope, const std::vector<BZoneEnvPoint>& points)
{
    const std::vector<BZoneEnvPoint> before = envelopePointList(envelope);
    const auto same = [](const BZoneEnvPoint& a, const BZoneEnvPoint& b) {
        return a.position == b.position && a.level == b.level && a.curve == b.curve;
    };
    // The comparison is exact, and lists of different length count as different. Callers pass the
    // result on as "the instrument was edited", so an identical list must not reach the swap.
    if (std::equal(before.begin(), before.end(), points.begin(), points.end(), same))
        return false;
    if (!replaceEnvelopePoints(engine, envelope, points))
        return false;
    engine.invalidateEnvelopeWorkingCopy();
    return true;
}

// Approximates e^y by way of 2^z, with z = y * 1.442695 (log2 of e), by building the bits of a
// float directly. For y = 0, z and f are 0 and the bits are 127 * 8388608 = 0x3F800000, which is
// exactly 1.0.
float envelopeExp(float y) noexcept
{
    // The editor's curves are drawn with the render's fast exponential.
    const float z = y * 1.442695f;
    const float f = z - std::floor(z);
    // Adding 127 and multiplying by 2^23 puts the whole part of z into the exponent field and the
    // fraction into the mantissa. The quadratic term corrects the straight line between powers of
    // two; it is 0 at both ends of the interval, so neighbouring pieces meet.
    const float bits = (z + 127.0f - 0.33971f * (f - f * f)) * 8388608.0f;
    // Written as a negated test so that NaN gives 0 too, along with results too small to
    // represent. Either would make the conversion to uint32_t below undefined.
    if (!(bits > 0.0f))
        return 0.0f;
    // 2139095040 is 0x7F800000, the bit pattern of infinity; larger patterns would read back as
    // NaN.
    if (bits >= 2139095040.0f)
        return INFINITY;
    const uint32_t word = uint32_t(bits);
    float out;
    static_assert(sizeof out == sizeof word);
    __builtin_memcpy(&out, &word, sizeof out);
    return out;
}

// Loading returns nothing, so this is how callers learn whether it worked: a failed load clears
// the key and the comparison fails.
bool workingCopyIs(const BEngine& engine, int32_t address, int32_t zone, int32_t slot) noexcept
{
    const BEngine::ZoneEnvelopeCopyKey& key = engine.zoneLevelEnvKey;
    return key.address == address && key.zone == zone && key.slot == slot;
}

// The pointer leads into the working copy and is good only until that copy is next loaded, edited
// or committed. Callers read one field from it at once.
const BZoneEnvPoint* workingEnvelopePoint(BEngine& engine, int32_t address, int32_t zone, int32_t slot, int32_t point)
{
    engine.loadEnvelopeWorkingCopy(address, zone, slot);
    if (!workingCopyIs(engine, address, zone, slot) || point < 0 || point >= engine.zoneLevelEnv.pointCount()
        || !engine.zoneLevelEnv.pointData())
        return nullptr;
    return engine.zoneLevelEnv.pointData() + point;
}

// Loads the working copy, lets `edit` change its points (an index inside
// the list), marks it changed and commits it unless `noCommit`.
template <class Edit>
void editWorkingEnvelopePoint(BEngine& engine, int32_t address, int32_t zone, int32_t slot, int32_t point,
                              bool noCommit, Edit&& edit)
{
    engine.loadEnvelopeWorkingCopy(address, zone, slot);
    if (!workingCopyIs(engine, address, zone, slot) || point < 0 || point >= engine.zoneLevelEnv.pointCount())
        return;
    // The edit works on a separate list and goes back through setPoints, so a refused list is
    // neither marked as changed nor committed.
    std::vector<BZoneEnvPoint> points = envelopePointList(engine.zoneLevelEnv);
    edit(points, *envelopeSlotAt(engine, address, zone, slot).zone);
    if (!engine.zoneLevelEnv.setPoints(points.data(), int32_t(points.size())))
        return;
    // The mark stops the next load of the same slot from overwriting the edit. With `noCommit`, a
    // series of edits, such as the steps of a drag, can thus build on each other before one commit
    // installs them.
    engine.zoneLevelEnv.changed = true;
    if (!noCommit)
        engine.commitEnvelopeWorkingCopy(address);
}

} // namespace

// Finds the segment around `x` by a linear walk, then shapes the way between its two levels. A
// positive curve sags below the straight line whether the segment rises or falls, and a negative
// one arches above it. From 0 to 1 with curve 0.25 the bend is 4, and halfway the value is about
// 0.12 instead of 0.5.
float evaluateZoneEnvelopePoints(const BZoneEnvPoint* points, int32_t count, double x, float* cache) noexcept
{
    if (!points || count <= 0)
        return 0.0f;
    int32_t next = 0;
    // A point exactly at `x` counts as passed, so of several points at one position the last
    // decides. When the walk stops inside the list, the next point lies strictly beyond `x` and
    // the segment's length cannot be 0.
    while (next < count && !(double(points[next].position) > x))
        ++next;
    if (next == 0)
        return 0.0f;
    if (next == count)
        return points[count - 1].level;
    const BZoneEnvPoint& p = points[next - 1];
    const BZoneEnvPoint& q = points[next];
    const float magnitude = std::fabs(16.0f * p.curve);
    float e = 0.0f;
    // The exponential depends only on the size of the bend, so points evaluated along one segment
    // share it. envelopeExp gives no negative result, which leaves negative values free to mean
    // "nothing cached"; the caller must set that before the first call.
    if (cache && cache[0] == magnitude && cache[1] >= 0.0f) {
        e = cache[1];
    } else {
        e = envelopeExp(magnitude);
        if (cache) {
            cache[0] = magnitude;
            cache[1] = e;
        }
    }
    const float d = q.level - p.level;
    float b = 16.0f * p.curve;
    // Turning the sign on falling segments is what keeps the sag on the same side for both
    // directions.
    if (d < 0.0f)
        b = -b;
    // The offset is computed in double and narrowed last, since a float cannot hold each frame
    // number above 2^24.
    const float t = float((x - double(p.position)) / double(q.position - p.position));
    if (b > 0.01f)
        return p.level + d * (envelopeExp(t * b) - 1.0f) / (e - 1.0f);
    // Near a bend of 0 the exponential is close to 1 and e - 1 would make the division unstable,
    // so the segment is drawn straight.
    if (b >= -0.01f)
        return p.level + d * t;
    // The mirrored form for negative bends: at t = 0 the inner exponential equals `e` and the
    // result is the left level; at t = 1 it is 1 and the result is the right level, within the
    // precision of the fast exponential.
    return p.level + d * (1.0f - (envelopeExp((t - 1.0f) * b) - 1.0f) / (e - 1.0f));
}

// With points at 0 (level 0) and 1000 (level 1), start 200 and length 400, no point lies inside,
// so the result is 200 at level 0.2 and 600 at level 0.6. If each point lies before `start`,
// nothing is copied.
std::vector<BZoneEnvPoint> copyZoneEnvelopeRange(const BZoneEnvPoint* points, int32_t count, int32_t start,
                                                 int32_t length)
{
    std::vector<BZoneEnvPoint> out;
    if (length <= 0 || !points || count <= 0)
        return out;
    const int64_t end = int64_t(start) + length;
    bool started = false;
    for (int32_t i = 0; i < count; ++i) {
        const BZoneEnvPoint& p = points[i];
        if (p.position < start)
            continue;
        if (!started) {
            started = true;
            // The point made here has curve 0, so the piece up to the next point is straight even
            // when it was taken out of a bent segment.
            if (p.position > start)
                out.push_back({start, evaluateZoneEnvelopePoints(points, count, start, nullptr), 0.0f});
        }
        if (p.position >= end) {
            // The cast cannot overflow: `end` is no greater than the position of a point, which is
            // an int32_t itself.
            out.push_back({int32_t(end), evaluateZoneEnvelopePoints(points, count, double(end), nullptr), 0.0f});
            break;
        }
        out.push_back(p);
    }
    return out;
}

std::vector<BZoneEnvPoint> cutZoneEnvelopeRange(const BZoneEnvPoint* points, int32_t count, int32_t start,
                                                int32_t length)
{
    std::vector<BZoneEnvPoint> out;
    const int64_t end = int64_t(start) + length;
    // No points are added at the edges, so the neighbours left over are joined directly. Cutting
    // start 100, length 200 from points at 0, 100, 200 and 300 leaves 0 and 300. With a length of
    // 0 or less no point meets both conditions and the list stays whole.
    for (int32_t i = 0; points && i < count; ++i)
        if (i == 0 || points[i].position < start || points[i].position >= end)
            out.push_back(points[i]);
    return out;
}

std::vector<BZoneEnvPoint> pasteZoneEnvelopeRange(const BZoneEnvPoint* points, int32_t count,
                                                  std::vector<BZoneEnvPoint> pasted, int32_t at, int32_t frames)
{
    std::vector<BZoneEnvPoint> out;
    if (pasted.empty())
        return std::vector<BZoneEnvPoint>(points, points + std::max(count, 0));
    // The pasted points keep their spacing and move together. Points at 200 and 600 pasted at 1000
    // shift by 800 and end up at 1000 and 1400.
    const int64_t shift = int64_t(at) - pasted.front().position;
    for (BZoneEnvPoint& p : pasted)
        p.position = int32_t(std::clamp<int64_t>(p.position + shift, INT32_MIN, INT32_MAX));
    const int32_t first = pasted.front().position;
    const int32_t last = pasted.back().position;
    bool placed = false;
    for (int32_t i = 0; points && i < count; ++i) {
        const BZoneEnvPoint& p = points[i];
        if (p.position < first) {
            out.push_back(p);
            continue;
        }
        if (!placed) {
            out.insert(out.end(), pasted.begin(), pasted.end());
            placed = true;
        }
        // Old points from the first pasted position up to, but not including, the last are
        // dropped. One exactly at the last position stays and follows the pasted point there.
        if (p.position >= last)
            out.push_back(p);
    }
    // Reached without a placement when the old points all lie before the pasted ones, or there are
    // none; the pasted part then goes at the end.
    if (!placed)
        out.insert(out.end(), pasted.begin(), pasted.end());
    std::erase_if(out, [frames](const BZoneEnvPoint& p) { return p.position >= frames; });
    return out;
}

std::vector<BZoneEnvPoint> randomZoneEnvelopeLevels(const int32_t* sliceStarts, int32_t count, uint32_t& seed)
{
    std::vector<BZoneEnvPoint> out;
    // The last start only closes the slice before it, so n starts give n - 1 slices and two points
    // for each. A single start gives an empty list.
    for (int32_t i = 0; i + 1 < count; ++i) {
        seed = seed * 196314165u + 907633515u;
        // The low 23 bits become the mantissa of a float in [2, 4), and subtracting 3 moves that
        // to [-1, 1). A mantissa of 0 gives -1, and 0x400000 gives 3.0 and so 0.
        const uint32_t word = (seed & 0x7FFFFFu) | 0x40000000u;
        float r;
        __builtin_memcpy(&r, &word, sizeof r);
        r -= 3.0f;
        out.push_back({sliceStarts[i], r, 0.0f});
        // Two points of equal level hold it flat, and the gap before the next slice leaves room
        // for the ramp to its level. Starts 0 and 1000 give points at 0 and 968.
        out.push_back({sliceStarts[i + 1] - kPointGap, r, 0.0f});
    }
    return out;
}

// --- The working copy ---------------------------------------------------------

void BEngine::loadEnvelopeWorkingCopy(int32_t address, int32_t zone, int32_t slot)
{
    // Edits made without a commit stay until they are committed.
    if (workingCopyIs(*this, address, zone, slot) && zoneLevelEnv.changed)
        return;
    // An unchanged copy is taken from the slot again on each call, even when the key already
    // matches, so a read sees what the slot holds now.
    const EnvelopeSlot at = envelopeSlotAt(*this, address, zone, slot);
    if (!at.envelope || !zoneLevelEnv.assign(*at.envelope)) {
        // No room for the points: the copy is left empty, never holding the
        // points of the envelope it had before.
        zoneLevelEnv.reset();
        invalidateEnvelopeWorkingCopy();
        return;
    }
    zoneLevelEnv.changed = false;
    // Set only once the points are in, because a matching key is the callers' proof that the copy
    // belongs to this slot.
    zoneLevelEnvKey = {address, zone, slot};
}

// Drops the link to the slot together with uncommitted edits; the next load starts from the slot's
// points.
void BEngine::invalidateEnvelopeWorkingCopy() noexcept
{
    zoneLevelEnvKey = {};
    zoneLevelEnv.changed = false;
}

void BEngine::commitEnvelopeWorkingCopy(int32_t address)
{
    const ZoneEnvelopeCopyKey key = zoneLevelEnvKey;
    // The caller's address must be the one that was loaded, otherwise the copy would go into a
    // slot the caller did not mean.
    if (key.address < 0 || key.zone < 0 || key.slot < 0 || key.address != address)
        return;
    const EnvelopeSlot at = envelopeSlotAt(*this, key.address, key.zone, key.slot);
    if (!at.envelope)
        return;
    BZoneLevelEnv* installed = at.envelope;
    BZoneLevelEnv* working = &zoneLevelEnv;
    // Between two audio blocks, or at once while the engine or the slot is
    // locked: the renderer never sees half an envelope.
    jobQueue().runSync([installed, working]() noexcept { exchangeZoneLevelEnvs(*installed, *working); });
    // The swap left the slot's former points in the working copy, so it is filled again from what
    // was just installed. If that fails, the key must go, or reads would return the former points.
    if (!zoneLevelEnv.assign(*at.envelope))
        invalidateEnvelopeWorkingCopy();
    zoneLevelEnv.changed = false;
}

// --- Reads --------------------------------------------------------------------

float BEngine::evaluateZoneEnvelope(int32_t address, int32_t zone, int32_t slot, double position, float* cache)
{
    loadEnvelopeWorkingCopy(address, zone, slot);
    if (!workingCopyIs(*this, address, zone, slot))
        return 0.0f;
    return evaluateZoneEnvelopePoints(zoneLevelEnv.pointData(), zoneLevelEnv.pointCount(), position, cache);
}

float BEngine::zoneEnvelopePointCurve(int32_t address, int32_t zone, int32_t slot, int32_t point)
{
    const BZoneEnvPoint* p = workingEnvelopePoint(*this, address, zone, slot, point);
    return p ? p->curve : 0.0f;
}

// The result is 0 for a missing point as well as for a real one at frame 0, so callers need the
// point count to tell them apart.
int32_t BEngine::zoneEnvelopePointPosition(int32_t address, int32_t zone, int32_t slot, int32_t point)
{
    const BZoneEnvPoint* p = workingEnvelopePoint(*this, address, zone, slot, point);
    return p ? p->position : 0;
}

float BEngine::zoneEnvelopePointValue(int32_t address, int32_t zone, int32_t slot, int32_t point)
{
    const BZoneEnvPoint* p = workingEnvelopePoint(*this, address, zone, slot, point);
    return p ? p->level : 0.0f;
}

// --- Edits of the working copy ---------------------------------------------------

void BEngine::setZoneEnvelopePointCurve(int32_t address, int32_t zone, int32_t slot, int32_t point, float curve,
                                        bool noCommit)
{
    editWorkingEnvelopePoint(*this, address, zone, slot, point, noCommit,
                          [point, curve](std::vector<BZoneEnvPoint>& points, BZone&) { points[size_t(point)].curve = curve; });
}

void BEngine::setZoneEnvelopePointValue(int32_t address, int32_t zone, int32_t slot, int32_t point, float value,
                                        bool noCommit)
{
    editWorkingEnvelopePoint(*this, address, zone, slot, point, noCommit,
                          [point, value](std::vector<BZoneEnvPoint>& points, BZone&) { points[size_t(point)].level = value; });
}

void BEngine::moveZoneEnvelopePoint(int32_t address, int32_t zone, int32_t slot, int32_t point, int32_t position,
                                    bool moveFollowing, bool snap, bool noCommit)
{
    editWorkingEnvelopePoint(*this, address, zone, slot, point, noCommit,
                          [=](std::vector<BZoneEnvPoint>& points, BZone& z) {
                              // Snapping comes first and the neighbour limits after it, so the
                              // minimum gap wins over the grid. Between neighbours at 1000 and
                              // 2000 the point stays within 1032 and 1968.
                              int32_t to = snap ? snapToSliceStart(z, position) : position;
                              const size_t i = size_t(point);
                              if (i > 0)
                                  to = std::max(to, points[i - 1].position + kPointGap);
                              // The following point sets a limit only when it stays in place;
                              // otherwise it moves along and keeps its distance.
                              if (!moveFollowing && i + 1 < points.size())
                                  to = std::min(to, points[i + 1].position - kPointGap);
                              // Taken before the position is overwritten, since the later points
                              // need the distance actually moved after the limits. Moving 1000 to
                              // 1200 carries a following 1500 to 1700.
                              const int32_t shift = to - points[i].position;
                              points[i].position = to;
                              if (moveFollowing)
                                  for (size_t j = i + 1; j < points.size(); ++j)
                                      points[j].position += shift;
                          });
}

// --- Whole-list operations ------------------------------------------------------

int32_t BEngine::insertZoneEnvelopePoint(int32_t address, int32_t zone, int32_t slot, int32_t position, float value,
                                         bool snap)
{
    const EnvelopeSlot at = envelopeSlotAt(*this, address, zone, slot);
    if (!at.envelope || position < 0)
        return 0;
    const int32_t where = snap ? snapToSliceStart(*at.zone, position) : position;
    std::vector<BZoneEnvPoint> points = envelopePointList(*at.envelope);
    // The new point goes before the first one at or after its position, which keeps the list in
    // order. At an equal position it comes before the old point.
    const auto before = std::find_if(points.begin(), points.end(),
                                     [where](const BZoneEnvPoint& p) { return p.position >= where; });
    points.insert(before, BZoneEnvPoint{where, value, 0.0f});
    replaceEnvelopePoints(*this, *at.envelope, points);
    invalidateEnvelopeWorkingCopy();
    // The result is 0 whether or not a point was added, so it says nothing about success.
    return 0;
}

int32_t BEngine::deleteZoneEnvelopePoint(int32_t address, int32_t zone, int32_t slot, int32_t point)
{
    const EnvelopeSlot at = envelopeSlotAt(*this, address, zone, slot);
    // Point 0 cannot be deleted, the same rule the cut follows: an envelope keeps its first point.
    if (!at.envelope || point <= 0 || point >= at.envelope->pointCount())
        return 0;
    std::vector<BZoneEnvPoint> points = envelopePointList(*at.envelope);
    points.erase(points.begin() + point);
    replaceEnvelopePoints(*this, *at.envelope, points);
    invalidateEnvelopeWorkingCopy();
    return 0;
}

int32_t BEngine::randomZoneEnvelopeFromSlices(int32_t address, int32_t zone, int32_t slot)
{
    const EnvelopeSlot at = envelopeSlotAt(*this, address, zone, slot);
    if (!at.envelope || at.envelope->extModIdx < 0)
        return -1;
    const std::vector<int32_t> starts = envelopeSliceStarts(*at.zone);
    if (starts.empty())
        return -1;
    // The seed is the clock in milliseconds cut to 32 bits, so two calls within one millisecond
    // give the same levels.
    uint32_t seed = uint32_t(currentClock().nowMicros() / 1000);
    replaceEnvelopePoints(*this, *at.envelope, randomZoneEnvelopeLevels(starts.data(), int32_t(starts.size()), seed));
    invalidateEnvelopeWorkingCopy();
    return 0;
}

namespace {

void appendEnvelopeWord(std::vector<uint8_t>& out, uint32_t word)
{
    // The lowest byte goes first whatever the host's byte order: 0x12345678 is written as 78 56 34
    // 12. readEnvelopeWord reverses this.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(word >> shift));
}

uint32_t readEnvelopeWord(const uint8_t* at) noexcept
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

class EngineClipboardEnvelopePoints final : public BZoneEnvelopeClipboard {
public:
    bool putZoneEnvelopePoints(const std::vector<BZoneEnvPoint>& points) override
    {
        std::vector<uint8_t> bytes;
        bytes.reserve(points.size() * 12);
        for (const BZoneEnvPoint& point : points) {
            uint32_t level;
            uint32_t curve;
            // The floats travel as their raw bits, so a copied level or curve comes back exactly.
            std::memcpy(&level, &point.level, 4);
            std::memcpy(&curve, &point.curve, 4);
            appendEnvelopeWord(bytes, uint32_t(point.position));
            appendEnvelopeWord(bytes, level);
            appendEnvelopeWord(bytes, curve);
        }
        return engineClipboard().put(BEngineClipboard::kZoneEnvelopesEntry, bytes);
    }
    bool getZoneEnvelopePoints(std::vector<BZoneEnvPoint>& points) override
    {
        points.clear();
        std::vector<uint8_t> bytes;
        if (!engineClipboard().get(BEngineClipboard::kZoneEnvelopesEntry, bytes))
            return false;
        // Another program may have put the entry: whole points only; a list
        // an envelope cannot hold as it stands is refused whole.
        const std::size_t count = bytes.size() / 12;
        // Checked before memory is reserved, so an oversized entry costs no further allocation.
        // Bytes after the last whole point are ignored: 30 bytes give two points.
        if (count > std::size_t(BZoneLevelEnv::kMaxPoints))
            return false;
        points.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t* at = bytes.data() + i * 12;
            BZoneEnvPoint point;
            point.position = int32_t(readEnvelopeWord(at));
            const uint32_t level = readEnvelopeWord(at + 4);
            const uint32_t curve = readEnvelopeWord(at + 8);
            std::memcpy(&point.level, &level, 4);
            std::memcpy(&point.curve, &curve, 4);
            points.push_back(point);
        }
        if (!BZoneLevelEnv::acceptsPointList(points.data(), int64_t(points.size()))) {
            points.clear();
            return false;
        }
        // An entry shorter than one point counts as none, which keeps the promise that true means
        // a list with points.
        return !points.empty();
    }
};

BZoneEnvelopeClipboard* envelopeClipboardOf(BZoneEnvelopeClipboard* own) noexcept
{
    return own ? own : &engineZoneEnvelopeClipboard();
}

} // namespace

BZoneEnvelopeClipboard& engineZoneEnvelopeClipboard() noexcept
{
    // Made on first use and shared by the engines that have no clipboard of their own. It keeps no
    // points itself; they live in the engine clipboard.
    static EngineClipboardEnvelopePoints clipboard;
    return clipboard;
}

void BEngine::copyZoneEnvelopeSelection(int32_t address, int32_t zone, int32_t slot)
{
    const EnvelopeSlot at = envelopeSlotAt(*this, address, zone, slot);
    if (!at.envelope || at.envelope->extModIdx < 0)
        return;
    const std::vector<BZoneEnvPoint> copied
        = copyZoneEnvelopeRange(at.envelope->pointData(), at.envelope->pointCount(), at.zone->editorState.selectionStart,
                                at.zone->editorState.selectionLength);
    // A selection that yields nothing leaves the clipboard's former content in place.
    if (!copied.empty())
        envelopeClipboardOf(zoneEnvelopeClipboard)->putZoneEnvelopePoints(copied);
}

bool BEngine::cutZoneEnvelopeSelection(int32_t address, int32_t zone, int32_t slot)
{
    const EnvelopeSlot at = envelopeSlotAt(*this, address, zone, slot);
    if (!at.envelope || at.envelope->extModIdx < 0 || at.envelope->pointCount() <= 0
        || at.zone->editorState.selectionLength <= 0)
        return false;
    // The copy reads the selection from the slot, so it has to run before the points are removed.
    copyZoneEnvelopeSelection(address, zone, slot);
    // False also when the selection held no point but the first: that one stays, the list is
    // unchanged and nothing counts as edited.
    return replaceChangedEnvelopePoints(*this, *at.envelope,
                                        cutZoneEnvelopeRange(at.envelope->pointData(), at.envelope->pointCount(),
                                                             at.zone->editorState.selectionStart,
                                                             at.zone->editorState.selectionLength));
}

bool BEngine::pasteZoneEnvelope(int32_t address, int32_t zone, int32_t slot)
{
    const EnvelopeSlot at = envelopeSlotAt(*this, address, zone, slot);
    if (!at.envelope)
        return false;
    const BZoneEditorState& editor = at.zone->editorState;
    // A selection gives only the place to paste at, not a length; the pasted points keep their own
    // extent. Without a selection they begin at the edit cursor.
    const int32_t position = editor.selectionLength >= 1 ? editor.selectionStart : editor.editCursor;
    std::vector<BZoneEnvPoint> pasted;
    if (!envelopeClipboardOf(zoneEnvelopeClipboard)->getZoneEnvelopePoints(pasted) || pasted.empty()
        || at.envelope->extModIdx < 0)
        return false;
    const int32_t frames = at.zone->sample ? at.zone->sample->playback.frameCount : 0;
    return replaceChangedEnvelopePoints(*this, *at.envelope,
                                        pasteZoneEnvelopeRange(at.envelope->pointData(), at.envelope->pointCount(),
                                                               std::move(pasted), position, frames));
}
