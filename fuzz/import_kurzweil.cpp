// The import library's Kurzweil readers. The first input byte picks the
// reader, the rest is its input:
//   0 a FAT disk image: the volume found, the root directory's entries
//     listed and named, every named file read with ReadKurzweil from the
//     root and from each folder's first cluster, and each file read then
//     walked as below;
//   1 a Kurzweil file image: the object walk by type and id, every program
//     into the zone table (for a ".gig" target and for one that needs
//     extracted samples), the sample starts, and the parameter lookups at
//     the positions the zone table holds.
// Both are listed as well: the disk's root, its folders and files by the
// disk listing, the file by the Kurzweil file listing.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/kurzweil/kurzweil_disk.h"
#include "sampleimport/formats/kurzweil/kurzweil_listing.h"
#include "sampleimport/formats/kurzweil/kurzweil_objects.h"
#include "sampleimport/formats/kurzweil/kurzweil_params.h"
#include "sampleimport/formats/kurzweil/kurzweil_values.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"
#include "sampleimport/writer/wave_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {
namespace {

KurzweilZoneTable& kurzweilTable()
{
    static KurzweilZoneTable table;
    return table;
}

const CWaveMap& kurzweilSamples()
{
    static CWaveMap map;
    if (map.GetLen() == 0)
        for (int32_t id = kKurzweilFirstSampleId; id <= kKurzweilLastSampleId; ++id)
            map.Set(id, u"sample.wav", u"sample", id, u"");
    return map;
}

// The lookups of the translation on the cells of one slot.
void kurzweilLookups(const ByteArray& image, const KurzweilZoneTable& table)
{
    for (int32_t key = 0; key < KurzweilZoneTable::kKeys; key += 7) {
        const int32_t* cell = table.cell(0, key, 64);
        if (cell[0] < 0)
            continue;
        const int32_t parameters = NextSegment(image, cell[1], 64);
        const int32_t functions = NextSegment(image, cell[1], 83);
        const int32_t sample = FindKurzweilObject(image, cell[0]);
        const int32_t data = sample ? KurzweilObjectData(image, sample) : 0;
        int32_t root = 0;
        int32_t rate = 0;
        int32_t fixed = 0;
        GetKurzweilPitch(image, cell[2], cell[3], parameters, data, root, rate, fixed, 0);
        for (int32_t i = 0; i < 4; ++i)
            GetKurzweilModDepth(image, i, parameters, functions);
        ByteArray envelope;
        int32_t count = 0;
        CopyKurzweilEnvelope(image, NextSegment(image, cell[1], 33), envelope, count);
        GetKurzweilSampleRate(image, data);
        GetKurzweilCutoffFreq(image[static_cast<uint64_t>(parameters) + 6] - 48);
    }
}

void kurzweilFile(const ByteArray& image)
{
    // Each program resets the 12 MB table: a few of them show every path.
    int32_t programs = 0;
    for (int32_t p = FirstKurzweilObject(image, 0), n = 0; p != 0 && n < 4096; p = NextKurzweilObject(image, 0, p), ++n) {
        const int32_t id = GetTwoMotorola(image, p + 4) & 0x3FF;
        if ((image[static_cast<uint64_t>(p) + 4] & 0xFC) == kKurzweilProgramObject) {
            if (++programs > 4)
                continue;
            const int32_t program = KurzweilObjectData(image, p);
            for (const int32_t target : { kKurzweilGigTarget, 198 }) {
                KurzweilZoneTable& table = kurzweilTable();
                table.Reset();
                uint8_t written = 0;
                uint8_t visited = 0;
                BuildKurzweilZoneTable(image, program, table, kurzweilSamples(), target, written, visited);
                if (written)
                    kurzweilLookups(image, table);
            }
        } else {
            FindKurzweilObject(image, kKurzweilKeymapObject, id, 0);
            GetKurzweilSampleStart(image, GetFourMotorola(image, KurzweilObjectData(image, p) + 24));
        }
    }
}

SamplerObjectList kurzweilListing(const std::u16string& path, const std::u16string& device, int32_t type,
    int32_t part = 0, int32_t offset = 0)
{
    CSamplerObject request {};
    request.path = const_cast<char16_t*>(path.c_str());
    request.typeCode = type;
    request.part = part;
    request.offset = offset;
    const ListingCall call { request, device, 13, false, false };
    return device.empty() ? ListKurzweilFile(call) : ListKurzweilDisk(call);
}

// The root, each folder it shows and each file there.
void kurzweilDiskListing(const std::u16string& disk, const std::u16string& device)
{
    for (const SamplerObjectPtr& entry : kurzweilListing(disk, device, 0)) {
        if (entry->typeCode == 29)
            for (const SamplerObjectPtr& inner : kurzweilListing(disk, device, 29, entry->part, entry->offset))
                if (inner->typeCode == 212)
                    kurzweilListing(disk, device, 212, inner->part, inner->offset);
        if (entry->typeCode == 212)
            kurzweilListing(disk, device, 212, entry->part, entry->offset);
    }
}

void kurzweilDisk(const uint8_t* data, size_t size)
{
    ResetOffsetImagesForTests();
    const std::u16string disk = u"{" + Utf8ToWide(fuzz::writeScratchFile("disk.img", data, size)) + u"}";
    kurzweilDiskListing(disk, ImagePath(disk));
    FatVolume volume;
    if (ReadFatVolume(disk, 0, volume) != 2)
        return;
    ByteArray root;
    ReadDeviceData(disk, volume.rootDirectory, volume.blocksPerCluster, root);
    std::vector<int32_t> folders = { 0 };
    for (int64_t at = 0; at + kFatEntryBytes <= static_cast<int64_t>(root.size()); at += kFatEntryBytes) {
        IsKurzweilListEntry(root, at);
        if (root[static_cast<uint64_t>(at) + 11] & 0x10)
            folders.push_back(static_cast<int32_t>(volume.clusterBlock(GetTwoIntel(root, at + 26))));
    }
    for (const int32_t folder : folders) {
        ByteArray directory;
        ReadDeviceData(disk, folder ? folder : volume.rootDirectory, volume.blocksPerCluster, directory);
        for (int64_t at = 0; at + kFatEntryBytes <= static_cast<int64_t>(directory.size()) && at < 64 * kFatEntryBytes;
             at += kFatEntryBytes) {
            const std::u16string name = GetKurzweilEntryName(directory, at);
            if (name.empty())
                continue;
            ByteArray image;
            if (ReadKurzweil(disk, image, disk + u"\\" + name, folder) == 2) {
                StripKurzweilHeader(image);
                kurzweilFile(image);
            }
        }
    }
}

} // namespace
} // namespace morvex

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    morvex::kurzweilTable();
    morvex::kurzweilSamples();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        morvex::kurzweilDisk(data + 1, size - 1);
    else {
        morvex::kurzweilFile(fuzz::importBytes(data + 1, size - 1));
        const std::u16string file = morvex::Utf8ToWide(fuzz::writeScratchFile("bank.krz", data + 1, size - 1));
        morvex::kurzweilListing(file, u"", 212);
    }
    return 0;
}
