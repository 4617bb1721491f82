// The import library's MPC program converter: the input as a ".pgm" file
// (an MPC1000 program or an MPC2000-family program) beside the sample files
// this target provides (A.wav, B.wav, C.wav, KICK.wav, STEREO.wav), through
// MPCToEXS with the real writer, the source listing installed as a session
// installs it, and everything it writes going into the scratch folder.

#include "akai_convert_files.h"
#include "fuzz_support.h"

#include "sampleimport/formats/akai_convert/mpc_converter.h"
#include "sampleimport/session/builtin_listings.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::writeAkaiConvertSamples({ "A.wav", "B.wav", "C.wav", "KICK.wav" });
    InstallBuiltInListings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::freshAkaiConvertFolders();
    std::u16string source = Utf8ToWide(fuzz::writeScratchFile("input.pgm", data, size));
    const std::u16string install = Utf8ToWide(fuzz::scratchFolder() + "/install");
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    options.installFolder = const_cast<char16_t*>(install.c_str());
    SamplerObjectList results;
    ScratchList scratch;
    int32_t part = 0, volume = 0, location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    MPCToEXS(nullptr, source, part, volume, location, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, scratch, nullptr, context, slots, &options, results,
        session);
    return 0;
}
