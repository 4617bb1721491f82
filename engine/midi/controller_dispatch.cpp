/*
 * Turns one MIDI event for one instrument address into modulator values, along two paths that end
 * alike. Poly pressure finds its groups through the key's zone list, while controllers, channel
 * pressure and pitch bend find theirs through the program's sorted external-source index. Either
 * path filters groups by target or channel, writes live group sources at once, then has
 * updateVoiceModulators stamp the same value into the playing voices' copies at the event's tick.
 * The hook class at the end only forwards to these two paths and holds no state.
 */
#include "controller_dispatch.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/modulation/external_source.h"
#include "engine/modulation/mod_sources.h"
#include "engine/parameters/external_source_index.h"
#include "engine/voices/key_zone_table.h"
#include "engine/voices/voice.h"

namespace {

constexpr int32_t kPolyPressureStatus = 0xA0;
constexpr int32_t kControllerStatus = 0xB0;
constexpr int32_t kChannelPressureStatus = 0xD0;
constexpr int32_t kPitchBendStatus = 0xE0;
// Event positions count 1/1024 frames; a source tick is 32 frames.
constexpr int32_t kPositionPerTick = 32 * 1024;

// The external source in modulator slot `slot` of the group when the slot
// is live; null otherwise.
BExtMod* liveSource(const BGroup& group, int32_t slot) noexcept
{
    // Slot numbers count external modulators only; in modulatorObjects they sit behind the
    // internal ones, hence the offset below.
    if (slot < 0 || slot >= BGroup::kExternalModulators)
        return nullptr;
    const BSoundObjSlot& s = group.modulatorObjects[BGroup::kInternalModulators + slot];
    // The cast also gives null for a live object of another type, so callers need just one null
    // test.
    return s.live && s.object ? dynamic_cast<BExtMod*>(s.object) : nullptr;
}

// Whether group `groupIndex` of the instrument at `address` hears the event.
bool groupListens(const BEngine& engine, const BGroup& group, int32_t groupIndex, int32_t address,
                  const BEngineEvent& event) noexcept
{
    // An explicit target group settles the matter here, so the MIDI channel is not consulted at
    // all.
    if (event.targetGroup >= 0)
        return event.targetGroup == groupIndex;
    int32_t channel = group.midiChannel;
    if (channel < 0) {
        // A negative group channel defers to the rack slot that holds this address; a slot outside
        // the bank falls back to 0, which hears every channel.
        const int32_t slot = address / BProgramContainer::kPrograms;
        channel = slot >= 0 && slot < BBank::kSlotCount ? engine.rack().midiChannel[slot] : 0;
    }
    // Event channels count from 0 and settings from 1: a setting of 3 accepts event.channel 2, and
    // 0 or less accepts all.
    return channel <= 0 || channel == event.channel + 1;
}

BProgram* instrumentAt(BEngine& engine, int32_t address) noexcept
{
    return address >= 0 && address <= BBank::kMaxAddress ? engine.rack().program(address) : nullptr;
}

} // namespace

void updateVoiceModulators(BEngine& engine, BGroup& group, const BEngineEvent& event, int32_t kind,
                           float value) noexcept
{
    (void)engine;
    const int32_t controller = event.data1 & 0x7F;
    // Integer division rounds down to the tick holding the event: position 40000 / 32768 gives
    // tick 1, and zero or negative positions give tick 0.
    const int32_t tick = event.timeKey > 0 ? event.timeKey / kPositionPerTick : 0;
    // Polyphonic pressure belongs to one key: only that key's voices take it.
    const bool oneKey = kind == BExtMod::kPolyPressure;
    // Stopping at the first inactive voice relies on the list keeping active voices ahead of
    // inactive ones.
    for (BVoice* voice = group.voiceList; voice && voice->active; voice = voice->groupNext) {
        if (oneKey && voice->key != event.data1)
            continue;
        for (int32_t i = 0; i < voice->modulatorCopyCount && i < BVoice::kMaxModulatorCopies; ++i) {
            BSoundObj* copy = voice->modulatorCopies[i];
            auto* source = copy ? dynamic_cast<BExtMod*>(copy) : nullptr;
            if (source && source->follows(kind, controller))
                source->writeAtTick(value, tick);
        }
    }
}

