// The import library's Roland sampler driver: RolandToEXS of the input with
// the real writer, its instruments and samples going into the scratch
// folder (emptied first). The first byte picks the request: the rest as a
// ".rol" object, as an ".out" file (an S-7x image is walked whole, S-50
// data converted first), or as a disk image ("{image}") holding S-50 data
// (264, 517) or an object (61, 62) at the location the next two bytes give.

#include "fuzz_support.h"

#include "sampleimport/formats/roland_convert/roland_converters.h"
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
    if (size < 3)
        return 0;
    static constexpr std::array<int32_t, 4> kDiskTypes = { 264, 517, 61, 62 };
    const uint8_t mode = data[0] % 6;
    int32_t location = data[1] | data[2] << 8;
    fuzz::emptyScratchOutputFolders();
    std::u16string install = Utf8ToWide(fuzz::scratchFolder());
    std::u16string source;
    int32_t typeCode = 211;
    if (mode == 0) {
        source = Utf8ToWide(fuzz::writeScratchFile("input.rol", data + 3, size - 3));
    } else if (mode == 1) {
        source = Utf8ToWide(fuzz::writeScratchFile("input.out", data + 3, size - 3));
        typeCode = 264;
    } else {
        source = u"{" + Utf8ToWide(fuzz::writeScratchFile("roland.img", data + 3, size - 3)) + u"}\\VOL:PATCH";
        typeCode = kDiskTypes[mode - 2];
        if (typeCode == 61 || typeCode == 62)
            location *= 512;
    }
    SamplerObjectPtr request = NewSamplerObject();
    request->name = DupWStr(u"OBJECT");
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    options.installFolder = install.data();
    SamplerObjectList results;
    int32_t target = 271;
    uint8_t callerFolders = 0;
    uint8_t session = 1;
    RolandToEXS(nullptr, source, typeCode, location, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, callerFolders, request.get(), nullptr, context,
        slots, &options, results, session);
    return 0;
}
