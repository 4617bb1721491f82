// The import library's Fantom listing: the input as a sound file named
// "fangsnd.svd" (beside a samples folder holding one sample) and as an
// older-layout file, listed from the file's own code, then every entry it
// gives listed again, two levels down, each with the code and location the
// listing gave it.

#include "fuzz_support.h"

#include "sampleimport/formats/fantom/fantom_listing.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using namespace morvex;

namespace {

void fantomWalk(const CSamplerObject& request, int32_t depth, int32_t& budget)
{
    const uint8_t stop = 0;
    SamplerObjectList entries = SubDirs_Fantom(request, &stop);
    if (depth == 0)
        return;
    for (const SamplerObjectPtr& entry : entries) {
        if (--budget < 0)
            return;
        fantomWalk(*entry, depth - 1, budget);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string scratch = fuzz::scratchFolder();
    for (const char* folder : { "/FANTOM", "/OLD", "/SMPL", "/smpl" })
        std::filesystem::create_directories(scratch + folder);
    std::ofstream(scratch + "/SMPL/0001.WAV", std::ios::binary) << std::string(64, 'R');
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const auto& [name, code] : { std::pair<const char*, int32_t> { "FANTOM/fangsnd.svd", 305 },
             std::pair<const char*, int32_t> { "OLD/input.svd", 237 } }) {
        const std::u16string path = Utf8ToWide(fuzz::writeScratchFile(name, data, size));
        SamplerObjectPtr request = NewListingEntry(u"input", path);
        request->typeCode = code;
        int32_t budget = 64;
        fantomWalk(*request, 3, budget);
        // Every code of the module straight at the head of the data.
        for (const int32_t other : { 318, 319, 320, 322, 323, 324, 325, 458, 459, 460, 463, 464, 465, 466, 494, 495 }) {
            request->typeCode = other;
            request->offset = size >= 4 ? static_cast<int32_t>(data[size - 1]) * 16 : 0;
            const uint8_t stop = static_cast<uint8_t>(size & 1);
            SubDirs_Fantom(*request, &stop);
        }
    }
    return 0;
}
