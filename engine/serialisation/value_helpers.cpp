/*
 * Turns values into their stored form and back, and stops damaged input before it can size memory
 * or shift later fields. Counted writers put down a zero count, write the elements and go back to
 * fill in the number, while readers compare a count with the bytes left before they act on it.
 * Enumerations pass through small tables shared in content by each reader and writer pair, and
 * both directions throw BWrongValue for a value outside the table. Ids are stored as names through
 * a process-wide NameTables pointer, which has to be set for names to be resolved.
 */
#include "engine/serialisation/value_helpers.h"

#include "engine/serialisation/engine_services.h"

#include <atomic>

namespace SER {

using QV::GP::Stream;

// The position is taken before the placeholder is written, so it points at the count itself and
// not behind it.
CountPatch::CountPatch(Stream& stream) : stream_(stream), position_(tellPosition(stream))
{
    stream_.writeUInt32(0);
}

void CountPatch::finish(uint32_t count)
{
    // A failed stream stays failed: the back-patching seek would clear it.
    if (count == 0 || streamFailed(stream_))
        return;
    // Remembers the end so that later writes continue after the elements. With the count at
    // position 10 and three u8 elements, the end is 17: seek to 10, write 3, seek back to 17.
    const int32_t end = tellPosition(stream_);
    seekPosition(stream_, position_, QV::GP::kSeekStart);
    stream_.writeUInt32(count);
    seekPosition(stream_, end, QV::GP::kSeekStart);
}

void requireBytes(const Stream& stream, uint64_t byteCount)
{
    if (streamFailed(stream))
        throw BStreamBadRead();
    // A negative result means the storage cannot tell its size. The check then passes, and callers
    // must still notice a read or seek that fails.
    const int64_t left = bytesLeft(stream);
    if (left >= 0 && uint64_t(left) < byteCount)
        throw BStreamBadRead();
}

void skipSurplus(Stream& stream, uint64_t byteCount)
{
    requireBytes(stream, byteCount);
    // A skip that does not fit a 32-bit seek cannot be inside a chunked stream.
    if (byteCount > uint64_t(INT32_MAX))
        throw BStreamBadRead();
    seekPosition(stream, static_cast<int32_t>(byteCount), QV::GP::kSeekCurrent);
    if (streamFailed(stream))
        throw BStreamBadRead();
}

// Appends to what the vector already holds. When the data ends early, the bytes that did arrive
// stay in the vector and the call throws.
uint32_t readCountedBytes(Stream& stream, std::vector<uint8_t>& bytes)
{
    const uint32_t count = stream.readUInt32();
    requireBytes(stream, count);
    // Read in pieces, so a storage that cannot tell its size still never
    // makes the vector grow past what actually arrived.
    constexpr uint32_t kPiece = 64 * 1024;
    uint32_t done = 0;
    while (done < count) {
        // A count of 150000 is read as 65536, 65536 and 18928 bytes.
        const uint32_t piece = std::min(kPiece, count - done);
        const size_t old = bytes.size();
        bytes.resize(old + piece);
        const uint64_t got = stream.readBytes(bytes.data() + old, piece);
        // Cuts the vector back to the bytes received, so no zero filler from the resize remains
        // after a short read.
        bytes.resize(old + size_t(got));
        if (got < piece) {
            if (auto* storage = stream.storage())
                storage->markError();
            throw BStreamBadRead();
        }
        done += piece;
    }
    return count;
}

uint32_t writeTextRange(Stream& stream, const BString* first, const BString* last)
{
    CountPatch patch(stream);
    uint32_t count = 0;
    for (const BString* it = first; it != last; ++it, ++count)
        it->write(stream);
    patch.finish(count);
    return count;
}

uint32_t readTextList(Stream& stream, std::vector<BString>& texts)
{
    const uint32_t count = stream.readUInt32();
    // Every record holds at least its i32 length.
    requireBytes(stream, uint64_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i) {
        BString text;
        text.read(stream);
        // Checked after each text, so a failed read is never appended; the texts read before it
        // stay in the vector.
        if (streamFailed(stream))
            throw BStreamBadRead();
        texts.push_back(text);
    }
    return count;
}

namespace {

// Maps a stored value through a table of memory values (index = stored).
int32_t fromTable(int32_t stored, std::initializer_list<int32_t> memory, int32_t firstStored = 0)
{
    // Subtracts in 64 bits, since a stored INT32_MIN less a firstStored of 1 would overflow an
    // int32_t.
    const int64_t index = int64_t(stored) - firstStored;
    if (index < 0 || uint64_t(index) >= memory.size())
        throw BWrongValue();
    return *(memory.begin() + index);
}

// The reverse of fromTable: searches for the memory value and returns its position plus
// firstStored. For {0, 1} starting at 1, the value 1 sits at index 1 and is stored as 2. The
// tables must not repeat a value, as the first match would win and the later stored number could
// not be written.
int32_t toTable(int32_t value, std::initializer_list<int32_t> memory, int32_t firstStored = 0)
{
    int32_t stored = firstStored;
    for (int32_t m : memory) {
        if (m == value)
            return stored;
        ++stored;
    }
    throw BWrongValue();
}

int32_t checkRange(int32_t value, int32_t low, int32_t high)
{
    if (value < low || value > high)
        throw BWrongValue();
    return value;
}

} // namespace

int32_t readValue0To2(Stream& s) { return fromTable(s.readInt32(), {0, 1, 2}); }
void writeValue0To2(Stream& s, int32_t v) { s.writeInt32(toTable(v, {0, 1, 2})); }
int32_t readValue013(Stream& s) { return fromTable(s.readInt32(), {0, 1, 3}); }
void writeValue013(Stream& s, int32_t v) { s.writeInt32(toTable(v, {0, 1, 3})); }
// The table order is the file format: stored 2 selects index 2, which is 4. The writer below must
// keep the same list, or values would change on a round trip.
int32_t readLoopMode(Stream& s) { return fromTable(s.readInt32(), {0, 3, 4, 1}); }
void writeLoopMode(Stream& s, int32_t v) { s.writeInt32(toTable(v, {0, 3, 4, 1})); }
int32_t readValue0To1(Stream& s) { return fromTable(s.readInt32(), {0, 1}); }
void writeValue0To1(Stream& s, int32_t v) { s.writeInt32(toTable(v, {0, 1})); }
int32_t readValue1To2(Stream& s) { return fromTable(s.readInt32(), {1, 2}, 1); }
void writeValue1To2(Stream& s, int32_t v) { s.writeInt32(toTable(v, {1, 2}, 1)); }
int32_t readZeroValue(Stream& s) { return fromTable(s.readInt32(), {0}); }
void writeZeroValue(Stream& s, int32_t v) { s.writeInt32(toTable(v, {0})); }
int32_t readValueShifted(Stream& s) { return fromTable(s.readInt32(), {0, 1}, 1); }
void writeValueShifted(Stream& s, int32_t v) { s.writeInt32(toTable(v, {0, 1}, 1)); }

namespace {
// One list serves both directions. It skips 5, so from stored 5 on the memory value is one higher:
// 5 gives 6 and 11 gives 12.
constexpr std::initializer_list<int32_t> kExternalSources = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12};
}

