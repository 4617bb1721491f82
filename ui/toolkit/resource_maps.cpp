/*
 * Turns the bytes of a picture or font map into a list of entries. Both readers check the header
 * first, then read field by field through a RecordReader into a local vector, and move it to the
 * caller's list at the end, so a failure part-way leaves that list empty.
 */
#include "ui/toolkit/resource_maps.h"

#include "ui/toolkit/resource_part.h"

namespace QV::QGL {

namespace {

// Counts and versions first: a count of entries that cannot fit is refused
// before anything is reserved for it.
bool readHeader(RecordReader& in, uint32_t& count, uint64_t smallestEntry)
{
    const uint32_t version = in.readUInt32();
    count = in.readUInt32();
    // The product is taken in 64 bits so that a huge count cannot wrap. With 41 bytes as the
    // smallest picture entry, 100 bytes left allow 2 entries (82) but not 3 (123).
    return in.good() && version == kResourceMapVersion && uint64_t(count) * smallestEntry <= in.left();
}

} // namespace

bool readPictureMap(std::span<const uint8_t> record, std::vector<PictureMapEntry>& out)
{
    out.clear();
    if (!record.data())
        return false;
    RecordReader in(record);
    uint32_t count = 0;
    if (!readHeader(in, count, 4 + 4 + QV::UIA::PictureProperties::kStreamSize))
        return false;
    std::vector<PictureMapEntry> entries(count);
    for (PictureMapEntry& e : entries) {
        e.id = in.readUInt32();
        if (!in.readName(e.resourceName) || !e.properties.read(in))
            return false;
    }
    if (!in.good())
        return false;
    out = std::move(entries);
    return true;
}

bool readFontMap(std::span<const uint8_t> record, std::vector<FontMapEntry>& out)
{
    out.clear();
    if (!record.data())
        return false;
    RecordReader in(record);
    uint32_t count = 0;
    if (!readHeader(in, count, 4 + 4 + 4 + 4 * 2 + 4 + 1 + 16))
        return false;
    std::vector<FontMapEntry> entries(count);
    for (FontMapEntry& e : entries) {
        e.id = in.readUInt32();
        if (!in.readName(e.faceName))
            return false;
        const uint32_t sizes = in.readUInt32();
        // Checked before the resize: in 32 bits a count of 0x40000000 times 4 would wrap to 0 and
        // pass.
        if (!in.good() || uint64_t(sizes) * 4 > in.left())
            return false;
        e.sizes.resize(sizes);
        for (int32_t& size : e.sizes)
            size = in.readInt32();
        e.style[0] = in.readInt32();
        e.style[1] = in.readInt32();
        e.kind = in.readInt32();
        e.rendering = uint8_t(in.readInt8());
        for (uint32_t& colour : e.colours)
            colour = in.readUInt32();
        if (!in.good())
            return false;
    }
    out = std::move(entries);
    return true;
}

} // namespace QV::QGL
