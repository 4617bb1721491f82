// The import library's EOS bank driver: EOSToEXS of the input with the real
// writer, its instruments and samples going into the scratch folder
// (emptied first). The first byte picks the request: the rest as a ".e4b"
// file converted whole, the same file for the preset at the location that
// the next four bytes give, or the rest as an E-mu disk image ("{image}")
// whose bank lies at the sector those bytes give.

#include "fuzz_support.h"

#include "sampleimport/formats/emu_convert/emu_converters.h"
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
    int32_t location = static_cast<int32_t>(data[1] | data[2] << 8 | data[3] << 16 | uint32_t { data[4] } << 24);
    fuzz::emptyScratchOutputFolders();
    std::u16string install = Utf8ToWide(fuzz::scratchFolder());
    std::u16string source;
    int32_t typeCode = 222;
    int32_t parent = 0;
    if (mode == 2) {
        source = u"{" + Utf8ToWide(fuzz::writeScratchFile("eos.img", data + 5, size - 5)) + u"}\\BANK";
        typeCode = 44;
        location &= 0xFFFF;
    } else {
        source = Utf8ToWide(fuzz::writeScratchFile("input.e4b", data + 5, size - 5));
        if (mode == 0)
            location = 0;
    }
    SamplerObjectPtr request = NewSamplerObject();
    request->name = DupWStr(u"Bank");
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    options.installFolder = install.data();
    SamplerObjectList results;
    int32_t target = 271;
    uint8_t bulk = 0;
    uint8_t session = 1;
    EOSToEXS(nullptr, source, typeCode, location, parent, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, bulk, request.get(), nullptr, context, slots,
        &options, results, session);
    return 0;
}
