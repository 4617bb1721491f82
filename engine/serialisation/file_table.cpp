/*
 * Turns file paths into table indices while objects are written, and indices back into paths while
 * they are read. On the write side each reference appends a row to a table in the WriteContext and
 * puts only its index in the stream, so the table chunk has to be written after the last
 * reference. On the read side the order is reversed: readFileTableChunk looks ahead for the tables
 * and fills the ReadContext, and only then can the reference readers resolve an index. The columns
 * beside a table (times, sample values, states, extra values) are matched to its paths by position
 * alone.
 */
#include "engine/serialisation/file_table.h"

#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/value_helpers.h"

namespace SER {

using QV::GP::Stream;

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
// Raising this makes readFileTable refuse tables already written with 2, because it accepts
// exactly this number.
constexpr uint16_t kTableFormat = 2;
// The smallest stored path: its i32 element count.
constexpr uint64_t kMinPathBytes = 4;

} // namespace

uint64_t fileTimeFromSeconds(uint32_t seconds)
{
    // Widened before the multiplication, since 32 bits would overflow from 4295 seconds on.
    return static_cast<uint64_t>(int64_t(seconds) * kMicrosPerSecond);
}

// Fractions of a second are dropped: 1999999 microseconds are stored as 1. A time within the first
// second of 1970 becomes 0 and therefore reads back as kNoTime.
uint64_t storedSecondsOf(uint64_t time)
{
    if (time == kNoTime)
        return 0;
    // The whole 64-bit seconds: the low 32 bits are what older readers take.
    return static_cast<uint64_t>(static_cast<int64_t>(time) / kMicrosPerSecond);
}

uint64_t timeFromStoredSeconds(uint64_t stored)
{
    const auto seconds = static_cast<uint32_t>(stored);
    return seconds == 0 ? kNoTime : fileTimeFromSeconds(seconds);
}

// Mode 1 stores the path relative to the folder of the file being written, which readStoredPath
// undoes with the folder of the file being read, so both can move together. Mode 2 keeps just the
// last element of a file path. Mode 3 works from the library folder and leaves the path alone when
// none is set.
BPath registeredPath(const BPath& path, const WriteContext& context)
{
    switch (context.pathMode) {
    case 1: {
        BPath out = path;
        out.makeRelativeTo(context.filePath.parent());
        return out;
    }
    case 2:
        return path.isFile() ? path.leaf() : path;
    case 3: {
        if (context.libraryFolder.isEmpty())
            return path;
        BPath out;
        path.relativeToFolder(context.libraryFolder, out, false);
        return out;
    }
    default:
        return path;
    }
}

BPath commonFilesForm(const BPath& path, const WriteContext& context)
{
    if (context.supportFolder.isEmpty() || path.hasImplementation() || !path.isAbsolute()
        || !path.startsWith(context.supportFolder))
        return path;
    // With a support folder of 3 elements, a path of 5 becomes the root element followed by its
    // last 2.
    BPath out;
    out.addElement({"", BPathElement::kFactoryRoot, 0});
    out.append(path.dropLeading(context.supportFolder.elementCount()));
    return out;
}

namespace {

// Appends the path to the table and writes its index; -1 and nothing added
// for an empty path. Equal paths are not merged: each reference is an entry.
template <class AddValues>
void registerPath(Stream& stream, const BPath& path, std::vector<BPath>& table, AddValues addValues)
{
    if (path.isEmpty()) {
        stream.writeInt32(-1);
        return;
    }
    // Runs only for a path that gets a row, which keeps the value columns as long as the path
    // table. With 2 rows present, the new one is written as index 2.
    addValues();
    table.push_back(path);
    stream.writeInt32(static_cast<int32_t>(table.size() - 1));
}

} // namespace

void writeSampleReference(Stream& stream, const BPath& path, WriteContext& context)
{
    registerPath(stream, path, context.table1, [] {});
}

void writeSampleReferenceWithMode(Stream& stream, const BPath& path, WriteContext& context)
{
    // An empty path bypasses the mode, so it stays empty and is written as -1.
    registerPath(stream, path.isEmpty() ? path : registeredPath(path, context), context.table1, [] {});
}

void writeZoneSampleReference(Stream& stream, const BPath& path, uint64_t timeStamp, int32_t sampleValue,
                              WriteContext& context)
{
    registerPath(stream, path.isEmpty() ? path : registeredPath(path, context), context.table2, [&] {
        context.timeStamps.push_back(timeStamp);
        context.sampleValues.push_back(sampleValue);
    });
}

void writeExtraFileReference(Stream& stream, const BPath& path, int32_t extraValue, WriteContext& context)
{
    registerPath(stream, path.isEmpty() ? path : registeredPath(path, context), context.table3,
                 [&] { context.extraValues.push_back(extraValue); });
}

