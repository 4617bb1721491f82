// The parameter getter's group path: the group's own parameters, its source
// mode, start criteria and dynamics, its insert-effect slots, its internal
// modulators and external sources with their target rows.
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/engine_parameter_read.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <atomic>

namespace parread {
namespace {

// The objects a group-path read may reach; null where absent.
struct GroupPlace {
    BGroup& group;
    BParFX* slot;             // insert slot `column`, when it holds an effect
    BParInternalMod* modulator; // internal modulator `column`, when in use
    BParExternalMod* source;  // the external source of the read, when in use
    BParModBase* rowOwner;    // the modulator or source whose target rows tags 352 and 536.. read
};

// The group entry uses this to choose the row owner and readTargetRowTag uses it to claim the tag,
// so both must go by the same set of tags.
bool isRowTag(BParTag tag) noexcept { return tag == 352 || (tag >= 536 && tag <= 545); }

// A guarded described value: the empty answer when the guard fails, true for
// an existence query, else the conversion.
BParValue guarded(const Read& r, bool guard, float value, const BNoteValue* note = nullptr) noexcept
{
    // The guard comes before the existence query, so a value that does not apply in the current
    // mode answers false there. The caller has already read `value` by this time: a guard picks
    // the answer but cannot protect an index or a pointer used in the argument.
    if (!guard)
        return emptyAnswer(r.kind());
    if (r.wantsExistence())
        return BParValue::ofBool(true);
    return r.request.answer(value, note);
}

// Raw values of rows marked "exists": true for an existence query once the
// object and the guard hold.
BParValue existing(const Read& r, BParValue value) noexcept
{
    return r.wantsExistence() ? BParValue::ofBool(true) : value;
}

// Raw flags go out as the integers 0 and 1, not as booleans. Unless the caller wraps the result in
// existing(), an existence query receives that integer too.
BParValue byteValue(bool b) noexcept { return BParValue::ofInt(b ? 1 : 0); }

// Like the other readers here, returns false and leaves `out` untouched for a tag it does not own,
// so that the caller can try the next reader. True means `out` is final, even when it holds an
// empty answer.
bool readSourceModeTag(const Read& r, const BParSrcMode& mode, BParValue& out) noexcept
{
    const int32_t m = mode.type;
    const bool toneOrTime = m == 1 || m == 2;
    switch (r.tag()) {
    case 2: out = guarded(r, toneOrTime, mode.smooth); return true;
    case 3: out = guarded(r, toneOrTime, mode.formantShift); return true;
    case 4: {
        // Works on a copy, so the floor below changes the printed text alone: a stored 0.004 is
        // shown as 0.01, while a numeric read still converts 0.004.
        float speed = mode.speed;
        // The last time-stretch mode shows its lowest speed for anything below it.
        if (r.wantsText() && m == BParSrcMode::kTimeMachine3 && speed < 0.01f)
            speed = 0.01f;
        // Speed applies to modes 1, 2 and 4 to 8. Modes 0 and 3 give the empty answer. The note
        // value goes along so that the conversion can take it into account.
        out = guarded(r, toneOrTime || (m >= 4 && m <= 8), speed, &mode.noteValue_speed);
        return true;
    }
    case 5: out = guarded(r, toneOrTime, mode.grainLength); return true;
    case 6: out = guarded(r, m == 4, mode.sliceAttack); return true;
    case 7: out = guarded(r, m == 4, mode.sliceRelease); return true;
    case 8: out = guarded(r, m == 5, float(mode.transientSize)); return true;
    case 9: out = guarded(r, m == 8, mode.furtherValue); return true;
    case 10: out = guarded(r, m == 8, mode.mode8ValueA); return true;
    // From here on the tags are raw and unguarded: they answer in every mode and ignore the kind
    // of the request, so even a text or existence query gets an integer.
    case 403: out = BParValue::ofInt(m); return true;
    case 404: out = byteValue(mode.hiQuality); return true;
    case 405: out = byteValue(mode.dcFilter); return true;
    case 406: out = byteValue(mode.legato); return true;
    // A zone-locked speed reports the fixed index 22 in place of the stored note value, which
    // stays unchanged in the mode.
    case 407: out = BParValue::ofInt(mode.zoneLockedSpeed ? 22 : mode.noteValue_speed.noteIndex()); return true;
    // Inverted on purpose of the tag: it answers 1 when slice auto-play is off.
    case 408: out = byteValue(!mode.sliceAutoPlay); return true;
    case 409: out = BParValue::ofInt(mode.analysisGrainSize); return true;
    case 410: out = byteValue(mode.transientCopy); return true;
    case 411: out = BParValue::ofInt(mode.sp1200Filter); return true;
    // Tags 412 and 413 unpack two bytes of one field. With flags 0x0305, tag 412 gives 5 and tag
    // 413 gives 3; bits above the lower sixteen are not reported.
    case 412: out = BParValue::ofInt(mode.mode8Flags & 0xFF); return true;
    case 413: out = BParValue::ofInt((mode.mode8Flags >> 8) & 0xFF); return true;
    default: return false;
    }
}

bool readGroupFieldTag(const Read& r, BGroup& group, BParValue& out) noexcept
{
    switch (r.tag()) {
    case 294: out = r.request.answer(group.volume, nullptr); return true;
    case 295: out = r.request.answer(group.pan, nullptr); return true;
    // The group stores its tune as a frequency ratio, while the request converts octaves, so the
    // ratio goes through the logarithm first.
    case 296: out = r.request.answer(BEngine::groupTuneOctaves(&group), nullptr); return true;
    case 298: out = BParValue::ofFloat(group.dynamics.value(r.column)); return true;
    case 366: out = byteValue(group.reverse); return true;
    case 367: out = BParValue::ofInt(group.outputTarget); return true;
    case 368: out = BParValue::ofInt(group.midiChannel); return true;
    case 373: out = BParValue::ofInt(group.voiceGroup); return true;
    case 374: out = byteValue(group.keyTracking); return true;
    case 375: out = byteValue(group.releaseTrigger); return true;
    case 376: out = BParValue::ofInt(group.rlsTrigCounter); return true;
    case 377: out = byteValue(group.releaseTriggerNoteMonophonic); return true;
    case 382: out = BParValue::ofInt(group.fxIdxAmpSplitPoint); return true;
    case 383: out = BParValue::ofInt(group.interpQuality); return true;
    case 384: out = byteValue(group.invertPhase); return true;
    case 385: out = byteValue(group.swapChannels); return true;
    default: return false;
    }
}

bool readStartCriterionTag(const Read& r, const BGroup& group, BParValue& out) noexcept
{
    const BParTag tag = r.tag();
    // The tag is tested before the column, since other tags use the column for other things and
    // must pass through to later readers whatever its value.
    if (tag < 416 || tag > 426)
        return false;
    // A column outside the criteria still claims the tag: the read ends with an empty answer and
    // the array is never indexed.
    if (r.column < 0 || r.column >= BGroup::kStartCriteria) {
        out = emptyAnswer(r.kind());
        return true;
    }
    const BParStartCriteria& c = group.startCriteria[r.column];
    switch (tag) {
    case 416: out = BParValue::ofInt(c.mode); break;
    case 417: out = BParValue::ofInt(c.key_min); break;
    case 418: out = BParValue::ofInt(c.key_max); break;
    case 419: out = BParValue::ofInt(c.controller); break;
    case 420: out = BParValue::ofInt(c.cc_min); break;
    case 421: out = BParValue::ofInt(c.cc_max); break;
    // The cycle class counts only for a round-robin criterion. In any other mode the stored number
    // is withheld and an existence query gets false.
    case 422:
        out = c.mode == BParStartCriteria::kCycleRoundRobin ? existing(r, BParValue::ofInt(c.cycleClass))
                                                              : emptyAnswer(r.kind());
        break;
    case 423: out = BParValue::ofInt(c.sliceZoneIdx); break;
    case 424: out = BParValue::ofInt(c.sliceZoneSliceIdx); break;
    case 425: out = byteValue(c.sequencerOnly); break;
    case 426: out = BParValue::ofInt(c.nextCriteria); break;
    default: out = unknownAnswer(r.kind()); break;
    }
    return true;
}

// The described modulator tags 314..348.
bool readModulatorTag(const Read& r, const BParInternalMod* m, BParValue& out) noexcept
{
    const BParTag tag = r.tag();
    // This list repeats the cases of the switch below so that an absent modulator can be answered
    // before its fields are touched. A new case must be added in both places, or it is never
    // reached.
    const bool listed = tag == 314 || (tag >= 316 && tag <= 321) || (tag >= 324 && tag <= 326) || tag == 329 ||
                        (tag >= 332 && tag <= 338) || (tag >= 341 && tag <= 344) || tag == 347 || tag == 348;
    if (!listed)
        return false;
    // Null means that the column names no modulator in use. The tag is still claimed, because the
    // final fallback would answer true to an existence query.
    if (m == nullptr) {
        out = emptyAnswer(r.kind());
        return true;
    }
    const BParEnv_AHDSR& ahdsr = m->envelope.ahdsr;
    const BParEnv_DBD& dbd = m->envelope.dbd;
    // An envelope value needs both levels to match, the modulator's type and the envelope's own
    // type. An AHDSR envelope therefore answers empty for the DBD tags, and the other way round.
    const bool isAhdsr = m->type == BParInternalMod::kEnvelope && m->envelope.type == BParEnv::kAHDSR;
    const bool isDbd = m->type == BParInternalMod::kEnvelope && m->envelope.type == BParEnv::kDBD;
    const bool isLfo = m->type == BParInternalMod::kLFO;
    const bool isFollower = m->type == BParInternalMod::kEnvelopeFollower;
    switch (tag) {
    // The described value is the opposite of the stored bypass: a bypassed modulator reads false.
    // An existence query is true either way, as a modulator is present here.
    case 314: out = BParValue::ofBool(r.wantsExistence() || !m->bypass); return true;
    case 316: out = guarded(r, isAhdsr, ahdsr.attackCurve); return true;
    case 317: out = guarded(r, isAhdsr, ahdsr.attack, &ahdsr.noteValueAttack); return true;
    case 318: out = guarded(r, isAhdsr, ahdsr.hold, &ahdsr.noteValueHold); return true;
    case 319: out = guarded(r, isAhdsr, ahdsr.decay, &ahdsr.noteValueDecay); return true;
    case 320: out = guarded(r, isAhdsr, ahdsr.sustain); return true;
    case 321: out = guarded(r, isAhdsr, ahdsr.release, &ahdsr.noteValueRelease); return true;
    case 324: out = guarded(r, isDbd, dbd.decay1, &dbd.noteValueDecay1); return true;
    case 325: out = guarded(r, isDbd, dbd.breakLevel); return true;
    case 326: out = guarded(r, isDbd, dbd.decay2, &dbd.noteValueDecay2); return true;
    case 329:
        out = guarded(r, m->type == BParInternalMod::kGlide, m->glide.speed, &m->glide.noteValueTime);
        return true;
    case 332: out = guarded(r, isLfo, m->lfo.delay, &m->lfo.noteValueDelay); return true;
    case 333: out = guarded(r, isLfo, m->lfo.startPhase); return true;
    case 334:
    case 335:
    case 336:
    case 337:
    case 338:
        // Tags 334 to 338 map to levels 0 to 4, so tag 336 reads levels[2]. The index is within
        // those five for every case label above, whatever the waveform.
        out = guarded(r, isLfo && m->lfo.waveform == BParLFO::kMultiWaveform, m->lfo.levels[tag - 334]);
        return true;
    case 341: out = guarded(r, isFollower, m->envelopeFollower.attack); return true;
    case 342: out = guarded(r, isFollower, m->envelopeFollower.decay); return true;
    case 343: out = guarded(r, isFollower, m->envelopeFollower.gain); return true;
    case 344: out = guarded(r, isFollower, m->envelopeFollower.adapt); return true;
    case 347:
    case 348: {
        // Tag 347 is shared by the LFO and the step modulator, each with its own frequency and
        // note value; tag 348 belongs to the LFO alone. Other types get the empty text or the
        // integer 0, so an existence query here receives 0 and not the boolean false of
        // emptyAnswer.
        if (isLfo && tag == 347)
            out = guarded(r, true, m->lfo.frequency, &m->lfo.noteValueFrequency);
        else if (isLfo)
            out = guarded(r, true, m->lfo.pulseWidth);
        else if (tag == 347 && m->type == BParInternalMod::kStepModulator)
            out = guarded(r, true, m->stepModulator.frequency, &m->stepModulator.noteValueFrequency);
        else
            out = r.wantsText() ? BParValue::ofText(kEmptyText) : zeroAnswer();
        return true;
    }
    default: return false;
    }
}

// The raw modulator tags 506..528.
bool readModulatorRawTag(const Read& r, const BParInternalMod* m, BParValue& out) noexcept
{
    const BParTag tag = r.tag();
    // The three tags left out within the range are not claimed, so the group entry ends up giving
    // them the unknown answer.
    if (tag < 506 || tag > 528 || tag == 511 || tag == 522 || tag == 523)
        return false;
    if (m == nullptr) {
        // Type and subtype (506 and 507) answer the integer 0 for an unused modulator, whatever
        // the kind of request. The later tags follow the kind.
        out = tag <= 507 ? zeroAnswer() : emptyAnswer(r.kind());
        return true;
    }
    const int32_t type = m->type;
    const BParEnv& env = m->envelope;
    // Both arguments are evaluated before the guard is looked at, so a value that needs a bounds
    // check must make it itself, as tag 525 does.
    const auto when = [&](bool guard, BParValue value) {
        return guard ? existing(r, value) : emptyAnswer(r.kind());
    };
    const bool ahdsr = type == BParInternalMod::kEnvelope && env.type == BParEnv::kAHDSR;
    const bool dbd = type == BParInternalMod::kEnvelope && env.type == BParEnv::kDBD;
    const bool step = type == BParInternalMod::kStepModulator;
    switch (tag) {
    case 506: out = BParValue::ofInt(type); break;
    case 507: {
        // Types without a subtype, such as the glide and the envelope follower, keep -1. That
        // differs from the 0 an absent modulator gives.
        int32_t subType = -1;
        if (type == BParInternalMod::kLFO)
            subType = m->lfo.waveform;
        else if (type == BParInternalMod::kEnvelope)
            subType = env.type;
        else if (step)
            subType = m->stepModulator.kind;
        out = BParValue::ofInt(subType);
        break;
    }
    case 508: out = existing(r, byteValue(m->bypass)); break;
    case 509: {
        // Types without a frequency of their own report index 1 and still count as existing.
        int32_t index = 1;
        if (type == BParInternalMod::kLFO)
            index = m->lfo.noteValueFrequency.noteIndex();
        else if (step)
            index = m->stepModulator.noteValueFrequency.noteIndex();
        out = existing(r, BParValue::ofInt(index));
        break;
    }
    case 510: out = existing(r, byteValue(m->retrigger)); break;
    case 512: out = when(type == BParInternalMod::kLFO, BParValue::ofInt(m->lfo.noteValueDelay.noteIndex())); break;
    case 513: out = when(type == BParInternalMod::kLFO, byteValue(m->lfo.normalizeMultiLFO)); break;
    case 514: out = when(ahdsr, BParValue::ofInt(env.ahdsr.noteValueAttack.noteIndex())); break;
    case 515: out = when(ahdsr, BParValue::ofInt(env.ahdsr.noteValueDecay.noteIndex())); break;
    case 516: out = when(ahdsr, BParValue::ofInt(env.ahdsr.noteValueHold.noteIndex())); break;
    case 517: out = when(ahdsr, BParValue::ofInt(env.ahdsr.noteValueRelease.noteIndex())); break;
    case 518: out = when(dbd, BParValue::ofInt(env.dbd.noteValueDecay1.noteIndex())); break;
    case 519: out = when(dbd, BParValue::ofInt(env.dbd.noteValueDecay2.noteIndex())); break;
    case 520: out = when(dbd, byteValue(env.dbd.switchFlag)); break;
    case 521: out = when(ahdsr, byteValue(env.ahdsr.noteOffLessMode)); break;
    case 524: out = when(step, byteValue(m->stepModulator.singleTrigger)); break;
    case 525: {
        // The selector picks the step. The range check is repeated inside the argument because
        // that argument is built even when the guard fails; without it a bad selector would index
        // past the steps.
        const bool stepOk = r.selector >= 0 && r.selector < BParArp::kSteps;
        out = when(step && stepOk, stepOk ? BParValue::ofFloat(m->stepModulator.steps[r.selector]) : BParValue());
        break;
    }
    case 526: out = when(step, BParValue::ofInt(m->stepModulator.numSteps)); break;
    case 527: out = when(type == BParInternalMod::kGlide, BParValue::ofInt(m->glide.mode)); break;
    case 528:
        out = when(type == BParInternalMod::kGlide, BParValue::ofInt(m->glide.noteValueTime.noteIndex()));
        break;
    default: return false;
    }
    return true;
}

bool readSourceRawTag(const Read& r, const BParExternalMod* s, BParValue& out) noexcept
{
    switch (r.tag()) {
    // An absent source gives the kind's empty answer for tags 531 and 532.
    case 531: out = s ? existing(r, BParValue::ofInt(s->source)) : emptyAnswer(r.kind()); return true;
    case 532: out = s ? existing(r, BParValue::ofInt(s->ccNumber)) : emptyAnswer(r.kind()); return true;
    // Unlike the two tags above, this one ignores the kind: an existence query gets the initial
    // value itself, or 0 without a source.
    case 533: out = s ? BParValue::ofInt(s->initialValue) : zeroAnswer(); return true;
    default: return false;
    }
}

// The target-row tags 352 and 536..545 on the row owner.
bool readTargetRowTag(const Read& r, const BParModBase* owner, BParValue& out) noexcept
{
    const BParTag tag = r.tag();
    if (!isRowTag(tag))
        return false;
    if (owner == nullptr) {
        out = emptyAnswer(r.kind());
        return true;
    }
    // A selector out of range falls back to row 0 so that `row` always refers to a real target.
    // Tags 352 and 536 to 538 then answer from row 0, tags 539 and 545 refuse such a selector, and
    // tag 541 unpacks the selector in its own way.
    const bool selectorIsRow = r.selector >= 0 && r.selector < BParModBase::kMaxTargets;
    const BModTarget& row = owner->targets[selectorIsRow ? r.selector : 0];
    switch (tag) {
    case 352: {
        if (r.wantsExistence()) {
            out = BParValue::ofBool(true);
        } else if (r.wantsText()) {
            // The scale depends on the row's destination and applies to the text only. An
            // intensity of 0.5 prints as 6 for destinations 6 and 11 and as 50 for the others.
            const float scale = row.destination == 6 || row.destination == 11 ? 12.0f : 100.0f;
            out = compactNumberText(row.intensity * scale);
        } else {
            out = r.request.answer(row.intensity, nullptr);
        }
        return true;
    }
    case 536: {
        // Id 18 with the legacy-add flag names its own destination, 218.
        const int32_t id = row.destination == 18 && (row.flags & 0x04) != 0 ? 218 : row.destination;
        out = existing(r, BParValue::ofInt(id));
        return true;
    }
    case 537: out = existing(r, byteValue((row.flags & 0x02) != 0)); return true;
    case 538: out = existing(r, BParValue::ofInt(row.smoothing)); return true;
    case 539:
    case 545: {
        // Without this check the two shaper queries would describe row 0 for a row that does not
        // exist.
        if (!selectorIsRow) {
            out = emptyAnswer(r.kind());
            return true;
        }
        // May be null when the row has no active shaping; both queries then answer false.
        const BModShaping* shaper = row.activeShaping();
        if (tag == 539)
            out = existing(r, BParValue::ofBool(shaper != nullptr && shaper->active));
        else
            out = existing(r, BParValue::ofBool(shaper != nullptr && shaper->isTable()));
        return true;
    }
    case 541: {
        // The selector packs the row in its upper half and the table entry in its lower half:
        // 0x00020005 is row 2, entry 5. A negative selector gives a negative row, which is refused
        // below. The mask keeps the entry from being negative, so only its upper end is tested.
        const int32_t rowIndex = r.selector >> 16;
        const int32_t entry = r.selector & 0xFFFF;
        const BModShaping* shaper = rowIndex >= 0 && rowIndex < BParModBase::kMaxTargets
                                        ? owner->targets[rowIndex].activeShaping()
                                        : nullptr;
        if (shaper == nullptr || !shaper->isTable() || entry >= BModTable::kSteps) {
            out = emptyAnswer(r.kind());
            return true;
        }
        // The cast relies on the isTable() test above; a shaper of another kind has already been
        // answered as empty.
        out = existing(r, BParValue::ofFloat(static_cast<const BModTable*>(shaper)->values[entry]));
        return true;
    }
    // Tags 540 and 542 to 544 lie in the row range without a reader and end here.
    default: out = unknownAnswer(r.kind()); return true;
    }
}

} // namespace

// Finds the group, then works out which object the column means for this tag, and passes both to
// the readers in turn. A missing program or group ends the read before any tag is looked at, so
// every tag answers empty then.
BParValue readGroupParameter(const Read& r) noexcept
{
    BProgram* program = r.engine.rack().program(r.address);
    BGroup* group = program ? program->group(r.groupIndex) : nullptr;
    if (group == nullptr)
        return emptyAnswer(r.kind());

    const BParTag tag = r.tag();
    const int32_t column = r.column;
    BParInternalMod* modulator = nullptr;
    BParExternalMod* source = nullptr;
    int32_t sourceIndex = -1;
    // For row tags the column counts the internal modulators first and the external sources after
    // them, so column kInternalModulators is source 0. Tags 531 to 533 count sources from 0
    // directly. The branches exclude each other, so at most one of `modulator` and `source` is
    // set, and the row owner is never ambiguous.
    if (isRowTag(tag) && column >= BGroup::kInternalModulators)
        sourceIndex = column - BGroup::kInternalModulators;
    else if (tag >= 531 && tag <= 533)
        sourceIndex = column;
    else if (column >= 0 && column < BGroup::kInternalModulators && modulatorSlotActive(group->internalModulators, column))
        modulator = group->internalModulators.slot(column);
    if (sourceIndex >= 0 && modulatorSlotFlagged(group->externalModulators, sourceIndex))
        source = group->externalModulators.slot(sourceIndex);
    // The same column is also tried as an insert slot, independently of the modulator lookup. Both
    // may succeed; the tag decides which reader uses its object.
    BParFX* slot = column >= 0 && column < BGroup::kInsertEffects && effectSlotOccupied(group->insertEffects, column)
                       ? group->insertEffects.slot(column)
                       : nullptr;

    if (tag == 11) {
        if (r.wantsExistence())
            return BParValue::ofBool(true);
        // The block render writes the measured load while this reads it.
        const float load = std::atomic_ref<float>(group->sourceMode.cpuLoad).load(std::memory_order_relaxed);
        // A group without voices shows -1 in place of the last measured load, which may still be
        // stored.
        return r.request.answer(group->voiceCount >= 1 ? load : -1.0f, nullptr);
    }
    // These two tags have a constant answer of -1 on the group path and need no object.
    if (tag == 247 || tag == 307) {
        if (r.wantsText())
            return compactNumberText(-1.0f);
        return r.wantsExistence() ? BParValue::ofBool(true) : BParValue::ofFloat(-1.0f);
    }

    BParValue out;
    // The bus is the selector less 3: selector 3 is bus 0, and selectors below 3 give a negative
    // bus.
    const EffectPlace place{slot, r.groupIndex, r.selector - 3};
    // The chain stops at the first reader that claims the tag. Each reader receives its object
    // even when that is null and decides itself what absence means.
    if (readSourceModeTag(r, group->sourceMode, out) || readGroupFieldTag(r, *group, out) ||
        readStartCriterionTag(r, *group, out) || readInsertEffectTag(r, place, true, group->voiceCount, out) ||
        readEffectRawTag(r, slot, true, out) || readModulatorTag(r, modulator, out) ||
        readModulatorRawTag(r, modulator, out) || readSourceRawTag(r, source, out) ||
        readTargetRowTag(r, modulator ? static_cast<BParModBase*>(modulator) : source, out))
        return out;
    // No reader claimed the tag. This differs from an absent object in that an existence query
    // gets true.
    return unknownAnswer(r.kind());
}

} // namespace parread
