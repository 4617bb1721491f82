// The import library's NN-XT converter: the input as an ".sxt" patch
// converted by ReasonToEXS with the real writer into the scratch folder,
// plainly and with a folder of its own (the samples it names are
// referenced where they are said to lie, never written).

#include "fuzz_support.h"

#include "sampleimport/formats/nnxt/reason_converter.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;

void convert(const std::u16string& patch, abi::CImportOptions& options)
{
    const std::string scratch = fuzz::scratchFolder();
    std::filesystem::remove_all(scratch + "/out");
    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = &slot;
    CProgressContext context;
    context.slotCount = 1;
    std::u16string source = patch;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    ScratchList scratchList;
    SamplerObjectList results;
    ReasonToEXS(nullptr, source, location, Utf8ToWide(scratch + "/out"), Utf8ToWide(scratch + "/samples"), target,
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
    const std::u16string patch = Utf8ToWide(fuzz::writeScratchFile("in.sxt", data, size));
    abi::CImportOptions options {};
    convert(patch, options);
    options.folderPerInstrument = 1;
    convert(patch, options);
    return 0;
}
