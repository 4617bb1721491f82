// The import library's Fantom module: the input as a sound file named
// "fangsnd.svd" (beside a samples folder holding one sample) and as an
// older-layout file, listed from the file's own code, then every entry it
// gives listed again, two levels down, each with the code and location the
// listing gave it; then converted whole and, for the first programs and
// sets the walk met, one by one, with the real writer into the scratch
// folder.

#include "fuzz_support.h"

#include "sampleimport/formats/fantom/fantom_listing.h"
#include "sampleimport/formats/fantom/fantom_conversion.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace morvex;

namespace {

bool fantomConvertible(int32_t code)
{
    return code == 322 || code == 323 || code == 324 || (code >= 463 && code <= 465) || code == 495;
}

void fantomWalk(const CSamplerObject& request, int32_t depth, int32_t& budget, SamplerObjectList& programs)
{
    const uint8_t stop = 0;
    SamplerObjectList entries = SubDirs_Fantom(request, &stop);
    if (depth == 0)
        return;
    for (SamplerObjectPtr& entry : entries) {
        if (--budget < 0)
            return;
        fantomWalk(*entry, depth - 1, budget, programs);
        if (programs.size() < 4 && fantomConvertible(entry->typeCode))
            programs.push_back(std::move(entry));
    }
}

void fantomConvert(CSamplerObject& request)
{
    std::u16string source = request.path != nullptr ? std::u16string(request.path) : std::u16string();
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    SamplerObjectList results;
    int32_t target = 271;
    uint8_t session = 1;
    CSampler* writer = nullptr;
    FantomToEXS(nullptr, source, &request, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, &writer, nullptr, context, slots, &options, results,
        session);
    delete writer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string scratch = fuzz::scratchFolder();
    for (const char* folder : { "/FANTOM", "/OLD", "/SMPL", "/smpl" })
        std::filesystem::create_directories(scratch + folder);
    std::ofstream(scratch + "/SMPL/0001.WAV", std::ios::binary) << std::string(64, 'R');
    // A playable sample: mono 16-bit, 8 frames.
    const unsigned char wav[] = { 'R', 'I', 'F', 'F', 52, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0,
        0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 16, 0, 0, 0, 1, 0, 2,
        0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0 };
    std::ofstream(scratch + "/SMPL/0002.WAV", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav), sizeof(wav));
    for (const char* folder : { "/out", "/samples" })
        std::filesystem::create_directories(scratch + folder);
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
        SamplerObjectList programs;
        fantomWalk(*request, 3, budget, programs);
        fantomConvert(*request);
        for (SamplerObjectPtr& program : programs)
            fantomConvert(*program);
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
