#pragma once
// Typed helpers every payload reader and writer uses: counted arrays and
// object sequences with a back-patched count, presence-masked slot tables,
// validated enumerations, name-coded values, the note-value record and
// wide texts. Damaged counts never size storage beyond the bytes left and
// never leave surplus elements to be taken for later fields.

#include "engine/serialisation/context.h"
#include "engine/serialisation/serializable.h"

#include "engine/text/bstring.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace SER {

// Remembers where a u32 count goes, writes 0 there, and later writes the
// real count back, only when it is not 0 (an empty range costs no seek).
class CountPatch {
public:
    explicit CountPatch(QV::GP::Stream& stream);
    void finish(uint32_t count);

private:
    QV::GP::Stream& stream_;
    int32_t position_;
};

// Seeks forward over bytes a reader does not take (the surplus of a counted
// sequence, the body of a chunk) after checking that they exist;
// BStreamBadRead otherwise. A count beyond a 32-bit forward seek is refused
// even when the storage cannot tell how many bytes are left, so a damaged
// size never turns into a backward seek.
void skipSurplus(QV::GP::Stream& stream, uint64_t byteCount);
// Throws BStreamBadRead when the storage can tell that fewer than byteCount
// bytes are left: a stored count is checked before it sizes anything.
void requireBytes(const QV::GP::Stream& stream, uint64_t byteCount);

namespace detail {
inline void readElement(QV::GP::Stream& s, float& v) { v = s.readFloat32(); }
inline void readElement(QV::GP::Stream& s, int16_t& v) { v = s.readInt16(); }
inline void readElement(QV::GP::Stream& s, int32_t& v) { v = s.readInt32(); }
inline void readElement(QV::GP::Stream& s, uint8_t& v) { v = static_cast<uint8_t>(s.readInt8()); }
inline void writeElement(QV::GP::Stream& s, float v) { s.writeFloat32(v); }
inline void writeElement(QV::GP::Stream& s, int16_t v) { s.writeInt16(v); }
inline void writeElement(QV::GP::Stream& s, int32_t v) { s.writeInt32(v); }
inline void writeElement(QV::GP::Stream& s, uint8_t v) { s.writeInt8(static_cast<int8_t>(v)); }

inline BSerializable& objectOf(BSerializable& object) { return object; }
inline BSerializable& objectOf(BSerializable* object) { return *object; }
template <class T>
BSerializable& objectOf(const std::unique_ptr<T>& object)
{
    return *object;
}
} // namespace detail

// u32 count, then the elements (f32, i16, i32 or u8). Returns the count.
template <class T>
uint32_t writeCountedArray(QV::GP::Stream& stream, const T* first, const T* last)
{
    CountPatch patch(stream);
    uint32_t count = 0;
    for (const T* it = first; it != last; ++it, ++count)
        detail::writeElement(stream, *it);
    patch.finish(count);
    return count;
}

// Reads the count and at most capacity elements into target; returns the
// number stored. Elements beyond the capacity are skipped, so the next field
// is read from the right place; a surplus the stream does not hold throws
// BStreamBadRead.
template <class T>
uint32_t readCountedArray(QV::GP::Stream& stream, T* target, uint32_t capacity)
{
    const uint32_t count = stream.readUInt32();
    const uint32_t n = count < capacity ? count : capacity;
    for (uint32_t i = 0; i < n; ++i)
        detail::readElement(stream, target[i]);
    if (count > n)
        skipSurplus(stream, uint64_t(count - n) * sizeof(T));
    return n;
}

template <class T, size_t N>
uint32_t readCountedArray(QV::GP::Stream& stream, T (&target)[N])
{
    return readCountedArray(stream, target, uint32_t(N));
}

// The byte vector form: the elements are appended; returns the count. A
// count beyond the bytes left throws BStreamBadRead before anything grows.
uint32_t readCountedBytes(QV::GP::Stream& stream, std::vector<uint8_t>& bytes);
inline uint32_t writeCountedBytes(QV::GP::Stream& stream, const std::vector<uint8_t>& bytes)
{
    return writeCountedArray(stream, bytes.data(), bytes.data() + bytes.size());
}

