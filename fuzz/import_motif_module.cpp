// The import library's Motif module: the input as a voice or "all" file of
// the extension and a request of the code its first bytes pick, the same
// bytes beside it as its wave file; SubDirs_Motif of the request (whole and
// stopping after the first entry) and of the first entries it lists, then
// MotifToEXS of the request with the real writer into the scratch folder.

#include "fuzz_support.h"
#include "motif_module_input.h"

#include "sampleimport/formats/motif/motif_conversion.h"
#include "sampleimport/formats/motif/motif_listing.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;

void convertMotif(const std::u16string& file, CSamplerObject& request)
{
    const std::string scratch = fuzz::scratchFolder();
    std::filesystem::remove_all(scratch + "/out");
    std::filesystem::remove_all(scratch + "/samples");
    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = &slot;
    CProgressContext context;
    context.slotCount = 1;
    std::u16string source = file;
    int32_t target = 271;
    uint8_t session = 1;
    SamplerObjectList results;
    abi::CImportOptions options {};
    CSampler* writer = nullptr;
    MotifToEXS(nullptr, source, &request, Utf8ToWide(scratch + "/out"), Utf8ToWide(scratch + "/samples"), target,
               &writer, nullptr, context, slots, &options, results, session);
    delete writer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < fuzz::kMotifModuleHeader)
        return 0;
    const auto& codes = fuzz::motifModuleCodes();
    const auto& extensions = fuzz::motifModuleExtensions();
    const std::string extension = extensions[data[1] % extensions.size()];
    const uint8_t* file = data + fuzz::kMotifModuleHeader;
    const size_t length = size - fuzz::kMotifModuleHeader;
    const std::string wave = std::string(".W") + (extension[2] == '7' ? '8' : '3')
        + static_cast<char>(extension[3] - 'a' + 'A');
    fuzz::writeScratchFile("in" + wave, file, length);
    const std::u16string path = Utf8ToWide(fuzz::writeScratchFile("in" + extension, file, length));

    SamplerObjectPtr request = NewSamplerObject();
    SetItemNameAndPath(*request, u"in", path);
    request->typeCode = codes[data[0] % codes.size()];
    const auto word = [&](int w) {
        uint32_t v = 0;
        for (int b = 0; b < 4; ++b)
            v |= static_cast<uint32_t>(data[2 + 4 * w + b]) << (8 * b);
        return static_cast<int32_t>(v);
    };
    request->part = word(0);
    request->volume = word(1);
    request->offset = word(2);
    const uint8_t stop = 1;
    SubDirs_Motif(*request, &stop);
    const SamplerObjectList entries = SubDirs_Motif(*request, nullptr);
    for (size_t i = 0; i < entries.size() && i < 4; ++i)
        for (const SamplerObjectPtr& below : SubDirs_Motif(*entries[i], nullptr))
            SubDirs_Motif(*below, nullptr);
    convertMotif(path, *request);
    return 0;
}
