// The import library's MPC readers. The first input byte picks the reader,
// the rest is its input:
//   0 a program file "PROG.PGM" beside sample files of the target's own
//     (KICK.SND, SNARE.WAV): its kind, its upgrade, and ReadMPC;
//   1 an MPC disk image (a FAT volume): ReadMPC of "PROG.PGM" and of every
//     ".pgm" entry of the root directory;
//   2 an MPC bundle: every sample entry looked up.
// Every bundle ReadMPC makes is walked for its sample entries too. The
// program file and the disk are listed as well: the disk as a whole, as
// partitions and as the partition at each start, and each program it shows.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/kurzweil/kurzweil_disk.h"
#include "sampleimport/formats/mpc/mpc_listing.h"
#include "sampleimport/formats/mpc/mpc_program.h"
#include "sampleimport/formats/mpc/mpc_reader.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/support/path_helpers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {
namespace {

void mpcEntries(const ByteArray& bundle)
{
    for (int32_t index = 0; index < 64; ++index) {
        int32_t entry = -1;
        int32_t type = 0;
        FindMPCSampleEntry(bundle, index, entry, type);
        if (entry < 0)
            break;
    }
}

SamplerObjectList mpcListing(const std::u16string& path, int32_t type, int32_t part = 0, int32_t offset = 0,
    int32_t size = 0)
{
    CSamplerObject request {};
    request.path = const_cast<char16_t*>(path.c_str());
    request.typeCode = type;
    request.part = part;
    request.offset = offset;
    request.size = size;
    return ListMpc(ListingCall { request, IsVirtualPath(path) ? ImagePath(path) : u"", 8, false, false });
}

void mpcDiskListing(const std::u16string& disk)
{
    std::vector<SamplerObjectPtr> directories;
    for (SamplerObjectPtr& partition : mpcListing(disk, 8))
        if (directories.size() < 4)
            directories.push_back(std::move(partition));
    for (SamplerObjectPtr& entry : mpcListing(disk, 0))
        directories.push_back(std::move(entry));
    for (const SamplerObjectPtr& entry : directories) {
        if (entry->typeCode == 239) {
            mpcListing(disk, 239, entry->part, entry->offset, entry->size);
            continue;
        }
        for (const SamplerObjectPtr& inner : mpcListing(disk, 326, 0, entry->offset))
            if (inner->typeCode == 239)
                mpcListing(disk, 239, inner->part, inner->offset, inner->size);
    }
}

void mpcProgramFile(const uint8_t* data, size_t size)
{
    ByteArray program = fuzz::importBytes(data, size);
    GetMPCProgramType(program);
    UpgradeMPCProgram(program);
    const std::u16string path = Utf8ToWide(fuzz::writeScratchFile("PROG.PGM", data, size));
    ByteArray bundle;
    int32_t location = 0;
    ReadMPC(path, bundle, path, 0, location);
    mpcEntries(bundle);
    mpcListing(path, 239);
}

void mpcDisk(const uint8_t* data, size_t size)
{
    ResetOffsetImagesForTests();
    const std::u16string disk = u"{" + Utf8ToWide(fuzz::writeScratchFile("mpc.img", data, size)) + u"}";
    mpcDiskListing(disk);
    std::vector<std::u16string> programs = { u"PROG.PGM" };
    FatVolume volume;
    if (ReadFatVolume(disk, 0, volume) == 2) {
        ByteArray root;
        ReadDeviceData(disk, volume.rootDirectory, kFatRootDirectoryBlocks, root);
        for (int64_t at = 0; at + kFatEntryBytes <= static_cast<int64_t>(root.size()) && programs.size() < 16;
             at += kFatEntryBytes) {
            const std::u16string name = GetMPCDiskEntryName(root, at);
            if (GetExtension(name, true) == u".pgm")
                programs.push_back(name);
        }
    }
    for (const std::u16string& program : programs) {
        ByteArray bundle;
        int32_t location = 0;
        ReadMPC(disk, bundle, disk + u"\\" + program, 0, location);
        mpcEntries(bundle);
    }
}

void mpcSampleFile(const char* leaf, const std::vector<uint8_t>& bytes)
{
    fuzz::writeScratchFile(leaf, bytes.data(), bytes.size());
}

} // namespace
} // namespace morvex

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    morvex::mpcSampleFile("KICK.SND", std::vector<uint8_t>(301, 0x11));
    morvex::mpcSampleFile("SNARE.WAV", std::vector<uint8_t>(64, 0x22));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0:
        morvex::mpcProgramFile(data + 1, size - 1);
        break;
    case 1:
        morvex::mpcDisk(data + 1, size - 1);
        break;
    default:
        morvex::mpcEntries(fuzz::importBytes(data + 1, size - 1));
        break;
    }
    return 0;
}
