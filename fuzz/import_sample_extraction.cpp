// The import library's sample extractions, each over the input (after its
// first byte) into the target's scratch folder. The first byte picks the
// extraction by its value modulo 6, and (byte / 6) & 1 picks AIFF over WAV:
//   0 an Emulator III / ESi-32 bank (ESiToWAV)
//   1 an EOS bank behind its EFE header (EmuToWAV)
//   2 an MPC bundle (MPCToWAV)
//   3, 4, 5 not taken yet: the input is not read.
// The written files are removed after each input, so the folder stays small.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/emu/eos_samples.h"
#include "sampleimport/formats/emu/esi_samples.h"
#include "sampleimport/formats/mpc/mpc_samples.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/writer/wave_map.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

using namespace morvex;

namespace {

std::string extractionFolder() { return fuzz::scratchFolder() + "/extraction"; }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::filesystem::create_directories(extractionFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const ByteArray input = fuzz::importBytes(data + 1, size - 1);
    const int32_t type = ((data[0] / 6) & 1) != 0 ? kSampleTypeAiff : kSampleTypeWav;
    const std::u16string folder = Utf8ToWide(extractionFolder()) + u"/";
    CWaveMap map;
    switch (data[0] % 6) {
    case 0: {
        std::u16string bankName;
        ESiToWAV(input, 2, folder, map, type, bankName, 3);
        break;
    }
    case 1:
        EmuToWAV(input, 2, folder, map, type, 3);
        break;
    case 2: {
        SamplerObjectList results;
        MPCToWAV(input, 2, folder, map, type, results, 0);
        break;
    }
    default:
        break;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(extractionFolder(), error))
        std::filesystem::remove_all(entry.path(), error);
    return 0;
}