void writeExtraFileReferenceAsIs(Stream& stream, const BPath& path, int32_t extraValue, WriteContext& context)
{
    registerPath(stream, path, context.table3, [&] { context.extraValues.push_back(extraValue); });
}

namespace {

void writePaths(Stream& stream, const std::vector<BPath>& paths)
{
    stream.writeUInt32(static_cast<uint32_t>(paths.size()));
    for (const BPath& path : paths)
        path.write(stream);
}

} // namespace

// Stored column by column: all paths of a table, then all its times, then all its values. No
// column carries its own count, so a short one is padded to the path count; otherwise the reader
// would take the following bytes for the missing values.
void writeFileTable(Stream& stream, WriteContext& context)
{
    stream.writeUInt16(kTableFormat);
    writePaths(stream, context.table1);
    writePaths(stream, context.table2);
    for (size_t i = 0; i < context.table2.size(); ++i)
        stream.writeUInt64(storedSecondsOf(i < context.timeStamps.size() ? context.timeStamps[i] : kNoTime));
    for (size_t i = 0; i < context.table2.size(); ++i)
        stream.writeInt32(i < context.sampleValues.size() ? context.sampleValues[i] : 0);
    writePaths(stream, context.table3);
    // Held in 16 bits, so only values from -32768 to 32767 come back unchanged.
    for (size_t i = 0; i < context.table3.size(); ++i)
        stream.writeInt16(static_cast<int16_t>(i < context.extraValues.size() ? context.extraValues[i] : 0));
}

void writeFileTableChunk(WriteContext& context, Stream& stream)
{
    context.chunks().beginChunk(stream, ChunkId::FileTable);
    writeFileTable(stream, context);
    context.chunks().endChunk(stream, ChunkId::FileTable);
}

namespace {

// Reads a u32 count of entries of at least bytesPerEntry each; the rest of
// the stream must hold them before anything is sized.
uint32_t readTableCount(Stream& stream, uint64_t bytesPerEntry)
{
    const uint32_t count = stream.readUInt32();
    // The product is taken in 64 bits: a count of 1073741824 at 4 bytes each would wrap to 0 in 32
    // bits and pass the check.
    requireBytes(stream, uint64_t(count) * bytesPerEntry);
    return count;
}

void readPaths(Context& context, Stream& stream, std::vector<BPath>& paths, uint32_t count)
{
    paths.clear();
    paths.resize(count);
    for (BPath& path : paths) {
        readStoredPath(context, stream, path);
        // Checked after each path, so a truncated stream stops at the first bad entry instead of
        // running through the whole count.
        if (streamFailed(stream))
            throw BStreamBadRead();
    }
}

// The second table's paths, then the stored time of each: both formats lay
// them out alike. bytesPerEntry is the least an entry takes with all its
// columns, the ones read after this included.
uint32_t readTimedPaths(ReadContext& context, Stream& stream, uint64_t bytesPerEntry)
{
    const uint32_t count = readTableCount(stream, bytesPerEntry);
    readPaths(context, stream, context.table2, count);
    context.timeStamps.assign(count, kNoTime);
    for (uint64_t& time : context.timeStamps)
        time = timeFromStoredSeconds(stream.readUInt64());
    return count;
}

} // namespace

void readFileTable(ReadContext& context, Stream& stream)
{
    const uint16_t format = stream.readUInt16();
    if (streamFailed(stream))
        throw BStreamBadRead();
    if (format < kTableFormat)
        throw BWrongValue();
    if (format > kTableFormat)
        throw BFutureVersion();

    readPaths(context, stream, context.table1, readTableCount(stream, kMinPathBytes));

    // At least 16 bytes per entry, so a count of 10 needs 160 bytes left in the stream.
    const uint32_t n2 = readTimedPaths(context, stream, kMinPathBytes + 8 + 4);
    context.sampleValues.assign(n2, 0);
    for (int32_t& value : context.sampleValues)
        value = stream.readInt32();
    // State 0 until checkReferencedFiles or applyFileDecisions sets another.
    context.fileStates.assign(n2, 0);

    const uint32_t n3 = readTableCount(stream, kMinPathBytes + 2);
    readPaths(context, stream, context.table3, n3);
    context.extraValues.assign(n3, 0);
    for (int32_t& value : context.extraValues)
        value = stream.readInt16();
}

// This form has no format number in front, no sample values, and extra values of 32 bits instead
// of 16.
void readOldFileTable(ReadContext& context, Stream& stream)
{
    readPaths(context, stream, context.table1, readTableCount(stream, kMinPathBytes));

    const uint32_t n2 = readTimedPaths(context, stream, kMinPathBytes + 8);
    // Left empty on purpose: readZoneSampleReference recognises the older form by this.
    context.sampleValues.clear();
    context.fileStates.assign(n2, 0);

    const uint32_t n3 = readTableCount(stream, kMinPathBytes + 4);
    readPaths(context, stream, context.table3, n3);
    context.extraValues.assign(n3, 0);
    for (int32_t& value : context.extraValues)
        value = stream.readInt32();
}

