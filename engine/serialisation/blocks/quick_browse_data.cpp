/*
 * Stores and loads a single 32-bit integer as the whole content of a chunk.
 */
#include "engine/serialisation/blocks/quick_browse_data.h"

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/chunk_ids.h"

uint16_t QuickBrowseData::chunkId() const { return SER::ChunkId::QuickBrowseData; }
uint16_t QuickBrowseData::version() const { return SER::ChunkVersion::QuickBrowseData; }

void QuickBrowseData::write(QV::GP::Stream& stream, SER::WriteContext&) { stream.writeInt32(value); }

void QuickBrowseData::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    // The version check comes before the read, so the value stays untouched if it throws.
    SER::acceptVersions(stored, {SER::ChunkVersion::QuickBrowseData});
    value = stream.readInt32();
}
