// The group editor's engine services: voice groups stored whole, the note
// capture of "select by MIDI" and the lookup of a played note's group, and
// moving a program inside a bank.
#include "engine/edit/group_editor_edits.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include "engine/voices/voice_limit.h"

void setVoiceGroup(BEngine& engine, int32_t address, int32_t number, const BVoiceLimit& limit)
{
    BProgram* program = address >= 0 ? engine.instrumentAt(address) : nullptr;
    if (!program || number < 1 || number >= BProgram::kVoiceLimits)
        return;
    // The voice allocation reads the record on the audio thread.
    const EngineLock lock(engine, address / BProgramContainer::kPrograms);
    BVoiceLimit& stored = program->voiceLimits[number];
    stored.name = limit.name;
    stored.maxNumVoices = limit.maxNumVoices;
    stored.mode = limit.mode;
    stored.preferReleased = limit.preferReleased;
    stored.msFadeTime = limit.msFadeTime;
    stored.exclusionGroup = limit.exclusionGroup;
}

void armSelectByMidi(BEngine& engine, int32_t address, int32_t notes) noexcept
{
    BProgram* program = address >= 0 ? engine.instrumentAt(address) : nullptr;
    if (!program)
        return;
    BProgram::MidiRecords& records = program->midiRecords;
    records.lastKey = -1;
    records.lastVelocity = -1;
    records.count = 0;
    records.maximum = notes;
}

bool capturedNote(const BEngine& engine, int32_t address, int32_t& key, int32_t& velocity) noexcept
{
    const BProgram* program = address >= 0 ? engine.instrumentAt(address) : nullptr;
    if (!program || program->midiRecords.count <= 0 || program->midiRecords.lastKey < 0)
        return false;
    key = program->midiRecords.lastKey;
    velocity = program->midiRecords.lastVelocity;
    return true;
}

int32_t findGroupForNote(const BEngine& engine, int32_t address, int32_t key, int32_t velocity) noexcept
{
    const BProgram* program = address >= 0 ? engine.instrumentAt(address) : nullptr;
    if (!program)
        return -1;
    for (int32_t i = 0; i < program->zoneCount(); ++i) {
        const BZone* zone = program->zone(i);
        if (zone && key >= zone->lowKey && key <= zone->highKey && velocity >= zone->lowVelocity &&
            velocity <= zone->highVelocity)
            return zone->groupIndex;
    }
    return -1;
}

void moveProgramInBank(BEngine& engine, int32_t slot, int32_t from, int32_t to)
{
    if (from != to)
        engine.swapBankPrograms(slot, 1, from, to);
}
