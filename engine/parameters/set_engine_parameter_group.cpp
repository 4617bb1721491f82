// The parameter setter's group path: the groups it reaches, their locks,
// the object of the tag in each group, the group-level writes, their
// re-syncs, and the follow-up of a source-mode change.
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/set_engine_parameter_write.h"
#include "engine/parameters/slot_occupancy.h"
#include "engine/serialisation/blocks/mod_shaping.h"
#include "engine/serialisation/blocks/par_external_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/services/engine_gui.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace parwrite {
namespace {

// A modulator of this type is turned down in findObject, so neither its own rows nor its target
// rows can be written through the group path.
constexpr int32_t kModulatorTypeWithoutWriter = 6;

// Rows of this kind may belong to a modulator or to an external source; w.column decides which, so
// writeGroupParameter tests these tags in both of its look-up blocks.
bool isRowTagWrite(BParTag tag) noexcept { return tag == 352 || (tag >= 536 && tag <= 545); }
bool isSourceTag(BParTag tag) noexcept { return tag >= 531 && tag <= 533; }
bool isModulatorTag(BParTag tag) noexcept { return (tag >= 314 && tag <= 349) || (tag >= 506 && tag <= 528); }
// The streaming mode has a number inside 1..8 but does not stretch, so the range test alone would
// let it through.
bool isTimeStretchMode(int32_t mode) noexcept { return mode >= 1 && mode <= 8 && mode != BParSrcMode::kStreaming; }

// 1 + the largest link id among the modulators and sources in use of the
// instrument's groups; 0 when there is none.
int32_t newLinkId(const BProgram& program) noexcept
{
    // Starting at -1 makes the result 0 when no slot counts. With ids 4 and 7 in use the result is
    // 8. Modulators and sources share one number range, so a new id cannot match an object of
    // either kind that is in use.
    int32_t largest = -1;
    for (int32_t g = 0; g < program.groupCount(); ++g) {
        const BGroup* group = program.group(g);
        if (!group)
            continue;
        for (int32_t m = 0; m < BGroup::kInternalModulators; ++m)
            if (modulatorSlotActive(group->internalModulators, m))
                largest = std::max(largest, group->internalModulators.slot(m)->classId);
        for (int32_t s = 0; s < BGroup::kExternalModulators; ++s)
            if (modulatorSlotFlagged(group->externalModulators, s))
                largest = std::max(largest, group->externalModulators.slot(s)->classId);
    }
    return largest + 1;
}

// What the addressed group names, for matching in the other groups.
struct Addressed {
    int32_t modulator = -1; // internal modulator column, when the tag has one
    int32_t source = -1;    // external source index, when the tag has one
    int32_t linkId = -1;
    int32_t signature = -1; // effect slot class signature
};

// The object of the tag in one group.
struct Found {
    BParInternalMod* modulator = nullptr;
    BParExternalMod* source = nullptr;
    BParFX* slot = nullptr;
    int32_t sourceSlot = -1;
    BParModBase* rowOwner() const noexcept
    {
        // Without a modulator this yields the source, and null when there is neither; the caller
        // tests for null before it writes a row.
        return modulator ? static_cast<BParModBase*>(modulator) : static_cast<BParModBase*>(source);
    }
};

// False when the group is skipped for this tag.
bool findObject(const Write& w, BGroup& group, bool isAddressed, const Addressed& a, Found& found)
{
    const BParTag tag = w.tag;
    if (a.source >= 0) {
        // The caller has already checked this index and that the slot is in use, so no search is
        // needed here.
        if (isAddressed) {
            found.source = group.externalModulators.slot(a.source);
            found.sourceSlot = a.source;
            return true;
        }
        // A linked source may sit in another slot than in the addressed group. The first match
        // wins, and its own slot number is kept because rekeyExternalSource needs it.
        for (int32_t s = 0; s < BGroup::kExternalModulators; ++s)
            if (modulatorSlotFlagged(group.externalModulators, s) &&
                group.externalModulators.slot(s)->classId == a.linkId) {
                found.source = group.externalModulators.slot(s);
                found.sourceSlot = s;
                return true;
            }
        return false;
    }
    if (a.modulator >= 0) {
        BParInternalMod* m = nullptr;
        if (isAddressed) {
            m = group.internalModulators.slot(a.modulator);
        } else {
            // The search stops at the first match; m stays null when the group has no linked
            // modulator, and the group is then skipped.
            for (int32_t i = 0; i < BGroup::kInternalModulators && !m; ++i)
                if (modulatorSlotActive(group.internalModulators, i) &&
                    group.internalModulators.slot(i)->classId == a.linkId)
                    m = group.internalModulators.slot(i);
        }
        if (!m || m->type == kModulatorTypeWithoutWriter)
            return false;
        found.modulator = m;
        return true;
    }
    if (isInsertEffectTag(tag)) {
        BParFX* fx = group.insertEffects.slot(w.column);
        // Another effect in the same column would give the tag a different meaning, so a group
        // whose slot differs from the addressed one is left alone.
        if (classSignature(fx) != a.signature)
            return false;
        fx->resetRequest = false;
        found.slot = fx;
    }
    return true;
}

// The two flags are separate because some writes change a value that needs no syncGroup call, such
// as the measured load or the group fields. The re-sync runs when both are set.
struct GroupResult {
    bool written = false;
    bool resync = false;
};

// The source-mode rows 2..10 and 404..413 (403 and 412 are step 7's).
bool writeSourceModeTag(Write& w, BProgram& program, BGroup& group, int32_t g, GroupResult& out)
{
    BParSrcMode& mode = group.sourceMode;
    const int32_t m = mode.type;
    const bool toneOrTime = m == BParSrcMode::kToneMachine || m == BParSrcMode::kTimeMachine;
    if (w.tag == 11) {
        // Any write resets the measured source load; no voice needs a resync.
        mode.cpuLoad = -1.0f;
        out.written = true;
        return true;
    }
    // Guarded cases assign this inside their condition. Cases without a guard leave it true and
    // therefore count as written in every source mode.
    bool guard = true;
    switch (w.tag) {
    case 2: if ((guard = toneOrTime)) mode.smooth = w.converted(); break;
    case 3: if ((guard = toneOrTime)) mode.formantShift = w.converted(); break;
    case 5: if ((guard = toneOrTime)) mode.grainLength = w.converted(); break;
    case 4: if ((guard = isTimeStretchMode(m))) mode.speed = w.converted(&mode.noteValue_speed); break;
    case 6: if ((guard = m == BParSrcMode::kSliceMachine)) mode.sliceAttack = w.converted(); break;
    case 7: if ((guard = m == BParSrcMode::kSliceMachine)) mode.sliceRelease = w.converted(); break;
    // Adding a half before the cast rounds a non-negative value to the nearest whole number: 12.6
    // becomes 13, where the bare cast would give 12.
    case 8: if ((guard = m == BParSrcMode::kTimeMachine2)) mode.transientSize = int32_t(w.converted() + 0.5f); break;
    case 9:
        // The record keeps the order as mode-8 value B.
        if ((guard = m == BParSrcMode::kTimeMachine3))
            mode.furtherValue = mode.mode8ValueB = w.converted();
        break;
    case 10: if ((guard = m == BParSrcMode::kTimeMachine3)) mode.mode8ValueA = w.converted(); break;
    case 404: mode.hiQuality = w.rawByte() != 0; break;
    case 405: mode.dcFilter = w.rawByte() != 0; break;
    case 406: mode.legato = w.rawByte() != 0; break;
    case 407:
        if (!(guard = isTimeStretchMode(m)))
            break;
        // Index 22 is not stored as a note value; it hands the speed over to the zone tempo. Any
        // other index first ends that lock and then sets the note, with the speed field passed
        // along so that both can change together.
        if (w.rawInt() == 22) {
            w.services.lockSpeedToZoneTempo(w.engine, w.address, g);
        } else {
            mode.zoneLockedSpeed = false;
            mode.noteValue_speed.setNoteIndex(w.rawInt(), &mode.speed);
        }
        w.engine.updateTempoSyncMark();
        break;
    // The byte has the opposite sense of the field: 0 stores true, anything else false.
    case 408: mode.sliceAutoPlay = w.rawByte() == 0; w.rebuildMark = true; break;
    case 409:
        // The size is stored before the analysis starts, because prepareAnalysis is handed the
        // program, group and mode but no size.
        mode.analysisGrainSize = w.rawInt();
        if (m == BParSrcMode::kTimeMachine2) {
            // Addresses count programs through the slots one after another. With P programs in a
            // container, addresses P to 2P - 1 all give slot 1.
            const int32_t slot = w.address / BProgramContainer::kPrograms;
            w.engine.lockInstrumentSlot(slot);
            w.services.prepareAnalysis(program, g, m);
            w.engine.unlockInstrumentSlot(slot);
        }
        break;
    case 410: mode.transientCopy = w.rawByte() != 0; break;
    case 411: mode.sp1200Filter = w.rawInt(); break;
    // Two tags share this field: 413 owns the high byte, 412 the low one. With 0x0105 stored, a
    // byte of 3 gives 0x0305 and leaves the quality untouched.
    case 413: mode.mode8Flags = int16_t((mode.mode8Flags & 0x00FF) | (w.rawByte() << 8)); break;
    default: return false;
    }
    out.written = guard;
    out.resync = guard;
    return true;
}

// Returns true for a tag it knows, even when nothing was stored. It leaves out.resync false, so
// these writes are not followed by syncGroup.
bool writeGroupFieldTag(Write& w, BProgram& program, BGroup& group, GroupResult& out)
{
    switch (w.tag) {
    case 294: group.volume = w.converted(); break;
    case 295: group.pan = w.converted(); break;
    // The field holds a frequency ratio while the converted value counts octaves: 0 stores 1.0, 1
    // stores 2.0 and -1 stores 0.5.
    case 296: group.tune = std::exp2(w.converted()); break;
    case 298: {
        // A column outside the array ends here as a handled tag with nothing written; going on
        // would copy past the values.
        if (w.column < 0 || w.column >= BParGroupDynamics::kValues)
            return true;
        std::memcpy(&group.dynamics.values[w.column], w.value, sizeof(float));
        break;
    }
    case 366: group.reverse = w.rawByte() != 0; break;
    // The program keeps bits gathered over its groups, so they are collected again once the new
    // target is in place. Collecting first would leave the old target in them. The MIDI channel
    // below follows the same order.
    case 367: group.outputTarget = w.rawInt(); program.collectGroupTargetBits(); break;
    case 368: group.midiChannel = int16_t(w.rawInt() & 0xFFFF); program.collectGroupMidiChannels(); break;
    case 373: group.voiceGroup = w.rawInt(); break;
    case 374: group.keyTracking = w.rawByte() != 0; break;
    case 375: group.releaseTrigger = w.rawByte() != 0; w.rebuildMark = true; break;
    case 376: group.rlsTrigCounter = w.rawInt(); break;
    case 377: group.releaseTriggerNoteMonophonic = w.rawByte() != 0; w.rebuildMark = true; break;
    case 382: group.fxIdxAmpSplitPoint = w.rawInt(); break;
    case 383: group.interpQuality = w.rawInt(); break;
    case 384: group.invertPhase = w.rawByte() != 0; break;
    case 385: {
        const bool flip = w.rawByte() != 0;
        // The pan is mirrored when the flag really changes. Turning the swap on takes 0.3 to -0.3
        // and turning it off brings back 0.3; without the test, writing the same state twice would
        // mirror the pan a second time.
        if (flip != group.swapChannels)
            group.pan = -group.pan;
        group.swapChannels = flip;
        break;
    }
    default: return false;
    }
    out.written = true;
    return true;
}

bool writeStartCriterionTag(Write& w, BProgram& program, BGroup& group, GroupResult& out)
{
    const BParTag tag = w.tag;
    if (tag < 416 || tag > 426)
        return false;
    // A column without a criterion counts as handled but leaves out.written false, and no rebuild
    // is asked for.
    if (w.column < 0 || w.column >= BGroup::kStartCriteria)
        return true;
    BParStartCriteria& c = group.startCriteria[w.column];
    // The 16-bit fields take the low half of the integer as a signed number, so 65535 is stored as
    // -1.
    const int16_t low16 = int16_t(w.rawInt() & 0xFFFF);
    switch (tag) {
    case 416:
        c.mode = w.rawInt();
        group.compactStartCriteria();
        if (group.startCriteria[w.column].mode == BParStartCriteria::kOnKey)
            program.updateDefaultKeySwitch();
        break;
    case 417: c.key_min = low16; break;
    case 418: c.key_max = low16; break;
    case 419: c.controller = low16; break;
    case 420: c.cc_min = low16; break;
    case 421: c.cc_max = low16; break;
    case 422:
        if (c.mode != BParStartCriteria::kCycleRoundRobin)
            return true;
        // An unchanged class returns before the rebuild mark is set, which spares a rebuild that
        // would change nothing.
        if (c.cycleClass == w.rawInt())
            return true;
        c.cycleClass = w.rawInt();
        break;
    case 423: c.sliceZoneIdx = w.rawInt(); break;
    case 424: c.sliceZoneSliceIdx = w.rawInt(); break;
    case 425: c.sequencerOnly = w.rawByte() != 0; break;
    default: c.nextCriteria = w.rawInt(); break;
    }
    out.written = true;
    // Start criteria take effect through the rebuild and not through syncGroup, so this mark is
    // set while out.resync stays false.
    w.rebuildMark = true;
    return true;
}

// Described modulator rows 314..348, guarded by type and sub-type.
bool writeModulatorTag(Write& w, BParInternalMod& m, GroupResult& out)
{
    BParEnv_AHDSR& ahdsr = m.envelope.ahdsr;
    BParEnv_DBD& dbd = m.envelope.dbd;
    const bool isAhdsr = m.type == BParInternalMod::kEnvelope && m.envelope.type == BParEnv::kAHDSR;
    const bool isDbd = m.type == BParInternalMod::kEnvelope && m.envelope.type == BParEnv::kDBD;
    const bool isLfo = m.type == BParInternalMod::kLFO;
    const bool isFollower = m.type == BParInternalMod::kEnvelopeFollower;
    // Stays null when the modulator's type or sub-type has no such field. The tag then counts as
    // handled, and neither a write nor a re-sync is reported.
    float* field = nullptr;
    const BNoteValue* companion = nullptr;
    switch (w.tag) {
    case 314:
        // The byte means on, so 1 clears the bypass. Tag 508 writes the same field with the direct
        // sense, where 1 sets it.
        m.bypass = w.rawByte() == 0;
        out.written = out.resync = true;
        return true;
    case 316: if (isAhdsr) field = &ahdsr.attackCurve; break;
    case 317: if (isAhdsr) field = &ahdsr.attack, companion = &ahdsr.noteValueAttack; break;
    case 318: if (isAhdsr) field = &ahdsr.hold, companion = &ahdsr.noteValueHold; break;
    case 319: if (isAhdsr) field = &ahdsr.decay, companion = &ahdsr.noteValueDecay; break;
    case 320: if (isAhdsr) field = &ahdsr.sustain; break;
    case 321: if (isAhdsr) field = &ahdsr.release, companion = &ahdsr.noteValueRelease; break;
    case 324: if (isDbd) field = &dbd.decay1, companion = &dbd.noteValueDecay1; break;
    case 325: if (isDbd) field = &dbd.breakLevel; break;
    case 326: if (isDbd) field = &dbd.decay2, companion = &dbd.noteValueDecay2; break;
    case 329:
        if (m.type == BParInternalMod::kGlide)
            field = &m.glide.speed, companion = &m.glide.noteValueTime;
        break;
    case 332: if (isLfo) field = &m.lfo.delay, companion = &m.lfo.noteValueDelay; break;
    case 333: if (isLfo) field = &m.lfo.startPhase; break;
    case 334:
    case 335:
    case 336:
    case 337:
    case 338:
        // The five tags map to levels 0..4 in order, so tag 336 writes levels[2]. Other waveforms
        // refuse the write.
        if (isLfo && m.lfo.waveform == BParLFO::kMultiWaveform)
            field = &m.lfo.levels[w.tag - 334];
        break;
    case 341: if (isFollower) field = &m.envelopeFollower.attack; break;
    case 342: if (isFollower) field = &m.envelopeFollower.decay; break;
    case 343: if (isFollower) field = &m.envelopeFollower.gain; break;
    case 344: if (isFollower) field = &m.envelopeFollower.adapt; break;
    case 347:
        // One tag serves both types that run at a rate; each has its own frequency and note value.
        if (isLfo)
            field = &m.lfo.frequency, companion = &m.lfo.noteValueFrequency;
        else if (m.type == BParInternalMod::kStepModulator)
            field = &m.stepModulator.frequency, companion = &m.stepModulator.noteValueFrequency;
        break;
    case 348: if (isLfo) field = &m.lfo.pulseWidth; break;
    default:
        // A number inside the range without a case of its own, such as 349, is taken as handled.
        // Tag 507 lies outside and returns false.
        if (w.tag < 314 || w.tag > 349)
            return false;
        break;
    }
    if (field) {
        *field = w.converted(companion);
        out.written = out.resync = true;
    }
    return true;
}

// Raw modulator rows 506..528.
bool writeModulatorRawTag(Write& w, BGroup& group, BParInternalMod& m, const Addressed& a, GroupResult& out)
{
    const BParTag tag = w.tag;
    if (tag < 506 || tag > 528)
        return false;
    BParEnv& env = m.envelope;
    const bool ahdsr = m.type == BParInternalMod::kEnvelope && env.type == BParEnv::kAHDSR;
    const bool dbd = m.type == BParInternalMod::kEnvelope && env.type == BParEnv::kDBD;
    const bool lfo = m.type == BParInternalMod::kLFO;
    const bool step = m.type == BParInternalMod::kStepModulator;
    // Sets the note index and hands over the plain field in the same call, so that the two can
    // stay in step. When the guard fails nothing is touched and out.written keeps its false.
    const auto noteIndex = [&](bool guard, BNoteValue& note, float& field) {
        if (!guard)
            return;
        note.setNoteIndex(w.rawInt(), &field);
        w.engine.updateTempoSyncMark();
        out.written = true;
    };
    out.written = false;
    switch (tag) {
    case 507:
        // The tag selects the sub-type, and the modulator's type decides which field that is:
        // waveform, envelope type or step kind.
        if (lfo)
            m.lfo.waveform = w.rawInt();
        else if (m.type == BParInternalMod::kEnvelope)
            env.type = w.rawInt();
        else if (step)
            m.stepModulator.kind = w.rawInt();
        out.written = true;
        break;
    case 508: m.bypass = w.rawByte() != 0; out.written = true; break;
    case 509:
        if (lfo)
            noteIndex(true, m.lfo.noteValueFrequency, m.lfo.frequency);
        else if (step)
            noteIndex(true, m.stepModulator.noteValueFrequency, m.stepModulator.frequency);
        break;
    case 510: m.retrigger = w.rawByte() != 0; out.written = true; break;
    case 512: noteIndex(lfo, m.lfo.noteValueDelay, m.lfo.delay); break;
    // The assignment inside the condition makes the type test the result as well, so a modulator
    // of another type reports nothing written.
    case 513: if ((out.written = lfo)) m.lfo.normalizeMultiLFO = w.rawByte() != 0; break;
    case 514: noteIndex(ahdsr, env.ahdsr.noteValueAttack, env.ahdsr.attack); break;
    case 515: noteIndex(ahdsr, env.ahdsr.noteValueDecay, env.ahdsr.decay); break;
    case 516: noteIndex(ahdsr, env.ahdsr.noteValueHold, env.ahdsr.hold); break;
    case 517: noteIndex(ahdsr, env.ahdsr.noteValueRelease, env.ahdsr.release); break;
    case 518: noteIndex(dbd, env.dbd.noteValueDecay1, env.dbd.decay1); break;
    case 519: noteIndex(dbd, env.dbd.noteValueDecay2, env.dbd.decay2); break;
    case 520: if ((out.written = dbd)) env.dbd.switchFlag = w.rawByte() != 0; break;
    case 521: if ((out.written = ahdsr)) env.ahdsr.noteOffLessMode = w.rawByte() != 0; break;
    case 522: {
        // The addressed group's flexible envelope is the model for the others.
        BProgram* program = w.engine.rack().program(w.address);
        BGroup* own = program ? program->group(w.groupIndex) : nullptr;
        BParInternalMod* model = own ? own->internalModulators.slot(a.modulator) : nullptr;
        const auto flexible = [](const BParInternalMod* x) {
            return x && x->type == BParInternalMod::kEnvelope && x->envelope.type == BParEnv::kFlexible;
        };
        if (!flexible(&m))
            break;
        // The edit has already been made in the addressed group, so there is nothing to copy onto
        // itself. A partner receives the whole flexible envelope, not a single point.
        if (own != &group && model != &m) {
            if (!flexible(model))
                break;
            env.flexible = model->envelope.flexible;
        }
        // The addressed group's own envelope holds the edit already: it
        // needs the re-sync all the same, or its notes keep the old points.
        out.written = true;
        break;
    }
    case 523:
        w.engine.updateTempoSyncMark();
        out.written = true;
        break;
    case 524: if ((out.written = step)) m.stepModulator.singleTrigger = w.rawByte() != 0; break;
    case 525: {
        BProgram* program = w.engine.rack().program(w.address);
        BGroup* own = program ? program->group(w.groupIndex) : nullptr;
        const BParInternalMod* model = own ? own->internalModulators.slot(a.modulator) : nullptr;
        // A step is copied to partners with the same number of steps as the addressed modulator.
        // If that one has 16 steps, a linked one with 8 is left alone, since the same step index
        // would fall at another place in its pattern. The selector must also lie inside the step
        // array.
        if (step && model && model->stepModulator.numSteps == m.stepModulator.numSteps && w.selector >= 0 &&
            w.selector < BParArp::kSteps) {
            std::memcpy(&m.stepModulator.steps[w.selector], w.value, sizeof(float));
            out.written = true;
        }
        break;
    }
    case 526: if ((out.written = step)) m.stepModulator.numSteps = w.rawInt(); break;
    case 527: if ((out.written = m.type == BParInternalMod::kGlide)) m.glide.mode = w.rawInt(); break;
    case 528: noteIndex(m.type == BParInternalMod::kGlide, m.glide.noteValueTime, m.glide.speed); break;
    default: break;
    }
    // Unlike the group fields, every raw modulator write that was accepted is followed by a
    // re-sync.
    out.resync = out.written;
    return true;
}

// Source rows 531..533.
void writeSourceTag(Write& w, BProgram& program, int32_t groupIndex, int32_t slot, BParExternalMod& s,
                    int32_t linkId, GroupResult& out)
{
    // The old kind and controller are read before the fields change, because rekeyExternalSource
    // needs both the old and the new key to move the source.
    const int32_t oldKind = s.source;
    const int32_t oldController = s.ccNumber;
    switch (w.tag) {
    case 531: {
        const int32_t kind = w.rawInt();
        s.source = kind;
        // The groups written by one call receive the same fresh id. They stay linked to each other
        // and part from sources in groups that were not written, which keep the old id.
        s.classId = linkId;
        s.sourceType = kind != 0 ? BParExternalMod::kExternalSource : 0;
        program.rekeyExternalSource(oldKind, oldController, kind, oldController, groupIndex, slot,
                                    &w.engine.jobQueue());
        break;
    }
    case 532:
        s.classId = linkId;
        s.ccNumber = uint8_t(w.rawInt());
        // The stored number is passed on, not the raw integer: 300 narrows to 44, and the key has
        // to match what the field holds.
        program.rekeyExternalSource(oldKind, oldController, oldKind, s.ccNumber, groupIndex, slot,
                                    &w.engine.jobQueue());
        break;
    default: s.initialValue = int16_t(w.rawInt() & 0xFFFF); break;
    }
    out.written = out.resync = true;
}

// Target rows 352 and 536..545 of a modulator or source.
void writeRowTag(Write& w, BParModBase& owner, int32_t sourceMode, int32_t linkId, GroupResult& out)
{
    const BParTag tag = w.tag;
    int32_t row = w.selector;
    bool semitones = false;
    if (tag == 541 || tag == 542) {
        // These two tags pack the row into the high half of the selector and the point into the
        // low half: 0x00030010 is row 3, point 16. A negative selector gives a negative row and is
        // refused.
        row = w.selector >> 16;
        const int32_t point = w.selector & 0xFFFF;
        if (row < 0 || row >= BParModBase::kMaxTargets || point >= BModTable::kSteps)
            return;
        BModShaping* shaper = owner.targets[row].activeShaping();
        if (!shaper || !shaper->isTable())
            return;
        auto* table = static_cast<BModTable*>(shaper);
        if (tag == 541) {
            table->values[point] = w.rawFloat();
            // A new value marks the point and both its neighbours. The bounds test trims this at
            // the ends, so point 0 marks points 0 and 1.
            for (int32_t p = point - 1; p <= point + 1; ++p)
                if (p >= 0 && p < BModTable::kSteps)
                    table->markStep(p, true);
        } else {
            // Takes the mark off this one point; the stored value stays as it is.
            table->markStep(point, false);
        }
        // Table points leave out.resync false, so syncGroup is not called for them.
        out.written = true;
        return;
    }
    if (row < 0)
        return;
    // For tag 352 the second block of rows means the same rows with semitone steps: with 16 rows,
    // selector 19 is row 3 in semitones. Beyond that, tags 352 and 536 to 538 fall back to row 0,
    // while the higher tags are refused.
    if (row >= BParModBase::kMaxTargets) {
        if (tag == 352 && row < 2 * BParModBase::kMaxTargets) {
            row -= BParModBase::kMaxTargets;
            semitones = true;
        } else if (tag == 352 || tag <= 538) {
            row = 0;
        } else {
            return;
        }
    }
    BModTarget& target = owner.targets[row];
    switch (tag) {
    case 352: {
        float d = w.converted();
        // Rounding to twelfths puts the depth on whole semitones: 0.30 times 12 is 3.6, which
        // rounds to 4 and is stored as 0.3333. Destinations other than these two keep the exact
        // value.
        if (semitones && (target.destination == 6 || target.destination == 11))
            d = std::round(d * 12.0f) / 12.0f;
        target.intensity = d;
        break;
    }
    case 536: {
        const int32_t id = w.rawInt();
        // Only the stretching modes have a speed to modulate.
        if (id == 14 && !(sourceMode == 1 || sourceMode == 2 || sourceMode == 4 || sourceMode == 5 || sourceMode == 8))
            return;
        // Id 218 is stored as destination 18 with flag 0x04 set. Every other id clears the flag,
        // so a plain 18 and a former 218 can be told apart by it.
        target.destination = id == 218 ? 18 : id;
        target.flags = uint8_t(id == 218 ? (target.flags | 0x04) : (target.flags & ~0x04));
        target.shapingChanged = true;
        // The owner comes from Found::rowOwner, which yields one of these two types, so a failed
        // cast to the modulator leaves the source and the static cast holds.
        if (auto* m = dynamic_cast<BParInternalMod*>(&owner))
            m->classId = linkId;
        else
            static_cast<BParExternalMod&>(owner).classId = linkId;
        break;
    }
    case 537: target.flags = uint8_t(w.rawByte() != 0 ? (target.flags | 0x02) : (target.flags & ~0x02)); break;
    case 538: target.smoothing = int16_t(w.rawInt() & 0xFFFF); target.shapingChanged = true; break;
    case 539: {
        BModShaping* shaper = target.activeShaping();
        // A curve made here starts active: the program needs it all the same.
        const bool made = !shaper;
        if (!shaper)
            shaper = target.useCurve();
        if (!shaper)
            return;
        const bool active = w.rawByte() != 0;
        // The program is marked as changed for a new curve or a real switch. Writing the state the
        // shaper already has leaves the mark alone.
        if (made || shaper->active != active)
            target.shapingChanged = true;
        shaper->active = active;
        break;
    }
    case 544:
        // This tag stores no value of its own; it reports that the contents of an existing shaping
        // were edited, so a row without one has nothing to report.
        if (!target.activeShaping())
            return;
        target.shapingChanged = true;
        break;
    case 545: {
        const bool toTable = w.rawByte() != 0;
        // Each direction needs its starting shape: a table is built from a curve, and the way back
        // needs a table to leave. A missing one ends the write with nothing changed.
        if (toTable) {
            if (!target.curve)
                return;
            w.services.convertCurveToTable(target);
        } else {
            if (!target.table)
                return;
            target.useCurve();
        }
        target.shapingChanged = true;
        break;
    }
    default: return;
    }
    out.written = out.resync = true;
}

// Step 7.1: a new source mode for one group.
void writeSourceMode(Write& w, BProgram& program, BGroup& group, int32_t g, bool& streamingChanged, GroupResult& out)
{
    const int32_t next = w.rawInt();
    const int32_t old = group.sourceMode.type;
    if (next < BParSrcMode::kSampler || next > BParSrcMode::kTimeMachine3)
        return;
    // Streaming is refused for the whole group if one of the two checks finds an obstacle, and the
    // old mode stays. The follow-up loop reads the mode from the group again, so it works with
    // what is really set.
    if (next == BParSrcMode::kStreaming && (w.engine.groupHasUnstreamableSample(w.address, g) ||
                                            w.engine.groupHasStreamBlockedZone(w.address, g)))
        return;
    // Leaving a stretching mode drops modulation targets. The last argument tells a move to
    // another stretching mode from a move to one that does not stretch. A group that did not
    // stretch before loses nothing here.
    if (isTimeStretchMode(old))
        w.engine.removeModulationTargets(w.address, g, -1, isTimeStretchMode(next) ? 3 : 2);
    group.sourceMode.type = next;
    // The flag is set here and not cleared, so it gathers over the groups and one reload after the
    // loop serves them all. Moving between two modes that do not stream leaves it alone.
    if ((old == BParSrcMode::kStreaming) != (next == BParSrcMode::kStreaming))
        streamingChanged = true;
    // The resources are updated after the new type is stored, since the call is told neither mode.
    // Changes that do not involve this mode skip it.
    if ((old == BParSrcMode::kTimeMachine3) != (next == BParSrcMode::kTimeMachine3))
        program.updateTimeStretchResources();
    // The system script keeps the notes of an internally triggered beat
    // machine from its group; a group that leaves or joins that mode needs
    // the script written anew, or it stays silent (or plays) in the old way.
    if ((old == BParSrcMode::kSliceMachine) != (next == BParSrcMode::kSliceMachine) &&
        !group.sourceMode.sliceAutoPlay)
        w.rebuildMark = true;
    out.written = out.resync = true;
}

// Step 7.2: the time-stretch quality byte.
void writeStretchQuality(Write& w, BProgram& program, BGroup& group, GroupResult& out)
{
    if (group.sourceMode.type == BParSrcMode::kTimeMachine3) {
        const uint8_t quality = w.rawByte();
        // Comparing the low byte first avoids updating the resources for an unchanged quality. The
        // high byte belongs to tag 413 and is kept: 0x0305 with quality 2 becomes 0x0302.
        if ((group.sourceMode.mode8Flags & 0xFF) != quality) {
            group.sourceMode.mode8Flags = int16_t((group.sourceMode.mode8Flags & 0xFF00) | quality);
            program.updateTimeStretchResources();
        }
    }
    out.written = out.resync = true;
}

// Holds a group's lock for one pass; on the engine thread only tried.
class GroupLock {
public:
    GroupLock(BGroup& group, bool onEngineThread) noexcept
        : group_(group)
        , held_(onEngineThread ? group.lock.tryEnter() : (group.lock.enter(), true))
    {
    }
    ~GroupLock()
    {
        if (held_)
            group_.lock.leave();
    }
    // A copy would leave the same lock a second time when it is destroyed.
    GroupLock(const GroupLock&) = delete;
    GroupLock& operator=(const GroupLock&) = delete;
    bool held() const noexcept { return held_; }

private:
    BGroup& group_;
    bool held_;
};

} // namespace

