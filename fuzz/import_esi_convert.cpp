// The import library's Emulator III family bank driver: ESiToEXS of the
// input with the real writer, its instruments and samples going into the
// scratch folder (emptied first). The first byte picks the request: the
// rest as an ".esi" image, an ".e3b" bank without its header, an ".emx"
// bank or an ".em1" file (a text line, then an Emax II bank), converted
// whole or for the preset at the location the next four bytes give; or as
// an E-mu disk image ("{image}") whose bank lies at the sector those bytes
// give, as a bank (40) or a single-preset item (48).

#include "fuzz_support.h"

#include "sampleimport/formats/emu_convert/emu_converters.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"

#include <array>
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
    static constexpr std::array<const char*, 4> kEndings = { "input.esi", "Bells.e3b", "input.emx", "input.em1" };
    const uint8_t mode = data[0] % 10;
    int32_t location = static_cast<int32_t>(data[1] | data[2] << 8 | data[3] << 16 | uint32_t { data[4] } << 24);
    fuzz::emptyScratchOutputFolders();
    std::u16string install = Utf8ToWide(fuzz::scratchFolder());
    std::u16string source;
    int32_t typeCode = 209;
    int32_t part = 0;
    if (mode >= 8) {
        source = u"{" + Utf8ToWide(fuzz::writeScratchFile("esi.img", data + 5, size - 5)) + u"}\\BANK";
        typeCode = mode == 8 ? 40 : 48;
        location &= 0xFFFF;
        part = location;
    } else {
        source = Utf8ToWide(fuzz::writeScratchFile(kEndings[mode % 4], data + 5, size - 5));
        if (mode < 4)
            location = 0;
    }
    SamplerObjectPtr request = NewSamplerObject();
    request->name = DupWStr(u"BANK");
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    options.installFolder = install.data();
    SamplerObjectList results;
    int32_t target = 271;
    uint8_t bulk = 0;
    uint8_t session = 1;
    ESiToEXS(nullptr, source, typeCode, location, part, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, bulk, request.get(), nullptr, context, slots,
        &options, results, session);
    return 0;
}
