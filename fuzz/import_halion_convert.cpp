// The import library's HALion preset converter: the input as an ".fxp"
// converted by HALionToEXS with the real writer into the scratch folder
// (the samples it names are referenced where they are said to lie, never
// written), with and without a folder of its own and the type switch; the
// chunk walk and the part assignment of the bytes.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/formats/halion/halion_converter.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;

void convert(const std::u16string& preset, abi::CImportOptions& options)
{
    const std::string scratch = fuzz::scratchFolder();
    std::filesystem::remove_all(scratch + "/out");
    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = &slot;
    CProgressContext context;
    context.slotCount = 1;
    std::u16string source = preset;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    ScratchList scratchList;
    SamplerObjectList results;
    HALionToEXS(nullptr, source, location, Utf8ToWide(scratch + "/out"), Utf8ToWide(scratch + "/samples"), target,
        scratchList, nullptr, context, slots, &options, results, session);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string preset = Utf8ToWide(fuzz::writeScratchFile("in.fxp", data, size));
    abi::CImportOptions options {};
    convert(preset, options);
    options.folderPerInstrument = 1;
    options.foreignTargetSwitch = 1;
    convert(preset, options);

    const ByteArray bytes = fuzz::importBytes(data, size);
    const std::vector<HALionSampleChunk> chunks = ListHALionSampleChunks(bytes);
    std::vector<int32_t> parts;
    int32_t count = 0;
    for (int32_t version = 0; version <= 2; ++version)
        AssignHALionParts(bytes, version, parts, count, static_cast<int32_t>(chunks.size()), true, 271);
    return 0;
}
