// The import library's Fusion module: SubDirs_Fusion of the input under
// every item code, and the whole FusionToEXS with the real writer over a
// scratch volume that holds the input as a program and as a multisample,
// beside a multisample and a sample of the target's own.

#include "fuzz_support.h"

#include "sampleimport/formats/fusion/fusion_conversion.h"
#include "sampleimport/formats/fusion/fusion_listing.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace morvex;

namespace {

std::u16string wide(const std::string& path) { return Utf8ToWide(path); }

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Stored form: the 16-bit words from byte 8 on exchanged.
std::vector<uint8_t> stored(std::vector<uint8_t> image)
{
    for (std::size_t i = 8; i + 1 < image.size(); i += 2)
        std::swap(image[i], image[i + 1]);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string volume = fuzz::scratchFolder() + "/Vol";
    for (const char* folder : { "Programs", "Multisamples", "Samples", "Mixes", "Songs", "Patterns" })
        std::filesystem::create_directories(volume + "/" + folder + "/Bank");
    std::filesystem::create_directories(fuzz::scratchFolder() + "/out");
    std::filesystem::create_directories(fuzz::scratchFolder() + "/samples");
    // A multisample "MS1" of one entry playing "S1", and S1 itself: 16
    // frames of 16-bit mono.
    std::vector<uint8_t> multisample(120, 0);
    multisample[16] = 1;
    multisample[21] = 127;
    std::memcpy(&multisample[60], "S1", 2);
    multisample[92] = 60;
    writeFile(volume + "/Multisamples/Bank/MS1.afi", stored(multisample));
    std::vector<uint8_t> sample(48 + 32, 1);
    std::memset(sample.data(), 0, 48);
    sample[13] = 2;
    sample[14] = 60;
    sample[16] = 0x44;
    sample[17] = 0xAC;
    std::memcpy(&sample[20], "evaw", 4);
    sample[28] = 16;
    writeFile(volume + "/Samples/Bank/S1.afs", stored(sample));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string program = fuzz::writeScratchFile("Vol/Programs/Bank/input.afp", data, size);
    const std::string multisample = fuzz::writeScratchFile("Vol/Multisamples/Bank/input.afi", data, size);
    for (const int32_t code : { 372, 373, 381, 386, 387 }) {
        const std::string path = code == 373 ? multisample : code == 381 ? fuzz::scratchFolder() + "/Vol/Programs"
                                                                         : program;
        SamplerObjectPtr request = NewListingEntry(u"input", wide(path));
        request->typeCode = code;
        for (const uint8_t stop : { uint8_t{ 0 }, uint8_t{ 1 } })
            SubDirs_Fusion(*request, &stop);
    }
    for (const int32_t code : { 372, 373 }) {
        std::u16string source = wide(code == 372 ? program : multisample);
        SamplerObjectPtr request = NewListingEntry(u"input", source);
        request->typeCode = code;
        CProgressContext context;
        CProgressInfo* slots = nullptr;
        CImportOptions options {};
        options.writeAiff = size > 0 && (data[0] & 1) != 0 ? 1 : 0;
        SamplerObjectList results;
        int32_t target = 271;
        uint8_t session = 1;
        CSampler* writer = nullptr;
        FusionToEXS(nullptr, source, request.get(), wide(fuzz::scratchFolder() + "/out"),
                    wide(fuzz::scratchFolder() + "/samples"), target, &writer, nullptr, context, slots, &options,
                    results, session);
        delete writer;
    }
    return 0;
}
