// The import library's MachFive converter: the input as a ".m5p" preset and
// as a ".m5m" multi inside a ".m5b" bank folder of the scratch folder,
// converted by MachFiveToEXS with the real writer; the bank holds a split
// pair, so keygroups naming it are combined and rewritten (the combined
// file is removed before each run). The samples are referenced in place.

#include "fuzz_support.h"

#include "sampleimport/formats/machfive/machfive_converter.h"
#include "sampleimport/support/code_page.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace morvex;

namespace {

namespace abi = super_private_interface_to_sample_import_lib;
namespace fs = std::filesystem;

// A mono 16-bit WAV of 8 frames.
void writeMono(const fs::path& path)
{
    const unsigned char wav[] = { 'R', 'I', 'F', 'F', 52, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
        1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 16, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5,
        0, 6, 0, 7, 0, 8, 0 };
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav), sizeof wav);
}

fs::path bank() { return fs::path(fuzz::scratchFolder()) / "Lib.m5b"; }

void convert(const fs::path& file)
{
    const std::string scratch = fuzz::scratchFolder();
    fs::remove_all(scratch + "/out");
    fs::remove(bank() / "Pad-S.wav");
    abi::CProgressInfo slot {};
    abi::CProgressInfo* slots = &slot;
    CProgressContext context;
    context.slotCount = 1;
    std::u16string source = Utf8ToWide(file.string());
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    ScratchList scratchList;
    SamplerObjectList results;
    abi::CImportOptions options {};
    MachFiveToEXS(nullptr, source, location, Utf8ToWide(scratch + "/out"), Utf8ToWide(scratch + "/samples"), target,
                  scratchList, nullptr, context, slots, &options, results, session);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& scratch = fuzz::scratchFolder();
    // Rewritten presets are kept in the temporary folder.
    fs::create_directories(scratch + "/tmp");
    setenv("TMPDIR", (scratch + "/tmp").c_str(), 1);
    fs::create_directories(bank() / "Presets");
    fs::create_directories(bank() / "Multis");
    writeMono(bank() / "Pad-L.wav");
    writeMono(bank() / "Pad-R.wav");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (const char* leaf : { "Presets/in.m5p", "Multis/in.m5m" }) {
        const fs::path file = bank() / leaf;
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
        convert(file);
    }
    // The multi's slots look presets up in this bank: the input is one.
    return 0;
}
