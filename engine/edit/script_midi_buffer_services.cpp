// The engine's services on the script MIDI buffers: the scripts' record
// operations, value reads and writes by selector, and the storage swaps of
// resize and reset.

#include "engine/midi/script_midi_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"

#include <algorithm>

namespace {

// Divides the negative selectors: from -2 down to this value they name a track, and below it their
// low 16 bits are a mask of marks.
constexpr int32_t kMidiBufferLowestTrackSelector = -65535;

// Whether a selector below 0 picks the record.
bool midiBufferSelectorPicks(const BScriptMidiEvent& record, int32_t selector) noexcept
{
    if (selector == -1)
        return true;
    // A track is written as its negated number less 2, because -1 already means every record: -2
    // is track 0, -7 is track 5 and -65535 is track 65533.
    if (selector >= kMidiBufferLowestTrackSelector)
        return record.track == -selector - 2;
    // One shared bit is enough. The selector with the bits 0x80000005 picks a record that has mark
    // bit 0, mark bit 2 or both.
    return (record.marks & uint32_t(selector) & 0xFFFFu) != 0;
}

// Uses the same codes as setMidiBufferValue, so a new field needs a case in both. A code without a
// case reads as 0.
int32_t midiBufferValue(const BScriptMidiEvent& r, int32_t code, int32_t mark) noexcept
{
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
        return r.parameters[code];
    case 11:
        return r.channel;
    case 12:
        return r.command;
    case 13:
        return r.byteOne;
    case 14:
        return r.byteTwo;
    case 21:
        return r.position;
    case 22:
        return r.track;
    case 24:
        return r.length;
    case 25:
        return int32_t(r.id);
    case 26:
        // The mask may hold several bits; the answer is 1 as soon as one of them is set.
        return (r.marks & uint32_t(mark)) != 0 ? 1 : 0;
    default:
        return 0;
    }
}

// Every field but the position (which re-sorts) and the removal.
void setMidiBufferValue(BScriptMidiEvent& r, int32_t code, int32_t value, int32_t status) noexcept
{
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3:
        r.parameters[code] = value;
        break;
    case 11:
        r.channel = value;
        break;
    case 12:
        r.command = value;
        break;
    case 13:
        r.byteOne = value;
        break;
    case 14:
        r.byteTwo = value;
        break;
    case 22:
        // Held to 16 bits: -3 becomes track 0 and 70000 becomes 65535.
        r.track = std::clamp(value, 0, 0xFFFF);
        break;
    case 24:
        r.length = value;
        break;
    case 26:
        // Status 1 adds the bits of the value and any other status clears them, leaving the
        // remaining marks alone. Marks 0x0006 with value 0x0002 and status 0 become 0x0004; with
        // value 0x0001 and status 1 they become 0x0007.
        r.marks = status == 1 ? uint16_t(r.marks | uint16_t(value)) : uint16_t(r.marks & ~uint16_t(value));
        break;
    default:
        break;
    }
}

void applyMidiBufferValue(BScriptMidiObject& buffer, int32_t index, int32_t code, int32_t value,
                          int32_t status) noexcept
{
    // Removal and position changes affect the position order, so they go through the buffer's own
    // methods; the other fields are written in place.
    if (code == 1025)
        buffer.removeAt(index);
    else if (code == 21)
        buffer.setPositionAt(index, value);
    else if (BScriptMidiEvent* record = buffer.at(index))
        setMidiBufferValue(*record, code, value, status);
}

// The position-order index a single selector names; -1 when none.
int32_t midiBufferSingleIndex(const BScriptMidiObject& buffer, int32_t selector) noexcept
{
    // Selector 0 means the record on the cursor. The cursor can be -1 or point at nothing, so it
    // is tested through the buffer first.
    if (selector == 0)
        return buffer.at(buffer.cursor) ? buffer.cursor : -1;
    return buffer.indexOfId(uint32_t(selector));
}

// Swaps `fresh` into the buffer: at once, or by an engine job.
void swapMidiBufferStorage(BEngine& engine, BScriptMidiObject& buffer, BScriptMidiStorage& fresh, bool throughJob)
{
    if (throughJob) {
        engine.publishMidiSequence(buffer, fresh, nullptr, false);
    } else {
        buffer.storage.swap(fresh);
        // The cursor is an index into the old order and means nothing in the new storage. A caller
        // that wants to keep it must find the record again by its id, as resizeMidiBuffer does.
        buffer.cursor = -1;
    }
    // After the direct swap this object holds the old records, so it is the old storage that is
    // given back here.
    fresh.release();
}

} // namespace

BScriptMidiObject* BEngine::scriptMidiBuffer(int32_t address) const noexcept
{
    if (address < 0)
        return rack().scriptMidi;
    const BProgram* program = rack().program(address);
    return program ? program->scriptMidi : nullptr;
}

bool BEngine::saveScriptMidiFile(int32_t address, const std::string& path) const
{
    const BScriptMidiObject* buffer = scriptMidiBuffer(address);
    return buffer && buffer->saveMidiFile(path);
}

uint32_t BEngine::insertMidiEvent(int32_t address, int32_t track, int32_t position, int32_t command,
                                  int32_t byteOne, int32_t byteTwo) noexcept
{
    BScriptMidiObject* buffer = scriptMidiBuffer(address);
    // Without a buffer the result is 0. It must not be passed on as a selector, where 0 means the
    // record on the cursor.
    return buffer ? buffer->insert(track, position, command, byteOne, byteTwo) : 0;
}

