/*
 * Gives the fuzz target and the seed writer one shared layout: a structured record with a details,
 * a basics and a children section, plus the small loop record it nests. Each section has a reader
 * and a writer that walk the fields by position, so a field added, dropped or moved in one has to
 * change in the other too. The loops are held in four ways, as a growing list, a fixed array, a
 * slot table and a single child. Some values are read and dropped, or written as constants, so
 * what is written does not come wholly from the members.
 */
#pragma once
// The small class tree the chunk-core target reads and the seed corpus
// writes: a structured program-like record whose sections use every kind of
// counted reader, reference and child record, and a plain loop record.

#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/file_table.h"
#include "engine/serialisation/serializable.h"
#include "engine/serialisation/value_helpers.h"

#include "engine/text/bstring.h"
#include "engine/paths/path.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using QV::GP::Stream;

class Loop : public SER::BSerializable {
public:
    uint16_t chunkId() const override { return SER::ChunkId::BLoop; }
    uint16_t version() const override { return SER::ChunkVersion::BLoop; }
    // The version argument is ignored, so every stored version is read with the same layout:
    // start, then mode.
    void read(Stream& s, uint16_t, SER::ReadContext&) override
    {
        start = s.readInt32();
        mode = SER::readLoopMode(s);
    }
    void write(Stream& s, SER::WriteContext&) override
    {
        s.writeInt32(start);
        SER::writeLoopMode(s, mode);
    }
    int32_t start = 0;
    int32_t mode = 0;
};

class Program : public SER::BSerializableStructured {
public:
    uint16_t chunkId() const override { return SER::ChunkId::BProgram; }
    uint16_t version() const override { return SER::ChunkVersion::BProgram; }

    void readDetails(Stream& s, uint16_t, SER::ReadContext&) override
    {
        // The array is passed by reference, so the reader can take its bound, 8 here, from the
        // type.
        SER::readCountedArray(s, levels);
        SER::readCountedArray(s, keys);
        SER::readCountedBytes(s, bytes);
        SER::readTextList(s, texts);
        // This result and those of the 0/1/3 value, external source and note value are dropped;
        // the calls still matter because they move the stream on to the next field.
        SER::readValue0To2(s);
        SER::readValue013(s);
        SER::readExternalSource(s);
        SER::readParameterName(s, parameter);
        SER::readModTargetName(s, target);
        SER::readNoteValue(s);
        SER::readWideText(s, name);
        skipRestOfSection(s);
    }
    void readBasics(Stream& s, uint16_t, SER::ReadContext& c) override
    {
        SER::readStoredPath(c, s, folder);
        SER::readSampleReference(s, sample, c);
        // Shared scratch: the zone reference read below reuses it after the extra file reference.
        int32_t value = 0;
        SER::readExtraFileReference(s, extra, value, c);
        uint64_t time = 0;
        int32_t state = 0;
        SER::readZoneSampleReference(s, zoneSample, time, value, state, c);
        SER::readOldZoneSampleReference(s, zoneSample, time, state, c);
        skipRestOfSection(s);
    }
    void readChildren(Stream& s, uint16_t, SER::ReadContext& c) override
    {
        SER::readObjectList(s, list, c);
        SER::readObjectArray(s, fixed.begin(), fixed.end(), c);
        // The lambda resets only start, the field the writer tests, and leaves mode as it was.
        SER::readSlotTable(
            s, slots.data(), slots.size(), [](Loop& loop) { loop.start = 0; }, c);
        SER::findObjectChunk(c, s, child);
        SER::readObjectChunk(s, child, c);
    }

    void writeDetails(Stream& s, SER::WriteContext&) override
    {
        // The end pointers repeat the lengths of the member arrays, 8 and 4, and must follow them
        // if those change.
        SER::writeCountedArray(s, levels, levels + 8);
        SER::writeCountedArray(s, keys, keys + 4);
        SER::writeCountedBytes(s, bytes);
        SER::writeTextRange(s, texts.data(), texts.data() + texts.size());
        // No member backs this value, so a constant is written to fill the place its reader
        // expects.
        SER::writeValue0To2(s, 2);
        SER::writeValue013(s, 3);
        SER::writeExternalSource(s, 4);
        SER::writeParameterName(s, parameter);
        SER::writeModTargetName(s, target);
        SER::writeNoteValue(s, SER::NoteValueRecord { 0.25f, 1.0f, 0.0f, 1 });
        s.writeWideString(name);
    }
    void writeBasics(Stream& s, SER::WriteContext& c) override
    {
        folder.write(s);
        SER::writeSampleReference(s, sample, c);
        SER::writeExtraFileReference(s, extra, 7, c);
        SER::writeZoneSampleReference(s, zoneSample, SER::kNoTime, 3, c);
        SER::writeZoneSampleReference(s, zoneSample, SER::kNoTime, 3, c);
    }
    void writeChildren(Stream& s, SER::WriteContext& c) override
    {
        SER::writeObjectList(s, list, c);
        // Only the first two of the four elements are written, while the reader is given room for
        // all four.
        SER::writeObjectRange(s, fixed.begin(), fixed.begin() + 2, c);
        // A slot counts as used when start is non-zero: start 5 passes, but start 0 with mode 2
        // does not.
        SER::writeSlotTable(
            s, slots.data(), slots.size(), [](const Loop& loop) { return loop.start != 0; }, c);
        SER::writeObjectChunk(s, child, c);
    }

    float levels[8] = {};
    int16_t keys[4] = {};
    std::vector<uint8_t> bytes;
    std::vector<BString> texts;
    int32_t parameter = 0;
    int32_t target = 0;
    std::string name;
    BPath folder, sample, extra, zoneSample;
    std::vector<Loop> list;
    std::array<Loop, 4> fixed;
    std::array<Loop, 12> slots;
    Loop child;
};

} // namespace fuzz
