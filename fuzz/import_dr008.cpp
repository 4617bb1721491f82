// The import library's DR-008 module: the input as a ".dr8" kit, listed
// with and without the stop byte and converted whole with the real writer
// into the scratch folder. External samples are answered in place by a
// locator of the target's own, so that no search or dialog runs.

#include "fuzz_support.h"

#include "sampleimport/formats/dr008/dr008_import.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

std::u16string wide(const std::string& path) { return Utf8ToWide(path); }

int32_t inPlace(void*, std::u16string& reference, std::u16string& result, const std::u16string&, int32_t,
    const std::u16string&, const std::u16string&, const std::u16string&, int32_t, int32_t, const CImportOptions*,
    StringVector&, int32_t)
{
    result = reference;
    return 2;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string scratch = fuzz::scratchFolder();
    for (const char* folder : { "/kit", "/out", "/samples" })
        std::filesystem::create_directories(scratch + folder);
    SetSampleLocator(&inPlace);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string source = wide(fuzz::writeScratchFile("kit/input.dr8", data, size));
    SamplerObjectPtr request = NewListingEntry(u"input", source);
    request->typeCode = kDR008Type;
    for (const uint8_t stop : { uint8_t{ 0 }, uint8_t{ 1 } })
        SubDirs_DR008(*request, &stop);

    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    SamplerObjectList results;
    int32_t type = kDR008Type;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    DR008ToEXS(nullptr, source, type, location, wide(fuzz::scratchFolder() + "/out"),
        wide(fuzz::scratchFolder() + "/samples"), target, nullptr, context, slots, &options, results, session);
    return 0;
}
