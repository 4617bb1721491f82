/*
 * Walks chunk headers from a given position until an id or a list type equals the tag, over three
 * sources: an array, a file handle and a C stream. The shorter FindTag overloads fill in an empty
 * path or an empty array and end in the five-argument form, which runs the array walk or opens the
 * file for FindTagHANDLE. The three walks share the list rule but differ in end test, padding and
 * answer for a miss, so a change to one does not carry over to the others.
 */
#include "sampleimport/support/chunk_search.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/file_system.h"
#include "sampleimport/support/text_helpers.h"

#include <array>
#include <cstring>

namespace morvex {

namespace {

constexpr const char* kChunkSearchSource = "ByteWork";
const std::u16string kList = u"LIST";

// The size field at `position`: 0 unless all four bytes lie inside.
int64_t sizeAt(const ByteArray& bytes, int64_t position, bool bigEndian)
{
    // The position is known to be non-negative before the unsigned cast. With 20 bytes, 16 is the
    // last position that gives a value (16 + 4 = 20); 17 gives 0, and a walk then moves on by the
    // 8 header bytes alone.
    if (position < 0 || static_cast<uint64_t>(position) + 4 > bytes.size())
        return 0;
    return bigEndian ? GetFourMotorola(bytes, position) : GetFourIntel(bytes, position);
}

std::u16string idAt(const ByteArray& bytes, int64_t position) { return GetStringFromByteArray(bytes, position, 4); }

int64_t walkArray(const ByteArray& bytes, const std::u16string& tag, int64_t start, int64_t end, bool bigEndian)
{
    if (start < 0) {
        AssertFailed(kChunkSearchSource, "FindTag", __LINE__);
        return -1;
    }
    // A container id such as RIFF is not LIST, so a walk from 0 steps over its whole payload; its
    // sub-chunks are reached by starting at 12.
    int64_t p = start;
    while (p < end) {
        const std::u16string id = idAt(bytes, p);
        // The list test comes first, so the tag LIST never matches an id here, only a list whose
        // type reads LIST.
        if (id == kList) {
            if (idAt(bytes, p + 8) == tag)
                return p;
            // Entering a list takes only its 12 header bytes and ignores its size: a list at 12
            // continues at 24. Nesting is therefore flat, and the walk runs on past a list's end
            // into whatever follows it.
            p += 12;
            continue;
        }
        if (id == tag)
            return p;
        int64_t size = sizeAt(bytes, p + 4, bigEndian);
        if (bigEndian) {
            if (size < 0)
                return 0;
            p += size + 8;
            // This test must stand before the read of the next byte, which could otherwise lie
            // past the data. For a chunk of size 5 at 100, p becomes 113, and then 114 when byte
            // 113 is zero.
            if (p >= end)
                return -1;
            if (bytes.data()[p] == 0)
                ++p;
        } else {
            // A size of 5 at 100 counts as 6, so the next chunk is looked for at 114.
            if (size % 2 != 0)
                ++size;
            if (size < 0)
                return 0;
            p += size + 8;
        }
    }
    return -1;
}

ByteArray bytesAtHandle(FileHandle handle, int64_t position, std::size_t count)
{
    ByteArray bytes;
    bytes.SetSize(count);
    // A short read is not reported: the array keeps its full count, so callers can decode fields
    // at fixed offsets without a length check.
    if (count > 0 && handle != kInvalidFileHandle)
        ReadAt(handle, position, bytes.data(), count);
    return bytes;
}

// Up to `count` bytes at the 32-bit position of a stream; what cannot be
// read stays 0.
ByteArray bytesAtStream(std::FILE* stream, int64_t position, std::size_t count)
{
    ByteArray bytes;
    bytes.SetSize(count);
    if (count > 0 && stream && position >= 0 && position <= INT32_MAX &&
        std::fseek(stream, static_cast<long>(position), SEEK_SET) == 0) {
        const std::size_t read = std::fread(bytes.data(), 1, count, stream);
        static_cast<void>(read);
    }
    return bytes;
}

// The id of the stream walk: one line read of at most four characters,
// from the ANSI code page, trimmed of the codes 1 to 32.
std::u16string streamIdAt(std::FILE* stream, int64_t position)
{
    static const std::u16string kTrimmed = [] {
        std::u16string set;
        for (char16_t c = 1; c <= 32; ++c)
            set.push_back(c);
        return set;
    }();
    // Room for four characters and the terminator that fgets writes. A newline is stored by fgets
    // as well and goes with the trimming, as code 10.
    std::array<char, 5> line {};
    if (position < 0 || position > INT32_MAX || std::fseek(stream, static_cast<long>(position), SEEK_SET) != 0 ||
        !std::fgets(line.data(), static_cast<int>(line.size()), stream))
        return {};
    return TrimChars(AnsiToWide(std::string_view(line.data(), std::strlen(line.data()))), kTrimmed);
}

} // namespace

int64_t FindTag(const std::u16string& path, const ByteArray& bytes, const std::u16string& tag, const int64_t& start,
                bool bigEndian)
{
    // An array with data wins over the path. With both empty, the array walk has nothing to cross
    // and gives -1.
    if (path.empty() || !bytes.empty())
        return walkArray(bytes, tag, start, static_cast<int64_t>(bytes.size()), bigEndian);
    const FileHandle handle = OpenFileXKWLarge(path);
    if (handle == kInvalidFileHandle) {
        AssertFailed(kChunkSearchSource, "FindTag", __LINE__);
        return -1;
    }
    // A miss in the file comes back as 0, unlike the -1 of the array walk, and the handle is
    // closed whatever the outcome.
    const int64_t found = FindTagHANDLE(handle, tag, bigEndian, start, FileLen(path), false);
    CloseFileHandle(handle);
    return found;
}

int64_t FindTag(const ByteArray& bytes, const std::u16string& tag, const int64_t& start)
{
    return FindTag(std::u16string(), bytes, tag, start, false);
}

int64_t FindTag(const ByteArray& bytes, const std::u16string& tag, const int64_t& start, bool bigEndian)
{
    return FindTag(std::u16string(), bytes, tag, start, bigEndian);
}

int64_t FindTag(const std::u16string& path, const ByteArray& bytes, const std::u16string& tag, const int64_t& start)
{
    return FindTag(path, bytes, tag, start, false);
}

int64_t FindTag(const std::u16string& path, const std::u16string& tag, const int64_t& start)
{
    // The empty array is what sends the call to the file.
    return FindTag(path, ByteArray(), tag, start, false);
}

int64_t FindTag(const std::u16string& path, const std::u16string& tag, const int64_t& start, bool bigEndian)
{
    return FindTag(path, ByteArray(), tag, start, bigEndian);
}

int64_t FindTagInRange(const ByteArray& bytes, const std::u16string& tag, const int64_t& start, int64_t limit,
                       bool bigEndian)
{
    // A limit of 0 or less leaves nothing to walk, so the result is -1.
    return walkArray(bytes, tag, start, std::min(limit, static_cast<int64_t>(bytes.size())), bigEndian);
}

int64_t FindTagHANDLE(FileHandle handle, const std::u16string& tag, bool bigEndian, const int64_t& start,
                      int64_t limit, bool skipLists)
{
    int64_t p = start;
    bool padded = false;     // the last step added a pad byte
    bool steppedBack = false; // the last step stepped back over a missing pad
    // The end is inclusive here: at p equal to the file's length the header reads as zeros, its id
    // is empty and the walk ends with 0.
    while (p >= 0 && p <= limit) {
        // One read per chunk: the id, the size and a list's type.
        const ByteArray header = bytesAtHandle(handle, p, 12);
        const std::u16string id = GetStringFromByteArray(header, 0, 4);
        if (id == kList) {
            if (GetStringFromByteArray(header, 8, 4) == tag)
                return p;
            if (!skipLists) {
                p += 12;
                padded = false;
                steppedBack = false;
                continue;
            }
        } else {
            if (id == tag)
                return p;
            // Without this stop, a stretch of zeros would be crossed 8 bytes at a time, with one
            // read each, up to the limit.
            if (id.empty())
                return 0;
        }
        if (bigEndian) {
            const int64_t size = GetFourMotorola(header, 4);
            if (size < 0) {
                AssertFailed(kChunkSearchSource, "FindTagHANDLE", __LINE__);
                return 0;
            }
            p += size + 8;
            continue;
        }
        int64_t size = GetFourIntel(header, 4);
        bool back = false;
        // Example: a chunk at 100 has size 5, so the walk goes to 114, but without a pad byte the
        // next chunk starts at 113. Read from 114, the size takes in the first payload byte as its
        // highest, which can make it negative. Stepping back to 113 reads the size at 117 instead.
        if (size < 0 && padded && !steppedBack) {
            --p;
            size = ReadFourIntelHANDLE(handle, p + 4);
            back = true;
        }
        if (size < 0) {
            AssertFailed(kChunkSearchSource, "FindTagHANDLE", __LINE__);
            return 0;
        }
        // Remembering the step back keeps the next chunk from stepping back again: a second
        // negative size in a row ends the walk.
        steppedBack = back;
        padded = size % 2 != 0;
        if (padded)
            ++size;
        p += size + 8;
    }
    return 0;
}

int64_t FindTagHANDLE(FileHandle handle, const std::u16string& tag, bool bigEndian, const int64_t& start,
                      int64_t limit)
{
    return FindTagHANDLE(handle, tag, bigEndian, start, limit, false);
}

void ReadTagHANDLE(FileHandle handle, const int64_t& position, std::u16string& text)
{
    // The incoming length of the text is the request: four characters read four bytes, an empty
    // text reads none.
    const ByteArray bytes = bytesAtHandle(handle, position, text.size());
    text = GetStringFromByteArray(bytes, 0, static_cast<int32_t>(text.size()));
}

int32_t ReadFourMotorolaHANDLE(FileHandle handle, const int64_t& position)
{
    return GetFourMotorola(bytesAtHandle(handle, position, 4), 0);
}

int32_t ReadFourIntelHANDLE(FileHandle handle, const int64_t& position)
{
    return GetFourIntel(bytesAtHandle(handle, position, 4), 0);
}

int32_t ReadTwoIntelHANDLE(FileHandle handle, const int64_t& position)
{
    return GetTwoIntelSigned(bytesAtHandle(handle, position, 2), 0);
}

int32_t FindTagFILE(std::FILE* stream, const std::u16string& tag, bool bigEndian, int32_t start, int32_t& limit,
                    bool skipLists)
{
    if (!stream) {
        AssertFailed(kChunkSearchSource, "FindTagFILE", __LINE__);
        return 0;
    }
    // The measured length goes back to the caller, who can pass it in again and save the
    // measuring. A length above 2^31 - 1 or a failed measure leaves 0, and the loop below then
    // does not run.
    if (limit == 0) {
        if (std::fseek(stream, 0, SEEK_END) == 0) {
            const long length = std::ftell(stream);
            limit = length > 0 && length <= INT32_MAX ? static_cast<int32_t>(length) : 0;
        }
        std::rewind(stream);
    }
    int64_t p = start;
    while (p >= 0 && p < limit) {
        const std::u16string id = streamIdAt(stream, p);
        if (id == kList) {
            if (streamIdAt(stream, p + 8) == tag)
                return static_cast<int32_t>(p);
            if (!skipLists) {
                p += 12;
                continue;
            }
        } else if (id == tag) {
            return static_cast<int32_t>(p);
        }
        // Each step that uses this size moves p by at least 8, so the walk ends even over empty
        // ids and zero sizes.
        const ByteArray field = bytesAtStream(stream, p + 4, 4);
        int64_t size = bigEndian ? GetFourMotorola(field, 0) : GetFourIntel(field, 0);
        if (size < 0)
            return 0;
        if (!bigEndian && size % 2 != 0)
            ++size;
        p += size + 8;
    }
    return 0;
}

int32_t FindTagFILE(std::FILE* stream, const std::u16string& tag, bool bigEndian, int32_t start, int32_t& limit)
{
    return FindTagFILE(stream, tag, bigEndian, start, limit, false);
}

void ReadTagFILE(std::FILE* stream, int32_t position, std::u16string& text)
{
    const ByteArray bytes = bytesAtStream(stream, position, text.size());
    text = GetStringFromByteArray(bytes, 0, static_cast<int32_t>(text.size()));
}

bool ReadFourAt(std::FILE* stream, int32_t position, int32_t& value)
{
    value = 0;
    ByteArray bytes;
    bytes.SetSize(4);
    const bool ok = ReadBytesAt(stream, position, bytes);
    // The value is decoded after a failed read too, so callers must go by the returned flag: a 0
    // may also be real data.
    value = GetFourMotorola(bytes, 0);
    return ok;
}

void GetChunkData(ByteArray&, const std::u16string&)
{
    AssertFailed(kChunkSearchSource, "GetChunkData", __LINE__);
}

} // namespace morvex
