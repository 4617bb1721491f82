/*
 * Turns the graph editors' calls into engine calls on an instrument address and decides which of
 * them also record an undo step. Reads and drag edits pass through without recording one here; a
 * drag's end comes in as markCurveEdited for a curve or commitZoneEnvelope for an envelope. Single
 * edits record a step only when something changed: curve points go by the returned index, envelope
 * points by a count or marked point read before and after the call. The operations object has no
 * state, and the installed pointer is a separate variable that starts null.
 */
#include "ui/controls/graph_edit_ops.h"

#include "engine/edit/undo_history.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/model/zone_envelope_slice_level.h"
#include "engine/modulation/shaping_curve.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/par_mod_base.h"

#include <algorithm>

namespace {

// Tag 544: a write marks the target's shaping as edited.
constexpr BParTag kCurveEditedTag = 544;

// A finished edit of a curve or of a zone envelope (a drag let go, a point
// added, removed or marked) is one undo step, as a released knob is: the
// editors report nothing else, and without its own step an undo would take
// the edit back with the one before it and no redo would bring it back.
void recordCurveEdit(BEngine& engine, int32_t address, int32_t group, int32_t modulator)
{
    engine.instrumentChanged(address, UndoStepKind::kUnspecified, group, modulator);
}
void recordEnvelopeEdit(BEngine& engine, int32_t address, int32_t zone, int32_t slot)
{
    // Zone and slot take the two places where a curve edit passes group and modulator, so the step
    // kind has to match the pair.
    engine.instrumentChanged(address, UndoStepKind::kZonesModified, zone, slot);
}

// Looks the zone up from its indices on each call, so no zone pointer is held between edits. The
// result can be null and callers test it.
BZone* zoneOf(BEngine& engine, const ZoneEnvelopeRef& envelope)
{
    BProgram* program = engine.rack().program(envelope.address);
    return program ? program->zone(envelope.zone) : nullptr;
}

// Has no data members, so one shared instance serves any number of controls; each call names its
// engine and address.
class EngineGraphEditOps final : public GraphEditOps {
public:
    // Resolves address, group, modulator and target in that order and answers null at the first
    // one that is absent or out of range.
    const BModCurve* targetCurve(BEngine& engine, int32_t address, int32_t group, int32_t modulator,
                                 int32_t target) override
    {
        BProgram* program = engine.rack().program(address);
        const BGroup* g = program ? program->group(group) : nullptr;
        if (!g || modulator < 0 || modulator >= BGroup::kModulators)
            return nullptr;
        const BParModBase* block = modulatorInUse(g->internalModulators, g->externalModulators, modulator);
        // The block's own count is capped at kMaxTargets, so the index stays below that limit
        // whatever count the block holds. With a smaller count of 3, targets 0 to 2 pass and 3
        // gives null.
        if (!block || target < 0 || target >= std::min(block->targetCount, BParModBase::kMaxTargets))
            return nullptr;
        const BModTarget& row = block->targets[target];
        return row.curveActive() ? shapingCurve(row) : nullptr;
    }
    int32_t addCurvePoint(BEngine& engine, int32_t address, int32_t group, int32_t modulator, int32_t target,
                          float x, float y) override
    {
        const int32_t index = engine.insertCurvePoint(address, group, modulator, target, x, y);
        // Index 0 is a successful insert, hence >= 0; a refusal (−1) leaves the undo history
        // alone.
        if (index >= 0)
            recordCurveEdit(engine, address, group, modulator);
        return index;
    }
    int32_t removeCurvePoint(BEngine& engine, int32_t address, int32_t group, int32_t modulator, int32_t target,
                             int32_t point) override
    {
        const int32_t result = engine.removeCurvePoint(address, group, modulator, target, point);
        if (result >= 0)
            recordCurveEdit(engine, address, group, modulator);
        return result;
    }
    int32_t setCurvePoint(BEngine& engine, int32_t address, int32_t group, int32_t modulator, int32_t target,
                          int32_t point, int32_t field, float value) override
    {
        // Records no undo step: changes made through here become one when markCurveEdited follows.
        return engine.setCurvePoint(address, group, modulator, target, point, field, value);
    }
    void markCurveEdited(BEngine& engine, int32_t address, int32_t group, int32_t modulator, int32_t target) override
    {
        const int32_t zero = 0;
        // The call takes modulator before group, the reverse of this method's own parameter order;
        // swapping them would compile and address another target.
        SetEngineParameter(engine, address, kCurveEditedTag, BParValueRequest::kPhysical, &zero, modulator, group,
                           target, true, false, true);
        // Comes after the write, so the step is recorded with the mark already made.
        recordCurveEdit(engine, address, group, modulator);
    }

