/*
 * Holds the defaults of a step modulator and moves its fields to and from a stream. write and read
 * share one field order and have to change together; the older layout that read also takes differs
 * only in the form of the note value at the end.
 */
#include "engine/serialisation/blocks/par_arp.h"

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/value_helpers.h"

BParArp::BParArp() { reset(); }

uint16_t BParArp::chunkId() const { return SER::ChunkId::BParArp; }
uint16_t BParArp::version() const { return SER::ChunkVersion::BParArp; }

void BParArp::reset()
{
    static constexpr float kPattern[8] = {0.25f, -0.5f, 0.5f, 0.0f, 0.8f, -0.8f, -0.25f, 0.5f};
    kind = 0;
    numSteps = 16;
    for (int i = 0; i < kSteps; ++i)
        steps[i] = kPattern[i % 8];
    frequency = 1.0f;
    // Leaves the rate's mode byte and its two editor values as they are, so those of an earlier
    // read outlive this reset.
    noteValueFrequency.reset();
    singleTrigger = false;
    snapTo12 = false;
    blockVersion = SER::ChunkVersion::BParArp;
}

void BParArp::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    SER::writeZeroValue(stream, kind);
    stream.writeBool(snapTo12);
    stream.writeInt32(numSteps);
    stream.writeBool(singleTrigger);
    SER::writeCountedArray(stream, steps, steps + kSteps);
    stream.writeFloat32(frequency);
    SER::writeNoteValue(stream, noteValueFrequency);
}

void BParArp::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    SER::acceptVersions(stored, {128, 129});
    kind = SER::readZeroValue(stream);
    snapTo12 = SER::readBool(stream);
    numSteps = stream.readInt32();
    singleTrigger = SER::readBool(stream);
    SER::readCountedArray(stream, steps);
    frequency = stream.readFloat32();
    SER::readNoteValue(stream, noteValueFrequency, stored == 128);
    // write ignores this number: a block read as 128 is still written with the full note value.
    blockVersion = stored;
}
