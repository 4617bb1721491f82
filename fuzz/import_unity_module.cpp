// The import library's Unity module: the input as a bank listed by
// SubDirs_Unity under each of its codes (with and without the stop byte),
// converted whole and for its first programs by UnityToEXS with the real
// writer into the scratch folder, and each sample it lists converted alone
// by UnityWAVToEXS, once with an instrument and once as a wave only.

#include "fuzz_support.h"

#include "sampleimport/formats/unity/unity_module.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;

void convertBank(const std::u16string& file, int32_t location)
{
    const std::string scratch = fuzz::scratchFolder();
    std::filesystem::remove_all(scratch + "/out");
    std::filesystem::remove_all(scratch + "/samples");
    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = &slot;
    CProgressContext context;
    context.slotCount = 1;
    std::u16string source = file;
    int32_t type = 275;
    int32_t target = 271;
    uint8_t session = 1;
    SamplerObjectList results;
    abi::CImportOptions options {};
    UnityToEXS(nullptr, source, type, location, Utf8ToWide(scratch + "/out"), Utf8ToWide(scratch + "/samples"),
               target, nullptr, context, slots, &options, results, session);
}

void convertSample(const std::u16string& file, const CSamplerObject& item, int32_t flags)
{
    const std::string scratch = fuzz::scratchFolder();
    std::filesystem::remove_all(scratch + "/one");
    CSamplerObject request {};
    request.name = DupWStr(item.name != nullptr ? std::u16string(item.name) : std::u16string());
    request.offset = item.offset;
    request.typeCode = 370;
    request.spare = flags;
    request.DestProgramPath = DupWStr(Utf8ToWide(scratch + "/one"));
    request.DestSamplePath = DupWStr(Utf8ToWide(scratch + "/one"));
    std::u16string source = file;
    int32_t target = 271;
    uint8_t session = 1;
    abi::CImportOptions options {};
    CProgressContext context;
    abi::CProgressInfo* slots = nullptr;
    SamplerObjectList results;
    UnityWAVToEXS(nullptr, source, &request, target, &options, nullptr, context, slots, results, session);
    ClearSamplerObject(request);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    // The sample extraction lists the bank through the source listing.
    SetListing(ListingRoute::unity, ListUnity);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string bank = Utf8ToWide(fuzz::writeScratchFile("in.uds", data, size));
    CSamplerObject request {};
    request.path = DupWStr(bank);
    SamplerObjectList listed;
    for (const int32_t code : { 275, 351, 370 }) {
        request.typeCode = code;
        const uint8_t stop = 1;
        SubDirs_Unity(request, &stop);
        SamplerObjectList all = SubDirs_Unity(request, nullptr);
        if (code == 275)
            listed = std::move(all);
    }
    ClearSamplerObject(request);
    convertBank(bank, 0);
    for (int32_t location = 1; location <= 2; ++location)
        convertBank(bank, location);
    int32_t budget = 4;
    for (const SamplerObjectPtr& item : listed) {
        if (item->typeCode != 370 || --budget < 0)
            continue;
        convertSample(bank, *item, 0);
        convertSample(bank, *item, kUnityWaveOnlyFlag);
    }
    return 0;
}
