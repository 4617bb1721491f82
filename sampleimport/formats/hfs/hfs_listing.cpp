/*
 * Lists one folder of an HFS volume by walking the leaf nodes of its catalog tree. ListHfs takes
 * the allocation start, the block size and the place of the catalog from the master directory
 * block, reads the catalog in one piece and keeps the records whose parent id is the wanted
 * folder. Numbers from the disk pass through readers that give 0 past the end of the bytes, so a
 * short read leads to fewer entries. The helpers keep nothing between calls.
 */
#include "sampleimport/formats/hfs/hfs_listing.h"

#include "sampleimport/formats/hfs/hfs_volume.h"
#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <set>

namespace morvex {
namespace {

constexpr int32_t kHfsListingFolder = 29;
// HFS gives the root folder this fixed id; a request with offset 0 is turned into it.
constexpr int64_t kHfsListingRootId = 2;
constexpr int64_t kHfsListingNode = 512;
// The most catalog nodes read at once (32 MiB).
constexpr int64_t kHfsListingMostNodes = 65536;


bool hfsListingFits(const ByteArray& bytes, int64_t at, int64_t count)
{
    return at >= 0 && at + count <= static_cast<int64_t>(bytes.size());
}

uint32_t hfsListingByte(const ByteArray& bytes, int64_t at) { return hfsListingFits(bytes, at, 1) ? bytes.data()[at] : 0u; }

int64_t hfsListingTwo(const ByteArray& bytes, int64_t at)
{
    return hfsListingFits(bytes, at, 2) ? GetTwoMotorola(bytes, at) : 0;
}

int64_t hfsListingTwoSigned(const ByteArray& bytes, int64_t at)
{
    return hfsListingFits(bytes, at, 2) ? GetTwoMotorolaSigned(bytes, at) : 0;
}

// The cast to unsigned keeps lengths and ids from 2^31 upwards positive in the 64-bit result.
int64_t hfsListingFour(const ByteArray& bytes, int64_t at)
{
    return hfsListingFits(bytes, at, 4) ? static_cast<uint32_t>(GetFourMotorola(bytes, at)) : 0;
}

ByteArray hfsListingSectors(const std::u16string& device, int64_t first, int64_t count)
{
    ByteArray bytes;
    // Leaves the array empty when the first sector is negative or too large for the device call,
    // or when the count is not positive; the readers then see zeros.
    if (first >= 0 && first <= INT32_MAX && count > 0)
        ReadDeviceData(device, static_cast<int32_t>(first), SaturateToInt32(std::min(count, kHfsListingMostNodes)), bytes);
    return bytes;
}

struct HfsListingKind {
    const char16_t* type;
    int32_t code;
    uint8_t expandable;
};

// The kind of an accepted file by its Finder type.
HfsListingKind hfsListingKind(const std::u16string& type)
{
    static const HfsListingKind kinds[] = { { u"AIFF", 199, 0 }, { u"WAVE", 198, 0 }, { u"Sd2a", 218, 0 },
        { u"Sd2f", 231, 0 }, { u"SFIL", 230, 0 }, { u".exs", 225, 1 }, { u".M5p", 292, 1 }, { u".M5m", 292, 1 },
        { u"AFxP", 251, 1 }, { u"DATA", 274, 1 } };
    for (const HfsListingKind& k : kinds)
        if (type == k.type)
            return k;
    // Reached by a type that IsSCFileType accepts but the table does not name.
    return { u"", 227, 1 };
}

bool hfsListingHidden(const std::u16string& name)
{
    std::u16string lower = name;
    // Only A to Z are folded, so the comparison does not depend on the locale.
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return lower == u"desktop folder" || lower == u"icon" || lower == u"thefindbycontentfolder" || lower == u"trash"
        || lower == u"temporary items";
}

} // namespace

SamplerObjectList ListHfs(const ListingCall& call)
{
    SamplerObjectList list;
    const CSamplerObject& request = call.request;
    const std::u16string path = WCharToStr(request.path);
    const std::u16string& device = call.device;
    const int32_t m = FindMDBLoc(device);
    if (m == 0)
        return list;
    const ByteArray mdb = hfsListingSectors(device, m, 1);
    // The block's own field counts sectors from the volume start, which lies 2 sectors before the
    // master directory block: m = 98 and a field of 20 give 98 + 20 - 2 = 116.
    const int64_t allocation = m + hfsListingTwoSigned(mdb, 28) - 2;
    // The allocation block size in sectors: 4096 bytes give 8. Block numbers are multiplied by
    // this and added to the allocation start.
    const auto perBlock = static_cast<int64_t>(static_cast<float>(hfsListingFour(mdb, 20)) / 512.0f);
    const int64_t catalog = allocation + perBlock * hfsListingTwo(mdb, 150);
    int64_t folder = request.offset;
    int64_t expected = request.size;
    if (folder == 0) {
        folder = kHfsListingRootId;
        // The volume keeps the root's file and folder counts apart, so the two are added.
        expected = hfsListingTwoSigned(mdb, 12) + hfsListingTwoSigned(mdb, 82);
    }
    const ByteArray header = hfsListingSectors(device, catalog, 1);
    const int64_t nodes = std::min(hfsListingFour(header, 36), kHfsListingMostNodes);
    const ByteArray tree = hfsListingSectors(device, catalog, nodes);
    WriteLog(u"Mac FileSize: " + IntToStr(SaturateToInt32(expected)));

    int64_t listed = 0;
    std::set<int64_t> visited;
    // Starts at the first leaf and follows the forward links. A link of 0 ends the chain; the step
    // limit and the visited set end it on a damaged volume whose links form a ring.
    for (int64_t node = hfsListingFour(header, 24), walked = 0; node != 0 && walked < nodes && visited.insert(node).second;
         ++walked, node = hfsListingFour(tree, node * kHfsListingNode) & 0xFFFFFF) {
        const int64_t base = node * kHfsListingNode;
        if (!hfsListingFits(tree, base, kHfsListingNode))
            break;
        // 0xFF marks a leaf node. Another kind of node is passed over, but its forward link is
        // still followed.
        if (hfsListingByte(tree, base + 8) != 0xFF)
            continue;
        const int64_t records = hfsListingTwo(tree, base + 10);
        // Record offsets are stored backwards from byte 510 of the node; stopping at 14 keeps them
        // clear of the 14-byte node header.
        for (int64_t i = 0; i < records && 510 - 2 * i >= 14; ++i) {
            const int64_t r = base + hfsListingTwo(tree, base + 510 - 2 * i);
            const int64_t keyLength = hfsListingByte(tree, r);
            // The key length does not count its own byte, and the record data starts at an even
            // distance. A length of 11 gives r + 12, and so does 10, with one byte of padding.
            const int64_t d = r + 2 * (keyLength / 2) + 2;
            const uint32_t type = hfsListingByte(tree, d);
            if (keyLength == 0 || (type != 1 && type != 2) || hfsListingFour(tree, r + 2) != folder
                || (keyLength & ~int64_t { 1 }) < 7)
                continue;
            // The fields read: a folder's to its id, a file's to its
            // resource extent; a record running out of its node is skipped.
            const int64_t need = type == 1 ? 10 : 90;
            if (d + need > base + kHfsListingNode)
                continue;
            const std::u16string rawName = GetStringFromByteArray(tree, r + 7, static_cast<int32_t>(hfsListingByte(tree, r + 6)));
            const bool isFolder = type == 1;
            const std::u16string fileType = isFolder ? std::u16string() : GetStringFromByteArray(tree, d + 4, 4, 1, false, true);
            // Folders whose name starts with a control character are left out, as are files whose
            // type the import does not read.
            if (isFolder ? hfsListingByte(tree, r + 7) < 32 : !IsSCFileType(fileType, 0))
                continue;
            const std::u16string name = FixMacApostrophe(rawName);
            WriteLog(name);
            WriteLog(IntToStr(SaturateToInt32(catalog + node)));
            if (hfsListingHidden(name))
                continue;
            SamplerObjectPtr entry = NewListingEntry(name, AddPathSeparator(path) + name);
            // The folder id is kept with the entry, since the path alone does not lead back to the
            // catalog.
            entry->part = SaturateToInt32(folder);
            if (isFolder) {
                entry->typeCode = kHfsListingFolder;
                entry->offset = SaturateToInt32(hfsListingFour(tree, d + 6));
                entry->size = SaturateToInt32(hfsListingTwoSigned(tree, d + 4));
            } else {
                const HfsListingKind kind = hfsListingKind(fileType);
                entry->typeCode = kind.code;
                entry->hasContent = kind.expandable;
                entry->isContainer = 0;
                const int64_t data = hfsListingFour(tree, d + 26);
                const int64_t resource = hfsListingTwo(tree, d + 86) * perBlock + allocation;
                entry->volume = SaturateToInt32(resource);
                if (data != 0) {
                    entry->offset = SaturateToInt32(hfsListingTwo(tree, d + 74) * perBlock + allocation);
                    entry->size = SaturateToInt32(data - 1);
                } else {
                    entry->offset = entry->volume;
                    entry->size = SaturateToInt32(hfsListingTwo(tree, d + 88) * perBlock);
                }
            }
            // Skipped entries are not counted, so a folder holding some never reaches the expected
            // number and the walk runs to the end of the chain. An expected 0 is never reached
            // either, because the count is raised before the comparison.
            if (AppendListingEntry(list, std::move(entry), call.stopAfterFirst) || ++listed == expected)
                return list;
        }
    }
    return list;
}

} // namespace morvex
