// The import library's VSampler module: the input as a ".vsb" bank listed
// by SubDirs_VSampler (whole and stopping after the first entry, and the
// zones of every program it lists) and converted by VSamplerToEXS with the
// real writer into the scratch folder; and as a ".vsp" program converted
// alone. The samples are referenced in place.

#include "fuzz_support.h"

#include "sampleimport/formats/vsampler/vsampler_import.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;

void convert(const std::u16string& file, int32_t type)
{
    const std::string scratch = fuzz::scratchFolder();
    std::filesystem::remove_all(scratch + "/out");
    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = &slot;
    CProgressContext context;
    context.slotCount = 1;
    std::u16string source = file;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    SamplerObjectList results;
    abi::CImportOptions options {};
    VSamplerToEXS(nullptr, source, type, location, Utf8ToWide(scratch + "/out"), Utf8ToWide(scratch + "/samples"),
                  target, nullptr, context, slots, &options, results, session);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string bank = Utf8ToWide(fuzz::writeScratchFile("in.vsb", data, size));
    CSamplerObject request {};
    request.path = DupWStr(bank);
    request.typeCode = kVSamplerBankType;
    const uint8_t stop = 1;
    SubDirs_VSampler(request, &stop);
    for (const SamplerObjectPtr& entry : SubDirs_VSampler(request, nullptr)) {
        if (entry->typeCode != kVSamplerProgramType)
            continue;
        CSamplerObject zones {};
        zones.path = DupWStr(bank);
        zones.typeCode = kVSamplerProgramType;
        zones.offset = entry->offset;
        zones.size = entry->size;
        SubDirs_VSampler(zones, nullptr);
        ClearSamplerObject(zones);
    }
    ClearSamplerObject(request);
    convert(bank, kVSamplerBankType);
    convert(Utf8ToWide(fuzz::writeScratchFile("in.vsp", data, size)), kVSamplerProgramType);
    return 0;
}
