// The record operations of the script MIDI buffer: insert, remove, move,
// cursor walks and the export check. They move pointers inside the
// buffer's storage and never allocate.

#include "script_midi_object.h"

#include <algorithm>
#include <atomic>

namespace {

// The last id handed out, shared by all script MIDI buffers.
std::atomic<uint32_t> gScriptMidiRecordIds{0};

bool scriptMidiTrackMatches(const BScriptMidiEvent& record, int32_t track) noexcept
{
    return track < 0 || record.track == track;
}

} // namespace

// Ids are unique, so no two records tie, and records at the same position and track stay in the
// order of their ids.
bool BScriptMidiObject::positionLess(const BScriptMidiEvent* a, const BScriptMidiEvent* b) noexcept
{
    if (a->position != b->position)
        return a->position < b->position;
    if (a->track != b->track)
        return a->track < b->track;
    return a->id < b->id;
}

bool BScriptMidiObject::idLess(const BScriptMidiEvent* a, const BScriptMidiEvent* b) noexcept
{
    return a->id < b->id;
}

// The first id is 1, which leaves 0 free to mean "no record" in insert and firstUnexportableEvent.
// Relaxed order is enough, as callers need distinct numbers and no ordering of other memory.
uint32_t BScriptMidiObject::nextRecordId() noexcept
{
    return gScriptMidiRecordIds.fetch_add(1, std::memory_order_relaxed) + 1;
}

BScriptMidiEvent* BScriptMidiObject::at(int32_t index) const noexcept
{
    return index >= 0 && index < liveCount() ? storage.byPosition.begin()[index] : nullptr;
}

// Searches by the record's current position, track and id, so none of them may change while the
// record is listed. Gives -1 for null and for a record that is not live.
int32_t BScriptMidiObject::indexOf(const BScriptMidiEvent* record) const noexcept
{
    if (!record)
        return -1;
    BScriptMidiEvent* const* begin = storage.byPosition.begin();
    BScriptMidiEvent* const* end = storage.byPosition.end();
    BScriptMidiEvent* const* found = std::lower_bound(begin, end, record, positionLess);
    // Equal keys cannot happen (ids are unique), so the bound is the record.
    return found != end && *found == record ? int32_t(found - begin) : -1;
}

// Two binary searches: byId yields the record, then the record's own keys yield its index in
// position order.
int32_t BScriptMidiObject::indexOfId(uint32_t id) const noexcept
{
    BScriptMidiEvent key;
    key.id = id;
    BScriptMidiEvent* const* begin = storage.byId.begin();
    BScriptMidiEvent* const* end = storage.byId.end();
    BScriptMidiEvent* const* found = std::lower_bound(begin, end, &key, idLess);
    return found != end && (*found)->id == id ? indexOf(*found) : -1;
}

// Takes a slot from the unused list. With none free it returns 0 and the cursor stays; otherwise
// the cursor moves to the new record.
uint32_t BScriptMidiObject::insert(int32_t track, int32_t position, int32_t command, int32_t byteOne,
                                   int32_t byteTwo) noexcept
{
    if (storage.unused.empty())
        return 0;
    BScriptMidiEvent* record = storage.unused.end()[-1];
    storage.unused.popBack();
    *record = BScriptMidiEvent{};
    record->id = nextRecordId();
    record->track = std::clamp(track, 0, 0xFFFF);
    record->position = position;
    record->command = command;
    record->byteOne = byteOne;
    record->byteTwo = byteTwo;
    // Position, track and id have to be set by now, since the search compares all three.
    BScriptMidiEvent** begin = storage.byPosition.begin();
    BScriptMidiEvent** end = storage.byPosition.end();
    const std::size_t index = std::size_t(std::upper_bound(begin, end, record, positionLess) - begin);
    // Both orders have room for every record of the storage.
    storage.byPosition.insertAt(index, record);
    // The new id is higher than those handed out before it, so appending keeps byId sorted.
    storage.byId.insertAt(storage.byId.size(), record);
    cursor = int32_t(index);
    return record->id;
}

// The cursor lands on the record that followed the removed one, else on the last: with 3 records,
// removing index 2 gives 1, and removing a sole record gives -1.
void BScriptMidiObject::removeAt(int32_t index) noexcept
{
    BScriptMidiEvent* record = at(index);
    if (!record)
        return;
    storage.byPosition.eraseAt(std::size_t(index));
    BScriptMidiEvent** begin = storage.byId.begin();
    BScriptMidiEvent** end = storage.byId.end();
    BScriptMidiEvent** found = std::lower_bound(begin, end, record, idLess);
    if (found != end && *found == record)
        storage.byId.eraseAt(std::size_t(found - begin));
    record->removed = 1;
    // The next insert takes this slot first, so a pointer kept to the removed record would then
    // show another event.
    storage.unused.insertAt(storage.unused.size(), record);
    cursor = index < liveCount() ? index : liveCount() - 1;
}