    bool currentZoneEnvelope(BEngine& engine, int32_t address, ZoneEnvelopeRef& out) override
    {
        out = ZoneEnvelopeRef{};
        BProgram* program = engine.rack().program(address);
        // Without a program the index stays −1 and the zone null, so the single test below covers
        // a missing program and a missing zone.
        const int32_t zoneIndex = program ? program->editor.masterZoneIdx : -1;
        const BZone* zone = program ? program->zone(zoneIndex) : nullptr;
        if (!zone)
            return false;
        const int32_t slot = zone->editorState.zleIdxDisplayed;
        // The slot is stored editor state, so it is checked before it is handed out; `out` is
        // filled only once all three parts are known to be good.
        if (slot < 0 || slot >= BZone::kZoneEnvelopes)
            return false;
        out = {address, zoneIndex, slot};
        return true;
    }
    int32_t zoneEnvelopePointCount(BEngine& engine, const ZoneEnvelopeRef& e) override
    {
        return engine.zoneEnvelopePointCount(e.address, e.zone, e.slot);
    }
    // The engine says position, value and curve where this interface says time, level and
    // curvature; only the names change on the way through.
    int32_t zoneEnvelopePointTime(BEngine& engine, const ZoneEnvelopeRef& e, int32_t point) override
    {
        return engine.zoneEnvelopePointPosition(e.address, e.zone, e.slot, point);
    }
    float zoneEnvelopePointLevel(BEngine& engine, const ZoneEnvelopeRef& e, int32_t point) override
    {
        return engine.zoneEnvelopePointValue(e.address, e.zone, e.slot, point);
    }
    float zoneEnvelopeSegmentCurvature(BEngine& engine, const ZoneEnvelopeRef& e, int32_t point) override
    {
        return engine.zoneEnvelopePointCurve(e.address, e.zone, e.slot, point);
    }
    float evaluateZoneEnvelope(BEngine& engine, const ZoneEnvelopeRef& e, double time, float* cache) override
    {
        return engine.evaluateZoneEnvelope(e.address, e.zone, e.slot, time, cache);
    }
    // The three drag setters record no step. A drag of 40 moves makes 40 calls here and one
    // commitZoneEnvelope, which records the one step.
    void setZoneEnvelopePointLevel(BEngine& engine, const ZoneEnvelopeRef& e, int32_t point, float level) override
    {
        engine.setZoneEnvelopePointValue(e.address, e.zone, e.slot, point, level, true);
    }
    void setZoneEnvelopePointTime(BEngine& engine, const ZoneEnvelopeRef& e, int32_t point, int32_t time,
                                  bool moveFollowing, bool snap) override
    {
        engine.moveZoneEnvelopePoint(e.address, e.zone, e.slot, point, time, moveFollowing, snap, true);
    }
    void setZoneEnvelopeSegmentCurvature(BEngine& engine, const ZoneEnvelopeRef& e, int32_t point,
                                         float curvature) override
    {
        engine.setZoneEnvelopePointCurve(e.address, e.zone, e.slot, point, curvature, true);
    }
    void addZoneEnvelopePoint(BEngine& engine, const ZoneEnvelopeRef& e, int32_t time, float level,
                              bool snap) override
    {
        // The point count before and after tells whether the insert took place: 4 then 5 records a
        // step, 4 and still 4 records none.
        const int32_t count = zoneEnvelopePointCount(engine, e);
        engine.insertZoneEnvelopePoint(e.address, e.zone, e.slot, time, level, snap);
        if (zoneEnvelopePointCount(engine, e) != count)
            recordEnvelopeEdit(engine, e.address, e.zone, e.slot);
    }
    void removeZoneEnvelopePoint(BEngine& engine, const ZoneEnvelopeRef& e, int32_t point) override
    {
        // A refused removal leaves the count as it was and so adds no empty undo step.
        const int32_t count = zoneEnvelopePointCount(engine, e);
        engine.deleteZoneEnvelopePoint(e.address, e.zone, e.slot, point);
        if (zoneEnvelopePointCount(engine, e) != count)
            recordEnvelopeEdit(engine, e.address, e.zone, e.slot);
    }
    int32_t zoneEnvelopeMarkedPoint(BEngine& engine, const ZoneEnvelopeRef& e) override
    {
        return engine.zoneEnvelopeMarkedPoint(e.address, e.zone, e.slot);
    }
    void setZoneEnvelopeMarkedPoint(BEngine& engine, const ZoneEnvelopeRef& e, int32_t point) override
    {
        // Compares the stored mark, not `point`, because the engine may store something else.
        // Setting the last point clears the mark, so doing that with none marked goes from −1 to
        // −1 and records nothing.
        const int32_t marked = zoneEnvelopeMarkedPoint(engine, e);
        engine.setZoneEnvelopeMarkedPoint(e.address, e.zone, e.slot, point);
        if (zoneEnvelopeMarkedPoint(engine, e) != marked)
            recordEnvelopeEdit(engine, e.address, e.zone, e.slot);
    }
    void drawZoneEnvelope(BEngine& engine, const ZoneEnvelopeRef& e, int32_t time, float level) override
    {
        // Drawing levels works on the slices of a zone's grid only.
        const BZone* zone = zoneOf(engine, e);
        if (zone && zone->gridMode != 0)
            setZoneEnvelopeSliceLevel(engine, e.address, e.zone, e.slot, time, level);
    }
    void commitZoneEnvelope(BEngine& engine, int32_t address) override
    {
        // Copied before the commit, so the test and the step below use the zone and slot that were
        // being edited even if the commit changes the key.
        const BEngine::ZoneEnvelopeCopyKey edited = engine.zoneLevelEnvKey;
        engine.commitEnvelopeWorkingCopy(address);
        // The commit runs in any case; the step needs a key that names this address. Committing
        // address 2 while the key holds address 5 records nothing.
        if (edited.address == address && edited.zone >= 0 && edited.slot >= 0)
            recordEnvelopeEdit(engine, address, edited.zone, edited.slot);
    }
    bool zoneEnvelopeLoop(BEngine& engine, const ZoneEnvelopeRef& e, int32_t& start, int32_t& length) override
    {
        // The region is asked for whether or not the loop is on; the return value alone tells the
        // caller if it applies.
        engine.zoneEnvelopeLoop(e.address, e.zone, e.slot, start, length);
        return engine.zoneEnvelopeLoopActive(e.address, e.zone, e.slot);
    }
    void setZoneEnvelopeLoop(BEngine& engine, const ZoneEnvelopeRef& e, int32_t start, int32_t length,
                             bool snap) override
    {
        engine.setZoneEnvelopeLoop(e.address, e.zone, e.slot, start, length, snap);
    }
    int32_t zoneSampleLength(BEngine& engine, const ZoneEnvelopeRef& e) override
    {
        const BZone* zone = zoneOf(engine, e);
        // A missing zone and a zone without a sample both give 0, so a caller must not divide by
        // the length untested.
        return zone && zone->sample ? zone->sample->playback.frameCount : 0;
    }
};

// Not owned: installing another object deletes nothing, so the installed one must live as long as
// controls may use it.
GraphEditOps* gInstalledGraphEditOps = nullptr;

} // namespace

GraphEditOps& engineGraphEditOps() noexcept
{
    // Built on the first call and kept until the program exits, so its address can be installed or
    // stored by controls.
    static EngineGraphEditOps ops;
    return ops;
}

void installGraphEditOps(GraphEditOps* ops) noexcept { gInstalledGraphEditOps = ops; }
GraphEditOps* installedGraphEditOps() noexcept { return gInstalledGraphEditOps; }
