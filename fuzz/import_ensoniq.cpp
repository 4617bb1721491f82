// The import library's Ensoniq readers. The first input byte picks the
// reader, the rest is its input:
//   0 a disk image, as a plain, a ".gkh" and an ".ede" image: every
//     instrument its directory at block 3 names read with ReadEnsoniq, its
//     chain listed, and its wave samples read with ReadEnsoniqWave at the
//     positions its wave pointers give; the instrument image then looked up
//     as below;
//   1 an instrument file (".efe"): every wave sample through GetEnsoniqData
//     and ReadEnsoniqWave, and the layer, key-range, source-layer and filter
//     lookups.
// Both are listed as well: the disk's root, its subdirectories and each
// instrument's wave samples, and the file with each of its layers.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/ensoniq/ensoniq_disk.h"
#include "sampleimport/formats/ensoniq/ensoniq_listing.h"
#include "sampleimport/formats/ensoniq/ensoniq_lookups.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {
namespace {

// The lookups of the conversion over an instrument image.
void ensoniqImage(const ByteArray& image)
{
    for (int32_t layer = 0; layer < kEnsoniqLayers; ++layer) {
        for (int32_t select = 0; select < 4; ++select) {
            int32_t position = 0;
            if (!IsEnsoniqLayerUsed(image, position, layer, select))
                continue;
            int32_t key = 0;
            int32_t high = 0;
            int32_t root = 0;
            int32_t fine = 0;
            for (int32_t ranges = 0; ranges < kEnsoniqKeys && GetEnsoniqKeyRange(image, position, key, high, root, fine);
                 ++ranges)
                key = high + 1;
        }
    }
    for (int32_t wave = 1; wave < 128; ++wave) {
        EnsoniqWaveInfo info;
        if (!GetEnsoniqData(image, wave, info))
            continue;
        IsEnsoniqSourceLayer(image, info.layerPos, info.wavePos);
        int32_t level = 0;
        int32_t mode = 0;
        int32_t first = 0;
        int32_t second = 0;
        GetEnsoniqFilterValues(image, info.wavePos, level, mode, first, second);
        LookupEmuFloat(100 - image[static_cast<uint64_t>(info.wavePos) + 272]);
    }
}

SamplerObjectList ensoniqListing(const std::u16string& path, const std::u16string& device, int32_t type,
    int32_t part = 0, int32_t volume = 0, int32_t offset = 0)
{
    CSamplerObject request {};
    request.path = const_cast<char16_t*>(path.c_str());
    request.typeCode = type;
    request.part = part;
    request.volume = volume;
    request.offset = offset;
    return ListEnsoniq(ListingCall { request, device, 12, false, false });
}

// The root, one level of subdirectories and every instrument met.
void ensoniqDiskListing(const std::u16string& disk)
{
    std::vector<SamplerObjectPtr> files;
    for (SamplerObjectPtr& entry : ensoniqListing(disk, ImagePath(disk), 0)) {
        if (entry->typeCode == 31)
            for (SamplerObjectPtr& inner : ensoniqListing(disk, ImagePath(disk), 31, 0, 0, entry->offset))
                files.push_back(std::move(inner));
        files.push_back(std::move(entry));
    }
    for (const SamplerObjectPtr& file : files)
        if (file->typeCode == 30)
            ensoniqListing(disk, ImagePath(disk), 30, file->part, file->volume, file->offset);
}

void ensoniqDisk(const uint8_t* data, size_t size)
{
    ResetOffsetImagesForTests();
    const ByteArray bytes = fuzz::importBytes(data, size);
    for (const char* leaf : { "disk.img", "disk.gkh", "disk.ede" }) {
        const std::u16string disk = u"{" + Utf8ToWide(fuzz::writeScratchFile(leaf, data, size)) + u"}";
        ensoniqDiskListing(disk);
        const int64_t directory = 3 * 512 + (std::string(leaf) == "disk.gkh" ? kEnsoniqGkhHeaderBytes : 0);
        for (int64_t at = directory + 26; at <= directory + 988; at += 26) {
            if (bytes[static_cast<uint64_t>(at) + 1] != 3)
                continue;
            ByteArray image;
            if (ReadEnsoniq(disk, image, 0, GetStringFromByteArray(bytes, at + 2, 12)) != 2)
                continue;
            const auto first = static_cast<int32_t>(GetFourMotorola(bytes, at + 18));
            std::vector<int32_t> blocks;
            GetEnsoniqChain(disk, first, GetTwoMotorolaSigned(bytes, at + 16), blocks, EnsoniqBitmapOffset(disk));
            for (int32_t wave = 1; wave < 128; ++wave) {
                const int32_t pointer = GetPacked20(image, 644 + 4 * wave);
                if (pointer == 0)
                    continue;
                ByteArray out;
                ReadEnsoniqWave(disk, first, pointer, out);
            }
            ensoniqImage(image);
        }
    }
}

void ensoniqFile(const uint8_t* data, size_t size)
{
    const ByteArray image = fuzz::importBytes(data, size);
    ensoniqImage(image);
    const std::u16string file = Utf8ToWide(fuzz::writeScratchFile("instrument.efe", data, size));
    for (int32_t wave = 1; wave < 128; ++wave) {
        const int32_t pointer = GetPacked20(image, 644 + 4 * wave);
        if (pointer == 0)
            continue;
        ByteArray out;
        ReadEnsoniqWave(file, 0, pointer + kEnsoniqHeaderBytes, out);
    }
    ensoniqListing(file, u"", 192);
    for (int32_t layer = 0; layer < kEnsoniqLayers; ++layer)
        ensoniqListing(file, u"", 80, 0, 0, GetPacked20(image, 612 + 4 * layer) + kEnsoniqHeaderBytes);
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
        morvex::ensoniqDisk(data + 1, size - 1);
    else
        morvex::ensoniqFile(data + 1, size - 1);
    return 0;
}
