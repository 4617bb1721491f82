/*
 * Decodes the path record in front of a sample's data and finds where it ends. Both public
 * functions go through readRecord, which picks the counted form or the URL form by version;
 * drovaneFour checks the bounds of the 32-bit numbers, and refuse turns a failed check into a
 * report and -1. GetDrovanePath works on bytes already loaded, while GetDrovanePathFILE loads a
 * small window and reloads it once the data size is known. The end position matters as much as the
 * path, because the data size is read there.
 */
#include "sampleimport/formats/drovane/drovane_path.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>

namespace morvex {

namespace {

constexpr const char* kDrovaneSource = "Drovane";
constexpr int32_t kUrlRecords = 512;
constexpr int32_t kLongUrlOffset = 622;

// A 32-bit number of the record, -1 when its four bytes are not all there.
bool drovaneFour(const ByteArray& bytes, int64_t at, int32_t bigEndian, int64_t& value)
{
    if (at < 0 || at + 4 > static_cast<int64_t>(bytes.size()))
        return false;
    value = GetFourByOrder(bytes, at, bigEndian);
    return true;
}

// Every "file://localhost" removed, whatever its letter case.
std::u16string withoutLocalhost(std::u16string text)
{
    static const std::u16string kPrefix = u"file://localhost";
    // The search starts over after each removal, because joining the two sides can form the prefix
    // again: one prefix nested inside another takes two rounds. The position comes from the
    // lower-cased copy, so lower-casing must keep the text's length.
    for (;;) {
        const std::u16string lower = LCaseStr(text);
        const std::size_t at = lower.find(kPrefix);
        if (at == std::u16string::npos)
            return text;
        text.erase(at, kPrefix.size());
    }
}

// Decodes %20 alone; other escapes stay as stored. The search goes on behind the space just
// written.
std::u16string withSpaces(std::u16string text)
{
    for (std::size_t at = text.find(u"%20"); at != std::u16string::npos; at = text.find(u"%20", at + 1))
        text.replace(at, 3, u" ");
    return text;
}

// Lets a failed check report its line and leave in one statement. The function name reported is
// GetDrovanePath even when the call came through GetDrovanePathFILE.
int32_t refuse(int line)
{
    AssertFailed(kDrovaneSource, "GetDrovanePath", line);
    return -1;
}

// Reads the counted form. With p 0, a folder of 10 bytes and a name of 8, the name length is at
// 14, the name at 18, the kind at 26 and the answer is 30. Each length is compared with the bytes
// left after it, and path and kind are set only once all three numbers have been read.
int32_t oldRecord(const ByteArray& bytes, int64_t p, const std::u16string& defaultFolder, std::u16string& path,
                  int32_t& kind, int32_t bigEndian)
{
    const int64_t size = static_cast<int64_t>(bytes.size());
    int64_t folderLength = 0, nameLength = 0, value = 0;
    if (!drovaneFour(bytes, p, bigEndian, folderLength) || folderLength < 0 || folderLength > size - p - 4)
        return refuse(__LINE__);
    if (!drovaneFour(bytes, p + 4 + folderLength, bigEndian, nameLength) || nameLength < 0
        || nameLength > size - p - 8 - folderLength)
        return refuse(__LINE__);
    if (!drovaneFour(bytes, p + 8 + folderLength + nameLength, bigEndian, value))
        return refuse(__LINE__);
    std::u16string result = folderLength == 0
        ? defaultFolder
        : GetStringFromByteArray(bytes, p + 4, static_cast<int32_t>(folderLength));
    // Without a file name the path is empty even when a folder is stored or a default is given, so
    // a bare folder is not passed on as a sample path.
    if (nameLength == 0)
        result.clear();
    else
        result = AddPathSeparator(result)
            + GetStringFromByteArray(bytes, p + 8 + folderLength, static_cast<int32_t>(nameLength));
    path = result;
    kind = static_cast<int32_t>(value);
    return static_cast<int32_t>(p + 12 + folderLength + nameLength);
}

// Walks the URL list until a word other than 1 or 2. That word is not consumed: the answer is its
// position, and the callers that go on to the sample data read the data size there.
int32_t urlRecord(const ByteArray& bytes, int64_t p, std::u16string& path, int32_t& kind, int32_t bigEndian,
                  int32_t version, const char* function)
{
    const int64_t size = static_cast<int64_t>(bytes.size());
    int64_t word = 0;
    if (!drovaneFour(bytes, p, bigEndian, word))
        return refuse(__LINE__);
    int64_t e = p;
    // A first word of 1 followed by a zero byte means a leading block, skipped by the length at p
    // + 8: with p 0 and length 20 the list starts at 32.
    if (word == 1 && GetIntelBytes(bytes, p + 4, 1) == 0) {
        if (bigEndian != 0)
            AssertFailed(kDrovaneSource, function, __LINE__);
        int64_t block = 0;
        if (!drovaneFour(bytes, p + 8, bigEndian, block) || block < 0 || block > size - p - 12)
            return refuse(__LINE__);
        e = p + 12 + block;
    }
    std::u16string found;
    bool have = false;
    for (;;) {
        if (!drovaneFour(bytes, e, bigEndian, word))
            return refuse(__LINE__);
        if (word != 1 && word != 2)
            break;
        // In version 512, an entry at 0 with 20 text bytes has its text at 10, its zero byte at 30
        // and its end at 31. Kind 2 with a count of 20 adds 4 + 40, so the next word is at 75.
        const int64_t text = e + (version >= kLongUrlOffset ? 11 : 10);
        // The text has at least one character: its zero byte is looked for
        // from its second byte, and must lie inside the array.
        int64_t zero = text + 1;
        while (zero < size && bytes.data()[zero] != 0)
            ++zero;
        if (text >= size || zero >= size)
            return refuse(__LINE__);
        // The first URL gives the path; later ones are walked only to find the end of the list.
        if (!have) {
            have = true;
            found = withSpaces(withoutLocalhost(GetStringFromByteArray(bytes, text, static_cast<int32_t>(zero - text))));
        }
        e = zero + 1;
        if (word == 2) {
            int64_t count = 0;
            if (!drovaneFour(bytes, e, bigEndian, count) || count < 0 || 2 * count > size - e - 4)
                return refuse(__LINE__);
            e += 4 + 2 * count;
        }
    }
    if (have)
        path = found;
    kind = have ? 4 : -1;
    return static_cast<int32_t>(e);
}

int32_t readRecord(const ByteArray& bytes, int64_t p, const std::u16string& defaultFolder, std::u16string& path,
                   int32_t& kind, int32_t bigEndian, int32_t version, const char* function)
{
    // The size limit lets the end positions, computed in 64 bits, be narrowed to 32 bits without
    // loss.
    if (p < 0 || p >= static_cast<int64_t>(bytes.size()) || bytes.size() > INT32_MAX)
        return refuse(__LINE__);
    if (version < kUrlRecords)
        return oldRecord(bytes, p, defaultFolder, path, kind, bigEndian);
    return urlRecord(bytes, p, path, kind, bigEndian, version, function);
}

} // namespace

int32_t GetDrovanePath(const ByteArray& bytes, const int32_t& position, const std::u16string& defaultFolder,
                       std::u16string& path, int32_t& kind, const int32_t& bigEndian, const int32_t& version)
{
    return readRecord(bytes, position, defaultFolder, path, kind, bigEndian, version, "GetDrovanePath");
}

int32_t GetDrovanePathFILE(const std::u16string& mapFile, ByteArray& bytes, const int32_t& position,
                           const int32_t& extra, const std::u16string& defaultFolder, std::u16string& path,
                           int32_t& kind, const int32_t& bigEndian, const int32_t& version)
{
    const auto fail = [](int line) {
        AssertFailed(kDrovaneSource, "GetDrovanePathFILE", line);
        return -1;
    };
    if (position < 0 || !LoadFile(mapFile, bytes, position, 1024))
        return fail(__LINE__);
    int64_t first = 0;
    // The unsigned comparison refuses negative values too: -1 becomes 4294967295, which is above
    // 256.
    if (!drovaneFour(bytes, 0, bigEndian, first) || static_cast<uint32_t>(first) > 256)
        return fail(__LINE__);
    if (version < kUrlRecords) {
        int64_t nameLength = 0;
        // A name length that lies outside the window passes here and is refused by readRecord.
        if (drovaneFour(bytes, 4 + first, bigEndian, nameLength) && static_cast<uint32_t>(nameLength) > 256)
            return fail(__LINE__);
    }
    const int32_t end = readRecord(bytes, 0, defaultFolder, path, kind, bigEndian, version, "GetDrovanePathFILE");
    if (end < 0)
        return fail(__LINE__);
    int64_t dataSize = 0;
    // By now path and kind hold the record's values, so a -1 from here does not leave them as they
    // were.
    if (!drovaneFour(bytes, end, bigEndian, dataSize) || dataSize < 0)
        return fail(__LINE__);
    // The window never asks for more than the file holds.
    const int64_t wanted = static_cast<int64_t>(std::max(extra, 0)) + dataSize + 4 + end;
    const int64_t available = FileLen(mapFile) - position;
    // Loads again from the same position, so end stays valid in the new window. With end 30, a
    // data size of 1000 and extra 92, it asks for 1126 bytes, or for what the file has left if
    // that is less.
    LoadFile(mapFile, bytes, position, std::clamp<int64_t>(wanted, 0, std::max<int64_t>(available, 0)));
    return end;
}

} // namespace morvex
