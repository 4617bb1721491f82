/*
 * Finds a FAT16 volume on a medium and extracts one of its files as a Kurzweil image. ReadKurzweil
 * drives the path: ReadFatVolume supplies the layout, a directory scan the first cluster and size,
 * GetKurzweilClusterChain the cluster list, and then one direct read or ReadKurzweilClusters
 * fetches the data before the header goes in front. The medium is read through readFatBlocks,
 * which counts a short read as a failure, so later code may index the requested blocks without
 * testing the size again. Volume and image results are built in locals and handed over last, so a
 * failure leaves the caller's object as it was.
 */
#include "sampleimport/formats/kurzweil/kurzweil_disk.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>

namespace morvex {
namespace {

constexpr const char* kKurzweilDiskSource = "Kurzweil";
constexpr int64_t kFatBlockBytes = 512;
// Entry values from here on are reserved, bad or end marks; below 2 free.
constexpr int32_t kFatReservedEntries = 0xFFF0;

// `count` blocks from `first`, which must all come.
int32_t readFatBlocks(const std::u16string& path, int64_t first, int64_t count, ByteArray& bytes)
{
    // Dividing the limit instead of multiplying `count` keeps count * 512 within 32 bits, at most
    // 4194303 blocks, and makes both casts below lossless. A start that became negative through a
    // stored offset is refused here too.
    if (first < 0 || first > INT32_MAX || count < 0 || count > INT32_MAX / kFatBlockBytes)
        return 1;
    if (ReadDeviceData(path, static_cast<int32_t>(first), static_cast<int32_t>(count), bytes) != 2)
        return 1;
    // The status alone does not settle it: 4 blocks that yield 1536 bytes instead of 2048 give 1.
    return bytes.size() < static_cast<uint64_t>(count * kFatBlockBytes) ? 1 : 2;
}

bool fatInt32(int64_t value) { return value >= 0 && value <= INT32_MAX; }

// Shuts out the FAT marks 0x00 (never used) and 0xE5 (deleted). The index is not tested here, so
// the caller has to check `position` first.
bool liveEntry(const ByteArray& directory, int64_t position)
{
    const uint8_t first = directory[static_cast<uint64_t>(position)];
    return first >= 0x20 && first < 0x80;
}

} // namespace

int32_t FatVolume::clusterLimit() const
{
    // A FAT block holds 256 two-byte entries. With 200 FAT blocks, 4 blocks per cluster and 204800
    // blocks in total, the FAT allows 51200, but the volume only (204800 - 433) / 4 + 2 = 51093,
    // and the smaller number wins.
    int64_t limit = std::min<int64_t>(int64_t { fatBlocks } * (kFatBlockBytes / 2), kFatReservedEntries);
    if (totalBlocks > 0 && blocksPerCluster > 0) {
        // Boot block, both FATs and root directory come off the total. A stated total smaller than
        // these gives a negative number, which counts as no data clusters.
        const int64_t dataBlocks = totalBlocks - (int64_t { dataBlock() } - bootBlock);
        limit = std::min<int64_t>(limit, std::max<int64_t>(dataBlocks, 0) / blocksPerCluster + 2);
    }
    // A limit of 2 means that no cluster can hold data; GetKurzweilClusterChain then refuses any
    // first cluster.
    return static_cast<int32_t>(std::max<int64_t>(limit, 2));
}

int32_t ReadFatVolume(const std::u16string& path, int32_t startBlock, FatVolume& volume)
{
    ByteArray block;
    if (readFatBlocks(path, startBlock, 1, block) != 2)
        return 1;
    int64_t boot = startBlock;
    // Both tests look at the start block, and the sum is kept in 64 bits so that a stored offset
    // cannot overflow it. The constant is FA 33 C0 8E read as a little-endian number.
    if (GetStringFromByteArray(block, 2, 9) == u"IINSIGNIA")
        boot += GetFourIntel(block, 454);
    else if (static_cast<uint32_t>(GetFourIntel(block, 0)) == 0x8EC033FAu)
        boot += 32;
    // The boot block replaces the start block in the buffer, so the fields below come from the
    // right one in each case.
    if (boot != startBlock && readFatBlocks(path, boot, 1, block) != 2)
        return 1;

    FatVolume found;
    found.bootBlock = static_cast<int32_t>(boot);
    found.blocksPerCluster = block[13];
    found.fatBlocks = GetTwoIntel(block, 22);
    found.firstFatBlock = static_cast<int32_t>(boot + 1);
    const int64_t root = boot + 1 + 2 * int64_t { found.fatBlocks };
    // The 16-bit total counts unless it is 0. The 32-bit one is then taken as unsigned, so that
    // 2^31 blocks or more do not turn negative.
    const int32_t smallTotal = GetTwoIntel(block, 19);
    found.totalBlocks = smallTotal != 0 ? smallTotal : static_cast<uint32_t>(GetFourIntel(block, 32));
    // ReadKurzweil divides by the cluster size, so 0 must not pass. Including the root directory's
    // 32 blocks in the range test keeps dataBlock() from overflowing.
    if (found.blocksPerCluster == 0 || !fatInt32(root + kFatRootDirectoryBlocks))
        return 1;
    found.rootDirectory = static_cast<int32_t>(root);
    volume = found;
    return 2;
}

int32_t GetFATVolumeParams(const std::u16string& path, int32_t& startBlock, int32_t& blocksPerCluster,
    int32_t& firstFatBlock)
{
    FatVolume volume;
    if (ReadFatVolume(path, startBlock, volume) != 2) {
        blocksPerCluster = 0;
        firstFatBlock = 0;
        return 1;
    }
    // The parameter changes its meaning here, from the block to look at to the root directory, so
    // it cannot be passed to a second call as it is.
    startBlock = volume.rootDirectory;
    blocksPerCluster = volume.blocksPerCluster;
    firstFatBlock = volume.firstFatBlock;
    return 2;
}

bool IsKurzweilListEntry(const ByteArray& directory, int64_t position)
{
    // Has to come first, because the accesses below index the directory directly.
    if (position < 0 || static_cast<uint64_t>(position) + kFatEntryBytes > directory.size())
        return false;
    // 0x0E joins the hidden, system and label bits: attributes 0x10 and 0x20 pass, 0x12 does not.
    if (!liveEntry(directory, position) || (directory[static_cast<uint64_t>(position) + 11] & 0x0E) != 0)
        return false;
    const std::u16string text = GetStringFromByteArray(directory, position, 16);
    if (text == u"." || text == u"..")
        return false;
    if (GetFourIntel(directory, position + 28) <= 0)
        return true;
    const std::u16string extension = GetStringFromByteArray(directory, position + 8, 3);
    return extension == u"KRZ" || extension == u"K25" || extension == u"K26" || extension == u"MAC";
}

std::u16string GetKurzweilEntryName(const ByteArray& directory, int64_t position)
{
    const std::u16string text = GetStringFromByteArray(directory, position, 11);
    if (GetFourIntel(directory, position + 28) <= 0)
        return text;
    return RTrimStr(LeftStr(text, 8)) + u"." + LCaseStr(RightStr(text, 3));
}

// False has two meanings, which the caller separates by comparing clusters.size() with `count`.
// For a count of 3, the list 5, 6, 9 is complete but scattered, while 5, 6 is a broken chain.
bool GetKurzweilClusterChain(const std::u16string& path, int32_t firstCluster, int32_t count,
    int32_t firstFatBlock, std::vector<int32_t>& clusters, int32_t clusterLimit)
{
    clusters.clear();
    if (count <= 0)
        return true;
    const int32_t limit = std::clamp(clusterLimit, 2, kFatReservedEntries);
    // More clusters than the volume holds cannot form one file.
    if (firstCluster < 2 || firstCluster >= limit || count > limit - 2)
        return false;
    // One flag per cluster number, so a chain that loops is caught at its first repeated cluster.
    std::vector<bool> passed(static_cast<std::size_t>(limit), false);
    clusters.push_back(firstCluster);
    passed[static_cast<std::size_t>(firstCluster)] = true;
    bool consecutive = true;
    ByteArray fat;
    int64_t fatBlockInHand = -1;
    // Each pass looks up the successor of the last cluster found. A list of `count` clusters thus
    // takes count - 1 lookups, and the final cluster's own entry is not examined.
    while (clusters.size() < static_cast<std::size_t>(count)) {
        const int32_t cluster = clusters.back();
        // Cluster 600 has its entry in the FAT block 600 / 256 = 2 after the first, at byte 2 * 88
        // = 176.
        const int64_t fatBlock = int64_t { firstFatBlock } + cluster / 256;
        if (fatBlock != fatBlockInHand) {
            if (readFatBlocks(path, fatBlock, 1, fat) != 2)
                return false;
            fatBlockInHand = fatBlock;
        }
        const int32_t next = GetTwoIntel(fat, 2 * (cluster % 256));
        if (next < 2 || next >= limit || passed[static_cast<std::size_t>(next)])
            return false;
        consecutive = consecutive && next == cluster + 1;
        clusters.push_back(next);
        passed[static_cast<std::size_t>(next)] = true;
    }
    return consecutive;
}

int32_t ReadKurzweilClusters(const std::u16string& path, const std::vector<int32_t>& clusters, int32_t count,
    int64_t cluster0Block, int32_t clusterBytes, ByteArray& image)
{
    const int64_t blocksPerCluster = clusterBytes / kFatBlockBytes;
    if (count < 0 || clusters.size() < static_cast<std::size_t>(count) || blocksPerCluster <= 0
        || int64_t { count } * clusterBytes > INT32_MAX)
        return 1;
    // Every run is read, and found whole on the medium, before room is made
    // for all of them: the count comes from the disk.
    struct Run {
        int32_t index;
        ByteArray bytes;
    };
    std::vector<Run> runs;
    // With clusters 5, 6, 9 of 2048 bytes, the first run has index 0 and 2 clusters, the second
    // index 2 and 1 cluster; they land at bytes 0 and 4096 of the result.
    for (int32_t d = 0; d < count;) {
        int32_t length = 1;
        while (d + length < count
            && clusters[static_cast<std::size_t>(d + length)] == clusters[static_cast<std::size_t>(d + length - 1)] + 1)
            ++length;
        // `cluster0Block` is a computed origin: clusterBlock(0) lies two clusters before the data
        // area, so adding the cluster number times the cluster size gives clusterBlock(c).
        const int64_t first = cluster0Block + int64_t { clusters[static_cast<std::size_t>(d)] } * blocksPerCluster;
        runs.push_back({ d, ByteArray() });
        if (readFatBlocks(path, first, length * blocksPerCluster, runs.back().bytes) != 2)
            return 1;
        d += length;
    }
    ByteArray result;
    result.Allocate(static_cast<uint64_t>(count) * static_cast<uint64_t>(clusterBytes));
    for (const Run& run : runs)
        result.CopyMem(static_cast<uint64_t>(run.index) * static_cast<uint64_t>(clusterBytes), run.bytes, 0,
            run.bytes.size());
    image = std::move(result);
    return 2;
}

void AddKurzweilHeader(ByteArray& image, const std::u16string& name)
{
    ByteArray header;
    header.Allocate(kKurzweilHeaderBytes);
    for (std::size_t i = 0; i < name.size() && i < 8; ++i)
        header[i] = static_cast<unsigned char>(name[i] & 0xFF);
    header.Append(image);
    image = std::move(header);
}

void StripKurzweilHeader(ByteArray& image)
{
    if (image.size() <= static_cast<uint64_t>(kKurzweilHeaderBytes))
        image.Clear();
    else
        image.RemoveRange(0, kKurzweilHeaderBytes);
}

int32_t ReadKurzweil(const std::u16string& path, ByteArray& image, const std::u16string& wantedPath,
    int32_t directoryBlock)
{
    WriteLog(u"Entering ReadKurzweil");
    WriteLog(u"  DirLoc: " + IntToStr(directoryBlock));
    FatVolume volume;
    if (ReadFatVolume(path, 0, volume) != 2)
        return 1;
    const int32_t searched = directoryBlock >= 4 ? directoryBlock : volume.rootDirectory;
    ByteArray directory;
    if (readFatBlocks(path, searched, volume.blocksPerCluster, directory) != 2)
        return 1;

    const std::u16string fileName = GetFileNamePart(wantedPath);
    const std::u16string wanted = LCaseStr(fileName);
    int64_t entry = -1;
    for (int64_t at = 0; at + kFatEntryBytes <= static_cast<int64_t>(directory.size()); at += kFatEntryBytes) {
        if (LCaseStr(GetKurzweilEntryName(directory, at)) == wanted) {
            entry = at;
            break;
        }
    }
    const int32_t size = entry >= 0 ? GetFourIntel(directory, entry + 28) : 0;
    // A name that was not found and a size of 0 or less both end here, so the steps below can rely
    // on a valid entry and a positive size.
    if (size <= 0) {
        AssertFailed(kKurzweilDiskSource, "ReadKurzweil", __LINE__);
        return 1;
    }

    const int32_t firstCluster = GetTwoIntel(directory, entry + 26);
    const int64_t clusterBytes = int64_t { volume.blocksPerCluster } * kFatBlockBytes;
    // Rounds up: 5000 bytes in clusters of 2048 need 3 clusters. The sum is 64-bit, so sizes near
    // the 32-bit limit do not overflow.
    const auto count = static_cast<int32_t>((size + clusterBytes - 1) / clusterBytes);
    std::vector<int32_t> clusters;
    const bool consecutive = GetKurzweilClusterChain(path, firstCluster, count, volume.firstFatBlock, clusters,
        volume.clusterLimit());
    if (clusters.size() != static_cast<std::size_t>(count)) {
        WriteLog(u"Kurzweil file chain is broken");
        return 1;
    }

    ByteArray data;
    int32_t status = 2;
    // For the same 5000 bytes this branch reads 10 blocks (5120 bytes), the other one 3 whole
    // clusters (6144 bytes).
    if (consecutive) {
        WriteLog(u"Reading Kurzweil contig");
        status = readFatBlocks(path, volume.clusterBlock(firstCluster), (size + kFatBlockBytes - 1) / kFatBlockBytes,
            data);
    } else {
        WriteLog(u"Reading Kurzweil non-contig");
        status = ReadKurzweilClusters(path, clusters, count, volume.clusterBlock(0),
            static_cast<int32_t>(clusterBytes), data);
    }
    if (status != 2)
        return status;
    AddKurzweilHeader(data, UCaseStr(StripExtension(fileName)));
    // Must follow AddKurzweilHeader, or it would overwrite file data instead of the header. It
    // replaces the name bytes just written; byte 31, the size's highest byte, is not copied and
    // stays zero.
    data.CopyMem(0, directory, static_cast<uint64_t>(entry), 31);
    image = std::move(data);
    return 2;
}

} // namespace morvex
