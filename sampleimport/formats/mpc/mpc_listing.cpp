/*
 * Answers one listing request with the entries found below it, chosen by the request's type code
 * and by whether its path is virtual. run() picks one of four methods, which fill list_, and then
 * moves the list out, so an MpcListing serves for a single run. The disk methods first get the
 * root directory block and cluster size from volume(), then read whole blocks and parse them. What
 * listDirectory() stores in an entry's part, offset and size is what listProgramOnDisk() needs
 * when that entry comes back as a request, so these two must change together.
 */
#include "sampleimport/formats/mpc/mpc_listing.h"

#include "sampleimport/formats/kurzweil/kurzweil_disk.h"
#include "sampleimport/formats/mpc/mpc_program.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_edit.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace morvex {
namespace {

constexpr int32_t kMpcListingDisk = 8;
constexpr int32_t kMpcListingPartition = 326;
constexpr int32_t kMpcListingProgram = 239;
constexpr int32_t kMpcListingSound = 240;
constexpr int32_t kMpcListingWav = 198;
// Caps a single read at 65536 blocks of 512 bytes, 32 MiB, however large a size the disk claims.
constexpr int64_t kMpcListingMostBlocks = 65536;


// Reading outside the data gives 0, which the callers treat as an empty slot or unused directory
// entry. A short or failed read thus leads to fewer entries and not to a read past the buffer.
uint32_t mpcListingByte(const ByteArray& bytes, int64_t at)
{
    return at >= 0 && at < static_cast<int64_t>(bytes.size()) ? bytes.data()[at] : 0u;
}

// Goes through uint32_t so that values from 0x80000000 up stay positive in the 64-bit result. They
// are limited later, when stored in a 32-bit field. A value that is not wholly inside the data
// reads as 0.
int64_t mpcListingFour(const ByteArray& bytes, int64_t at)
{
    return at >= 0 && at + 4 <= static_cast<int64_t>(bytes.size()) ? static_cast<uint32_t>(GetFourIntel(bytes, at)) : 0;
}

// Changes the letters a to z and leaves all other characters alone.
std::u16string mpcListingUpper(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

// Removes spaces at the end only, so a name made of nothing but spaces becomes empty.
std::u16string mpcListingTrim(std::u16string text)
{
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
    return text;
}

// Keeps a reference to the call, so it must not outlive it. ListMpc uses it as a temporary within
// one expression.
class MpcListing {
public:
    // Data is read from device_ while entries are named after path_. The two are the same when the
    // call names no device.
    explicit MpcListing(const ListingCall& call)
        : call_(call), path_(WCharToStr(call.request.path)), device_(call.device.empty() ? path_ : call.device)
    {
    }

    SamplerObjectList run()
    {
        const CSamplerObject& r = call_.request;
        // An ordinary file path can only be a program file here. With any other type code, apart
        // from the disk and partition codes, the list stays empty.
        if (!IsVirtualPath(path_) && r.typeCode != kMpcListingDisk && r.typeCode != kMpcListingPartition) {
            if (r.typeCode == kMpcListingProgram)
                listProgramFile();
            // list_ is a member, so a plain return would copy it. The move leaves this object
            // without its list.
            return std::move(list_);
        }
        switch (r.typeCode) {
        case kMpcListingDisk: listPartitions(); break;
        case kMpcListingProgram: listProgramOnDisk(); break;
        // Reached by partitions, by disks without partitions, and by any other type code on a
        // virtual path.
        default: listDirectory(); break;
        }
        return std::move(list_);
    }

private:
    // Gives back an empty array for a negative or too large block number or a count of 0, so
    // callers go by the size of the result.
    ByteArray blocks(int64_t first, int64_t count) const
    {
        ByteArray bytes;
        if (first >= 0 && first <= INT32_MAX && count > 0)
            ReadDeviceData(device_, static_cast<int32_t>(first), SaturateToInt32(std::min(count, kMpcListingMostBlocks)), bytes);
        return bytes;
    }
    // The root directory block and the blocks per cluster of the volume
    // whose boot block is found from `start`; false when there is none.
    bool volume(int32_t start, int32_t& root, int32_t& perCluster) const
    {
        // `root` serves both ways: it goes in as the block to search from and comes back as the
        // root directory block.
        root = start;
        int32_t firstFat = 0;
        return GetFATVolumeParams(device_, root, perCluster, firstFat) == 2;
    }
    SamplerObjectPtr child(const std::u16string& name) const
    {
        SamplerObjectPtr entry = NewListingEntry(name, AddPathSeparator(path_) + name);
        entry->reference = DupWStr(name);
        return entry;
    }
    // For files beside the program file: the name is joined to the program's folder and not, as in
    // child(), to the path itself.
    SamplerObjectPtr sibling(const std::u16string& name) const
    {
        SamplerObjectPtr entry = NewListingEntry(name, GetFolderPart(path_) + name);
        entry->reference = DupWStr(name);
        return entry;
    }
    // True means that the caller should stop listing and return.
    bool append(SamplerObjectPtr entry) { return AppendListingEntry(list_, std::move(entry), call_.stopAfterFirst); }
    // FAT numbers its data clusters from 2, and the data begins right after the root directory.
    // With the root at block 100 and 4 blocks per cluster, cluster 5 starts at (5 - 2) * 4 + 100 =
    // 112 plus the directory's blocks. The 64-bit type keeps the product from overflowing.
    static int64_t fileBlock(const ByteArray& directory, int64_t e, int32_t root, int32_t perCluster)
    {
        return (int64_t { GetTwoIntel(directory, e + 26) } - 2) * perCluster + root + kFatRootDirectoryBlocks;
    }

    void listPartitions()
    {
        int32_t root = 0;
        int32_t perCluster = 0;
        // The result is not tested, as the partitions come from the table in block 0 whether or
        // not a volume is found at this place.
        volume(call_.request.offset, root, perCluster);
        const ByteArray table = blocks(0, 1);
        // Entry k is at byte 64 + 4 * k, but the condition asks for the one after it, because that
        // is read below to see whether the table ends. In a 512-byte block this allows k up to
        // 110.
        for (int64_t k = 0; 68 + 4 * k + 4 <= static_cast<int64_t>(table.size()); ++k) {
            const std::u16string name = u"Partition " + std::u16string(1, static_cast<char16_t>(u'A' + k));
            SamplerObjectPtr entry = child(name);
            entry->typeCode = kMpcListingPartition;
            entry->volume = root;
            entry->offset = SaturateToInt32(mpcListingFour(table, 64 + 4 * k));
            list_.push_back(std::move(entry));
            if (mpcListingFour(table, 68 + 4 * k) == 0)
                break;
        }
    }

    void listDirectory()
    {
        const CSamplerObject& r = call_.request;
        int32_t root = 0;
        int32_t perCluster = 0;
        if (!volume(r.offset, root, perCluster))
            return;
        const ByteArray directory = blocks(root, kFatRootDirectoryBlocks);
        // This value becomes the program's part: the start block for a partition, the root
        // directory block otherwise. listProgramOnDisk() tells the two cases apart by it.
        const int32_t parent = r.typeCode == kMpcListingPartition ? r.offset : root;
        // Two passes over the same directory put all programs before the first sound while keeping
        // directory order within each group.
        for (const char16_t* wanted : { u".pgm", u".snd" }) {
            const bool program = wanted[1] == u'p';
            for (int64_t e = 0; e + kFatEntryBytes <= static_cast<int64_t>(directory.size()); e += kFatEntryBytes) {
                // An entry whose first byte is 0 or a control character has no usable name. The
                // scan goes on behind it, so entries further down are still found.
                if (mpcListingByte(directory, e) <= 31)
                    continue;
                const std::u16string name = GetMPCEntryName(directory, e);
                if (GetExtension(name, true) != wanted)
                    continue;
                SamplerObjectPtr entry = child(name);
                entry->typeCode = program ? kMpcListingProgram : kMpcListingSound;
                entry->part = parent;
                entry->offset = SaturateToInt32(fileBlock(directory, e, root, perCluster));
                // Bytes 28 to 31 of a FAT entry hold the file's size. It is needed again when the
                // program is listed, to know how many blocks to read.
                entry->size = SaturateToInt32(mpcListingFour(directory, e + 28));
                entry->hasContent = 0;
                entry->isContainer = program ? 1 : 0;
                if (append(std::move(entry)))
                    return;
            }
        }
    }

    void listProgramOnDisk()
    {
        const CSamplerObject& r = call_.request;
        // The program's directory is the root of its volume: the volume at
        // the start of the disk when its part is that volume's root, else
        // the partition whose start its part is.
        int32_t root = 0;
        int32_t perCluster = 0;
        // If the first volume does not match, the second call overwrites both root and perCluster,
        // so the directory and the block numbers below belong to the same volume.
        if (!volume(0, root, perCluster) || root != r.part)
            if (!volume(r.part, root, perCluster))
                return;
        // A started block counts as a whole one: 2700 bytes need 6 blocks. A negative size is
        // taken as 0, which reads nothing and so lists no sounds.
        const ByteArray program = blocks(r.offset, DivRoundAway(std::max(r.size, 0), 512));
        const ByteArray directory = blocks(root, kFatRootDirectoryBlocks);
        const int32_t slots = mpcListingByte(program, 1) < 3 ? 128 : 16;
        std::vector<std::u16string> seen;
        for (int32_t k = 0; k < slots; ++k) {
            // A slot is 17 bytes, 16 of them the name, and the first is at byte 4, so slot 2 is at
            // byte 38.
            const int64_t at = 4 + 17 * int64_t { k };
            if (mpcListingByte(program, at) == 0)
                continue;
            // Upper case and without spaces at the end, the form in which it is compared with the
            // directory names below and remembered in `seen`.
            const std::u16string sound = mpcListingTrim(mpcListingUpper(GetStringFromByteArray(program, at, 16, 1, false, true)));
            // A blank slot names no sound, and a sound is listed once.
            if (sound.empty() || std::find(seen.begin(), seen.end(), sound) != seen.end())
                continue;
            seen.push_back(sound);
            int64_t found = 0;
            for (int64_t e = 0; e + kFatEntryBytes <= static_cast<int64_t>(directory.size()); e += kFatEntryBytes) {
                if (mpcListingByte(directory, e) <= 31)
                    continue;
                // A name of up to 16 characters is split in the directory entry: eight at its
                // start and eight from byte 12, with the extension in between. The first entry
                // that matches is taken.
                const std::u16string name = mpcListingTrim(GetStringFromByteArray(directory, e, 8, 1, false, true)
                    + GetStringFromByteArray(directory, e + 12, 8, 1, false, true));
                if (name == sound) {
                    found = fileBlock(directory, e, root, perCluster);
                    break;
                }
            }
            SamplerObjectPtr entry = child(sound + u".snd");
            entry->typeCode = kMpcListingSound;
            // The number of the slot, unlike the part listDirectory() gives to its sounds.
            entry->part = k;
            entry->offset = SaturateToInt32(found);
            entry->hasContent = 0;
            entry->isContainer = 0;
            if (append(std::move(entry)))
                return;
        }
    }

    // Whether a sample file named in the program may be listed: a name that
    // leaves the program's folder only when its file exists.
    bool listable(const std::u16string& name, const std::u16string& file) const
    {
        // The disk is asked only for names that leave the folder. A missing file inside the folder
        // is still listed.
        return !ReferenceLeavesFolder(name) || FileExists(file);
    }

    void listProgramFile()
    {
        ByteArray program;
        if (!LoadFile(device_, program))
            return;
        const std::u16string folder = GetFolderPart(path_);
        std::vector<std::u16string> seen;
        // Asking also records the name, so a name counts as met from the first question on, even
        // if it is then refused.
        const auto met = [&](const std::u16string& name) {
            if (std::find(seen.begin(), seen.end(), name) != seen.end())
                return true;
            seen.push_back(name);
            return false;
        };
        const int64_t length = static_cast<int64_t>(program.size());
        if (mpcListingByte(program, 0) == 4 && mpcListingByte(program, 1) == 42) {
            for (int64_t pad = 0; pad < 64; ++pad)
                for (int64_t layer = 0; layer < 4; ++layer) {
                    // Each pad takes 164 bytes behind a 24-byte header, and its four layers 24
                    // bytes each: pad 1, layer 2 is at 24 + 164 + 48 = 236. The positions only
                    // rise, so the first one past the end finishes the whole listing.
                    const int64_t at = 24 + 164 * pad + 24 * layer;
                    if (at >= length)
                        return;
                    const std::u16string name = GetStringFromByteArray(program, at, 16, 1, false, true);
                    // The empty test comes first, which keeps blank layers out of the list of
                    // names met.
                    if (name.empty() || met(name))
                        continue;
                    const std::u16string file = folder + name + u".wav";
                    if (!listable(name, file))
                        continue;
                    SamplerObjectPtr entry = sibling(name + u".wav");
                    entry->typeCode = kMpcListingWav;
                    entry->size = SaturateToInt32(FileLen(file));
                    entry->hasContent = 0;
                    entry->isContainer = 0;
                    if (append(std::move(entry)))
                        return;
                }
            return;
        }
        if (mpcListingByte(program, 0) != 7)
            return;
        // Programs of version 0 and 1 have a fixed 128 slots, later ones store their count at byte
        // 2. A negative count ends the loop before it starts, and one that is too large is stopped
        // by the file's length.
        const int32_t slots = mpcListingByte(program, 1) < 2 ? 128 : GetTwoIntelSigned(program, 2);
        std::u16string extension;
        for (int64_t k = 0; k < slots && 4 + 17 * k < length; ++k) {
            const int64_t at = 4 + 17 * k;
            if (mpcListingByte(program, at) <= 31)
                continue;
            const std::u16string name = GetStringFromByteArray(program, at, 16);
            if (met(name))
                continue;
            // A ".wav" file is preferred when both kinds lie beside the program.
            if (FileExists(folder + name + u".wav"))
                extension = u".wav";
            else if (FileExists(folder + name + u".snd"))
                extension = u".snd";
            const std::u16string file = folder + name + extension;
            if (!listable(name, file))
                continue;
            SamplerObjectPtr entry = sibling(name + extension);
            entry->typeCode = GetTypeFromExtension(extension);
            // An entry whose file is missing is listed with size 0.
            entry->size = FileExists(file) ? SaturateToInt32(FileLen(file)) : 0;
            entry->hasContent = 0;
            entry->isContainer = 0;
            if (append(std::move(entry)))
                return;
        }
    }

    const ListingCall& call_;
    // Must stay declared before device_, since members are initialised in this order and device_
    // may be copied from it.
    std::u16string path_;
    std::u16string device_;
    SamplerObjectList list_;
};

} // namespace

SamplerObjectList ListMpc(const ListingCall& call) { return MpcListing(call).run(); }

} // namespace morvex
