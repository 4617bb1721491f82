// The mapping editor's engine services. The MIDI capture: the instrument's record of the last two
// note-ons (BProgram::midiRecords, written by the note routing on the audio
// thread) is emptied when the editor arms a capture and read when it polls.
// Both take the slot's lock, so that the audio thread never writes the
// record while the editor resets or reads it.

#include "engine/edit/group_editor_edits.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/samples/slice_table.h"

#include <algorithm>

namespace {

constexpr int32_t kCapturedNoteOns = 2;

int32_t captureSlot(int32_t address) { return address / BProgramContainer::kPrograms; }

} // namespace

void BEngine::armSelectByMidi(int32_t address, int32_t mode)
{
    (void)mode;
    if (address < 0 || !rack().program(address))
        return;
    const int32_t slot = captureSlot(address);
    lockInstrumentSlot(slot);
    ::armSelectByMidi(*this, address, kCapturedNoteOns);
    unlockInstrumentSlot(slot);
}

int32_t BEngine::rangeLearnState(int32_t address, int32_t (&keys)[2], int32_t (&velocities)[2])
{
    if (address < 0 || !rack().program(address))
        return 0;
    const int32_t slot = captureSlot(address);
    int32_t count = 0;
    lockInstrumentSlot(slot);
    if (const BProgram* program = rack().program(address)) {
        const BProgram::MidiRecords& notes = program->midiRecords;
        count = std::clamp(notes.count, 0, kCapturedNoteOns);
        keys[0] = notes.previousKey;
        keys[1] = notes.lastKey;
        velocities[0] = notes.previousVelocity;
        velocities[1] = notes.lastVelocity;
    }
    unlockInstrumentSlot(slot);
    return count;
}

void BEngine::getKeyVelocities(int32_t address, int32_t (&velocities)[128]) noexcept
{
    std::fill(std::begin(velocities), std::end(velocities), 0);
    BProgram* program = address >= 0 ? rack().program(address) : nullptr;
    if (!program)
        return;
    program->notesWatched.store(1, std::memory_order_relaxed);
    for (int32_t i = 0; i < BProgram::kNoteTablePairs; ++i) {
        const BProgram::HeldNote note = program->heldNote(i);
        if (note.velocity <= 0)
            break;
        if (note.key >= 0 && note.key < 128)
            velocities[note.key] = std::max(velocities[note.key], note.velocity);
    }
}

int32_t BEngine::countActiveSlices(int32_t address, int32_t zone) const
{
    const BProgram* program = address >= 0 ? rack().program(address) : nullptr;
    const BZone* z = program ? program->zone(zone) : nullptr;
    const BSliceList* slices = z ? z->sliceList() : nullptr;
    if (!slices || !slices->entries())
        return 0;
    // What the wave editor's slice grid drags out is its selection, and the
    // mapping of a drop (mapSelectedSlices) makes a zone of each selected
    // slice: those are the ones a drop would bring.
    constexpr int32_t kSelectedSlice = 4;
    const BSliceEntry* entries = slices->entries();
    return int32_t(std::count_if(entries, entries + slices->count(),
                                 [](const BSliceEntry& e) { return (e.flags & kSelectedSlice) != 0; }));
}
