// The import library's kit converters over the input as a kit text: an
// LM-4 kit (LM4ToEXS) and a Zorazid kit (ZorazidToEXS), with the samples
// they name referenced where they lie and the instruments written into the
// scratch folder.

#include "fuzz_support.h"

#include "sampleimport/formats/lm4/lm4_converter.h"
#include "sampleimport/formats/zorazid/zorazid_converter.h"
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
    const std::string out = fuzz::scratchFolder() + "/kits";
    std::filesystem::remove_all(out);
    const SingleInstrumentConverter converters[] = { LM4ToEXS, ZorazidToEXS };
    const char* leaves[] = { "kit.txt", "kit.tqk1" };
    for (size_t k = 0; k < 2; ++k) {
        std::u16string source = Utf8ToWide(fuzz::writeScratchFile(leaves[k], data, size));
        CImportOptions options {};
        options.conversionSession = 1;
        options.folderPerInstrument = size > 0 ? data[0] & 1 : 0;
        CProgressContext context;
        CProgressInfo* slots = nullptr;
        SamplerObjectList results;
        ScratchList scratch;
        int32_t location = 0;
        int32_t target = 271;
        uint8_t session = 1;
        converters[k](nullptr, source, location, Utf8ToWide(out + "/Kit"), Utf8ToWide(out + "/samples"), target,
                      scratch, nullptr, context, slots, &options, results, session);
    }
    return 0;
}
