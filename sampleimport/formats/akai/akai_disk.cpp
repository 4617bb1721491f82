/*
 * Copies programs and samples of one Akai volume from a disk or disk image into a volume image.
 * ReadAkaiAll locates the partition through the master table, loads its FAT and the volume
 * directory, then walks the entries, choosing objects and giving each a slot and a new block
 * number. ReadAkaiObject fetches each chosen object, letting GetFileChain decide between one
 * device read and one per run of blocks. The status 2 means success throughout, and another value
 * ends the work. The objects are held apart and joined behind the directory area only after the
 * walk has succeeded, so slot order and data order must stay the same.
 */
#include "sampleimport/formats/akai/akai_disk.h"

#include "sampleimport/formats/akai/akai_directory.h"
#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/source_listing.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>

namespace morvex {
namespace {

// The largest object the sampler stores (the walk's size bound).
constexpr int32_t kLargestObject = 31'999'999;
constexpr int32_t kSmallestObject = 141;
constexpr int32_t kFatSectors = 30;
// The FAT starts at byte 1,802 of the partition, which is 3 sectors (1,536 bytes) plus 266. The 30
// sectors read, less these 266 bytes, leave 15,094 bytes, the value of kAkaiFatBytes.
constexpr int32_t kFatSkip = 266;
// 24 sectors are 12,288 bytes, or 512 entries, enough for either kind of volume.
constexpr int32_t kDirectorySectors = 24;
constexpr int32_t kPartitionSizes = 258;

std::u16string text(int64_t value)
{
    return IntToStr(static_cast<int32_t>(value));
}

// `count` sectors from `first`, which must all come: an image that ends
// before them gives 1, as does a sector number beyond what a read takes.
int32_t readSectors(const std::u16string& path, int64_t first, int64_t count, ByteArray& bytes)
{
    // The upper limit on `count` also keeps the byte count, `count` x 512, within 32 bits. The
    // array is emptied so that a caller does not find the data of an earlier read in it.
    if (first < 0 || first > INT32_MAX || count < 0 || count > INT32_MAX / kAkaiSectorBytes) {
        bytes.Clear();
        return 1;
    }
    const int32_t status
        = ReadDeviceData(path, static_cast<int32_t>(first), static_cast<int32_t>(count), bytes);
    if (status != 2)
        return status;
    // A read may report success and still be short. For one block of 16 sectors, fewer than 8,192
    // bytes turn the 2 into a 1; the bytes that did come stay in the array.
    return bytes.size() < static_cast<uint64_t>(count * kAkaiSectorBytes) ? 1 : 2;
}

bool isProgram(uint8_t type)
{
    return type == kAkaiS1000Program || type == kAkaiS3000Program;
}
bool isSample(uint8_t type)
{
    return type == kAkaiS1000Sample || type == kAkaiS3000Sample;
}
bool isObject(uint8_t type)
{
    return isProgram(type) || isSample(type);
}

int32_t fatEntry(const ByteArray& fat, int64_t block)
{
    // The value must stay unsigned, since the end mark 0xC000 is compared as 49,152.
    return GetIntelBytes(fat, 2 * block, 2);
}
bool outsideFat(const ByteArray& fat, int64_t block)
{
    // The first limit admits blocks 0 to 7,546; the second covers an array shorter than the full
    // FAT. The end mark is itself outside this range, so a chain walk has to test for it before
    // following an entry.
    return block < 0 || 2 * block >= kAkaiFatBytes || 2 * block + 2 > static_cast<int64_t>(fat.size());
}

// The partition index named in the request path: the character ten places
// after the first "partition" (any case), "A" being 0.
int32_t partitionIndex(const std::u16string& requestPath)
{
    const std::size_t at = LCaseStr(requestPath).find(u"partition");
    if (at == std::u16string::npos || at + 10 >= requestPath.size())
        return 0;
    // In "Partition B" the word takes places 0 to 8 and the space place 9, so place 10 holds "B",
    // which gives 1. A character below "A", such as a digit, gives 0.
    char16_t letter = requestPath[at + 10];
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<char16_t>(letter - 32);
    return letter > u'A' ? letter - u'A' : 0;
}

// The samples a selected program uses, as the source listing names them.
std::vector<std::u16string> programSamples(const std::u16string& sourcePath, const std::u16string& name,
    uint8_t type, int64_t partitionStart, int32_t directoryLocation, int32_t firstBlock,
    const CImportOptions* options)
{
    // The request describes the program by its place on the medium, with `offset` in sectors:
    // first block 5 becomes 80. SubDirs then lists what lies under the program, and those names
    // decide which samples ReadAkaiAll keeps.
    SamplerObjectPtr request = NewListingEntry(name, sourcePath);
    request->typeCode = AkaiTypeToFileType(type, kAkaiFamily);
    request->part = static_cast<int32_t>(partitionStart);
    request->volume = directoryLocation;
    request->offset = firstBlock * kAkaiSectorsPerBlock;
    std::vector<std::u16string> names;
    // A null name becomes an empty string, because a std::u16string must not be constructed from a
    // null pointer.
    for (const SamplerObjectPtr& item : SubDirs(*request, nullptr, nullptr, options))
        names.push_back(item->name ? std::u16string(item->name) : std::u16string());
    return names;
}

// The directory offset of the first entry named `name` that is a sample
// (mode 201) or a program (any other mode); -1 when there is none.
int64_t findSelected(const ByteArray& directory, const std::u16string& name, int32_t mode)
{
    for (int64_t at = 0; at + kAkaiEntryBytes <= static_cast<int64_t>(directory.size());
         at += kAkaiEntryBytes) {
        const uint8_t type = directory[static_cast<uint64_t>(at + 16)];
        const bool wanted = mode == kAkaiSampleMode ? isSample(type) : isProgram(type);
        // Type and name must both match, so a sample that shares its name with a program does not
        // hide it.
        if (wanted && GetAkaiName(directory, at) == name)
            return at;
    }
    return -1;
}

} // namespace

int64_t AkaiPartitionStart(const ByteArray& table, int32_t index, int64_t& bound)
{
    auto sizeOf = [&](int64_t k) -> int64_t {
        return static_cast<int16_t>(GetIntelBytes(table, kPartitionSizes + 2 * k, 2));
    };
    // The table's sector holds at most 127 sizes; later partitions read 0.
    const int64_t last = std::min<int64_t>(index, (kAkaiSectorBytes - kPartitionSizes) / 2);
    int64_t blocks = 0;
    // Only the sizes of the partitions before `index` are added, each rounded down to a multiple
    // of 128. If partition A has the size 7,690, it counts as 7,680, and partition B starts at
    // sector 7,680 x 16 = 122,880.
    for (int64_t k = 0; k < last; ++k)
        blocks += sizeOf(k) & ~int64_t { 0x7F };
    // A bound of 0, as for an index beyond the table, makes ReadAkaiAll pass over every entry,
    // since it takes first blocks from 1 up to the bound.
    bound = index == last ? sizeOf(index) * kAkaiSectorsPerBlock : 0;
    return blocks * kAkaiSectorsPerBlock;
}

bool GetFileChain(const ByteArray& fat, std::vector<int32_t>& chain, int32_t firstBlock)
{
    if (chain.empty())
        return true;
    std::fill(chain.begin(), chain.end(), -1);
    chain[0] = firstBlock;
    if (outsideFat(fat, firstBlock)) {
        WriteLog(u"Error in FATChain, chain exceeding size of FAT");
        return true;
    }
    // A chain of one block counts as consecutive even when the caller expected more blocks;
    // ReadAkaiObject then reads the full size onward from this block.
    if (fatEntry(fat, firstBlock) == kAkaiLastBlock)
        return true;
    bool consecutive = true;
    for (std::size_t i = 1;; ++i) {
        // The chain's length limits the walk, so a FAT whose entries form a loop still ends here.
        if (i >= chain.size()) {
            WriteLog(u"Error in FATChain, did not find EOF");
            return true;
        }
        // The previous block was found to lie inside the FAT before this step, so its entry can be
        // read. For a FAT that leads 5 to 6 to 9 and then to the end mark, the chain becomes 5, 6,
        // 9 and the result is false, because 9 does not follow 6.
        chain[i] = fatEntry(fat, chain[i - 1]);
        if (chain[i] != chain[i - 1] + 1)
            consecutive = false;
        // This test has to come before the one for the end mark, which reads the entry of the new
        // block.
        if (outsideFat(fat, chain[i])) {
            WriteLog(u"Error in FATChain, chain exceeding size of FAT");
            return true;
        }
        if (fatEntry(fat, chain[i]) == kAkaiLastBlock)
            return consecutive;
    }
}

int32_t ReadAkaiBlockRuns(const std::u16string& devicePath, int64_t partitionStart,
    const std::vector<int32_t>& chain, ByteArray& out)
{
    out.Clear();
    ByteArray result;
    // The blocks are gathered in a local array and moved to `out` only at the end, so a failed
    // read in the middle leaves `out` empty.
    result.Allocate(chain.size() * kAkaiBlockBytes);
    ByteArray run;
    for (std::size_t i = 0; i < chain.size();) {
        std::size_t length = 1;
        // Elements of -1 are passed over as a group without a read, which leaves their part of the
        // result zero.
        if (chain[i] < 0) {
            while (i + length < chain.size() && chain[i + length] < 0)
                ++length;
        } else {
            // For the chain 5, 6, 9 the first run has length 2 and reads 32 sectors from partition
            // sector 80; the second reads 16 sectors from sector 144.
            while (i + length < chain.size() && chain[i + length] == chain[i + length - 1] + 1)
                ++length;
            const int64_t first = partitionStart + int64_t { chain[i] } * kAkaiSectorsPerBlock;
            const int32_t status
                = readSectors(devicePath, first, static_cast<int64_t>(length) * kAkaiSectorsPerBlock, run);
            if (status != 2)
                return status;
            // The place in the result follows from the index in the chain, not from the block
            // number: block 9 in the chain 5, 6, 9 goes to byte 2 x 8,192 = 16,384.
            result.CopyMem(i * kAkaiBlockBytes, run, 0, run.size());
        }
        i += length;
    }
    out = std::move(result);
    return 2;
}

int32_t ReadAkaiObject(const std::u16string& devicePath, const ByteArray& fat, int64_t partitionStart,
    int32_t firstBlock, int32_t size, ByteArray& out)
{
    out.Clear();
    if (size <= 0)
        return 2;
    // This limit comes before the rounding sums below, which therefore cannot overflow, and before
    // the chain is allocated.
    if (size > kLargestObject)
        return 1;
    // The block count is rounded up: 20,000 bytes need (20,000 + 8,191) / 8,192 = 3 blocks.
    std::vector<int32_t> chain(static_cast<std::size_t>((size + kAkaiBlockBytes - 1) / kAkaiBlockBytes));
    int32_t status = 2;
    if (GetFileChain(fat, chain, firstBlock)) {
        WriteLog(u"Reading Akai contigious...");
        const int64_t first = partitionStart + int64_t { firstBlock } * kAkaiSectorsPerBlock;
        // Only the sectors that hold the object are read, not its whole last block: 20,000 bytes
        // take 40 sectors, or 20,480 bytes, which the padding below extends to 24,576. An image
        // that ends within the unused rest of the last block can thus still be read.
        status = readSectors(devicePath, first, (size + kAkaiSectorBytes - 1) / kAkaiSectorBytes, out);
    } else {
        WriteLog(u"Reading Akai non-contigious...");
        status = ReadAkaiBlockRuns(devicePath, partitionStart, chain, out);
    }
    // A short read leaves its partial data in `out`, so it is cleared here.
    if (status != 2) {
        out.Clear();
        return status;
    }
    out.PadToMultiple(kAkaiBlockBytes);
    return 2;
}

int32_t ReadAkaiAll(const std::u16string& sourcePath, ByteArray& image, const std::u16string& requestPath,
    int32_t directoryLocation, int32_t mode, SamplerObjectList& results, AkaiReadProgress* progress,
    const CImportOptions* options)
{
    image.Allocate(kAkaiImageDirectoryBytes);
    // The objects read, joined behind the directory area once the walk is
    // done (one copy each, however many there are).
    std::vector<ByteArray> objects;
    int64_t dataLength = 0;

    ByteArray table;
    int32_t status = readSectors(sourcePath, kAkaiMasterTableSector, 1, table);
    WriteLog(u"Read Master Partition Table");
    if (status != 2)
        return status;

    int64_t bound = 0;
    const int64_t partitionStart = AkaiPartitionStart(table, partitionIndex(requestPath), bound);
    WriteLog(u"Partition at block " + text(partitionStart));
    WriteLog(u"DirLoc at block " + IntToStr(directoryLocation));

    ByteArray fat;
    status = readSectors(sourcePath, partitionStart + 3, kFatSectors, fat);
    if (status != 2)
        return status;
    // From here on, entry n of the array belongs to block n of the partition, as GetFileChain
    // expects.
    fat.RemoveRange(0, kFatSkip);

    ByteArray directory;
    // The volume's kind is not known yet, so the larger directory size is read; the walk cuts it
    // after the first object.
    status = readSectors(sourcePath, partitionStart + directoryLocation, kDirectorySectors, directory);
    if (status != 2)
        return status;

    // Counts every program and sample entry by type alone, including those the walk may pass over.
    // It serves only as the divisor for the progress, which may therefore end below 50.
    int32_t total = 0;
    for (int64_t at = 0; at + kAkaiEntryBytes <= static_cast<int64_t>(directory.size());
         at += kAkaiEntryBytes)
        total += isObject(directory[static_cast<uint64_t>(at + 16)]) ? 1 : 0;

    std::vector<std::u16string> components;
    SplitPath(requestPath, components);
    const bool selected = components.size() == 4;
    const std::u16string selectedName = selected ? components[3] : std::u16string();
    std::vector<std::u16string> wanted;
    // The names are needed only for a program. If no program of that name exists, `wanted` stays
    // empty, no entry is kept and the result is an image with just its directory area.
    if (selected && mode != kAkaiSampleMode) {
        const int64_t at = findSelected(directory, selectedName, mode);
        if (at >= 0)
            wanted = programSamples(sourcePath, selectedName, directory[static_cast<uint64_t>(at + 16)],
                partitionStart, directoryLocation, GetIntelBytes(directory, at + 20, 2), options);
    }
    const std::u16string separator = GetPathSeparator(requestPath);
    const std::u16string itemFolder = selected ? GetFolderPart(requestPath) : requestPath + separator;

    int32_t count = 0;
    int64_t slot = 0;
    bool firstSignatureKnown = false;
    int32_t firstSignature = 0;
    bool directoryCut = false;
    // The directory's size is tested anew on each pass because the walk itself shortens the array.
    for (int64_t at = 0; at + kAkaiEntryBytes <= static_cast<int64_t>(directory.size()) && status == 2;
         at += kAkaiEntryBytes) {
        const std::u16string name = GetAkaiName(directory, at);
        const uint8_t type = directory[static_cast<uint64_t>(at + 16)];
        const int32_t size = AkaiSize3(directory, at + 17);
        const int32_t firstBlock = GetIntelBytes(directory, at + 20, 2);
        if (!isObject(type) || size < kSmallestObject || size > kLargestObject || firstBlock < 1
            || firstBlock > bound)
            continue;
        if (selected) {
            // A program is kept by its own name, and not at all in sample mode. A sample is kept
            // by its own name in sample mode, otherwise when the selected program uses it.
            const bool keep = isProgram(type) ? mode != kAkaiSampleMode && name == selectedName
                : mode == kAkaiSampleMode     ? name == selectedName
                                              : std::find(wanted.begin(), wanted.end(), name) != wanted.end();
            if (!keep)
                continue;
        }

        ++count;
        WriteLog(u"Writing Object Num: " + IntToStr(count));
        WriteLog(u"AkaiObjName: " + name);
        WriteLog(u"AkaiFileType: " + IntToStr(type));
        WriteLog(u"AkaiObjLoc: " + IntToStr(firstBlock));
        WriteLog(u"AkaiObjSize: " + IntToStr(size));

        const int32_t signature = static_cast<int16_t>(GetIntelBytes(directory, at + 22, 2));
        WriteLog(u"Sig is " + IntToStr(signature));
        // The first entry taken sets the signature that later ones are compared with, so it is
        // never subject to the header check itself.
        if (!firstSignatureKnown) {
            firstSignatureKnown = true;
            firstSignature = signature;
        }

        // The entry is copied as it stands, then its first block is changed from a place in the
        // partition to one in the image. The first object gets 16,384 / 8,192 = 2; after an object
        // of 24,576 bytes the next gets 5. The division is exact because ReadAkaiObject pads each
        // object to whole blocks.
        image.CopyMem(static_cast<uint64_t>(slot), directory, static_cast<uint64_t>(at), kAkaiEntryBytes);
        SetTwoIntel(image, slot + 20,
            static_cast<int32_t>(
                (dataLength + kAkaiImageDirectoryBytes) / kAkaiBlockBytes));
        WriteLog(u"Reading Akai Object: " + text(slot));

        const int64_t objectSector = partitionStart + int64_t { firstBlock } * kAkaiSectorsPerBlock;
        if (signature != firstSignature) {
            // An entry of another system version may be left over from an
            // object since overwritten: its own header must bear its name.
            ByteArray head;
            readSectors(sourcePath, objectSector, 1, head);
            if (GetAkaiName(head, 3) != name) {
                // Type 0 marks the slot as empty. `slot` is not advanced, so the next entry taken
                // overwrites this one; if none follows, the zero type keeps it from counting as an
                // object.
                image[static_cast<uint64_t>(slot + 16)] = 0;
                --count;
                continue;
            }
        }

        ByteArray object;
        status = ReadAkaiObject(sourcePath, fat, partitionStart, firstBlock, size, object);
        if (status != 2) {
            image[static_cast<uint64_t>(slot + 16)] = 0;
            break;
        }
        // With 40 objects in the directory, the tenth reports 10 x 50 / 40 = 12.
        if (progress && total > 0)
            progress->setPercent(static_cast<int32_t>(int64_t { count } * 50 / total));
        WriteLog(u"Writing: " + name + u", Object Num " + IntToStr(count));
        WriteLog(u"Finished reading " + QuoteStr(GetAkaiName(image, slot)));
        WriteLog(u"");
        // The slot moves on only after a successful read, so the entries in the image have no
        // gaps. At most 512 entries of 24 bytes, 12,288 bytes in all, are written, which fits the
        // directory area.
        slot += kAkaiEntryBytes;
        // The size has to be added before the next line moves the object's bytes away.
        dataLength += static_cast<int64_t>(object.size());
        objects.push_back(std::move(object));

        // The record keeps the object's place on the source medium, not its new block in the
        // image.
        if (mode != kAkaiSampleMode && isSample(type)) {
            SamplerObjectPtr item = NewListingEntry(name, itemFolder + name);
            item->typeCode = AkaiTypeToFileType(type, kAkaiFamily);
            item->part = static_cast<int32_t>(partitionStart);
            item->volume = directoryLocation;
            item->offset = firstBlock * kAkaiSectorsPerBlock;
            results.push_back(std::move(item));
        }
        if (!directoryCut) {
            // The first object tells the volume's kind: an S1000 volume's
            // directory holds 125 entries, whatever lies after them.
            directoryCut = true;
            const bool s1000 = type == kAkaiS1000Program || type == kAkaiS1000Sample;
            // 3,000 bytes end the walk after entry 125. Taking the smaller of the two sizes means
            // the array can only shrink, and the current entry's fields were copied out before the
            // cut.
            directory.ResizePreserve(std::min<uint64_t>(directory.size(), s1000 ? 3000 : 12288));
        }
        if (mode == kAkaiSampleMode)
            break;
    }

    if (status == 2) {
        // The image still has just its 16,384 directory bytes, so `at` starts at block 2, where
        // the first slot points. Appending in the order of reading puts each object at the block
        // its slot names.
        uint64_t at = image.size();
        image.ResizePreserve(at + static_cast<uint64_t>(dataLength));
        for (const ByteArray& object : objects) {
            image.CopyMem(at, object, 0, object.size());
            at += object.size();
        }
    }
    return status;
}

} // namespace morvex