int32_t readExternalSource(Stream& s) { return fromTable(s.readInt32(), kExternalSources); }
void writeExternalSource(Stream& s, int32_t v) { s.writeInt32(toTable(v, kExternalSources)); }

int32_t checkValue1To5(int32_t v) { return checkRange(v, 1, 5); }
int32_t checkValue0To6(int32_t v) { return checkRange(v, 0, 6); }
int32_t checkValue0To8(int32_t v) { return checkRange(v, 0, 8); }
int32_t checkValue0To5(int32_t v) { return checkRange(v, 0, 5); }

namespace {
// Not owned: whoever sets the tables keeps them alive until the pointer is replaced or cleared and
// no call still uses them.
std::atomic<const NameTables*> gNameTables{nullptr};
}

const NameTables* nameTables()
{
    // Pairs with the release store in setNameTables, so a thread that sees the new pointer also
    // sees the tables as they were filled before it was set.
    return gNameTables.load(std::memory_order_acquire);
}

void setNameTables(const NameTables* tables)
{
    gNameTables.store(tables, std::memory_order_release);
}

void writeParameterName(Stream& stream, int32_t id)
{
    const NameTables* tables = nameTables();
    // Without tables an empty string is still written, so the field keeps its place and the reader
    // stays in step.
    stream.writeString(tables ? tables->parameterName(id) : std::string());
}

void readParameterName(Stream& stream, int32_t& id)
{
    // The string is read before the tables are looked at, so the stream moves past the field even
    // when no tables are set and the id becomes 0.
    const std::string name = stream.readString();
    const NameTables* tables = nameTables();
    id = tables ? tables->lookupParameterTag(name) : 0;
}

void writeModTargetName(Stream& stream, int32_t id)
{
    const NameTables* tables = nameTables();
    stream.writeString(tables ? tables->modTargetName(id) : std::string());
}

void readModTargetName(Stream& stream, int32_t& target)
{
    const std::string name = stream.readString();
    const NameTables* tables = nameTables();
    // Both start at 0, which is the target id that results when no tables are set.
    int32_t id = 0;
    int32_t side = 0;
    if (tables)
        tables->lookupModDestination(name, id, side);
    target = id;
}

NoteValueRecord readNoteValue(Stream& stream)
{
    NoteValueRecord record;
    record.value = stream.readFloat32();
    record.second = stream.readFloat32();
    record.third = stream.readFloat32();
    // The cast keeps the byte's bit pattern, so a stored 0xFF becomes 255 and not a negative
    // number.
    record.mode = static_cast<uint8_t>(stream.readInt8());
    return record;
}

void readNoteValueShort(Stream& stream, NoteValueRecord& record)
{
    record.value = stream.readFloat32();
    record.mode = 1;
}

void writeNoteValue(Stream& stream, const NoteValueRecord& record)
{
    stream.writeFloat32(record.value);
    stream.writeFloat32(record.second);
    stream.writeFloat32(record.third);
    stream.writeBool(record.mode != 0);
}

void readWideText(Stream& stream, std::string& text)
{
    text = stream.readWideString();
}

} // namespace SER
