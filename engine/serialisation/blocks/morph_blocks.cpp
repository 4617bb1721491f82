/*
 * Serialises morph layers and morph maps, and manages the cell table a map may own. Each reader
 * checks the stored version before it touches a field, then takes the fields in the order the
 * writer put them. The map spells out its copy and move operations because the table must be
 * cleared before it is freed and must never be shared between two maps.
 */
#include "engine/serialisation/blocks/morph_blocks.h"

#include "engine/serialisation/blocks/block_versions.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/value_helpers.h"

#include <algorithm>
#include <utility>

uint16_t BDyxMorphGroup::chunkId() const { return SER::ChunkId::BDyxMorphGroup; }
uint16_t BDyxMorphGroup::version() const { return SER::ChunkVersion::BDyxMorphGroup; }

void BDyxMorphGroup::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    stream.writeInt32(id);
    stream.writeWideString(name);
    stream.writeFloat32(smoothing);
    stream.writeFloat32(left);
    stream.writeFloat32(right);
    stream.writeBool(tonal);
    stream.writeInt16(rootKeyShift);
}

void BDyxMorphGroup::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    SER::acceptVersions(stored, {SER::ChunkVersion::BDyxMorphGroup});
    id = stream.readInt32();
    SER::readWideText(stream, name);
    smoothing = stream.readFloat32();
    left = stream.readFloat32();
    right = stream.readFloat32();
    tonal = SER::readBool(stream);
    rootKeyShift = stream.readInt16();
    // Set last, so it changes only once all the fields have been read.
    blockVersion = stored;
}

BDyxMorphMap::BDyxMorphMap()
{
    // The array has no initialiser of its own, so without this a new map would hold indeterminate
    // ids.
    std::fill(std::begin(groupIds), std::end(groupIds), -1);
}

BDyxMorphMap::BDyxMorphMap(const BDyxMorphMap& other) : SER::BSerializable(other)
{
    // The cell table pointer is left null; a copy needs its own table built.
    copyFields(other);
}

BDyxMorphMap& BDyxMorphMap::operator=(const BDyxMorphMap& other)
{
    // Without this test, assigning a map to itself would free its own cell table.
    if (this != &other) {
        releaseCells();
        copyFields(other);
    }
    return *this;
}

BDyxMorphMap::BDyxMorphMap(BDyxMorphMap&& other) noexcept
    : SER::BSerializable(other)
    , cells_(std::move(other.cells_))
{
    copyFields(other);
}

BDyxMorphMap& BDyxMorphMap::operator=(BDyxMorphMap&& other) noexcept
{
    if (this != &other) {
        // The parameter takes the other map's table first; then this map's old one is cleared and
        // freed.
        setCells(std::move(other.cells_));
        copyFields(other);
    }
    return *this;
}

BDyxMorphMap::~BDyxMorphMap()
{
    releaseCells();
}

// Leaves the cell table to the caller, since copies and moves treat it differently. A new field
// has to be added here, or all four copy and move operations lose it.
void BDyxMorphMap::copyFields(const BDyxMorphMap& other)
{
    type = other.type;
    id = other.id;
    name = other.name;
    std::copy(std::begin(other.groupIds), std::end(other.groupIds), std::begin(groupIds));
    blockVersion = other.blockVersion;
}

void BDyxMorphMap::releaseCells() noexcept
{
    if (cells_) {
        // Destroying the table does not by itself call clear(), so resetting the pointer alone
        // would skip giving the entries back.
        cells_->clear();
        cells_.reset();
    }
}

void BDyxMorphMap::setCells(std::unique_ptr<CellTable> table) noexcept
{
    releaseCells();
    cells_ = std::move(table);
}

uint16_t BDyxMorphMap::chunkId() const { return SER::ChunkId::BDyxMorphMap; }
uint16_t BDyxMorphMap::version() const { return SER::ChunkVersion::BDyxMorphMap; }

void BDyxMorphMap::write(QV::GP::Stream& stream, SER::WriteContext&)
{
    // A newly constructed map has type 0 and throws here, so the type must be set before the map
    // can be saved.
    SER::writeValue1To2(stream, type);
    stream.writeInt32(id);
    stream.writeWideString(name);
    SER::writeCountedArray(stream, std::begin(groupIds), std::end(groupIds));
}

void BDyxMorphMap::read(QV::GP::Stream& stream, uint16_t stored, SER::ReadContext&)
{
    SER::acceptVersions(stored, {SER::ChunkVersion::BDyxMorphMap});
    type = SER::readValue1To2(stream);
    id = stream.readInt32();
    SER::readWideText(stream, name);
    SER::readCountedArray(stream, groupIds);
    blockVersion = stored;
}
