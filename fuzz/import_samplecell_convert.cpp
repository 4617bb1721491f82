// The import library's SampleCell driver: SampleCellToEXS of the input with
// the real writer, its instrument file and samples going into the scratch
// folder (emptied first). The first byte picks the request: the rest (after
// four location bytes) as an ".ins" file (an instrument, or a bank whose
// instruments are searched in the scratch folder), or the rest as an HFS
// volume image ("{image}") whose object starts at the block those bytes
// give.

#include "fuzz_support.h"

#include "sampleimport/formats/samplecell/sc_bank.h"
#include "sampleimport/formats/samplecell_convert/samplecell_converter.h"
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
    // A bank's instruments are searched on its volume: the scratch folder
    // stands for it, never the machine's whole file system.
    SetSCVolumeRootForTests(Utf8ToWide(fuzz::scratchFolder()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t mode = data[0] % 2;
    int32_t location = static_cast<int32_t>(data[1] | data[2] << 8 | data[3] << 16 | uint32_t { data[4] } << 24);
    fuzz::emptyScratchOutputFolders();
    std::u16string install = Utf8ToWide(fuzz::scratchFolder());
    std::u16string source;
    if (mode == 1) {
        source = u"{" + Utf8ToWide(fuzz::writeScratchFile("samplecell.img", data + 5, size - 5)) + u"}\\Bank";
        location &= 0xFFFF;
    } else {
        source = Utf8ToWide(fuzz::writeScratchFile("input.ins", data + 5, size - 5));
        location = 0;
    }
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    options.installFolder = install.data();
    SamplerObjectList results;
    int32_t typeCode = kSampleCellSourceType;
    int32_t target = 271;
    SampleCellToEXS(nullptr, source, typeCode, location, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, nullptr, context, slots, &options, results);
    return 0;
}