// u32 count, then one object record per element. Returns the count.
template <class It>
uint32_t writeObjectRange(QV::GP::Stream& stream, It first, It last, WriteContext& context)
{
    CountPatch patch(stream);
    uint32_t count = 0;
    for (It it = first; it != last; ++it, ++count)
        writeObject(stream, detail::objectOf(*it), context);
    patch.finish(count);
    return count;
}

// Reads the u32 count and that many records into the elements; a count
// beyond the array throws BWrongValue before any record is read. Returns
// the number read.
template <class It>
uint32_t readObjectArray(QV::GP::Stream& stream, It first, It last, ReadContext& context)
{
    const uint32_t count = stream.readUInt32();
    if (streamFailed(stream))
        throw BStreamBadRead();
    if (uint64_t(count) > uint64_t(std::distance(first, last)))
        throw BWrongValue();
    uint32_t index = 0;
    for (It it = first; index < count; ++it, ++index)
        readObject(stream, detail::objectOf(*it), context);
    return index;
}

// The smallest object record: flag byte and u16 version.
constexpr uint64_t kMinRecordBytes = 3;

// A growable list: u32 element count, then a counted object range.
template <class T>
void writeObjectList(QV::GP::Stream& stream, std::vector<T>& list, WriteContext& context)
{
    stream.writeUInt32(static_cast<uint32_t>(list.size()));
    writeObjectRange(stream, list.begin(), list.end(), context);
}

// Resizes the list to the stored count (bounded by the bytes left), then
// reads the counted range into it.
template <class T>
void readObjectList(QV::GP::Stream& stream, std::vector<T>& list, ReadContext& context)
{
    static_assert(std::is_base_of_v<BSerializable, T>, "list elements are stored objects");
    const uint32_t count = stream.readUInt32();
    if (streamFailed(stream))
        throw BStreamBadRead();
    requireBytes(stream, 4 + kMinRecordBytes * uint64_t(count));
    list.resize(count);
    readObjectArray(stream, list.begin(), list.end(), context);
}

// The automation vector of a program: u32 count and, when not 0, a counted
// range of records.
template <class T>
void writeAutomationList(QV::GP::Stream& stream, std::vector<T>& list, WriteContext& context)
{
    stream.writeUInt32(static_cast<uint32_t>(list.size()));
    if (!list.empty())
        writeObjectRange(stream, list.begin(), list.end(), context);
}

// An empty list is the count alone: no range follows it to be read.
template <class T>
void readAutomationList(QV::GP::Stream& stream, std::vector<T>& list, ReadContext& context)
{
    const uint32_t count = stream.readUInt32();
    if (streamFailed(stream))
        throw BStreamBadRead();
    if (count == 0) {
        list.clear();
        return;
    }
    requireBytes(stream, 4 + kMinRecordBytes * uint64_t(count));
    list.resize(count);
    readObjectArray(stream, list.begin(), list.end(), context);
}

// A fixed table with a presence mask: bit i is bit (i % 8) of mask byte
// (i / 8), least significant first; only present entries follow, as bare
// records in index order. present(entry) decides on write; reset(entry)
// clears an absent entry on read.
template <class T, class Present>
void writeSlotTable(QV::GP::Stream& stream, T* entries, size_t count, Present present, WriteContext& context)
{
    std::vector<uint8_t> mask((count + 7) / 8, 0);
    for (size_t i = 0; i < count; ++i) {
        if (present(entries[i]))
            mask[i / 8] |= uint8_t(1u << (i % 8));
    }
    for (uint8_t byte : mask)
        stream.writeInt8(static_cast<int8_t>(byte));
    for (size_t i = 0; i < count; ++i) {
        if (mask[i / 8] & (1u << (i % 8)))
            writeObject(stream, entries[i], context);
    }
}

