/*
 * Builds listings of Kurzweil content, from a file image opened by path or from a FAT16 medium.
 * ListKurzweilDisk lists one level per call: the request's type code selects the root directory, a
 * folder or a file, and request.offset is read as the first block of a folder or file, the same
 * value that directory entries store in their offset. Both functions step through a file's objects
 * with walkKurzweilListingObjects. A volume that cannot be recognised or a length of 0 or less
 * gives an empty list, not an error.
 */
#include "sampleimport/formats/kurzweil/kurzweil_listing.h"

#include "sampleimport/formats/kurzweil/kurzweil_disk.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"

#include <algorithm>
#include <climits>

namespace morvex {
namespace {

constexpr int32_t kKurzweilListingDisk = 13;
constexpr int32_t kKurzweilListingFolder = 29;
constexpr int32_t kKurzweilListingFile = 212;
constexpr int32_t kKurzweilListingProgram = 241;
constexpr int32_t kKurzweilListingSample = 245;
constexpr int64_t kKurzweilListingFirstObject = 32;
// The most blocks one read of a file on a disk asks for (32 MiB).
constexpr int64_t kKurzweilListingMostBlocks = 65536;


bool kurzweilListingInside(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && at + count <= static_cast<int64_t>(bytes.size());
}

// Big-endian, unlike the directory fields. The 0 for a position outside the buffer is relied on:
// as a step it ends the walk, as a file length it leaves the listing empty.
int32_t kurzweilListingFour(const ByteArray& bytes, int64_t at)
{
    return kurzweilListingInside(bytes, at, 4) ? GetFourMotorola(bytes, at) : 0;
}

int32_t kurzweilListingTwo(const ByteArray& bytes, int64_t at)
{
    return kurzweilListingInside(bytes, at, 2) ? GetTwoMotorolaSigned(bytes, at) : 0;
}

// The objects of a Kurzweil file image from byte 32 up to `length`: `visit`
// gets each position and returns true to stop. A stored length that does
// not move the walk forward ends it.
template <typename Visit> void walkKurzweilListingObjects(const ByteArray& bytes, int64_t length, Visit visit)
{
    // The stored length may exceed what was read, in which case the buffer's size bounds the walk.
    length = std::min<int64_t>(length, bytes.size());
    // The margin of 5 keeps the four length bytes and the type byte at x + 4 inside.
    for (int64_t x = kKurzweilListingFirstObject; x + 5 < length;) {
        if (visit(x))
            return;
        // Lengths are stored negated: -256 at position 32 leads to the next object at 288.
        // Widening before the sign change matters because the lowest 32-bit value has no positive
        // counterpart.
        const int64_t step = -int64_t { kurzweilListingFour(bytes, x) };
        if (step <= 0)
            return;
        x += step;
    }
}

int32_t kurzweilListingType(const ByteArray& bytes, int64_t x)
{
    // The two low bits are dropped, so 0x90 to 0x93 all compare as 0x90, and 0x98 to 0x9B as 0x98.
    return kurzweilListingInside(bytes, x + 4, 1) ? bytes.data()[x + 4] & 0xFC : 0;
}

std::u16string kurzweilListingName(const ByteArray& bytes, int64_t x) { return GetStringFromByteArray(bytes, x + 10, 18); }

} // namespace

SamplerObjectList ListKurzweilFile(const ListingCall& call)
{
    SamplerObjectList list;
    const std::u16string path = WCharToStr(call.request.path);
    ByteArray head;
    // Sixteen bytes are enough to reach the length at 4, which then decides how much the second
    // load asks for.
    LoadFile(path, head, 0, 16);
    const int64_t length = kurzweilListingFour(head, 4);
    ByteArray bytes;
    if (length <= 0 || !LoadFile(path, bytes, 0, length))
        return list;
    walkKurzweilListingObjects(bytes, length, [&](int64_t x) {
        const int32_t type = kurzweilListingType(bytes, x);
        const bool program = type == 0x90;
        // False means "go on", so objects of other types are passed over without ending the walk.
        if (!program && (type != 0x98 || call.instrumentsOnly))
            return false;
        SamplerObjectPtr entry = NewListingEntry(kurzweilListingName(bytes, x), path);
        entry->offset = SaturateToInt32(x);
        entry->hasContent = 0;
        if (program) {
            entry->typeCode = kKurzweilListingProgram;
            entry->size = SaturateToInt32(-int64_t { kurzweilListingFour(bytes, x) });
        } else {
            // The signed value at x + 8 counts from its own position: with x = 32 and a value of
            // 20, y is 60 and the two fields used below lie at 80 and 92.
            const int64_t y = x + 8 + kurzweilListingTwo(bytes, x + 8);
            entry->typeCode = kKurzweilListingSample;
            entry->size = SaturateToInt32((int64_t { kurzweilListingFour(bytes, y + 32) } - kurzweilListingFour(bytes, y + 20)) / 2);
        }
        return AppendListingEntry(list, std::move(entry), call.stopAfterFirst);
    });
    return list;
}

SamplerObjectList ListKurzweilDisk(const ListingCall& call)
{
    SamplerObjectList list;
    const CSamplerObject& request = call.request;
    const std::u16string path = WCharToStr(request.path);
    int32_t root = 0;
    int32_t perCluster = 0;
    int32_t firstFat = 0;
    // `root` goes in as 0, the block to look at, and comes out as the root directory's block.
    if (GetFATVolumeParams(call.device, root, perCluster, firstFat) != 2)
        return list;
    auto child = [&](const std::u16string& name) {
        SamplerObjectPtr entry = NewListingEntry(name, AddPathSeparator(path) + name);
        entry->reference = DupWStr(name);
        return entry;
    };
    // The returned buffer's size is the only sign of how much was read, and it is empty for a
    // start out of range; the walk and the directory loop both stop at that size. Blocks are taken
    // consecutively from `first`, without consulting the FAT.
    auto blocks = [&](int64_t first, int64_t count) {
        ByteArray bytes;
        if (first >= 0 && first <= INT32_MAX && count > 0)
            ReadDeviceData(call.device, static_cast<int32_t>(first), SaturateToInt32(std::min(count, kKurzweilListingMostBlocks)), bytes);
        return bytes;
    };

    if (request.typeCode == kKurzweilListingFile) {
        const int64_t length = kurzweilListingFour(blocks(request.offset, 1), 4);
        if (length <= 0)
            return list;
        // Rounds up to whole blocks, so a length of 1000 asks for 2. The length is known to be
        // positive here.
        const ByteArray bytes = blocks(request.offset, DivRoundAway(SaturateToInt32(length), 512));
        // Walking the same bytes twice lists all programs ahead of the samples, whatever their
        // order in the file.
        for (const int32_t wanted : { 0x90, 0x98 }) {
            bool stopped = false;
            walkKurzweilListingObjects(bytes, length, [&](int64_t x) {
                if (kurzweilListingType(bytes, x) != wanted)
                    return false;
                SamplerObjectPtr entry = child(kurzweilListingName(bytes, x));
                entry->part = request.part;
                // Objects keep two positions: `volume` is the file's first block on the medium,
                // `offset` the byte position within the file.
                entry->volume = request.offset;
                entry->offset = SaturateToInt32(x);
                entry->hasContent = 0;
                if (wanted == 0x90) {
                    entry->typeCode = kKurzweilListingProgram;
                    entry->size = SaturateToInt32(-int64_t { kurzweilListingFour(bytes, x) });
                } else {
                    const int64_t header = x + kurzweilListingTwo(bytes, x + 8);
                    entry->typeCode = kKurzweilListingSample;
                    entry->size = SaturateToInt32(int64_t { kurzweilListingFour(bytes, header + 40) } - kurzweilListingFour(bytes, header + 28));
                }
                // Returning true ends only the walk; `stopped` carries the result out so that the
                // outer loop does not start the pass for samples.
                return stopped = AppendListingEntry(list, std::move(entry), call.stopAfterFirst);
            });
            if (stopped)
                break;
        }
        return list;
    }

    ByteArray directory;
    int32_t parent = 0;
    if (request.typeCode == 0 || request.typeCode == kKurzweilListingDisk) {
        directory = blocks(root, kFatRootDirectoryBlocks);
        parent = root;
    } else if (request.typeCode == kKurzweilListingFolder) {
        // One cluster of the folder, the same span that ReadKurzweil searches.
        directory = blocks(request.offset, perCluster);
        parent = request.offset;
    } else {
        return list;
    }
    for (int64_t e = 0; e + kFatEntryBytes <= static_cast<int64_t>(directory.size()); e += kFatEntryBytes) {
        if (!IsKurzweilListEntry(directory, e))
            continue;
        const std::u16string text = GetStringFromByteArray(directory, e, 16);
        const uint8_t attributes = directory.data()[e + 11];
        const bool folder = (attributes & 0x10) != 0;
        // Without the 0x20 bit, an entry still counts as a file if its attribute byte and the
        // three bytes after it are all zero. One that is neither folder nor file is appended too,
        // but gets no type code here.
        const bool file = !folder && ((attributes & 0x20) != 0 || GetFourIntel(directory, e + 11) == 0);
        std::u16string name = text;
        // The length test protects the subtraction, which would wrap for shorter texts. "MYBANK
        // KRZ" becomes "MYBANK.krz", the form GetKurzweilEntryName gives and ReadKurzweil looks
        // for.
        if (file && text.size() >= 3) {
            std::u16string extension = text.substr(text.size() - 3);
            for (char16_t& c : extension)
                if (c >= u'A' && c <= u'Z')
                    c = static_cast<char16_t>(c - u'A' + u'a');
            std::u16string stem = text.substr(0, text.size() - 3);
            while (!stem.empty() && stem.back() == u' ')
                stem.pop_back();
            name = stem + u"." + extension;
        }
        SamplerObjectPtr entry = child(name);
        entry->part = parent;
        // The same formula as FatVolume::clusterBlock: cluster 5 with 4 blocks per cluster and the
        // root at 401 gives 3 * 4 + 401 + 32 = 445.
        entry->offset = SaturateToInt32((int64_t { GetTwoIntel(directory, e + 26) } - 2) * perCluster + root + kFatRootDirectoryBlocks);
        if (folder) {
            entry->typeCode = kKurzweilListingFolder;
            entry->size = SaturateToInt32(int64_t { perCluster } * 512);
        } else if (file) {
            entry->typeCode = kKurzweilListingFile;
            entry->size = GetFourIntel(directory, e + 28);
            entry->hasContent = 0;
        }
        if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst))
            break;
    }
    return list;
}

} // namespace morvex
