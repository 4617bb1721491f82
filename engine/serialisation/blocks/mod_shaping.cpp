/*
 * Stores, loads and merges the two shaping forms, a table of fixed length and a curve with a
 * variable number of points. Writing, reading and merging walk the fields in the same order, so a
 * change to one has to be made in all three. A merge consumes the same bytes as a plain read and
 * also reports whether a value changed.
 */
#include "engine/serialisation/blocks/mod_shaping.h"

#include "engine/serialisation/ser_errors.h"
#include "engine/serialisation/serializable.h"

namespace {

// Differs for every pair that does not compare equal, a NaN included.
template <class T>
bool takeIfDifferent(T& member, T stored)
{
    if (member == stored)
        return false;
    member = stored;
    return true;
}

int8_t readPointCount(QV::GP::Stream& stream)
{
    const int8_t n = stream.readInt8();
    // The count bounds every later index into the points array. It is signed, so a stored byte of
    // 0x80 or above arrives negative and needs the lower check.
    if (n < 0 || n > BModCurve::kMaxPoints)
        throw SER::BWrongValue();
    return n;
}

} // namespace

void BModTable::reset()
{
    active = true;
    for (int i = 0; i < kSteps; ++i)
        values[i] = float(i) / 128.0f;
    for (uint32_t& word : marked)
        word = 0;
    // The two end steps fall in different words: step 0 is bit 0 of word 0, step 127 is bit 31 of
    // word 3.
    markStep(0, true);
    markStep(kSteps - 1, true);
}

void BModTable::write(QV::GP::Stream& stream) const
{
    stream.writeBool(active);
    for (float v : values)
        stream.writeFloat32(v);
}

void BModTable::read(QV::GP::Stream& stream)
{
    active = SER::readBool(stream);
    for (float& v : values)
        v = stream.readFloat32();
    markAllSteps();
}

bool BModTable::readAndCompare(QV::GP::Stream& stream)
{
    bool differed = takeIfDifferent(active, SER::readBool(stream));
    // The read has to happen for each step even after a difference is found. A short-circuiting ||
    // would skip reads and leave the stream in the middle of the table.
    for (float& v : values)
        differed |= takeIfDifferent(v, stream.readFloat32());
    if (differed)
        markAllSteps();
    return differed;
}

void BModTable::markStep(int step, bool on) noexcept
{
    // Step 37, for example, is bit 5 of word 1.
    const uint32_t bit = 1u << (step % 32);
    if (on)
        marked[step / 32] |= bit;
    else
        marked[step / 32] &= ~bit;
}

bool BModTable::isMarked(int step) const noexcept { return (marked[step / 32] >> (step % 32)) & 1u; }

void BModTable::markAllSteps() noexcept
{
    for (uint32_t& word : marked)
        word = 0xFFFFFFFFu;
}

void BModCurve::reset()
{
    active = true;
    for (Point& p : points)
        p = Point();
    points[1].x = 1.0f;
    points[1].y = 1.0f;
    count = 2;
}

void BModCurve::write(QV::GP::Stream& stream) const
{
    // Checked before the first byte goes out, so a bad count leaves the stream untouched.
    if (count < 0 || count > kMaxPoints)
        throw SER::BWrongValue();
    stream.writeBool(active);
    stream.writeInt8(count);
    for (int i = 0; i < count; ++i) {
        stream.writeFloat32(points[i].x);
        stream.writeFloat32(points[i].y);
        stream.writeFloat32(points[i].curvature);
    }
}

void BModCurve::read(QV::GP::Stream& stream)
{
    const bool storedActive = SER::readBool(stream);
    // Flag and count are both read before either member is set, so a rejected count leaves the
    // curve as it was.
    count = readPointCount(stream);
    active = storedActive;
    for (int i = 0; i < count; ++i) {
        points[i].x = stream.readFloat32();
        points[i].y = stream.readFloat32();
        points[i].curvature = stream.readFloat32();
    }
}

bool BModCurve::readAndCompare(QV::GP::Stream& stream)
{
    const bool storedActive = SER::readBool(stream);
    const int8_t storedCount = readPointCount(stream);
    bool differed = takeIfDifferent(active, storedActive);
    differed |= takeIfDifferent(count, storedCount);
    // Runs to the count just taken over. Going from 2 points to 3, the third is compared with
    // whatever that entry held, but the count has already set the result to true.
    for (int i = 0; i < count; ++i) {
        differed |= takeIfDifferent(points[i].x, stream.readFloat32());
        differed |= takeIfDifferent(points[i].y, stream.readFloat32());
        differed |= takeIfDifferent(points[i].curvature, stream.readFloat32());
    }
    return differed;
}
