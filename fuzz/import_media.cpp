// The import library's raw sampler media: the input as a disk-image file,
// named plainly and in the "{image}" form, recognised by its sampler family
// and read in blocks as the listings do (with the offset of an image whose
// data starts 600 blocks in).

#include "fuzz_support.h"

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/device_access.h"

#include <cstdint>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each input is a new image: no offset entered for an earlier one counts.
    ResetOffsetImagesForTests();
    const std::u16string image = Utf8ToWide(fuzz::writeScratchFile("image.img", data, size));
    for (const std::u16string& path : { image, u"{" + image + u"}\\PART A\\VOLUME 1" }) {
        GetDeviceType(path);
        ByteArray bytes;
        for (const auto& [first, count] : { std::pair { 0, 3 }, { 1, 1 }, { 2, 64 }, { 600, 2 } })
            ReadDeviceData(path, first, count, bytes);
    }
    return 0;
}
