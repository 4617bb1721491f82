/*
 * Holds the range-checked and list-shaped field operations for the writer and the reader. One
 * field list drives both, so each pair must handle the same items in the same order and width.
 * Codes and counts pass through checkCode in both directions.
 */
#include "engine/serialisation/blocks/par_fx_part.h"

namespace SER {

namespace {

int32_t checkCode(int32_t value, int32_t first, int32_t last)
{
    if (value < first || value > last)
        throw BWrongValue();
    return value;
}

} // namespace

void FieldWriter::code(const int32_t& value, int32_t first, int32_t last)
{
    stream_.writeInt32(checkCode(value, first, last));
}

void FieldReader::code(int32_t& value, int32_t first, int32_t last)
{
    // Assigned only once the check has passed, so a throw leaves the member's old value.
    value = checkCode(stream_.readInt32(), first, last);
}

void FieldWriter::points(const SurroundPointList& list)
{
    stream_.writeInt32(checkCode(list.count, 0, SurroundPointList::kCapacity));
    for (int32_t i = 0; i < list.count; ++i) {
        const SurroundPoint& point = list.points[i];
        stream_.writeFloat32(point.x);
        stream_.writeFloat32(point.y);
        raw(point.flags);
    }
}

void FieldReader::points(SurroundPointList& list)
{
    const int32_t count = stream_.readInt32();
    // Tested before the range check, so a failed read is reported as BStreamBadRead, not judged by
    // its value.
    if (streamFailed(stream_))
        throw BStreamBadRead();
    list.count = checkCode(count, 0, SurroundPointList::kCapacity);
    for (int32_t i = 0; i < count; ++i) {
        SurroundPoint& point = list.points[i];
        point.x = stream_.readFloat32();
        point.y = stream_.readFloat32();
        raw(point.flags);
    }
}

} // namespace SER
