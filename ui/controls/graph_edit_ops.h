#pragma once
// GraphEditOps: the engine operations the curve editor, the zone envelope
// editor and its loop bar edit through. The program installs the engine's
// own (engineGraphEditOps, at registerProgramControls); a control uses the
// one it was given (setEditOps) or else the installed one, and edits
// nothing while there is none.
//
// Curves: the shaping curve of target `target` of modulator `modulator`
// (0 .. 15 the group's internal modulators, 16 and above its external
// sources) of group `group` of the instrument at `address`.
//
// Zone envelopes: envelope slot `slot` of zone `zone`; point reads and
// point edits go through the engine's edit copy, which `commit` writes back
// (a drag commits once, at its end). Times are sample frames, levels and
// curvatures −1 .. 1.
//
// Threads: GUI thread.

#include <cstdint>

class BEngine;
class BModCurve;

struct ZoneEnvelopeRef {
    int32_t address = -1;
    int32_t zone = -1;
    int32_t slot = -1;
};

class GraphEditOps {
public:
    virtual ~GraphEditOps() = default;

    // --- Curves of modulation targets -------------------------------------------------------
    // The target's active curve, or null (no such target, or its table
    // shapes it). Valid until the next edit.
    virtual const BModCurve* targetCurve(BEngine& engine, int32_t address, int32_t group, int32_t modulator,
                                         int32_t target) = 0;
    // Inserts (x, y) with curvature 0 before the first point of larger x:
    // its index, or −1 (32 points, x at or beyond the last point, no curve).
    virtual int32_t addCurvePoint(BEngine& engine, int32_t address, int32_t group, int32_t modulator, int32_t target,
                                  float x, float y) = 0;
    virtual int32_t removeCurvePoint(BEngine& engine, int32_t address, int32_t group, int32_t modulator,
                                     int32_t target, int32_t point) = 0;
    // Field 0 x, 1 y, 2 the curvature of the segment starting at the point.
    virtual int32_t setCurvePoint(BEngine& engine, int32_t address, int32_t group, int32_t modulator, int32_t target,
                                  int32_t point, int32_t field, float value) = 0;
    // Marks the target's curve as edited (its parameter 544 written with 0).
    virtual void markCurveEdited(BEngine& engine, int32_t address, int32_t group, int32_t modulator,
                                 int32_t target) = 0;

    // --- Zone envelopes -----------------------------------------------------------------------
    // The instrument's current zone and the envelope slot it shows; false
    // (and `out` with −1s) when there is none of either.
    virtual bool currentZoneEnvelope(BEngine& engine, int32_t address, ZoneEnvelopeRef& out) = 0;
    virtual int32_t zoneEnvelopePointCount(BEngine& engine, const ZoneEnvelopeRef& envelope) = 0;
    virtual int32_t zoneEnvelopePointTime(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t point) = 0;
    virtual float zoneEnvelopePointLevel(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t point) = 0;
    virtual float zoneEnvelopeSegmentCurvature(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t point) = 0;
    // The level at `time`; `cache` as evaluateZoneEnvelopePoints takes it.
    virtual float evaluateZoneEnvelope(BEngine& engine, const ZoneEnvelopeRef& envelope, double time,
                                       float* cache) = 0;
    // The three edits of a drag, into the edit copy without committing.
    virtual void setZoneEnvelopePointLevel(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t point,
                                           float level) = 0;
    // With `moveFollowing` the later points move by as much; with `snap`
    // and a slice grid the time goes to the nearest slice.
    virtual void setZoneEnvelopePointTime(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t point,
                                          int32_t time, bool moveFollowing, bool snap) = 0;
    virtual void setZoneEnvelopeSegmentCurvature(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t point,
                                                 float curvature) = 0;
    virtual void addZoneEnvelopePoint(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t time, float level,
                                      bool snap) = 0;
    // Refused for the first point and for an envelope of one point.
    virtual void removeZoneEnvelopePoint(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t point) = 0;
    // The marked point, −1 none; setting the last point (or beyond) clears it.
    virtual int32_t zoneEnvelopeMarkedPoint(BEngine& engine, const ZoneEnvelopeRef& envelope) = 0;
    virtual void setZoneEnvelopeMarkedPoint(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t point) = 0;
    // Sets the level over the slice at `time`; only a zone with a slice
    // grid changes.
    virtual void drawZoneEnvelope(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t time, float level) = 0;
    // Writes the edit copy back to the zone.
    virtual void commitZoneEnvelope(BEngine& engine, int32_t address) = 0;
    // The loop region; answers whether it is on.
    virtual bool zoneEnvelopeLoop(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t& start,
                                  int32_t& length) = 0;
    // With `snap` and a slice grid both ends go to slices, 32 frames apart
    // at least.
    virtual void setZoneEnvelopeLoop(BEngine& engine, const ZoneEnvelopeRef& envelope, int32_t start,
                                     int32_t length, bool snap) = 0;
    // The frames of the zone's sample, 0 without one.
    virtual int32_t zoneSampleLength(BEngine& engine, const ZoneEnvelopeRef& envelope) = 0;
};

// The engine's operations. A finished edit (a curve drag let go, a curve
// or envelope point added, removed or marked, an envelope committed) is
// also one undo step of the instrument.
GraphEditOps& engineGraphEditOps() noexcept;

// The operations controls without their own use (null: none).
void installGraphEditOps(GraphEditOps* ops) noexcept;
GraphEditOps* installedGraphEditOps() noexcept;
// A control's own operations, or else the installed ones.
inline GraphEditOps* graphEditOpsOr(GraphEditOps* own) noexcept { return own ? own : installedGraphEditOps(); }
