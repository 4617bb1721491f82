/*
 * Gathers a drum program and the samples it names into one bundle, by one of two routes chosen
 * from the program path. A plain file is loaded, upgraded and matched with files in its own
 * folder; on a disk, the directory is listed once and then searched for the program and for each
 * sample name. On both routes the program entry goes in first and the samples follow in slot
 * order, and a sample that cannot be read is passed over.
 */
#include "sampleimport/formats/mpc/mpc_reader.h"

#include "sampleimport/formats/kurzweil/kurzweil_disk.h"
#include "sampleimport/formats/mpc/mpc_program.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/text_helpers.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace morvex {
namespace {

constexpr const char* kMpcReaderSource = "MPC";
constexpr int32_t kMpcNameBytes = 16;
// One more than the name: the last byte of a slot is stepped over and never read here.
constexpr int32_t kMpcSlotStride = 17;
constexpr int32_t kMpcFirstLayoutSlots = 128;
constexpr int32_t kMpcFirstLayoutName = 2690;
constexpr int32_t kMpcDirectoryBlocks = 32;

// One file of the disk directory.
struct MpcDiskFile {
    std::u16string name; // with its extension
    std::u16string base;
    int32_t type = 0;
    int64_t location = -1; // first block; -1 for an entry without data
    int32_t size = 0;
};

// A sample name as the program holds it: upper case, trailing spaces
// removed.
std::u16string mpcSampleName(const ByteArray& program, int64_t position)
{
    // "Kick" followed by twelve spaces becomes "KICK", which can then equal a disk entry's base
    // name, since those are in upper case too.
    return RTrimStr(UCaseStr(GetStringFromByteArray(program, position, kMpcNameBytes)));
}

// Names from a program become file names in its folder: they must stay
// there.
bool mpcSafeFileName(const std::u16string& name)
{
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string::npos
        && name.find(u'\\') == std::u16string::npos;
}

// The bundle still gets its program entry, with no data, so that even a failed read leaves a
// well-formed first record.
void mpcMissingProgram(ByteArray& bundle, const std::u16string& name)
{
    AssertFailed(kMpcReaderSource, "ReadMPC", __LINE__);
    bundle.Clear();
    AppendMPCEntry(bundle, u"MPCP", name, ByteArray());
}

// The `size` bytes of a file whose first block is `location`; false unless
// all of them lie on the disk.
bool mpcReadDiskFile(const std::u16string& disk, int64_t location, int32_t size, ByteArray& data)
{
    // This also turns away directory entries without data, whose location is -1, and sizes of 2 GB
    // or more, which read as negative 32-bit numbers.
    if (location < 0 || location > INT32_MAX || size < 1)
        return false;
    // Whole blocks are read and the surplus is cut off below: 513 bytes take 2 blocks, of which
    // 511 bytes are dropped.
    const int32_t blocks = DivRoundAway(size, 512);
    if (ReadDeviceData(disk, static_cast<int32_t>(location), blocks, data) != 2
        || data.size() < static_cast<uint64_t>(size))
        return false;
    data.ResizePreserve(static_cast<uint64_t>(size));
    return true;
}

int32_t readMpcFile(const std::u16string& programFile, ByteArray& bundle)
{
    ByteArray program;
    if (!LoadFileAll(programFile, program) || program.empty()) {
        mpcMissingProgram(bundle, u"");
        return 1;
    }
    UpgradeMPCProgram(program);
    // Tested after the upgrade: version 0 remains only in a program the upgrade left alone, such
    // as one shorter than 4,608 bytes.
    const bool firstLayout = program[1] == 0;
    // The count is signed, so FF FF reads as -1 and becomes 0 slots.
    const int32_t slots = firstLayout ? kMpcFirstLayoutSlots : std::max(GetTwoIntelSigned(program, 2), 0);
    const int64_t firstSlot = firstLayout ? 2 : 4;
    // With 3 names the slots start at 4, 21 and 38 and end before 55; the program name is at 6 +
    // 51 = 57.
    const int64_t namePosition = firstLayout ? kMpcFirstLayoutName : 6 + int64_t { kMpcSlotStride } * slots;

    bundle.Clear();
    AppendMPCEntry(bundle, u"MPCP", GetStringFromByteArray(program, namePosition, kMpcNameBytes), program);
    const std::u16string folder = GetFolderPart(programFile);
    for (int32_t k = 0; k < slots; ++k) {
        const int64_t slot = firstSlot + int64_t { kMpcSlotStride } * k;
        if (static_cast<uint64_t>(slot) + kMpcNameBytes > program.size())
            break;
        const std::u16string name = mpcSampleName(program, slot);
        if (!mpcSafeFileName(name))
            continue;
        std::u16string file = name + u".snd";
        if (!FileExists(folder + file))
            file = name + u".wav";
        if (!FileExists(folder + file) || IsFolder(folder + file))
            continue;
        ByteArray data;
        // Skipped slots leave no gap, so a sample's index in the bundle can be lower than its slot
        // number; a name held by two slots is gathered twice.
        if (LoadFileAll(folder + file, data))
            AppendMPCEntry(bundle, u"MPCS", file, data);
    }
    return 2;
}

int32_t readMpcDisk(const std::u16string& disk, ByteArray& bundle, const std::u16string& programPath,
    int32_t directoryLocation, int32_t& programLocation)
{
    const std::u16string fileName = GetFileNamePart(programPath);
    const std::u16string programBase = UCaseStr(StripExtension(fileName));
    FatVolume volume;
    ByteArray directory;
    // A volume that cannot be read gives -1, so the range test below covers that failure as well.
    // The sum is 64-bit and cannot overflow.
    const int64_t directoryBlock
        = ReadFatVolume(disk, 0, volume) == 2 ? int64_t { volume.rootDirectory } + directoryLocation : -1;
    if (directoryBlock < 0 || directoryBlock > INT32_MAX
        || ReadDeviceData(disk, static_cast<int32_t>(directoryBlock), kMpcDirectoryBlocks, directory) != 2) {
        mpcMissingProgram(bundle, programBase);
        return 1;
    }

    std::vector<MpcDiskFile> files;
    // Both point into the vector, so they are set only once it is complete; a later push_back
    // could move the elements and leave them dangling.
    const MpcDiskFile* byBase = nullptr;
    const MpcDiskFile* byName = nullptr;
    for (int64_t at = 0; at + kFatEntryBytes <= static_cast<int64_t>(directory.size()); at += kFatEntryBytes) {
        MpcDiskFile file;
        file.name = GetMPCDiskEntryName(directory, at);
        if (file.name.empty())
            continue;
        file.base = StripExtension(file.name);
        file.type = GetTypeFromExtension(GetExtension(file.name, true));
        const int32_t cluster = GetTwoIntel(directory, at + 26);
        // FAT data clusters are numbered from 2: with 4 blocks per cluster, cluster 5 starts 12
        // blocks into the data area. Lower numbers keep the location at -1.
        if (cluster >= 2)
            file.location = directoryBlock + kFatRootDirectoryBlocks + int64_t { cluster - 2 } * volume.blocksPerCluster;
        file.size = GetFourIntel(directory, at + 28);
        files.push_back(file);
    }
    // A sample of the program's base name may sit beside it: the entry of
    // the program's whole name is the program.
    for (const MpcDiskFile& file : files) {
        if (file.base != programBase)
            continue;
        byBase = &file;
        if (LCaseStr(file.name) == LCaseStr(fileName))
            byName = &file;
    }
    const MpcDiskFile* programFile = byName ? byName : byBase;
    ByteArray program;
    if (!programFile || !mpcReadDiskFile(disk, programFile->location, programFile->size, program)) {
        mpcMissingProgram(bundle, programBase);
        return 1;
    }
    // Set only after the program was read; on failure the caller keeps its old value.
    programLocation = static_cast<int32_t>(programFile->location);
    bundle.Clear();
    AppendMPCEntry(bundle, u"MPCP", programBase, program);

    const int32_t names = std::max(GetTwoIntelSigned(program, 2), 0);
    for (int32_t k = 0; k < names; ++k) {
        const int64_t slot = 4 + int64_t { kMpcSlotStride } * k;
        if (static_cast<uint64_t>(slot) + kMpcNameBytes > program.size())
            break;
        const std::u16string name = mpcSampleName(program, slot);
        if (name.empty())
            continue;
        // The first matching entry settles the name: the loop ends there even when its data cannot
        // be read, and no further entry is tried.
        for (const MpcDiskFile& file : files) {
            if ((file.type != 240 && file.type != kTypeWav) || file.base != name)
                continue;
            ByteArray data;
            if (mpcReadDiskFile(disk, file.location, file.size, data))
                AppendMPCEntry(bundle, u"MPCS", name, data);
            break;
        }
    }
    return 2;
}

} // namespace

int32_t ReadMPC(const std::u16string& sourcePath, ByteArray& bundle, const std::u16string& programPath,
    int32_t directoryLocation, int32_t& programLocation)
{
    // The file route takes no location, so programLocation is left as it was.
    if (IsVirtualPath(programPath))
        return readMpcDisk(sourcePath, bundle, programPath, directoryLocation, programLocation);
    return readMpcFile(sourcePath, bundle);
}

} // namespace morvex