template <class T, class Reset>
void readSlotTable(QV::GP::Stream& stream, T* entries, size_t count, Reset reset, ReadContext& context)
{
    std::vector<uint8_t> mask((count + 7) / 8, 0);
    for (uint8_t& byte : mask)
        byte = static_cast<uint8_t>(stream.readInt8());
    if (streamFailed(stream))
        throw BStreamBadRead();
    for (size_t i = 0; i < count; ++i) {
        if (mask[i / 8] & (1u << (i % 8)))
            readObject(stream, entries[i], context);
        else
            reset(entries[i]);
    }
}

// Texts: a back-patched u32 count, then BString records (i32 length, -1 for
// no text, then the bytes). The reader appends to the vector; a count the
// rest of the stream cannot hold throws BStreamBadRead.
uint32_t writeTextRange(QV::GP::Stream& stream, const BString* first, const BString* last);
uint32_t readTextList(QV::GP::Stream& stream, std::vector<BString>& texts);

// Validated enumerations: stored i32 <-> memory value; anything outside the
// table throws BWrongValue, on writing as well.
int32_t readValue0To2(QV::GP::Stream& stream);
void writeValue0To2(QV::GP::Stream& stream, int32_t value);
int32_t readValue013(QV::GP::Stream& stream); // stored 0, 1, 2 -> 0, 1, 3
void writeValue013(QV::GP::Stream& stream, int32_t value);
int32_t readLoopMode(QV::GP::Stream& stream); // stored 0, 1, 2, 3 -> 0, 3, 4, 1
void writeLoopMode(QV::GP::Stream& stream, int32_t value);
int32_t readValue0To1(QV::GP::Stream& stream);
void writeValue0To1(QV::GP::Stream& stream, int32_t value);
int32_t readValue1To2(QV::GP::Stream& stream);
void writeValue1To2(QV::GP::Stream& stream, int32_t value);
int32_t readZeroValue(QV::GP::Stream& stream);
void writeZeroValue(QV::GP::Stream& stream, int32_t value);
int32_t readValueShifted(QV::GP::Stream& stream); // stored 1, 2 -> 0, 1
void writeValueShifted(QV::GP::Stream& stream, int32_t value);
// Stored 0..11 -> memory 0..4, 6..12; memory 5 has no stored form.
int32_t readExternalSource(QV::GP::Stream& stream);
void writeExternalSource(QV::GP::Stream& stream, int32_t value);
// Range checks used in both directions; return the value unchanged.
int32_t checkValue1To5(int32_t value);
int32_t checkValue0To6(int32_t value);
int32_t checkValue0To8(int32_t value);
int32_t checkValue0To5(int32_t value);

// Parameter and modulation-target ids stored as their names (NameTables).
void writeParameterName(QV::GP::Stream& stream, int32_t id);
void readParameterName(QV::GP::Stream& stream, int32_t& id);
void writeModTargetName(QV::GP::Stream& stream, int32_t id);
// The side flag of the lookup is not kept: the target's flags carry it.
void readModTargetName(QV::GP::Stream& stream, int32_t& target);

// The stored form of a tempo-synchronised time, rate or frequency.
struct NoteValueRecord {
    float value = 0.0f; // -1.0 when off
    float second = 0.0f;
    float third = 0.0f;
    uint8_t mode = 0;
    // The value counts as synchronised when the first float is above 1e-9.
    bool synchronised() const { return value > 1e-9f; }
};
// The full form (13 bytes): f32 value, f32, f32, u8 mode, all as stored.
NoteValueRecord readNoteValue(QV::GP::Stream& stream);
// The short form of older versions (4 bytes): the f32 value alone. The mode
// becomes 1; the second and third floats keep what the record held.
void readNoteValueShort(QV::GP::Stream& stream, NoteValueRecord& record);
// Always the full form; the mode byte goes through the boolean writer (0 or
// 1). The caller puts -1.0 into value for a value that is off.
void writeNoteValue(QV::GP::Stream& stream, const NoteValueRecord& record);

// A wide string, as UTF-8.
void readWideText(QV::GP::Stream& stream, std::string& text);

} // namespace SER
