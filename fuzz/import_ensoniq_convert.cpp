// The import library's Ensoniq instrument driver: EnsoniqToEXS of the input
// with the real writer, its instrument and samples going into the scratch
// folder (emptied first). The first byte picks the request: the rest (after
// two directory bytes) as an ".efe" file, as an ".efa" file from a disk
// walker (the bulk flag set), or as an Ensoniq disk image ("{image}") whose
// instrument "INST" is read from the directory block those bytes give.

#include "fuzz_support.h"

#include "sampleimport/formats/ensoniq_convert/ensoniq_converter.h"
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
    if (size < 3)
        return 0;
    const uint8_t mode = data[0] % 3;
    int32_t block = data[1] | data[2] << 8;
    fuzz::emptyScratchOutputFolders();
    std::u16string install = Utf8ToWide(fuzz::scratchFolder());
    std::u16string source;
    uint8_t bulk = 0;
    if (mode == 2) {
        source = u"{" + Utf8ToWide(fuzz::writeScratchFile("ensoniq.ede", data + 3, size - 3)) + u"}\\INST";
    } else {
        source = Utf8ToWide(fuzz::writeScratchFile(mode == 0 ? "input.efe" : "input.efa", data + 3, size - 3));
        bulk = mode == 1 ? 1 : 0;
    }
    SamplerObjectPtr request = NewSamplerObject();
    request->name = DupWStr(u"Inst.efe");
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    options.installFolder = install.data();
    options.folderPerInstrument = 1;
    SamplerObjectList results;
    int32_t typeCode = 192;
    int32_t target = 271;
    uint8_t session = 1;
    EnsoniqToEXS(nullptr, source, typeCode, block, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, bulk, request.get(), nullptr, context, slots,
        &options, results, session);
    return 0;
}
