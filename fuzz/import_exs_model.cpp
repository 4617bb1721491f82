// The import library's EXS24 chunk model and converter: the input read into
// the model, its key ranges split and written back; the output-group rework
// of the input; then the whole EXSToEXS of the input as an ".exs" file with
// the real writer, its instruments and stored samples going into the scratch
// folder.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/exs/exs_converter.h"
#include "sampleimport/formats/exs/exs_model.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string scratch = fuzz::scratchFolder();
    for (const char* folder : { "/out", "/samples" })
        std::filesystem::create_directories(scratch + folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        CEXS24 model;
        ReadEXSModel(model, fuzz::importBytes(data, size));
        SplitEXSZoneRanges(model);
        ByteArray image;
        WriteEXSModel(model, image);
    }
    {
        CEXS24 model;
        ByteArray image = fuzz::importBytes(data, size);
        SplitEXSOutputGroups(model, image);
    }

    std::u16string source = Utf8ToWide(fuzz::writeScratchFile("input.exs", data, size));
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    SamplerObjectList results;
    ScratchList scratch;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    EXSToEXS(nullptr, source, location, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, scratch, nullptr, context, slots, &options, results,
        session);
    return 0;
}
