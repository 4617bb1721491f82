/*
 * Turns tags into positions in steps: a directory entry gives a block, a walk through an "E" block
 * gives an object's entry, and that entry's offset added to the matching "D" block gives the
 * object's data. LoadMotifWithoutWaveData builds the image these lookups read. In it the directory
 * holds image positions, except that "DWIM" keeps its file position, so wave data are walked in
 * the file itself. Reads outside the image give 0, and 0 also stands for "absent", so callers test
 * for it.
 */
#include "sampleimport/formats/motif/motif_blocks.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/file_access.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace morvex {

namespace {

constexpr const char* kMotifSource = "Yamaha";
constexpr int64_t kDirectory = 64;
constexpr int64_t kElementRecord = 68;
constexpr int64_t kLargestChunk = 3999999;

int64_t motifSize(const ByteArray& bytes) { return static_cast<int64_t>(bytes.size()); }

// The last readable position is the size minus 4. Anything outside answers 0, so callers can read
// fields of a damaged entry without a range check of their own.
int64_t motifFour(const ByteArray& bytes, int64_t at)
{
    if (at < 0 || at + 4 > motifSize(bytes))
        return 0;
    return GetFourMotorola(bytes, at);
}

// Positions are summed in 64 bits and narrowed here. A sum too large for 32 bits stays at the
// limit instead of wrapping round to a small position that looks valid.
int32_t motifClamp(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::u16string motifTag(const ByteArray& bytes, int64_t at) { return GetStringFromByteArray(bytes, at, 4); }

// The directory's end: as long as it says, within the bytes present.
int64_t directoryEnd(const ByteArray& image)
{
    // A length of 80 ends the directory at 144, which makes ten entries from 64 to 136. A negative
    // length counts as an empty directory.
    const int64_t length = std::max<int64_t>(motifFour(image, 32), 0);
    return std::min(kDirectory + length, motifSize(image));
}

// "E" or "D" with the tag's last three letters.
std::u16string pairedTag(char16_t first, const std::u16string& tag)
{
    // Callers may pass either tag of a pair: 'E' with "DWFM" gives "EWFM", and so does 'E' with
    // "EWFM".
    return first + (tag.size() >= 3 ? tag.substr(tag.size() - 3) : tag);
}

// The first match wins, and an entry must fit whole before `end`. 0 can mean "not found" because
// both callers start well above it.
int32_t findTagFrom(const ByteArray& image, const std::u16string& tag, int64_t from, int64_t end)
{
    for (int64_t p = from; p + 8 <= end; p += 8)
        if (motifTag(image, p) == tag)
            return static_cast<int32_t>(p);
    return 0;
}

// The value stays 0 for a position the 32-bit reader cannot take, and the chunk walk reports a
// length of 0.
int64_t fileFour(std::FILE* stream, int64_t at)
{
    int32_t value = 0;
    if (at < 0 || at > INT32_MAX)
        return 0;
    ReadFourAt(stream, static_cast<int32_t>(at), value);
    return value;
}

} // namespace

int32_t FindMotifTag(const ByteArray& image, const std::u16string& tag)
{
    return findTagFrom(image, tag, kDirectory, directoryEnd(image));
}

int32_t GetMotifBlockLoc(const ByteArray& image, const std::u16string& tag)
{
    const int32_t entry = FindMotifTag(image, tag);
    // An entry holding 0 reads like a missing one. LoadMotifWithoutWaveData uses this to mark
    // blocks it did not copy.
    return entry == 0 ? 0 : motifClamp(motifFour(image, entry + 4));
}

int32_t GetMotifFixedBlockLoc(const ByteArray& image, const std::u16string& tag)
{
    // Unlike FindMotifTag this ignores the length at 32 and stops at byte 512 or the image's end.
    const int32_t entry = findTagFrom(image, tag, 128, std::min<int64_t>(512, motifSize(image)));
    return entry == 0 ? 0 : motifClamp(motifFour(image, entry + 4));
}

int32_t GetXSEntryLoc(const ByteArray& image, const std::u16string& tag, int32_t n, int32_t& length)
{
    // Entries start 12 bytes into the block. Entry 0 is returned without a range check, so a
    // result above 0 does not prove that the block exists.
    int64_t p = static_cast<int64_t>(GetMotifBlockLoc(image, pairedTag(u'E', tag))) + 12;
    for (int32_t i = 0; i < n; ++i) {
        // An entry takes its length plus 8 bytes: one at 1000 with length 52 is followed by one at
        // 1060. A length of -8 or less would not move forward, so the walk ends there.
        const int64_t next = p + motifFour(image, p + 4) + 8;
        if (next <= p || next >= motifSize(image)) {
            AssertFailed(kMotifSource, "GetXSEntryLoc", __LINE__);
            length = 0;
            return 0;
        }
        p = next;
    }
    length = motifClamp(motifFour(image, p + 4));
    return motifClamp(p);
}

int32_t GetXSObjectLoc(const ByteArray& image, const std::u16string& tag, int32_t n, int32_t& value)
{
    int32_t length = 0;
    const int32_t entry = GetXSEntryLoc(image, tag, n, length);
    if (entry == 0)
        return 0;
    value = motifClamp(motifFour(image, static_cast<int64_t>(entry) + 12));
    // The offset counts from the start of the "D" block: with the block at 5000 and an offset of
    // 12 the data are at 5012.
    const int64_t offset = motifFour(image, static_cast<int64_t>(entry) + 20);
    if (offset <= 0)
        AssertFailed(kMotifSource, "GetXSObjectLoc", __LINE__);
    return motifClamp(GetMotifBlockLoc(image, pairedTag(u'D', tag)) + offset);
}

std::u16string GetXSWaveformName(const ByteArray& image, int32_t n)
{
    int32_t length = 0;
    const int32_t entry = GetXSEntryLoc(image, u"EWFM", n, length);
    if (entry == 0)
        return {};
    return GetStringFromByteArray(image, static_cast<int64_t>(entry) + 29, 21);
}

int32_t GetXSFirstWaveformWord(const ByteArray& image)
{
    int32_t value = 0;
    const int32_t at = GetXSObjectLoc(image, u"DWFM", 0, value);
    return at <= 0 ? 0 : motifClamp(motifFour(image, static_cast<int64_t>(at) - 4));
}

// The "DWIM" branch looks the waveform up by `n` and ignores `knownWaveform`. On failure `length`
// and `secondChannel` keep what the caller had in them, and the "DWFM" branch never sets
// `secondChannel`.
int32_t GetXSSubObjectLoc(const std::u16string& path, const ByteArray& image, const std::u16string& tag, int32_t n,
                          int32_t knownWaveform, int32_t r, int32_t& length, int32_t& secondChannel)
{
    int32_t value = 0;
    if (tag == u"DWFM") {
        const int64_t w = knownWaveform > 0 ? knownWaveform : GetXSObjectLoc(image, u"DWFM", n, value);
        length = static_cast<int32_t>(kElementRecord);
        return motifClamp(w + 12 + kElementRecord * r);
    }
    if (tag != u"DWIM") {
        AssertFailed(kMotifSource, "GetXSSubObjectLoc", __LINE__);
        return 0;
    }
    const int64_t w = GetXSObjectLoc(image, u"DWFM", n, value);
    const auto channelsOf = [&](int64_t k) {
        // Byte 11 of an element record holds its channel count. Other values than 1 and 2 are
        // reported but still counted as they stand.
        const int32_t c = GetIntelBytes(image, w + 12 + kElementRecord * k + 11, 1);
        if (c != 1 && c != 2)
            AssertFailed(kMotifSource, "GetXSSubObjectLoc", __LINE__);
        return c;
    };
    // Record r's channel byte is the highest one read below, so this test also covers the upper
    // bound for the records before it.
    if (r < 0 || w + 12 + kElementRecord * r + 11 >= motifSize(image)) {
        AssertFailed(kMotifSource, "GetXSSubObjectLoc", __LINE__);
        return 0;
    }
    // Chunks are stored per channel, so the elements before r are counted by channels: with 2 and
    // 1 channels in front, element 2 starts at the fourth chunk.
    int64_t skip = 0;
    for (int64_t k = 0; k < r; ++k)
        skip += channelsOf(k);
    const int32_t channels = channelsOf(r);
    const int64_t v = GetXSObjectLoc(image, u"DWIM", n, value);
    if (v + 12 <= 0)
        AssertFailed(kMotifSource, "GetXSSubObjectLoc", __LINE__);
    std::FILE* stream = OpenFileXKW(path);
    if (!stream) {
        AssertFailed(kMotifSource, "GetXSSubObjectLoc", __LINE__);
        return 0;
    }
    const int64_t fileLength = FileLen(path);
    int64_t p = v + 12;
    // `inside` means that the chunk's length word lies within the file. The walk ends because p
    // must grow at each step and stay below the file's length.
    bool inside = p >= 0 && p + 4 <= fileLength;
    for (int64_t c = 0; c < skip && inside; ++c) {
        const int64_t chunk = fileFour(stream, p);
        if (chunk <= 0 || chunk > kLargestChunk)
            AssertFailed(kMotifSource, "GetXSSubObjectLoc", __LINE__);
        const int64_t next = p + chunk + 4;
        inside = next > p && next + 4 <= fileLength;
        p = next;
    }
    if (!inside) {
        AssertFailed(kMotifSource, "GetXSSubObjectLoc", __LINE__);
        std::fclose(stream);
        return 0;
    }
    const int64_t chunk = fileFour(stream, p);
    length = motifClamp(chunk);
    // The second chunk follows the first: with p at 1000 and 200 bytes of data, the first channel
    // starts at 1004, the second length word is at 1204 and its data start at 1208.
    secondChannel = channels == 2 ? motifClamp(p + chunk + 8) : 0;
    std::fclose(stream);
    return motifClamp(p + 4);
}

bool LoadMotifWithoutWaveData(const std::u16string& path, ByteArray& image, int32_t& waveData)
{
    waveData = 0;
    const int64_t fileLength = FileLen(path);
    ByteArray head;
    LoadFile(path, head, 0, 512);
    const int64_t length = std::max<int64_t>(motifFour(head, 32), 0);
    // The whole directory, as far as the file holds it.
    const int64_t headerEnd = std::min(kDirectory + length, fileLength);
    // The first 512 bytes hold the length at 32 and up to 56 entries. A longer directory needs a
    // second load.
    if (headerEnd > motifSize(head))
        LoadFile(path, head, 0, headerEnd);
    const int32_t wave = FindMotifTag(head, u"DWIM");
    if (wave == 0) {
        LoadFileAll(path, image);
        return true;
    }
    // With the wave data listed last, the bytes in front of them keep their file positions and no
    // entry needs rewriting.
    if (wave == kDirectory + length - 8) {
        const int64_t p = motifFour(head, wave + 4);
        if (p <= 0)
            LoadFileAll(path, image);
        else
            LoadFile(path, image, 0, p);
        return true;
    }
    // Cut at the directory's end, so that the first copied block lands right behind it.
    head.ResizePreserve(static_cast<uint64_t>(std::max<int64_t>(headerEnd, 0)));
    image = head;
    for (int64_t entry = kDirectory; entry + 8 <= headerEnd; entry += 8) {
        const int64_t block = motifFour(image, entry + 4);
        if (motifTag(image, entry) == u"DWIM") {
            // This entry is left alone on purpose: GetXSSubObjectLoc needs the file position it
            // holds.
            waveData = motifClamp(block);
            continue;
        }
        ByteArray top;
        LoadFile(path, top, std::max<int64_t>(block, 0), 12);
        const int64_t total = motifFour(top, 4) + 8;
        // A block past the file's end, or one that would take the image
        // beyond the file's length, is not copied.
        if (block < 0 || total < 8 || block + total > fileLength || motifSize(image) + total > fileLength) {
            AssertFailed(kMotifSource, "LoadMotifWithoutWaveData", __LINE__);
            // Clearing the entry makes the block count as absent. The old file position would
            // point at unrelated bytes of the image.
            SetFourMotorola(image, entry + 4, 0);
            continue;
        }
        ByteArray body;
        LoadFile(path, body, block, total);
        // Taken before the append, since the present size is where the block will start: at size
        // 144 a block of 1000 bytes gets 144 and the next one 1144.
        SetFourMotorola(image, entry + 4, static_cast<int32_t>(motifSize(image)));
        image.Append(body);
    }
    return true;
}

bool LocateMotifElementData(const std::u16string& path, int32_t position, int32_t& dataOffset)
{
    ByteArray image;
    int32_t waveData = 0;
    LoadMotifWithoutWaveData(path, image, waveData);
    // Element positions are file positions; the waveform data may lie
    // elsewhere in the image.
    ByteArray head;
    LoadFile(path, head, 0, kDirectory + std::clamp<int64_t>(motifFour(image, 32), 0, FileLen(path)));
    // The directory is read again from the file because the image's copy may be rewritten. With
    // "DWFM" at 9000 in the file and 3000 in the image the shift is 6000.
    const int64_t shift = static_cast<int64_t>(GetMotifBlockLoc(head, u"DWFM")) - GetMotifBlockLoc(image, u"DWFM");
    int32_t value = 0;
    const int32_t list = GetXSObjectLoc(image, u"EWFM", 0, value);
    const int64_t waveforms = list > 4 ? motifFour(image, static_cast<int64_t>(list) - 4) : 0;
    if (waveforms < 1)
        AssertFailed(kMotifSource, "LocateMotifElementData", __LINE__);
    // The count comes from the file, so the image's size limits the loop too.
    for (int64_t i = 0; i < waveforms && i < motifSize(image); ++i) {
        const int64_t o = GetXSObjectLoc(image, u"DWFM", static_cast<int32_t>(i), value);
        if (o <= 0)
            break;
        // This count is read in Intel byte order, unlike the directory and entry fields.
        const int64_t elements = GetFourIntel(image, o + 8);
        // Position 11148 with shift 6000 and waveform data at 5000 leaves 136, which is element 2.
        // A remainder would mean a position inside a record.
        const int64_t wanted = static_cast<int64_t>(position) - shift - o - 12;
        if (wanted >= 0 && wanted % kElementRecord == 0 && wanted / kElementRecord < elements) {
            int32_t length = 0, second = 0;
            dataOffset = GetXSSubObjectLoc(path, image, u"DWIM", static_cast<int32_t>(i), static_cast<int32_t>(o),
                                           static_cast<int32_t>(wanted / kElementRecord), length, second);
            // True says that the element was found. `dataOffset` is still 0 when its chunk could
            // not be reached.
            return true;
        }
    }
    AssertFailed(kMotifSource, "LocateMotifElementData", __LINE__);
    return false;
}

} // namespace morvex
