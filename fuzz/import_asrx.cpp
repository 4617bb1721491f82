// The import library's ASR-X reader: the input as an ".sou" instrument in a
// root folder whose "SOUNDS" folder holds one AIFF sample that its names may
// lead to. The header checks; when they pass, every key-map run's zone
// parameters, and the whole conversion with the real writer into the
// scratch folder; the listing, and the listing of the "SOU1" chunk's
// samples.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/asrx/asrx_conversion.h"
#include "sampleimport/formats/asrx/asrx_file.h"
#include "sampleimport/formats/asrx/asrx_listing.h"
#include "sampleimport/formats/asrx/asrx_params.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <filesystem>
#include <string>

using namespace morvex;

namespace {

std::u16string wide(const std::string& path) { return Utf8ToWide(path); }

// The initializer writes the sample here and the wave map points here, so both must use this one
// path; its folder is among those made at start-up.
std::u16string samplePath() { return wide(fuzz::scratchFolder() + "/root/SOUNDS/PIANO/A.AIF"); }

} // namespace

// libFuzzer calls this once before the first input, so the folders and the sample are made once
// and serve every later input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string scratch = fuzz::scratchFolder();
    // Writing a scratch file does not create its parent folders: without root/INSTR, storing the
    // input would throw.
    for (const char* folder : { "/root/INSTR", "/root/SOUNDS/PIANO", "/out", "/samples" })
        std::filesystem::create_directories(scratch + folder);
    CWAVFileInfo info;
    info.channels = 1;
    info.bitsPerSample = 16;
    info.sampleRate = 44100;
    // 200 bytes of 16-bit mono are 100 sample frames.
    info.dataBytes = 200;
    ByteArray header;
    ByteArray trailer;
    ByteArray data;
    data.Allocate(200);
    WriteSampleHeader(header, trailer, 1, info, 199, 0);
    WriteSampleFile(samplePath(), header, data, trailer, 199);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ByteArray bytes = fuzz::importBytes(data, size);
    ASRXHeader h;
    std::u16string problem;
    // The header's counts and offsets are used only after the check passes; the conversion and
    // listing further down run either way.
    if (ReadASRXHeader(bytes, h, problem)) {
        CWaveMap waveMap;
        // Up to eight names all lead to the one sample on disk. The caps of eight here and on the
        // key records bound the work a large count in the input can cause.
        for (int32_t i = 0; i < h.names && i < 8; ++i)
            waveMap.Set(i, samplePath(), u"A", i, samplePath());
        const std::u16string root = wide(fuzz::scratchFolder() + "/root");
        for (int32_t q = 0; q < h.keyRecords && q < 8; ++q) {
            const int64_t record = ASRXKeyRecord(h, q);
            for (int32_t k = 0; k < kASRXKeys; ++k) {
                // Each key has a signed two-byte sound number from offset 18 of the record, so key
                // 3 is read at record + 24. A negative number is skipped before it can be used to
                // locate a sound header.
                const int32_t sound = GetTwoMotorolaSigned(bytes, record + 18 + 2 * k);
                if (sound < 0)
                    continue;
                CZantrelStruct zone;
                // The same key is passed twice, making each zone one key wide; q % 4 cycles the
                // last argument through 0 to 3.
                GetASRXParams(zone, bytes, waveMap, h.parameters, ASRXSoundHeader(bytes, h, sound), h.sampleEntries,
                    root, h.samples, h.names, kASRXLowestKey + k, kASRXLowestKey + k, q % 4);
            }
        }
    }
    // Two words per input: its size, and the low half of its first four bytes, so 00 01 AC 44
    // gives 0xAC44, or 44100. Inputs under four bytes use 0 instead of reading past the end.
    for (int32_t word : { static_cast<int32_t>(size), size >= 4 ? GetFourMotorola(bytes, 0) & 0xFFFF : 0 }) {
        int32_t root = 0;
        int32_t rate = 0;
        SampleRateExtractASRX(word, root, rate);
    }

    // The file replaces the previous input's and sits in INSTR, next to the SOUNDS folder under
    // the same root.
    std::u16string source = wide(fuzz::writeScratchFile("root/INSTR/input.sou", data, size));
    CProgressContext context;
    CProgressInfo* slots = nullptr;
    CImportOptions options {};
    SamplerObjectList results;
    int32_t type = kASRXType;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    ASRXToEXS(nullptr, source, type, location, wide(fuzz::scratchFolder() + "/out"),
        wide(fuzz::scratchFolder() + "/samples"), target, nullptr, context, slots, &options, results, session);

    SamplerObjectPtr request = NewSamplerObject();
    const uint8_t stop = 0;
    SubDirs_ASRX(*request, &stop);
    SamplerObjectPtr sou = NewListingEntry(u"input", source);
    sou->typeCode = kASRXType;
    ListSouFile(ListingCall { *sou, {}, kASRXType, false, false });
    return 0;
}
