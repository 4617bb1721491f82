// The import library's Drumagog reader: the input as a sample set (in
// memory, and as a file the reader loads its header from), its version and
// counts in each version, and every sample described.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/drumagog/gog_file.h"
#include "sampleimport/support/code_page.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace morvex;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteArray bytes = fuzz::importBytes(data, size);
    const int32_t version = GetGogVersion(bytes);
    for (int32_t v : { version, 1, 2, 3 }) {
        GetGognumSamples(bytes, v);
        GetGognumPositions(bytes, v);
        GetGognumHands(bytes, v);
    }
    const int32_t samples = GetGognumSamples(bytes, version);
    for (int32_t index = -1; index <= std::min(samples, 64); ++index) {
        CWAVFileInfo info;
        int32_t position = 0, hand = 0;
        GetGOGSampleInfo(u"", bytes, index, info, position, hand);
        info.FrameCount();
    }
    const std::u16string path = Utf8ToWide(fuzz::writeScratchFile("set.gog", data, size));
    ByteArray loaded;
    CWAVFileInfo info;
    int32_t position = 0, hand = 0;
    GetGOGSampleInfo(path, loaded, samples / 2, info, position, hand);
    return 0;
}
