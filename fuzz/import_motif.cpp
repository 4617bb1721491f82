// The import library's Yamaha Motif readers: the input as a file loaded
// without its wave data, the directory, entry and object lookups over the
// image and over the raw bytes, waveform names and element records, the
// wave-data chunks of each element read from the file, and the element
// locator of the sampler headers at every element record.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/motif/motif_blocks.h"
#include "sampleimport/support/code_page.h"

#include <algorithm>
#include <cstdint>
#include <string>

using namespace morvex;

namespace {

void lookups(const std::u16string& path, const ByteArray& image)
{
    for (const char16_t* tag : { u"DWFM", u"DWIM", u"EVCE", u"DNVC" }) {
        FindMotifTag(image, tag);
        GetMotifBlockLoc(image, tag);
        GetMotifFixedBlockLoc(image, tag);
    }
    const int32_t waveforms = std::clamp(GetXSFirstWaveformWord(image), 0, 8);
    for (int32_t n = 0; n < waveforms; ++n) {
        int32_t length = 0, value = 0, second = 0;
        GetXSEntryLoc(image, u"EVCE", n, length);
        const int32_t w = GetXSObjectLoc(image, u"DWFM", n, value);
        GetXSWaveformName(image, n);
        for (int32_t r = 0; r < 4; ++r) {
            const int32_t element = GetXSSubObjectLoc(path, image, u"DWFM", n, w, r, length, value);
            GetXSSubObjectLoc(path, image, u"DWIM", n, w, r, length, second);
            int32_t offset = 0;
            LocateMotifElementData(path, element, offset);
            ReadMotifSampleVal(image, element);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string path = Utf8ToWide(fuzz::writeScratchFile("bank.x0w", data, size));
    ByteArray image;
    int32_t wave = 0;
    LoadMotifWithoutWaveData(path, image, wave);
    lookups(path, image);
    lookups(path, fuzz::importBytes(data, size));
    return 0;
}
