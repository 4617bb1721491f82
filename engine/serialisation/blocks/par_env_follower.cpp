/*
 * Keeps an envelope follower's four settings and stores them as plain floats, with read and write
 * in the same order and a single accepted version.
 */
#include "engine/serialisation/blocks/par_env_follower.h"

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/chunk_ids.h"

uint16_t BParEnvF::chunkId() const { return SER::ChunkId::BParEnvF; }
uint16_t BParEnvF::version() const { return SER::ChunkVersion::BParEnvF; }

// Member initialisers are the one source of defaults here; a changed default needs no edit in this
// function.
void BParEnvF::reset() { *this = BParEnvF(); }

void BParEnvF::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    stream.writeFloat32(attack);
    stream.writeFloat32(decay);
    stream.writeFloat32(gain);
    stream.writeFloat32(adapt);
}

void BParEnvF::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    SER::acceptVersions(stored, {SER::ChunkVersion::BParEnvF});
    attack = stream.readFloat32();
    decay = stream.readFloat32();
    gain = stream.readFloat32();
    adapt = stream.readFloat32();
    blockVersion = stored;
}
