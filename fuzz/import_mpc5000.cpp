// The import library's MPC5000 module: the input as a ".50s" drum program
// and as a ".50k" keygroup program, each listed by SubDirs_MPC5000 and
// converted whole by MPC5000ToEXS with the real writer into the scratch
// folder. One WAV sample ("a.wav") lies beside the programs; samples are
// answered in place by a locator of the target's own, so that no search or
// dialog runs.

#include "fuzz_support.h"

#include "sampleimport/formats/mpc5000/mpc5000_import.h"
#include "sampleimport/samples/sample_locator.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/source_listing.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;

int32_t mpc5000InPlace(void*, std::u16string& reference, std::u16string& result, const std::u16string&, int32_t,
                       const std::u16string&, const std::u16string&, const std::u16string&, int32_t, int32_t,
                       const CImportOptions*, StringVector&, int32_t)
{
    result = reference;
    return 2;
}

void convertMpc5000(const std::u16string& program, int32_t code)
{
    const std::string scratch = fuzz::scratchFolder();
    std::filesystem::remove_all(scratch + "/mpc5000/out");
    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = &slot;
    CProgressContext context;
    context.slotCount = 1;
    std::u16string source = program;
    int32_t type = code;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    SamplerObjectList results;
    abi::CImportOptions options {};
    CSampler* writer = nullptr;
    MPC5000ToEXS(nullptr, source, type, location, Utf8ToWide(scratch + "/mpc5000/out"),
                 Utf8ToWide(scratch + "/mpc5000/samples"), target, &writer, nullptr, context, slots, &options,
                 results, session);
    delete writer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string scratch = fuzz::scratchFolder();
    std::filesystem::create_directories(scratch + "/mpc5000/kit");
    std::filesystem::create_directories(scratch + "/mpc5000/samples");
    // A 16-bit mono WAV of 32 frames.
    std::ofstream wav(scratch + "/mpc5000/kit/a.wav", std::ios::binary);
    const unsigned char head[44] = { 'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
                                     'd', 'a', 't', 'a', 64, 0, 0, 0 };
    wav.write(reinterpret_cast<const char*>(head), sizeof head);
    wav.write(std::string(64, '\x10').data(), 64);
    SetSampleLocator(&mpc5000InPlace);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const auto& [leaf, code] : { std::pair { "mpc5000/kit/in.50s", kMPC5000DrumType },
                                      std::pair { "mpc5000/kit/in.50k", kMPC5000KeygroupType } }) {
        const std::u16string program = Utf8ToWide(fuzz::writeScratchFile(leaf, data, size));
        SamplerObjectPtr request = NewListingEntry(u"in", program);
        request->typeCode = code;
        SubDirs_MPC5000(*request, nullptr);
        convertMpc5000(program, code);
    }
    return 0;
}