int32_t dispatchPolyPressure(BEngine& engine, int32_t address, const BEngineEvent& event) noexcept
{
    if (event.kind != kPolyPressureStatus)
        return 0;
    BProgram* program = instrumentAt(engine, address);
    if (!program)
        return 0;
    // From here every path must reach leave() below, even when the table is null or the key has no
    // zones, so do not add an early return in between.
    const int32_t* table = program->keyTable.enter();
    const int32_t start = table ? BKeyZoneTable::listStart(table, event.data1) : -1;
    if (start >= 0) {
        const float value = midiByteSourceValue(event.data2);
        const int32_t length = BKeyZoneTable::length(table);
        // A key's zones are stored as a run ended by a negative entry; the length bound stops the
        // walk if no such entry follows. A group with several zones on the key is visited once per
        // zone, with the same value each time.
        for (int32_t i = start; i < length; ++i) {
            const int32_t zoneIndex = BKeyZoneTable::entry(table, i);
            if (zoneIndex < 0)
                break;
            const BZone* zone = program->zone(zoneIndex);
            BGroup* group = zone ? program->group(zone->groupIndex) : nullptr;
            if (!group || !groupListens(engine, *group, zone->groupIndex, address, event))
                continue;
            for (int32_t slot = 0; slot < BGroup::kExternalModulators; ++slot)
                if (BExtMod* source = liveSource(*group, slot); source && source->follows(BExtMod::kPolyPressure, 0))
                    source->writeNow(value);
            // Unlike in dispatchController, the voices are updated even if no live group source
            // followed poly pressure.
            updateVoiceModulators(engine, *group, event, BExtMod::kPolyPressure, value);
        }
    }
    program->keyTable.leave();
    return 0;
}

int32_t dispatchController(BEngine& engine, int32_t address, const BEngineEvent& event) noexcept
{
    int32_t kind = 0;
    int32_t controller = 0;
    float value = 0.0f;
    switch (event.kind) {
    case kControllerStatus:
        kind = BExtMod::kController;
        controller = event.data1 & 0x7F;
        value = midiByteSourceValue(event.data2);
        break;
    case kChannelPressureStatus:
        kind = BExtMod::kChannelPressure;
        // Channel pressure carries its value in the first data byte, and controller stays 0 for
        // the lookup, as it does for pitch bend.
        value = midiByteSourceValue(event.data1);
        break;
    case kPitchBendStatus:
        kind = BExtMod::kPitchBend;
        value = pitchBendSourceValue(event.data1, event.data2);
        break;
    default:
        return 0;
    }
    BProgram* program = instrumentAt(engine, address);
    const BExternalSourceIndex* index = program ? program->externalSourceIndex : nullptr;
    // Group 0 and slot 0 make this the lowest key of the kind and controller, so the search lands
    // on the start of their run. The code below uses program and index after testing only entry,
    // so it relies on a null index giving a null entry.
    const BExternalSourceEntry* entry = externalSourceLowerBound(index, externalSourceKey(kind, controller, 0, 0));
    if (!entry)
        return 0;
    // The entries of one group are adjacent in the run: the first decides
    // whether the group listens, and only the group's first matching
    // source wakes its voices (they take the value from the event itself).
    int32_t currentGroup = -1;
    bool listens = false;
    bool voicesDone = false;
    BGroup* group = nullptr;
    // If nothing matches, the search may land on a later key; the kind and controller tests then
    // end the loop before its first pass.
    for (; entry != index->end() && entry->kind == kind && entry->controller == controller; ++entry) {
        if (entry->group != currentGroup) {
            currentGroup = entry->group;
            group = program->group(currentGroup);
            listens = group && groupListens(engine, *group, currentGroup, address, event);
            voicesDone = false;
        }
        if (!listens)
            continue;
        BExtMod* source = liveSource(*group, entry->slot);
        // The index only nominates a slot. An entry whose slot is not live, or whose source
        // follows something else, writes nothing and leaves voicesDone unset for the group's next
        // entry.
        if (!source || !source->follows(kind, controller))
            continue;
        source->writeNow(value);
        if (!voicesDone) {
            updateVoiceModulators(engine, *group, event, kind, value);
            voicesDone = true;
        }
    }
    return 0;
}

// Deliberately empty override: a callback request has no effect unless a derived class replaces
// it.
void BControllerDispatchHooks::runControllerCallback(BEngine& /*engine*/, BProgram& /*program*/,
                                                     int32_t /*scriptSlot*/, int32_t /*type*/,
                                                     BEngineEvent& /*event*/) noexcept
{
}

void BControllerDispatchHooks::applyPolyAftertouch(BEngine& engine, int32_t address, const BEngineEvent& event) noexcept
{
    dispatchPolyPressure(engine, address, event);
}

void BControllerDispatchHooks::applyControllerToVoices(BEngine& engine, int32_t address,
                                                       const BEngineEvent& event) noexcept
{
    dispatchController(engine, address, event);
}

BControllerDispatchHooks& BControllerDispatchHooks::shared() noexcept
{
    // Built on the first call and kept until program exit; callers get a reference and do not own
    // it.
    static BControllerDispatchHooks hooks;
    return hooks;
}
