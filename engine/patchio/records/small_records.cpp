/*
 * Reads and writes a zone's sample description as plain fields in a fixed order, which both
 * functions must keep alike.
 */
#include "small_records.h"

#include "engine/samples/playback_state.h"
#include "engine/serialisation/serializable.h"

namespace SER {

namespace {
constexpr uint16_t kDifferenceOffsetVersion = 150;
}

void readZoneSampleInfo(PlaybackState& record, QV::GP::Stream& stream, uint16_t zoneVersion)
{
    const int32_t format = stream.readInt32();
    const int32_t rate = stream.readInt32();
    // The byte is taken as unsigned, so a stored 200 means 200 channels and not -56.
    const int32_t channels = static_cast<uint8_t>(stream.readInt8());
    const int32_t frames = stream.readInt32();
    const int32_t audioOffset = stream.readInt32();
    // Starts from the record's own value, which stays in use when the stream carries none.
    int32_t containerOffset = record.containerOffset;
    if (zoneVersion < kDifferenceOffsetVersion)
        containerOffset = stream.readInt32();
    const int32_t rootNote = stream.readInt32();
    const float tuning = stream.readFloat32();
    const uint8_t littleEndian = readBool(stream) ? 1 : 0;
    const int32_t dataSize = stream.readInt32();
    // Checked before describe(), so a short stream leaves the record as it was.
    if (streamFailed(stream))
        throw BStreamBadRead();
    record.describe(format, rate, channels, frames, audioOffset, containerOffset, rootNote, tuning, littleEndian,
                    dataSize);
}

void writeZoneSampleInfo(const PlaybackState& record, QV::GP::Stream& stream)
{
    stream.writeInt32(record.formatCode);
    stream.writeInt32(record.sampleRate);
    stream.writeInt8(static_cast<int8_t>(record.channelCount));
    stream.writeInt32(record.frameCount);
    // Audio data at 1044 in a container at 1000 is stored as 44.
    stream.writeInt32(record.audioDataOffset - record.containerOffset);
    stream.writeInt32(record.rootKey);
    stream.writeFloat32(record.factor);
    stream.writeBool(record.flag != 0);
    stream.writeInt32(record.dataSize);
}

} // namespace SER
