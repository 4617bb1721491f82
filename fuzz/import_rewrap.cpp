// The import library's sample rewrapping (the first byte picks the route and
// its options): the input as a Sound Designer I file, as a kit file whose
// float blocks are converted at a few positions, as a Drovane sample map at
// a few positions in each header variant, byte order and width, and as a
// WAV or AIFF image re-encoded into both types and split into one channel.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/samples/sample_file_utilities.h"
#include "sampleimport/samples/sample_rewrap.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/writer/wave_map.h"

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
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    const ByteArray bytes = fuzz::importBytes(data + 1, size - 1);
    const int32_t type = (pick & 0x10) != 0 ? kSampleTypeAiff : kSampleTypeWav;
    switch (pick % 4) {
    case 0: {
        ByteArray image;
        ConvertSoundDesignerSample(u"", bytes, image, type);
        break;
    }
    case 1: {
        const std::u16string kit = Utf8ToWide(fuzz::writeScratchFile("kit.dr8", data + 1, size - 1));
        const std::u16string target = Utf8ToWide(fuzz::writeScratchFile("block.wav", data, 0));
        for (int64_t position : { 0, 4, 40 })
            ConvertFloatSampleBlock(kit, target, position, type);
        break;
    }
    case 2: {
        const std::u16string target = Utf8ToWide(fuzz::writeScratchFile("drovane.wav", data, 0));
        const int32_t bits[] = { 16, 24, 32, 8 };
        for (int64_t position : { 0, 8, 28 })
            ConvertDrovaneSample(bytes, target, position, type, bits[(pick >> 2) & 3], (pick & 0x20) != 0,
                                 (pick >> 6) & 1, pick >> 7);
        break;
    }
    default: {
        const int32_t source = (pick & 0x20) != 0 ? kSampleTypeAiff : kSampleTypeWav;
        for (int32_t target : { kSampleTypeWav, kSampleTypeAiff }) {
            ByteArray image = bytes;
            ReencodeSampleFile(image, source, target);
        }
        ByteArray sd2 = bytes;
        MakeAIFFFromSD2(bytes, sd2);
        const std::u16string file =
            Utf8ToWide(fuzz::writeScratchFile(source == kSampleTypeAiff ? "split.aif" : "split.wav", data + 1, size - 1));
        CWaveMap map;
        ExtractChannelFile(file, u"Split", map, 0, pick & 0x40);
        break;
    }
    }
    return 0;
}