void BScriptMidiObject::setPositionAt(int32_t index, int32_t position) noexcept
{
    BScriptMidiEvent* record = at(index);
    if (!record)
        return;
    BScriptMidiEvent* const onCursor = at(cursor);
    // The record leaves the list before its key changes, because the search below needs a sorted
    // list. The erase also leaves room for the insertAt.
    storage.byPosition.eraseAt(std::size_t(index));
    record->position = position;
    BScriptMidiEvent** begin = storage.byPosition.begin();
    BScriptMidiEvent** end = storage.byPosition.end();
    const std::size_t fresh = std::size_t(std::upper_bound(begin, end, record, positionLess) - begin);
    storage.byPosition.insertAt(fresh, record);
    // Example: with the cursor at 3, moving record 1 to index 4 closes a gap below the cursor, so
    // its record is now at 2. Moving record 5 to index 0 pushes it up to 4.
    if (onCursor) {
        // The cursor stays on the record it pointed at.
        const int32_t c = cursor;
        if (onCursor == record)
            cursor = int32_t(fresh);
        else if (index < c && int32_t(fresh) >= c)
            cursor = c - 1;
        else if (index > c && int32_t(fresh) <= c)
            cursor = c + 1;
    }
}

// Each move picks a start index and a direction; the loop then walks to the first record on the
// track, a negative track matching all. No match leaves the cursor at -1, an unknown move leaves
// it unchanged.
void BScriptMidiObject::moveCursor(int32_t track, int32_t move, int32_t position) noexcept
{
    const int32_t count = liveCount();
    BScriptMidiEvent* const* order = storage.byPosition.begin();
    int32_t from = -1;
    int32_t step = 1;
    switch (move) {
    case kFirst:
        from = 0;
        break;
    case kNext:
        // Without a valid cursor the start lies outside the list, so the walk finds nothing.
        from = cursor >= 0 && cursor < count ? cursor + 1 : count;
        break;
    case kPrevious:
        from = cursor >= 0 && cursor < count ? cursor - 1 : -1;
        step = -1;
        break;
    case kLast:
        from = count - 1;
        step = -1;
        break;
    // Track -1 sorts the key ahead of the records at this position. Example: with positions 0,
    // 480, 480, 960, a search at 480 starts at index 1 here and at index 2 in kPreviousAt.
    case kNextAt: {
        BScriptMidiEvent key;
        key.position = position;
        key.track = -1;
        from = int32_t(std::lower_bound(order, order + count, &key, positionLess) - order);
        break;
    }
    case kPreviousAt: {
        // The highest track and id sort the key behind everything at this position; one step back
        // is the last record at or before it, or -1 if all are later.
        BScriptMidiEvent key;
        key.position = position;
        key.track = 0x7FFFFFFF;
        key.id = UINT32_MAX;
        from = int32_t(std::upper_bound(order, order + count, &key, positionLess) - order) - 1;
        step = -1;
        break;
    }
    default:
        return;
    }
    for (int32_t i = from; i >= 0 && i < count; i += step)
        if (scriptMidiTrackMatches(*order[i], track)) {
            cursor = i;
            return;
        }
    cursor = -1;
}

// Gaps count as tracks: records on tracks 0 and 5 give 6, an empty buffer gives 0.
int32_t BScriptMidiObject::trackCount() const noexcept
{
    int32_t highest = -1;
    for (const BScriptMidiEvent* record : storage.byPosition)
        if (record->track < 0x10000)
            highest = std::max(highest, record->track);
    return highest + 1;
}

// Resolves an area in which a negative bound is open. The indices first to end (exclusive) cover
// the positions, both bounds included. Tracks are mixed within that range, so callers still test
// each record against firstTrack and lastTrack.
void BScriptMidiObject::exportRange(const int32_t (&area)[4], int32_t& first, int32_t& end, int32_t& firstTrack,
                                    int32_t& lastTrack) const noexcept
{
    int32_t firstPosition = area[0];
    int32_t lastPosition = area[1];
    firstTrack = area[2];
    lastTrack = area[3];
    // Swapped only when both bounds are set: an open bound of -1 is no low value to sort.
    if (firstPosition >= 0 && lastPosition >= 0 && firstPosition > lastPosition)
        std::swap(firstPosition, lastPosition);
    if (firstTrack >= 0 && lastTrack >= 0 && firstTrack > lastTrack)
        std::swap(firstTrack, lastTrack);
    if (firstTrack < 0)
        firstTrack = 0;
    if (lastTrack < 0)
        lastTrack = 0xFFFF;
    BScriptMidiEvent* const* order = storage.byPosition.begin();
    const int32_t count = liveCount();
    first = 0;
    end = count;
    if (firstPosition >= 0)
        while (first < count && order[first]->position < firstPosition)
            ++first;
    if (lastPosition >= 0)
        while (end > first && order[end - 1]->position > lastPosition)
            --end;
}

uint32_t BScriptMidiObject::firstUnexportableEvent(int32_t firstPosition, int32_t lastPosition,
                                                   int32_t firstTrack, int32_t lastTrack) const noexcept
{
    const int32_t area[4] = {firstPosition, lastPosition, firstTrack, lastTrack};
    int32_t first = 0;
    int32_t end = 0;
    int32_t lowTrack = 0;
    int32_t highTrack = 0;
    exportRange(area, first, end, lowTrack, highTrack);
    for (int32_t i = first; i < end; ++i) {
        const BScriptMidiEvent& r = *storage.byPosition.begin()[i];
        // RPN and NRPN records (256 and above) carry 14-bit values: a file
        // writes them as controller pairs.
        if (r.track < lowTrack || r.track > highTrack || r.command >= 256)
            continue;
        if (r.command < 128 || r.channel < 0 || r.channel > 15 || r.byteOne < 0 || r.byteOne > 127
            || r.byteTwo < 0 || r.byteTwo > 127 || r.removed)
            return r.id;
    }
    return 0;
}
