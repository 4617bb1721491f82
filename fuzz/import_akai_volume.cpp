// The import library's Akai volume converter: the first input byte picks the
// source kind, the rest is its bytes: 0 a volume image (".ak1"), converted
// whole and narrowed to a program at the data offset of each of its first
// directory entries; 1 a ".p" program and 2 a MESA ".prg" program, beside
// the sample files this target provides (A.wav, B.wav, STRINGSPAD-L.wav,
// STRINGSPAD-R.wav, STEREO.wav). AkaiToEXS runs with the real writer, its
// instruments, samples and image copies going into the scratch folder.

#include "akai_convert_files.h"
#include "fuzz_support.h"

#include "sampleimport/formats/akai_convert/akai_converter.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"

#include <cstdint>
#include <string>

using namespace morvex;

namespace {

int32_t convertAkaiVolume(const std::string& path, int32_t word)
{
    std::u16string source = Utf8ToWide(path);
    const std::u16string install = Utf8ToWide(fuzz::scratchFolder() + "/install");
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    options.installFolder = const_cast<char16_t*>(install.c_str());
    SamplerObjectList results;
    int32_t type = 0;
    int32_t target = 271;
    return AkaiToEXS(nullptr, source, type, word, Utf8ToWide(fuzz::scratchFolder() + "/out"),
        Utf8ToWide(fuzz::scratchFolder() + "/samples"), target, nullptr, context, slots, &options, results);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::writeAkaiConvertSamples({ "A.wav", "B.wav", "STRINGSPAD-L.wav", "STRINGSPAD-R.wav" });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::freshAkaiConvertFolders();
    const uint8_t kind = data[0] % 3;
    static const char* const leaves[] = { "input.ak1", "input.p", "input.prg" };
    const std::string path = fuzz::writeScratchFile(leaves[kind], data + 1, size - 1);
    convertAkaiVolume(path, 0);
    if (kind == 0) {
        // The first block fields of the first entries: a program there is
        // the one the conversion narrows the image to.
        for (size_t entry = 0; entry < 4 && 1 + 24 * entry + 22 <= size; ++entry) {
            const size_t at = 1 + 24 * entry + 20;
            const int32_t block = data[at] | data[at + 1] << 8;
            if (block > 0)
                convertAkaiVolume(path, block * 8192);
        }
    }
    return 0;
}
