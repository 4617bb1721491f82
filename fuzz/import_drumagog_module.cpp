// The import library's Drumagog module: SubDirs_Drumagog of the input as a
// ".gog" sample set, with and without the stop byte, and the whole
// DrumagogToEXS with the real writer, samples and instrument into the
// scratch folder (WAV or AIFF by the first byte).

#include "fuzz_support.h"

#include "sampleimport/formats/drumagog/drumagog_import.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

std::u16string wide(const std::string& path) { return Utf8ToWide(path); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string scratch = fuzz::scratchFolder();
    for (const char* folder : { "/set", "/out", "/samples" })
        std::filesystem::create_directories(scratch + folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string source = wide(fuzz::writeScratchFile("set/input.gog", data, size));
    SamplerObjectPtr request = NewListingEntry(u"input", source);
    request->typeCode = kDrumagogType;
    for (const uint8_t stop : { uint8_t{ 0 }, uint8_t{ 1 } })
        SubDirs_Drumagog(*request, &stop);

    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    options.writeAiff = size > 8 && (data[8] & 1) != 0 ? 1 : 0;
    SamplerObjectList results;
    int32_t type = kDrumagogType;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    CSampler* writer = nullptr;
    DrumagogToEXS(nullptr, source, type, location, wide(fuzz::scratchFolder() + "/out"),
                  wide(fuzz::scratchFolder() + "/samples"), target, &writer, nullptr, context, slots, &options,
                  results, session);
    delete writer;
    return 0;
}
