// The import library's Roland readers. The first input byte picks the
// reader, the rest is its input:
//   0 an S-7x disk image: five 16-bit object numbers, then the bytes of the
//     disk's areas one after the other (block 0, the first block of the
//     segment table and of each list, two blocks of performance and patch
//     records, one of partial and sample records, then wave data from block
//     5,548 for the rest), written to a sparse image where the disk has them.
//     GetRolandDiskLocations, then ReadRoland of every volume and of one
//     object of each kind by those numbers, GetRolandPerformanceParts and the
//     cluster totals over each image;
//   1 S-550 sound data: as a file (its first 10 bytes as the file head, the
//     rest behind the 64,512 bytes the conversion drops) and as raw disk
//     data, through S50toS700, then the parts and totals of the image.
// Both are listed too: the S-7x image as a disk of family 14 (its folders,
// the first entries of each and what those list) and of family 26, the
// sound data as an S-50 disk (directory, names, samples), as a ".rol"
// image and as an ".svd" file.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/roland/roland_disk.h"
#include "sampleimport/formats/roland/roland_listing.h"
#include "sampleimport/formats/roland/roland_s550.h"
#include "sampleimport/formats/roland/roland_values.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace morvex {
namespace {

struct RolandArea {
    int64_t block;
    int64_t bytes;
};

// Where the input's bytes go on the disk, in input order; the wave data
// takes the rest.
constexpr RolandArea kRolandAreas[] = { { 0, 512 }, { 1028, 512 }, { 1284, 512 }, { 1292, 512 }, { 1324, 512 },
    { 1388, 512 }, { 1644, 512 }, { 2156, 512 }, { 2220, 1024 }, { 2732, 1024 }, { 3756, 512 }, { 4780, 512 },
    { 5548, 1 << 30 } };

void rolandImageChecks(const ByteArray& image)
{
    std::vector<int32_t> table(48, 0);
    std::vector<int32_t> values(32 * 8, 0);
    std::vector<int32_t> list;
    int32_t count = 0;
    GetRolandPerformanceParts(image, table.data(), 1, values.data(), list, count, 0);
    ByteArray copy = image;
    UpdateS700DirSizes(copy);
}

SamplerObjectList rolandListing(const std::u16string& path, int32_t family, int32_t type, int32_t part = 0,
    int32_t offset = 0)
{
    CSamplerObject request {};
    request.path = const_cast<char16_t*>(path.c_str());
    request.typeCode = type;
    request.part = part;
    request.offset = offset;
    return ListRoland(ListingCall { request, ImagePath(path), family, false, false });
}

// A few entries of each level: the walks stay short.
void rolandListingWalk(const std::u16string& disk, int32_t family, const SamplerObjectList& level, int depth)
{
    constexpr std::size_t kFew = 3;
    for (std::size_t i = 0; i < level.size() && i < kFew && depth < 3; ++i)
        rolandListingWalk(disk, family, rolandListing(disk, family, level[i]->typeCode, level[i]->part, level[i]->offset),
            depth + 1);
}

void rolandDiskListing(const std::u16string& disk)
{
    for (const int32_t family : { 14, 26 })
        rolandListingWalk(disk, family, rolandListing(disk, family, 0), 0);
    for (const int32_t folder : { 65, 66, 67, 68, 69 })
        rolandListingWalk(disk, 14, rolandListing(disk, 14, folder), 1);
}

void rolandDisk(const uint8_t* data, size_t size)
{
    if (size < 10)
        return;
    int32_t numbers[5];
    for (int i = 0; i < 5; ++i)
        numbers[i] = data[2 * i] | (data[2 * i + 1] << 8);
    data += 10;
    size -= 10;

    const std::string file = fuzz::scratchFolder() + "/roland.img";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        size_t at = 0;
        for (const RolandArea& area : kRolandAreas) {
            const size_t n = std::min<size_t>(size - at, static_cast<size_t>(area.bytes));
            out.seekp(area.block * 512);
            out.write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(n));
            at += n;
        }
        // The image reaches at least to the wave area.
        out.seekp(5548 * 512 - 1);
        out.put(0);
    }
    ResetOffsetImagesForTests();
    const std::u16string disk = u"{" + Utf8ToWide(file) + u"}";
    rolandDiskListing(disk);
    CRolandDiskLocations locations;
    if (GetRolandDiskLocations(locations, disk) != 2)
        return;
    ByteArray image;
    if (ReadRoland(disk, image, 0, 0) == 2)
        rolandImageChecks(image);
    const int32_t bases[5] = { 0x10D800, 0x115800, 0x155800, 0x1D5800, 0x255800 };
    const int32_t records[5] = { 256, 512, 512, 128, 48 };
    for (int k = 0; k < 5; ++k) {
        const int32_t number = numbers[k] % (k < 3 ? 1024 : 8192);
        if (ReadRoland(disk, image, bases[k] + number * records[k], kRolandVolumeKind + k) == 2)
            rolandImageChecks(image);
    }
}

void rolandSoundData(const uint8_t* data, size_t size)
{
    const size_t head = std::min<size_t>(size, 10);
    std::vector<uint8_t> file(0xFC00, 0);
    std::copy_n(data, head, file.begin());
    file.insert(file.end(), data + head, data + size);
    const std::string path = fuzz::writeScratchFile("sound.out", file.data(), file.size());
    ByteArray image;
    if (S50toS700(Utf8ToWide(path), u"FUZZ", image) == 2)
        rolandImageChecks(image);
    ByteArray raw = fuzz::importBytes(data, size);
    if (S50toS700(u"", u"FUZZ", raw) == 2)
        rolandImageChecks(raw);
    const std::u16string disk = u"{" + Utf8ToWide(fuzz::writeScratchFile("s50.img", data, size)) + u"}";
    rolandListingWalk(disk, 26, rolandListing(disk, 26, 0), 0);
    for (const auto& [leaf, type] : { std::pair { "object.rol", 211 }, std::pair { "set.svd", 237 } })
        rolandListing(Utf8ToWide(fuzz::writeScratchFile(leaf, data, size)), type, type);
}

} // namespace
} // namespace morvex

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        morvex::rolandDisk(data + 1, size - 1);
    else
        morvex::rolandSoundData(data + 1, size - 1);
    return 0;
}
