/*
 * Saves and restores the glide settings. Both directions handle mode, speed and note value in that
 * order and must stay in step; writing uses the current layout, while reading passes on whether
 * the note value is short.
 */
#include "engine/serialisation/blocks/par_glide.h"

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/value_helpers.h"

uint16_t BParGlide::chunkId() const { return SER::ChunkId::BParGlide; }
uint16_t BParGlide::version() const { return SER::ChunkVersion::BParGlide; }

void BParGlide::reset() { *this = BParGlide(); }

void BParGlide::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    SER::writeValueShifted(stream, mode);
    stream.writeFloat32(speed);
    SER::writeNoteValue(stream, noteValueTime);
}

void BParGlide::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    SER::acceptVersions(stored, {80, 81});
    mode = SER::readValueShifted(stream);
    speed = stream.readFloat32();
    SER::readNoteValue(stream, noteValueTime, stored == 80);
    // Set last, so a throw earlier leaves the previous version here.
    blockVersion = stored;
}
