// The import library's Yamaha sampler module over a folder tree whose files
// come from the input: ReadYamahaCatalogs of the tree, SubDirs_Yamaha of its
// program (whole and stopping after the first entry), GetYamahaParams of
// every record listed, and the whole YamahaToEXS with the real writer into
// the scratch folder, as WAV and as AIFF.
//
// The input is a run of pieces, each a 16-bit little-endian length and that
// many bytes (the last one cut at the input's end), written in this order
// as PROG/P, SBAC/0000, SBAC/A, SBAC/B, SBNK/0000, SBNK/A, SBNK/B,
// SMPL/0000, SMPL/A and SMPL/B; pieces the input does not reach are empty
// files.

#include "fuzz_support.h"

#include "sampleimport/formats/yamaha/yamaha_catalogs.h"
#include "sampleimport/formats/yamaha/yamaha_conversion.h"
#include "sampleimport/formats/yamaha/yamaha_zone.h"
#include "sampleimport/session/import_driver.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/source_listing.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;

constexpr const char* kYamahaFuzzFiles[] = { "PROG/P", "SBAC/0000", "SBAC/A", "SBAC/B", "SBNK/0000",
                                             "SBNK/A", "SBNK/B", "SMPL/0000", "SMPL/A", "SMPL/B" };

void convertYamaha(const std::u16string& program, uint8_t aiff)
{
    const std::string scratch = fuzz::scratchFolder();
    std::filesystem::remove_all(scratch + "/yamaha/out");
    std::filesystem::remove_all(scratch + "/yamaha/samples");
    std::filesystem::create_directories(scratch + "/yamaha/samples");
    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = &slot;
    CProgressContext context;
    context.slotCount = 1;
    std::u16string source = program;
    int32_t type = kYamahaProgramType;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    SamplerObjectList results;
    abi::CImportOptions options {};
    options.writeAiff = aiff;
    YamahaToEXS(nullptr, source, type, location, Utf8ToWide(scratch + "/yamaha/out"),
                Utf8ToWide(scratch + "/yamaha/samples"), target, nullptr, context, slots, &options, results, session);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string scratch = fuzz::scratchFolder();
    for (const char* kind : { "PROG", "SBAC", "SBNK", "SMPL" })
        std::filesystem::create_directories(scratch + "/yamaha/tree/" + kind);
    InstallImportDriverListing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::size_t at = 0;
    for (const char* file : kYamahaFuzzFiles) {
        std::size_t length = 0;
        if (at + 2 <= size) {
            length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
            at += 2;
        } else {
            at = size;
        }
        fuzz::writeScratchFile(std::string("yamaha/tree/") + file, data + at, length);
        at += length;
    }
    const std::string scratch = fuzz::scratchFolder();
    const std::u16string program = Utf8ToWide(scratch + "/yamaha/tree/PROG/P");

    YamahaCatalogs maps;
    ReadYamahaCatalogs(Utf8ToWide(scratch + "/yamaha/tree/"), maps, kYamahaBanks | kYamahaRecords | kYamahaWaves);
    SamplerObjectPtr request = NewListingEntry(u"P", program);
    request->typeCode = kYamahaProgramType;
    const uint8_t stop = 1;
    SubDirs_Yamaha(*request, &stop);
    CWaveMap waves;
    waves.Set(0, Utf8ToWide(scratch + "/yamaha/tree/SMPL/A"), u"A", 0, u"");
    waves.Set(1, Utf8ToWide(scratch + "/yamaha/tree/SMPL/B"), u"A", kYamahaSplitNumber, u"");
    for (const SamplerObjectPtr& entry : SubDirs_Yamaha(*request, nullptr)) {
        for (int32_t state = 0; state < 3; ++state) {
            CZantrelStruct zone;
            int32_t stereo = state;
            GetYamahaParams(zone, entry->path != nullptr ? std::u16string(entry->path) : u"", waves, stereo);
        }
    }
    convertYamaha(program, 0);
    convertYamaha(program, 1);
    return 0;
}