// Settles first what the addressed group names, so that a bad column or an empty slot ends the
// call before any group is changed. It then writes the groups one by one under their locks. Tags
// 403 and 412 go through a second loop that completes the source change once every group has had
// its turn.
void writeGroupParameter(Write& w)
{
    BProgram* program = w.engine.rack().program(w.address);
    BGroup* addressedGroup = program ? program->group(w.groupIndex) : nullptr;
    if (!addressedGroup)
        return;
    const BParTag tag = w.tag;

    Addressed a;
    if (isRowTagWrite(tag) || isSourceTag(tag)) {
        if (w.column >= BGroup::kInternalModulators) {
            // Column 19 names external source 3. The range test comes before the slot is looked
            // at, because the index could otherwise lie outside the sources.
            a.source = w.column - BGroup::kInternalModulators;
            if (a.source >= BGroup::kExternalModulators ||
                !modulatorSlotFlagged(addressedGroup->externalModulators, a.source))
                return;
            a.linkId = addressedGroup->externalModulators.slot(a.source)->classId;
        } else if (isSourceTag(tag)) {
            // Source tags have no modulator form, whereas a row tag with a lower column goes on to
            // the modulator check below.
            return;
        }
    }
    if (a.source < 0 && (isModulatorTag(tag) || isRowTagWrite(tag))) {
        if (w.column < 0 || w.column >= BGroup::kInternalModulators ||
            !modulatorSlotActive(addressedGroup->internalModulators, w.column))
            return;
        a.modulator = w.column;
        a.linkId = addressedGroup->internalModulators.slot(w.column)->classId;
    }
    if (isInsertEffectTag(tag)) {
        if (w.column < 0 || w.column >= BGroup::kInsertEffects)
            return;
        a.signature = classSignature(addressedGroup->insertEffects.slot(w.column));
        // A negative signature means there is no effect to write. Letting it pass would make empty
        // slots in the other groups count as matches.
        if (a.signature < 0)
            return;
        // The surround points need a point in the selector's high half.
        if (((tag >= 476 && tag <= 478) || (tag >= 480 && tag <= 482)) && w.selector == -1)
            return;
    }
    // Taken once, before the first write. Asking again inside the loop would find the id just
    // given out and return a larger one, so the written groups would no longer share an id.
    const int32_t linkId = (tag == 531 || tag == 532 || tag == 536) ? newLinkId(*program) : -1;

    // The groups in writing order: the addressed one last.
    int32_t order[BProgram::kMaxGroups];
    int32_t count = 0;
    if (w.singleTarget) {
        order[count++] = w.groupIndex;
    } else {
        int32_t addressedAt = -1;
        for (int32_t g = 0; g < program->groupCount(); ++g) {
            const BGroup* group = program->group(g);
            if (group && group->selectedForEdit) {
                if (g == w.groupIndex)
                    addressedAt = count;
                order[count++] = g;
            }
        }
        // With groups 1, 3 and 5 selected and 3 addressed, the order becomes 1, 5, 3. If the
        // addressed group is not selected there is no swap, and the write goes to the selected
        // groups alone.
        if (addressedAt >= 0)
            std::swap(order[addressedAt], order[count - 1]);
    }

    bool streamingChanged = false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t g = order[i];
        BGroup& group = *program->group(g);
        GroupLock lock(group, w.onEngineThread);
        if (!lock.held())
            continue;
        Found found;
        if (!findObject(w, group, g == w.groupIndex, a, found))
            continue;
        GroupResult out;
        // The branches go from the most specific object to the group itself. The writers in the
        // last branches return false for a tag they do not know, which passes it on to the next
        // one.
        if (found.slot) {
            bool written = false;
            if (!writeEffectRawTag(w, *found.slot, written))
                written = writeInsertEffectTag(w, *found.slot, SlotPlace{g, -1}, true);
            out.written = out.resync = written;
        } else if (tag == 403) {
            writeSourceMode(w, *program, group, g, streamingChanged, out);
        } else if (tag == 412) {
            writeStretchQuality(w, *program, group, out);
        } else if (found.modulator && isModulatorTag(tag)) {
            if (!writeModulatorTag(w, *found.modulator, out))
                writeModulatorRawTag(w, group, *found.modulator, a, out);
        } else if (found.source && isSourceTag(tag)) {
            writeSourceTag(w, *program, g, found.sourceSlot, *found.source, linkId, out);
        } else if (isRowTagWrite(tag) && found.rowOwner()) {
            writeRowTag(w, *found.rowOwner(), group.sourceMode.type, linkId, out);
        } else if (!writeSourceModeTag(w, *program, group, g, out) && !writeGroupFieldTag(w, *program, group, out)) {
            writeStartCriterionTag(w, *program, group, out);
        }
        if (out.written && tag == 366) {
            // Reversing flips which end of a streamed sample stays resident.
            w.engine.markSamplesForReload(w.address, g, BPath());
            w.services.reloadSamples(w.engine, w.address);
        }
        // Runs while the group's lock is still held, so the live objects are brought in line
        // before another holder of that lock can change the group.
        if (out.written && out.resync)
            w.services.syncGroup(w.engine, group, true, false, w.onEngineThread, w.exclusive);
    }

    if (tag != 403 && tag != 412)
        return;
    // Step 7.3: complete the source change with the browser views disabled.
    BFormManager* forms = w.engine.formManager();
    // There may be no form manager. No path returns between this call and the one that ends the
    // busy state.
    if (forms)
        forms->setBusy(true);
    // The reload comes after the loop, with the group locks taken there released again and each
    // group already in its final mode. With several groups written it is asked for the whole
    // instrument, with -1 in place of a group.
    if (streamingChanged)
        w.services.reloadInstrumentSamples(w.engine, w.address, w.singleTarget ? w.groupIndex : -1, !w.singleTarget);
    // The order with the addressed group last mattered for the writing; the follow-up goes through
    // the groups by rising index.
    std::sort(order, order + count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t g = order[i];
        BGroup& group = *program->group(g);
        GroupLock lock(group, w.onEngineThread);
        if (!lock.held())
            continue;
        // The mode is read from the group and not from w.value, since a refused change leaves the
        // old one standing.
        const int32_t mode = group.sourceMode.type;
        if (mode == BParSrcMode::kSliceMachine)
            w.services.applyBeatMachineGrid(w.engine, w.address, g);
        // The analysis is prepared when it is missing for the mode now set, so going back to a
        // mode whose data is still ready costs nothing.
        if ((mode == BParSrcMode::kToneMachine || mode == BParSrcMode::kTimeMachine ||
             mode == BParSrcMode::kTimeMachine2) &&
            !w.services.analysisReady(*program, g, mode)) {
            const int32_t slot = w.address / BProgramContainer::kPrograms;
            w.engine.lockInstrumentSlot(slot);
            w.services.prepareAnalysis(*program, g, mode);
            w.engine.unlockInstrumentSlot(slot);
        }
        // A new source mode ends the lock to the zone tempo; a change of quality by tag 412 leaves
        // it in force.
        if (tag == 403 && isTimeStretchMode(mode))
            group.sourceMode.zoneLockedSpeed = false;
        // This second re-sync comes last so that the live objects pick up the grid, the analysis
        // and the cleared tempo lock, which were not in place at the re-sync of the first loop.
        w.services.syncGroup(w.engine, group, true, false, w.onEngineThread, w.exclusive);
    }
    if (forms)
        forms->setBusy(false);
}

} // namespace parwrite
