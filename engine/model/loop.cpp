/*
 * Serialises one loop as a flat record and keeps a second set of start, length and cross-fade for
 * playback. Loading takes two steps: read fills the stored fields, then finishRead copies them to
 * the working ones, so read alone leaves playback on the old values. Saving takes only the stored
 * fields.
 */
#include "engine/model/loop.h"

#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/value_helpers.h"
#include "varave/gp/stream.h"

uint16_t BLoop::chunkId() const { return SER::ChunkId::BLoop; }
uint16_t BLoop::version() const { return SER::ChunkVersion::BLoop; }

void BLoop::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    if (stored != SER::ChunkVersion::BLoop)
        throw SER::BUnknownVersion();
    // The stored mode numbers differ from those in memory, so the helpers translate both ways: a
    // stored 2, until_release, becomes 4 here. The fields that follow carry no tags, so their
    // order must match write.
    mode = SER::readLoopMode(stream);
    loopStart = stream.readInt32();
    loopLength = stream.readInt32();
    loopCount = stream.readInt32();
    alternatingLoop = SER::readBool(stream);
    loopTuning = stream.readFloat32();
    xfadeLength = stream.readInt32();
    storedVersion = stored;
}

void BLoop::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    SER::writeLoopMode(stream, mode);
    stream.writeInt32(loopStart);
    stream.writeInt32(loopLength);
    stream.writeInt32(loopCount);
    stream.writeBool(alternatingLoop);
    stream.writeFloat32(loopTuning);
    stream.writeInt32(xfadeLength);
}

void BLoop::finishRead(uint16_t, SER::ReadContext&)
{
    workingStart = loopStart;
    workingLength = loopLength;
    workingXfade = xfadeLength;
}

void BLoop::reset() noexcept
{
    mode = kModeOff;
    loopStart = loopLength = 0;
    workingStart = workingLength = 0;
    loopCount = 0;
    alternatingLoop = false;
    loopTuning = 1.0f;
    xfadeLength = workingXfade = 0;
    storedVersion = SER::ChunkVersion::BLoop;
}

void resetLoops(BLoop* loops, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
        loops[i].reset();
}
