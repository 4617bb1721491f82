// The import library's Roland Fantom readers over the input as an ".svd"
// file: the chunk directory (GetFantomChunkLoc of "PATa", "RHYa" and of
// every name the directory holds), the four record tables (count, size and
// the first entries, one past the count too), every parameter id at each
// entry (at the entry and at the places the import module reads), the
// packed names; and the input as a sample chunk and as a WAV file whose
// "RLND" chunk goes to GetFantomWAVInfo.

#include "fuzz_support.h"
#include "import_bytes.h"

#include "sampleimport/formats/roland/fantom_files.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/support/byte_array_text.h"

#include <algorithm>
#include <cstdint>

namespace morvex {
namespace {

void fantomEntry(const ByteArray& file, int32_t entry)
{
    for (const int32_t base : { entry, entry + 218, entry + 250, entry + 176, entry + 398 }) {
        for (int32_t id = 1; id <= 482; ++id)
            GetFantomParam(file, base, id);
        for (const int32_t id : { 701, 702, 0, 703 })
            GetFantomParam(file, base, id);
    }
    const int32_t characters = 12;
    GetFantomName(file, entry, characters);
}

void fantomFile(const ByteArray& file)
{
    IsSVD4(file);
    GetFantomChunkLoc(file, u"PATa");
    GetFantomChunkLoc(file, u"RHYa");
    for (int64_t at = 16; at + 4 <= static_cast<int64_t>(file.size()) && at < 16 + 16 * 20; at += 16)
        GetFantomChunkLoc(file, GetStringFromByteArray(file, at, 4));

    using Loc = int32_t (*)(const ByteArray&, const int32_t&);
    using Value = int32_t (*)(const ByteArray&);
    struct Table {
        Loc loc;
        Value size, count;
    };
    for (const Table& t : { Table { GetFantomSetLoc, GetFantomSetSize, GetFantomSetCount },
             Table { GetFantomPatchLoc, GetFantomPatchSize, GetFantomPatchCount },
             Table { GetFantomRhythmLoc, GetFantomRhythmSize, GetFantomRhythmCount },
             Table { GetFantomMultisampleLoc, GetFantomMultisampleSize, GetFantomMultisampleCount } }) {
        t.size(file);
        const int32_t count = t.count(file);
        for (int32_t n = 0; n <= std::min(count, 3); ++n) {
            const int32_t entry = t.loc(file, n);
            if (entry != 0)
                fantomEntry(file, entry);
        }
        t.loc(file, -1);
    }

    for (const int32_t rate : { 22050, 0, 48000 }) {
        CWAVFileInfo info;
        info.sampleRate = rate;
        GetFantomWAVInfo(file, 0, info);
        GetFantomWAVInfo(file, 12, info);
    }
    CWAVFileInfo wav;
    int32_t type = 198;
    ReadSampleInfo(file, wav, type);
}

} // namespace
} // namespace morvex

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    morvex::fantomFile(fuzz::importBytes(data, size));
    return 0;
}