// Lets the tables be loaded before the objects that refer to them, wherever the chunk stands
// further on. On an exception the stream is not moved back.
void readFileTableChunk(ReadContext& context, Stream& stream)
{
    const int32_t start = tellPosition(stream);
    for (;;) {
        const uint16_t id = stream.readUInt16();
        const uint32_t size = stream.readUInt32();
        if (streamFailed(stream))
            throw BStreamBadRead();
        if (id == ChunkId::FileTable || id == ChunkId::OldFileTable) {
            if (id == ChunkId::FileTable)
                readFileTable(context, stream);
            else
                readOldFileTable(context, stream);
            // The value columns are read without checks of their own; a stream that ran out in
            // them is caught here.
            if (streamFailed(stream))
                throw BStreamBadRead();
            break;
        }
        skipSurplus(stream, size);
    }
    seekPosition(stream, start, QV::GP::kSeekStart);
}

void readStoredPath(Context& context, Stream& stream, BPath& path)
{
    path.read(stream);
    switch (path.kind()) {
    case BPath::kEmpty:
    case BPath::kImplementation:
        break;
    case BPath::kLibraryRooted: {
        BPath resolved;
        path.resolveSpecialRoot(resolved, context.libraryFolder);
        path = resolved;
        break;
    }
    case BPath::kFactoryRooted:
        path = path.rebaseOnCommonFiles();
        break;
    // Relative paths, such as those saved under mode 1, get their folder back here.
    default:
        path.makeAbsolute(context.filePath.parent());
        path.normalize();
        break;
    }
}

namespace {

// The table index of a reference: -1 for none, BWrongValue beyond the table.
int32_t readIndex(Stream& stream, size_t tableSize)
{
    const int32_t index = stream.readInt32();
    // Tested before the cast to size_t, which would turn a negative index into a huge one. For a
    // table of 3 rows, 0 to 2 pass and 3 throws.
    if (index < 0)
        return -1;
    if (size_t(index) >= tableSize)
        throw BWrongValue();
    return index;
}

} // namespace

void readSampleReference(Stream& stream, BPath& path, ReadContext& context)
{
    const int32_t index = readIndex(stream, context.table1.size());
    if (index < 0)
        path.clear();
    else
        path = context.table1[size_t(index)];
}

void readExtraFileReference(Stream& stream, BPath& path, int32_t& value, ReadContext& context)
{
    const int32_t index = readIndex(stream, context.table3.size());
    if (index < 0) {
        path.clear();
        // The value is left untouched, so the caller must have set it beforehand.
        return;
    }
    path = context.table3[size_t(index)];
    value = size_t(index) < context.extraValues.size() ? context.extraValues[size_t(index)] : 0;
}

namespace {

// Covers a column shorter than its path table; the index must not be negative.
template <class T>
T entryOr(const std::vector<T>& table, int32_t index, T fallback)
{
    return size_t(index) < table.size() ? table[size_t(index)] : fallback;
}

} // namespace

// Copies out of the table, so a replacement path from applyFileDecisions reaches a zone only if
// that ran first. For an index of -1 just the path is cleared, and the time, value and state keep
// what the caller put in them.
void readZoneSampleReference(Stream& stream, BPath& path, uint64_t& timeStamp, int32_t& value, int32_t& state,
                             ReadContext& context)
{
    const int32_t index = readIndex(stream, context.table2.size());
    // A zone without a sample refers to no entry; only a real entry needs the
    // sample values an older table lacks. (A file whose zones are all empty
    // has no sample values at all and must still load.)
    if (index < 0) {
        path.clear();
        return;
    }
    if (context.sampleValues.empty())
        throw BWrongValue();
    path = context.table2[size_t(index)];
    timeStamp = entryOr(context.timeStamps, index, kNoTime);
    value = entryOr(context.sampleValues, index, 0);
    state = entryOr(context.fileStates, index, 0);
}

// Works on tables of both forms, since it never looks at the sample values.
void readOldZoneSampleReference(Stream& stream, BPath& path, uint64_t& timeStamp, int32_t& state,
                                ReadContext& context)
{
    const int32_t index = readIndex(stream, context.table2.size());
    if (index < 0) {
        path.clear();
        return;
    }
    path = context.table2[size_t(index)];
    timeStamp = entryOr(context.timeStamps, index, kNoTime);
    state = entryOr(context.fileStates, index, 0);
}

} // namespace SER
