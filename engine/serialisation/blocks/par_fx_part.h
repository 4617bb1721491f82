#pragma once
// What every effect sub-block of BParFX shares: its chunk id and current
// version, the older versions it still reads, the version its values came
// from, a reset to the defaults, and one list of its fields that both the
// writer and the reader walk.
//
// A part lists its fields once, in stream order, as
//     template <class V> void fields(V& v, uint16_t version);
// calling v(member) for f32, i32 and bool members, and the named operations
// below for the rest. SER::FieldWriter writes (always the current layout),
// SER::FieldReader reads the layout of the stored version.
//
// Conventions: f32 and i32 in the stream's byte order; a bool is one byte
// from the boolean writer (0 or 1) and any non-zero byte reads as true; a
// raw byte is stored unchanged; an enumerated code outside its range throws
// SER::BWrongValue on writing as well as on reading.
//
// Threads: control thread; a block is not read or written while the engine
// builds effect objects from it.

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/blocks/note_value.h"
#include "engine/serialisation/blocks/speaker_setups.h"
#include "engine/serialisation/serializable.h"
#include "engine/serialisation/value_helpers.h"

#include <cstddef>
#include <cstdint>

namespace SER {

class FieldWriter {
public:
    explicit FieldWriter(QV::GP::Stream& stream) : stream_(stream) {}

    void operator()(const float& value) { stream_.writeFloat32(value); }
    void operator()(const int32_t& value) { stream_.writeInt32(value); }
    void operator()(const bool& value) { stream_.writeBool(value); }
    // A bool an older layout stored with the opposite sense; the writer
    // never writes an older layout, so this is the plain bool.
    void inverted(const bool& value) { stream_.writeBool(value); }
    void raw(const uint8_t& value) { stream_.writeInt8(static_cast<int8_t>(value)); }
    // Throws BWrongValue, writing nothing, outside first..last.
    void code(const int32_t& value, int32_t first, int32_t last);
    // Always the full note-value record.
    void note(const BNoteValue& value, bool /*shortForm*/) { writeNoteValue(stream_, value); }
    // u32 count N, then the N values.
    template <size_t N>
    void array(const float (&values)[N])
    {
        writeCountedArray(stream_, values, values + N);
    }
    // i32 count (0..16, BWrongValue otherwise), then x, y and the raw flags
    // byte of each point in use.
    void points(const SurroundPointList& list);

private:
    QV::GP::Stream& stream_;
};

class FieldReader {
public:
    explicit FieldReader(QV::GP::Stream& stream) : stream_(stream) {}

    void operator()(float& value) { value = stream_.readFloat32(); }
    void operator()(int32_t& value) { value = stream_.readInt32(); }
    void operator()(bool& value) { value = readBool(stream_); }
    void inverted(bool& value) { value = !readBool(stream_); }
    void raw(uint8_t& value) { value = static_cast<uint8_t>(stream_.readInt8()); }
    void code(int32_t& value, int32_t first, int32_t last);
    void note(BNoteValue& value, bool shortForm) { readNoteValue(stream_, value, shortForm); }
    // At most N values are taken; a surplus is skipped, entries beyond the
    // stored count keep their values.
    template <size_t N>
    void array(float (&values)[N]) { readCountedArray(stream_, values); }
    // A count outside 0..16 throws BWrongValue before any point is read;
    // points beyond the count keep their values.
    void points(SurroundPointList& list);

private:
    QV::GP::Stream& stream_;
};

} // namespace SER

// The chunk identity, versions and reset of a sub-block. Accepted versions
// are the older ones listed and the current one; any other stored version
// throws SER::BUnknownVersion before anything is read.
template <class Derived, uint16_t ChunkId, uint16_t Current, uint16_t... Older>
class BParFXPartFrame : public SER::BSerializable {
public:
    static constexpr uint16_t kChunkId = ChunkId;
    static constexpr uint16_t kVersion = Current;

    uint16_t chunkId() const override { return ChunkId; }
    uint16_t version() const override { return Current; }

    // Every field back to the default its constructor gives, the version
    // to the current one.
    void reset() { static_cast<Derived&>(*this) = Derived(); }

    static void acceptVersion(uint16_t stored) { SER::acceptVersions(stored, {Older..., Current}); }

    // The version the values came from: the current one after a reset or a
    // construction, the stored one after a read.
    uint16_t blockVersion = Current;
};

// A sub-block whose whole payload is its field list.
template <class Derived, uint16_t ChunkId, uint16_t Current, uint16_t... Older>
class BParFXPart : public BParFXPartFrame<Derived, ChunkId, Current, Older...> {
public:
    void write(QV::GP::Stream& stream, SER::WriteContext&) override
    {
        SER::FieldWriter writer(stream);
        static_cast<Derived&>(*this).fields(writer, Current);
    }
    void read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&) override
    {
        this->acceptVersion(stored);
        SER::FieldReader reader(stream);
        static_cast<Derived&>(*this).fields(reader, stored);
        this->blockVersion = stored;
    }
};
