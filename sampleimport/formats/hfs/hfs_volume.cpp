/*
 * Finds files on HFS volumes by type, folder id and name, through a text index saved for each
 * volume. IndexHFSVolume walks the catalog leaves and saves one entry per wanted file, unless an
 * index exists already. FindFileIDLoc2 loads that index into the caller's lists, searches it with
 * FindSCFileLoc and reads the catalog node it names to get the places of the file's forks.
 * IndexHFSVolume has to come first, as it also supplies the volume name, allocation start and
 * block size that the search needs. A sector of 0 means "not found" throughout.
 */
#include "sampleimport/formats/hfs/hfs_volume.h"

#include "sampleimport/formats/emu/emu_bytes.h"
#include "sampleimport/samples/sampler_index.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

namespace morvex {

namespace {

using emu::fits;
using emu::tagAt;
using emu::u8;

constexpr const char* kHFSSource = "SampleCell";
constexpr int64_t kNodeBytes = 512;
constexpr int32_t kMapSectors = 100;
// The largest catalog read: 2 GiB of nodes.
constexpr int64_t kLargestCatalogNodes = (int64_t { 1 } << 31) / kNodeBytes;

// Only files of these types enter the index; a type absent here cannot be found later in an index
// built by this code.
constexpr std::array<const char16_t*, 9> kIndexedTypes
    = { u"Sd2a", u"AIFF", u"Sd2f", u"SFIL", u"WAVE", u"SCin", u"SCsi", u"SCsd", u"SCss" };
constexpr std::array<const char16_t*, 4> kExcludedNames
    = { u"Desktop Folder", u"Icon", u"TheFindByContentFolder", u"Trash" };
// The types tried in this order when a file is not in the index under the type asked for.
constexpr std::array<const char16_t*, 11> kAlternativeTypes = { u"AIFF", u"Sd2f", u"WAVE", u"SCin", u"SCsi",
    u"SCsd", u"SCss", u"AFxP", u".exs", u".M5p", u".M5m" };

uint32_t be16(const ByteArray& bytes, int64_t at)
{
    return (u8(bytes, at) << 8) | u8(bytes, at + 1);
}

uint32_t be32(const ByteArray& bytes, int64_t at)
{
    return (be16(bytes, at) << 16) | be16(bytes, at + 2);
}

std::u16string decimalText(int64_t value)
{
    return Utf8ToWide(std::to_string(value));
}

// Turns a sector that is negative or does not fit the device call into 0, the value callers take
// as "none".
int32_t clampSector(int64_t sector)
{
    return sector < 0 || sector > INT32_MAX ? 0 : static_cast<int32_t>(sector);
}

// The file record at record offset `r` of the node at `node`: false when it
// is not a file record or does not lie inside the node.
struct HFSFileRecord {
    uint32_t parent = 0;
    std::u16string name;
    std::u16string type;
    uint32_t dataLength = 0;
    uint32_t dataBlock = 0;
    uint32_t resourceBlock = 0;
};

// Checks the bounds and the record type before it writes to `record`, so a false result leaves it
// untouched.
bool readFileRecord(const ByteArray& nodes, int64_t node, int64_t r, HFSFileRecord& record)
{
    // The first 14 bytes of a node are its header, so no record can start there; r + 7 covers the
    // fixed part of the key.
    if (r < 14 || r + 7 > kNodeBytes)
        return false;
    const int64_t keyLength = u8(nodes, node + r);
    if (keyLength == 0)
        return false;
    const int64_t keyBytes = 2 * (keyLength / 2);
    // The key length leaves out its own byte and the data starts at an even distance: a
    // five-letter name has key length 11, and its data starts at r + 12.
    const int64_t d = r + 2 + keyBytes;
    // The file fields used end at d + 88.
    if (keyBytes <= 6 || d + 88 > kNodeBytes || u8(nodes, node + d) != 2)
        return false;
    const int64_t nameLength = u8(nodes, node + r + 6);
    record.parent = be32(nodes, node + r + 2);
    // A name that runs past the node becomes empty, but the record is still accepted with its
    // other fields.
    record.name = nameLength > 0 && r + 7 + nameLength <= kNodeBytes
        ? GetStringFromByteArray(nodes, node + r + 7, static_cast<int32_t>(nameLength))
        : std::u16string();
    record.type = GetStringFromByteArray(nodes, node + d + 4, 4, 1, false, true);
    record.dataLength = be32(nodes, node + d + 26);
    record.dataBlock = be16(nodes, node + d + 74);
    record.resourceBlock = be16(nodes, node + d + 86);
    return true;
}

// Passes the file records of one node to `visit` in stored order until it returns true. Folder and
// thread records and damaged ones are passed over and do not end the loop.
template <typename F>
void forEachRecord(const ByteArray& nodes, int64_t node, F&& visit)
{
    const int64_t count = be16(nodes, node + 10);
    // The offsets grow down from the node's end and cannot pass its header.
    for (int64_t i = 0; i < count && 510 - 2 * i >= 14; ++i) {
        const int64_t r = be16(nodes, node + 510 - 2 * i);
        HFSFileRecord record;
        if (readFileRecord(nodes, node, r, record) && visit(record))
            return;
    }
}

bool isIndexedType(const std::u16string& type)
{
    for (const char16_t* t : kIndexedTypes) {
        if (type == t)
            return true;
    }
    return false;
}

// Compares with exact case, so "trash" would be indexed although "Trash" is not.
bool isExcludedName(const std::u16string& name)
{
    for (const char16_t* n : kExcludedNames) {
        if (name == n)
            return true;
    }
    return false;
}

struct MDBValues {
    std::u16string volumeName;
    int64_t allocationStart = 0;
    int64_t blockSectors = 0;
    int64_t catalogStart = 0;
    int64_t catalogBytes = 0;
};

MDBValues readMDB(const ByteArray& mdb, int32_t sector)
{
    MDBValues values;
    const int64_t nameLength = u8(mdb, 36);
    // The volume name is a length byte at 36 followed by the characters.
    values.volumeName = nameLength > 0 ? GetStringFromByteArray(mdb, 37, static_cast<int32_t>(nameLength))
                                       : std::u16string();
    // The stored start counts from the beginning of the volume, and the master directory block is
    // sector 2 of it. With the block at sector 98 and a stored 20, allocation blocks start at 116.
    values.allocationStart = int64_t { sector } - 2 + emu::s16be(mdb, 28);
    values.blockSectors = be32(mdb, 20) / 512;
    // The first block of the catalog's first extent, turned into a sector: block 50 with 8 sectors
    // per block and a start of 116 gives 516.
    values.catalogStart = int64_t { be16(mdb, 150) } * values.blockSectors + values.allocationStart;
    values.catalogBytes = be32(mdb, 146);
    return values;
}

std::u16string entryText(const HFSFileRecord& record, int64_t sector)
{
    // Gives, for example, WAVE|\|16|VIOLA||5210. Split at single bars the name is piece 3 and the
    // sector piece 5, and FindSCFileLoc and FindFileIDLoc2 rely on these places. The sector is
    // that of the catalog node holding the record, not of the file's data.
    return record.type + u"|\\|" + decimalText(record.parent) + u"|" + UCaseStr(RTrimStr(record.name))
        + u"||" + decimalText(sector);
}

} // namespace

// Looks for an Apple partition map first and for the block's own signature second. Callers must
// take 0 as "no HFS volume".
int32_t FindMDBLoc(const std::u16string& device)
{
    ByteArray sectors;
    // One more than kMapSectors, because sector 0 is read too although both searches start at
    // sector 1.
    ReadDeviceData(device, 0, kMapSectors + 1, sectors);
    for (int64_t i = 1; i <= kMapSectors; ++i) {
        const int64_t at = i * 512;
        if (!fits(sectors, at, 2) || TrimControlChars(GetStringFromByteArray(sectors, at, 2)) != u"PM")
            continue;
        // The text is looked for in each 16-byte slot of the map entry, so it is found in
        // whichever field holds it.
        for (int64_t slice = 16; slice <= 496; slice += 16) {
            if (TrimControlChars(GetStringFromByteArray(sectors, at + slice, 16)) == u"Apple_HFS")
                return clampSector(int64_t { be32(sectors, at + 8) } + 2);
        }
    }
    for (int64_t n = 1; n <= kMapSectors; ++n) {
        // Without a partition map the signature "BD" marks the block itself, so its sector is
        // returned without adding 2.
        if (tagAt(sectors, n * 512, "BD"))
            return static_cast<int32_t>(n);
    }
    AssertFailed(kHFSSource, "FindMDBLoc", __LINE__);
    return 0;
}

std::u16string IndexHFSVolume(const std::u16string& device, int32_t& allocationStart, int32_t& blockSectors,
                              const super_private_interface_to_sample_import_lib::CImportOptions& options)
{
    const int32_t m = FindMDBLoc(device);
    // The empty name tells the caller that there is no volume; the two output values are then left
    // as they were.
    if (m == 0)
        return std::u16string();
    ByteArray mdb;
    ReadDeviceData(device, m, 1, mdb);
    const MDBValues volume = readMDB(mdb, m);
    // Set before the check for a saved index, so the caller gets both values on either way out.
    allocationStart = clampSector(volume.allocationStart);
    blockSectors = clampSector(volume.blockSectors);
    // A saved index that is not empty is used as it is, and the catalog is not read again.
    if (!LoadRodaZizevIndex(volume.volumeName, kMacintoshIndexKind, options).empty())
        return volume.volumeName;

    const int32_t catalogStart = clampSector(volume.catalogStart);
    ByteArray header;
    ReadDeviceData(device, catalogStart, 1, header);
    int64_t node = be32(header, 24);
    // The node count comes from the volume: never more nodes than the
    // catalog file the master directory block gives room for.
    const int64_t catalogBytes = volume.catalogBytes > 0 ? volume.catalogBytes : kLargestCatalogNodes * kNodeBytes;
    // The smallest of three limits: the count in the tree header, the fixed ceiling of 4194304
    // nodes and the catalog size rounded up to whole nodes. A catalog of 100000 bytes allows 196.
    const int64_t nodeCount = std::min<int64_t>({ be32(header, 36), kLargestCatalogNodes,
        (catalogBytes + kNodeBytes - 1) / kNodeBytes });
    ByteArray nodes;
    ReadDeviceData(device, catalogStart, static_cast<int32_t>(nodeCount), nodes);
    // The device may deliver less than was asked for, so the walk is bounded by what arrived and
    // not by nodeCount.
    const int64_t nodesRead = static_cast<int64_t>(nodes.size()) / kNodeBytes;

    std::u16string index;
    std::vector<bool> visited(static_cast<size_t>(nodesRead), false);
    for (int64_t step = 0; step < nodeCount; ++step) {
        // The range is tested before the vector is read. The visited mark ends the walk when the
        // links lead back to a node already seen.
        if (node < 0 || node >= nodesRead || visited[static_cast<size_t>(node)])
            break;
        visited[static_cast<size_t>(node)] = true;
        const int64_t at = node * kNodeBytes;
        if (u8(nodes, at + 8) == 0xFF) {
            const int64_t sector = int64_t { catalogStart } + node;
            forEachRecord(nodes, at, [&](const HFSFileRecord& record) {
                if (isIndexedType(record.type) && !isExcludedName(record.name))
                    index += entryText(record, sector) + u"|||";
                // False asks for the next record, so the whole node is gone through.
                return false;
            });
        }
        // The last leaf links to node 0, the header node. That is no leaf, so it adds nothing, and
        // the walk ends at the latest when it comes to node 0 again.
        node = be32(nodes, at);
    }
    // Takes off the separator behind the last entry, so that splitting at it gives no empty entry
    // at the end. The size check covers an index without entries.
    if (index.size() >= 3)
        index.resize(index.size() - 3);
    SaveRodaZizevIndex(volume.volumeName, index, kMacintoshIndexKind, options);
    return volume.volumeName;
}

// Returns the sector stored in the first matching entry. Mode 0 compares the whole text before
// "||", which includes the folder id; mode 1 takes "type|name" and finds the file in any folder.
// Another mode or no match gives 0.
int32_t FindSCFileLoc(const std::vector<std::u16string>& entries, const std::vector<std::u16string>& names,
                      const std::vector<std::u16string>& types, const std::u16string& query, int32_t mode)
{
    if (mode == 0) {
        const std::u16string wanted = UCaseStr(query);
        for (const std::u16string& entry : entries) {
            const size_t split = entry.find(u"||");
            if (split == std::u16string::npos)
                continue;
            if (UCaseStr(entry.substr(0, split)) == wanted) {
                std::vector<std::u16string> pieces;
                SplitStr(entry, u"||", pieces);
                return pieces.size() >= 2 ? DoubleToInt(ValDouble(pieces[1])) : 0;
            }
        }
        return 0;
    }
    if (mode != 1)
        return 0;
    const size_t bar = query.find(u'|');
    const std::u16string type = bar == std::u16string::npos ? query : query.substr(0, bar);
    // Trimmed and put in upper case like the names in the index; without this a name ending in a
    // space would not match.
    const std::u16string name
        = bar == std::u16string::npos ? std::u16string() : RTrimStr(UCaseStr(query.substr(bar + 1)));
    // The three lists are read side by side, so the shortest one sets the limit.
    const size_t count = std::min(entries.size(), std::min(names.size(), types.size()));
    for (size_t i = 0; i < count; ++i) {
        if (names[i] != name)
            continue;
        // The same name under another type is reported, and the search goes on, since a later
        // entry may have the right type.
        if (types[i] != type) {
            AssertFailed(kHFSSource, "FindSCFileLoc", __LINE__);
            continue;
        }
        std::vector<std::u16string> pieces;
        SplitStr(entries[i], u"|", pieces);
        return pieces.size() >= 6 ? DoubleToInt(ValDouble(pieces[5])) : 0;
    }
    return 0;
}

// Returns the first sector of the file's data fork, and its data length and resource fork sector
// through the parameters. When it returns 0, those two are left as they were. `fileType` changes
// when the file turns up under another type.
int32_t FindFileIDLoc2(const std::u16string& device, const std::u16string& middle1, const std::u16string& middle2,
                       const std::u16string& volumeName, int32_t allocationStart, int32_t blockSectors,
                       const std::u16string& fileName, std::u16string& fileType, int32_t parentId,
                       int32_t& dataLength, int32_t& resourceSector, HFSIndexLists& lists,
                       const super_private_interface_to_sample_import_lib::CImportOptions& options)
{
    // The lists are filled once and then used again without a look at volumeName, so the caller
    // has to pass empty lists when it changes to another volume.
    if (lists.entries.empty()) {
        lists.types.clear();
        lists.names.clear();
        const std::u16string index = LoadRodaZizevIndex(volumeName, kMacintoshIndexKind, options);
        if (!index.empty())
            SplitStr(index, u"|||", lists.entries);
        for (const std::u16string& entry : lists.entries) {
            std::vector<std::u16string> pieces;
            SplitStr(entry, u"|", pieces);
            if (pieces.size() < 3)
                AssertFailed(kHFSSource, "FindFileIDLoc2", __LINE__);
            // An entry with too few pieces still adds an empty type and name. Leaving it out would
            // shift the later ones against `entries`, and a match would return another file's
            // sector.
            lists.types.push_back(pieces.size() >= 4 ? pieces[0] : std::u16string());
            lists.names.push_back(pieces.size() >= 4 ? UCaseStr(pieces[3]) : std::u16string());
        }
    }
    // Written as unsigned, the way entryText writes the folder id: -1 becomes 4294967295.
    const std::u16string p = decimalText(static_cast<uint32_t>(parentId));
    const std::u16string& n = fileName;
    const auto find = [&](const std::u16string& query, int32_t mode) {
        return FindSCFileLoc(lists.entries, lists.names, lists.types, query, mode);
    };
    // The index's own form is tried under each other type too: a middle
    // text alone never matches an entry, and an instrument stored under
    // another type than its bank names would be lost.
    const auto alternatives = [&](const std::u16string& middle) {
        // Tries each type in the index's own form first and with the middle text second, and takes
        // the first hit.
        for (const char16_t* u : kAlternativeTypes) {
            if (fileType == u)
                continue;
            int32_t hit = find(std::u16string(u) + u"|\\|" + p + u"|" + n, 0);
            if (hit == 0)
                hit = find(std::u16string(u) + u"|" + middle + u"|" + p + u"|" + n, 0);
            if (hit != 0) {
                // Tells the caller the type under which the file was found, which can decide how
                // it is read.
                fileType = u;
                return hit;
            }
        }
        return 0;
    };
    // From the strictest search to the loosest: first type, folder and name, then type and name in
    // any folder, then the two middle texts, each also under the other types. A later step runs
    // only while nothing has been found.
    int32_t sector = find(fileType + u"|\\|" + p + u"|" + n, 0);
    if (sector == 0)
        sector = find(fileType + u"|" + UCaseStr(n), 1);
    if (sector == 0)
        sector = find(fileType + u"|" + middle1 + u"|" + p + u"|" + n, 0);
    if (sector == 0)
        sector = alternatives(middle1);
    if (sector == 0)
        sector = find(fileType + u"|" + middle2 + u"|" + p + u"|" + n, 0);
    if (sector == 0)
        sector = alternatives(middle2);
    if (sector == 0)
        return 0;

    // The index gives a catalog node, so this one sector is read as a node starting at 0.
    ByteArray node;
    ReadDeviceData(device, sector, 1, node);
    const std::u16string wanted = UCaseStr(n);
    int32_t result = 0;
    forEachRecord(node, 0, [&](const HFSFileRecord& record) {
        if (UCaseStr(record.name) != wanted)
            return false;
        // The length is unsigned on disk; anything above INT32_MAX is cut to that, so it cannot
        // turn negative.
        dataLength = static_cast<int32_t>(std::min<uint32_t>(record.dataLength, INT32_MAX));
        resourceSector = clampSector(int64_t { record.resourceBlock } * blockSectors + allocationStart);
        // Block 10 with 8 sectors per block and an allocation start of 116 gives sector 196.
        result = clampSector(int64_t { record.dataBlock } * blockSectors + allocationStart);
        // Ends the search at the first record with this name. If the node holds none, the result
        // stays 0.
        return true;
    });
    return result;
}

} // namespace morvex
