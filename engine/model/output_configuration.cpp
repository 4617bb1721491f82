/*
 * Stores, resets and looks up the output strips and their physical mapping, and fills in two
 * ready-made layouts. Loading a strip takes two steps: read takes the fields in the order write
 * put them, then finishRead renews the pooled copy of the name. Both layouts start from
 * resetPartitions and describe the leading strips through setStrip; the remaining ones stay at
 * zero channels.
 */
#include "engine/model/output_configuration.h"

#include "engine/patchio/records/output_configuration_records.h"

#include "engine/memory/pool_mem.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/value_helpers.h"

// ---------------------------------------------------------------------------
// OutputPartition

BOutputConfiguration::OutputPartition::OutputPartition()
{
    // The copy gets its pool here, before setName or finishRead can put text into it.
    nameCopy.setPool(globalStringPool());
}

BOutputConfiguration::OutputPartition::~OutputPartition() = default;

uint16_t BOutputConfiguration::OutputPartition::chunkId() const { return SER::ChunkId::OutputPartition; }
uint16_t BOutputConfiguration::OutputPartition::version() const { return SER::ChunkVersion::OutputPartition; }

// The name and its copy are not part of the reset and keep their text until setName or a read
// replaces them.
void BOutputConfiguration::OutputPartition::reset()
{
    storedVersion = int16_t(SER::ChunkVersion::OutputPartition);
    volume = 1.0f;
    currentVolume = 1.0f;
    numChannels = 0;
    auxIdx = -1;
    latency = 0;
    for (BParFX& e : effects)
        e.reset();
}

void BOutputConfiguration::OutputPartition::setName(const char* text)
{
    name = text ? text : "";
    nameCopy.release();
    nameCopy.setText(name.text());
}

void BOutputConfiguration::OutputPartition::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    stream.writeWideString(name.text() ? name.text() : "");
    stream.writeInt16(numChannels);
    stream.writeInt16(auxIdx);
    stream.writeFloat32(volume);
    SER::writeObjectRange(stream, std::begin(effects), std::end(effects), context);
}

void BOutputConfiguration::OutputPartition::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    if (stored != SER::ChunkVersion::OutputPartition)
        throw SER::BUnknownVersion();
    // The fields go into locals and are stored only after the stream check, so a record cut short
    // here leaves the strip's name, channels, aux index and volume unchanged. The effects come
    // later: if they fail, these four are already stored.
    std::string text;
    SER::readWideText(stream, text);
    const int16_t channels = stream.readInt16();
    const int16_t aux = stream.readInt16();
    const float level = stream.readFloat32();
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    name = text.c_str();
    numChannels = channels;
    auxIdx = aux;
    volume = level;
    SER::readObjectArray(stream, std::begin(effects), std::end(effects), context);
}

void BOutputConfiguration::OutputPartition::finishRead(uint16_t, SER::ReadContext&)
{
    // read changes only name, so nameCopy holds the old text until this step has run.
    nameCopy.release();
    nameCopy.setText(name.text());
}

// ---------------------------------------------------------------------------
// BOutputConfiguration

BOutputConfiguration::BOutputConfiguration() = default;

uint16_t BOutputConfiguration::chunkId() const { return SER::ChunkId::BOutputConfiguration; }
uint16_t BOutputConfiguration::version() const { return SER::ChunkVersion::BOutputConfiguration; }

void BOutputConfiguration::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::writeCountedArray(stream, std::begin(physOutMapping), std::end(physOutMapping));
    SER::writeOutputPartitions(stream, strips, context);
}

void BOutputConfiguration::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext& context)
{
    if (stored != SER::ChunkVersion::BOutputConfiguration)
        throw SER::BUnknownVersion();
    SER::readCountedArray(stream, physOutMapping);
    // Present strips are reset too: a record's effect array may name fewer
    // than four blocks, and the others must not keep what was there before.
    for (OutputPartition& s : strips)
        s.reset();
    SER::readOutputPartitions(stream, strips, context);
}

void BOutputConfiguration::resetPartitions()
{
    for (int32_t i = 0; i < kStrips; ++i) {
        strips[i].reset();
        // The mapping returns to identity together with the strips: entry 3 holds 3.
        physOutMapping[i] = i;
    }
}

void BOutputConfiguration::setStrip(int32_t index, int16_t channels, int16_t aux, const char* text)
{
    // The index is used as it comes, so the caller must keep it from 0 to kStrips - 1.
    strips[index].numChannels = channels;
    strips[index].auxIdx = aux;
    strips[index].setName(text);
}

void BOutputConfiguration::applyEmptyMultiLayout()
{
    resetPartitions();
    // An aux index of -1 marks a strip that is not an aux. The aux strips count from 0, so the one
    // named "aux 1" has index 0.
    setStrip(0, 2, -1, "st. 1");
    setStrip(1, 2, 0, "aux 1");
    setStrip(2, 2, 1, "aux 2");
    setStrip(3, 2, 2, "aux 3");
    setStrip(4, 2, 3, "aux 4");
}

void BOutputConfiguration::applyDefaultLayout()
{
    resetPartitions();
    setStrip(0, 2, -1, "st. 1");
    setStrip(1, 2, -1, "st. 2");
    setStrip(2, 6, -1, "surr. 5.1");
    setStrip(3, 2, 0, "aux 1");
    setStrip(4, 2, 1, "aux 2");
    setStrip(5, 2, 2, "aux 3");
    setStrip(6, 2, 3, "aux 4");
}

int32_t BOutputConfiguration::partitionOfChannel(int32_t channel) const noexcept
{
    if (channel < 0)
        return -1;
    // end is the first channel after strip i. In the default layout the widths 2, 2 and 6 give
    // ends 2, 4 and 10, so channel 5 passes strips 0 and 1 and belongs to strip 2. All seven
    // widths add up to 18, so channel 18 gives -1.
    int32_t end = 0;
    for (int32_t i = 0; i < kStrips; ++i) {
        // A strip without channels leaves end where it was and so cannot be returned: had end
        // already passed the channel, an earlier strip would have been the answer.
        if (strips[i].numChannels > 0)
            end += strips[i].numChannels;
        if (end > channel)
            return i;
    }
    return -1;
}