void BEngine::removeMidiEvents(int32_t address, int32_t selector) noexcept
{
    // Code 1025 removes, so a removal takes the same selectors as a write: 0 for the cursor's
    // record, an id for one record, a negative value for several.
    setMidiEventValue(address, selector, 1025, 0, 0);
}

void BEngine::moveMidiCursor(int32_t address, int32_t track, int32_t move, int32_t position) noexcept
{
    if (BScriptMidiObject* buffer = scriptMidiBuffer(address))
        buffer->moveCursor(track, move, position);
}

int32_t BEngine::getMidiEventValue(int32_t address, int32_t selector, int32_t code, int32_t mark) noexcept
{
    const BScriptMidiObject* buffer = scriptMidiBuffer(address);
    // A read answers for one record only, so the negative selectors, which may pick several, give
    // 0.
    if (!buffer || selector < 0)
        return 0;
    const BScriptMidiEvent* record = buffer->at(midiBufferSingleIndex(*buffer, selector));
    return record ? midiBufferValue(*record, code, mark) : 0;
}

void BEngine::setMidiEventValue(int32_t address, int32_t selector, int32_t code, int32_t value,
                                int32_t status) noexcept
{
    BScriptMidiObject* buffer = scriptMidiBuffer(address);
    // Selectors find records by their id, so code 25 is refused before a record is touched.
    if (!buffer || code == 25)
        return;
    if (selector >= 0) {
        const int32_t index = midiBufferSingleIndex(*buffer, selector);
        if (index >= 0)
            applyMidiBufferValue(*buffer, index, code, value, status);
        return;
    }
    // Several records: the walk goes over the storage's slots, so that a
    // record a move or removal re-orders is still seen exactly once.
    BScriptMidiEvent* const slots = buffer->storage.records.begin();
    const int32_t count = int32_t(buffer->storage.records.size());
    for (int32_t s = 0; s < count; ++s) {
        BScriptMidiEvent& record = slots[s];
        // Removed records keep their slot and must be skipped. The index is looked up anew for
        // each record, because an earlier step of the walk may have shifted the positions.
        if (!record.removed && midiBufferSelectorPicks(record, selector))
            applyMidiBufferValue(*buffer, buffer->indexOf(&record), code, value, status);
    }
}

int32_t BEngine::midiBufferSize(int32_t address) const noexcept
{
    const BScriptMidiObject* buffer = scriptMidiBuffer(address);
    // The size reported is the room left, not the number of records held.
    return buffer ? buffer->freeCount() : 0;
}

bool BEngine::resizeMidiBuffer(int32_t address, int32_t extra, bool throughJob)
{
    BScriptMidiObject* buffer = scriptMidiBuffer(address);
    if (!buffer)
        return false;
    const int64_t live = buffer->liveCount();
    // Capacity never falls below the live records, so shrinking loses none: with 10 live, an extra
    // of 6 gives 16 and an extra of -50 gives 10. The sum is made in 64 bits so that a huge extra
    // cannot overflow.
    const int64_t capacity = std::clamp<int64_t>(live + int64_t(extra), live, BScriptMidiObject::kMaxRecords);
    BScriptMidiStorage fresh(buffer->storage.records.pool());
    // The copy is built before the buffer is touched, so a failure here leaves the old records and
    // cursor as they were.
    if (!fresh.build(buffer->storage.byPosition.begin(), std::size_t(live), std::size_t(capacity)))
        return false;
    // Taken before the swap, since the cursor's index is lost with the old storage while the id
    // still finds the record in the new one.
    const uint32_t onCursor = buffer->at(buffer->cursor) ? buffer->at(buffer->cursor)->id : 0;
    swapMidiBufferStorage(*this, *buffer, fresh, throughJob);
    buffer->cursor = onCursor ? buffer->indexOfId(onCursor) : -1;
    return true;
}

void BEngine::resetMidiBuffer(int32_t address, bool throughJob)
{
    BScriptMidiObject* buffer = scriptMidiBuffer(address);
    if (!buffer)
        return;
    // Left unbuilt, so an empty storage takes the place of the records.
    BScriptMidiStorage fresh(buffer->storage.records.pool());
    swapMidiBufferStorage(*this, *buffer, fresh, throughJob);
    for (int32_t& end : buffer->exportArea)
        end = -1;
    buffer->name = "Untitled";
}

int32_t BEngine::midiTrackCount(int32_t address) const noexcept
{
    const BScriptMidiObject* buffer = scriptMidiBuffer(address);
    return buffer ? buffer->trackCount() : 0;
}

uint32_t BEngine::setMidiExportArea(int32_t address, const char* name, int32_t firstPosition, int32_t lastPosition,
                                    int32_t firstTrack, int32_t lastTrack)
{
    BScriptMidiObject* buffer = scriptMidiBuffer(address);
    if (!buffer)
        return 0;
    buffer->name = name ? name : "";
    buffer->exportArea[0] = firstPosition;
    buffer->exportArea[1] = lastPosition;
    buffer->exportArea[2] = firstTrack;
    buffer->exportArea[3] = lastTrack;
    // The area is stored before this check, so it stays set even when an event that cannot be
    // exported is reported. A missing buffer answers 0 as well.
    return buffer->firstUnexportableEvent(firstPosition, lastPosition, firstTrack, lastTrack);
}
