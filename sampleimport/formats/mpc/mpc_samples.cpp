/*
 * Walks the sample entries of a bundle and writes each usable one as a WAV or AIFF file, recording
 * it in the wave map under its number. For each entry the walk checks the bounds, has the sample
 * described, picks a target name, arranges the sample words for the output format and writes
 * header, data and trailer. The name list and the file counter live across the whole walk, so
 * naming can take earlier samples into account.
 */
#include "sampleimport/formats/mpc/mpc_samples.h"

#include "sampleimport/samples/batch_naming.h"
#include "sampleimport/samples/sample_reader.h"
#include "sampleimport/samples/sample_transforms.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/sample_writer.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/byte_ranges.h"
#include "sampleimport/support/chunk_search.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"

#include <algorithm>

namespace morvex {
namespace {

constexpr int32_t kMpcSampleFileType = 240;

int64_t mpcLength(const ByteArray& bundle, int64_t at)
{
    // Taken as unsigned, so that FF FF FF FF is 4,294,967,295 and fails the bounds checks instead
    // of passing as -1 and moving the walk backwards.
    return static_cast<uint32_t>(GetFourIntel(bundle, at));
}

int64_t mpcEven(int64_t n) { return n + (n & 1); }

// The caller must have checked the range; a count of 0 gives an empty array without a copy.
ByteArray mpcBytes(const ByteArray& from, int64_t at, int64_t count)
{
    ByteArray out;
    out.Allocate(static_cast<uint64_t>(count));
    if (count > 0)
        out.CopyMem(0, from, static_cast<uint64_t>(at), static_cast<uint64_t>(count));
    return out;
}

// WAV words as AIFF words: each sample's bytes reversed; 8-bit samples
// turn from offset binary into two's complement.
void mpcWavToAiffWords(ByteArray& data, int32_t bits)
{
    // Flipping the top bit moves the midpoint: 0x80, silence in a WAV file, becomes 0x00.
    if (bits == 8) {
        for (uint64_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(data[i] ^ 0x80);
    } else if (bits == 16 || bits == 24 || bits == 32) {
        const uint64_t width = static_cast<uint64_t>(bits / 8);
        // A trailing partial sample is dropped before the swap: 7 bytes of 24-bit data become 6.
        data.ResizePreserve(data.size() / width * width);
        SwapArray(data, bits);
    }
}

} // namespace

int32_t MPCToWAV(const ByteArray& bundle, int32_t tagMode, const std::u16string& folder, CWaveMap& waveMap,
                 int32_t type, SamplerObjectList& results, int32_t options)
{
    waveMap.Clear();
    // Position 0 is refused as well, because the program entry comes before the samples.
    int64_t w = FindTagInRange(bundle, u"MPCS", 0, false);
    if (w <= 0 || !BytesInside(bundle, w, 4) || GetStringFromByteArray(bundle, w, 4) != u"MPCS")
        return 1;

    const std::u16string destination = AddPathSeparator(folder);
    const int32_t checkFlags = DefaultFileCheckFlags(type);
    StringVector fileNames;
    CWAVFileInfo info;
    int32_t k = 0;
    int32_t fileCounter = 0;
    int32_t result = 1;
    while (BytesInside(bundle, w, 8)) {
        const int64_t n = mpcLength(bundle, w + 4);
        // For an entry at 100 with an 8-character name, the data record is at 116 and its data at
        // 124; 1,001 bytes of data put the next entry at 1,126.
        const int64_t o = w + 8 + mpcEven(n);
        if (!BytesInside(bundle, w + 8, mpcEven(n)) || !BytesInside(bundle, o, 8))
            break;
        const int64_t d = mpcLength(bundle, o + 4);
        if (!BytesInside(bundle, o + 8, d))
            break;
        // Counted before the sample is examined, so a skipped one still uses up its number and
        // later entries keep their place in the map.
        ++k;
        const int64_t next = o + 8 + mpcEven(d);

        std::u16string name = RTrimStr(GetStringFromByteArray(bundle, w + 8, static_cast<int32_t>(n)));
        // Only ".wav" names a WAV file; the reader gathers nothing but those
        // and MPC sample files.
        const int32_t kind = GetExtension(name, true) == u".wav" ? kSampleTypeWav : kMpcSampleFileType;
        name = StripExtension(name);

        const ByteArray item = mpcBytes(bundle, o + 8, d);
        int32_t readType = kind;
        // Chunks of a WAV file start at 12, after "RIFF", the size and "WAVE".
        int32_t position = kind == kSampleTypeWav ? 12 : 0;
        GetWAVInfo(std::u16string(), item, info, readType, position);
        const int64_t dataSize = std::max<int32_t>(info.dataBytes, 0);
        if (!BytesInside(item, info.dataOffset, dataSize)) {
            w = next;
            continue;
        }

        std::u16string fileName = name;
        std::u16string path;
        std::u16string extension;
        int32_t nameResult = 0;
        MakeTargetSampleName(path, fileName, destination, u"", type, checkFlags, options, 0, false, info,
                             fileCounter, extension, fileNames, nameResult);
        info.name = name;
        waveMap.InsertOne(k, CWaveMap::kName, path);
        waveMap.InsertOne(k, CWaveMap::kName2, name);
        waveMap.SetValue(k, 0, k);
        waveMap.InsertOne(k, CWaveMap::kPath, CStrInt(k));

        ByteArray data;
        if (kind == kMpcSampleFileType && info.channels == 2) {
            // The channels lie one after the other: of 8,000 bytes, the first 4,000 are one
            // channel and the rest the other.
            const int64_t half = dataSize / 2;
            data = mpcBytes(item, info.dataOffset, half);
            const ByteArray right = mpcBytes(item, info.dataOffset + half, half);
            Interleave(data, right, info.bitsPerSample, type == kSampleTypeAiff ? 3 : 0);
        } else {
            data = mpcBytes(item, info.dataOffset, dataSize);
            if (type == kSampleTypeAiff)
                mpcWavToAiffWords(data, info.bitsPerSample);
        }
        // Taken from the converted data, which may be shorter than the source, so that the header
        // matches what is written.
        info.dataBytes = static_cast<int32_t>(data.size());
        ByteArray header;
        ByteArray trailer;
        WriteSampleHeader(header, trailer, tagMode, info, type, 0);
        result = WriteSampleFile(path, header, data, trailer, type);
        if (result != 2)
            WriteLog(u"Could not write " + path);
        AddFileItem(results, path, -1);
        w = next;
    }
    return result;
}

} // namespace morvex
