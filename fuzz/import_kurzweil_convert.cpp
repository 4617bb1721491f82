// The import library's Kurzweil driver: KurzweilToEXS of the input with the
// real writer, its instruments and samples going into the scratch folder
// (emptied first). The first byte picks the request: the rest (after four
// location bytes) as a ".krz" file converted whole, the same file for the
// program object at the location those bytes give, or the rest as a FAT
// disk image ("{image}") whose "BANK.KRZ" is read from the directory block
// those bytes give (the root for low values).

#include "fuzz_support.h"

#include "sampleimport/formats/kurzweil_convert/kurzweil_converter.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::emptyScratchOutputFolders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t mode = data[0] % 3;
    int32_t word = static_cast<int32_t>(data[1] | data[2] << 8 | data[3] << 16 | uint32_t { data[4] } << 24);
    fuzz::emptyScratchOutputFolders();
    std::u16string install = Utf8ToWide(fuzz::scratchFolder());
    std::u16string source;
    int32_t typeCode = kKurzweilSourceType;
    int32_t block = 0;
    int32_t location = 0;
    if (mode == 2) {
        source = u"{" + Utf8ToWide(fuzz::writeScratchFile("kurzweil.img", data + 5, size - 5)) + u"}\\BANK.KRZ";
        block = word & 0xFFFF;
    } else {
        source = Utf8ToWide(fuzz::writeScratchFile("input.krz", data + 5, size - 5));
        if (mode == 1)
            location = word & 0xFFFFF;
    }
    SamplerObjectPtr request = NewSamplerObject();
    request->name = DupWStr(u"Bank.krz");
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    options.installFolder = install.data();
    SamplerObjectList results;
    int32_t target = 271;
    uint8_t bulk = 0;
    uint8_t session = 1;
    KurzweilToEXS(nullptr, source, typeCode, block, location, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, bulk, request.get(), nullptr, context, slots,
        &options, results, session);
    return 0;
}
