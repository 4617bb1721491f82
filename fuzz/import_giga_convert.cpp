// The import library's GigaStudio converter: the input as a ".gig" (and as
// its first extension file) converted whole by GigaToEXS with the real
// writer into the scratch folder, once for all instruments and once for the
// first instrument alone in keyboard-split mode, the first byte choosing
// WAV or AIFF samples.

#include "fuzz_support.h"

#include "sampleimport/formats/giga/giga_converter.h"
#include "sampleimport/formats/giga/giga_file.h"
#include "sampleimport/formats/giga/giga_regions.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;

void convert(const std::u16string& gig, int32_t location, abi::CImportOptions& options)
{
    const std::string scratch = fuzz::scratchFolder();
    std::filesystem::remove_all(scratch + "/out");
    std::filesystem::remove_all(scratch + "/samples");
    abi::CProgressInfo slots[3] {};
    abi::CProgressInfo* slotPointer = slots;
    CProgressContext context;
    context.slotCount = 3;
    std::u16string source = gig;
    ByteArray instruments;
    int32_t noSubfolder = 0;
    int32_t target = 271;
    SamplerObjectList results;
    GigaToEXS(nullptr, source, Utf8ToWide(scratch + "/out"), Utf8ToWide(scratch + "/samples"), instruments,
        noSubfolder, location, target, &options, nullptr, context, slotPointer, results);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string gig = Utf8ToWide(fuzz::writeScratchFile("in.gig", data, size));
    fuzz::writeScratchFile("in.gx01", data, size);
    abi::CImportOptions options {};
    options.writeAiff = size > 0 && (data[0] & 1) != 0 ? 1 : 0;
    convert(gig, 0, options);

    ByteArray instruments;
    int32_t count = 0;
    int64_t position = 0;
    if (LoadFileGiga(gig, instruments, count, position)) {
        const std::vector<int64_t> starts = ListGigaInstruments(instruments, count);
        if (!starts.empty() && position + starts[0] >= 1 && position + starts[0] <= INT32_MAX) {
            options.foreignTargetSwitch = 1;
            convert(gig, static_cast<int32_t>(position + starts[0]), options);
        }
    }
    return 0;
}
