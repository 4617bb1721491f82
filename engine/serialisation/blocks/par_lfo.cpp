/*
 * Stores, loads and resets the settings of one LFO. Writing and reading walk the same field order,
 * and the waveform, sent first, decides in both whether the levels follow. Reading also takes the
 * older version and hands the difference down to the note values; writing has a single form.
 */
#include "engine/serialisation/blocks/par_lfo.h"

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/value_helpers.h"

namespace {

int32_t checkWaveform(int32_t waveform) { return SER::checkValue0To5(waveform); }

} // namespace

uint16_t BParLFO::chunkId() const { return SER::ChunkId::BParLFO; }
uint16_t BParLFO::version() const { return SER::ChunkVersion::BParLFO; }

void BParLFO::reset()
{
    waveform = 0;
    delay = 0.0f;
    frequency = 1.0f;
    pulseWidth = 0.5f;
    startPhase = 0.0f;
    normalizeMultiLFO = true;
    for (float& level : levels)
        level = 0.0f;
    blockVersion = SER::ChunkVersion::BParLFO;
}

void BParLFO::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    // Checked before the first byte goes out, so a bad code such as 6 throws with nothing written
    // by this method.
    stream.writeInt32(checkWaveform(waveform));
    stream.writeFloat32(delay);
    stream.writeFloat32(frequency);
    stream.writeFloat32(pulseWidth);
    stream.writeFloat32(startPhase);
    stream.writeBool(normalizeMultiLFO);
    SER::writeNoteValue(stream, noteValueFrequency);
    SER::writeNoteValue(stream, noteValueDelay);
    // Waveform 5 adds five floats, 20 bytes; waveforms 0 to 4 add none.
    if (waveform == kMultiWaveform) {
        for (float level : levels)
            stream.writeFloat32(level);
    }
}

void BParLFO::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    SER::acceptVersions(stored, {112, 113});
    const bool shortForm = stored == 112;
    waveform = checkWaveform(stream.readInt32());
    delay = stream.readFloat32();
    frequency = stream.readFloat32();
    pulseWidth = stream.readFloat32();
    startPhase = stream.readFloat32();
    normalizeMultiLFO = SER::readBool(stream);
    SER::readNoteValue(stream, noteValueFrequency, shortForm);
    SER::readNoteValue(stream, noteValueDelay, shortForm);
    // Without the multi waveform the levels keep what they held before the read.
    if (waveform == kMultiWaveform) {
        for (float& level : levels)
            level = stream.readFloat32();
    }
    blockVersion = stored;
}
