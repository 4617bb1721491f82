// The import library's Akai sample extraction: the input (after its first
// byte) as an Akai volume image, its samples written by AkaiToWAV into the
// target's scratch folder as WAV or AIFF, paired or not (the first byte's
// bits 0 and 1); then the wave lookup of each zone of the image's first
// bytes read as a keygroup.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/akai/akai_samples.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/writer/wave_map.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::filesystem::create_directories(fuzz::scratchFolder() + "/akai");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ByteArray image = fuzz::importBytes(data + 1, size - 1);
    const int32_t type = (data[0] & 1) != 0 ? kSampleTypeAiff : kSampleTypeWav;
    const int32_t options = 3 | ((data[0] & 2) != 0 ? kAkaiNoStereoPairs : 0);
    const std::u16string folder = Utf8ToWide(fuzz::scratchFolder()) + u"/akai/";
    CWaveMap map;
    AkaiToWAV(image, 2, folder, map, type, options);
    for (int32_t zone = 0; zone < 4; ++zone)
        GetAkaiWaveIndex(map, GetAkaiName(image, 34 + 24 * int64_t { zone }), (data[0] & 4) != 0, image, zone, 0);
    return 0;
}
