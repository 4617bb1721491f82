// The import library's S5000 converter: the first input byte picks the
// source kind, the rest is its bytes: 0 an ".akp" program, 1 an ".akm" multi
// (its parts may name the programs P, Q and input of the scratch folder), 2
// an ".sts" program; beside the sample files this target provides (A.wav,
// B.wav, A.aif as a WAV file, STEREO.wav). S5000ToEXS runs with the real
// writer into the scratch folder.

#include "akai_convert_files.h"
#include "fuzz_support.h"

#include "sampleimport/formats/akai_convert/s5000_converter.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::writeAkaiConvertSamples({ "A.wav", "B.wav", "A.aif" });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::freshAkaiConvertFolders();
    const uint8_t kind = data[0] % 3;
    static const char* const leaves[] = { "input.akp", "input.akm", "input.sts" };
    std::u16string source = Utf8ToWide(fuzz::writeScratchFile(leaves[kind], data + 1, size - 1));
    if (kind == 1) {
        // The multi's bytes as the programs its parts may name as well.
        fuzz::writeScratchFile("P.akp", data + 1, size - 1);
        fuzz::writeScratchFile("Q.akp", data + 1, size - 1);
    }
    const std::u16string install = Utf8ToWide(fuzz::scratchFolder() + "/install");
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    options.installFolder = const_cast<char16_t*>(install.c_str());
    SamplerObjectList results;
    ScratchList scratch;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    S5000ToEXS(nullptr, source, location, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, scratch, nullptr, context, slots, &options, results,
        session);
    return 0;
}
