// The import library's Drovane sample-map converter (DrovaneToEXS) over the
// input as a ".map" file: both walks, stored samples written and the
// instrument stored into the scratch folder, referenced samples taken
// where they lie.

#include "fuzz_support.h"

#include "sampleimport/formats/drovane/drovane_converter.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string out = fuzz::scratchFolder() + "/map";
    std::filesystem::remove_all(out);
    std::u16string source = Utf8ToWide(fuzz::writeScratchFile("input.map", data, size));
    CImportOptions options {};
    options.conversionSession = 1;
    options.writeAiff = size > 1 ? data[1] & 1 : 0;
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    SamplerObjectList results;
    ScratchList scratch;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    DrovaneToEXS(nullptr, source, location, Utf8ToWide(out + "/instruments"), Utf8ToWide(out + "/samples"), target,
                 scratch, nullptr, context, slots, &options, results, session);
    return 0;
}
